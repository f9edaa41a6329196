/*
 * Builds the widgets of the watch page: the address and search bar, the topic chips, the centred
 * message, the banners, and the header buttons with the strip that lays them out. They hold only
 * what they need for display: the page pushes state in through setters, and clicks, typing and
 * long presses go back out as signals, so a choice changes on screen when the page answers with a
 * new state. Several setters compare with the last state first, which lets the page call them
 * freely without needless rebuilding or repainting.
 */
#include "app/features/watch/watch_page_parts.h"

#include "app/core/widgets/search_field.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_chip.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_label.h"
#include "hollin_design/hollin_list_row.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_text_field.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/time/clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/progress_ring.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace corvalis {

using hollin::ColourRole;

// ---- texts ---------------------------------------------------------------------------------------------

QList<TopicChipSpec> composeTopicChips(const QList<MinedTopic>& topics, const QStringList& selected)
{
    // Mined topics come first, in the order given, then the selected words that are not among
    // them. With the topic "Goal" counted 12 times and "goal" and "ref" selected, the result is a
    // selected, mined chip "Goal · 12" and a selected, unmined chip "ref".
    QList<TopicChipSpec> out;
    QSet<QString> minedWords;
    for (const MinedTopic& topic : topics) {
        // The lower-case form is just for comparing; the chip keeps the topic's own spelling as
        // its word. The selected words must come in lower case: "Goal" in that list would match no
        // topic and get a second chip.
        const QString word = topic.label.toLower();
        minedWords.insert(word);
        out.append({ topic.label + QStringLiteral(" · ") + QString::number(topic.count), topic.label,
            selected.contains(word), true });
    }
    // A selected word that is no longer mined keeps a chip without a count, so there is still
    // something to tap to take it off.
    for (const QString& word : selected) {
        if (!minedWords.contains(word))
            out.append({ word, word, true, false });
    }
    return out;
}

QString WatchBannerTexts::quota()
{
    return QStringLiteral(
        "YouTube API daily quota reached — the live feed is paused. It resets around midnight "
        "US Pacific (~08:00 UK). Existing messages stay visible.");
}

QString WatchBannerTexts::ended()
{
    return QStringLiteral("This live has ended — the messages stay here until you clear them.");
}

QString WatchBannerTexts::comments(bool loading, bool hasMore, qsizetype count)
{
    // Loading is tested first, so while comments are coming in the text says so whether or not
    // more remain.
    if (loading)
        return QStringLiteral("This stream has ended — loading its comments… %1 so far").arg(count);
    if (hasMore)
        return QStringLiteral("This stream has ended — showing %1 comments, more still to load").arg(count);
    return QStringLiteral("This stream has ended — showing all %1 comments (with replies), filtered. Not the "
                          "live chat: YouTube doesn’t provide chat replay, but you can import a replay you "
                          "downloaded yourself (Profile → help).")
        .arg(count);
}

QString WatchBannerTexts::replay(const std::optional<QString>& label, qsizetype count)
{
    // The count goes in before the label is appended, so a "%1" inside a label stays as it is
    // written.
    QString text = QStringLiteral("Imported chat replay — %1 messages").arg(count);
    // An empty label counts as none; otherwise the text would show a pair of empty quotes.
    if (label && !label->isEmpty())
        text += QStringLiteral(" from “") + *label + QStringLiteral("”");
    return text + QStringLiteral(". This is the real live-chat history, filtered.");
}

// ---- the address and search bar ------------------------------------------------------------------------

