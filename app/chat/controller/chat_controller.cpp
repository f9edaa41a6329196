/*
 * Runs one chat session at a time: it resolves the user's input, then either polls a live chat on
 * a timer or pages through a video's comments, and gathers the feed and the donations that readers
 * fetch after changed(). connect(), loadReplay() and clearSession() go through disconnect(), which
 * raises session_; a running coroutine holds the number it began with and gives up after a wait or
 * a notify() if the controller is gone or the number has moved on. Backend failures are turned
 * into a Failure and end in a status through finish() or in a later attempt. Polls and reconnects
 * share one timer, so at most one of them is pending. An imported replay fills the same feed
 * without a backend session.
 */
#include "app/chat/controller/chat_controller.h"

#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/controller/donation_sink.h"
#include "app/chat/donations/amount_parse.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_exception.h"

#include <QDebug>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

namespace corvalis {

namespace {

const QString kNotLiveText = QStringLiteral("That video is not currently live (no active chat).");
const QString kCommentsOffText = QStringLiteral("Comments are turned off for this video.");

// What the session rules need to know about a failure.
struct Failure {
    bool isApi = false; // an ApiException: a backend failure with a status
    // Stays 0 for failures that are not an ApiException.
    int status = 0;
    QString message;

    // Rethrows the stored exception to find its type. Handlers are tried in order, so ApiException
    // comes first and its status is not lost to the general std::exception case.
    static Failure of(const std::exception_ptr& failure)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            return { true, e.statusCode(), e.message() };
        } catch (const std::exception& e) {
            return { false, 0, QString::fromUtf8(e.what()) };
        } catch (...) {
            return { false, 0, QStringLiteral("unknown error") };
        }
    }

    // Checks isApi as well as the number, so a failure without a real status can't match a code.
    bool isApiStatus(int code) const { return isApi && status == code; }
};

// The stores' writes are not waited for; a task nobody awaits would drop its failure silently.
QCoro::Task<void> runDetached(QCoro::Task<void> task, QString step)
{
    // The task and the step name are taken by value, so the coroutine's own frame keeps them alive
    // once the caller has dropped the returned task.
    QString failure;
    try {
        co_await task;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Null rather than empty marks success, so a failure whose message is empty is still logged.
    if (!failure.isNull())
        qDebug().noquote() << QStringLiteral("[chat] %1 failed (non-fatal): %2").arg(step, failure);
}

// Adapts the repository to the interface the session code talks to, so the controller can also be
// built on another backend.
class RepositoryBackend final : public ChatSessionBackend {
public:
    explicit RepositoryBackend(ChatRepository& repository)
        : repository_(repository)
    {
    }

    // Plain forwards, not coroutines: nothing here has to outlive the call.
    QCoro::Task<ChatResolution> resolve(QString input, bool forceComments) override
    {
        return repository_.resolve(std::move(input), forceComments);
    }
    QCoro::Task<ChatPage> fetchMessages(QString liveChatId, std::optional<QString> cursor) override
    {
        return repository_.fetchMessages(std::move(liveChatId), std::move(cursor));
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem> items) override
    {
        return repository_.convertAmounts(std::move(items));
    }

private:
    // Borrowed: the repository has to outlive this adapter and with it the controller that owns
    // the adapter.
    ChatRepository& repository_;
};

// Adapts the preferences store to ChatAuthorMemory in the same way; the store is borrowed too.
class PrefsAuthorMemory final : public ChatAuthorMemory {
public:
    explicit PrefsAuthorMemory(SavedPrefsStore& prefs)
        : prefs_(prefs)
    {
    }

    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>> avatars) override
    {
        return prefs_.rememberAvatars(std::move(avatars));
    }
    QCoro::Task<void> rememberMods(QString channelId, QStringList moderatorChannelIds) override
    {
        return prefs_.rememberMods(std::move(channelId), std::move(moderatorChannelIds));
    }

private:
    SavedPrefsStore& prefs_;
};

// Folds three cases into one nullopt: nothing resolved yet, no channel id, or an empty one.
// Callers use the id as a storage key, and an empty key would mix unrelated channels.
std::optional<QString> nonEmptyChannelId(const std::optional<ChatResolution>& resolution)
{
    if (!resolution || !resolution->channelId || resolution->channelId->isEmpty())
        return std::nullopt;
    return resolution->channelId;
}

} // namespace

// The texts of a live session's donations, each value held once. A session keeps every donation to its
// end, long after the feed has let the message go, and a page gives every event texts of its own: but a
// supporter's name, picture and channel come again with each of their events, amounts, currencies and
// levels are few values, and the texts of stickers and memberships are the platform's own (a sticker's
// name, "Welcome to …", the same gifter on every gift of one purchase). A Super Chat's text is the
// supporter's own words and stays as it came.
struct ChatController::DonationTexts {
    // The newest texts seen for one supporter.
    struct Author {
        QString name;
        OptionalText channelId;
        OptionalText photoUrl;
    };
    QHash<QString, Author> authors; // by channel id
    QHash<QString, OptionalText> values; // by the text

