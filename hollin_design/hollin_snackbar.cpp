/*
 * Builds and paints a one-row message bar: a wrapping label that takes the spare width, then an
 * action button and a close button that start hidden. Clicks on the two buttons leave as the bar's
 * own signals, so the owner decides what happens and the bar does not hide itself. Sizes are given
 * at 100 % zoom and scaled, and the height follows the width the text has to wrap in.
 */
#include "hollin_design/hollin_snackbar.h"

#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_icon_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace hollin {

HollinSnackbar::HollinSnackbar(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("noticeBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    setMargins(row, 16, 4, 8, 4);
    setSpacing(row, 4);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("noticeText"));
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    setType(text_, TypeRole::bodyMedium);
    setTextRole(text_, ColourRole::inverseOnSurface);
    hollin::setMinimumHeight(text_, 40);
    row->addWidget(text_, 1);
    action_ = new HollinButton(QString(), HollinButton::Variant::text, this);
    action_->setObjectName(QStringLiteral("noticeAction"));
    action_->setContentRole(ColourRole::inversePrimary);
    action_->hide();
    row->addWidget(action_, 0, Qt::AlignVCenter);
    close_ = new HollinIconButton(QStringLiteral("close"), QStringLiteral("Close"), this);
    close_->setObjectName(QStringLiteral("noticeClose"));
    close_->setRole(ColourRole::inverseOnSurface);
    close_->hide();
    row->addWidget(close_, 0, Qt::AlignVCenter);
    connect(action_, &QPushButton::clicked, this, &HollinSnackbar::actionTriggered);
    connect(close_, &QAbstractButton::clicked, this, &HollinSnackbar::closeRequested);
}

void HollinSnackbar::setText(const QString& text) { text_->setText(text); }

QString HollinSnackbar::text() const { return text_->text(); }

void HollinSnackbar::setAction(const QString& label)
{
    // The button is enabled again on every call, so one that was disabled through actionButton()
    // answers clicks once a new label is set.
    action_->setText(label);
    action_->setVisible(!label.isEmpty());
    action_->setEnabled(true);
}

void HollinSnackbar::setClosable(bool closable) { close_->setVisible(closable); }

int HollinSnackbar::heightForWidth(int width) const
{
    // One line of text gives the label's 40 minimum plus 4 above and below, which is the 48 floor;
    // wrapped text grows past it.
    return std::max(dp(48), layout()->totalHeightForWidth(width));
}

QSize HollinSnackbar::sizeHint() const
{
    const int w = dp(kMaxWidth);
    return QSize(w, heightForWidth(w));
}

void HollinSnackbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), dp(4), dp(4));
    painter.fillPath(card, role(ColourRole::inverseSurface));
}

} // namespace hollin

#include "moc_hollin_snackbar.cpp"