VideoAndSearchBar::VideoAndSearchBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("watchAddressBar"));
    row_ = new QHBoxLayout(this);
    hollin::setMargins(row_, 12, 8, 12, 8);
    hollin::setSpacing(row_, 8);

    url_ = new hollin::HollinTextField(QStringLiteral("YouTube live URL or video id"), this);
    url_->setObjectName(QStringLiteral("watchUrlField"));
    url_->addAction(MaterialIcons::icon(QStringLiteral("ondemand_video")), QLineEdit::LeadingPosition);
    // Enter in the field and a click on the Watch button below raise the same request.
    connect(url_, &QLineEdit::returnPressed, this, &VideoAndSearchBar::watchRequested);
    row_->addWidget(url_, 2);

    watch_ = new hollin::HollinButton(QStringLiteral("Watch"), hollin::HollinButton::Variant::filled, this);
    watch_->setObjectName(QStringLiteral("watchButton"));
    connect(watch_, &QPushButton::clicked, this, &VideoAndSearchBar::watchRequested);
    row_->addWidget(watch_);

    search_ = new hollin::HollinTextField(QStringLiteral("Search chat (min 3 letters)"), this);
    search_->setObjectName(QStringLiteral("watchSearchField"));
    clearSearch_ = addSearchFieldActions(search_, QStringLiteral("Clear search"));
    clearSearch_->setText(QStringLiteral("Clear search"));
    connect(clearSearch_, &QAction::triggered, this, &VideoAndSearchBar::clearSearchRequested);
    // textChanged also fires when the text is set from code, so clearing or filling the field that
    // way is reported like typing.
    connect(search_, &QLineEdit::textChanged, this, &VideoAndSearchBar::searchChanged);
    row_->addWidget(search_, 3);
    // The search field starts hidden and appears with the first setHasFeed(true).
    search_->setVisible(false);
}

void VideoAndSearchBar::setHasFeed(bool hasFeed)
{
    // isVisible() is also false while the bar itself is not on screen, so a repeated true may run
    // the rest again then. That does no harm, since each step sets the same values.
    if (hasFeed == hasFeed_ && search_->isVisible() == hasFeed)
        return;
    hasFeed_ = hasFeed;
    url_->setPlaceholderText(
        hasFeed ? QStringLiteral("URL / id") : QStringLiteral("YouTube live URL or video id"));
    search_->setVisible(hasFeed);
    // Alone, the video field takes all the free width; beside the search they share it 2 : 3.
    row_->setStretchFactor(url_, hasFeed ? 2 : 1);
}

// ---- topic chips ---------------------------------------------------------------------------------------

