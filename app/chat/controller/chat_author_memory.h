#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

#include <QCoroTask>

namespace corvalis {

// Where a chat session leaves what it learnt about authors: their avatars and the channel's moderators.
// The app passes its SavedPrefsStore (ChatController wraps it), which keeps them per signed-in user.
class ChatAuthorMemory {
public:
    virtual ~ChatAuthorMemory() = default;

    // Author name and avatar address pairs, in the order first seen.
    virtual QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>> avatars) = 0;
    virtual QCoro::Task<void> rememberMods(QString channelId, QStringList moderatorChannelIds) = 0;
};

} // namespace corvalis
