#pragma once

#include "platform/json/json_fwd.h"
#include "platform/time/timestamp.h"

#include <QString>

#include <optional>

namespace corvalis::standin {

struct ChatAuthor {
    QString name;
    QString channelId;
    QString photoUrl;
    bool owner = false;
    bool moderator = false;
    bool member = false;
};

// A currency the paid messages use and the conversion endpoint knows.
struct Currency {
    const char* code;
    const char* symbol;
    double gbpPerUnit;
    int decimals;
};

// The made-up messages of one live chat: message n is always the same for the same seed and video. Every
// block of 100 messages holds each kind the chat screens tell apart: ordinary messages, questions, mentions,
// the owner, moderators, members, Super Chats over all seven tiers in several currencies, Super Stickers,
// new members, milestones, gifted memberships and their recipients.
class ChatGenerator {
public:
    ChatGenerator(quint64 seed, QString videoId, ChatAuthor owner, QString mediaBase, double spamShare);

    // The prefix of every generated message id of this chat.
    const QString& idPrefix() const { return idPrefix_; }
    ChatAuthor author(qint64 index) const;
    // A spam message, which a moderator deletes a few seconds after it appears.
    bool isSpam(qint64 index) const;
    Json message(qint64 index, Timestamp at) const;

    static const QList<Currency>& currencies();
    static std::optional<Currency> currency(const QString& code);
    // "£3.95", "¥1,000", "CA$7.00": the amount as the chat shows it.
    static QString formatAmount(const Currency& currency, double amount);

    enum class Kind;

private:
    Kind kindOf(qint64 index, int* occurrence) const;
    ChatAuthor authorAt(int slot) const;
    quint64 hash(qint64 index, const char* salt) const;

    quint64 seed_;
    QString videoId_;
    ChatAuthor owner_;
    QString mediaBase_;
    double spamShare_;
    QString idPrefix_;
    int salt_;
};

} // namespace corvalis::standin
