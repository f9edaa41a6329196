#include "app/features/social/data/social_repository.h"

#include "platform/json/json.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_api/field_value.h"

#include <QDebug>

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

QCoro::Task<QString> SocialRepository::ensureProfile(
    QString uid, QString displayName, std::optional<QString> photoUrl)
{
    const QString code = friendCodeForUid(uid);
    const cloud::DocumentPath profile = cloud::CollectionPath(kUsers).doc(uid);
    const cloud::DocumentPath codeDoc = cloud::CollectionPath(kFriendCodes).doc(code);

    Json fields = Json::object();
    fields["displayName"] = displayName.toStdString();
    fields["photoUrl"] = photoUrl ? Json(photoUrl->toStdString()) : Json(nullptr);
    fields["friendCode"] = code.toStdString();
    fields["updatedAt"] = cloud::FieldValue::serverTimestamp();
    co_await db_.set(profile, std::move(fields), cloud::SetMode::Merge);

    // A code that already names someone else stays theirs: writing over it would silently redirect every
    // friend request meant for them. The access rules refuse that write anyway; reading first keeps a
    // colliding user's start-up free of a failing write.
    const cloud::DocumentSnapshot current = co_await db_.get(codeDoc);
    if (current.exists) {
        const auto named = current.data.find("uid");
        if (named != current.data.end() && named->is_string()
            && QString::fromStdString(named->get<std::string>()) != uid) {
            qDebug().noquote() << "[social] friend code" << code
                               << "already belongs to another user; it is left unchanged";
            co_return code;
        }
    }
    Json owner = Json::object();
    owner["uid"] = uid.toStdString();
    co_await db_.set(codeDoc, std::move(owner), cloud::SetMode::Merge);
    co_return code;
}

} // namespace corvalis
