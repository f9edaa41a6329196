/*
 * Shows one filtered view of the session's comments as a message list, with an empty notice in its
 * place when there are no rows. Changes to the cell's settings, search, replies switch, flipped
 * threads, hidden authors or watch lists end in rebuild(), which recomputes the rows from the
 * controller's comments. Toggles travel through the list as ChatMessage records with a prefixed
 * id; the ExtraRows callbacks recognise them by that prefix and draw and handle them apart from
 * comments. Nothing here listens to the controller, so the owner calls refresh() when the
 * session's comments change.
 */
#include "app/features/comments/comments_cell.h"

#include "app/chat/controller/chat_controller.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/features/watch/dashboard/chat_cell.h"
#include "app/message_list/author_tiles.h"
#include "app/message_list/chat_role.h"
#include "app/message_list/message_delegate.h"
#include "app/message_list/message_list_view.h"
#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/bottom_sheet.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace corvalis {

namespace {

// The leading control character keeps these ids apart from comment ids. The prefix alone decides
// whether a row is a toggle, so toggleRowId() and the owns callback must both use it.
const QString kTogglePrefix = QStringLiteral("\x01replies/");

using hollin::role;
using hollin::scheme;

// A toggle row in the list: the label as its text, the thread's top id as its parent, the count as its likes
// (so a changed label or count redraws it).
ChatMessage toggleRecord(const CommentRow& row)
{
    // The id depends on the thread alone, so a flip changes the content of the same row instead of
    // replacing it. A hidden thread of 5 has the text "5 replies" and 5 likes; once shown, the
    // text is "Hide replies" and the id and likes stay.
    ChatMessage m;
    m.id = CommentsCell::toggleRowId(row.threadId);
    m.authorName = QString();
    m.text = CommentDisplay::toggleLabel(row.replyCount, row.repliesShown);
    m.parentId = row.threadId;
    m.likeCount = row.replyCount;
    return m;
}

// At zoom 1.25 a toggle is 35 pixels high.
int toggleHeight(double zoom) { return qRound(28 * zoom); }

void paintToggle(QPainter& p, const QRect& rect, const ChatMessage& row, bool shown, double zoom)
{
    const QColor primary = role(scheme().primary);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(primary);
    // In line with the replies under it.
    const int left = rect.left() + qRound(40 * zoom);
    QFont label = QApplication::font();
    label.setPixelSize(qRound(12 * zoom));
    label.setWeight(QFont::DemiBold);
    p.setFont(label);
    const QFontMetrics metrics(label);
    // Measured with the label's font before the painter switches to the icon font, since the arrow
    // is placed 4 zoomed pixels after this width.
    const int width = metrics.horizontalAdvance(row.text);
    p.drawText(QRect(left, rect.top(), width + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, row.text);
    p.setFont(MaterialIcons::font(qRound(16 * zoom)));
    p.drawText(QRect(left + width + qRound(4 * zoom), rect.top(), qRound(16 * zoom), rect.height()),
        Qt::AlignCenter,
        MaterialIcons::glyph(shown ? QStringLiteral("expand_less") : QStringLiteral("expand_more")));
}

} // namespace

// ---- CommentsEmptyCell -------------------------------------------------------------------------------

CommentsEmptyCell::CommentsEmptyCell(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    hollin::setType(this, hollin::TypeRole::bodySmall);
    hollin::setTextRole(this, hollin::ColourRole::onSurfaceVariant);
    // Gives the label a text before the first rebuild() reports whether comments are loaded.
    setAnyLoaded(false);
}

QString CommentsEmptyCell::textFor(bool anyLoaded)
{
    return anyLoaded ? QStringLiteral("No comments match.") : QStringLiteral("No comments loaded yet.");
}

void CommentsEmptyCell::setAnyLoaded(bool any) { setText(textFor(any)); }

// ---- CommentAuthorMenu -------------------------------------------------------------------------------

CommentAuthorMenu::CommentAuthorMenu(ChatMessage comment, SavedPrefsStore& store, QWidget* parent)
    : QWidget(parent)
{
    const QString name = comment.authorName;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 16);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 0, 16, 8);
    auto* title = new ElidedLabel(this);
    hollin::setType(title, hollin::TypeRole::titleLarge);
    title->setFullText(name);
    header->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setIcon(MaterialIcons::icon(QStringLiteral("close")));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close_ = close;
    header->addWidget(close);
    layout->addLayout(header);
    connect(close, &QToolButton::clicked, this, &CommentAuthorMenu::finish);

    layout->addWidget(new HideAuthorTile(
        name, store, [this] { finish(); }, this));
    layout->addWidget(new hollin::HollinDivider(this));
    auto* listsLabel = new QLabel(QStringLiteral("Add to watch lists"), this);
    listsLabel->setContentsMargins(16, 8, 16, 4);
    hollin::setTextRole(listsLabel, hollin::ColourRole::onSurfaceVariant);
    layout->addWidget(listsLabel);
    // Unlike the tiles above and below, the picker is given no finish callback, so choosing a list
    // does not close the sheet from here.
    layout->addWidget(new WatchListPicker(name, store, this));
    layout->addWidget(new AuthorIdentityTiles(
        comment.authorChannelId, [this] { finish(); }, this));
}