    // The event with its texts replaced by equal ones already held.
    void share(ChatMessage& m)
    {
        // Without a channel id there is no reliable key for the author, so the name and picture
        // stay as they came; the other texts below are shared all the same.
        if (m.authorChannelId && !m.authorChannelId->isEmpty()) {
            const auto it = authors.find(*m.authorChannelId);
            if (it == authors.end()) {
                authors.insert(*m.authorChannelId, { m.authorName, m.authorChannelId, m.authorPhotoUrl });
            } else {
                // The texts are equal already. Assigning the held one makes both strings refer to
                // one implicitly shared block, and the event's own block is released.
                m.authorChannelId = it->channelId;
                // A renamed supporter, or a new picture: later events share the newest.
                if (it->name == m.authorName)
                    m.authorName = it->name;
                else
                    it->name = m.authorName;
                if (it->photoUrl == m.authorPhotoUrl)
                    m.authorPhotoUrl = it->photoUrl;
                else
                    it->photoUrl = m.authorPhotoUrl;
            }
        }
        // gifterChannelId goes through values, not authors, because the event carries no name or
        // picture of the gifter to keep with it.
        for (OptionalText* text : { &m.paidAmount, &m.paidAmountGbp, &m.paidCurrency, &m.memberLevelName,
                 &m.giftLevelName, &m.gifterChannelId }) {
            if (*text)
                *text = held(**text);
        }
        if (m.eventKind != ChatEventKind::superChat && !m.text.isEmpty())
            m.text = *held(m.text);
    }

    // The value already held that equals `text`, which is held from now on when none does. Looked up by
    // the text itself, so that a value already held costs no new block.
    const OptionalText& held(const QString& text)
    {
        // The returned reference points into the hash, where a later insertion may move the
        // entries, so callers copy the value out at once.
        auto it = values.find(text);
        if (it == values.end())
            it = values.insert(text, OptionalText(text));
        return *it;
    }
};

// The two adapters for the constructor that takes concrete stores. They sit on the heap, so
// backend_ and authors_ can refer to them for the controller's whole life.
struct ChatController::OwnedServices {
    OwnedServices(ChatRepository& repository, SavedPrefsStore& prefs)
        : backend(repository)
        , authors(prefs)
    {
    }
    RepositoryBackend backend;
    PrefsAuthorMemory authors;
};

// Borrows the backend and the author memory, so both must outlive the controller. donations may be
// null, in which case donations are kept for the session only.
ChatController::ChatController(ChatSessionBackend& backend, ChatAuthorMemory& authors,
    DonationSink* donations, Clock& clock, QObject* parent)
    : QObject(parent)
    , backend_(backend)
    , authors_(authors)
    , donationSink_(donations)
    , clock_(clock)
    , timer_(clock.createTimer())
    , donationTexts_(std::make_unique<DonationTexts>())
{
    QObject::connect(timer_.get(), &ClockTimer::timeout, this, &ChatController::onTimer);
}

// Builds the adapters itself. backend_ and authors_ refer into owned_, so owned_ has to be
// initialised before them; the declaration order in the class decides that, not the order of this
// list.
ChatController::ChatController(ChatRepository& repository, SavedPrefsStore& prefs, DonationSink* donations,
    Clock& clock, QObject* parent)
    : QObject(parent)
    , owned_(std::make_unique<OwnedServices>(repository, prefs))
    , backend_(owned_->backend)
    , authors_(owned_->authors)
    , donationSink_(donations)
    , clock_(clock)
    , timer_(clock.createTimer())
    , donationTexts_(std::make_unique<DonationTexts>())
{
    QObject::connect(timer_.get(), &ClockTimer::timeout, this, &ChatController::onTimer);
}

// Defaulted here because OwnedServices and DonationTexts are complete types in this file, which
// unique_ptr needs in order to delete them.
ChatController::~ChatController() = default;

// ---- reading ------------------------------------------------------------------------------------------

QList<ChatMessage> ChatController::donations() const
{
    // Merges what the sink has stored for the channel with this session's donations. Stored [a, b]
    // and session [b, c] give [a, b, c], where b is the session's copy in the stored one's place.
    const std::optional<QString> channelId = nonEmptyChannelId(resolution_);
    if (!donationSink_ || !channelId)
        return SharedMessage::unwrap(sessionDonations_);
    QList<SharedMessage> merged = donationSink_->cached(*channelId);
    QHash<QString, qsizetype> positions;
    positions.reserve(merged.size() + sessionDonations_.size());
    // Maps an id to its index in merged, so that each session event is matched by one lookup
    // instead of a scan.
    for (qsizetype i = 0; i < merged.size(); ++i)
        positions.insert(merged.at(i)->id, i);
    for (const SharedMessage& event : sessionDonations_) {
        const auto it = positions.constFind(event->id);
        if (it != positions.constEnd()) {
            merged[*it] = event;
        } else {
            // Recorded before the append, while size() is still the index the new event is about
            // to get.
            positions.insert(event->id, merged.size());
            merged.append(event);
        }
    }
    return SharedMessage::unwrap(merged);
}

