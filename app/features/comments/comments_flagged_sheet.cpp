/*
 * Shows the flagged comments in a bottom sheet that is filled again from the controller each time
 * the controller reports a change. The flags live in the controller: the tiles and buttons act on
 * it, and the sheet follows through the change signal. With nothing flagged a hint takes the
 * list's place and both buttons are disabled. Taking off the last flag or clearing them all also
 * finishes the sheet, which lets the coroutine at the end of the file complete.
 */
#include "app/features/comments/comments_flagged_sheet.h"

#include "app/chat/controller/chat_controller.h"
#include "app/features/comments/comments_widgets.h"
#include "app/message_list/message_list_view.h"
#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_icon_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvalis {

CommentsFlaggedSheet::CommentsFlaggedSheet(ChatController& controller, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
{
    setObjectName(QStringLiteral("commentsFlaggedSheet"));
    auto* column = new QVBoxLayout(this);
    hollin::setMargins(column, 0, 0, 0, 8);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    hollin::setMargins(header, 24, 0, 16, 8);
    hollin::setSpacing(header, 8);
    auto* flag = new hollin::HollinIcon(QStringLiteral("flag"), 24, hollin::ColourRole::onSurface, this);
    flag->setColour(QColor::fromRgba(kFlagOrange));
    header->addWidget(flag);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    hollin::setType(title_, hollin::TypeRole::titleLarge);
    header->addWidget(title_, 1);
    copy_ = new hollin::HollinIconButton(QStringLiteral("content_copy"), QStringLiteral("Copy all"), this);
    header->addWidget(copy_);
    clear_ = new hollin::HollinIconButton(QStringLiteral("clear_all"), QStringLiteral("Clear all"), this);
    header->addWidget(clear_);
    column->addLayout(header);
    column->addWidget(new hollin::HollinDivider(this));

    body_ = new QStackedLayout;
    empty_ = new QLabel(
        QStringLiteral(
            "Tap the flag on any comment to collect it here — the ones worth keeping. Copy them to share."),
        this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setContentsMargins(24, 24, 24, 24);
    hollin::setType(empty_, hollin::TypeRole::bodyMedium);
    hollin::setTextRole(empty_, hollin::ColourRole::onSurfaceVariant);
    body_->addWidget(empty_);
    list_ = new MessageListView(this);
    list_->setAutoFollow(false);
    // Each row gets the same fixed state whatever its message is, since this list is filled with
    // flagged comments only.
    list_->setRowState([](const ChatMessage&) { return TileRowState { true, false, std::nullopt }; });
    QPointer<CommentsFlaggedSheet> self(this);
    TileCallbacks callbacks;
    // The pointer is tested again after the toggle, because handlers run by the toggle could have
    // removed the sheet. The count is taken after it too: with two flagged comments the sheet
    // stays open on one, with one it closes.
    callbacks.onToggleFlag = [self](const ChatMessage& m) {
        if (!self)
            return;
        self->controller_.toggleFlag(m);
        if (self && self->controller_.flaggedMessages().isEmpty())
            self->close();
    };
    list_->setCallbacks(std::move(callbacks));
    body_->addWidget(list_);
    column->addLayout(body_, 1);

    connect(copy_, &QAbstractButton::clicked, this, [this] {
        // The text is built from the controller at the click and not from the rows on screen.
        // Without a notice host the copy still happens, just without the notice.
        QGuiApplication::clipboard()->setText(controller_.flaggedAsText());
        if (NoticeHost* notices = NoticeHost::of(this))
            notices->show(QStringLiteral("Copied"));
    });
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        controller_.clearFlagged();
        close();
    });
    // The signal only tells of later changes, so refresh is also called once by hand to fill the
    // sheet as it opens.
    connect(&controller_, &ChatController::changed, this, &CommentsFlaggedSheet::refresh);
    refresh();
}

QString CommentsFlaggedSheet::titleFor(int count)
{
    return QStringLiteral("Pertinent comments (%1)").arg(count);
}

void CommentsFlaggedSheet::refresh()
{
    const QList<ChatMessage> flagged = controller_.flaggedMessages();
    title_->setText(titleFor(int(flagged.size())));
    copy_->setEnabled(!flagged.isEmpty());
    clear_->setEnabled(!flagged.isEmpty());
    list_->setMessages(flagged);
    // The cast gives both branches of the conditional one type, as a label and a list view pointer
    // do not convert to each other.
    body_->setCurrentWidget(flagged.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
}

void CommentsFlaggedSheet::close()
{
    // Outside a bottom sheet there is nothing to finish and the call does nothing.
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->finish();
}

QCoro::Task<void> showCommentsFlaggedSheet(QWidget* from, ChatController& controller)
{
    // The sheet keeps the controller by reference, so the controller must live until the sheet has
    // closed.
    SheetOptions options;
    options.initialFraction = 0.6;
    options.maxFraction = 0.9;
    options.dragHandle = true;
    co_await showBottomSheet(from, new CommentsFlaggedSheet(controller), options);
}

} // namespace corvalis

#include "moc_comments_flagged_sheet.cpp"
