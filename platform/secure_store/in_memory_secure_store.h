#pragma once

#include "platform/secure_store/secure_store.h"

#include <QHash>

namespace corvalis {

// A SecureStore for tests: entries in a hash; every call completes at once. While unavailable, every call
// throws SecureStoreError with the given message and changes nothing, as a locked keychain would.
class InMemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    void setUnavailable(
        bool unavailable, QString message = QStringLiteral("The credential storage is locked."));
    const QHash<QString, QString>& entries() const { return entries_; }

private:
    void throwIfUnavailable() const;

    QHash<QString, QString> entries_;
    bool unavailable_ = false;
    QString message_;
};

} // namespace corvalis
