/*
 * Builds a centred column of icon, text and optional button, held in the middle by a stretch at
 * each end. The constructor sets up the layout that setAction() later inserts into, finding the
 * place from the text's position. Margins, gaps and the text's greatest width go through the
 * metrics helpers, which keep the 100 % values for rescaling.
 */
#include "hollin_design/hollin_empty_state.h"

#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_metrics.h"

#include <QLabel>
#include <QVBoxLayout>

namespace hollin {

HollinEmptyState::HollinEmptyState(const QString& iconName, const QString& text, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("hollinEmptyState"));
    auto* column = new QVBoxLayout(this);
    setMargins(column, 24);
    column->setSpacing(0);
    column->addStretch(1);
    icon_ = new HollinIcon(iconName, 48, ColourRole::onSurfaceVariant, this);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    addGap(column, 16);
    text_ = new QLabel(text, this);
    text_->setObjectName(QStringLiteral("emptyStateText"));
    text_->setAlignment(Qt::AlignHCenter);
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    setType(text_, TypeRole::bodyLarge);
    setTextRole(text_, ColourRole::onSurfaceVariant);
    // Qualified, since inside the class the plain name would find QWidget's own, which takes 480
    // as pixels and ignores the zoom.
    hollin::setMaximumWidth(text_, 480);
    column->addWidget(text_, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void HollinEmptyState::setText(const QString& text) { text_->setText(text); }

HollinButton* HollinEmptyState::setAction(const QString& label)
{
    if (label.isEmpty()) {
        delete action_;
        action_ = nullptr;
        return nullptr;
    }
    if (!action_) {
        action_ = new HollinButton(label, HollinButton::Variant::tonal, this);
        action_->setObjectName(QStringLiteral("emptyStateAction"));
        auto* column = static_cast<QVBoxLayout*>(layout());
        // After the text, before the closing stretch.
        const int at = column->indexOf(text_) + 1;
        auto* gap = new QWidget(this);
        hollin::setFixedHeight(gap, 16);
        // The column holds stretch, icon, gap, text, stretch, so on a first call the text is at 3,
        // the gap goes in at 4 and the button at 5, which leaves the closing stretch at 6.
        column->insertWidget(at, gap);
        column->insertWidget(at + 1, action_, 0, Qt::AlignHCenter);
    }
    action_->setText(label);
    action_->updateGeometry();
    return action_;
}

} // namespace hollin

#include "moc_hollin_empty_state.cpp"