qsizetype ChatController::donationCount() const
{
    // Gets the size of donations() without building the merged list. This relies on donationIds_
    // holding the ids of exactly the events in sessionDonations_.
    const std::optional<QString> channelId = nonEmptyChannelId(resolution_);
    if (!donationSink_ || !channelId)
        return sessionDonations_.size();
    // The stored ones, and the session's that are not among them (as donations() merges them).
    const QList<SharedMessage> stored = donationSink_->cached(*channelId);
    // With stored [a, b] and session [b, c] the count starts at 2, a adds one and b is skipped,
    // which gives 3.
    qsizetype count = sessionDonations_.size();
    for (const SharedMessage& event : stored) {
        if (!donationIds_.contains(event->id))
            ++count;
    }
    return count;
}

// ---- sessions ------------------------------------------------------------------------------------------

QCoro::Task<void> ChatController::connect(QString input, bool forceComments)
{
    // A QPointer turns null when the controller is destroyed, which can happen during a wait or
    // inside a slot that notify() runs.
    QPointer<ChatController> self(this);
    // Has to come before the status is set, since it would turn connecting back into idle, and
    // before session_ is read below, since it raises that number.
    disconnect();
    status_ = ChatStatus::connecting;
    error_.reset();
    resetFeed();
    cursor_.reset();
    lastInput_ = input.trimmed();
    reconnectAttempts_ = 0;
    unreadablePages_ = 0;
    forceComments_ = forceComments;
    const quint64 session = session_;
    // A slot may call connect() again from here. The check that follows lets the newer call win
    // before this one has sent a request.
    notify();
    if (!self || !isCurrent(session))
        co_return;

    ChatResolution resolved;
    std::exception_ptr failure;
    try {
        resolved = co_await backend_.resolve(*lastInput_, forceComments_);
    } catch (...) {
        // A handler can't contain co_await and must not touch a controller that may be gone, so
        // the exception is kept and judged after the check below.
        failure = std::current_exception();
    }
    if (!self || !isCurrent(session))
        co_return;

    if (failure) {
        // The status decides: 429 is a quota stop, 404 gets a fixed text, other backend failures
        // show their own message, and the rest get a prefix saying that connecting failed.
        const Failure f = Failure::of(failure);
        if (f.isApiStatus(429))
            finish(ChatStatus::quotaExceeded);
        else if (f.isApiStatus(404))
            finish(ChatStatus::error, kNotLiveText);
        else if (f.isApi)
            finish(ChatStatus::error, f.message);
        else
            finish(ChatStatus::error, QStringLiteral("Could not connect: ") + f.message);
        co_return;
    }

    resolution_ = resolved;
    if (resolved.isComments()) {
        status_ = ChatStatus::vodComments;
        notify();
        if (!self || !isCurrent(session))
            co_return;
        // The number taken at the start is handed on, not session_ read afresh, so the page loop
        // belongs to this connect() alone.
        co_await loadAllCommentPages(session);
        co_return;
    }
    status_ = ChatStatus::live;
    notify();
    if (!self || !isCurrent(session))
        co_return;
    co_await pollOnce(session);
}

QCoro::Task<void> ChatController::retry()
{
    if (!lastInput_)
        co_return;
    // The input is copied into connect()'s parameter, so connect() is free to overwrite
    // lastInput_.
    co_await connect(*lastInput_, forceComments_);
}

void ChatController::pause()
{
    if (paused_)
        return;
    // Does not cancel a request already under way. Its page is still handled, but scheduleNext()
    // then sees paused_ and arms nothing.
    paused_ = true;
    cancelTimer();
    notify();
}

QCoro::Task<void> ChatController::resume()
{
    if (!paused_)
        co_return;
    QPointer<ChatController> self(this);
    paused_ = false;
    notify();
    if (!self)
        co_return;
    // A live session goes on at its cursor with an immediate poll. In another status the last
    // input is connected afresh, which empties the feed; after a replay there is no input and
    // nothing more happens.
    if (status_ == ChatStatus::live)
        co_await pollOnce(session_);
    else if (lastInput_)
        co_await connect(*lastInput_, false);
}

QCoro::Task<void> ChatController::refreshComments()
{
    // loadingComments_ keeps a second loop from starting while a page is being fetched, as both
    // would move the same cursor.
    if (status_ != ChatStatus::vodComments || loadingComments_)
        co_return;
    // After a complete load the cursor is empty, so this reads from the first page again and
    // seenIds_ filters out the known comments. After a stop at the page limit it goes on from
    // where it stopped.
    co_await loadAllCommentPages(session_);
}

void ChatController::loadReplay(const QList<ChatMessage>& messages, const QString& label)
{
    loadReplay(prepareReplay(messages), label);
}

