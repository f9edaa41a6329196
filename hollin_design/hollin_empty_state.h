#pragma once

#include <QWidget>

class QLabel;

namespace hollin {

class HollinButton;
class HollinIcon;

// What a list or a page shows when it has nothing yet: a large icon, a centred text, and optionally one
// action.
//
//     auto* empty = new HollinEmptyState(QStringLiteral("bookmark_border"),
//         QStringLiteral("No saved chats yet."), this);
//     QPushButton* add = empty->setAction(QStringLiteral("Import a replay"));
//     connect(add, &QPushButton::clicked, this, &MyList::importReplay);
class HollinEmptyState : public QWidget {
    Q_OBJECT
public:
    HollinEmptyState(const QString& iconName, const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    // Shows a tonal button under the text; an empty label removes it.
    HollinButton* setAction(const QString& label);

    HollinIcon* icon() const { return icon_; }
    QLabel* textLabel() const { return text_; }
    HollinButton* actionButton() const { return action_; }

private:
    HollinIcon* icon_ = nullptr;
    QLabel* text_ = nullptr;
    HollinButton* action_ = nullptr;
};

} // namespace hollin
