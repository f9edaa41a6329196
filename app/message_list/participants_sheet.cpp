/*
 * Shows the people who have written in a chat as a searchable, sortable list, and lets the user
 * act on one of them. ParticipantsSheet derives the people from the controller's messages in
 * rebuild(), which runs on each controller change, sort toggle, letter choice and search edit, and
 * refreshes the heading, the LetterBar, the model and the empty text together. ParticipantRow
 * paints a row straight from the model's records and asks the store for moderator and watch state
 * as it draws, so store changes need only a repaint. A click starts openPerson(), a coroutine that
 * shows PersonSheet and then, for a new column, ColumnModeSheet, and passes the answer to the
 * caller's onAddColumn.
 */
#include "app/message_list/participants_sheet.h"

#include "app/chat/controller/chat_controller.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/message_list/author_tiles.h"
#include "app/message_list/menu_row.h"
#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/images/image_loader.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/screen_guard.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace corvalis {

namespace {

constexpr QRgb kAmber = 0xFFFFC107;
// PersonSheet finishes with this value and openPerson() compares against it; both must use the
// same constant, or the new-column choice is taken for a plain close.
const QString kColumnChoice = QStringLiteral("column");

using hollin::role;
using hollin::scheme;
// Replaces the colour's alpha rather than scaling it: a colour that was already half transparent
// comes out at exactly `alpha`. The parameter is a copy, so the caller's colour stays as it was.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// Keeps the base font's family and other traits and fixes its size in pixels, to match the row and
// chip geometry, which is in pixels too.
QFont pixelFont(const QFont& base, int px, int weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight));
    return font;
}

using hollin::separator;

// A letter chip: filled with the primary colour while chosen; dimmed when it cannot be chosen.
class LetterChip : public QAbstractButton {
public:
    LetterChip(const QString& label, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(label);
        setAccessibleName(label);
        // A click must not toggle the chip by itself: which chip is chosen is decided by
        // LetterBar::setState(), after the owner has taken the new letter.
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setSelected(bool selected)
    {
        selected_ = selected;
        update();
    }
    bool isSelected() const { return selected_; }

    QSize sizeHint() const override
    {
        // Measured in bold even while the chip is drawn in normal weight, so choosing it does not
        // change its width and shift its neighbours. A label 9 pixels wide gives 21 and is raised
        // to 22; one 20 wide gives 32.
        const QFont f = pixelFont(font(), 13, QFont::Bold);
        return { std::max(22, QFontMetrics(f).horizontalAdvance(text()) + 12), 26 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const hollin::GeneratedScheme& c = scheme();
        // Selection is tested before the enabled state: a chosen letter that nobody in the chat
        // has any more is disabled but still drawn filled, so the active filter stays visible. The
        // radius of 13 is half the height of 26, which makes the ends fully round.
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(role(c.primary));
            p.drawRoundedRect(QRectF(rect()), 13, 13);
            p.setPen(role(c.onPrimary));
            p.setFont(pixelFont(font(), 13, QFont::Bold));
        } else {
            p.setPen(isEnabled() ? role(c.onSurface) : withAlpha(role(c.onSurfaceVariant), 0.35));
            p.setFont(pixelFont(font(), 13));
        }
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool selected_ = false;
};

} // namespace

// ---- LetterBar ---------------------------------------------------------------------------------------

const QStringList& LetterBar::letters()
{
    // Built once, on the first call, and shared after that: A to Z and then "#", 27 entries. The
    // chips follow this order.
    static const QStringList all = [] {
        QStringList list;
        for (char c = 'A'; c <= 'Z'; ++c)
            list.append(QString(QLatin1Char(c)));
        list.append(QStringLiteral("#"));
        return list;
    }();
    return all;
}

LetterBar::LetterBar(QWidget* parent)
    : QScrollArea(parent)
{
    setFixedHeight(kHeight);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    auto* strip = new QWidget(this);
    strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(strip);
    // No room above and below the chips: the row's scroll bar, while it shows, takes its height from the
    // bar's 34 and lies under the chips instead of over their lower edge.
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(2);
    QStringList labels { QStringLiteral("All") };
    labels += letters();
    // "All" comes first and stands for no letter: its handler passes nullopt, while every other
    // chip passes its own label. The value is captured per chip, so the handler need not look at
    // the button.
    for (const QString& label : labels) {
        auto* chip = new LetterChip(label, strip);
        row->addWidget(chip);
        chips_.append(chip);
        const std::optional<QString> value
            = label == QLatin1String("All") ? std::nullopt : std::optional(label);
        connect(chip, &QAbstractButton::clicked, this, [this, value] {
            if (onSelect_)
                onSelect_(value);
        });
    }
    row->addStretch(1);
    setWidget(strip);
    viewport()->setAutoFillBackground(false);
    // Until the owner reports the initials, only "All" can be clicked, and it is the chosen one.
    setState({}, std::nullopt);
}

// The only place where chips change their look or can be enabled. The chosen letter is kept even
// when `initials` lacks it, and "All" is always enabled, so the filter can be lifted whatever the
// list holds.
void LetterBar::setState(const QSet<QString>& initials, std::optional<QString> selected)
{
    selected_ = std::move(selected);
    for (QAbstractButton* button : std::as_const(chips_)) {
        auto* chip = static_cast<LetterChip*>(button);
        const bool all = chip->text() == QLatin1String("All");
        // "All" is chosen exactly when there is no letter; an empty optional equals no chip's
        // text, so one chip at most is filled.
        chip->setSelected(all ? !selected_ : selected_ == chip->text());
        chip->setEnabled(all || initials.contains(chip->text()));
    }
}

void LetterBar::wheelEvent(QWheelEvent* event)
{
    QScrollBar* bar = horizontalScrollBar();
    const QPoint pixels = event->pixelDelta();
    const QPoint degrees = event->angleDelta();
    // Lets a vertical wheel move the horizontal strip. Pixel deltas win over angle deltas, and
    // within each the horizontal part wins over the vertical. A wheel step of -120 gives -120 /
    // 120 * 3 * 22 = -66, so the strip moves 66 pixels to the right below.
    const int along = !pixels.isNull() ? (pixels.x() != 0 ? pixels.x() : pixels.y())
                                       : (degrees.x() != 0 ? degrees.x() : degrees.y()) / 120 * 3 * 22;
    // With nothing to scroll, the base class decides about the event, so a strip that fits its
    // width does not swallow the wheel.
    if (along == 0 || bar->maximum() == 0) {
        QScrollArea::wheelEvent(event);
        return;
    }
    bar->setValue(bar->value() - along);
    event->accept();
}

// Finds a chip by its exact label, "All" included; a label the bar does not have gives nullptr,
// which callers must check.
QAbstractButton* LetterBar::chip(const QString& label) const
{
    for (QAbstractButton* chip : chips_)
        if (chip->text() == label)
            return chip;
    return nullptr;
}

// ---- the list ----------------------------------------------------------------------------------------

int ParticipantListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(participants_.size());
}