ChatController::PreparedReplay ChatController::prepareReplay(const QList<ChatMessage>& messages)
{
    // The same rules as a page appended to an empty feed: an id's first message is the one kept, and the
    // oldest go beyond the cap. Only positions are collected, so that the messages dropped are never copied.
    PreparedReplay prepared;
    QSet<QString> seen;
    seen.reserve(messages.size());
    std::vector<qsizetype> fresh;
    fresh.reserve(size_t(messages.size()));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage& m = messages.at(i);
        // QSet::insert() does not say whether the id was new, but a grown size does, and this
        // costs one lookup instead of two. The same test is used for donations and moderators.
        const qsizetype seenBefore = seen.size();
        seen.insert(m.id);
        if (seen.size() != seenBefore)
            fresh.push_back(i);
        // Collected independently of the cap, so a donation stays listed even when its message is
        // too old for the feed.
        if (m.isHighlightEvent()) {
            const qsizetype donationsBefore = prepared.donationIds.size();
            prepared.donationIds.insert(m.id);
            if (prepared.donationIds.size() != donationsBefore)
                prepared.donations.append(m);
        }
    }
    // The index of the first position to keep. With a cap of 3 and five fresh positions it is 2,
    // so the last three stay; with two fresh positions it is 0. Comparing first avoids wrapping
    // below zero in unsigned arithmetic.
    const size_t first = fresh.size() > size_t(kFeedCap) ? fresh.size() - size_t(kFeedCap) : 0;
    prepared.feed.reserve(qsizetype(fresh.size() - first));
    prepared.feedIds.reserve(qsizetype(fresh.size() - first));
    for (size_t k = first; k < fresh.size(); ++k) {
        const ChatMessage& m = messages.at(fresh[k]);
        prepared.feed.append(m);
        // Holds the ids of the kept messages only, matching appendUnseen(), which forgets the ids
        // it drops.
        prepared.feedIds.insert(m.id);
    }
    // Taken from the full import, so authors whose messages fell beyond the cap are remembered
    // too.
    prepared.avatars = avatarsOf(messages);
    return prepared;
}

void ChatController::loadReplay(PreparedReplay replay, const QString& label)
{
    // Raises session_, so an answer still on its way for the earlier chat is discarded instead of
    // being added to the replay.
    disconnect();
    resetFeed();
    cursor_.reset();
    // Without a resolution there is no channel id, so donations() shows the replay's own events
    // and does not mix in stored ones.
    resolution_.reset();
    // Leaves retry() and resume() nothing to reconnect to while a replay is shown.
    lastInput_.reset();
    error_.reset();
    reconnectAttempts_ = 0;
    paused_ = false;
    replayLabel_ = label;
    messages_ = std::move(replay.feed);
    seenIds_ = std::move(replay.feedIds);
    sessionDonations_.reserve(replay.donations.size());
    // The prepared list is this call's own, so its messages are moved out, not copied.
    for (ChatMessage& m : replay.donations)
        sessionDonations_.append(SharedMessage(std::move(m)));
    donationIds_ = std::move(replay.donationIds);
    rememberAvatars(std::move(replay.avatars));
    status_ = ChatStatus::replayImport;
    notify();
}

QCoro::Task<QList<ChatMessage>> ChatController::convertImportedAmounts(QList<ChatMessage> messages)
{
    // Runs parallel to items: positions[k] is the index in messages of the amount sent as
    // items[k].
    QList<qsizetype> positions;
    QList<ConversionItem> items;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage& m = messages.at(i);
        if (m.eventKind != ChatEventKind::superChat && m.eventKind != ChatEventKind::superSticker)
            continue;
        // Sterling needs no conversion, and an amount without a currency can't be converted.
        if (!m.paidAmount || !m.paidCurrency || *m.paidCurrency == QLatin1String("GBP"))
            continue;
        // An amount that can't be read as a number is left out of the request, and its message
        // keeps the text it came with.
        const std::optional<double> amount = AmountParse::number(*m.paidAmount);
        if (!amount)
            continue;
        positions.append(i);
        items.append(ConversionItem { *amount, *m.paidCurrency });
    }
    if (items.isEmpty())
        co_return messages;

    // Only locals from here on: the list is the caller's, whatever happens to this controller meanwhile.
    QList<ConversionResult> results;
    bool failed = false;
    try {
        results = co_await backend_.convertAmounts(std::move(items));
    } catch (...) {
        // Conversion is optional: on failure the caller gets the messages back unconverted and no
        // error is raised.
        failed = true;
    }
    if (failed)
        co_return messages;

    // Results are matched to items by order. The smaller size guards against a short or long
    // answer: three items and two results convert the first two and leave the third as it was.
    const qsizetype paired = std::min(positions.size(), results.size());
    for (qsizetype k = 0; k < paired; ++k) {
        const ConversionResult& result = results.at(k);
        if (!result.gbpValue)
            continue;
        ChatMessage& m = messages[positions.at(k)];
        m.paidGbpValue = result.gbpValue;
        // The display text is optional on its own; without one, whatever paidAmountGbp held before
        // stays.
        if (result.gbpDisplay)
            m.paidAmountGbp = result.gbpDisplay;
    }
    co_return messages;
}

