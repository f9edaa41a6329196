#pragma once

#include <QString>
#include <QUrl>

namespace corvalis::testing {

// The local emulators that the test fixture started, read from the Firebase environment variables.
struct Emulators {
    static QString firestoreHost(); // host:port
    static QString authHost(); // host:port
    static QString projectId();
    // Deletes every document and every account of the project. Fails the calling test when the
    // emulators do not answer.
    static bool wipe();
};

// A blocking HTTP exchange for test set-up, outside the code under test.
struct SyncHttp {
    int status = 0;
    QByteArray body;
    static SyncHttp send(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
        const QByteArray& contentType = "application/json", const QByteArray& bearer = {});
};

} // namespace corvalis::testing