// Offers just the name, for display and for screen readers. The delegate needs the whole record
// and reads it through participants() instead, so a new field in a row needs no role here.
QVariant ParticipantListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= participants_.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return participants_.at(index.row()).name;
    return {};
}

// A full reset, not a difference: indexes held from before are invalid afterwards, and the view's
// scroll position has to be put back by the caller, as rebuild() does.
void ParticipantListModel::setParticipants(QList<Participant> participants)
{
    beginResetModel();
    participants_ = std::move(participants);
    endResetModel();
}

ParticipantRow::ParticipantRow(SavedPrefsStore& store, QObject* parent)
    : QStyledItemDelegate(parent)
    , store_(store)
{
}

// The flags on the participant win; the store's list of known moderators is asked only when they
// give a plain viewer. Someone whose flags already give another role keeps it, even when the store
// knows them as a moderator.
ChatRole ParticipantRow::roleFor(
    const Participant& p, const SavedPrefsStore& store, const QString& chatChannelId)
{
    const ChatRole byFlags = chatRoleOf(p.isOwner, p.isModerator, p.isMember);
    if (byFlags == ChatRole::viewer && store.isKnownMod(chatChannelId, p.channelId))
        return ChatRole::moderator;
    return byFlags;
}

QString ParticipantRow::messagesText(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" message") : QStringLiteral(" messages"));
}

// The height is the same for every row, which the list relies on through setUniformItemSizes(); a
// height that depends on the row would need that setting removed.
QSize ParticipantRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { option.rect.width(), kHeight };
}