void ChatController::clearSession()
{
    disconnect();
    resetFeed();
    // Flags outlive connect() and loadReplay(); apart from clearFlagged(), this is where they are
    // all dropped.
    flagged_.clear();
    flaggedIds_.clear();
    cursor_.reset();
    resolution_.reset();
    error_.reset();
    lastInput_.reset();
    replayLabel_.reset();
    reconnectAttempts_ = 0;
    forceComments_ = false;
    paused_ = false;
    status_ = ChatStatus::idle;
    notify();
}

void ChatController::disconnect()
{
    // Emits nothing itself. connect(), loadReplay() and clearSession() notify once their new state
    // is in place, so readers don't see a half-reset one.
    cancelTimer();
    // Only the two active statuses fall back to idle. An ended, failed or quota-stopped session
    // keeps its status, and the feed stays in every case.
    if (status_ == ChatStatus::live || status_ == ChatStatus::connecting)
        status_ = ChatStatus::idle;
    startNewSession();
}

void ChatController::dispose()
{
    // From here on notify() is silent and the schedule methods arm no timer, so a request still
    // under way may finish without starting anything new.
    disposed_ = true;
    cancelTimer();
}

// ---- flags ---------------------------------------------------------------------------------------------

void ChatController::toggleFlag(const ChatMessage& message)
{
    // remove() reports whether the id was there, so one call both tests and clears it. flagged_
    // and flaggedIds_ must change together.
    if (flaggedIds_.remove(message.id)) {
        flagged_.removeIf([&](const ChatMessage& m) { return m.id == message.id; });
    } else {
        flaggedIds_.insert(message.id);
        // Stored as a message of its own, so a flagged one remains after the feed's cap has
        // dropped it.
        flagged_.append(message);
    }
    notify();
}

void ChatController::clearFlagged()
{
    flagged_.clear();
    flaggedIds_.clear();
    notify();
}

QString ChatController::flaggedAsText() const
{
    QStringList lines;
    lines.reserve(flagged_.size());
    for (const ChatMessage& m : flagged_)
        lines.append(m.authorName + QStringLiteral(": ") + m.text);
    return lines.join(QLatin1Char('\n'));
}

// ---- the feed ------------------------------------------------------------------------------------------

void ChatController::insertOptimisticReply(const QString& authorName,
    const std::optional<QString>& authorPhotoUrl, const QString& id, const QString& parentAuthorName,
    const QString& parentId, const QString& text)
{
    // The id is already known, for instance because a poll delivered the reply first; adding it
    // again would show it twice.
    if (seenIds_.contains(id))
        return;
    ChatMessage reply;
    reply.id = id;
    reply.authorName = authorName;
    reply.authorPhotoUrl = authorPhotoUrl;
    reply.parentAuthorName = parentAuthorName;
    reply.parentId = parentId;
    reply.text = text;
    reply.publishedAt = clock_.now().toUtc();

    // Searches from the end for the last message that is the parent or one of its replies. In [P,
    // reply to P, X] that is index 1, so the new reply goes in at 2, after the earlier reply. If
    // the parent is no longer in the feed, the reply goes to the end.
    qsizetype at = messages_.size();
    for (qsizetype i = messages_.size() - 1; i >= 0; --i) {
        const ChatMessage& m = messages_.at(i);
        if (m.id == parentId || (m.parentId && *m.parentId == parentId)) {
            at = i + 1;
            break;
        }
    }
    messages_.insert(at, reply);
    // Makes appendUnseen() skip the same message when a later page brings it. The cap isn't
    // applied here; the next capped page trims the extra one.
    seenIds_.insert(id);
    notify();
}

void ChatController::removeMessage(const QString& id)
{
    // Kept to tell a first removal from a repeated one, which changes nothing and sends no signal.
    const qsizetype before = removedIds_.size();
    removedIds_.insert(id);
    const auto at = std::find_if(
        messages_.cbegin(), messages_.cend(), [&id](const ChatMessage& m) { return m.id == id; });
    if (at != messages_.cend()) {
        // The id stays in seenIds_, so a later page carrying the message does not bring it back.
        messages_.erase(at);
    } else if (removedIds_.size() == before) {
        return;
    } else {
        // Gone from the feed already, yet a reader's list may still show it; arriving again it stays away.
        seenIds_.insert(id);
    }
    notify();
}

void ChatController::toggleFollowedAuthor(const QString& name)
{
    // Compared without regard to case: while "Ann" is followed, "ANN" ends the following and "Bob"
    // switches to Bob.
    const bool following = filter_.author && filter_.author->toLower() == name.toLower();
    filter_ = following ? filter_.copyWith(std::nullopt) : filter_.copyWith(name);
    notify();
}

// ---- the session's steps ---------------------------------------------------------------------------

void ChatController::notify()
{
    // Directly connected slots run inside the emit and may start another session or delete the
    // controller. That is why coroutines test self and isCurrent() again after calling this.
    if (!disposed_)
        emit changed();
}

