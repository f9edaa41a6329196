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

// Receives the browser's redirect after the consent page. Every request gets the answer page; only the first
// request decides: its "code" counts when it carries no "error" and its "state" equals the expected value.
class RedirectListener : public QObject {
    Q_OBJECT
public:
    explicit RedirectListener(QString expectedState, QObject* parent = nullptr);

    bool listen(quint16 port);
    quint16 port() const;
    void close();

    // The code of the first request, or none when it did not qualify or nothing arrived within the wait.
    QCoro::Task<std::optional<QString>> waitForCode(std::chrono::milliseconds wait, Clock& clock);

    static QByteArray answerPage(bool cancelled);

    // Ends the wait with none, unless a request decided it already.
    void cancel() { decide(std::nullopt); }

signals:
    void decided();

private:
    void decide(std::optional<QString> code);

    QString expectedState_;
    LoopbackHttpServer server_;
    bool decided_ = false;
    std::optional<QString> code_;
};

} // namespace corvalis::auth
