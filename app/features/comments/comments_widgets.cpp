/*
 * Supplies the small display widgets for a comment view: a flag button with a count badge, a
 * coloured strip, a banner built on that strip, and a centred message. They hold only what they
 * show, so the caller pushes counts, flags and texts in through setters, and a click comes back as
 * a signal. The flag button paints itself from its count and hover flag, and a change to either
 * schedules a repaint. The strip paints its own background and leaves icon, text and trailing
 * widgets to a row layout, which the banner extends with a progress ring and a load button.
 */
#include "app/features/comments/comments_widgets.h"

#include "app/features/comments/comments_rules.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_metrics.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/progress_ring.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvalis {

// ---- CommentsFlaggedButton
// -----------------------------------------------------------------------------------

CommentsFlaggedButton::CommentsFlaggedButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Pertinent comments"));
    setAccessibleName(QStringLiteral("Pertinent comments"));
    // The fixed policy pins the button to its size hint, so a layout neither stretches it nor
    // squeezes the badge.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CommentsFlaggedButton::setCount(int count)
{
    // An unchanged count returns early, so a caller may pass the count on every refresh without
    // causing repaints.
    if (count == count_)
        return;
    count_ = count;
    update();
}

QSize CommentsFlaggedButton::sizeHint() const { return QSize(hollin::dp(40), hollin::dp(40)); }

void CommentsFlaggedButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CommentsFlaggedButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CommentsFlaggedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor orange = QColor::fromRgba(kFlagOrange);
    // On the title bar: the bar's own content colour while nothing is flagged.
    const QColor plain = hollin::role(hollin::ColourRole::onTitleBar);
    // The wash is the bar's content colour made nearly transparent. A press wins over a hover,
    // 0.10 against 0.08, and the one-pixel inset keeps the antialiased edge inside the widget.
    if (hovered_ || isDown()) {
        QColor wash = plain;
        wash.setAlphaF(isDown() ? 0.10 : 0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // Zero and negative counts both give the plain outline without a badge.
    const bool any = count_ > 0;
    p.setFont(MaterialIcons::font(hollin::dp(24)));
    p.setPen(any ? orange : plain);
    p.drawText(rect(), Qt::AlignCenter,
        MaterialIcons::glyph(any ? QStringLiteral("flag") : QStringLiteral("outlined_flag")));
    if (!any)
        return;
    // Starts from the widget's own font, because the painter still holds the icon font, which is
    // meant for glyphs and not for digits.
    QFont digits = font();
    digits.setPixelSize(hollin::dp(10));
    digits.setBold(true);
    const QString label = QString::number(count_);
    // The badge is at least as wide as it is high, so a short number sits in a circle and a longer
    // one in a pill. Its right edge stays put and it grows leftwards: at a scale of one, a label
    // 20 wide gives a side of 26 and, in a button 40 wide, a left edge at 40 - 26 - 2 = 12.
    const int side = std::max(hollin::dp(16), QFontMetrics(digits).horizontalAdvance(label) + hollin::dp(6));
    const QRectF badge(width() - side - hollin::dp(2), hollin::dp(2), side, hollin::dp(16));
    p.setPen(Qt::NoPen);
    p.setBrush(orange);
    p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    p.setPen(Qt::white);
    p.setFont(digits);
    p.drawText(badge, Qt::AlignCenter, label);
}

// ---- CommentsStrip -----------------------------------------------------------------------------------

CommentsStrip::CommentsStrip(
    const QString& icon, hollin::ColourRole background, hollin::ColourRole content, QWidget* parent)
    : QFrame(parent)
    , background_(background)
{
    row_ = new QHBoxLayout(this);
    hollin::setMargins(row_, 16, 6, 12, 6);
    hollin::setSpacing(row_, 12);
    row_->addWidget(new hollin::HollinIcon(icon, 20, content, this));
    text_ = new QLabel(this);
    // Plain text keeps Qt from reading markup into whatever text is set.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    hollin::setType(text_, hollin::TypeRole::bodyMedium);
    hollin::setTextRole(text_, content);
    // The text alone has a stretch factor, so it takes the spare width and pushes trailing widgets
    // to the right edge.
    row_->addWidget(text_, 1);
    hollin::setMinimumHeight(this, 44);
}

void CommentsStrip::setText(const QString& text) { text_->setText(text); }

QString CommentsStrip::text() const { return text_->text(); }

// Widgets line up after the text in the order they are added, and the layout makes them children
// of the strip.
void CommentsStrip::addTrailing(QWidget* widget) { row_->addWidget(widget); }

void CommentsStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The colour is looked up by role at each paint rather than stored, so a repaint picks up the
    // role's current colour.
    p.fillRect(rect(), hollin::role(background_));
}

