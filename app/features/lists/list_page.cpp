/*
 * Provides the frame and the building blocks shared by the list screens. A ListPage stacks title
 * bar, header and scroll area in a column, with an optional button floating above them. A screen
 * builds its content with rowsBody() and ListRow, or centredText() when there is nothing to list,
 * and hands it to setBody(), which swaps out the old content. The helpers return widgets without a
 * parent; adding them to a layout or the scroll area gives them an owner.
 */
#include "app/features/lists/list_page.h"

#include "app/core/widgets/title_bar.h"
#include "hollin_design/hollin_metrics.h"
#include "platform/icons/material_icons.h"
#include "platform/router/router.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {
constexpr int kFloatingMargin = 16;
constexpr int kFloatingHeight = 56;

// A row's leading icon, drawn again in the label's own text colour whenever its palette or style changes: a
// picture drawn once kept the look it was made in (light grey on a light page after a switch from dark).
class RowIcon : public QLabel {
public:
    // Without an explicit glyph size the glyph takes three fifths of the square: 40 gives 40 * 3 /
    // 5 = 24. Multiplying first matters, as 3 / 5 alone is 0 in integer arithmetic.
    RowIcon(const QString& iconName, int size, QPalette::ColorRole ink, int glyphSize)
        : iconName_(iconName)
        , ink_(ink)
        , glyphSize_(glyphSize > 0 ? glyphSize : size * 3 / 5)
    {
        setFixedSize(size, size);
        setAlignment(Qt::AlignCenter);
        refresh();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            refresh();
    }

private:
    void refresh() { setPixmap(MaterialIcons::icon(iconName_, palette().color(ink_)).pixmap(glyphSize_)); }

    QString iconName_;
    QPalette::ColorRole ink_;
    int glyphSize_;
};
} // namespace

ListPage::ListPage(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    const PushedPageFrame frame = framePushedPage(this, title);
    auto* column = frame.column;
    titleBar_ = frame.titleBar;
    header_ = new QVBoxLayout;
    header_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(header_);
    scroll_ = new QScrollArea(this);
    // Stretches the body to the viewport, which lets rows use the full width and an empty-list
    // text sit in the middle.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll_, 1);
}

QWidget* ListPage::body() const { return scroll_->widget(); }

// The button is a direct child of the page and in no layout, so its place is computed here and
// again at each resize. The page tracks a single button; a second call would leave the first one
// without placement.
QPushButton* ListPage::addFloatingButton(const QString& iconName, const QString& label)
{
    floating_ = new QPushButton(label, this);
    MaterialIcons::setButtonIcon(floating_, iconName);
    floating_->setMinimumHeight(kFloatingHeight);
    floating_->setAutoDefault(false);
    floating_->raise();
    placeFloatingButton();
    return floating_;
}

void ListPage::setBody(QWidget* body)
{
    // Taken out first because QScrollArea::setWidget() deletes the widget it replaces on the spot,
    // which would destroy a button still inside its own click handler.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll_->setWidget(body);
    if (floating_)
        floating_->raise();
}

void ListPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFloatingButton();
}

void ListPage::placeFloatingButton()
{
    if (!floating_)
        return;
    // The width is the hint plus 24, but at least 120: a hint of 130 gives 154. On a page of 400
    // by 700 that button sits at x = 400 - 154 - 16 = 230 and y = 700 - 56 - 16 = 628.
    const QSize size(qMax(floating_->sizeHint().width() + 24, 120), kFloatingHeight);
    floating_->setGeometry(width() - size.width() - kFloatingMargin,
        height() - size.height() - kFloatingMargin, size.width(), size.height());
}

ListRow::ListRow(QWidget* leading, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 6, 8, 6);
    row_->setSpacing(12);
    if (leading)
        row_->addWidget(leading);
    // This column takes all spare width, which pushes widgets added later by addTrailing() to the
    // right edge, in the order of the calls.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(title);
    // Titles can be names typed by other people; plain text shows any markup in them literally.
    title_->setTextFormat(Qt::PlainText);
    texts->addWidget(title_);
    subtitle_ = new QLabel(subtitle);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    // An empty subtitle is hidden, so it takes no height and the title stands centred alone.
    subtitle_->setVisible(!subtitle.isEmpty());
    texts->addWidget(subtitle_);
    row_->addLayout(texts, 1);
    setMinimumHeight(56);
}

void ListRow::addTrailing(QWidget* widget) { row_->addWidget(widget); }

// Emits on release and within the row's bounds, so pressing and dragging away cancels the click.
// Labels let mouse events through to the row, while buttons accept their own, so pressing one does
// not also click the row.
void ListRow::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (clickable_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

QLabel* centredText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(24, 24, 24, 24);
    return label;
}

QLabel* smallNote(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font = hollin::scaledFont(font, 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(16, 8, 16, 8);
    return label;
}

QLabel* rowIcon(const QString& iconName, int size, QPalette::ColorRole ink, int glyphSize)
{
    return new RowIcon(iconName, size, ink, glyphSize);
}

QToolButton* iconButton(const QString& iconName, const QString& tooltip)
{
    auto* button = new QToolButton;
    button->setIcon(MaterialIcons::icon(iconName));
    button->setToolTip(tooltip);
    // The button has no text, so the tooltip doubles as its name for screen readers.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    return button;
}

QPushButton* textButton(const QString& iconName, const QString& label)
{
    auto* button = new QPushButton(label);
    MaterialIcons::setButtonIcon(button, iconName);
    button->setFlat(true);
    button->setAutoDefault(false);
    return button;
}

// Hands back two things: the body to pass to setBody(), and through `rows` its layout, which the
// body owns. The bottom margin of 88 equals the button's height of 56 plus its margin of 16 twice,
// so the last row can scroll clear of it.
QWidget* rowsBody(QVBoxLayout*& rows)
{
    auto* body = new QWidget;
    rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 88); // room for the floating button
    rows->setSpacing(0);
    return body;
}

} // namespace corvalis

#include "moc_list_page.cpp"
