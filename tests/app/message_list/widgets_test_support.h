/*
 * Builds chat messages for tests in one chained expression. The constructor sets id, author and
 * text, later calls change further parts of the same held message and return the builder, and a
 * conversion hands out the result. Registering the message type lets it travel in a QVariant, as a
 * test data column needs.
 */
#pragma once

#include "app/chat/data/chat_message.h"

#include <QMetaType>
#include <QString>

namespace corvalis::testing {

// A chat message built field by field.
struct Msg {
    ChatMessage m;
    Msg(const char* id, const char* author, const char* text)
    {
        m.id = QString::fromUtf8(id);
        m.authorName = QString::fromUtf8(author);
        m.text = QString::fromUtf8(text);
    }
    // The comma sets the flag first and then yields the builder, so calls can be chained.
    Msg& owner() { return m.authorIsOwner = true, *this; }
    Msg& mod() { return m.authorIsModerator = true, *this; }
    Msg& member() { return m.authorIsMember = true, *this; }
    Msg& channel(const char* id) { return m.authorChannelId = QString::fromUtf8(id), *this; }
    Msg& photo(const QString& url) { return m.authorPhotoUrl = url, *this; }
    Msg& replyTo(const char* parent) { return m.parentAuthorName = QString::fromUtf8(parent), *this; }
    Msg& likes(qint64 n) { return m.likeCount = n, *this; }
    Msg& superChat(std::optional<QString> amount, std::optional<qint64> tier = std::nullopt,
        std::optional<QString> gbp = std::nullopt)
    {
        m.eventKind = ChatEventKind::superChat;
        m.paidAmount = std::move(amount);
        m.paidTier = tier;
        m.paidAmountGbp = std::move(gbp);
        return *this;
    }
    Msg& sticker(std::optional<QString> amount)
    {
        m.eventKind = ChatEventKind::superSticker;
        m.paidAmount = std::move(amount);
        return *this;
    }
    Msg& membership()
    {
        m.eventKind = ChatEventKind::membership;
        m.membershipType = MembershipType::milestone;
        m.memberMonths = 12;
        return *this;
    }
    // Returns a copy, so the builder can be changed further without touching messages already
    // taken from it.
    operator ChatMessage() const { return m; }
};

} // namespace corvalis::testing

Q_DECLARE_METATYPE(corvalis::ChatMessage)
