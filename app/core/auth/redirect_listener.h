#pragma once

#include "app/core/auth/loopback_http_server.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvalis {
class Clock;
}

namespace corvalis::auth {

// Receives the browser's redirect after the consent page. Only a request for the redirect address ("/")
// that carries this sign-in's "state" is the redirect: it gets the answer page, and the first one decides
// the wait: its "code" counts when it carries no "error". Anything else (another path such as a page icon,
// no "state" or another sign-in's) is answered with a 404 and changes nothing, so no other page or program
// on the machine can end the sign-in; a wrong "state" on the redirect address also shows that the sign-in
// was not completed there.
class RedirectListener : public QObject {
    Q_OBJECT
public:
    // The clock keeps the wait and the connections' deadlines.
    RedirectListener(QString expectedState, Clock& clock, QObject* parent = nullptr);

    bool listen(quint16 port);
    quint16 port() const;
    void close();
    // Connections that have not sent their whole request yet.
    int waitingConnections() const { return server_.waitingConnections(); }

    // The code of the redirect, or none when it carried none or nothing qualified within the wait.
    QCoro::Task<std::optional<QString>> waitForCode(std::chrono::milliseconds wait);

    enum class Page { SignedIn, Cancelled, NotCompleted };
    static QByteArray answerPage(Page page);

    // Ends the wait with none, unless a request decided it already.
    void cancel() { decide(std::nullopt); }

signals:
    void decided();

private:
    enum class Kind { NotOurs, WrongState, Code, Cancelled, NoCode };
    struct Classified {
        Kind kind = Kind::NotOurs;
        QString code;
    };
    Classified classify(const LoopbackHttpRequest& request) const;
    LoopbackHttpResponse answer(const LoopbackHttpRequest& request) const;
    void decide(std::optional<QString> code);

    QString expectedState_;
    Clock& clock_;
    LoopbackHttpServer server_;
    bool decided_ = false;
    std::optional<QString> code_;
};

} // namespace corvalis::auth
