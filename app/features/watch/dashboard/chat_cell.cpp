#include "app/features/watch/dashboard/chat_cell.h"

#include "app/chat/controller/chat_controller.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/features/watch/dashboard/prepared_feed.h"
#include "app/message_list/author_tiles.h"
#include "app/message_list/menu_row.h"
#include "app/message_list/message_list_model.h"
#include "app/message_list/message_list_view.h"
#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/bottom_sheet.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

namespace corvalis {

namespace {

using hollin::role;
using hollin::scheme;

QFont pixelFont(const QFont& base, int px, int weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight));
    return font;
}

using hollin::separator;

constexpr int kChipHeight = 18;

} // namespace

// ---- LiveFollowChip ----------------------------------------------------------------------------------

LiveFollowChip::LiveFollowChip(QWidget* parent)
    : QAbstractButton(parent)
{
    setFont(pixelFont(font(), 11, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setState(true, 0);
}

QString LiveFollowChip::label(int unseen)
{
    if (unseen <= 0)
        return QStringLiteral("Live");
    if (unseen >= 100)
        return QStringLiteral("99+ new");
    return QString::number(unseen) + QStringLiteral(" new");
}

void LiveFollowChip::setState(bool following, int unseen)
{
    // Asked after every page: unchanged, the chip neither lays its header out again nor repaints.
    if (applied_ && following == following_ && unseen == unseen_)
        return;
    applied_ = true;
    following_ = following;
    unseen_ = unseen;
    // Following, the chip only says so; otherwise it is the way back to the live end.
    setAttribute(Qt::WA_TransparentForMouseEvents, following);
    setCursor(following ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setFocusPolicy(following ? Qt::NoFocus : Qt::TabFocus);
    setAccessibleName(text());
    setToolTip(following ? QString() : text());
    updateGeometry();
    update();
}

QSize LiveFollowChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    // A dot and the label, or a pill with the arrows, the label and its padding.
    return following_ ? QSize(6 + 4 + textWidth, kChipHeight)
                      : QSize(8 + 12 + 2 + textWidth + 8, kChipHeight);
}

void LiveFollowChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = scheme();
    const QRect r = rect();
    if (following_) {
        p.setPen(Qt::NoPen);
        p.setBrush(role(c.primary));
        p.drawEllipse(QRectF(0, r.height() / 2.0 - 3, 6, 6));
        p.setPen(role(c.onSurfaceVariant));
        p.setFont(font());
        p.drawText(r.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(role(c.primary));
    p.drawRoundedRect(QRectF(r), r.height() / 2.0, r.height() / 2.0);
    p.setPen(role(c.onPrimary));
    p.setFont(MaterialIcons::font(12));
    p.drawText(QRect(8, 0, 12, r.height()), Qt::AlignCenter,
        MaterialIcons::glyph(QStringLiteral("keyboard_double_arrow_down")));
    p.setFont(font());
    p.drawText(r.adjusted(8 + 12 + 2, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- ElidedLabel -------------------------------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == full_ && !QLabel::text().isEmpty())
        return;
    full_ = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }

// ---- CellHeader --------------------------------------------------------------------------------------

CellHeader::CellHeader(QWidget* parent)
    : QWidget(parent)
    , title_(new ElidedLabel(this))
    , chip_(new LiveFollowChip(this))
    , count_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(0);
    title_->setFont(pixelFont(font(), 12, QFont::DemiBold));
    row->addWidget(title_, 1);
    row->addSpacing(6);
    row->addWidget(chip_);
    row->addSpacing(6);
    count_->setFont(pixelFont(font(), 11));
    // By role, so the count follows a change of look.
    hollin::setTextRole(count_, hollin::ColourRole::onSurfaceVariant);
    row->addWidget(count_);
    connect(chip_, &QAbstractButton::clicked, this, &CellHeader::resumeRequested);
}

void CellHeader::setState(const QString& title, int visibleCount, bool showChip, bool following, int unseen)
{
    title_->setFullText(title);
    count_->setText(QString::number(visibleCount));
    chip_->setState(following, unseen);
    chip_->setVisible(showChip);
}

// ---- EmptyCell ---------------------------------------------------------------------------------------

EmptyCell::EmptyCell(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setFont(pixelFont(font(), 12));
    hollin::setTextRole(this, hollin::ColourRole::onSurfaceVariant);
    setFeedHasMessages(false);
}

QString EmptyCell::textFor(bool feedHasMessages)
{
    return feedHasMessages ? QStringLiteral("No messages match.") : QStringLiteral("Waiting…");
}

void EmptyCell::setFeedHasMessages(bool any) { setText(textFor(any)); }

// ---- AuthorMenu --------------------------------------------------------------------------------------

AuthorMenu::AuthorMenu(
    ChatMessage message, ChatController& controller, SavedPrefsStore& store, QWidget* parent)
    : QWidget(parent)
{
    const QString name = message.authorName;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 16);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 0, 16, 8);
    auto* title = new ElidedLabel(this);
    title->setFont(pixelFont(font(), 22));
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
    connect(close, &QToolButton::clicked, this, &AuthorMenu::finish);

    const std::optional<QString> followed = controller.filter().author;
    const bool following = followed && followed->compare(name, Qt::CaseInsensitive) == 0;
    follow_ = following
        ? new MenuRow(QStringLiteral("person_off"), QStringLiteral("Stop following"), {}, this)
        : new MenuRow(QStringLiteral("person_pin"), QStringLiteral("Follow just this person"), {}, this);
    layout->addWidget(follow_);
    connect(follow_, &QAbstractButton::clicked, this, [this, &controller, name] {
        finish();
        controller.toggleFollowedAuthor(name);
    });

    layout->addWidget(new HideAuthorTile(
        name, store, [this] { finish(); }, this));
    layout->addWidget(separator(this));
    auto* listsLabel = new QLabel(QStringLiteral("Watch lists"), this);
    listsLabel->setContentsMargins(16, 8, 16, 4);
    hollin::setTextRole(listsLabel, hollin::ColourRole::onSurfaceVariant);
    layout->addWidget(listsLabel);
    layout->addWidget(new WatchListPicker(name, store, this));
    layout->addWidget(new AuthorIdentityTiles(
        message.authorChannelId, [this] { finish(); }, this));
}

void AuthorMenu::finish()
{
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->finish();
}

// ---- ChatCell ----------------------------------------------------------------------------------------

ChatCell::ChatCell(
    CellConfig cell, ChatController& controller, SavedPrefsStore& store, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , cell_(std::move(cell))
    , controller_(controller)
    , store_(store)
    , header_(new CellHeader(this))
    , empty_(new EmptyCell(this))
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

    list_->setAutoFollow(cell_.sort != CellSort::mostLiked);
    list_->setRowState([this](const ChatMessage& m) {
        const bool watched = feed_ ? feed_->isWatched(m) : store_.isWatchedAnywhere(m.authorName);
        return TileRowState { controller_.isFlagged(m.id), watched, std::nullopt };
    });
    applyCallbacks();
    connect(list_, &MessageListView::atEndChanged, this, [this](bool atEnd) {
        follow_.atEndChanged(atEnd);
        if (follow_.following())
            catchUp();
        updateHeader();
    });
    connect(header_, &CellHeader::resumeRequested, this, &ChatCell::resumeLive);
    // Not the session's clock: a slice waits for nothing but the frame the one before it makes, which a
    // timer of no delay lets be painted first.
    slices_ = new QTimer(this);
    slices_->setSingleShot(true);
    slices_->setInterval(0);
    connect(slices_, &QTimer::timeout, this, &ChatCell::takeInNextSlice);
    updateHeader();
}

ChatCell::~ChatCell() = default;

bool ChatCell::setCell(CellConfig cell)
{
    if (cell == cell_)
        return false;
    cell_ = std::move(cell);
    list_->setAutoFollow(cell_.sort != CellSort::mostLiked);
    pendingFilter_ = true;
    return true;
}

void ChatCell::setActions(MessageAction onReply, MessageAction onModerate)
{
    const bool same = bool(onReply) == bool(onReply_) && bool(onModerate) == bool(onModerate_);
    onReply_ = std::move(onReply);
    onModerate_ = std::move(onModerate);
    if (!same)
        applyCallbacks();
}

void ChatCell::applyCallbacks()
{
    TileCallbacks callbacks;
    QPointer<ChatCell> self(this);
    callbacks.onAuthorTap = [self](const ChatMessage& m) {
        if (self)
            self->showAuthorMenu(m);
    };
    // The actions may change between refreshes; the tiles call whichever the cell holds then.
    if (onReply_)
        callbacks.onReply = [self](const ChatMessage& m) {
            if (self && self->onReply_)
                self->onReply_(m);
        };
    if (onModerate_)
        callbacks.onModerate = [self](const ChatMessage& m) {
            if (self && self->onModerate_)
                self->onModerate_(m);
        };
    callbacks.onToggleFlag = [self](const ChatMessage& m) {
        if (self)
            self->controller_.toggleFlag(m);
    };
    list_->setCallbacks(std::move(callbacks));
}

void ChatCell::refresh(const PreparedFeed& feed, Change change)
{
    if (std::exchange(pendingFilter_, false))
        change = Change::filter;
    if (controller_.feedRun() != feedRun_) {
        // The feed started again (a clear, a new connect, an import): another chat, of which the cell held
        // nothing, so it starts as a new cell does, rows, place and count.
        feedRun_ = controller_.feedRun();
        follow_ = CellFollowState();
        change = Change::filter;
    }
    feed_ = &feed;
    qsizetype appended = 0;
    const QList<SharedMessage> visible = chain_.update(cell_, feed, store_.watchLists(), &appended);
    const int count = int(visible.size());
    const bool mostLiked = cell_.sort == CellSort::mostLiked;

    int arrived = 0;
    if (change == Change::feed) {
        // What the chain carried over was in the feed at the last refresh, so only its new messages can be
        // newer than what the cell has seen.
        const QList<SharedMessage>& filtered = chain_.filtered();
        for (qsizetype i = filtered.size() - appended; i < filtered.size(); ++i) {
            if (feed.arrivalOf(*filtered.at(i)) > newestSeen_)
                ++arrived;
        }
    } else {
        // Another filter is not an arrival: what rises is counted, as before the feed was capped.
        arrived = std::max(0, count - follow_.lastCount());
    }
    newestSeen_ = feed.newestArrival();
    visible_ = visible;
    // A deletion may touch only rows the feed already let go.
    const qsizetype removals = controller_.removedIds().size();
    const bool removed = removals != removalsSeen_;
    removalsSeen_ = removals;

    list_->setHighlightTerms(feed.highlightTerms());
    refreshing_ = true;
    if (change == Change::filter) {
        const bool wasFollowing = follow_.following();
        held_ = 0;
        withheld_.clear();
        rows_ = visible;
        list_->resetMessages(visible);
        if (wasFollowing && !mostLiked && count > 0)
            list_->scrollToEnd();
    } else {
        const QList<SharedMessage>& shown = list_->messageModel()->rows();
        const bool reading
            = !mostLiked && !follow_.following() && !follow_.initialJumpPending() && !shown.isEmpty();
        bool heldMoved = false;
        rows_ = reading ? withHeldRows(visible, change == Change::people || removed, &heldMoved) : visible;
        if (!reading)
            held_ = 0;
        const bool wasComplete = withheld_.isEmpty();
        // A most-liked cell puts new rows anywhere and never follows the end: it takes them in at once.
        if (change == Change::feed && !mostLiked)
            withholdOlderThanASlice(appended);
        QList<SharedMessage> rows = withheld_.isEmpty() ? rows_ : takenIn(rows_);
        if (wasComplete && !heldMoved && change == Change::feed && !mostLiked && !chain_.lastWasFull()) {
            // The chain only dropped its oldest and added its newest: so do the rows, told as such rather
            // than found by comparing the lists. The new rows withheld are the oldest of them, so the
            // rest still only arrive at the end.
            const int dropped = int(shown.size() - (rows_.size() - appended));
            list_->applyDelta(dropped, std::move(rows));
        } else if (change == Change::feed && mostLiked && withheld_.isEmpty() && chain_.lastEdit()) {
            // The chain put its new messages in place among the ranked ones: the rows take the same steps.
            list_->applyEdit(chain_.lastEdit()->removed, chain_.lastEdit()->inserted, std::move(rows));
        } else if (!rows.isSharedWith(shown) || rows.size() != shown.size()) {
            list_->setMessages(std::move(rows));
        }
    }
    refreshing_ = false;
    if (!withheld_.isEmpty())
        slices_->start();
    list_->refreshRows();

    if (follow_.afterBuild(count, arrived, mostLiked) == CellFollowState::Step::jumpToEnd)
        list_->scrollToEnd();
    if (follow_.following())
        catchUp();

    empty_->setFeedHasMessages(!controller_.allMessages().isEmpty());
    body_->setCurrentWidget(count > 0 ? static_cast<QWidget*>(list_) : empty_);
    updateHeader();
}

QList<SharedMessage> ChatCell::withHeldRows(const QList<SharedMessage>& visible, bool recheck, bool* moved)
{
    // The rows above the chain's oldest message are the ones the feed let go while the user read: they stay
    // up to the bound. Past it the oldest go first, but never the message at the top of the view nor the
    // ones after it; when even those overflow, the held rows nearest the feed go instead.
    const MessageListModel* model = list_->messageModel();
    const QList<SharedMessage>& shown = model->rows();
    int lead = int(shown.size());
    for (const SharedMessage& m : visible) {
        // The chain's oldest may not be shown yet (a page taken in slice by slice).
        if (const int row = model->rowOf(m->id); row >= 0) {
            lead = row;
            break;
        }
    }
    const QModelIndex topIndex = list_->indexAt(QPoint(1, 0));
    int top = std::clamp(topIndex.isValid() ? topIndex.row() : 0, 0, lead);
    const QList<SharedMessage>* above = &shown;
    QList<SharedMessage> checked;
    if (recheck && lead > 0) {
        // What reaches the feed's rows reaches these too: a deleted message, a hidden author, a watch list
        // edited goes from them as it goes from the rows below.
        QList<SharedMessage> candidates = shown.first(lead);
        const QSet<QString>& removed = controller_.removedIds();
        if (!removed.isEmpty())
            candidates.removeIf([&removed](const SharedMessage& m) { return removed.contains(m->id); });
        checked = CellChain::passing(cell_, *feed_, store_.watchLists(), candidates);
        if (checked.size() != lead) {
            *moved = true;
            // The top row, or the first after it that stays.
            int kept = 0;
            int mappedTop = int(checked.size());
            for (int i = 0; i < lead; ++i) {
                if (i == top) {
                    mappedTop = kept;
                    break;
                }
                if (kept < checked.size() && checked.at(kept) == shown.at(i))
                    ++kept;
            }
            top = mappedTop;
            lead = int(checked.size());
            above = &checked;
        }
    }
    const int room = std::max(0, kHeldRows - int(visible.size()));
    int start = std::max(0, lead - room);
    int end = lead;
    if (start > top) {
        start = top;
        end = top + room;
        *moved = true;
    }
    held_ = end - start;
    if (held_ == 0)
        return visible;
    QList<SharedMessage> rows;
    rows.reserve(held_ + visible.size());
    rows.append(above->cbegin() + start, above->cbegin() + end);
    rows.append(visible);
    return rows;
}

void ChatCell::catchUp()
{
    // Back at the live end, the rows the feed let go meanwhile go too.
    if (held_ == 0 || refreshing_)
        return;
    held_ = 0;
    rows_ = visible_;
    list_->setMessages(withheld_.isEmpty() ? rows_ : takenIn(rows_));
}

QList<SharedMessage> ChatCell::takenIn(const QList<SharedMessage>& rows)
{
    // A withheld message that left the rows meanwhile is forgotten with them.
    QSet<QString> still;
    QList<SharedMessage> shown;
    shown.reserve(rows.size());
    for (const SharedMessage& m : rows) {
        if (withheld_.contains(m->id))
            still.insert(m->id);
        else
            shown.append(m);
    }
    withheld_ = std::move(still);
    return shown;
}

void ChatCell::withholdOlderThanASlice(qsizetype appended)
{
    // The chain's new messages are the last `appended` of its feed-ordered result; all but the newest slice
    // wait. Laying out a row is what costs, and a page of hundreds laid out in one go would hold the screen
    // for several frames.
    // Only rows the list does not show yet: a chain run whole counts every message as new.
    if (appended <= kSliceRows)
        return;
    const QList<SharedMessage>& filtered = chain_.filtered();
    const MessageListModel* model = list_->messageModel();
    QList<qsizetype> fresh;
    for (qsizetype i = filtered.size() - appended; i < filtered.size(); ++i) {
        if (model->rowOf(filtered.at(i)->id) < 0)
            fresh.append(i);
    }
    for (qsizetype k = 0; k + kSliceRows < fresh.size(); ++k)
        withheld_.insert(filtered.at(fresh.at(k))->id);
}

void ChatCell::takeInNextSlice()
{
    if (withheld_.isEmpty())
        return;
    // Newest first, whatever the cell's order: the ones nearest the live end, where a reader looks.
    QList<std::pair<quint64, QString>> waiting;
    waiting.reserve(withheld_.size());
    for (const SharedMessage& m : std::as_const(rows_)) {
        if (withheld_.contains(m->id))
            waiting.append({ feed_ ? feed_->arrivalOf(*m) : 0, m->id });
    }
    const auto newer = [](const auto& a, const auto& b) { return a.first > b.first; };
    if (waiting.size() > kSliceRows)
        std::nth_element(waiting.begin(), waiting.begin() + kSliceRows, waiting.end(), newer);
    const qsizetype slice = std::min<qsizetype>(waiting.size(), kSliceRows);
    for (qsizetype i = 0; i < slice; ++i)
        withheld_.remove(waiting.at(i).second);
    if (waiting.size() <= kSliceRows)
        withheld_.clear();
    refreshing_ = true;
    list_->setMessages(withheld_.isEmpty() ? rows_ : takenIn(rows_));
    refreshing_ = false;
    if (!withheld_.isEmpty())
        slices_->start();
}

void ChatCell::updateHeader()
{
    const int count = follow_.lastCount();
    const bool showChip
        = controller_.status() == ChatStatus::live && cell_.sort == CellSort::newest && count > 0;
    header_->setState(cell_.title, count, showChip, follow_.following(), follow_.unseen());
}

void ChatCell::resumeLive()
{
    if (list_->messageModel()->rowCount() > 0)
        list_->scrollToEnd();
    follow_.resume();
    catchUp();
    updateHeader();
}

QCoro::Task<void> ChatCell::showAuthorMenu(ChatMessage message)
{
    try {
        SheetOptions options;
        options.dragHandle = true;
        co_await showBottomSheet(this, new AuthorMenu(std::move(message), controller_, store_), options);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[dashboard] author menu failed:" << e.what();
    }
}

} // namespace corvalis

#include "moc_chat_cell.cpp"
