/*
 * Keeps values by key in memory and can be switched to fail: each operation checks that switch
 * before touching the entries, then finishes without awaiting anything.
 */
#include "platform/secure_store/in_memory_secure_store.h"

namespace corvalis {

QCoro::Task<std::optional<QString>> InMemorySecureStore::read(QString key)
{
    // Thrown inside a coroutine, so the error reaches the caller when the task is awaited.
    throwIfUnavailable();
    const auto it = entries_.constFind(key);
    if (it == entries_.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> InMemorySecureStore::write(QString key, QString value)
{
    throwIfUnavailable();
    entries_.insert(key, value);
    co_return;
}

QCoro::Task<void> InMemorySecureStore::remove(QString key)
{
    throwIfUnavailable();
    entries_.remove(key);
    co_return;
}

void InMemorySecureStore::setUnavailable(bool unavailable, QString message)
{
    unavailable_ = unavailable;
    message_ = std::move(message);
}

void InMemorySecureStore::throwIfUnavailable() const
{
    if (unavailable_)
        throw SecureStoreError(message_.toStdString());
}

} // namespace corvalis
