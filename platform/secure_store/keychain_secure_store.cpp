#include "platform/secure_store/keychain_secure_store.h"

#include <QCoroSignal>
#include <QLibrary>
#include <QThreadPool>

#include <qt6keychain/keychain.h>

#include <memory>

namespace corvalis {

namespace {

// Runs a job to its end. The job belongs to the calling coroutine's frame, so nothing can delete it while
// it is awaited; QtKeychain's own auto-delete is off for that reason.
QCoro::Task<void> run(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
}

SecureStoreError failure(const char* action, const QString& key, const QKeychain::Job& job)
{
    return SecureStoreError(QStringLiteral("Could not %1 “%2” in the credential storage: %3")
                                .arg(QString::fromLatin1(action), key, job.errorString())
                                .toStdString());
}

} // namespace

void KeychainSecureStore::prepareInBackground()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // On Linux the first job loads the Secret Service client library with GLib's I/O stack and runs their
    // initialisers, tens of milliseconds on the thread that starts it. QtKeychain loads it by this name; once
    // it is in the process, its own load returns at once. The library stays loaded, as QtKeychain keeps it.
    QThreadPool::globalInstance()->start([] {
        QLibrary secretService(QStringLiteral("secret-1"), 0);
        secretService.load();
    });
#endif
}

KeychainSecureStore::KeychainSecureStore(QString service)
    : service_(std::move(service))
{
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    const auto job = std::make_unique<QKeychain::ReadPasswordJob>(service_);
    job->setKey(key);
    co_await run(*job);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failure("read", key, *job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    const auto job = std::make_unique<QKeychain::WritePasswordJob>(service_);
    job->setKey(key);
    job->setTextData(value);
    co_await run(*job);
    if (job->error() != QKeychain::NoError)
        throw failure("save", key, *job);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    const auto job = std::make_unique<QKeychain::DeletePasswordJob>(service_);
    job->setKey(key);
    co_await run(*job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure("remove", key, *job);
}

} // namespace corvalis
