#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvalis {

// The API-key row's subtitle: with a key only its last four characters show (none of a key of four or
// fewer), since people share their screens.
QString apiKeySubtitle(const QString& key);

// The editor of the user's own YouTube Data API key. The field masks the key like a password, with a
// button to show it.
class ApiKeyDialog : public QWidget {
    Q_OBJECT
public:
    explicit ApiKeyDialog(const QString& currentKey, QWidget* parent = nullptr);

    // Asks over `from`'s window: the trimmed text for "Save", the empty text for "Remove", none for
    // "Cancel", a click beside the card, Escape or the window going away.
    static QCoro::Task<std::optional<QString>> ask(QWidget* from, QString currentKey);

    QLabel* titleLabel() const { return title_; }
    QLabel* explanation() const { return explanation_; }
    QLabel* fieldLabel() const { return fieldLabel_; }
    QLineEdit* field() const { return field_; }
    QAction* showKeyAction() const { return showKey_; }
    // Only while a key is set.
    QPushButton* removeButton() const { return remove_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

private:
    QLabel* title_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* fieldLabel_ = nullptr;
    QLineEdit* field_ = nullptr;
    QAction* showKey_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace corvalis