void ChatController::startNewSession()
{
    // Makes the number held by a running coroutine stale, so it stops at its next check instead of
    // writing into the new session.
    ++session_;
    // A page of the old session that is still loading will never clear this.
    loadingComments_ = false;
}

void ChatController::resetFeed()
{
    // Goes up whenever the feed is emptied, unlike session_, which also goes up on a bare
    // disconnect() that leaves the feed in place.
    ++feedRun_;
    messages_.clear();
    seenIds_.clear();
    removedIds_.clear();
    sessionDonations_.clear();
    donationIds_.clear();
    *donationTexts_ = {};
}

QCoro::Task<void> ChatController::pollOnce(quint64 session)
{
    // One step of the live loop: fetch a page, take it in, store what it brought, then arm the
    // timer for the next step or end the session.
    QPointer<ChatController> self(this);
    if (!resolution_ || disposed_)
        co_return;

    ChatPage page;
    std::exception_ptr failure;
    try {
        page = co_await backend_.fetchMessages(resolution_->liveChatId, cursor_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !isCurrent(session))
        co_return;

    if (failure) {
        const Failure f = Failure::of(failure);
        // A 404 may mean that the chat was replaced or that the stream is over. Resolving the
        // input again tells which.
        if (f.isApiStatus(404)) {
            co_await tryReconnect(session);
        } else if (f.isApi) {
            finish(ChatStatus::error, f.message);
        } else if (++unreadablePages_ >= kMaxUnreadablePages) {
            // Asking again for ever would show a live chat with nothing behind it, and spend quota.
            finish(ChatStatus::error, QStringLiteral("Could not read the chat’s messages: ") + f.message);
        } else {
            // A failure that is not the backend's, such as an unreadable answer, leaves the cursor
            // alone, so the same page is asked for again.
            scheduleNext(kRetryAfterFailure);
        }
        co_return;
    }
    // A page that arrived breaks the run, so only failures with no good page between them count
    // towards the limit.
    unreadablePages_ = 0;

    const bool brought = appendUnseen(page.messages, true, true);
    if (brought) {
        rememberAvatars(page.messages);
        rememberMods(page.messages);
    }
    // Comes before the exits below, so the donations of a session's last page are handed to the
    // sink as well.
    persistDonations();
    cursor_ = page.nextCursor;
    if (page.quotaExceeded) {
        // The messages that came with the quota notice are already in the feed; this notifies for
        // them too.
        finish(ChatStatus::quotaExceeded);
        co_return;
    }
    if (!cursor_) {
        // No next cursor means this chat has nothing more to page through, so the input is
        // resolved again to see whether the video is still live.
        co_await tryReconnect(session);
        co_return;
    }
    if (brought) {
        notify();
        if (!self || !isCurrent(session))
            co_return;
    }
    // Runs after notify(), so a pause() made by a slot is seen and no poll is armed.
    scheduleNext(page.pollingInterval);
}

QCoro::Task<void> ChatController::tryReconnect(quint64 session)
{
    QPointer<ChatController> self(this);
    // The attempts are counted over consecutive failures. Once the limit is reached, the session
    // counts as ended instead of trying on.
    if (disposed_ || !lastInput_ || reconnectAttempts_ >= kMaxReconnectAttempts) {
        finish(ChatStatus::ended);
        co_return;
    }
    ++reconnectAttempts_;

    ChatResolution resolved;
    std::exception_ptr failure;
    try {
        resolved = co_await backend_.resolve(*lastInput_, forceComments_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !isCurrent(session))
        co_return;

    if (!failure) {
        if (resolved.isComments()) {
            // The stream is over and the video now resolves to its comments. Paging those as a live chat
            // would run to their end, resolve again and start over for ever, spending quota.
            finish(ChatStatus::ended);
            co_return;
        }
        resolution_ = resolved;
        // The old cursor belonged to the previous resolution. Starting without one may bring
        // messages again, and seenIds_ keeps them out of the feed.
        cursor_.reset();
        // A successful resolve gives the next interruption the full number of attempts again.
        reconnectAttempts_ = 0;
        status_ = ChatStatus::live;
        notify();
        if (!self || !isCurrent(session))
            co_return;
        scheduleNext(kPollAfterReconnect);
        co_return;
    }

    // A 429 or a 404 is final. Other failures wait for the timer, which calls this method again
    // until the attempts run out.
    const Failure f = Failure::of(failure);
    if (f.isApiStatus(429))
        finish(ChatStatus::quotaExceeded);
    else if (f.isApiStatus(404))
        finish(ChatStatus::ended);
    else
        scheduleReconnect();
}

QCoro::Task<void> ChatController::loadAllCommentPages(quint64 session)
{
    QPointer<ChatController> self(this);
    // Counts fetches, failed ones included, so a page that keeps failing can't hold the loop for
    // ever.
    int pages = 0;
    while (!disposed_) {
        co_await loadCommentsPage(session);
        if (!self || !isCurrent(session))
            co_return;
        ++pages;
        // Stops after the last page, after a failure or quota stop that changed the status, or at
        // the page limit.
        if (!cursor_ || status_ != ChatStatus::vodComments || pages >= kMaxCommentPages)
            break;
        notify();
        if (!self || !isCurrent(session))
            co_return;
    }
    notify();
}

QCoro::Task<void> ChatController::loadCommentsPage(quint64 session)
{
    QPointer<ChatController> self(this);
    if (!resolution_ || disposed_)
        co_return;
    // Set before notify() so that slots can show the loading state. It is cleared below, or by
    // startNewSession() when the session changes during the fetch.
    loadingComments_ = true;
    notify();
    if (!self || !isCurrent(session))
        co_return;

    ChatPage page;
    std::exception_ptr failure;
    try {
        page = co_await backend_.fetchMessages(resolution_->liveChatId, cursor_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !isCurrent(session))
        co_return;

    if (!failure) {
        // Neither donations nor the cap apply here: comments are read as a whole, and dropping the
        // oldest would lose pages just loaded.
        appendUnseen(page.messages, false, false);
        rememberAvatars(page.messages);
        if (page.quotaExceeded)
            status_ = ChatStatus::quotaExceeded;
        else
            cursor_ = page.nextCursor;
    } else {
        // The cursor stays, so an ignored failure fetches the same page again (within the page limit).
        const Failure f = Failure::of(failure);
        // For a comment request a 403 is taken to mean that comments are disabled, so a fixed text
        // replaces the backend's message.
        if (f.isApiStatus(403)) {
            status_ = ChatStatus::error;
            error_ = kCommentsOffText;
        } else if (f.isApiStatus(429)) {
            status_ = ChatStatus::quotaExceeded;
        } else if (f.isApi && f.status != 404) {
            status_ = ChatStatus::error;
            error_ = f.message;
        }
    }
    loadingComments_ = false;
    notify();
}

void ChatController::scheduleNext(std::chrono::milliseconds interval)
{
    cancelTimer();
    if (disposed_ || paused_ || status_ != ChatStatus::live)
        return;
    // The interval comes from the backend, so it is held within limits: a value of 0 is raised to
    // kMinPollInterval and can't cause a tight loop of requests.
    armTimer(TimerAction::poll, std::clamp(interval, kMinPollInterval, kMaxPollInterval));
}

void ChatController::scheduleReconnect()
{
    cancelTimer();
    if (disposed_)
        return;
    // A pending reconnect is still a live session; pausing does not hold it back.
    status_ = ChatStatus::live;
    armTimer(TimerAction::reconnect, kReconnectAfterFailure);
}

void ChatController::armTimer(TimerAction action, std::chrono::milliseconds interval)
{
    // The one timer serves both actions, so this records what the next timeout stands for.
    timerAction_ = action;
    timer_->start(interval);
}

void ChatController::cancelTimer() { timer_->stop(); }

// Also true while a reconnect is pending, since it uses the same timer.
bool ChatController::isWaitingToPoll() const { return timer_->isActive(); }

// The returned tasks are dropped on purpose: a QCoro task starts at once and runs on without an
// owner.
void ChatController::onTimer()
{
    // Both never throw: every failure ends in a status or another attempt.
    if (timerAction_ == TimerAction::poll)
        pollOnce(session_);
    else
        tryReconnect(session_);
}

void ChatController::finish(ChatStatus status, std::optional<QString> error)
{
    cancelTimer();
    status_ = status;
    // Without a text the present error_ is left alone. The feed and lastInput_ stay too, so the
    // messages remain readable and retry() still has its input.
    if (error)
        error_ = std::move(error);
    notify();
}

bool ChatController::appendUnseen(const QList<ChatMessage>& incoming, bool collectDonations, bool capped)
{
    // The messages new to the feed, in page order. The return value tells whether there were some;
    // donations may have been collected even when it is false.
    QList<ChatMessage> fresh;
    fresh.reserve(incoming.size());
    for (const ChatMessage& m : incoming) {
        const qsizetype seenBefore = seenIds_.size();
        seenIds_.insert(m.id);
        if (seenIds_.size() != seenBefore)
            fresh.append(m);
        // Checked apart from the feed, by donationIds_. A donation whose message was dropped by
        // the cap and arrives again is fresh for the feed but is not listed twice.
        if (collectDonations && m.isHighlightEvent()) {
            const qsizetype donationsBefore = donationIds_.size();
            donationIds_.insert(m.id);
            if (donationIds_.size() != donationsBefore) {
                // Copied because share() replaces its texts, and the incoming message is to stay
                // as it is.
                ChatMessage donation = m;
                donationTexts_->share(donation);
                sessionDonations_.append(SharedMessage(std::move(donation)));
            }
        }
    }
    if (fresh.isEmpty())
        return false;

    // How many messages would exceed the cap. With a cap of 100, 90 in the feed and 25 fresh, it
    // is 15; at 0 or below, or when uncapped, the page is simply appended.
    const qsizetype excess = capped ? messages_.size() + fresh.size() - kFeedCap : 0;
    if (excess <= 0) {
        messages_.append(std::move(fresh));
        return true;
    }
    // The oldest go, from the feed first and then from the page itself. Forgetting their ids lets a dropped
    // message that arrives again be shown again.
    const qsizetype fromFeed = std::min(excess, messages_.size());
    // With a cap of 100, 10 in the feed and 120 fresh, the excess is 30: all 10 go from the feed
    // and the first 20 from the page, which leaves 100.
    const qsizetype fromPage = excess - fromFeed;
    // Must run before the messages are moved or removed, while their ids can still be read. at()
    // is const and so does not detach a shared list.
    for (qsizetype i = 0; i < fromFeed; ++i)
        seenIds_.remove(messages_.at(i).id);
    for (qsizetype i = 0; i < fromPage; ++i)
        seenIds_.remove(fresh.at(i).id);
    if (fromPage > 0)
        fresh.remove(0, fromPage);
    // True when no other list shares this data, so it can be changed in place without a deep copy.
    if (messages_.isDetached()) {
        // The kept ones move to the front rather than the oldest being cut from it: the room they leave
        // then takes the new ones, where room cut from the front would make the list grow at its end.
        std::move(messages_.begin() + fromFeed, messages_.end(), messages_.begin());
        // Cuts off the moved-from tail. With [a, b, c, d, e] and two to go, the move leaves c, d,
        // e in front and two spent slots behind them.
        messages_.resize(messages_.size() - fromFeed);
        messages_.append(std::move(fresh));
        // A feed that reached its cap by growing may hold room for twice the cap; it never needs more.
        if (messages_.capacity() > kFeedCap + kFeedCap / 4)
            messages_.squeeze();
        return true;
    }
    // A reader still holds the feed: changing it in place would first copy every message, the ones about
    // to go included.
    QList<ChatMessage> next;
    // Exactly enough: what is kept and what is fresh add up to the cap once the excess is gone.
    next.reserve(kFeedCap);
    std::copy(messages_.cbegin() + fromFeed, messages_.cend(), std::back_inserter(next));
    next.append(std::move(fresh));
    // Readers that hold the old list keep it unchanged; the next one to ask gets the new list.
    messages_ = std::move(next);
    return true;
}

void ChatController::persistDonations()
{
    // Hands over the session's whole list each time, not just the latest page's events.
    const std::optional<QString> channelId = nonEmptyChannelId(resolution_);
    if (!donationSink_ || !channelId || sessionDonations_.isEmpty())
        return;
    // Falls back to the channel's title when the video has none.
    const std::optional<QString> title = resolution_->title ? resolution_->title : resolution_->channelTitle;
    runDetached(
        donationSink_->record(*channelId, sessionDonations_, title), QStringLiteral("DonationStore.record"));
}

void ChatController::rememberAvatars(const QList<ChatMessage>& messages)
{
    rememberAvatars(avatarsOf(messages));
}

void ChatController::rememberAvatars(QList<QPair<QString, std::optional<QString>>> avatars)
{
    // An empty list is not worth a write.
    if (!avatars.isEmpty())
        runDetached(authors_.rememberAvatars(std::move(avatars)), QStringLiteral("rememberAvatars"));
}

QList<QPair<QString, std::optional<QString>>> ChatController::avatarsOf(const QList<ChatMessage>& messages)
{
    // One entry per author name, in the order first seen, with the latest picture. Ann with p1,
    // Bob with p2, then Ann with p3 give [(Ann, p3), (Bob, p2)].
    QList<QPair<QString, std::optional<QString>>> avatars;
    QHash<QString, qsizetype> positions;
    positions.reserve(messages.size());
    for (const ChatMessage& m : messages) {
        // A message without a picture is skipped, so it can't wipe out one found earlier.
        if (!m.authorPhotoUrl || m.authorPhotoUrl->isEmpty())
            continue;
        const auto it = positions.constFind(m.authorName);
        if (it != positions.constEnd()) {
            avatars[*it].second = m.authorPhotoUrl;
        } else {
            positions.insert(m.authorName, avatars.size());
            avatars.append({ m.authorName, m.authorPhotoUrl });
        }
    }
    return avatars;
}

void ChatController::rememberMods(const QList<ChatMessage>& messages)
{
    const std::optional<QString> channelId = nonEmptyChannelId(resolution_);
    // The list is stored under a channel id, so nothing is remembered without one or outside a
    // live session.
    if (status_ != ChatStatus::live || !channelId)
        return;
    QStringList moderators;
    // Drops repeats while moderators keeps the order in which they first wrote.
    QSet<QString> seen;
    for (const ChatMessage& m : messages) {
        if (!m.authorIsModerator || !m.authorChannelId || m.authorChannelId->isEmpty())
            continue;
        const qsizetype before = seen.size();
        seen.insert(*m.authorChannelId);
        if (seen.size() != before)
            moderators.append(*m.authorChannelId);
    }
    if (!moderators.isEmpty())
        runDetached(authors_.rememberMods(*channelId, std::move(moderators)), QStringLiteral("rememberMods"));
}

} // namespace corvalis

#include "moc_chat_controller.cpp"
