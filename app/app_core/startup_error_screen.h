#pragma once

#include <QWidget>

class QLabel;

namespace corvalis {

// What the app shows, alone, when the cloud could not be brought up: nothing else runs and no sign-in is
// possible.
class StartupErrorScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kTitle = "Corvalis failed to start";

    explicit StartupErrorScreen(const QString& message, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

private:
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace corvalis