TopicChips::TopicChips(Clock& clock, QWidget* parent)
    : QWidget(parent)
    , clock_(clock)
    , press_(clock.createTimer())
{
    setObjectName(QStringLiteral("watchTopicChips"));
    hollin::setFixedHeight(this, kHeight);
    auto* row = new QHBoxLayout(this);
    hollin::setMargins(row, 12, 0, 8, 0);
    hollin::setSpacing(row, 8);
    row->addWidget(new hollin::HollinIcon(QStringLiteral("local_offer"), 20, ColourRole::primary, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget(scroll);
    strip->setAutoFillBackground(false);
    chipRow_ = new QHBoxLayout(strip);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    hollin::setSpacing(chipRow_, 6);
    // The stretch stays behind the chips, which are inserted in front of it, and so keeps them
    // together at the start of the strip.
    chipRow_->addStretch(1);
    scroll->setWidget(strip);
    row->addWidget(scroll, 1);

    // This button stands outside the scroll area, so it stays in view however many chips there
    // are.
    clear_ = new hollin::HollinButton(QStringLiteral("Clear"), hollin::HollinButton::Variant::text, this);
    clear_->setObjectName(QStringLiteral("watchTopicsClear"));
    connect(clear_, &QPushButton::clicked, this, &TopicChips::clearRequested);
    row->addWidget(clear_);

    connect(press_.get(), &ClockTimer::timeout, this, [this] {
        // The index may no longer fit the current chips, and only a mined word can be ignored. For
        // other chips longPressed_ stays false, so a long hold on them still ends as an ordinary
        // click.
        if (pressed_ < 0 || pressed_ >= specs_.size() || !specs_[pressed_].mined)
            return;
        // The click that comes when the button is let go must not toggle the chip as well; this
        // flag tells its handler to swallow it.
        longPressed_ = true;
        // The word is copied first because a receiver may call setState(), which replaces specs_
        // while the signal is still running.
        const QString word = specs_[pressed_].word;
        emit ignoreRequested(word);
    });
}

TopicChips::~TopicChips() = default;

QAbstractButton* TopicChips::clearButton() const { return clear_; }

void TopicChips::setState(const QList<MinedTopic>& topics, const QStringList& selected, bool canClear)
{
    // Set before the comparison below, since the clear button can come or go while the chips stay
    // the same.
    clear_->setVisible(canClear);
    const QList<TopicChipSpec> specs = composeTopicChips(topics, selected);
    // Unchanged chips are kept, which also lets a press in progress go on; a rebuild would take
    // the chip from under the pointer and stop the long-press timer.
    if (specs == specs_)
        return;
    specs_ = specs;
    // The timer and the index belong to the old chips; left alone, the timeout could ignore
    // whichever word now has that index.
    press_->stop();
    pressed_ = -1;
    // A chip may be the one whose click led here: it goes once its signal is done.
    for (hollin::HollinChip* chip : std::as_const(buttons_)) {
        chip->removeEventFilter(this);
        // Deletion waits for the event loop, so the old chip is hidden at once; layouts skip
        // hidden widgets, and it leaves no gap beside the new ones.
        chip->hide();
        chip->deleteLater();
    }
    buttons_.clear();
    // buttons_ and specs_ are filled together and share their index. The click handler and the
    // event filter both rely on this.
    for (int i = 0; i < specs_.size(); ++i) {
        const TopicChipSpec& spec = specs_[i];
        auto* chip = new hollin::HollinChip(spec.label);
        chip->setCheckable(true);
        chip->setChecked(spec.selected);
        if (spec.mined)
            chip->setToolTip(QStringLiteral("Tap to filter · long-press to ignore"));
        chip->installEventFilter(this);
        connect(chip, &QAbstractButton::clicked, this, [this, i] {
            // The chip shows the screen's choice, not its own toggling.
            if (i < buttons_.size())
                buttons_[i]->setChecked(specs_[i].selected);
            // This click ends a long press that has already asked to ignore the word. The flag is
            // used up here, so the next click toggles again.
            if (longPressed_) {
                longPressed_ = false;
                return;
            }
            // The answer replaces the chips; the word is taken first.
            const QString word = specs_[i].word;
            emit toggled(word);
        });
        // Position i puts the chip before the stretch and before old chips still waiting to be
        // deleted.
        chipRow_->insertWidget(i, chip);
        buttons_.append(chip);
    }
}

bool TopicChips::eventFilter(QObject* watched, QEvent* event)
{
    // For an object that is not a chip the cast gives null, which is not in the list, so the index
    // is -1 and the event passes through.
    const int index = buttons_.indexOf(qobject_cast<hollin::HollinChip*>(watched));
    if (index >= 0) {
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The press is only noted and goes on to the chip, which still shows it and makes its
            // click. Clearing the flag here keeps an earlier long press from swallowing this
            // click.
            pressed_ = index;
            longPressed_ = false;
            press_->start(kLongPress);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Letting go before the time is up cancels the long press and leaves an ordinary
            // click.
            press_->stop();
        } else if (event->type() == QEvent::ContextMenu && specs_[index].mined) {
            // The context menu request is the direct way to ignore a word, without the wait. It is
            // consumed here, so no other menu opens for it, and the word is copied for the same
            // reason as in the timeout.
            const QString word = specs_[index].word;
            emit ignoreRequested(word);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Shows a sheet with a single row and waits for it to close. Clicking the row finishes the sheet
// with true; a sheet that closes with no value, or one that is not true, gives false. The label is
// taken by value, because a coroutine can outlive the caller's string.
QCoro::Task<bool> confirmIgnoreTopic(QWidget* from, QString label)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    hollin::setMargins(column, 8, 8, 8, 16);
    auto* row
        = new hollin::HollinListRow(QStringLiteral("Ignore “") + label + QStringLiteral("” in topic chips"),
            QStringLiteral("It won’t be suggested again. Manage the list under Profile → Ignored words."),
            content);
    row->setObjectName(QStringLiteral("ignoreTopicRow"));
    row->setLeadingIcon(QStringLiteral("block"));
    column->addWidget(row);
    QObject::connect(row, &QAbstractButton::clicked, content, [content] {
        // The sheet is looked up at the click because it does not exist yet when the row is built;
        // it is made around the content further down.
        if (BottomSheet* sheet = BottomSheet::of(content))
            sheet->finish(true);
    });
    const std::optional<QVariant> result = co_await showBottomSheet(from, content);
    co_return result && result->toBool();
}

// ---- the centred message -------------------------------------------------------------------------------

CentredMessage::CentredMessage(const QString& icon, const QString& title, const QString& message,
    const QString& actionLabel, const QString& actionIcon, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("watchCentredMessage"));
    auto* outer = new QVBoxLayout(this);
    hollin::setMargins(outer, 32);
    // This stretch and the equal one at the end share the spare height, which keeps the block in
    // the vertical middle.
    outer->addStretch(1);
    auto* glyph = new hollin::HollinIcon(icon, 48, ColourRole::onSurfaceVariant, this);
    outer->addWidget(glyph, 0, Qt::AlignHCenter);
    hollin::addGap(outer, 12);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("watchCentredTitle"));
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    hollin::setType(title_, hollin::TypeRole::titleMedium);
    outer->addWidget(title_);
    hollin::addGap(outer, 8);
    message_ = new QLabel(message, this);
    message_->setObjectName(QStringLiteral("watchCentredText"));
    message_->setAlignment(Qt::AlignHCenter);
    message_->setWordWrap(true);
    hollin::setType(message_, hollin::TypeRole::bodyMedium);
    hollin::setTextRole(message_, ColourRole::onSurfaceVariant);
    // Without an alignment of its own in the layout, the wrapped text gets the height its lines need.
    outer->addWidget(message_);
    // The button is made only for a non-empty label. Its click is not connected here; that is up
    // to whoever creates the message.
    if (!actionLabel.isEmpty()) {
        hollin::addGap(outer, 16);
        action_ = new hollin::HollinButton(actionLabel, hollin::HollinButton::Variant::outlined, this);
        if (!actionIcon.isEmpty())
            action_->setIconName(actionIcon);
        outer->addWidget(action_, 0, Qt::AlignHCenter);
    }
    outer->addStretch(1);
}

void CentredMessage::setMessage(const QString& message) { message_->setText(message); }

// ---- banners -------------------------------------------------------------------------------------------

StatusBanner::StatusBanner(Tone tone, const QString& icon, QWidget* parent)
    : QFrame(parent)
    , tone_(tone)
{
    setObjectName(QStringLiteral("watchBanner"));
    // The text and icon colour pairs with the fill chosen in paintEvent(); a new tone needs a case
    // in both, or the text may not stand out from its background.
    const ColourRole on = tone == Tone::error ? ColourRole::onErrorContainer
        : tone == Tone::primary               ? ColourRole::onPrimaryContainer
                                              : ColourRole::onSurface;
    auto* row = new QHBoxLayout(this);
    hollin::setMargins(row, 16, 6, 8, 6);
    hollin::setSpacing(row, 12);
    row->addWidget(new hollin::HollinIcon(icon, 20, on, this));
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("watchBannerText"));
    text_->setWordWrap(true);
    text_->setMinimumWidth(0);
    // The text's own width is ignored, so a long message wraps within the space the row has left
    // instead of widening the banner and the page around it.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hollin::setType(text_, hollin::TypeRole::bodySmall);
    hollin::setTextRole(text_, on);
    row->addWidget(text_, 1);
    auto* ring = new ProgressRing(this, 16);
    ring_ = ring;
    ring_->setVisible(false);
    row->addWidget(ring_);
    button_ = new hollin::HollinButton(QString(), hollin::HollinButton::Variant::text, this);
    button_->setObjectName(QStringLiteral("watchBannerButton"));
    button_->setVisible(false);
    connect(button_, &QPushButton::clicked, this, &StatusBanner::buttonClicked);
    row->addWidget(button_);
}

