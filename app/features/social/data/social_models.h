#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace corvalis {

// One entry of the friends list: the other user of a relation, as seen from the signed-in user's side.
struct Friend {
    QString uid;
    QString displayName = QStringLiteral("Friend");
    std::optional<QString> photoUrl;
    QString status = QStringLiteral("pending");
    QString direction = QStringLiteral("in");

    // A request the other user sent and this user has not answered.
    bool isIncoming() const { return status == QLatin1String("pending") && direction == QLatin1String("in"); }
    // A request this user sent that the other has not answered.
    bool isOutgoing() const
    {
        return status == QLatin1String("pending") && direction == QLatin1String("out");
    }
    bool isAccepted() const { return status == QLatin1String("accepted"); }

    friend bool operator==(const Friend&, const Friend&) = default;
};

} // namespace corvalis

Q_DECLARE_METATYPE(corvalis::Friend)
