/*
 * Implements a select field that paints itself and opens a menu of its items. The current index is
 * -1 when nothing is selected, and every change to it goes through one setter that signals only
 * real changes. Choices by the user pass through a second method that also emits activated, so a
 * listener can tell them from changes made by code. Keys and the wheel move by steps, while a
 * click or an opening key shows the menu. The pointer to the open menu prevents a second one and
 * makes the field paint as open.
 */
#include "hollin_design/hollin_dropdown.h"

#include "hollin_design/hollin_label.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>

namespace hollin {

HollinDropdown::HollinDropdown(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("hollinDropdown"));
    // Not the wheel: only a click or the keyboard gives it the focus.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

HollinDropdown::~HollinDropdown() = default;

void HollinDropdown::addItem(const QString& text, const QVariant& data)
{
    items_.append({ text, data });
    // The first item added becomes current, which emits currentIndexChanged, so connect after
    // filling if that signal is unwanted. The item is appended beforehand because the setter
    // checks the index against the list.
    if (current_ < 0)
        setCurrentIndex(0);
    updateGeometry();
    update();
}

void HollinDropdown::clear()
{
    // Emptied before the index is reset, so a listener to the change already sees no items.
    items_.clear();
    setCurrentIndex(-1);
    update();
}

QString HollinDropdown::itemText(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index).text : QString();
}

QVariant HollinDropdown::itemData(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index).data : QVariant();
}

// With duplicate data the first match wins. The -1 for no match can go straight to
// setCurrentIndex(), which then selects nothing.
int HollinDropdown::findData(const QVariant& data) const
{
    for (int i = 0; i < items_.size(); ++i) {
        if (items_.at(i).data == data)
            return i;
    }
    return -1;
}

void HollinDropdown::setCurrentIndex(int index)
{
    if (index < -1 || index >= items_.size())
        index = -1;
    if (index == current_)
        return;
    // Stored before the signal goes out, so listeners read the new value.
    current_ = index;
    setAccessibleDescription(currentText());
    update();
    emit currentIndexChanged(current_);
}

void HollinDropdown::choose(int index)
{
    // Unlike the setter, this ignores a bad index. A menu action holds the index from when the
    // menu opened, and the list may have been cleared since.
    if (index < 0 || index >= items_.size())
        return;
    setCurrentIndex(index);
    // Sent even when the chosen item was already current, and after currentIndexChanged when it
    // was not.
    emit activated(index);
}

void HollinDropdown::step(int by)
{
    if (items_.isEmpty())
        return;
    // Stops at the ends instead of wrapping: with 5 items and index 3, a step of 5 lands on 4.
    // With nothing selected, a step either way lands on 0.
    const int next = std::clamp(current_ + by, 0, int(items_.size()) - 1);
    if (next != current_)
        choose(next);
}

