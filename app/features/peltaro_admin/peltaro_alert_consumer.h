#pragma once

#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "platform/json/json_fwd.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace corvalis {

// One channel the user has alerts switched on for; no field is empty.
struct WatchedChannel {
    QString channelId;
    QString handleOrId; // the trimmed handle, or the channel id when there is none
    QString name; // the trimmed name, else the handle, else the channel id

    bool operator==(const WatchedChannel&) const = default;
};

// The outcome of one read: the channels in the service's order, or why none could be read. A user who
// watches nothing gets an empty list and no failure.
struct WatchedChannelsResult {
    QList<WatchedChannel> channels;
    std::optional<QString> failure;
};

// The user-side client of the alert service: which channels the signed-in user watches there. It keeps
// nothing between calls; each import makes its own.
class PeltaroAlertConsumer {
public:
    explicit PeltaroAlertConsumer(PeltaroAdminClientOptions options);

    // GET /channels. Never throws: a failed request or an answer of the wrong shape is the result's
    // failure, with no channels.
    QCoro::Task<WatchedChannelsResult> fetchWatchedChannels();

    // The answer's channels: only enabled entries with a channel id. Throws json::FormatError when the
    // answer (null counts as empty) is not an array, or an entry or one of its texts has the wrong type.
    static QList<WatchedChannel> parseWatchedChannels(const Json& answer);

private:
    PeltaroAdminClient client_;
};

} // namespace corvalis