void ParticipantRow::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row is read from the model's own list, so another model type, such as a proxy put in
    // between, would leave the rows blank.
    const auto* model = qobject_cast<const ParticipantListModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const Participant& p = model->participants().at(index.row());
    const hollin::HollinTheme& theme = hollin::HollinThemes::current();
    const hollin::GeneratedScheme& c = theme.colours;
    const ChatRole chatRole = roleFor(p, store_, chatChannelId_);
    const ChatRoleStyle style = ChatRoleStyle::of(chatRole, theme.dark);
    const QRect r = option.rect;
    painter->save();
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(r, withAlpha(role(c.onSurface), 0.08));

    // Leading: the photo over a person icon.
    const QRect avatar(r.left() + 16, r.top() + (r.height() - 40) / 2, 40, 40);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(role(c.secondaryContainer));
    painter->drawEllipse(avatar);
    // Stays false unless the photo is already in the cache; the person icon is then drawn on the
    // circle, so a row never waits for the network.
    bool drewPhoto = false;
    if (p.photoUrl && !p.photoUrl->isEmpty()) {
        if (const auto image = ImageLoader::instance().cached(QUrl(*p.photoUrl)); image && !image->isNull()) {
            QPainterPath circle;
            circle.addEllipse(QRectF(avatar));
            painter->save();
            painter->setClipPath(circle);
            painter->drawImage(QRectF(avatar), *image);
            painter->restore();
            drewPhoto = true;
        } else if (!fetching_.contains(*p.photoUrl)) {
            // Noted before the load starts, because the row may be painted many times before the
            // image arrives and each paint would otherwise start another load.
            fetching_.insert(*p.photoUrl);
            // The load may finish after the sheet and its delegate are gone, hence the guarded
            // pointer. The cast is needed because paint() is const and the pointer is used to emit
            // a signal later.
            QPointer<ParticipantRow> self(const_cast<ParticipantRow*>(this));
            // The pointer and the URL are passed as parameters, not captured: a coroutine copies
            // its parameters into its frame, while captures would live in this temporary lambda,
            // which is destroyed at the end of the statement, before the load resumes.
            [](QPointer<ParticipantRow> self, QString url) -> QCoro::Task<void> {
                const QImage image = co_await ImageLoader::instance().load(QUrl(url));
                // Only a loaded image clears the note and asks for a repaint. A null image leaves
                // the URL in fetching_, so later paints by this delegate do not request it again
                // and keep the icon.
                if (self && !image.isNull()) {
                    self->fetching_.remove(url);
                    emit self->photoArrived();
                }
            }(self, *p.photoUrl);
        }
    }
    if (!drewPhoto)
        MaterialIcons::icon(QStringLiteral("person"), role(c.onSecondaryContainer))
            .paint(painter, avatar.adjusted(8, 8, -8, -8));

    // Trailing star.
    const QRect star(r.right() - 16 - 24 + 1, r.top() + (r.height() - 24) / 2, 24, 24);
    // Watch lists are looked up by name, unlike known moderators, which go by channel id. The star
    // only shows the state; a click on it opens the person like a click elsewhere on the row.
    const bool watched = store_.isWatchedAnywhere(p.name);
    painter->setFont(MaterialIcons::font(22));
    painter->setPen(watched ? role(kAmber) : role(c.onSurfaceVariant));
    painter->drawText(star, Qt::AlignCenter,
        MaterialIcons::glyph(watched ? QStringLiteral("star") : QStringLiteral("star_border")));

    // Title row and subtitle.
    const int left = avatar.right() + 1 + 16;
    const int right = star.left() - 8;
    const QFont nameFont
        = pixelFont(option.font, 15, chatRole == ChatRole::viewer ? QFont::Normal : QFont::DemiBold);
    const QFont chipFont = pixelFont(option.font, 9, QFont::Bold);
    const QFont subFont = pixelFont(option.font, 12);
    const int titleHeight = QFontMetrics(nameFont).height();
    const int subHeight = QFontMetrics(subFont).height();
    // Centres the two lines as one block with 2 pixels between them: with a row of 60, a title of
    // 18 and a subtitle of 15, the block starts at (60 - 18 - 15 - 2) / 2 = 12.
    const int top = r.top() + (r.height() - titleHeight - subHeight - 2) / 2;
    int x = left;
    if (style.icon && style.colour) {
        painter->setFont(MaterialIcons::font(14));
        painter->setPen(*style.colour);
        painter->drawText(QRect(x, top + (titleHeight - 14) / 2, 14, 14), Qt::AlignCenter,
            MaterialIcons::glyph(*style.icon));
        x += 14 + 4;
    }
    const bool chip = style.label && style.colour;
    const QFontMetrics chipMetrics(chipFont);
    const int chipWidth = chip ? chipMetrics.horizontalAdvance(*style.label) + 10 : 0;
    const QFontMetrics nameMetrics(nameFont);
    // The chip's width and its gap of 6 are set aside before the name is elided, so a long name
    // shortens instead of pushing the chip into the star. With right 340, x 90 and a chip of 40,
    // the name gets 340 - 90 - 46 = 204 pixels. The floor of 20 keeps the width positive in a very
    // narrow row.
    const int nameRoom = std::max(20, right - x - (chip ? chipWidth + 6 : 0));
    const QString name = nameMetrics.elidedText(p.name, Qt::ElideRight, nameRoom);
    painter->setFont(nameFont);
    painter->setPen(style.colour ? *style.colour : role(c.onSurface));
    // As wide as the elided text, not as the room it had, so that the chip follows directly after
    // the name.
    const QRect nameRect(x, top, nameMetrics.horizontalAdvance(name), titleHeight);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    if (chip) {
        const QRect chipRect(nameRect.right() + 1 + 6, top + (titleHeight - chipMetrics.height() - 2) / 2,
            chipWidth, chipMetrics.height() + 2);
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(*style.colour, 0.16));
        painter->drawRoundedRect(QRectF(chipRect), 6, 6);
        painter->setFont(chipFont);
        painter->setPen(*style.colour);
        painter->drawText(chipRect, Qt::AlignCenter, *style.label);
    }
    painter->setFont(subFont);
    painter->setPen(role(c.onSurfaceVariant));
    // Starts at `left`, not at `x`, so the subtitle lines up with the role icon when there is one.
    painter->drawText(QRect(left, top + titleHeight + 2, right - left, subHeight),
        Qt::AlignLeft | Qt::AlignVCenter, messagesText(p.messageCount));
    painter->restore();
}

