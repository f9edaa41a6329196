/*
 * Finds the local emulators through environment variables and empties them over HTTP. wipe()
 * builds its addresses from the host and project lookups and sends both deletes through
 * SyncHttp::send, which makes Qt's asynchronous networking block by running a local event loop.
 * The variables are read anew on each call.
 */
#include "tests/support/emulators.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace corvalis::testing {

QString Emulators::firestoreHost() { return qEnvironmentVariable("FIRESTORE_EMULATOR_HOST"); }

QString Emulators::authHost() { return qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST"); }

QString Emulators::projectId()
{
    const QString id = qEnvironmentVariable("CORVALIS_EMULATOR_PROJECT");
    return id.isEmpty() ? QStringLiteral("demo-corvalis") : id;
}

bool Emulators::wipe()
{
    // With either host unset nothing is sent, so documents are not deleted while accounts stay
    // behind.
    if (firestoreHost().isEmpty() || authHost().isEmpty())
        return false;
    const auto documents = SyncHttp::send("DELETE",
        QUrl(QStringLiteral("http://%1/emulator/v1/projects/%2/databases/(default)/documents")
                 .arg(firestoreHost(), projectId())));
    // Sent even when the first delete failed; success needs a 200 from both.
    const auto accounts = SyncHttp::send("DELETE",
        QUrl(QStringLiteral("http://%1/emulator/v1/projects/%2/accounts").arg(authHost(), projectId())));
    return documents.status == 200 && accounts.status == 200;
}

SyncHttp SyncHttp::send(const QByteArray& method, const QUrl& url, const QByteArray& body,
    const QByteArray& contentType, const QByteArray& bearer)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 30 seconds. If no HTTP status has arrived by then, the attribute read
    // below is empty and converts to 0.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    SyncHttp result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    reply->deleteLater();
    return result;
}

} // namespace corvalis::testing
