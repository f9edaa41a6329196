#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QPushButton;

namespace corvalis {

struct ConfirmRequest {
    QString title;
    QString text;
    QString confirmLabel;
    bool destructive = false; // the confirm button reads in the error colour
};

// The card of a question with "Cancel" and one confirm button.
class ConfirmDialog : public QWidget {
    Q_OBJECT
public:
    // The red of a confirm button that deletes or removes something: the look's error role.
    static QColor destructiveColour();

    explicit ConfirmDialog(const ConfirmRequest& request, QWidget* parent = nullptr);

    // Asks over `from`'s window. True only for the confirm button; "Cancel", a click on the scrim,
    // Escape or the window going away answer false.
    static QCoro::Task<bool> ask(QWidget* from, ConfirmRequest request);

    // Tests answer here instead of showing the dialog; an empty function shows it again.
    static void setTestHook(std::function<bool(const ConfirmRequest&)> hook);

    QLabel* titleLabel() const { return title_; }
    QLabel* textLabel() const { return text_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

private:
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace corvalis
