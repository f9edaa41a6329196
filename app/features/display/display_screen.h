#pragma once

#include "app/features/display/display_channel_repository.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace corvalis {

class MessageListView;
class SavedPrefsStore;

namespace cloud {
class CloudAuth;
class CloudFirestore;
} // namespace cloud

// The "/display" page: the messages the Watch screen sends, large and without controls, for a second
// screen signed in to the same account. Signed out it asks to sign in; signed in it follows the user's
// display document and shows its messages while it is visible and holds any, else the idle view. A
// snapshot that cannot be read, or a listener that stops, keeps what is shown.
//
// With no controls on the page, Escape and the mouse's back button are the way out: they return to the
// location the user came from (the Watch screen when the app started here).
class DisplayScreen : public QWidget {
    Q_OBJECT
public:
    // The bounds of the messages' text scale, whatever the app-wide zoom.
    static constexpr double kMinTextScale = 1.15;
    static constexpr double kMaxTextScale = 1.6;

    struct Options {
        // Taken from the dependency holder when the page is first shown, when null.
        cloud::CloudAuth* auth = nullptr;
        cloud::CloudFirestore* firestore = nullptr;
        // The app-wide zoom's source; none means a zoom of 1.
        SavedPrefsStore* prefs = nullptr;
    };

    explicit DisplayScreen(QWidget* parent = nullptr);
    DisplayScreen(Options options, QWidget* parent = nullptr);
    ~DisplayScreen() override;

    enum class View { signedOut, idle, messages };
    View view() const;

    // As a person reads them.
    QLabel* signedOutLabel() const { return signedOut_; }
    QLabel* idleHeading() const { return idleHeading_; }
    QLabel* idleText() const { return idleText_; }
    QLabel* sourceBand() const { return band_; }
    MessageListView* messageList() const { return list_; }
    // How large the messages are drawn, relative to the normal text size.
    double messageTextScale() const;

    // The text scale the messages take for a system (app-wide) scale.
    static double clampedTextScale(double systemScale);
    // The app-wide zoom the page is drawn at; followed from the preferences store when it has one.
    void setAppZoom(double zoom);

    // Back to where the user came from.
    void leave();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectServices();
    void rebuild();
    void showState();
    void followZoom();
    void applyZoom();
    void applyColours();

    Options options_;
    bool connected_ = false;
    double appZoom_ = 1.0;
    std::unique_ptr<DisplayChannelRepository> repository_;
    QPointer<DisplayChannelWatch> watch_;
    QString watchedUid_;
    std::optional<DisplayChannelState> state_;

    QStackedWidget* pages_ = nullptr;
    QLabel* signedOut_ = nullptr;
    QWidget* idle_ = nullptr;
    QLabel* idleIcon_ = nullptr;
    QLabel* idleHeading_ = nullptr;
    QLabel* idleText_ = nullptr;
    QWidget* messages_ = nullptr;
    QLabel* band_ = nullptr;
    MessageListView* list_ = nullptr;
};

} // namespace corvalis
