/*
 * Builds the common layout of a dialog on a widget the caller supplies: title on top, body in the
 * middle, buttons below. The constructor sets up the three areas, and the add methods append to
 * the body or the button row in call order. The object keeps plain pointers only, so it may be
 * dropped once the card is filled, but must not be used after the card is deleted.
 */
#include "platform/ui/dialog_card.h"

#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvalis {

DialogCard::DialogCard(QWidget* card, const QString& title)
    : card_(card)
{
    auto* layout = new QVBoxLayout(card);
    hollin::setMargins(layout, 24, 24, 24, 20);
    hollin::setSpacing(layout, 16);

    title_ = new QLabel(title, card);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setWordWrap(true);
    hollin::setType(title_, hollin::TypeRole::headlineSmall);
    hollin::setTextRole(title_, hollin::ColourRole::onSurface);
    // A hidden label takes no room in the layout, so a card without a title starts with its body.
    title_->setVisible(!title.isEmpty());
    layout->addWidget(title_);

    body_ = new QVBoxLayout;
    hollin::setSpacing(body_, 12);
    layout->addLayout(body_);

    buttons_ = new QHBoxLayout;
    hollin::setSpacing(buttons_, 8);
    // The stretch comes before any button and takes the spare width, which pushes the buttons to
    // the right.
    buttons_->addStretch(1);
    layout->addLayout(buttons_);
}

QLabel* DialogCard::addText(const QString& text)
{
    auto* label = new QLabel(text, card_);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    hollin::setType(label, hollin::TypeRole::bodyMedium);
    hollin::setTextRole(label, hollin::ColourRole::onSurfaceVariant);
    label->setVisible(!text.isEmpty());
    body_->addWidget(label);
    return label;
}

hollin::HollinButton* DialogCard::addButton(const QString& label)
{
    auto* button = new hollin::HollinButton(label, hollin::HollinButton::Variant::text, card_);
    buttons_->addWidget(button);
    return button;
}

} // namespace corvalis
