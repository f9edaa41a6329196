/*
 * Runs the layout menu of a watch session as a chain of coroutines. The session gives a key, the
 * key may lead to a bound preset, and the two decide which rows the menu offers. The sheets never
 * touch the store: a tapped row closes its sheet with a value, and the flow that opened it reads
 * that value and does the writes. The object and its screen can go away during any wait, so the
 * flows test a guarded pointer before they use members again. Signals then tell the screen what
 * was applied or changed.
 */
#include "app/features/watch/actions/channel_layout_flows.h"

#include "app/chat/controller/chat_controller.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/core/api/user_facing_error.h"
#include "app/features/watch/video/video_window.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_list_row.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"
#include "platform/ui/text_prompt_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// The row has no parent until the caller's addLayout adopts it, while its icon and label get
// `parent` at once. The label takes the stretch, so the icon stays at the left edge.
QHBoxLayout* sheetHeading(const QString& text, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    hollin::setMargins(row, 24, 0, 24, 8);
    hollin::setSpacing(row, 12);
    row->addWidget(
        new hollin::HollinIcon(QStringLiteral("dashboard"), 24, hollin::ColourRole::primary, parent));
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    hollin::setType(label, hollin::TypeRole::titleMedium);
    hollin::setTextRole(label, hollin::ColourRole::onSurface);
    row->addWidget(label, 1);
    return row;
}

// Closes the bottom sheet around `inside` with `value`, which the coroutine waiting on
// showBottomSheet receives. Outside a bottom sheet it does nothing.
void finishWith(QWidget* inside, const QVariant& value)
{
    // A second tap on a row can arrive after the sheet has finished; the first value stands.
    if (BottomSheet* sheet = BottomSheet::of(inside); sheet && !sheet->isFinished())
        sheet->finish(value);
}

} // namespace

// Without a controller the result is the default one: empty key, no transcript, no title.
LayoutTarget LayoutTarget::of(const ChatController* controller)
{
    LayoutTarget target;
    if (!controller)
        return target;
    const std::optional<ChatResolution> resolution = controller->resolution();
    // The replay status is tested before the resolution, so a transcript keeps the shared key even
    // when a resolution is also present.
    if (controller->status() == ChatStatus::replayImport) {
        target.bindKey = kTranscriptKey;
        target.transcript = true;
    } else if (resolution) {
        // A resolution may lack a channel id; the key is then empty, which the flows read as "do
        // not bind", though the title below can still be set.
        target.bindKey = resolution->channelId.value_or(QString());
    }
    // A transcript gets no title, because its key belongs to all transcripts and not to one
    // channel.
    if (resolution && !target.transcript)
        target.channelTitle = resolution->channelTitle;
    return target;
}

// A bound name decides two things: whether the first row overwrites or creates, and whether the
// unbind row exists at all. The transcript flag changes only the wording.
LayoutMenuSheet::LayoutMenuSheet(
    const LayoutTarget& target, std::optional<QString> boundName, QWidget* parent)
    : QWidget(parent)
{
    const bool transcript = target.transcript;
    auto* column = new QVBoxLayout(this);
    hollin::setMargins(column, 0, 4, 0, 16);
    hollin::setSpacing(column, 0);
    column->addLayout(sheetHeading(transcript ? QStringLiteral("Layout for imported transcripts")
                                              : QStringLiteral("Layout for this channel"),
        this));

    if (boundName) {
        save_ = new hollin::HollinListRow(transcript ? QStringLiteral("Update the transcript default layout")
                                                     : QStringLiteral("Update this channel’s saved layout"),
            QStringLiteral("Overwrites “") + *boundName + QStringLiteral("”"), this);
    } else {
        save_ = new hollin::HollinListRow(transcript
                ? QStringLiteral("Save this layout as the transcript default")
                : QStringLiteral("Save this layout for this channel"),
            transcript ? QStringLiteral("Auto-loads every time you import a transcript")
                       : QStringLiteral("Auto-loads next time you watch this channel"),
            this);
    }
    save_->setLeadingIcon(QStringLiteral("save"));
    column->addWidget(save_);
    apply_ = new hollin::HollinListRow(QStringLiteral("Apply a saved layout…"), {}, this);
    apply_->setLeadingIcon(QStringLiteral("dashboard"));
    column->addWidget(apply_);
    if (boundName) {
        unbind_ = new hollin::HollinListRow(transcript ? QStringLiteral("Clear the transcript default")
                                                       : QStringLiteral("Unbind this channel"),
            transcript ? QStringLiteral("Stop auto-loading a layout for transcripts")
                       : QStringLiteral("Stop auto-loading a layout here"),
            this);
        unbind_->setLeadingIcon(QStringLiteral("link_off"));
        column->addWidget(unbind_);
        connect(
            unbind_, &QAbstractButton::clicked, this, [this] { finishWith(this, QStringLiteral("unbind")); });
    }
    // These values are the contract with showLayoutMenuImpl, which compares the same strings. A
    // value changed on one side only would close the sheet and do nothing.
    connect(save_, &QAbstractButton::clicked, this, [this] { finishWith(this, QStringLiteral("save")); });
    connect(apply_, &QAbstractButton::clicked, this, [this] { finishWith(this, QStringLiteral("apply")); });
}