// ---- CommentsBanner ----------------------------------------------------------------------------------

CommentsBanner::CommentsBanner(QWidget* parent)
    : CommentsStrip(QStringLiteral("forum"), hollin::ColourRole::secondaryContainer,
        hollin::ColourRole::onSecondaryContainer, parent)
{
    setObjectName(QStringLiteral("commentsBanner"));
    progress_ = new ProgressRing(this, 18);
    progress_->setColour(hollin::role(hollin::ColourRole::onSecondaryContainer));
    addTrailing(progress_);
    load_ = new hollin::HollinButton(
        CommentsTexts::bannerButton(true), hollin::HollinButton::Variant::text, this);
    load_->setContentRole(hollin::ColourRole::onSecondaryContainer);
    addTrailing(load_);
    // The click is only forwarded. The banner's look does not change until the owner calls
    // setState.
    connect(load_, &QPushButton::clicked, this, &CommentsBanner::loadRestRequested);
}

// Ring and button exclude each other: loading shows the ring, otherwise the button appears. With
// loading and moreToLoad both false the button stays visible but disabled, so it reads as a status
// and emits no click.
void CommentsBanner::setState(bool loading, bool moreToLoad, qsizetype count)
{
    setText(CommentsTexts::banner(loading, moreToLoad, count));
    progress_->setVisible(loading);
    load_->setVisible(!loading);
    load_->setText(CommentsTexts::bannerButton(moreToLoad));
    load_->setEnabled(moreToLoad);
}

// ---- CommentsMessage ---------------------------------------------------------------------------------

CommentsMessage::CommentsMessage(const QString& icon, hollin::ColourRole iconRole, QWidget* parent)
    : QWidget(parent)
{
    // A centred block of at most 520 wide; the wrapped texts fill its width, so they get the height
    // their lines need.
    auto* outer = new QHBoxLayout(this);
    hollin::setMargins(outer, 24);
    outer->addStretch(1);
    auto* block = new QWidget(this);
    hollin::setMaximumWidth(block, 520);
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    hollin::setSpacing(column, 12);
    // This stretch and its twin after the body share the spare height equally, which centres the
    // block vertically.
    column->addStretch(1);
    column->addWidget(new hollin::HollinIcon(icon, 56, iconRole, block), 0, Qt::AlignHCenter);
    title_ = new QLabel(block);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    hollin::setType(title_, hollin::TypeRole::titleLarge);
    column->addWidget(title_);
    body_ = new QLabel(block);
    body_->setTextFormat(Qt::PlainText);
    body_->setAlignment(Qt::AlignCenter);
    body_->setWordWrap(true);
    hollin::setType(body_, hollin::TypeRole::bodyMedium);
    hollin::setTextRole(body_, hollin::ColourRole::onSurfaceVariant);
    column->addWidget(body_);
    column->addStretch(1);
    // The factor of 100 against 1 on each side gives the block nearly all the width until it meets
    // its maximum; the outer stretches then split the rest. At a scale of one, 1000 inside the
    // margins leaves 240 on either side of a block 520 wide.
    outer->addWidget(block, 100);
    outer->addStretch(1);
}

void CommentsMessage::setTexts(const QString& title, const QString& body)
{
    title_->setText(title);
    body_->setText(body);
}

} // namespace corvalis

#include "moc_comments_widgets.cpp"
