/*
 * Keeps two message streams in memory and serves them in pages by cursor. The live chat has no
 * timer: page() and post() first call advanceTo(), which appends to log_ what has fallen due,
 * under consecutive sequence numbers, and page() then renders the entries from the cursor on. A
 * chat cursor is "c" plus the next sequence number, so log_ must have no gaps. Comments are built
 * whole in the constructor from seed and video id, and their cursor is "p" plus a thread index.
 */
#include "tools/standin/live_chat.h"

#include "tools/standin/http_util.h"

#include <limits>

namespace corvalis::standin {

namespace {

// Turning the number back into text and comparing refuses "c007" and "c+7", which toLongLong would
// read as 7.
std::optional<qint64> cursorNumber(const QString& cursor, QChar prefix)
{
    if (cursor.size() < 2 || cursor[0] != prefix)
        return std::nullopt;
    bool ok = false;
    const qint64 n = cursor.mid(1).toLongLong(&ok);
    if (!ok || n < 0 || QString::number(n) != cursor.mid(1))
        return std::nullopt;
    return n;
}

Json authorJson(const ChatAuthor& author, const QString& id, const QString& text, Timestamp at)
{
    Json m = Json::object();
    m["id"] = id.toStdString();
    m["authorName"] = author.name.toStdString();
    if (!author.photoUrl.isEmpty())
        m["authorPhotoUrl"] = author.photoUrl.toStdString();
    if (!author.channelId.isEmpty())
        m["authorChannelId"] = author.channelId.toStdString();
    m["text"] = text.toStdString();
    m["publishedAt"] = at.toIso().toStdString();
    if (author.moderator)
        m["authorIsModerator"] = true;
    if (author.owner)
        m["authorIsOwner"] = true;
    if (author.member)
        m["authorIsMember"] = true;
    return m;
}

} // namespace

LiveChat::LiveChat(Settings settings, ChatGenerator generator)
    : settings_(std::move(settings))
    , generator_(std::move(generator))
    , nextDueMicros_(double(settings_.start.micros()))
{
}

// Leaving generator_ empty is what makes advanceTo() replay. Each message needs an offset, in
// non-decreasing order, since the replay loop stops at the first one still to come.
LiveChat::LiveChat(Settings settings, QList<Json> replayMessages, QList<qint64> offsetsMicros)
    : settings_(std::move(settings))
    , replay_(std::move(replayMessages))
    , replayOffsets_(std::move(offsetsMicros))
{
}

void LiveChat::setMessagesPerSecond(double rate)
{
    // advanceTo() divides by the rate, so zero and below are ignored. The next due time is already
    // fixed; a new rate shows from the gap after it.
    if (rate > 0)
        settings_.messagesPerSecond = rate;
}

bool LiveChat::isBanned(const QString& channelId, qint64 atMicros) const
{
    const auto it = bans_.constFind(channelId);
    return it != bans_.constEnd() && atMicros < it.value();
}

void LiveChat::append(Source source, qint64 ref, qint64 atMicros, qint64 deleteAtMicros)
{
    log_.push_back(Entry { nextSeq_++, ref, atMicros, deleteAtMicros, source });
    // Dropping from the front alone keeps the sequence numbers consecutive, which page() needs to
    // turn a cursor into a position.
    while (log_.size() > std::size_t(kRetained))
        log_.pop_front();
}

void LiveChat::advanceTo(Timestamp now)
{
    const qint64 until = std::min(now.micros(), settings_.end.micros());
    if (generator_) {
        // A late call catches up here in one go. The due time is a double so that fractions add
        // up: at 3 a second the step is 333333.33 µs, and just the entry's own time is cut to
        // whole microseconds. A message due exactly at the end is left out.
        while (nextDueMicros_ <= double(until) && nextDueMicros_ < double(settings_.end.micros())) {
            const qint64 at = qint64(nextDueMicros_);
            const qint64 index = nextIndex_++;
            nextDueMicros_ += 1e6 / settings_.messagesPerSecond;
            // The index is used up even when the author is banned, so a ban leaves a gap in the
            // message ids but none in the sequence numbers.
            if (!bans_.isEmpty() && isBanned(generator_->author(index).channelId, at))
                continue;
            append(Source::generated, index, at, generator_->isSpam(index) ? at + kSpamLifetimeMicros : 0);
        }
        return;
    }
    while (replayNext_ < replay_.size() && settings_.start.micros() + replayOffsets_[replayNext_] <= until) {
        const qint64 at = settings_.start.micros() + replayOffsets_[replayNext_];
        append(Source::replay, replayNext_++, at, 0);
    }
}

QString LiveChat::idOf(const Entry& entry) const
{
    switch (entry.source) {
    case Source::generated:
        return generator_->idPrefix() + QLatin1Char('.') + QString::number(entry.ref);
    case Source::posted:
        return json::toQString(posted_[entry.ref]["id"]);
    case Source::replay:
        return json::toQString(replay_[entry.ref]["id"]);
    }
    return {};
}

Json LiveChat::render(const Entry& entry) const
{
    switch (entry.source) {
    case Source::generated:
        return generator_->message(entry.ref, Timestamp::fromMicros(entry.atMicros));
    case Source::posted:
        return posted_[entry.ref];
    case Source::replay: {
        Json m = replay_[entry.ref];
        m["publishedAt"] = Timestamp::fromMicros(entry.atMicros).toIso().toStdString();
        return m;
    }
    }
    return {};
}

std::variant<ChatPageAnswer, QString> LiveChat::page(const std::optional<QString>& cursor, Timestamp now)
{
    advanceTo(now);
    qint64 from = std::max<qint64>(0, nextSeq_ - kBacklog);
    if (cursor) {
        const auto n = cursorNumber(*cursor, QLatin1Char('c'));
        // A cursor equal to nextSeq_ is valid: the client has everything so far.
        if (!n || *n > nextSeq_)
            return QStringLiteral("Unknown cursor “%1” for this chat.").arg(*cursor);
        from = *n;
    }
    const qint64 firstKept = log_.empty() ? nextSeq_ : log_.front().seq;
    // A cursor at entries already dropped jumps to the oldest kept one. From here on the offset
    // into log_ lies between 0 and its size.
    from = std::max(from, firstKept);

    ChatPageAnswer answer;
    answer.pollingIntervalMs = settings_.pollIntervalMs;
    qint64 to = from;
    for (auto it = log_.begin() + (from - firstKept); it != log_.end(); ++it) {
        // Checked before "to" moves, so the entry that does not fit starts the next page.
        if (answer.messages.size() >= kPageLimit) {
            answer.pollingIntervalMs = 1000; // more is waiting
            break;
        }
        // Moved on before the two skips, so hidden entries are passed for good.
        to = it->seq + 1;
        if (it->deleteAtMicros != 0 && it->deleteAtMicros <= now.micros())
            continue;
        if (!deleted_.isEmpty() && deleted_.contains(idOf(*it)))
            continue;
        answer.messages.append(render(*it));
    }
    // The end is told on an empty page: if the chat closed at sequence 500, a client at c495 gets
    // the last five with cursor c500, and its next request gets neither messages nor a cursor.
    const bool drained = to == nextSeq_;
    if (!(hasEnded(now) && drained && answer.messages.isEmpty()))
        answer.nextCursor = QStringLiteral("c%1").arg(to);
    return answer;
}

QString LiveChat::post(const ChatAuthor& author, const QString& text, Timestamp now)
{
    advanceTo(now);
    const QString prefix = generator_ ? generator_->idPrefix() : settings_.liveChatId.left(12);
    // The count before appending numbers the post, so the first is own0 and the number is its
    // index in posted_, as owns() assumes.
    const QString id = prefix + QStringLiteral(".own") + QString::number(posted_.size());
    posted_.append(authorJson(author, id, text, now));
    append(Source::posted, posted_.size() - 1, now.micros(), 0);
    return id;
}

// Judges by what has come up so far and does not advance the chat itself. Ids with the generator's
// prefix are checked by number, without a search; one below nextIndex_ counts even if a ban kept
// that message out of log_.
bool LiveChat::owns(const QString& messageId) const
{
    if (generator_ && messageId.startsWith(generator_->idPrefix() + QLatin1Char('.'))) {
        const QString rest = messageId.mid(generator_->idPrefix().size() + 1);
        if (rest.startsWith(QLatin1String("own"))) {
            bool ok = false;
            const int n = rest.mid(3).toInt(&ok);
            return ok && n >= 0 && n < posted_.size();
        }
        bool ok = false;
        const qint64 n = rest.toLongLong(&ok);
        return ok && n >= 0 && n < nextIndex_;
    }
    for (const Json& m : posted_) {
        if (json::toQString(m["id"]) == messageId)
            return true;
    }
    for (qsizetype i = 0; i < replayNext_; ++i) {
        if (json::toQString(replay_[i]["id"]) == messageId)
            return true;
    }
    return false;
}

bool LiveChat::remove(const QString& messageId)
{
    if (!owns(messageId))
        return false;
    // The entry stays in log_ and page() skips it; erasing it would break the run of sequence
    // numbers. Removing twice gives true both times.
    deleted_.insert(messageId);
    return true;
}

void LiveChat::ban(const QString& channelId, std::optional<Timestamp> until)
{
    // Replaces an earlier ban of the channel, even a longer one. It is applied as messages are
    // generated, so those already in log_ stay.
    bans_.insert(channelId, until ? until->micros() : std::numeric_limits<qint64>::max());
}

CommentStream::CommentStream(quint64 seed, QString videoId, QString streamId, ChatAuthor owner,
    QString mediaBase, Timestamp publishedAt, int minComments)
    : videoId_(std::move(videoId))
    , streamId_(std::move(streamId))
{
    ChatGenerator generator(seed, videoId_, owner, mediaBase, 0);
    const QByteArray key = QByteArray::number(seed) + ':' + videoId_.toUtf8();
    // Without a minimum there are 30 to 119 threads; with one, the loop runs on the comment count.
    // Whole threads are added, so a minimum of 2000 can end at 2009: 1999 plus a comment with nine
    // replies.
    const int threads = minComments > 0 ? 0 : 30 + int(stableHash("threads:" + key) % 90);
    qint64 reply = 0;
    int comments = 0;
    for (int t = 0; t < threads || comments < minComments; ++t) {
        const quint64 h = stableHash("thread:" + key + QByteArray::number(t));
        // At t = 9 with h % 40 equal to 4, the comment comes 10 × 37 s × 5 = 1850 s after the
        // video. Times need not rise from thread to thread.
        const qint64 at = publishedAt.micros() + qint64(t + 1) * 37'000'000 * qint64(1 + h % 40);
        // Plain chat lines make plausible comments; paid events have no place below a video.
        Json top = generator.message(t * 7, Timestamp::fromMicros(at));
        Json comment = authorJson(generator.author(t * 7),
            QStringLiteral("Ug") + stableId(key + "c" + QByteArray::number(t), 20),
            json::toQString(top["text"]).isEmpty() ? QStringLiteral("Great video!")
                                                   : json::toQString(top["text"]),
            Timestamp::fromMicros(at));
        comment.erase("authorIsModerator");
        comment.erase("authorIsMember");
        const qint64 likes = qint64((h >> 8) % 1000) * qint64((h >> 20) % 3) / 2;
        if (likes > 0)
            comment["likeCount"] = likes;
        Thread thread { comment, {} };
        // A few threads are long, so that long threads fold away.
        const int replies = int(h % 10 == 0 ? 4 + (h >> 4) % 6 : (h >> 4) % 4);
        for (int r = 0; r < replies; ++r, ++reply) {
            const ChatAuthor who = r == 1 && h % 3 == 0 ? owner : generator.author(1000 + reply * 3);
            const QString id = json::toQString(comment["id"]) + QLatin1Char('.')
                + stableId(key + "r" + QByteArray::number(reply), 22);
            Json m = authorJson(who, id,
                QStringLiteral("@%1 %2").arg(json::toQString(comment["authorName"]),
                    json::toQString(generator.message(2000 + reply, {})["text"])),
                Timestamp::fromMicros(at + (r + 1) * 600'000'000LL));
            m.erase("authorIsModerator");
            m.erase("authorIsMember");
            m["parentAuthorName"] = comment["authorName"];
            m["parentId"] = comment["id"];
            const qint64 replyLikes = qint64((h >> (r + 3)) % 40);
            if (replyLikes > 0)
                m["likeCount"] = replyLikes;
            thread.replies.append(std::move(m));
        }
        comments += 1 + int(thread.replies.size());
        threads_.append(std::move(thread));
    }
}

int CommentStream::commentCount() const
{
    int count = 0;
    for (const Thread& thread : threads_)
        count += 1 + int(thread.replies.size());
    return count;
}

std::variant<ChatPageAnswer, QString> CommentStream::page(const std::optional<QString>& cursor) const
{
    qint64 from = 0;
    if (cursor) {
        const auto n = cursorNumber(*cursor, QLatin1Char('p'));
        // p0 is refused because the first page is asked for without a cursor, and the thread count
        // because the last page hands none out.
        if (!n || *n <= 0 || *n >= threads_.size())
            return QStringLiteral("Unknown cursor “%1” for these comments.").arg(*cursor);
        from = *n;
    }
    ChatPageAnswer answer;
    // Pages are cut between threads, however many replies they carry: 45 threads give cursors p20
    // and p40, and the third page ends the stream.
    const qint64 to = std::min<qint64>(threads_.size(), from + kThreadsPerPage);
    for (qint64 t = from; t < to; ++t) {
        answer.messages.append(threads_[t].top);
        answer.messages.append(threads_[t].replies);
    }
    if (to < threads_.size())
        answer.nextCursor = QStringLiteral("p%1").arg(to);
    return answer;
}

bool CommentStream::hasTopLevel(const QString& commentId) const
{
    for (const Thread& thread : threads_) {
        if (json::toQString(thread.top["id"]) == commentId)
            return true;
    }
    return false;
}

// Gives an empty id when no top-level comment matches, so a reply's id will not do as parent.
// ownReplies_ counts across the whole stream, from 1.
QString CommentStream::reply(
    const QString& parentId, const ChatAuthor& author, const QString& text, Timestamp now)
{
    for (Thread& thread : threads_) {
        if (json::toQString(thread.top["id"]) != parentId)
            continue;
        const QString id = parentId + QStringLiteral(".own") + QString::number(++ownReplies_);
        Json m = authorJson(author, id, text, now);
        m["parentAuthorName"] = thread.top["authorName"];
        m["parentId"] = parentId.toStdString();
        thread.replies.append(std::move(m));
        return id;
    }
    return {};
}

} // namespace corvalis::standin
