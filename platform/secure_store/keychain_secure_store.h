#pragma once

#include "platform/secure_store/secure_store.h"

namespace corvalis {

// The Windows Credential Manager or the Secret Service on Linux, through QtKeychain. Entries are named by
// the service and the key. Safe to destroy while calls are pending: each call owns its own job.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Corvalis"));

    // Loads on a worker what the first call would load on the calling thread. Optional; any thread.
    static void prepareInBackground();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString service_;
};

} // namespace corvalis
