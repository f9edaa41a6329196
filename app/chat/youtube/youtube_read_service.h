#pragma once

#include "app/chat/prefs/my_channel.h"
#include "app/chat/prefs/subscribed_channel.h"
#include "app/chat/youtube/youtube_api.h"

#include <QList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace corvalis {

// Reads the signed-in user's own channel and subscriptions straight from the YouTube Data API with the
// user's OAuth token. It keeps nothing between calls; a request under way finishes even when the service
// is destroyed first.
//
// Refusals (no permission, an HTTP status other than 200) are YoutubeReadException. No answer at all is
// YoutubeTransportError, a 200 whose body is not JSON or holds a value of the wrong type is
// json::FormatError, and a failure of the token source reaches the caller as it is.
// The subscriptions one read gave, and whether every page came: a later page that was refused leaves
// `complete` false with the pages read before it.
struct SubscriptionsRead {
    QList<SubscribedChannel> channels;
    bool complete = true;
};

class YoutubeReadService {
public:
    static constexpr int kSubscriptionsPageSize = 50;
    static constexpr int kMaxSubscriptionPages = 20;

    explicit YoutubeReadService(YoutubeApiOptions options);

    // None when the account has no channel.
    QCoro::Task<std::optional<MyChannel>> fetchMyChannel();

    // In the API's alphabetical order, at most kMaxSubscriptionPages pages. A later page refused with an
    // HTTP status ends the list there: what was read before is the result.
    QCoro::Task<QList<SubscribedChannel>> fetchSubscriptions();
    // The same read, saying whether it stopped early, so that a caller can keep a fuller earlier list.
    QCoro::Task<SubscriptionsRead> readSubscriptions();

private:
    static QCoro::Task<std::optional<MyChannel>> fetchMyChannel(std::shared_ptr<YoutubeApi> api);
    static QCoro::Task<SubscriptionsRead> readSubscriptions(std::shared_ptr<YoutubeApi> api);

    std::shared_ptr<YoutubeApi> api_;
};

} // namespace corvalis
