#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QWidget;

namespace hollin {
class HollinSnackbar;
}

namespace corvalis {

class Clock;
class ClockTimer;

struct Notice {
    QString text;
    std::chrono::milliseconds duration { 4000 };
    // With an action the notice stays, whatever its duration, until the action is taken or the notice is
    // closed; it then carries a close button.
    QString actionLabel;
    std::function<void()> action;
};

// The short notices at the foot of one window, one at a time, as a Material snackbar: inset 16 from the
// window's edges, centred, at most 560 wide. A notice shown while another is up waits its turn, unless it
// replaces it. The host lives as long as its window, so a notice sent through a host taken before a sheet
// or screen closed still appears.
//
//     if (auto* notices = NoticeHost::of(this))
//         notices->show(QStringLiteral("Channel id copied"));
//     notices->show(Notice { QStringLiteral("This stream has ended. Save its chat?"), {},
//     QStringLiteral("Save"),
//         [this] { save(); } });
class NoticeHost : public QObject {
    Q_OBJECT
public:
    // One host per window; the app creates it with the window. Durations run on `clock` (the system clock
    // when null), which must outlive the host.
    explicit NoticeHost(QWidget* window, Clock* clock = nullptr);
    ~NoticeHost() override;

    // The host of the window that `widget` is in; none when that window has no host (or the widget has
    // left its window, as a closed sheet does).
    static NoticeHost* of(const QWidget* widget);

    void show(Notice notice);
    void show(const QString& text, std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
    // A notice about what `owner` shows (a session on a screen): it appears only while the owner is on
    // screen with no sheet or dialog open, and goes, shown or waiting, when the owner leaves the screen (is
    // hidden or deleted) or a sheet or dialog opens over the window. It never covers one.
    void showFor(QWidget* owner, Notice notice);
    // Takes back every notice shown or waiting for `owner`.
    void withdraw(const QWidget* owner);
    // Shows the notice at once in place of the one showing; the waiting ones stay queued.
    void replace(Notice notice);
    void replace(const QString& text, std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
    // Closes the notice showing; the next waiting one follows.
    void hideCurrent();

    bool isShowing() const;
    QString currentText() const;
    qsizetype queuedCount() const { return queue_.size(); }

    // The bar at the window's foot and its parts, as a person sees them.
    QFrame* bar() const;
    hollin::HollinSnackbar* snackbar() const { return bar_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        Notice notice;
        // Set for a notice shown for an owner; once that owner is deleted the entry is gone too.
        std::optional<QPointer<QWidget>> owner;
    };

    void enqueue(Entry entry);
    void showNext();
    void display(Entry entry);
    bool ownerAway(const Entry& entry) const;
    void dropAwayOwner();
    bool sheetOpen() const;
    void layoutBar();
    void runAction();

    QPointer<QWidget> window_;
    hollin::HollinSnackbar* bar_ = nullptr;
    std::unique_ptr<ClockTimer> timer_;
    std::optional<Entry> current_;
    quint64 serial_ = 0; // of the notice showing
    QList<Entry> queue_;
};

} // namespace corvalis