void StatusBanner::setText(const QString& text)
{
    text_->setText(text);
    // The tooltip repeats the whole text, for when the banner is too small to show it.
    text_->setToolTip(text);
}

void StatusBanner::setButton(const QString& label, bool enabled)
{
    button_->setText(label);
    button_->setEnabled(enabled);
    // An empty label hides the button, so there is no separate call to remove it.
    button_->setVisible(!label.isEmpty());
}

void StatusBanner::setBusy(bool busy) { ring_->setVisible(busy); }

QPushButton* StatusBanner::button() const { return button_; }

// isHidden() looks at the ring's own setting, while isVisible() would say false for a busy banner
// whose page is not on screen.
bool StatusBanner::isBusy() const { return !ring_->isHidden(); }

void StatusBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ColourRole fill = tone_ == Tone::error ? ColourRole::errorContainer
        : tone_ == Tone::primary                 ? ColourRole::primaryContainer
                                                 : ColourRole::surfaceContainerHigh;
    painter.fillRect(rect(), hollin::role(fill));
}

// ---- header buttons ------------------------------------------------------------------------------------

HeaderIconButton::HeaderIconButton(QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setIconSize(QSize(hollin::dp(24), hollin::dp(24)));
}

void HeaderIconButton::setLook(const QString& icon, const QString& tooltip, const QColor& colour)
{
    // The texts are set before the comparison, since a tooltip can change while icon and colour
    // stay the same.
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    if (icon == icon_ && colour == colour_)
        return;
    icon_ = icon;
    colour_ = colour;
    recolour();
}

