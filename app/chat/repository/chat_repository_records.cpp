/*
 * Reads the backend's answers on chats, quota and conversions into records, and writes the items
 * of a conversion request. Two error policies meet here. A chat page catches the format error of a
 * single message, counts it and goes on, whereas elsewhere the first format error leaves the
 * parser and no record is returned.
 */
#include "app/chat/repository/chat_repository_records.h"

#include "platform/json/json.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace corvalis {

namespace {

// A list member that may be missing; present, it must be a list.
const Json* optList(const Json& object, std::string_view key)
{
    // Null means there is no list to read; both callers then keep their empty result instead of
    // failing.
    const Json* value = json::find(object, key);
    if (value && !value->is_array())
        throw json::FormatError("\"" + std::string(key) + "\" is not a list");
    return value;
}

// How many skipped messages a page's log line names; the count says how many there were.
constexpr qsizetype kSkippedLogged = 5;

// Runs inside the page's catch block, where a second exception would lose the page, so it checks
// the types before it reads the id. An element 42 gives "without an id (reason)"; one with the id
// "abc" gives "id abc (reason)".
QString skippedEntry(const Json& element, const json::FormatError& error)
{
    QString id = QStringLiteral("without an id");
    if (element.is_object()) {
        const auto it = element.find("id");
        if (it != element.end() && it->is_string())
            id = QStringLiteral("id ") + json::toQString(*it);
    }
    return id + QStringLiteral(" (") + QString::fromUtf8(error.what()) + QLatin1Char(')');
}

} // namespace

ChatResolution ChatResolution::fromJson(const Json& object)
{
    json::expectObject(object, "resolve answer");
    ChatResolution resolution;
    resolution.liveChatId = json::requireString(object, "liveChatId");
    resolution.videoId = json::stringOr(object, "videoId");
    resolution.title = json::optString(object, "title");
    resolution.channelTitle = json::optString(object, "channelTitle");
    resolution.channelId = json::optString(object, "channelId");
    // A missing mode reads as "live", so isComments() is false unless the answer says "comments".
    resolution.mode = json::stringOr(object, "mode", u"live");
    return resolution;
}

ChatPage ChatPage::fromJson(const Json& object)
{
    json::expectObject(object, "chat page");
    ChatPage page;
    if (const Json* messages = optList(object, "messages")) {
        page.messages.reserve(qsizetype(messages->size()));
        QStringList skipped;
        for (const Json& element : *messages) {
            // The try covers one element, and the append happens once its parse has succeeded, so
            // a failed message leaves nothing half-read in the list. A non-object is turned into
            // the same FormatError and skipped likewise.
            try {
                json::expectObject(element, "message");
                page.messages.append(ChatMessage::fromJson(element));
            } catch (const json::FormatError& error) {
                ++page.skippedMessages;
                // Caps the names, not the count: with 8 unreadable messages skippedMessages is 8
                // and the log names the first 5.
                if (skipped.size() < kSkippedLogged)
                    skipped.append(skippedEntry(element, error));
            }
        }
        if (page.skippedMessages > 0) {
            // The joined text must be filled in last: it holds ids from the answer, and a "%2"
            // within them would be taken for a placeholder by a later arg().
            qWarning().noquote() << QStringLiteral("[chat] skipped %1 unreadable message(s) of a page: %2")
                                        .arg(page.skippedMessages)
                                        .arg(skipped.join(QStringLiteral("; ")));
        }
    }
    // Read even when messages were skipped, so a page with none left still leads on to the next.
    page.nextCursor = json::optString(object, "nextCursor");
    page.pollingInterval = std::chrono::milliseconds(json::intOr(object, "pollingIntervalMillis", 3000));
    page.quotaExceeded = json::boolOr(object, "quotaExceeded", false);
    return page;
}

double QuotaStatus::fractionUsed() const
{
    // Guards the division: 0 / 0 in floating point would give NaN, which clamp does not bring into
    // range.
    if (total == 0)
        return 0.0;
    // Converted before dividing, since 2500 / 10000 in integers is 0, not 0.25. A use of 12000 out
    // of 10000 is held at 1.0.
    return std::clamp(double(used) / double(total), 0.0, 1.0);
}

QuotaStatus QuotaStatus::fromJson(const Json& object)
{
    json::expectObject(object, "quota answer");
    QuotaStatus quota;
    quota.used = json::intOr(object, "used");
    quota.total = json::intOr(object, "total");
    quota.remaining = json::intOr(object, "remaining");
    quota.keys = json::intOr(object, "keys");
    quota.keysExhausted = json::intOr(object, "keysExhausted");
    if (const auto text = json::optString(object, "resetsAt"))
        quota.resetsAt = Timestamp::parseIso(*text);
    return quota;
}

Json ConversionItem::toJson() const
{
    Json item = Json::object();
    item["amount"] = amount;
    item["currency"] = json::fromQString(currency);
    return item;
}

ConversionResult ConversionResult::fromJson(const Json& object)
{
    json::expectObject(object, "conversion result");
    ConversionResult result;
    result.gbpValue = json::optReal(object, "gbpValue");
    result.gbpDisplay = json::optString(object, "gbpDisplay");
    return result;
}

// A malformed element fails the whole list on purpose of position: leaving it out would shift
// later results onto the wrong items. An empty object keeps its place, with both fields unset.
QList<ConversionResult> ConversionResult::listFromAnswer(const Json& answer)
{
    json::expectObject(answer, "conversion answer");
    QList<ConversionResult> results;
    if (const Json* list = optList(answer, "results")) {
        for (const Json& element : *list)
            results.append(fromJson(element));
    }
    return results;
}

} // namespace corvalis
