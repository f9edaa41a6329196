#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace corvalis::cloud {
class CloudFirestore;
}

namespace corvalis {

// A user's 8-character friend code: 32-bit FNV-1a over the uid's UTF-16 code units, spelled in an alphabet
// without the look-alikes I, O, 0 and 1. The same uid always gives the same code, on every device.
QString friendCodeForUid(const QString& uid);

// The signed-in user's public profile crvUsers/<uid> and the code index crvFriendCodes/<code>.
class SocialRepository {
public:
    explicit SocialRepository(cloud::CloudFirestore& db);

    // Merges {displayName, photoUrl, friendCode, updatedAt} into the user's profile, then makes the code
    // document name this uid, unless it already names another user: two uids whose codes coincide share
    // one document, and the first to claim it keeps it. Completes with the user's code. Throws
    // cloud::CloudError when a read or write fails (or the uid cannot name a document).
    QCoro::Task<QString> ensureProfile(QString uid, QString displayName, std::optional<QString> photoUrl);

private:
    cloud::CloudFirestore& db_;
};

} // namespace corvalis