void CommentAuthorMenu::finish()
{
    // Outside a bottom sheet there is nothing to close and the call does nothing.
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->finish();
}

// ---- CommentsCell ------------------------------------------------------------------------------------

QString CommentsCell::toggleRowId(const QString& threadId) { return kTogglePrefix + threadId; }

CommentsCell::CommentsCell(
    CellConfig cell, ChatController& controller, SavedPrefsStore& store, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , cell_(std::move(cell))
    , controller_(controller)
    , store_(store)
    , header_(new CellHeader(this))
    , empty_(new CommentsEmptyCell(this))
    , list_(new MessageListView(this, clock))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    body_ = new QStackedLayout;
    body_->addWidget(empty_);
    body_->addWidget(list_);
    layout->addLayout(body_, 1);

    // Comments are read from the top; nothing arrives at a live end.
    list_->setAutoFollow(false);
    // The store's known moderators are consulted only when the message itself says viewer, so a
    // role the message already carries is not overridden. Flag and watch state are looked up when
    // the list asks, not stored in the records.
    list_->setRowState([this](const ChatMessage& m) {
        ChatRole shown = chatRoleOf(m);
        if (shown == ChatRole::viewer) {
            const auto resolution = controller_.resolution();
            const QString channel = resolution && resolution->channelId ? *resolution->channelId : QString();
            if (store_.isKnownMod(channel, m.authorChannelId))
                shown = ChatRole::moderator;
        }
        return TileRowState { controller_.isFlagged(m.id), store_.isWatchedAnywhere(m.authorName), shown };
    });

    // The callbacks are handed to the list and may be copied there; through the guarded pointer,
    // one that runs after the cell is gone does nothing.
    QPointer<CommentsCell> self(this);
    TileCallbacks callbacks;
    callbacks.onAuthorTap = [self](const ChatMessage& m) {
        if (self)
            self->showAuthorMenu(m);
    };
    callbacks.onReply = [self](const ChatMessage& m) {
        // Read at tap time, so setReplyAction() takes effect without installing the callbacks
        // again; with no action set the tap does nothing.
        if (self && self->onReply_)
            self->onReply_(m);
    };
    callbacks.onToggleFlag = [self](const ChatMessage& m) {
        if (self)
            self->controller_.toggleFlag(m);
    };
    list_->setCallbacks(std::move(callbacks));

    ExtraRows toggles;
    toggles.owns = [](const ChatMessage& m) { return m.id.startsWith(kTogglePrefix); };
    toggles.height = [](const ChatMessage&, int, double zoom) { return toggleHeight(zoom); };
    toggles.paint = [self](QPainter& p, const QRect& rect, const ChatMessage& m, double zoom) {
        // An id missing from the map reads as false and draws the "expand_more" arrow.
        if (self)
            paintToggle(p, rect, m, self->toggleShown_.value(m.id), zoom);
    };
    toggles.onTap = [self](const ChatMessage& m) {
        // toggleRecord() put the thread's top id in parentId, which is the key toggleThread()
        // flips.
        if (self && m.parentId)
            self->toggleThread(*m.parentId);
    };
    list_->setExtraRows(std::move(toggles));

    connect(&store_, &SavedPrefsStore::hiddenAuthorsChanged, this, &CommentsCell::rebuild);
    connect(&store_, &SavedPrefsStore::watchListsChanged, this, &CommentsCell::rebuild);
    rebuild();
}

