#include "platform/http/network_access.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace corvalis::http {

QNetworkAccessManager& sharedNetworkAccessManager()
{
    Q_ASSERT(QCoreApplication::instance());
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Owned by the application object so that it goes before Qt's network internals are torn down, and
    // deleted by a post routine, while the application is still running: as one of the application's
    // children it would go after Qt has begun closing the application, and a request aborted shortly before
    // then leaves its worker-thread half undeleted (seen under load as a leak at exit).
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        qAddPostRoutine([] { delete manager.data(); });
    }
    return *manager;
}

} // namespace corvalis::http