// Builds one row per preset in the order given. The heading stays in place while the rows scroll
// below it.
LayoutPickerSheet::LayoutPickerSheet(const QList<LayoutPreset>& presets, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    hollin::setMargins(column, 0, 4, 0, 16);
    hollin::setSpacing(column, 0);
    column->addLayout(sheetHeading(QStringLiteral("Apply a saved layout"), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    hollin::setMargins(rows, 0, 0, 0, 0);
    hollin::setSpacing(rows, 0);
    for (const LayoutPreset& preset : presets) {
        auto* row = new hollin::HollinListRow(preset.name, preset.summary(), list);
        row->setLeadingIcon(QStringLiteral("dashboard"));
        row->setObjectName(QStringLiteral("preset:") + preset.id);
        // The click handler needs its own copy of the id: `preset` refers into the caller's list,
        // which need not outlive this constructor.
        const QString id = preset.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { finishWith(this, id); });
        rows->addWidget(row);
        rows_ << row;
    }
    // Keeps a short list at the top; otherwise the rows would spread over the height of the scroll
    // area.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

QString ChannelLayoutFlows::layoutButtonTooltip(bool unsaved)
{
    return unsaved ? QStringLiteral("Layout for this channel (unsaved changes)")
                   : QStringLiteral("Layout for this channel");
}

// The screen is also the QObject parent, so this object is deleted with it, possibly while a flow
// is waiting. That is why the coroutines hold a QPointer to `this`.
ChannelLayoutFlows::ChannelLayoutFlows(SavedPrefsStore& prefs, QWidget* screen)
    : QObject(screen)
    , prefs_(prefs)
    , screen_(screen)
{
}

ChannelLayoutFlows::~ChannelLayoutFlows() = default;

void ChannelLayoutFlows::setController(ChatController* controller) { controller_ = controller; }

void ChannelLayoutFlows::setVideoWindow(VideoWindow* video) { video_ = video; }

// Worked out afresh on each call. A deleted controller leaves the QPointer null and so gives the
// empty target.
LayoutTarget ChannelLayoutFlows::target() const { return LayoutTarget::of(controller_.data()); }

// Goes from key to preset id to preset, and each step may end in none. The last one does so when
// the binding still names a preset that has been deleted.
std::optional<LayoutPreset> ChannelLayoutFlows::boundPreset() const
{
    const QString key = target().bindKey;
    if (key.isEmpty())
        return std::nullopt;
    const std::optional<QString> id = prefs_.presetIdForChannel(key);
    if (!id)
        return std::nullopt;
    return prefs_.presetById(*id);
}

// With nothing bound there is nothing to differ from, so the answer is false, however the columns
// are arranged.
bool ChannelLayoutFlows::channelHasUnsavedLayout() const
{
    const std::optional<LayoutPreset> bound = boundPreset();
    return bound && !prefs_.currentLayoutMatchesPreset(bound->id);
}

// Silent when the screen is not shown. A flow may therefore complete its writes without any notice
// once the user has moved on.
void ChannelLayoutFlows::notify(const QString& text) const
{
    if (!isShown(screen_))
        return;
    if (NoticeHost* notices = NoticeHost::of(screen_))
        notices->show(text);
}

QCoro::Task<void> ChannelLayoutFlows::showLayoutMenu()
{
    if (!screen_)
        co_return;
    // The implementation is a coroutine of its own so that suppression spans everything in it: the
    // menu, and also the picker or name prompt that a choice leads to.
    auto menu = [this] { return showLayoutMenuImpl(); };
    co_await VideoWindow::suppressVideoDuring(video_, std::move(menu));
}

QCoro::Task<void> ChannelLayoutFlows::showLayoutMenuImpl()
{
    QPointer<ChannelLayoutFlows> self(this);
    // The target and binding are read before the sheet opens, so "unbind" removes the key the menu
    // was built for, even if the session changes while it is open.
    const LayoutTarget target = this->target();
    const std::optional<LayoutPreset> bound = boundPreset();
    std::optional<QString> boundName;
    if (bound)
        boundName = bound->name;
    auto* content = new LayoutMenuSheet(target, boundName);
    const std::optional<QVariant> choice = co_await showBottomSheet(screen_.data(), content);
    // `self` is tested first because screen_ is a member. A sheet dismissed without a choice gives
    // none and ends the flow quietly.
    if (!self || !choice || !isShown(screen_))
        co_return;
    const QString picked = choice->toString();
    if (picked == u"save") {
        // Built before the co_await: g++ 12 mishandles a temporary made inside one.
        std::optional<QString> boundId;
        if (bound)
            boundId = bound->id;
        co_await saveLayoutForChannel(boundId);
    } else if (picked == u"apply") {
        co_await applyLayoutToChannel();
    } else if (picked == u"unbind" && !target.bindKey.isEmpty()) {
        try {
            co_await prefs_.unbindChannel(target.bindKey);
        } catch (const std::exception& error) {
            if (self)
                notify(QStringLiteral("Could not unbind the layout: ") + errorText(error));
            co_return;
        }
        // The store has already been written at this point; only the redraw depends on the screen
        // still being shown.
        if (self && isShown(screen_))
            emit changed();
    }
}

QCoro::Task<void> ChannelLayoutFlows::saveLayoutForChannel(std::optional<QString> boundPresetId)
{
    QPointer<ChannelLayoutFlows> self(this);
    // Kept in the coroutine frame, as is the target: the binding below is written after a wait
    // with no `self` check in between, so it must not go through members. The store has to outlive
    // the flow.
    SavedPrefsStore& prefs = prefs_;
    const LayoutTarget target = this->target();
    // A preset deleted since the binding was made leaves nothing to overwrite: save as if unbound.
    if (boundPresetId && !prefs.presetById(*boundPresetId))
        boundPresetId.reset();
    // Filled in as the writes go through and shown only after the last one, so a failure never
    // comes with a success text.
    QString notice;
    try {
        if (boundPresetId) {
            co_await prefs.saveLayoutPreset(*boundPresetId);
            notice = target.transcript ? QStringLiteral("Transcript default layout updated")
                                       : QStringLiteral("Layout saved for this channel");
        } else {
            // The suggested name is the trimmed channel title if there is one: "  Night Talk "
            // gives "Night Talk", while a title of spaces keeps "My layout". Transcripts have a
            // fixed name.
            QString suggested = QStringLiteral("My layout");
            if (target.transcript)
                suggested = QStringLiteral("Transcript default");
            else if (target.channelTitle && !target.channelTitle->trimmed().isEmpty())
                suggested = target.channelTitle->trimmed();
            const std::optional<QString> typed = co_await promptText(screen_.data(), suggested);
            // Cancelling or entering only spaces ends the flow with nothing written and no notice.
            if (!self || !typed || typed->trimmed().isEmpty() || !isShown(screen_))
                co_return;
            // No id means a new preset. It has to be created before the binding, which needs the
            // id it returns.
            const LayoutPreset created = co_await prefs.saveLayoutPreset(std::nullopt, typed->trimmed());
            const QString quoted = QStringLiteral("“") + created.name + QStringLiteral("”");
            if (target.bindKey.isEmpty()) {
                notice = QStringLiteral("Saved ") + quoted;
            } else {
                co_await prefs.bindChannelToPreset(target.bindKey, created.id);
                notice = target.transcript
                    ? QStringLiteral("Saved ") + quoted + QStringLiteral(" as the transcript default")
                    : QStringLiteral("Saved ") + quoted + QStringLiteral(" for this channel");
            }
        }
    } catch (const std::exception& error) {
        // The catch block calls the plain function notify, since C++ does not allow co_await
        // inside a handler.
        if (self)
            notify(QStringLiteral("Could not save the layout: ") + errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    notify(notice);
    if (isShown(screen_))
        emit changed();
}

// Lets the user pick a preset, applies it, then binds the session's key to it. An empty key skips
// the binding but still applies the layout.
QCoro::Task<void> ChannelLayoutFlows::applyLayoutToChannel()
{
    QPointer<ChannelLayoutFlows> self(this);
    SavedPrefsStore& prefs = prefs_;
    const QList<LayoutPreset> presets = prefs.layoutPresets();
    if (presets.isEmpty()) {
        notify(QStringLiteral("No saved layouts yet — save one first."));
        co_return;
    }
    // Taken before the picker opens, so the choice is bound to the session it was made for, even
    // if another one starts meanwhile.
    const LayoutTarget target = this->target();
    SheetOptions options;
    options.maxFraction = 0.8;
    const std::optional<QVariant> chosen
        = co_await showBottomSheet(screen_.data(), new LayoutPickerSheet(presets), options);
    if (!self || !chosen || !isShown(screen_))
        co_return;
    const QString id = chosen->toString();
    try {
        // Applying comes first: if it throws, the existing binding is left as it was.
        co_await prefs.applyLayoutPreset(id);
        if (!target.bindKey.isEmpty())
            co_await prefs.bindChannelToPreset(target.bindKey, id);
    } catch (const std::exception& error) {
        if (self)
            notify(QStringLiteral("Could not apply the layout: ") + errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    // Sent even when the screen is not shown, unlike changed(), because the layout has been
    // applied either way. The key may be empty.
    emit layoutAppliedFor(target.bindKey);
    if (isShown(screen_))
        emit changed();
}

// Static, so it needs nothing from the flows object while the dialog is open. The request lives in
// this coroutine's frame until the answer arrives.
QCoro::Task<std::optional<QString>> ChannelLayoutFlows::promptText(QWidget* from, QString suggested)
{
    TextPromptRequest request;
    request.title = QStringLiteral("Name this layout");
    request.hint = QStringLiteral("e.g. Q&A view");
    request.initialText = suggested;
    request.confirmLabel = QStringLiteral("Save");
    co_return co_await TextPromptDialog::ask(from, request);
}

} // namespace corvalis

#include "moc_channel_layout_flows.cpp"
