#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace corvalis {

class SavedPrefsStore;
class TitleBar;

// The page of a destination whose screen is not part of this build: its title and a line saying so.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kNotAvailable = "Not available in this build yet.";

    enum class Kind {
        // A branch of the shell: the drawer's menu before the title, the header actions after it.
        shellBranch,
        // Pushed over the shell: a back button that closes it.
        pushed,
        // A route of its own outside the shell: a back button that leads to the Watch branch.
        standalone,
    };

    // `prefs` and `drawerPath` are used by shell branches only.
    PlaceholderPage(const QString& title, Kind kind, SavedPrefsStore* prefs = nullptr,
        const QString& drawerPath = {}, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    TitleBar* titleBar() const { return titleBar_; }
    QLabel* message() const { return message_; }
    // Where a page built on this one adds its own rows, above the message.
    QVBoxLayout* body() const { return body_; }

private:
    Kind kind_;
    TitleBar* titleBar_ = nullptr;
    QLabel* message_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

} // namespace corvalis
