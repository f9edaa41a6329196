/*
 * Builds a button whose content is a horizontal layout of real widgets: leading icon, two stacked
 * labels, trailing control, chevron. The icons and labels exist from the start and the optional
 * ones are hidden or shown; setLeading() and setTrailing() insert the caller's widgets. The height
 * is the larger of a minimum, which depends on whether the supporting text is hidden, and what the
 * layout needs at the given width. The event handlers keep the hover and focus flags that
 * paintEvent() turns into a wash behind the children.
 */
#include "hollin_design/hollin_list_row.h"

#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_metrics.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace hollin {

HollinListRow::HollinListRow(const QString& headline, const QString& supporting, QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("hollinListRow"));
    setCursor(Qt::PointingHandCursor);
    // A click takes the focus too, so focusInEvent() has to tell the reasons apart.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(headline);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    row_ = new QHBoxLayout(this);
    setMargins(row_, 16, 8, 16, 8);
    setSpacing(row_, 16);

    icon_ = new HollinIcon(QString(), 24, ColourRole::onSurfaceVariant, this);
    icon_->hide();
    row_->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->setContentsMargins(0, 0, 0, 0);
    headline_ = new QLabel(headline, this);
    headline_->setObjectName(QStringLiteral("listRowHeadline"));
    headline_->setWordWrap(true);
    headline_->setTextFormat(Qt::PlainText);
    setType(headline_, TypeRole::bodyLarge);
    setTextRole(headline_, ColourRole::onSurface);
    supporting_ = new QLabel(supporting, this);
    supporting_->setObjectName(QStringLiteral("listRowSupporting"));
    supporting_->setWordWrap(true);
    supporting_->setTextFormat(Qt::PlainText);
    setType(supporting_, TypeRole::bodyMedium);
    setTextRole(supporting_, ColourRole::onSurfaceVariant);
    supporting_->setVisible(!supporting.isEmpty());
    // Presses on the texts must reach the row, which is the button; HollinIcon does the same for
    // itself.
    for (QLabel* label : { headline_, supporting_ })
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(headline_);
    texts->addWidget(supporting_);
    row_->addLayout(texts, 1);

    chevron_ = new HollinIcon(QStringLiteral("chevron_right"), 24, ColourRole::onSurfaceVariant, this);
    chevron_->hide();
    row_->addWidget(chevron_, 0, Qt::AlignVCenter);
    // Last, since it reads whether supporting_ is hidden.
    updateMinimumHeight();
}

void HollinListRow::setHeadline(const QString& text)
{
    headline_->setText(text);
    setAccessibleName(text);
    updateGeometry();
}

void HollinListRow::setSupportingText(const QString& text)
{
    supporting_->setText(text);
    supporting_->setVisible(!text.isEmpty());
    // After the change of visibility, which decides between 56 and 72.
    updateMinimumHeight();
    updateGeometry();
}

void HollinListRow::setLeadingIcon(const QString& name, std::optional<ColourRole> role)
{
    icon_->setIconName(name);
    // Without a role the default is set again, so a role from an earlier call does not linger.
    icon_->setRole(role.value_or(ColourRole::onSurfaceVariant));
    icon_->setVisible(!name.isEmpty());
}

void HollinListRow::setLeading(QWidget* widget)
{
    // `widget` must not be null. It goes before the icon's place, and the row keeps no pointer to
    // it.
    widget->setParent(this);
    row_->insertWidget(0, widget, 0, Qt::AlignVCenter);
}

void HollinListRow::setTrailing(QWidget* widget)
{
    // Deleting the old control also takes it out of the layout; null just removes it.
    delete trailing_;
    trailing_ = widget;
    if (!widget)
        return;
    widget->setParent(this);
    // Before the chevron, which keeps the last place even while hidden.
    row_->insertWidget(row_->indexOf(chevron_), widget, 0, Qt::AlignVCenter);
    widget->show();
}

void HollinListRow::setChevron(bool shown) { chevron_->setVisible(shown); }

// isHidden() tells what was asked for; isVisible() would be false until the window is shown.
bool HollinListRow::hasChevron() const { return !chevron_->isHidden(); }

// At 125 % zoom 56 gives 70 and 72 gives 90.
int HollinListRow::minimumRowHeight() const { return dp(supporting_->isHidden() ? 56 : 72); }

// A layout's own height for a width is what a parent layout asks a widget with a layout for, so the
// row's least height is a minimum size, set again whenever it changes.
void HollinListRow::updateMinimumHeight() { setMinimumHeight(minimumRowHeight()); }

void HollinListRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The minimum is a pixel value that dp() gave when it was set, so it is worked out again here.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        updateMinimumHeight();
}

int HollinListRow::heightForWidth(int width) const
{
    // totalHeightForWidth() counts the margins. If the layout needs 40, a one-line row at 100 %
    // zoom still gets 56; if wrapped texts need 90, it gets 90.
    return std::max(minimumRowHeight(), row_->totalHeightForWidth(width));
}

QSize HollinListRow::sizeHint() const
{
    const QSize hint = row_->totalSizeHint();
    // The height belongs to the hinted width, as wrapped texts may need more at a smaller one.
    return QSize(hint.width(), heightForWidth(hint.width()));
}

QSize HollinListRow::minimumSizeHint() const
{
    const QSize minimum = row_->totalMinimumSize();
    return QSize(minimum.width(), std::max(minimumRowHeight(), minimum.height()));
}

void HollinListRow::paintEvent(QPaintEvent*)
{
    qreal layer = 0;
    if (isDown())
        layer = 0.10;
    else if (keyboardFocus_)
        layer = 0.10;
    else if (hovered_)
        layer = 0.08;
    if (layer <= 0 || !isEnabled())
        return;
    QPainter painter(this);
    QColor wash = role(ColourRole::onSurface);
    wash.setAlphaF(layer);
    // Children paint after their parent, so the wash lies under the texts and icons.
    painter.fillRect(rect(), wash);
}

void HollinListRow::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HollinListRow::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HollinListRow::focusInEvent(QFocusEvent* event)
{
    // False for focus by a click, so a clicked row does not keep a layer once the pointer leaves.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void HollinListRow::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

} // namespace hollin

#include "moc_hollin_list_row.cpp"