// ---- the person and column-mode sheets ---------------------------------------------------------------

PersonSheet::PersonSheet(Participant participant, SavedPrefsStore& store, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 16);
    layout->setSpacing(0);
    // The bottom sheet is looked up when a choice is made, not here: the widget is constructed
    // before it is handed to showBottomSheet(). Without an argument the result is empty, which
    // openPerson() treats as nothing more to do.
    auto finish = [this](std::optional<QVariant> result = std::nullopt) {
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->finish(std::move(result));
    };

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 0, 16, 8);
    auto* title = new QLabel(this);
    title->setFont(pixelFont(font(), 22));
    // The title is cut at 420 pixels so a long name cannot widen the sheet; the tooltip has it in
    // full.
    title->setText(QFontMetrics(title->font()).elidedText(participant.name, Qt::ElideRight, 420));
    title->setToolTip(participant.name);
    header->addWidget(title, 1);
    close_ = new QToolButton(this);
    close_->setText(QStringLiteral("Close"));
    close_->setAutoRaise(true);
    header->addWidget(close_);
    layout->addLayout(header);
    connect(close_, &QToolButton::clicked, this, [finish] { finish(); });

    auto* newColumn = new MenuRow(QStringLiteral("view_column"), QStringLiteral("Open in a new column"),
        QStringLiteral("A column filtered to this person"), this);
    newColumn_ = newColumn;
    layout->addWidget(newColumn);
    connect(newColumn, &QAbstractButton::clicked, this, [finish] { finish(kColumnChoice); });

    layout->addWidget(separator(this));
    layout->addWidget(new HideAuthorTile(
        participant.name, store, [finish] { finish(); }, this));
    layout->addWidget(separator(this));
    auto* listsLabel = new QLabel(QStringLiteral("Add to watch lists"), this);
    listsLabel->setContentsMargins(16, 8, 16, 4);
    hollin::setTextRole(listsLabel, hollin::ColourRole::onSurfaceVariant);
    layout->addWidget(listsLabel);
    // Given no finish callback, unlike the tiles around it, so that several lists can be changed
    // in one visit.
    layout->addWidget(new WatchListPicker(participant.name, store, this));
    layout->addWidget(new AuthorIdentityTiles(
        participant.channelId, [finish] { finish(); }, this));
}