void HollinDropdown::showMenu()
{
    if (menu_ || items_.isEmpty())
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("hollinDropdownMenu"));
    // The menu deletes itself once closed, and the action group goes with it as its child.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(width());
    auto* group = new QActionGroup(menu);
    QAction* chosen = nullptr;
    for (int i = 0; i < items_.size(); ++i) {
        // Keeps an "&" in an item's text from being read as a shortcut mark.
        QAction* action = menu->addAction(mnemonicFree(items_.at(i).text));
        action->setCheckable(true);
        action->setChecked(i == current_);
        group->addAction(action);
        if (i == current_)
            chosen = action;
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
    menu_ = menu;
    QPointer<HollinDropdown> self(this);
    // Cleared as the menu hides, before it is deleted, so the field can open a new one.
    connect(menu, &QMenu::aboutToHide, this, [self] {
        if (self)
            self->menu_ = nullptr;
    });
    // Starts the keyboard highlight on the current item.
    if (chosen)
        menu->setActiveAction(chosen);
    // popup() returns at once, so the choice arrives later through the actions' signals.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

QSize HollinDropdown::sizeHint() const
{
    const QFontMetrics metrics(HollinThemes::font(TypeRole::bodyLarge));
    int widest = 0;
    for (const Item& item : items_)
        widest = std::max({ widest, metrics.horizontalAdvance(item.text) + 1,
            metrics.boundingRect(item.text).width() + 1 });
    // 16 before the text, 12 and the 24 of the arrow after it, 12 to the edge.
    return QSize(dp(16) + widest + dp(12) + dp(24) + dp(12), dp(56));
}

// With dp() scaling by one this is 100 wide, which leaves 36 for the text once the 12 before the
// arrow is taken off; longer text is cut.
QSize HollinDropdown::minimumSizeHint() const { return QSize(dp(16) + dp(48) + dp(24) + dp(12), dp(56)); }

void HollinDropdown::paintEvent(QPaintEvent*)
{
    const HollinTheme& t = HollinThemes::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus() || menu_;
    // The larger of the two, so gaining focus does not thin the border.
    const int border = focused ? std::max(t.fieldBorder, t.fieldFocusBorder) : t.fieldBorder;
    const qreal inset = dpF(border) / 2.0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(box, dpF(4), dpF(4));
    const QColor onSurface = t.role(ColourRole::onSurface);
    if (hovered_ && isEnabled()) {
        QColor wash = onSurface;
        wash.setAlphaF(0.08);
        painter.fillPath(shape, wash);
    }
    // In high contrast the focused field keeps the outline role, and only a thicker border can
    // mark it.
    QColor outline = focused && t.mode != HollinThemeMode::highContrast ? t.role(ColourRole::primary)
                                                                        : t.role(ColourRole::outline);
    QColor text = onSurface;
    if (!isEnabled()) {
        outline.setAlphaF(0.12);
        text.setAlphaF(0.38);
    }
    painter.setPen(QPen(outline, dpF(border)));
    painter.drawPath(shape);

    const int arrow = dp(24);
    const QRect arrowBox(width() - dp(12) - arrow, (height() - arrow) / 2, arrow, arrow);
    QColor arrowColour = t.role(ColourRole::onSurfaceVariant);
    if (!isEnabled())
        arrowColour.setAlphaF(0.38);
    corvalis::MaterialIcons::icon(
        menu_ ? QStringLiteral("arrow_drop_up") : QStringLiteral("arrow_drop_down"), arrowColour)
        .paint(&painter, arrowBox);

    painter.setFont(HollinThemes::font(TypeRole::bodyLarge));
    painter.setPen(text);
    // The paddings mirror sizeHint(). For a widest item of 100 the hint is 164, the arrow starts
    // at 128, and 128 - 12 - 16 leaves exactly 100 here.
    const QRect textBox(dp(16), 0, arrowBox.left() - dp(12) - dp(16), height());
    // Measured as the size hint measures, so that a field given its hint shows its longest item whole.
    const QFontMetrics metrics(HollinThemes::font(TypeRole::bodyLarge));
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(currentText(), Qt::ElideRight, textBox.width()));
}

void HollinDropdown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    showMenu();
}

void HollinDropdown::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        // Alt+Up goes to the base class, while Alt+Down opens the menu.
        if (event->modifiers() & Qt::AltModifier)
            break;
        step(-1);
        return;
    case Qt::Key_Down:
        if (event->modifiers() & Qt::AltModifier) {
            showMenu();
            return;
        }
        step(1);
        return;
    case Qt::Key_Home:
        // A step of the whole count overshoots on purpose and relies on step() to stop at the
        // first item.
        step(-count());
        return;
    case Qt::Key_End:
        step(count());
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_F4:
        showMenu();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void HollinDropdown::wheelEvent(QWheelEvent* event)
{
    // Unfocused, the wheel belongs to the panel the field sits in.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    // One wheel notch is 120, and turning towards the user is negative: -240 gives -2, and the
    // sign flip below moves two items down.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        step(-steps);
    // Accepted even at the end of the list, so the panel around does not start to scroll.
    event->accept();
}

void HollinDropdown::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void HollinDropdown::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void HollinDropdown::focusInEvent(QFocusEvent* event)
{
    // The border depends on the focus, so both focus handlers repaint.
    update();
    QWidget::focusInEvent(event);
}

void HollinDropdown::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

} // namespace hollin
