/*
 * Decides when the chat's messages go to the display and which ones. Changes reach maybePush,
 * which sends at once or, within kMinInterval of the last push, marks the change as dropped and
 * lets a timer send the then current content. Turning sending on or choosing another source clears
 * the last push time, so those go out without the wait. Turning it off or closing cancels the
 * pending push and hides the display. Writes are not awaited, and their failures are only logged.
 */
#include "app/features/display/display_pusher.h"

#include "app/chat/controller/chat_controller.h"
#include "app/chat/filter/chat_filter_engine.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_firestore.h"

#include <QDebug>

#include <algorithm>

namespace corvalis {

namespace {

// Fire-and-forget: nothing may escape, as an unawaited task drops its exception silently.
QCoro::Task<void> logged(QCoro::Task<void> write, const char* what)
{
    try {
        co_await std::move(write);
    } catch (const cloud::CloudError& error) {
        qDebug().noquote() << "[display]" << what << "failed:" << error.toString();
    } catch (const std::exception& error) {
        qDebug().noquote() << "[display]" << what << "failed:" << error.what();
    }
}

// The result points into `columns`, so the caller must keep that list in a local variable for as
// long as it uses the pointer.
const ColumnConfig* findColumn(const QList<ColumnConfig>& columns, const QString& id)
{
    const auto it = std::find_if(
        columns.cbegin(), columns.cend(), [&id](const ColumnConfig& column) { return column.id == id; });
    return it == columns.cend() ? nullptr : &*it;
}

} // namespace

// The lambdas hold references and read live data on every call, so the controller, preferences and
// auth objects must outlive the inputs.
DisplayInputs DisplayInputs::from(ChatController& controller, SavedPrefsStore& prefs, cloud::CloudAuth& auth)
{
    DisplayInputs inputs;
    inputs.signedInUid = [&auth]() -> std::optional<QString> {
        if (const auto user = auth.currentUser())
            return user->uid;
        return std::nullopt;
    };
    inputs.flagged = [&controller] { return controller.flaggedMessages(); };
    inputs.feed = [&controller] { return controller.allMessages(); };
    inputs.columns = [&prefs] { return prefs.dashboardColumns(); };
    inputs.watchListMembers = [&prefs](const QString& id) {
        const auto list = prefs.listById(id);
        return list ? list->members : QStringList();
    };
    inputs.isHidden = [&prefs](const QString& name) { return prefs.isHidden(name); };
    return inputs;
}

DisplayPusher::DisplayPusher(cloud::CloudFirestore& db, DisplayInputs inputs, Clock& clock, QObject* parent)
    : QObject(parent)
    , display_(db)
    , inputs_(std::move(inputs))
    , clock_(clock)
    , trailing_(clock.createTimer())
{
    connect(trailing_.get(), &ClockTimer::timeout, this, &DisplayPusher::onWindowEnd);
}

DisplayPusher::~DisplayPusher() = default;

void DisplayPusher::setSendToDisplay(bool on)
{
    send_ = on;
    if (on) {
        // Forgetting the last push lets the display appear at once, even when it was switched off
        // and on again within the interval.
        lastPushAt_.reset();
        maybePush();
    } else {
        trailing_->stop();
        dropped_ = false;
        if (const auto uid = inputs_.signedInUid())
            logged(display_.setVisible(*uid), "hide");
    }
    emit changed();
}

void DisplayPusher::setSource(const QString& source)
{
    source_ = source;
    lastPushAt_.reset();
    maybePush();
    emit changed();
}

// Safe to call on every chat change: it does nothing while sending is off, after closing or when
// nobody is signed in.
void DisplayPusher::maybePush()
{
    if (!send_ || closed_)
        return;
    const auto uid = inputs_.signedInUid();
    if (!uid)
        return;
    const Timestamp now = clock_.now();
    if (lastPushAt_) {
        // Division rounds the elapsed time down, so the wait never ends short of the window: 1,999
        // microseconds count as 1 ms, leaving kMinInterval minus 1 ms.
        const qint64 sinceMs = (now.micros() - lastPushAt_->micros()) / 1000;
        if (sinceMs < kMinInterval.count()) {
            // Sent when the window ends, with whatever the chat shows then.
            dropped_ = true;
            // A running timer is not restarted. Otherwise a steady flow of messages would keep
            // postponing the push; this way many changes in one window end in a single push.
            if (!trailing_->isActive())
                trailing_->start(
                    std::chrono::milliseconds(std::max<qint64>(1, kMinInterval.count() - sinceMs)));
            return;
        }
    }
    pushNow(*uid);
}

void DisplayPusher::pushNow(const QString& uid)
{
    trailing_->stop();
    dropped_ = false;
    // The window counts from the start of the write, so a push that fails still delays the next
    // one.
    lastPushAt_ = clock_.now();
    logged(display_.push(uid, displayMessages(), displaySourceLabel()), "push");
}

void DisplayPusher::onWindowEnd()
{
    if (!dropped_)
        return;
    // Cleared before the call because maybePush may set it again. Going through maybePush also
    // rechecks the switch and the sign-in, which may have changed during the wait.
    dropped_ = false;
    maybePush();
}

void DisplayPusher::hideForClose()
{
    trailing_->stop();
    dropped_ = false;
    if (send_ && !closed_) {
        if (const auto uid = inputs_.signedInUid())
            logged(display_.setVisible(*uid), "hide");
    }
    // Set last, as the hide above requires it to be false. From here on maybePush refuses to send,
    // so no later chat change can make the display visible again, and a second call writes
    // nothing.
    closed_ = true;
}

bool DisplayPusher::hasTrailingPush() const { return trailing_->isActive(); }

// Built afresh for each push. A source whose column has been removed or has no cells gives an
// empty list, which is still pushed and so clears the display.
QList<ChatMessage> DisplayPusher::displayMessages() const
{
    QList<ChatMessage> chosen;
    if (source_ == kFlagged) {
        chosen = inputs_.flagged();
    } else {
        const QList<ColumnConfig> columns = inputs_.columns();
        const ColumnConfig* column = findColumn(columns, source_);
        if (!column || column->cells.isEmpty())
            return {};
        // Only the first cell decides, as the display has room for one list.
        const CellConfig& cell = column->cells.first();
        const QStringList members
            = cell.watchListId ? inputs_.watchListMembers(*cell.watchListId) : QStringList();
        chosen = ChatFilterEngine::apply(inputs_.feed(), cell.toFilterSettings(members));
        // Hidden authors are hidden everywhere, the display included.
        chosen.removeIf([this](const ChatMessage& message) { return inputs_.isHidden(message.authorName); });
    }
    // Keeps the tail of the list in its order: with five messages over the limit, the first five
    // go.
    if (chosen.size() > kMaxMessages)
        chosen = chosen.mid(chosen.size() - kMaxMessages);
    return chosen;
}

// Falls back to "Messages" when the column no longer exists, the same case in which
// displayMessages returns nothing.
QString DisplayPusher::displaySourceLabel() const
{
    if (source_ == kFlagged)
        return QStringLiteral("Flagged messages");
    const QList<ColumnConfig> columns = inputs_.columns();
    if (const ColumnConfig* column = findColumn(columns, source_))
        return column->title();
    return QStringLiteral("Messages");
}

// Each id is a value setSource can take. The label names the first cell only, matching what is
// displayed: a column with cells A and B is offered as "Column: A".
QList<DisplaySourceChoice> DisplayPusher::sourceChoices() const
{
    QList<DisplaySourceChoice> choices { { kFlagged, QStringLiteral("Flagged messages") } };
    for (const ColumnConfig& column : inputs_.columns()) {
        choices.append({ column.id,
            column.cells.isEmpty() ? QStringLiteral("Column")
                                   : QStringLiteral("Column: ") + column.cells.first().title });
    }
    return choices;
}

} // namespace corvalis

#include "moc_display_pusher.cpp"
