#pragma once

#include <QSet>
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

    // Makes the code document name this uid, then merges {displayName, photoUrl, friendCode, updatedAt}
    // into the user's profile. When the code document already names another user (two uids whose codes
    // coincide, or someone who claimed this user's code first), the code finds that user: it is left out of
    // the profile (friendCode null), logged, remembered (friendCodeBelongsToAnotherUser) and not returned.
    // Completes with the user's code, or none in that case. A display name longer than the profile allows
    // is shortened and a photo address that is not http or https is left out, so the write is never
    // refused for them. Throws cloud::CloudError when a read or write fails (or the uid cannot name a
    // document).
    QCoro::Task<std::optional<QString>> ensureProfile(
        QString uid, QString displayName, std::optional<QString> photoUrl);

    // Whether the last ensureProfile for this uid found its friend code naming someone else, so that the
    // code must not be shown as the user's own.
    bool friendCodeBelongsToAnotherUser(const QString& uid) const { return codeTakenFor_.contains(uid); }

    // The limits the access rules set on a profile.
    static constexpr qsizetype kMaxDisplayNameLength = 200;
    static constexpr qsizetype kMaxPhotoUrlLength = 2048;

private:
    cloud::CloudFirestore& db_;
    QSet<QString> codeTakenFor_;
};

} // namespace corvalis
