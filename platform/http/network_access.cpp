#include "platform/http/network_access.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace corvalis::http {

QNetworkAccessManager& sharedNetworkAccessManager()
{
    Q_ASSERT(QCoreApplication::instance());
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Owned by the application object so that it goes before Qt's network internals are torn down.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

} // namespace corvalis::http
