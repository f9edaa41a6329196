/*
 * Fetches the channels a user has alerts switched on for and reports either the list or the reason
 * there is none. The fetch awaits one GET, passes the JSON to the static parser and catches what
 * either throws. Request errors and badly shaped answers therefore end in the same failure text.
 */
#include "app/features/peltaro_admin/peltaro_alert_consumer.h"

namespace corvalis {

namespace {

// A missing key and a JSON null both give nullopt. A value of another type throws, and that fails
// the whole answer, not just its entry.
std::optional<QString> optionalText(const Json& entry, const char* key)
{
    const auto found = entry.find(key);
    if (found == entry.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw json::FormatError(std::string("watched channel: \"") + key + "\" must be a text");
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

PeltaroAlertConsumer::PeltaroAlertConsumer(PeltaroAdminClientOptions options)
    : client_(std::move(options))
{
}

QList<WatchedChannel> PeltaroAlertConsumer::parseWatchedChannels(const Json& answer)
{
    QList<WatchedChannel> channels;
    if (answer.is_null())
        return channels;
    if (!answer.is_array())
        throw json::FormatError("watched channels: expected a list");
    for (const Json& entry : answer) {
        if (!entry.is_object())
            throw json::FormatError("watched channels: every entry must be an object");
        const auto enabled = entry.find("enabled");
        // Tested before the texts are read, so a disabled entry with a malformed name is skipped
        // instead of failing the list.
        if (enabled == entry.end() || !enabled->is_boolean() || !enabled->get<bool>())
            continue;
        const std::optional<QString> channelId = optionalText(entry, "channelId");
        if (!channelId || channelId->isEmpty())
            continue;
        // Trimming comes first so that a name of spaces alone counts as empty and falls back to
        // the handle.
        const QString name = optionalText(entry, "name").value_or(QString()).trimmed();
        const QString handle = optionalText(entry, "handle").value_or(QString()).trimmed();
        WatchedChannel channel;
        channel.channelId = *channelId;
        channel.handleOrId = handle.isEmpty() ? *channelId : handle;
        channel.name = !name.isEmpty() ? name : (!handle.isEmpty() ? handle : *channelId);
        channels.append(std::move(channel));
    }
    return channels;
}

QCoro::Task<WatchedChannelsResult> PeltaroAlertConsumer::fetchWatchedChannels()
{
    WatchedChannelsResult result;
    try {
        const Json answer = co_await client_.getJson(QStringList(QStringLiteral("channels")));
        // Assigned only after parsing has succeeded, so a throw leaves the list empty, not half
        // filled.
        result.channels = parseWatchedChannels(answer);
    } catch (const UserFacingError& error) {
        result.failure = error.message();
    } catch (const std::exception& error) {
        result.failure = QString::fromUtf8(error.what());
    }
    co_return result;
}

} // namespace corvalis
