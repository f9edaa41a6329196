/*
 * Paints rounded panels and swatches, shortens one line of text to its width, and wraps layout
 * items into lines. The two painted widgets fill a rounded path over their whole rectangle at each
 * paint. The label keeps its full text apart from the text it displays and cuts it again when the
 * text or the size changes. The layout uses one pass over its items both to measure a height and
 * to place them.
 */
#include "hollin_yt_patterns/pattern_widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>

namespace corvalis::patterns {

RolePanel::RolePanel(std::function<QColor()> fill, qreal radius, QWidget* parent)
    : QFrame(parent)
    , fill_(std::move(fill))
    , radius_(radius)
{
}

void RolePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(path, fill_());
}

Swatch::Swatch(QColor colour, QSize size, qreal radius, QWidget* parent)
    : QWidget(parent)
    , colour_(colour)
    , size_(size)
    , radius_(radius)
{
    setFixedSize(size);
}

void Swatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(path, colour_);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
    , full_(text)
{
    // Ignored keeps the displayed text from steering the width: the layout gives a width and the
    // text is cut to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    relayout();
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    relayout();
}

QSize ElidedLabel::minimumSizeHint() const { return { 0, QLabel::minimumSizeHint().height() }; }

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    relayout();
}

// Cuts from full_, not from the displayed text, so widening the label brings the lost words back.
void ElidedLabel::relayout()
{
    const QString shown = width() > 0 ? fontMetrics().elidedText(full_, Qt::ElideRight, width()) : full_;
    if (shown != text())
        setText(shown);
}

} // namespace corvalis::patterns

namespace corvalis::patterns {

FlowLayout::FlowLayout(QWidget* parent, int spacing)
    : QLayout(parent)
    , gap_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items: takeAt unlinks each one before its deletion and gives null once
    // none are left, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// The preferred size puts all items on one line, with a gap between neighbours but none before the
// first.
QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        width += hint.width() + (width > 0 ? gap_ : 0);
        height = std::max(height, hint.height());
    }
    return { width, height };
}

// Wide and tall enough for the largest single item, since lines can wrap down to one item each.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    return size;
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the height used and moves items only when apply is set, so measuring and placing cannot
// disagree. With width 100, gap 8 and items 40, 40 and 30 wide and 20 high, the third would end at
// 126, so it starts a line at y 28 and the height is 48.
int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        // The first item of a line stays even if too wide, or it would leave an empty line above.
        // QRect::right() is the last column inside, hence the + 1.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + gap_;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + gap_;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}

} // namespace corvalis::patterns

#include "moc_pattern_widgets.cpp"
