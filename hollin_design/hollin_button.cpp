/*
 * Draws a push button itself, from the current look's colours and sizes, while QPushButton still
 * supplies clicks, text and the pressed state. One method works out where the icon and label go,
 * and painting, the reported label and the placing of a leading widget all use it, so they agree.
 * The size hint adds up the same paddings, icon and gap, and has to change together with that
 * method. The setters store a value and ask for a repaint, and those that can alter the width also
 * tell the layout.
 */
#include "hollin_design/hollin_button.h"

#include "hollin_design/hollin_label.h"
#include "hollin_design/hollin_metrics.h"
#include "platform/icons/material_icons.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace hollin {

namespace {

// Unscaled sizes; each goes through dp() where it is used.
constexpr int kHeight = 40;
constexpr int kIconSize = 18;
constexpr int kIconGap = 8;

QColor fadedBy(QColor colour, qreal alpha)
{
    // Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 faded
    // by 0.12 ends at 0.06.
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

} // namespace

HollinButton::HollinButton(const QString& text, Variant variant, QWidget* parent)
    : QPushButton(mnemonicFree(text), parent)
    , variant_(variant)
{
    setObjectName(QStringLiteral("hollinButton"));
    setCursor(Qt::PointingHandCursor);
    // Inside a dialog a push button is auto-default, and Enter could press it without being asked
    // to.
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // Keeps the sheet's rules for plain buttons off this one, which draws itself.
    setProperty("hollinKit", true);
}

void HollinButton::setVariant(Variant variant)
{
    variant_ = variant;
    // A text button has narrower padding than the others, so the size hint may change with the
    // variant.
    updateGeometry();
    update();
}

void HollinButton::setIconName(const QString& name)
{
    iconName_ = name;
    // The icon itself is drawn in the label's colour; the button's icon only says whether one shows, so that
    // a busy state, which takes the icon away, hides it too.
    setIcon(name.isEmpty() ? QIcon() : corvalis::MaterialIcons::icon(name));
    updateGeometry();
    update();
}

void HollinButton::setDestructive(bool destructive)
{
    destructive_ = destructive;
    update();
}

// The role replaces the container colour of a filled button and the label colour of an outlined or
// text one, in both cases ahead of the destructive colours. Passing nullopt brings the variant's
// own colours back.
void HollinButton::setContentRole(std::optional<ColourRole> role)
{
    contentRole_ = role;
    update();
}

QColor HollinButton::containerColour() const
{
    const HollinTheme& t = HollinThemes::current();
    // Checked before the variant's colours, so a disabled button looks the same whether or not it
    // is destructive or has a content role.
    if (!isEnabled()) {
        if (variant_ == Variant::filled || variant_ == Variant::tonal)
            return fadedBy(t.role(ColourRole::onSurface), 0.12);
        // Zero alpha tells paintEvent() to skip the fill.
        return Qt::transparent;
    }
    switch (variant_) {
    case Variant::filled:
        if (contentRole_)
            return t.role(*contentRole_);
        return t.role(destructive_ ? ColourRole::error : ColourRole::primary);
    case Variant::tonal:
        return t.role(destructive_ ? ColourRole::errorContainer : ColourRole::secondaryContainer);
    case Variant::outlined:
    case Variant::text:
        return Qt::transparent;
    }
    return Qt::transparent;
}

// Besides the label, this colours the icon and the hover, focus and pressed layer, so those follow
// the label through each variant and state.
QColor HollinButton::contentColour() const
{
    const HollinTheme& t = HollinThemes::current();
    if (!isEnabled())
        return fadedBy(t.role(ColourRole::onSurface), 0.38);
    switch (variant_) {
    case Variant::filled:
        return t.role(destructive_ ? ColourRole::onError : ColourRole::onPrimary);
    case Variant::tonal:
        return t.role(destructive_ ? ColourRole::onErrorContainer : ColourRole::onSecondaryContainer);
    case Variant::outlined:
    case Variant::text:
        if (contentRole_)
            return t.role(*contentRole_);
        return t.role(destructive_ ? ColourRole::error : ColourRole::primary);
    }
    return t.role(ColourRole::primary);
}

QFont HollinButton::labelFont() const
{
    const HollinTheme& t = HollinThemes::current();
    QFont font = HollinThemes::font(TypeRole::labelLarge);
    font.setPixelSize(std::max(1, dp(t.buttonLabelSize)));
    font.setWeight(t.buttonLabelWeight);
    return font;
}

// Asks icon(), not iconName_, because a busy state may clear the icon while the name stays. The
// leading widget is held by a QPointer, so one destroyed elsewhere counts as absent.
bool HollinButton::hasLeading() const { return !icon().isNull() || leading_; }

int HollinButton::horizontalPadding() const
{
    if (variant_ == Variant::text)
        return dp(12);
    // An icon sits closer to the edge than bare text does.
    return hasLeading() ? dp(16) : dp(24);
}

void HollinButton::setLeadingWidget(QWidget* widget)
{
    // The previous widget is deleted at once, unless the same one is passed again, which must
    // survive.
    if (leading_ && leading_ != widget)
        delete leading_.data();
    leading_ = widget;
    if (widget) {
        widget->setParent(this);
        // Clicks on the widget fall through to the button under it.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        // setParent() hides a widget, so it has to be shown again.
        widget->show();
    }
    updateGeometry();
    // Places the widget for the present size; if the layout then resizes the button, resizeEvent()
    // places it again.
    placeLeading();
    update();
}

// Centres icon, gap and label as one group. With dp() scaling by one, a filled button 120 by 40
// with an icon has 120 - 32 - 18 - 8 = 62 for its label. A label 50 wide makes a group of 76, so
// the icon starts at x 22, y 11 and the label at x 48. Without an icon or leading widget the box
// has no size and the label alone is centred.
QRect HollinButton::leadingBox(QString* label, int* labelX) const
{
    const QFontMetrics metrics(labelFont());
    const int iconSize = hasLeading() ? dp(kIconSize) : 0;
    // No gap without a label, or a lone icon would sit off centre.
    const int gap = iconSize > 0 && !text().isEmpty() ? dp(kIconGap) : 0;
    const int available = width() - 2 * horizontalPadding() - iconSize - gap;
    QString shown = shownMnemonicText(text());
    // Cut with an ellipsis only when it does not fit: the size hint gives it room to the pixel.
    if (metrics.horizontalAdvance(shown) > available)
        shown = metrics.elidedText(shown, Qt::ElideRight, std::max(0, available));
    // Measures the label after any cut, so a shortened one is centred by what is drawn.
    const int contentWidth = iconSize + gap + metrics.horizontalAdvance(shown);
    const int x = (width() - contentWidth) / 2;
    if (label)
        *label = shown;
    if (labelX)
        *labelX = x + iconSize + gap;
    return QRect(x, (height() - iconSize) / 2, iconSize, iconSize);
}

QString HollinButton::shownLabel() const
{
    QString label;
    leadingBox(&label);
    return label;
}

void HollinButton::placeLeading()
{
    if (leading_)
        leading_->setGeometry(leadingBox());
}

void HollinButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    placeLeading();
}