void HeaderIconButton::setBadge(const QString& text, const QColor& colour)
{
    if (text == badge_ && colour == badgeColour_)
        return;
    // A new width is asked for only when the number of characters changes: going from "9" to "12"
    // lays the header out again, going from "12" to "13" just repaints.
    const bool resized = text.size() != badge_.size() || text.isEmpty() != badge_.isEmpty();
    badge_ = text;
    badgeColour_ = colour;
    if (resized)
        updateGeometry();
    update();
}

void HeaderIconButton::setDot(const QColor& colour)
{
    if (colour == dot_)
        return;
    dot_ = colour;
    update();
}

QFont HeaderIconButton::badgeFont() const
{
    QFont font = this->font();
    font.setPixelSize(hollin::dp(11));
    font.setBold(true);
    return font;
}

QColor HeaderIconButton::badgeFill() const
{
    // An invalid colour stands for "none given" and falls back to the error role; badgeInk() makes
    // the same test, so fill and text stay a pair.
    return badgeColour_.isValid() ? badgeColour_ : hollin::role(ColourRole::error);
}

QColor HeaderIconButton::badgeInk() const
{
    // The error role's own text colour on it; on a colour of the caller's, black or white, whichever reads.
    if (!badgeColour_.isValid())
        return hollin::role(ColourRole::onError);
    const QColor fill = badgeFill();
    // The higher contrast wins, and a tie goes to black.
    return hollin::contrastRatio(fill, Qt::black) >= hollin::contrastRatio(fill, Qt::white)
        ? QColor(Qt::black)
        : QColor(Qt::white);
}

QRect HeaderIconButton::iconRect() const
{
    // With a badge the icon moves to the start and the badge follows it, so neither covers the other.
    const int side = iconSize().width();
    // At a scale of 1, a button without a badge is 36 wide and its 24 icon starts at (36 - 24) / 2
    // = 6, the same 6 used with a badge, so the icon does not jump when one appears.
    const int x = badge_.isEmpty() ? (width() - side) / 2 : hollin::dp(6);
    return QRect(x, (height() - iconSize().height()) / 2, side, iconSize().height());
}

QRectF HeaderIconButton::badgeRect() const
{
    if (badge_.isEmpty())
        return {};
    const QRect icon = iconRect();
    const qreal h = hollin::dpF(16);
    // The width is at least the height, so a short count sits in a circle and a longer one in a
    // pill. At a scale of 1, text 6 wide would need 14 and gets 16; text 20 wide gets 28.
    const qreal w = std::max(h, QFontMetrics(badgeFont()).horizontalAdvance(badge_) + hollin::dpF(8));
    // QRect::right() is the last pixel inside, hence the + 1. With the icon at 6 to 29, the badge
    // starts at 32.
    return QRectF(icon.right() + 1 + hollin::dpF(2), icon.center().y() + 0.5 - h / 2, w, h);
}

QSize HeaderIconButton::sizeHint() const
{
    if (badge_.isEmpty())
        return QSize(hollin::dp(36), hollin::dp(40));
    // This can use badgeRect() because with a badge the icon starts at a fixed offset, not one
    // taken from the current width. At a scale of 1 a round badge ends at 32 + 16 = 48, which
    // gives a width of 54.
    return QSize(qCeil(badgeRect().right()) + hollin::dp(6), hollin::dp(40));
}

void HeaderIconButton::recolour()
{
    setIconSize(QSize(hollin::dp(24), hollin::dp(24)));
    // The colour is drawn into the icon itself, so the icon has to be made again when the theme
    // changes; changeEvent() sees to that. Without a colour of its own it takes the title bar's.
    const QColor colour = colour_.isValid() ? colour_ : hollin::HollinThemes::current().titleBarForeground;
    setIcon(MaterialIcons::icon(icon_, colour));
}

void HeaderIconButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recolour();
}

void HeaderIconButton::paintEvent(QPaintEvent* event)
{
    if (badge_.isEmpty()) {
        QToolButton::paintEvent(event);
    } else {
        // The button's hover and press layers as the style draws them, the icon at the start.
        QStylePainter frame(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // Icon and text are taken out of the option so that the style draws just the button's
        // background; the icon is painted separately, at the start instead of the centre.
        option.icon = QIcon();
        option.text.clear();
        frame.drawComplexControl(QStyle::CC_ToolButton, option);
        // Only one painter may be active on a widget at a time, so this one ends before the next
        // begins.
        frame.end();
        QPainter painter(this);
        icon().paint(&painter, iconRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    if (badge_.isEmpty() && !dot_.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect icon = iconRect();
    if (dot_.isValid()) {
        const qreal d = hollin::dpF(8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot_);
        // The dot overlaps the icon's top right corner. At a scale of 1, with the icon at 6 to 29,
        // it spans 23 to 31 across and starts 1 above the icon.
        painter.drawEllipse(QRectF(icon.right() - d + hollin::dpF(2), icon.top() - hollin::dpF(1), d, d));
    }
    if (!badge_.isEmpty()) {
        const QRectF r = badgeRect();
        painter.setFont(badgeFont());
        painter.setPen(Qt::NoPen);
        painter.setBrush(badgeFill());
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.setPen(badgeInk());
        painter.drawText(r, Qt::AlignCenter, badge_);
    }
}

HeaderActionStrip::HeaderActionStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("watchHeaderActions"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    more_ = new HeaderIconButton(this);
    more_->setObjectName(QStringLiteral("watchMoreActions"));
    more_->setLook(QStringLiteral("more_vert"), QStringLiteral("More actions"));
    menu_ = new QMenu(more_);
    connect(more_, &QToolButton::clicked, this,
        [this] { menu_->popup(more_->mapToGlobal(QPoint(0, more_->height()))); });
    more_->hide();
}

void HeaderActionStrip::addButton(QWidget* button)
{
    // The strip becomes the button's parent and so its owner. Changing the parent also hides the
    // button until place() shows it. The order of these calls is the order on screen.
    button->setParent(this);
    buttons_.append(button);
}

void HeaderActionStrip::setShown(const QList<QWidget*>& shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    updateGeometry();
    // Placed at once, because a new set of buttons need not change the strip's size, and then no
    // resize event would come.
    place();
}

QSize HeaderActionStrip::sizeHint() const
{
    // Asks for room for all shown buttons, while the minimum below is just the "more" button.
    // Between the two a layout may shrink the strip, and place() moves what does not fit into the
    // menu.
    int width = 0;
    int height = hollin::dp(40);
    for (QWidget* button : shown_) {
        width += button->sizeHint().width();
        height = std::max(height, button->sizeHint().height());
    }
    return QSize(width, height);
}

QSize HeaderActionStrip::minimumSizeHint() const { return QSize(more_->sizeHint().width(), hollin::dp(40)); }

void HeaderActionStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

bool HeaderActionStrip::event(QEvent* event)
{
    // A button that grew or shrank (a badge came or went) asks for room: the actions are placed again.
    if (event->type() == QEvent::LayoutRequest) {
        // The strip's own hint is the sum of its buttons, so the change is passed on to the layout
        // around it. Placing follows directly, for when the strip keeps its size.
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void HeaderActionStrip::place()
{
    int total = 0;
    for (QWidget* button : shown_)
        total += button->sizeHint().width();
    // Room for the "more" button is set aside only when the buttons do not all fit. With five
    // buttons of 36 (180 in all) and a "more" button of 36, a width of 180 shows all five; a width
    // of 150 leaves 114, which holds three and sends two to the menu.
    const bool overflow = total > width();
    const int room = overflow ? width() - more_->sizeHint().width() : width();
    overflowed_.clear();
    QMenu* menu = menu_;
    // The menu is built anew each time, so its entries carry the icons and tooltips the buttons
    // have at that moment.
    menu->clear();
    int x = 0;
    // Goes through all added buttons, not just the shown ones: this keeps the order of addButton()
    // whatever the order of shown_, and hides those no longer wanted.
    for (QWidget* button : buttons_) {
        if (!shown_.contains(button)) {
            button->hide();
            continue;
        }
        const QSize hint = button->sizeHint();
        // Once one button has overflowed, the later ones follow it, even one narrow enough to fit;
        // otherwise the order would differ between strip and menu.
        if (x + hint.width() <= room && overflowed_.isEmpty()) {
            button->setGeometry(x, (height() - hint.height()) / 2, hint.width(), hint.height());
            button->show();
            x += hint.width();
        } else {
            button->hide();
            overflowed_.append(button);
            // The live dot says something but does nothing: it has no place in the menu.
            if (auto* action = qobject_cast<QAbstractButton*>(button)) {
                QAction* item = menu->addAction(action->icon(), hollin::mnemonicFree(action->toolTip()));
                // Choosing the entry clicks the hidden button, so whatever is connected to the
                // button works from the menu without further wiring.
                connect(item, &QAction::triggered, action, &QAbstractButton::click);
            }
        }
    }
    more_->setVisible(overflow);
    if (overflow) {
        const QSize hint = more_->sizeHint();
        more_->setGeometry(
            width() - hint.width(), (height() - hint.height()) / 2, hint.width(), hint.height());
    }
}

LayoutButton::LayoutButton(QWidget* parent)
    : HeaderIconButton(parent)
{
    setObjectName(QStringLiteral("watchLayoutButton"));
    setUnsaved(false);
    setLook(QStringLiteral("dashboard"), QStringLiteral("Layout for this channel"));
}

void LayoutButton::setUnsaved(bool unsaved)
{
    unsaved_ = unsaved;
    setLook(QStringLiteral("dashboard"),
        unsaved ? QStringLiteral("Layout for this channel (unsaved changes)")
                : QStringLiteral("Layout for this channel"));
    // An invalid colour removes the dot.
    setDot(unsaved ? QColor::fromRgb(WatchColours::kAmber) : QColor());
}

FlaggedButton::FlaggedButton(QWidget* parent)
    : HeaderIconButton(parent)
{
    setObjectName(QStringLiteral("watchFlaggedButton"));
    // Gives the button its empty look from the start, through the same path as later changes.
    setCount(0);
}

void FlaggedButton::setCount(qsizetype count)
{
    count_ = count;
    const QColor orange = QColor::fromRgb(WatchColours::kFlagOrange);
    if (count > 0) {
        setLook(QStringLiteral("flag"), QStringLiteral("Pertinent comments"), orange);
        setBadge(QString::number(count), orange);
    } else {
        // No colour is passed, so the icon returns to the title bar's colour, and the empty badge
        // lets the button shrink again.
        setLook(QStringLiteral("outlined_flag"), QStringLiteral("Pertinent comments"));
        setBadge({});
    }
}

LiveDot::LiveDot(QWidget* parent)
    : QWidget(parent)
{
    // A plain widget and not a button, which is how place() knows to keep it out of the overflow
    // menu.
    setObjectName(QStringLiteral("watchLiveDot"));
    auto* row = new QHBoxLayout(this);
    hollin::setMargins(row, 4, 0, 8, 0);
    hollin::setSpacing(row, 6);
    auto* dot = new hollin::HollinIcon(QStringLiteral("circle"), 8, ColourRole::error, this);
    dot->setColour(QColor::fromRgb(WatchColours::kLiveRed));
    row->addWidget(dot);
    label_ = new QLabel(QStringLiteral("LIVE"), this);
    label_->setObjectName(QStringLiteral("watchLiveLabel"));
    QFont font = hollin::HollinThemes::font(hollin::TypeRole::labelMedium);
    font.setBold(true);
    label_->setFont(font);
    row->addWidget(label_);
}

AddColumnButton::AddColumnButton(QWidget* parent)
    : AddColumnTile({ .height = 120,
                        .iconSize = 28,
                        .gap = 6,
                        .pressedAlpha = 0.12,
                        .labelRole = hollin::ColourRole::onSurface },
        parent)
{
    setObjectName(QStringLiteral("watchAddColumnButton"));
    setToolTip(QStringLiteral("Add column"));
    // The width stays at the size hint, while the height grows with the space the layout has.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

} // namespace corvalis

#include "moc_watch_page_parts.cpp"