ColumnModeSheet::ColumnModeSheet(const QString& name, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 16);
    layout->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("New column for ") + name, this);
    title->setFont(pixelFont(font(), 16, QFont::Medium));
    title->setContentsMargins(24, 0, 24, 8);
    layout->addWidget(title);
    auto* only = new MenuRow(QStringLiteral("person"), QStringLiteral("Only their comments"),
        QStringLiteral("Just what this person wrote"), this);
    auto* conversation = new MenuRow(QStringLiteral("forum"), QStringLiteral("Their conversation"),
        QStringLiteral("Their comments + ones that @mention them"), this);
    only_ = only;
    conversation_ = conversation;
    layout->addWidget(only);
    layout->addWidget(conversation);
    // The result says whether mentions are included. False is a real answer here: the caller must
    // test whether there is a result before reading it, or closing the sheet would count as "Only
    // their comments".
    auto finish = [this](bool includeMentions) {
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->finish(includeMentions);
    };
    connect(only, &QAbstractButton::clicked, this, [finish] { finish(false); });
    connect(conversation, &QAbstractButton::clicked, this, [finish] { finish(true); });
}

// ---- the sheet ---------------------------------------------------------------------------------------

ParticipantsSheet::ParticipantsSheet(
    ChatController& controller, SavedPrefsStore& store, AddColumnAction onAddColumn, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
    , store_(store)
    , onAddColumn_(std::move(onAddColumn))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* headingRow = new QHBoxLayout;
    headingRow->setContentsMargins(16, 0, 8, 0);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        MaterialIcons::icon(QStringLiteral("group"), role(scheme().onSurfaceVariant)).pixmap(22, 22));
    headingRow->addWidget(icon);
    heading_ = new QLabel(this);
    heading_->setFont(pixelFont(font(), 16, QFont::Medium));
    headingRow->addWidget(heading_, 1);
    sort_ = new QToolButton(this);
    sort_->setAutoRaise(true);
    sort_->setIconSize(QSize(22, 22));
    headingRow->addWidget(sort_);
    layout->addLayout(headingRow);
    connect(sort_, &QToolButton::clicked, this, &ParticipantsSheet::toggleSort);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search people in the chat"));
    search_->addAction(MaterialIcons::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(search_);
    layout->addLayout(searchRow);
    // Also runs when the clear button empties the field, which brings everyone back.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        rebuild();
    });

    letters_ = new LetterBar(this);
    letters_->setOnSelect([this](std::optional<QString> letter) { setLetter(std::move(letter)); });
    layout->addWidget(letters_);
    layout->addWidget(separator(this));

    model_ = new ParticipantListModel(this);
    rows_ = new ParticipantRow(store_, this);
    list_ = new QListView(this);
    list_->setModel(model_);
    list_->setItemDelegate(rows_);
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setMinimumHeight(120);
    layout->addWidget(list_, 1);
    // Takes the list's place, with the same stretch, when there are no rows; rebuild() shows
    // exactly one of the two.
    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setContentsMargins(24, 24, 24, 24);
    hollin::setTextRole(empty_, hollin::ColourRole::onSurfaceVariant);
    layout->addWidget(empty_, 1);

    // The coroutine is started and not awaited. It receives its own copy of the record, since a
    // rebuild while the person's sheet is open replaces the model's list.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < model_->rowCount())
            openPerson(model_->participants().at(index.row()));
    });
    connect(rows_, &ParticipantRow::photoArrived, list_->viewport(), qOverload<>(&QWidget::update));
    connect(&controller_, &ChatController::changed, this, &ParticipantsSheet::rebuild);
    // Watch and moderator state is not stored in the rows but read from the store while painting,
    // so a repaint is enough and the list need not be derived again.
    connect(&store_, &SavedPrefsStore::watchListsChanged, list_->viewport(), qOverload<>(&QWidget::update));
    connect(&store_, &SavedPrefsStore::channelModsChanged, list_->viewport(), qOverload<>(&QWidget::update));
    // Comes last, since it uses the heading, the letter bar, the model and the list, all of which
    // must exist by now.
    rebuild();
}

ParticipantsSheet::~ParticipantsSheet() = default;

void ParticipantsSheet::toggleSort()
{
    ascending_ = !ascending_;
    rebuild();
}

void ParticipantsSheet::setLetter(std::optional<QString> letter)
{
    letter_ = std::move(letter);
    rebuild();
}

