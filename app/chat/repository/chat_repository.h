#pragma once

#include "app/chat/repository/channel_records.h"
#include "app/chat/repository/chat_repository_records.h"

#include <QList>
#include <QString>

#include <optional>

#include <QCoroTask>

namespace corvalis {

class ApiClient;

// The backend's chat and channel operations, over the shared ApiClient; it keeps no state between calls.
// Failures of the request arrive as ApiException; an answer of the wrong shape as json::FormatError.
class ChatRepository {
public:
    explicit ChatRepository(ApiClient& api);

    // GET /chat/resolve with `video` = the input as given, plus `mode` = "comments" only when forced.
    QCoro::Task<ChatResolution> resolve(QString input, bool forceComments = false);
    // GET /chat/<liveChatId>/messages, with `after` only when a cursor is given.
    QCoro::Task<ChatPage> fetchMessages(QString liveChatId, std::optional<QString> cursor = std::nullopt);
    QCoro::Task<QuotaStatus> fetchQuota();
    // GET /channel/videos with `channel`, plus `pageToken` when given.
    QCoro::Task<ChannelVideosPage> fetchChannelVideos(
        QString channel, std::optional<QString> after = std::nullopt);
    QCoro::Task<ChannelInfo> fetchChannelInfo(QString channel);
    // The id of the channel's current live video; a channel that is not live answers 404.
    QCoro::Task<QString> findLiveVideoForChannel(QString channel);
    // POST /chat/convert with the items in order. The results may be fewer than the items.
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem> items);

private:
    ApiClient& api_;
};

} // namespace corvalis