CommentsCell::~CommentsCell() = default;

void CommentsCell::setCell(CellConfig cell)
{
    // Equal settings skip the rebuild, so this call does not pick up new comments; refresh() does.
    if (cell == cell_)
        return;
    cell_ = std::move(cell);
    rebuild();
}

void CommentsCell::setReplyAction(CommentAction onReply) { onReply_ = std::move(onReply); }

void CommentsCell::shareLayouts(std::shared_ptr<LayoutCache> layouts)
{
    list_->messageDelegate()->shareLayouts(std::move(layouts));
}

void CommentsCell::refresh(const QString& search, bool showReplies)
{
    search_ = search;
    showReplies_ = showReplies;
    rebuild();
}

void CommentsCell::toggleThread(const QString& threadId)
{
    // remove() returns true when the id was there, so one call either clears or sets the flip. Ids
    // are not dropped when their thread is filtered out, so a thread that comes back keeps its
    // flip.
    if (!flipped_.remove(threadId))
        flipped_.insert(threadId);
    rebuild();
}

void CommentsCell::rebuild()
{
    const QList<ChatMessage> all = controller_.allMessages();
    const QList<ChatMessage> kept
        = CommentsChain::filtered(cell_, all, store_.watchLists(), store_.hiddenAuthors(), search_);
    const QList<CommentThread> threads = CommentsChain::threads(cell_, kept);
    threadCount_ = int(threads.size());
    rows_ = CommentDisplay::rows(threads, showReplies_, flipped_);

    QList<ChatMessage> records;
    records.reserve(rows_.size());
    // Refilled before the records reach the list, because painting a toggle looks up its arrow
    // here by row id; a later refill could draw the previous state.
    toggleShown_.clear();
    for (const CommentRow& row : std::as_const(rows_)) {
        if (row.kind == CommentRow::Kind::comment) {
            records.append(row.comment);
        } else {
            records.append(toggleRecord(row));
            toggleShown_.insert(records.last().id, row.repliesShown);
        }
    }
    list_->setMessages(std::move(records));
    // Flags, watch marks and looked-up moderators come from the row state callback, so a row can
    // need redrawing although its record is unchanged.
    list_->refreshRows();

    // Judged by the unfiltered comments, so that "No comments match." is told apart from "No
    // comments loaded yet.".
    empty_->setAnyLoaded(!all.isEmpty());
    // A thread yields at least its top row, so no rows means no threads. The cast gives both
    // branches one pointer type.
    body_->setCurrentWidget(rows_.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
    // The header counts threads, not rows: one comment with 4 replies counts as 1.
    header_->setState(cell_.title, threadCount_, false, true, 0);
}

QCoro::Task<void> CommentsCell::showAuthorMenu(ChatMessage comment)
{
    // The tap callback drops the returned task, so a failure is logged here instead of being left
    // to a caller that does not wait for it.
    try {
        SheetOptions options;
        options.dragHandle = true;
        co_await showBottomSheet(this, new CommentAuthorMenu(std::move(comment), store_), options);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[comments] author menu failed:" << e.what();
    }
}

} // namespace corvalis

#include "moc_comments_cell.cpp"
