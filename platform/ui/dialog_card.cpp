#include "platform/ui/dialog_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvalis {

DialogCard::DialogCard(QWidget* card, const QString& title)
    : card_(card)
{
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);

    title_ = new QLabel(title, card);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setWordWrap(true);
    QFont font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    title_->setFont(font);
    title_->setVisible(!title.isEmpty());
    layout->addWidget(title_);

    body_ = new QVBoxLayout;
    body_->setSpacing(12);
    layout->addLayout(body_);

    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(8);
    buttons_->addStretch(1);
    layout->addLayout(buttons_);
}

QLabel* DialogCard::addText(const QString& text)
{
    auto* label = new QLabel(text, card_);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    label->setVisible(!text.isEmpty());
    body_->addWidget(label);
    return label;
}

QPushButton* DialogCard::addButton(const QString& label)
{
    auto* button = new QPushButton(label, card_);
    button->setFlat(true);
    button->setAutoDefault(false);
    buttons_->addWidget(button);
    return button;
}

} // namespace corvalis
