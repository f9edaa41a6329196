#pragma once

#include "app/chat/data/chat_message.h"
#include "platform/json/json_fwd.h"
#include "platform/time/timestamp.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace corvalis {

// What a resolved video gives: the chat (or, in comments mode, the comment stream) to page through.
struct ChatResolution {
    QString liveChatId;
    QString videoId;
    std::optional<QString> title;
    std::optional<QString> channelTitle;
    std::optional<QString> channelId;
    QString mode = QStringLiteral("live");

    bool isComments() const { return mode == QLatin1String("comments"); }

    // Throws json::FormatError without a text "liveChatId" or on a key of the wrong type.
    static ChatResolution fromJson(const Json& object);
};

// One page of chat messages or comments, in the order received (duplicates included).
struct ChatPage {
    QList<ChatMessage> messages;
    std::optional<QString> nextCursor; // none: the stream is over
    std::chrono::milliseconds pollingInterval { 3000 };
    bool quotaExceeded = false;
    // Messages of the page that could not be read and were left out.
    int skippedMessages = 0;

    // A message that ChatMessage::fromJson rejects (or that is no object) is left out, counted and logged
    // once for the page with its id, so one damaged message does not cost the others; a page of the
    // wrong shape still fails.
    static ChatPage fromJson(const Json& object);
};

// The backend's report of the video service's daily quota across its keys.
struct QuotaStatus {
    qint64 used = 0;
    qint64 total = 0;
    qint64 remaining = 0;
    qint64 keys = 0;
    qint64 keysExhausted = 0;
    std::optional<Timestamp> resetsAt; // none also when unreadable

    // used / total within 0..1; 0 while total is 0.
    double fractionUsed() const;

    static QuotaStatus fromJson(const Json& object);
};

// An amount to convert to pounds sterling.
struct ConversionItem {
    double amount = 0;
    QString currency;

    Json toJson() const;
};

struct ConversionResult {
    std::optional<QString> gbpDisplay;
    std::optional<double> gbpValue;

    static ConversionResult fromJson(const Json& object);
    // The answer's "results", in answer order; the caller pairs them with its items by position.
    static QList<ConversionResult> listFromAnswer(const Json& answer);
};

} // namespace corvalis