// Letter and search text must both match. The text is trimmed and compared without regard to case,
// anywhere in the name: " Ann " finds "Joanna". The order of all_ is kept, so sorting is done
// once, in rebuild().
QList<Participant> ParticipantsSheet::shown() const
{
    const QString q = query_.trimmed().toLower();
    QList<Participant> shown;
    for (const Participant& p : all_) {
        if (letter_ && p.initial() != *letter_)
            continue;
        if (!q.isEmpty() && !p.name.toLower().contains(q))
            continue;
        shown.append(p);
    }
    return shown;
}

// Brings every part of the sheet in line with the messages and the current filters; call it after
// changing ascending_, letter_ or query_. The heading counts everyone in the chat, not just the
// rows that pass the filters.
void ParticipantsSheet::rebuild()
{
    all_ = deriveParticipants(controller_.allMessages(), ascending_);
    const QStringList initials = participantInitials(all_);
    heading_->setText(QStringLiteral("In this chat (") + QString::number(all_.size()) + QStringLiteral(")"));
    // The arrow shows the order in force, while the tooltip names what a click will do: in
    // ascending order the arrow points down and the tooltip offers Z–A.
    sort_->setIcon(
        MaterialIcons::icon(ascending_ ? QStringLiteral("arrow_downward") : QStringLiteral("arrow_upward")));
    sort_->setToolTip(ascending_ ? QStringLiteral("Sort Z–A") : QStringLiteral("Sort A–Z"));
    sort_->setAccessibleName(sort_->toolTip());
    // Initials come from all people, not from the search result, so typing in the search field
    // does not disable letters.
    letters_->setState(QSet<QString>(initials.begin(), initials.end()), letter_);

    const auto resolution = controller_.resolution();
    // The known-moderator lookup is per chat, so the delegate gets the current channel id each
    // time; it is empty while the chat is not resolved or has no channel id.
    rows_->setChatChannelId(resolution ? resolution->channelId.value_or(QString()) : QString());

    QList<Participant> rows = shown();
    const bool none = rows.isEmpty();
    // Read before the model is replaced, because the reset may move the scroll bar.
    const int scroll = list_->verticalScrollBar()->value();
    model_->setParticipants(std::move(rows));
    list_->setVisible(!none);
    empty_->setVisible(none);
    empty_->setText(all_.isEmpty()
            ? QStringLiteral("No one has posted yet — as people chat, they’ll appear here.")
            : QStringLiteral("No one matches that filter."));
    // A redraw for new messages keeps the reader's place.
    list_->doItemsLayout();
    // Set only after the layout has given the bar its new range, as a bar limits its value to that
    // range. If the list got shorter, the value ends at the new maximum: 900 becomes 300 when the
    // bar now ends at 300.
    list_->verticalScrollBar()->setValue(scroll);
}

// Takes the participant by value, because it is used again after the first sheet closes, when the
// model may hold other records.
QCoro::Task<void> ParticipantsSheet::openPerson(Participant participant)
{
    // The sheet can be destroyed while either question is open, so after each wait this pointer is
    // checked before any member is used.
    QPointer<ParticipantsSheet> self(this);
    const auto choice = co_await showBottomSheet(this, new PersonSheet(participant, store_));
    // Goes on only for the new-column choice; closing the person's sheet or finishing it without a
    // result ends here. The sheet must also still be shown, as the next question opens on top of
    // it.
    if (!isShown(self) || !choice || choice->toString() != kColumnChoice)
        co_return;
    const auto mode = co_await showBottomSheet(this, new ColumnModeSheet(participant.name));
    if (!self || !mode)
        co_return;
    // The callback may be empty, in which case the choice has no effect. It gets the name and
    // whether mentions are included.
    if (self->onAddColumn_)
        self->onAddColumn_(participant.name, mode->toBool());
}

// The controller and the store are kept by reference in the sheet, so both must outlive it; the
// task finishes when the sheet has closed.
QCoro::Task<void> showParticipantsSheet(
    QWidget* from, ChatController& controller, SavedPrefsStore& store, AddColumnAction onAddColumn)
{
    SheetOptions options;
    options.initialFraction = 0.7;
    options.minFraction = 0.4;
    options.maxFraction = 0.95;
    options.dragHandle = true;
    co_await showBottomSheet(from, new ParticipantsSheet(controller, store, std::move(onAddColumn)), options);
}

} // namespace corvalis

#include "moc_participants_sheet.cpp"
