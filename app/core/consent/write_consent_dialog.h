#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace corvalis {

// The card that explains, before the first write to the user's YouTube account, what the broad YouTube
// permission is used for: the action the user asked for, the five uses, and why Google's request reads
// broader than them.
class WriteConsentDialog : public QWidget {
    Q_OBJECT
public:
    // One use of the permission as the dialog lists it.
    struct Use {
        QString icon; // a Material icon name
        QString text;
    };
    static QList<Use> uses();
    static QString introText(const QString& actionText);

    explicit WriteConsentDialog(const QString& actionText, QWidget* parent = nullptr);

    // Asks over `from`'s window. True only for "Enable & continue"; "Not now", a click outside the card,
    // Escape or the window going away answer false.
    static QCoro::Task<bool> ask(QWidget* from, QString actionText);

    // Tests answer here instead of showing the dialog; an empty function shows it again.
    static void setTestHook(std::function<bool(const QString& actionText)> hook);

    QLabel* titleLabel() const { return title_; }
    QLabel* introLabel() const { return intro_; }
    QList<QLabel*> useIcons() const { return useIcons_; }
    QList<QLabel*> useLabels() const { return useLabels_; }
    QLabel* scopeNoteLabel() const { return scopeNote_; }
    QLabel* revokeLabel() const { return revoke_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QPushButton* notNowButton() const { return notNow_; }
    QPushButton* enableButton() const { return enable_; }

private:
    QLabel* title_ = nullptr;
    QLabel* intro_ = nullptr;
    QList<QLabel*> useIcons_;
    QList<QLabel*> useLabels_;
    QLabel* scopeNote_ = nullptr;
    QLabel* revoke_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPushButton* notNow_ = nullptr;
    QPushButton* enable_ = nullptr;
};

} // namespace corvalis
