#pragma once

#include "app/core/auth/loopback_http_server.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

namespace corvalis::auth {

// Only in builds for the local emulators: a stand-in for Google's consent page and token endpoint on
// 127.0.0.1, so that the desktop sign-in runs unchanged on a machine without internet. The person types an
// e-mail address and a name; the ID token it hands out is an unsigned Google-style token, which the
// authentication emulator accepts (and the production service would refuse). The same e-mail address
// always gives the same account.
class EmulatorGoogleIdentity : public QObject {
    Q_OBJECT
public:
    explicit EmulatorGoogleIdentity(QObject* parent = nullptr);
    ~EmulatorGoogleIdentity() override;

    bool start(); // on a free port
    QUrl baseUrl() const;
    QString errorString() const;

    // The account id that an e-mail address signs in as.
    static QString subjectFor(const QString& email);

private:
    struct Flow {
        QString clientId;
        QString redirectUri;
        QString state;
        QString challenge;
    };
    struct Grant {
        QString clientId;
        QString redirectUri;
        QString challenge;
        QString email;
        QString name;
    };

    LoopbackHttpResponse handle(const LoopbackHttpRequest& request);
    LoopbackHttpResponse consentPage(const LoopbackHttpRequest& request);
    LoopbackHttpResponse decide(const LoopbackHttpRequest& request);
    LoopbackHttpResponse token(const LoopbackHttpRequest& request);
    QByteArray tokenAnswer(const Grant& grant, const QString& refreshToken) const;

    LoopbackHttpServer server_;
    QHash<QString, Flow> flows_; // by flow id, until the person decides
    QHash<QString, Grant> codes_; // by authorisation code, until exchanged
    QHash<QString, Grant> refreshTokens_;
};

} // namespace corvalis::auth
