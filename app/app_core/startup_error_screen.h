#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvalis {

// What the app shows, alone, when the cloud could not be brought up: nothing else runs and no sign-in is
// possible. It wears the stored look, and offers to try again or to quit.
class StartupErrorScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kTitle = "Corvalis failed to start";

    explicit StartupErrorScreen(const QString& message, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* quitButton() const { return quit_; }

signals:
    // Start-up runs the failed step again; this screen goes away when it does.
    void retryRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyFonts();

    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* quit_ = nullptr;
};

} // namespace corvalis
