/*
 * Draws and runs the navigation rail: section headers and destination tiles in a scroll area,
 * either pinned with full labels or collapsed to icons with small ones. setState() is the way in;
 * it rebuilds the whole content when the current destination, the pinned state or the sections
 * change. A click on a tile goes out through the onSelect_ callback, while a click on a header
 * folds its section in place and saves the list of folded titles. Tiles and headers measure and
 * paint themselves with the same fonts and paddings, so a size changed in one place must be
 * changed in the other.
 */
#include "app/core/nav/sectioned_rail.h"

#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/kvstore/key_value_store.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvalis {

namespace {

using hollin::dp;

// Sizes at 100 % zoom; every one of them is scaled by the zoom where it is used, so the rail grows with the
// rest of the window.
constexpr int kIcon = 22;
// The thin scroll bar of the rail takes this much of its width.
constexpr int kScrollBar = 6;

const hollin::HollinTheme& theme() { return hollin::HollinThemes::current(); }
using hollin::role;

// The first line as it wraps in `width`, and the rest cut to fit one more line.
QStringList twoLines(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    // Text that fits stays on one line, which lets the collapsed tile ask for less height.
    if (metrics.horizontalAdvance(text) <= width)
        return { text };
    // QTextLayout finds the word break; only the first line is laid out, as the rest is shortened
    // by eliding.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const QString head = text.mid(0, first.textLength()).trimmed();
    const QString rest = text.mid(first.textLength()).trimmed();
    // A single word wider than the space cannot be broken, so the first line takes all of it and
    // the word itself is elided.
    if (rest.isEmpty())
        return { metrics.elidedText(head, Qt::ElideRight, width) };
    return { head, metrics.elidedText(rest, Qt::ElideRight, width) };
}

} // namespace

// ---- RailTile
// ----------------------------------------------------------------------------------------------

RailTile::RailTile(NavDestination destination, bool pinned, bool selected, QWidget* parent)
    : QAbstractButton(parent)
    , destination_(destination)
    , pinned_(pinned)
    , selected_(selected)
{
    setObjectName(QStringLiteral("railTile"));
    setText(navInfo(destination).label);
    // The selected tile ignores mouse clicks, so it does not show the pointing hand.
    setCursor(selected ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!pinned)
        setToolTip(navInfo(destination).label);
}

// Both measuring and painting use this font. Weight changes the text width, so a selected label in
// bold may be cut or wrapped where the same label unselected is not.
QFont RailTile::labelFont() const
{
    QFont f = font();
    f.setPixelSize(dp(pinned_ ? 14 : 11));
    f.setWeight(selected_ ? QFont::Bold : (pinned_ ? QFont::Normal : QFont::Medium));
    return f;
}

// The rounded background fills this area, and paintEvent() sets its inner padding from it.
QRect RailTile::box() const
{
    // The outer margin: 8 (pinned) or 6 (collapsed) at the sides, 2 above and below.
    const int side = dp(pinned_ ? 8 : 6);
    return rect().adjusted(side, dp(2), -side, -dp(2));
}

QStringList RailTile::labelLines() const
{
    // Measured against the rail's own width rather than the tile's current one, so that the height the
    // tile asks for fits the lines it draws.
    const QFontMetrics metrics(labelFont());
    if (pinned_) {
        // The room the tile really has once laid out (the rail's scroll bar takes its part only while it
        // shows); before that, the rail's width less a scroll bar.
        const int room = width() > 0
            ? width() - dp(2 * 8 + 2 * 4 + 12 + kIcon + 12)
            : dp(SectionedRail::kPinnedWidth - 2 * 8 - 2 * 4 - 12 - kIcon - 12 - kScrollBar);
        // At 100 % zoom the margins, padding, icon and gaps take 16 + 8 + 12 + 22 + 12 = 70, so a
        // tile 230 wide leaves 160 for the label, the same width paintEvent() gives the text. The
        // lower bound covers a tile narrower than its fixed parts.
        return { metrics.elidedText(text(), Qt::ElideRight, std::max(0, room)) };
    }
    // The width here is fixed for a given zoom, so the number of lines, and with it the height,
    // does not change when the scroll bar comes or goes.
    return twoLines(text(), labelFont(), dp(SectionedRail::kCollapsedWidth - 2 * 6 - 2 * 2 - kScrollBar));
}