bool HollinButton::event(QEvent* event)
{
    const bool result = QPushButton::event(event);
    // A new style or font can change the label's width without a resize, which moves the group's
    // start. The base class handles the event first, so the measurements are the new ones.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        placeLeading();
    return result;
}

QSize HollinButton::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    int width = 2 * horizontalPadding() + metrics.horizontalAdvance(shownMnemonicText(text()));
    if (hasLeading())
        width += dp(kIconSize) + (text().isEmpty() ? 0 : dp(kIconGap));
    // Never narrower than it is high: a text button with a label 14 wide needs 24 + 14 = 38 and
    // gets 40.
    return QSize(std::max(width, dp(kHeight)), dp(kHeight));
}

QSize HollinButton::minimumSizeHint() const { return sizeHint(); }

void HollinButton::paintEvent(QPaintEvent*)
{
    const HollinTheme& t = HollinThemes::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A negative radius in the look means fully rounded ends. A set radius is capped at half the
    // height, beyond which the corners would overlap.
    const qreal radius
        = t.buttonRadius < 0 ? box.height() / 2 : std::min<qreal>(dp(t.buttonRadius), box.height() / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);

    const QColor container = containerColour();
    const QColor content = contentColour();
    if (container.alpha() > 0)
        painter.fillPath(shape, container);
    if (isEnabled()) {
        // One layer at most: the states do not add up, and pressed or keyboard focus wins over
        // hover.
        qreal layer = 0;
        if (isDown())
            layer = 0.10;
        else if (keyboardFocus_)
            layer = 0.10;
        else if (hovered_)
            layer = 0.08;
        if (layer > 0)
            painter.fillPath(shape, fadedBy(content, layer));
    }
    int border = 0;
    QColor borderColour;
    if (variant_ == Variant::outlined) {
        // An outlined button keeps a line of at least 1 even when the look sets no border.
        border = std::max(1, t.buttonBorder > 0 ? dp(t.buttonBorder) : 1);
        borderColour = isEnabled() ? t.role(destructive_ ? ColourRole::error : ColourRole::outline)
                                   : fadedBy(t.role(ColourRole::onSurface), 0.12);
    } else if (variant_ == Variant::filled && t.buttonBorder > 0 && isEnabled()) {
        border = dp(t.buttonBorder);
        borderColour = container;
    }
    if (border > 0) {
        // The pen is centred on its path, so the path moves in by half the border to keep the
        // stroke inside the widget. The radius shrinks by the same amount to follow the outer
        // curve: a border of 2 turns 19.5 into 18.5.
        const qreal inset = border / 2.0;
        QPainterPath outline;
        const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        outline.addRoundedRect(r, std::max<qreal>(0, radius - inset), std::max<qreal>(0, radius - inset));
        painter.setPen(QPen(borderColour, border));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }

    QString label;
    int labelX = 0;
    const QRect iconBox = leadingBox(&label, &labelX);
    // A leading widget is a child that paints itself in this same box, so the icon is left out.
    if (!icon().isNull() && !leading_)
        corvalis::MaterialIcons::icon(iconName_, content).paint(&painter, iconBox);
    painter.setFont(labelFont());
    painter.setPen(content);
    painter.drawText(QRect(labelX, 0, width() - labelX, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
}

void HollinButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void HollinButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void HollinButton::focusInEvent(QFocusEvent* event)
{
    // Focus by a click or by window activation leaves the flag off.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QPushButton::focusInEvent(event);
}

void HollinButton::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    update();
    QPushButton::focusOutEvent(event);
}

} // namespace hollin

#include "moc_hollin_button.cpp"
