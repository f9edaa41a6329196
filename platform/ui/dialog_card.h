#pragma once

#include "hollin_design/hollin_button.h"

#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace corvalis {

// Lays out a Material dialog's card on a widget: 24 of padding, the title (headline small), the body, and
// a row of text buttons at the bottom right, in the order they are added. Show the card with ModalOverlay,
// which draws it on the high surface container with corners of 28; its buttons call the overlay's finish().
//
//     auto* card = new QWidget;
//     DialogCard layout(card, QStringLiteral("Rename watch list"));
//     layout.body()->addWidget(new hollin::HollinTextField(QStringLiteral("Name"), card));
//     QPushButton* cancel = layout.addButton(QStringLiteral("Cancel"));
//     auto* overlay = new ModalOverlay(from, card);
//     overlay->open();
class DialogCard {
public:
    DialogCard(QWidget* card, const QString& title);

    QLabel* title() const { return title_; }
    QVBoxLayout* body() const { return body_; }
    // A wrapped paragraph; hidden when the text is empty.
    QLabel* addText(const QString& text);
    // A text button; make it read as destructive with setDestructive(true).
    hollin::HollinButton* addButton(const QString& label);

private:
    QWidget* card_ = nullptr;
    QLabel* title_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
};

} // namespace corvalis
