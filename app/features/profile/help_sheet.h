#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace corvalis {

class BottomSheet;

// "Using Corvalis": how the app works, as a scrolling sheet with the product footer at its end.
class HelpSheet : public QWidget {
    Q_OBJECT
public:
    explicit HelpSheet(QWidget* parent = nullptr);

    // The help paragraphs, each starting with "• ", separated by an empty line.
    static QString helpText();

    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }

private:
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
};

// Opens the help sheet over `context`'s window: 70 % of the window's height, draggable between 40 % and 90 %.
BottomSheet* showHelpSheet(QWidget* context);

} // namespace corvalis
