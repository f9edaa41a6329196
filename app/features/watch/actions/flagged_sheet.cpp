/*
 * Shows the messages the controller holds as flagged, with buttons to share, copy and clear them.
 * The sheet keeps no list of its own: user actions go to the controller, whose change signal runs
 * a refresh that reads the flagged messages again and updates the title, buttons and visible page
 * together. Sharing is the one action that waits, so it has a busy state that the refresh takes
 * into account. The static show function builds the sheet and waits for it.
 */
#include "app/features/watch/actions/flagged_sheet.h"

#include "app/chat/controller/chat_controller.h"
#include "app/message_list/message_list_view.h"
#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_icon_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// The flag's orange, as on the messages themselves.
constexpr QRgb kFlagOrange = 0xFFFF9800;

} // namespace

QString FlaggedSheet::emptyText()
{
    return QStringLiteral(
        "Tap the flag on any message to collect it here — the comments worth keeping. Copy them to share.");
}

// Builds all the widgets before connecting to the controller, because refresh uses the title,
// buttons, list and page stack without null checks.
FlaggedSheet::FlaggedSheet(ChatController& controller, ShareAction share, QWidget* parent)
    : QWidget(parent)
    , controller_(&controller)
    , shareAction_(std::move(share))
{
    auto* column = new QVBoxLayout(this);
    hollin::setMargins(column, 0, 0, 0, 0);
    hollin::setSpacing(column, 0);

    auto* header = new QHBoxLayout;
    hollin::setMargins(header, 24, 4, 12, 8);
    hollin::setSpacing(header, 8);
    auto* flag = new hollin::HollinIcon(QStringLiteral("flag"), 24, hollin::ColourRole::onSurface, this);
    flag->setColour(QColor::fromRgba(kFlagOrange));
    header->addWidget(flag);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    hollin::setType(title_, hollin::TypeRole::titleMedium);
    hollin::setTextRole(title_, hollin::ColourRole::onSurface);
    header->addWidget(title_, 1);
    share_ = new hollin::HollinIconButton(
        QStringLiteral("group_add"), QStringLiteral("Share with friends"), this);
    copy_ = new hollin::HollinIconButton(QStringLiteral("content_copy"), QStringLiteral("Copy all"), this);
    clear_ = new hollin::HollinIconButton(QStringLiteral("delete_sweep"), QStringLiteral("Clear all"), this);
    for (QWidget* button : { share_, copy_, clear_ })
        header->addWidget(button);
    column->addLayout(header);
    column->addWidget(new hollin::HollinDivider(this));

    body_ = new QStackedLayout;
    list_ = new MessageListView(this);
    list_->setAutoFollow(false);
    // The same state for each row, whatever the message, since the list is filled only with
    // flagged messages.
    list_->setRowState([](const ChatMessage&) { return TileRowState { true, false, std::nullopt }; });
    TileCallbacks callbacks;
    callbacks.onToggleFlag = [this](const ChatMessage& message) {
        if (!controller_)
            return;
        controller_->toggleFlag(message);
        // Unflagging the last message closes the sheet. The empty text is for a sheet that is
        // opened with nothing flagged, or whose flags are cleared elsewhere.
        if (controller_ && controller_->flaggedMessages().isEmpty())
            close();
    };
    list_->setCallbacks(std::move(callbacks));
    body_->addWidget(list_);
    empty_ = new QLabel(emptyText(), this);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setContentsMargins(hollin::dp(QMargins(32, 24, 32, 24)));
    hollin::setType(empty_, hollin::TypeRole::bodyMedium);
    hollin::setTextRole(empty_, hollin::ColourRole::onSurfaceVariant);
    body_->addWidget(empty_);
    column->addLayout(body_, 1);

    connect(share_, &QAbstractButton::clicked, this, [this] { runShare(); });
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        if (!controller_)
            return;
        QGuiApplication::clipboard()->setText(controller_->flaggedAsText());
        if (NoticeHost* notices = NoticeHost::of(this))
            notices->show(QStringLiteral("Copied"));
    });
    // Closes the sheet even when the controller is gone and there is nothing to clear.
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        if (controller_)
            controller_->clearFlagged();
        close();
    });
    connect(&controller, &ChatController::changed, this, &FlaggedSheet::refresh);
    // The signal reports only later changes, so the first content has to be loaded here.
    refresh();
}

// Reads everything again instead of tracking differences, so it can be called at any time. A
// missing controller counts as no messages: the title shows 0, the buttons are disabled and the
// empty text appears.
void FlaggedSheet::refresh()
{
    const QList<ChatMessage> flagged = controller_ ? controller_->flaggedMessages() : QList<ChatMessage>();
    title_->setText(QStringLiteral("Pertinent comments (%1)").arg(flagged.size()));
    const bool any = !flagged.isEmpty();
    // Stays disabled during a share, even if the flagged messages change and refresh runs in the
    // meantime.
    share_->setEnabled(any && !sharing_);
    copy_->setEnabled(any);
    clear_->setEnabled(any);
    list_->setMessages(flagged);
    // The cast gives both branches a common pointer type; a list view and a label have none that
    // the compiler would pick by itself.
    body_->setCurrentWidget(any ? static_cast<QWidget*>(list_) : empty_);
}

void FlaggedSheet::close()
{
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->finish();
}

// Runs one share at a time. The click handler does not wait for it, so the sheet stays usable and
// may be closed before the share ends. Without a share action a click does nothing.
QCoro::Task<void> FlaggedSheet::runShare()
{
    if (sharing_ || !shareAction_)
        co_return;
    QPointer<FlaggedSheet> self(this);
    // Set before the first wait, so a second click finds it set and returns. The refresh that
    // follows disables the button.
    sharing_ = true;
    refresh();
    // A copy in the coroutine frame: closing the sheet can destroy the member while the action is
    // still running.
    ShareAction share = shareAction_;
    co_await share();
    // With the sheet gone there is no flag or button left to reset.
    if (!self)
        co_return;
    sharing_ = false;
    refresh();
}

// Completes when showBottomSheet does, so a caller can wait for the sheet to close. The share
// action moves into the sheet, which keeps it for repeated clicks.
QCoro::Task<void> FlaggedSheet::show(QWidget* from, ChatController& controller, ShareAction share)
{
    SheetOptions options;
    options.initialFraction = 0.6;
    options.minFraction = 0.25;
    options.maxFraction = 0.9;
    co_await showBottomSheet(from, new FlaggedSheet(controller, std::move(share)), options);
}

} // namespace corvalis

#include "moc_flagged_sheet.cpp"
