#pragma once

#include "platform/json/json.h"
#include "tools/standin/chat_generator.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <optional>
#include <variant>

namespace corvalis::standin {

// One page of a live chat or of a video's comments, as the backend's messages endpoint answers it.
struct ChatPageAnswer {
    QList<Json> messages;
    std::optional<QString> nextCursor; // none: the stream is over
    int pollingIntervalMs = 2000;
};

// A live chat on the stand-in's clock: generated (or replayed) messages appear at their times, posted ones
// when posted; deleted ones and those of banned authors are no longer served. Pages follow a cursor, so a
// client that keeps to it gets every message once.
class LiveChat {
public:
    static constexpr int kBacklog = 20; // what a first page without a cursor shows of the past
    static constexpr int kPageLimit = 2000;
    static constexpr int kRetained = 100000; // older messages are forgotten
    static constexpr qint64 kSpamLifetimeMicros = 4'000'000;

    struct Settings {
        QString videoId;
        QString liveChatId;
        Timestamp start;
        Timestamp end;
        double messagesPerSecond = 3;
        int pollIntervalMs = 2000;
    };

    LiveChat(Settings settings, ChatGenerator generator);
    // A replay at its own pace: each message appears at start plus its offset from the first one.
    LiveChat(Settings settings, QList<Json> replayMessages, QList<qint64> offsetsMicros);

    const Settings& settings() const { return settings_; }
    void setMessagesPerSecond(double rate);
    bool hasEnded(Timestamp now) const { return now >= settings_.end; }

    // The page after `cursor` (the backlog without one); an error text for a cursor this chat never gave.
    std::variant<ChatPageAnswer, QString> page(const std::optional<QString>& cursor, Timestamp now);
    // Appends a message of the signed-in user; gives its id.
    QString post(const ChatAuthor& author, const QString& text, Timestamp now);
    bool owns(const QString& messageId) const;
    // False when the message is not one of this chat's.
    bool remove(const QString& messageId);
    // Messages of the author no longer appear, until `until` when given.
    void ban(const QString& channelId, std::optional<Timestamp> until);

    qint64 messagesSoFar() const { return nextSeq_; }
    QStringList deletedIds() const { return QStringList(deleted_.cbegin(), deleted_.cend()); }

private:
    enum class Source : quint8 { generated, posted, replay };
    struct Entry {
        qint64 seq;
        qint64 ref; // the generator's index, or the index into posted_ / replay_
        qint64 atMicros;
        qint64 deleteAtMicros; // 0: not deleted by itself
        Source source;
    };

    void advanceTo(Timestamp now);
    void append(Source source, qint64 ref, qint64 atMicros, qint64 deleteAtMicros);
    bool isBanned(const QString& channelId, qint64 atMicros) const;
    Json render(const Entry& entry) const;
    QString idOf(const Entry& entry) const;

    Settings settings_;
    std::optional<ChatGenerator> generator_;
    QList<Json> replay_;
    QList<qint64> replayOffsets_;
    qsizetype replayNext_ = 0;
    QList<Json> posted_;
    std::deque<Entry> log_;
    qint64 nextSeq_ = 0;
    qint64 nextIndex_ = 0;
    double nextDueMicros_ = 0;
    QSet<QString> deleted_;
    QHash<QString, qint64> bans_; // channel id → until (µs), max for ever
};

// The comment threads of a video: top-level comments, each followed by its replies, in pages.
class CommentStream {
public:
    static constexpr int kThreadsPerPage = 20;

    // With `minComments`, threads are added until the comments and replies number at least that many.
    CommentStream(quint64 seed, QString videoId, QString streamId, ChatAuthor owner, QString mediaBase,
        Timestamp publishedAt, int minComments = 0);

    const QString& streamId() const { return streamId_; }
    std::variant<ChatPageAnswer, QString> page(const std::optional<QString>& cursor) const;
    bool hasTopLevel(const QString& commentId) const;
    // Adds a reply at the end of its thread; gives its id.
    QString reply(const QString& parentId, const ChatAuthor& author, const QString& text, Timestamp now);
    int threadCount() const { return int(threads_.size()); }
    // Top comments and replies.
    int commentCount() const;

private:
    struct Thread {
        Json top;
        QList<Json> replies;
    };
    QString videoId_;
    QString streamId_;
    QList<Thread> threads_;
    int ownReplies_ = 0;
};

} // namespace corvalis::standin