QSize RailTile::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // The taller of icon and text sets the height: with text no taller than the icon, 12 + 22 + 12
    // = 46 at 100 % zoom.
    if (pinned_)
        return QSize(
            dp(SectionedRail::kPinnedWidth), dp(2 + 10) + std::max(dp(kIcon), metrics.height()) + dp(10 + 2));
    // Lines are set at 1.1 times the font's pixel size, and paintEvent() must step by the same
    // amount. At 100 % zoom that is 11 * 1.1, rounded to 12, so a one-line tile is 36 + 12 + 10 =
    // 58 high and a two-line tile 70.
    const int lineHeight = qRound(labelFont().pixelSize() * 1.1);
    const int lines = std::max<int>(1, int(labelLines().size()));
    return QSize(dp(SectionedRail::kCollapsedWidth), dp(2 + 8 + kIcon + 4) + lines * lineHeight + dp(8 + 2));
}

void RailTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = box();
    const auto& s = theme().colours;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(area), dp(12), dp(12));
    // Selection wins over hover, and an idle tile leaves the rail's background showing.
    if (selected_) {
        painter.fillPath(shape, role(s.secondaryContainer));
    } else if (hovered_) {
        QColor wash = role(s.onSurface);
        wash.setAlphaF(0.08);
        painter.fillPath(shape, wash);
    }
    const QColor foreground = selected_ ? role(s.onSecondaryContainer) : role(s.onSurfaceVariant);
    const QIcon icon = navIcon(destination_, foreground);
    painter.setPen(foreground);
    painter.setFont(labelFont());
    if (pinned_) {
        const QRect inner = area.adjusted(dp(4), dp(10), -dp(4), -dp(10));
        const int iconSize = dp(kIcon);
        // QRect::center() rounds down for even sizes, which the + 1 makes up for: in a space 22
        // high starting at 0 the centre is 10, and 10 - 11 + 1 puts a 22 high icon at 0.
        const QRect iconRect(
            inner.left() + dp(12), inner.center().y() - iconSize / 2 + 1, iconSize, iconSize);
        icon.paint(&painter, iconRect);
        // QRect::right() is the last pixel inside the rectangle, so the next free one is right() +
        // 1.
        const QRect text(iconRect.right() + 1 + dp(12), inner.top(),
            inner.right() - iconRect.right() - dp(12), inner.height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, labelLines().value(0));
        return;
    }
    const QRect inner = area.adjusted(dp(2), dp(8), -dp(2), -dp(8));
    const int iconSize = dp(kIcon);
    const QRect iconRect(inner.center().x() - iconSize / 2 + 1, inner.top(), iconSize, iconSize);
    icon.paint(&painter, iconRect);
    const int lineHeight = qRound(labelFont().pixelSize() * 1.1);
    // The 4 below the icon is the same gap that sizeHint() counts; from there each label line
    // moves down by one line height.
    int y = iconRect.bottom() + 1 + dp(4);
    for (const QString& line : labelLines()) {
        painter.drawText(
            QRect(inner.left(), y, inner.width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

// How much of a pinned label fits depends on the width, so the tooltip is decided again at each
// resize.
void RailTile::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // Collapsed, every tile names itself in a tooltip; pinned, only one whose label had to be cut.
    if (pinned_)
        setToolTip(labelLines().value(0) != text() ? text() : QString());
}

void RailTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The press was handled by the base class and left the button down. Skipping the base release
    // keeps clicked() from being emitted, so the down state has to be cleared by hand.
    if (selected_) {
        // The current destination does not react: going there again would only rebuild what is shown.
        setDown(false);
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void RailTile::enterEvent(QEnterEvent* event)
{
    hovered_ = !selected_;
    update();
    QAbstractButton::enterEvent(event);
}

void RailTile::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- RailSectionHeader -----------------------------------------------------------------------------------

RailSectionHeader::RailSectionHeader(const QString& title, bool pinned, bool folded, QWidget* parent)
    : QAbstractButton(parent)
    , title_(title)
    , pinned_(pinned)
    , folded_(folded)
    , angle_(folded ? -90 : 0)
{
    setObjectName(QStringLiteral("railSectionHeader"));
    // Only the displayed text is in capitals; title_ keeps the spelling as passed in.
    setText(title.toUpper());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A collapsed rail does not fold, so its headers are disabled and cannot be clicked.
    setEnabled(pinned);
    if (pinned)
        setCursor(Qt::PointingHandCursor);
    // angle_ already starts at its resting value, so a rebuilt header appears in place and only
    // setFolded() makes it turn.
    turn_ = new QVariantAnimation(this);
    turn_->setDuration(150);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toReal();
        update();
    });
}

void RailSectionHeader::setFolded(bool folded)
{
    if (folded == folded_)
        return;
    folded_ = folded;
    turn_->stop();
    // Starting from the present angle lets a second click during the turn reverse it without a
    // jump: from -40, unfolding runs from -40 to 0.
    turn_->setStartValue(angle_);
    turn_->setEndValue(folded ? -90.0 : 0.0);
    turn_->start();
}

QFont RailSectionHeader::titleFont() const
{
    QFont f = font();
    f.setPixelSize(dp(10));
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, hollin::dpF(0.6));
    return f;
}

