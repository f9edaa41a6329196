/*
 * Builds ChatMessage values through chained setters, so that a test spells out only the fields it
 * is about. A factory function starts an Event with id, author and kind; each setter changes the
 * held message and returns the same Event, and the conversion operator hands out a copy where a
 * ChatMessage is expected. Fields that are not set keep the defaults of ChatMessage.
 */
#pragma once

#include "app/chat/data/chat_message.h"
#include "platform/time/timestamp.h"

#include <QString>

#include <optional>

namespace corvalis::testing {

// 2024-03-01T12:00:00Z; events are placed in seconds after it.
inline constexpr qint64 kBaseMillis = 1'709'294'400'000;

// Builds chat events for the donation tests: `superChat("sc1", "Ann").channel("UCann").paid("£5.00",
// "GBP", 5.0)` and so on.
struct Event {
    ChatMessage m;

    explicit Event(QString id, QString author, ChatEventKind kind)
    {
        m.id = std::move(id);
        m.authorName = std::move(author);
        m.eventKind = kind;
    }
    Event& channel(const QString& channelId)
    {
        m.authorChannelId = channelId;
        return *this;
    }
    Event& photo(const QString& url)
    {
        m.authorPhotoUrl = url;
        return *this;
    }
    Event& at(int seconds)
    {
        // The cast comes before the multiplication, so the product is computed in 64 bits. at(5)
        // gives kBaseMillis + 5000 and at(-1) one second before the base.
        m.publishedAt = Timestamp::fromMillis(kBaseMillis + qint64(seconds) * 1000);
        return *this;
    }
    Event& atMillis(qint64 millis)
    {
        m.publishedAt = Timestamp::fromMillis(millis);
        return *this;
    }
    Event& text(const QString& t)
    {
        m.text = t;
        return *this;
    }
    // The amount as shown, its currency (none: leave out) and its pound value (none: not converted); the
    // pound display text is made from the value.
    Event& paid(const QString& amount, std::optional<QString> currency, std::optional<double> gbp)
    {
        m.paidAmount = amount;
        m.paidCurrency = std::move(currency);
        m.paidGbpValue = gbp;
        // Two decimals are forced, so 5.0 becomes "£5.00". Without a pound value the text stays as
        // it was.
        if (gbp)
            m.paidAmountGbp = QStringLiteral("£") + QString::number(*gbp, 'f', 2);
        return *this;
    }
    Event& membership(MembershipType type)
    {
        m.membershipType = type;
        return *this;
    }
    Event& gifts(qint64 count)
    {
        m.giftCount = count;
        return *this;
    }
    Event& level(const QString& name)
    {
        m.memberLevelName = name;
        return *this;
    }
    Event& giftLevel(const QString& name)
    {
        m.giftLevelName = name;
        return *this;
    }
    // Implicit, so that a chain can stand directly in a braced list of ChatMessage.
    operator ChatMessage() const { return m; }
};

inline Event superChat(QString id, QString author)
{
    return Event(std::move(id), std::move(author), ChatEventKind::superChat);
}
inline Event sticker(QString id, QString author)
{
    return Event(std::move(id), std::move(author), ChatEventKind::superSticker);
}
inline Event member(QString id, QString author, MembershipType type)
{
    // membership() returns a reference into the temporary, so the result is a copy made before
    // that temporary ends.
    return Event(std::move(id), std::move(author), ChatEventKind::membership).membership(type);
}
inline Event chat(QString id, QString author)
{
    return Event(std::move(id), std::move(author), ChatEventKind::text);
}

} // namespace corvalis::testing
