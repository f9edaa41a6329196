#pragma once

#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace corvalis {

// Lays out a dialog's card on a widget: the title, the body, and a row of text buttons at the right, in
// the order they are added. Show the card with ModalOverlay; its buttons call the overlay's finish().
class DialogCard {
public:
    DialogCard(QWidget* card, const QString& title);

    QLabel* title() const { return title_; }
    QVBoxLayout* body() const { return body_; }
    // A wrapped paragraph; hidden when the text is empty.
    QLabel* addText(const QString& text);
    QPushButton* addButton(const QString& label);

private:
    QWidget* card_ = nullptr;
    QLabel* title_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
};

} // namespace corvalis