QSize RailSectionHeader::sizeHint() const
{
    // A pinned header must be at least as high as its chevron, which gives 12 + 16 + 4 = 32 at 100
    // % zoom when the text is no taller than that. A collapsed one has no chevron and follows the
    // font alone.
    const int line = std::max(QFontMetrics(titleFont()).height(), pinned_ ? dp(16) : 0);
    return QSize(
        dp(pinned_ ? SectionedRail::kPinnedWidth : SectionedRail::kCollapsedWidth), dp(12) + line + dp(4));
}

void RailSectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = role(theme().colours.primary);
    painter.setPen(primary);
    painter.setFont(titleFont());
    const QFontMetrics metrics(titleFont());
    if (!pinned_) {
        const QRect area = rect().adjusted(dp(8), dp(12), -dp(8), -dp(4));
        painter.drawText(area, Qt::AlignCenter, metrics.elidedText(text(), Qt::ElideRight, area.width()));
        return;
    }
    const QRect area = rect().adjusted(dp(16), dp(12), -dp(8), -dp(4));
    const int chevron = dp(16);
    // The chevron and a gap of 4 are taken off first, so that a long title is elided before it
    // reaches them.
    const QRect titleArea(area.left(), area.top(), area.width() - chevron - dp(4), area.height());
    painter.drawText(titleArea, Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(text(), Qt::ElideRight, titleArea.width()));
    const QRectF iconRect(
        area.right() + 1 - chevron, area.center().y() - chevron / 2.0 + 0.5, chevron, chevron);
    painter.save();
    // Moving the origin to the icon's centre and back makes it turn on the spot. At 0 the chevron
    // points down, at -90 to the right.
    painter.translate(iconRect.center());
    painter.rotate(angle_);
    painter.translate(-iconRect.center());
    MaterialIcons::icon(QStringLiteral("keyboard_arrow_down"), primary).paint(&painter, iconRect.toRect());
    painter.restore();
}

// ---- SectionedRail ---------------------------------------------------------------------------------------

