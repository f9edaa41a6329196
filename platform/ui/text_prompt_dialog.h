#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvalis {

struct TextPromptRequest {
    QString title;
    QString hint;
    QString initialText;
    QString confirmLabel = QStringLiteral("Save");
    bool password = false; // typed text is masked, with a button to show it
};

// The card of a one-line question: the title, a focused field, "Cancel" and a confirm button.
class TextPromptDialog : public QWidget {
    Q_OBJECT
public:
    explicit TextPromptDialog(const TextPromptRequest& request, QWidget* parent = nullptr);

    // Asks over `from`'s window. The field's text as typed (callers trim it) on Enter or the confirm
    // button; none on "Cancel", a click on the scrim, Escape or the window going away.
    static QCoro::Task<std::optional<QString>> ask(QWidget* from, TextPromptRequest request);

    // Tests answer here instead of showing the dialog; an empty function shows it again.
    static void setTestHook(std::function<std::optional<QString>(const TextPromptRequest&)> hook);

    QLabel* titleLabel() const { return title_; }
    QLineEdit* field() const { return field_; }
    // Only for a password prompt: shows or masks the text.
    QAction* showTextAction() const { return showText_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

private:
    QLabel* title_ = nullptr;
    QLineEdit* field_ = nullptr;
    QAction* showText_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace corvalis
