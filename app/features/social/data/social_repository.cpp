#include "app/features/social/data/social_repository.h"

#include "platform/json/json.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_api/field_value.h"

#include <QDebug>
#include <QUrl>

#include <algorithm>

namespace corvalis {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
const auto kUsers = QStringLiteral("crvUsers");
const auto kFriendCodes = QStringLiteral("crvFriendCodes");
} // namespace

QString friendCodeForUid(const QString& uid)
{
    quint32 h = 0x811C9DC5u;
    for (const QChar unit : uid) {
        h ^= unit.unicode();
        h *= 0x01000193u;
    }
    QString code;
    code.reserve(8);
    quint32 x = h;
    for (int k = 0; k < 8; ++k) {
        code.append(QLatin1Char(kAlphabet[x % 32]));
        x = (x >> 5) ^ (h >> (k + 1));
    }
    return code;
}

SocialRepository::SocialRepository(cloud::CloudFirestore& db)
    : db_(db)
{
}

namespace {

QString limitedDisplayName(QString name)
{
    if (name.size() <= SocialRepository::kMaxDisplayNameLength)
        return name;
    qsizetype cut = SocialRepository::kMaxDisplayNameLength;
    if (name.at(cut - 1).isHighSurrogate())
        --cut;
    return name.left(cut);
}

std::optional<QString> storablePhotoUrl(const std::optional<QString>& photoUrl)
{
    if (!photoUrl)
        return std::nullopt;
    const QUrl url(*photoUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool web = url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
    if (!web || photoUrl->size() > SocialRepository::kMaxPhotoUrlLength
        || std::any_of(photoUrl->cbegin(), photoUrl->cend(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    return photoUrl;
}

} // namespace

QCoro::Task<std::optional<QString>> SocialRepository::ensureProfile(
    QString uid, QString displayName, std::optional<QString> photoUrl)
{
    const QString code = friendCodeForUid(uid);
    const cloud::DocumentPath profile = cloud::CollectionPath(kUsers).doc(uid);
    const cloud::DocumentPath codeDoc = cloud::CollectionPath(kFriendCodes).doc(code);

    // The code is claimed before the profile names it, so the profile never shows a code that finds
    // somebody else. A code that already names another user stays theirs: writing over it would redirect
    // every friend request meant for them (the access rules refuse that write anyway).
    const cloud::DocumentSnapshot current = co_await db_.get(codeDoc);
    bool taken = false;
    if (current.exists) {
        const auto named = current.data.find("uid");
        taken = named != current.data.end() && named->is_string()
            && QString::fromStdString(named->get<std::string>()) != uid;
    }
    if (taken) {
        qDebug().noquote() << "[social] friend code" << code
                           << "already belongs to another user; it is left out of this user's profile";
        codeTakenFor_.insert(uid);
    } else {
        Json owner = Json::object();
        owner["uid"] = uid.toStdString();
        co_await db_.set(codeDoc, std::move(owner), cloud::SetMode::Merge);
        codeTakenFor_.remove(uid);
    }

    const std::optional<QString> photo = storablePhotoUrl(photoUrl);
    Json fields = Json::object();
    fields["displayName"] = limitedDisplayName(displayName).toStdString();
    fields["photoUrl"] = photo ? Json(photo->toStdString()) : Json(nullptr);
    // Null rather than absent, so that a code stored by an earlier version does not stay behind.
    fields["friendCode"] = taken ? Json(nullptr) : Json(code.toStdString());
    fields["updatedAt"] = cloud::FieldValue::serverTimestamp();
    co_await db_.set(profile, std::move(fields), cloud::SetMode::Merge);
    if (taken)
        co_return std::nullopt;
    co_return code;
}

} // namespace corvalis
