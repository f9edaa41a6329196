#pragma once

#include "platform/time/clock.h"
#include "platform/time/timestamp.h"

#include "hollin_design/hollin_icon_button.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace hollin {
class HollinButton;
class HollinSwitch;
} // namespace hollin

namespace corvalis {

class MessageScheduler;
class SavedPrefsStore;

// The time to the scheduler's next post as minutes and two-digit seconds ("0:05", "75:00"): whole seconds
// from `now`, never below zero. None unless armed with a next fire time.
std::optional<QString> autoPostCountdown(bool armed, std::optional<Timestamp> nextFireAt, Timestamp now);
std::optional<QString> autoPostCountdown(const MessageScheduler& scheduler, Timestamp now);

// The header's auto-messages button. Armed: a green icon with a green dot and the tooltip "Auto-messages on",
// with " — next in m:ss" while a post is due, refreshed every second. Otherwise "Scheduled auto-messages".
// A click is its open action (clicked()).
class AutoMessagesButton : public hollin::HollinIconButton {
    Q_OBJECT
public:
    static QString tooltipFor(bool armed, const std::optional<QString>& countdown);

    explicit AutoMessagesButton(
        MessageScheduler& scheduler, Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~AutoMessagesButton() override;

    bool isTicking() const;
    bool showsArmed() const { return armed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    QPointer<MessageScheduler> scheduler_;
    Clock& clock_;
    std::unique_ptr<ClockTimer> tick_;
    bool armed_ = false;
};

// A word-wrapped label that shows at most a number of lines, the last one cut with an ellipsis.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClampedLabel(int maxLines, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text as shown at `width`, and its number of lines.
    QString clamped(int width, int* lines = nullptr) const;
    void reclamp();

    int maxLines_;
    QString full_;
};

// The sheet behind the auto-messages button: arm or disarm for this stream, the rules' summary, the way to
// the scheduled messages screen, and the newest five auto-posts. It follows the scheduler's and the store's
// changes; its countdown moves only when the scheduler notifies. The switch always shows whether the
// scheduler is armed: turning it on asks the arm action, which may be declined.
class AutoMessagesSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLogRows = 5;

    static QString subtitleFor(bool armed, const std::optional<QString>& countdown);
    // "You have no scheduled messages yet." or "2 of 3 rule(s) enabled."
    static QString summaryFor(int enabled, int total);

    AutoMessagesSheet(MessageScheduler& scheduler, SavedPrefsStore& prefs, Clock& clock = Clock::system(),
        QWidget* parent = nullptr);

    void setArmAction(std::function<void(bool armed)> arm) { arm_ = std::move(arm); }
    void setManageAction(std::function<void()> manage) { manage_ = std::move(manage); }

    hollin::HollinSwitch* armSwitch() const { return switch_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* summaryLabel() const { return summary_; }
    hollin::HollinButton* manageButton() const { return manageButton_; }
    QWidget* logSection() const { return log_; }
    // The log rows' texts, top to bottom.
    QStringList logTexts() const;

private:
    void refresh();
    void refreshSummary();

    QPointer<MessageScheduler> scheduler_;
    SavedPrefsStore& prefs_;
    Clock& clock_;
    std::function<void(bool)> arm_;
    std::function<void()> manage_;
    hollin::HollinSwitch* switch_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* summary_ = nullptr;
    hollin::HollinButton* manageButton_ = nullptr;
    QWidget* log_ = nullptr;
    QWidget* logRows_ = nullptr;
};

} // namespace corvalis