SectionedRail::SectionedRail(KeyValueStore* store, QWidget* parent)
    : QWidget(parent)
    , store_(store)
{
    setObjectName(QStringLiteral("sectionedRail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("navScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    layout->addWidget(scroll_);
    // Without a store each section starts unfolded. Repeated titles in the stored list are dropped
    // on reading.
    if (store_) {
        if (const auto stored = store_->getStringList(QString::fromLatin1(kFoldedKey))) {
            for (const QString& title : *stored) {
                if (!folded_.contains(title))
                    folded_.append(title);
            }
        }
    }
    hollin::setFixedWidth(this, kPinnedWidth);
}

void SectionedRail::setState(
    std::optional<NavDestination> current, bool pinned, const QList<NavSection>& sections)
{
    // built_ lets the first call through even when its arguments equal the initial values. After
    // that an unchanged state keeps the existing widgets, and with them a chevron that is still
    // turning.
    if (built_ && current == current_ && pinned == pinned_ && sections == sections_)
        return;
    current_ = current;
    pinned_ = pinned;
    sections_ = sections;
    rebuild();
}

// Replaces every header and tile, so pointers from tiles(), tile() and headers() must not be kept
// across a state change. The folds survive because they live in folded_, not in the widgets.
void SectionedRail::rebuild()
{
    built_ = true;
    hollin::setFixedWidth(this, pinned_ ? kPinnedWidth : kCollapsedWidth);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("railContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const NavSection& section : std::as_const(sections_)) {
        const bool folded = folded_.contains(section.title);
        auto* header = new RailSectionHeader(section.title, pinned_, folded, content);
        column->addWidget(header);
        if (pinned_) {
            const QString title = section.title;
            connect(header, &QAbstractButton::clicked, this, [this, title] { toggle(title); });
        }
        for (NavDestination destination : section.destinations) {
            auto* tile = new RailTile(destination, pinned_, current_ == destination, content);
            // toggle() finds the tiles of a section by this property.
            tile->setProperty("section", section.title);
            // Folding hides tiles in the pinned rail only; collapsed, every tile shows.
            tile->setVisible(!(pinned_ && folded));
            column->addWidget(tile);
            // The callback is checked at the click, so it may be set after the rail is built.
            connect(tile, &QAbstractButton::clicked, this, [this, destination] {
                if (onSelect_)
                    onSelect_(destination);
            });
        }
        hollin::addGap(column, 4);
    }
    hollin::addGap(column, 12);
    // The stretch takes up spare height, so a short list stays at the top.
    column->addStretch(1);
    // setWidget() would delete the previous content at once, so it is taken out first and deleted
    // later. A tile's click can lead to setState() and back here, and the tile must outlive its
    // own signal.
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(content);
    content_ = content;
    if (old)
        old->deleteLater();
}

// Folds in place rather than through rebuild(), which lets the header animate its chevron. Titles
// are not removed from folded_ when their section is not shown, so a section that returns is still
// folded as it was.
void SectionedRail::toggle(const QString& title)
{
    if (folded_.contains(title))
        folded_.removeAll(title);
    else
        folded_.append(title);
    const bool folded = folded_.contains(title);
    if (RailSectionHeader* h = header(title))
        h->setFolded(folded);
    for (RailTile* t : tiles()) {
        if (t->property("section").toString() == title)
            t->setVisible(!(pinned_ && folded));
    }
    persist();
}

void SectionedRail::persist()
{
    if (!store_)
        return;
    // The whole list is written at each toggle. A failed write is caught here so that it does not
    // pass through Qt's event handling.
    try {
        store_->set(QString::fromLatin1(kFoldedKey), folded_);
    } catch (const KeyValueStoreError&) {
        // The fold is kept for this run only.
    }
}

QList<RailTile*> SectionedRail::tiles() const
{
    // Folded tiles are included, as they are only hidden. Before the first setState() there is no
    // content and the list is empty.
    return content_ ? content_->findChildren<RailTile*>() : QList<RailTile*>();
}

RailTile* SectionedRail::tile(NavDestination destination) const
{
    for (RailTile* t : tiles()) {
        if (t->destination() == destination)
            return t;
    }
    // Null when the destination is not in the current sections, for example an admin page for a
    // user without admin rights.
    return nullptr;
}

QList<RailSectionHeader*> SectionedRail::headers() const
{
    return content_ ? content_->findChildren<RailSectionHeader*>() : QList<RailSectionHeader*>();
}

RailSectionHeader* SectionedRail::header(const QString& title) const
{
    for (RailSectionHeader* h : headers()) {
        if (h->title() == title)
            return h;
    }
    return nullptr;
}

} // namespace corvalis

#include "moc_sectioned_rail.cpp"
