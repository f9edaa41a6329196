#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace corvalis {

// The credential storage is missing, locked or refused the operation. The message names the key, never
// the secret.
struct SecureStoreError : std::runtime_error {
    using runtime_error::runtime_error;
};

// Secrets kept in the operating system's protected credential storage, one text per key.
// There is deliberately no fallback to a plain file: when the storage is unavailable, calls throw.
class SecureStore {
public:
    virtual ~SecureStore();
    virtual QCoro::Task<std::optional<QString>> read(QString key)
        = 0; // nullopt when absent; throws SecureStoreError when unavailable
    virtual QCoro::Task<void> write(QString key, QString value) = 0; // throws SecureStoreError
    virtual QCoro::Task<void> remove(QString key) = 0; // absent is fine; throws when unavailable
};

} // namespace corvalis
