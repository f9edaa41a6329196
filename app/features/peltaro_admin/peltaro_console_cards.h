#pragma once

#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "app/features/peltaro_admin/peltaro_records.h"
#include "hollin_design/theme_colours.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QProgressBar;
class QPushButton;
class QToolButton;

namespace hollin {
class HollinDropdown;
}

namespace corvalis {

namespace patterns {
class MiniPatternSpark;
}

// The small views of the alert service's console. Each shows what it is given and reports the
// administrator's choices through the actions it was given; none keeps state or calls the service. The
// four cards sit on the kit's surface card and take their colours from the current look's roles; the
// console builds them again when the look changes.

namespace console {

// What a card reads; pure, so the texts can be checked without drawing.
QString targetLabel(const PeltaAdminChannel& channel); // title, else handle, else the id
double quotaFraction(const PeltaQuota& quota); // used ÷ total within 0 … 1; 0 without a total
QString quotaLine(const PeltaQuota& quota);
QString countsLine(const PeltaAdminChannel& channel);
QString countsTooltip(const PeltaAdminChannel& channel);
// Whether the card shows the go-live sparkline with its summary.
bool showsSpark(const PeltaAdminChannel& channel);
QString requestTitle(const PeltaRequest& request);
std::optional<QString> requestSecondLine(const PeltaRequest& request);
QString requestCountLine(const PeltaRequest& request);
// "Resets " and the service's own text as it came ("Resets 2026-12-18T08:00:00Z", "Resets midnight PT"): the
// service chooses its form, and an admin compares it with the service's own logs.
QString resetsLine(const QString& resetsAt);

struct StatusLook {
    QString text;
    QColor colour;
};
// The status chip's text and colour, from the roles of `roles`.
StatusLook statusLook(const QString& status, const hollin::GeneratedScheme& roles);

// The roles of what is drawn on the console's cards: the current look's.
const hollin::GeneratedScheme& cardRoles();

// The Approve button's green and the held chip's orange.
inline constexpr QRgb kApproveGreen = 0xFF388E3C;
inline constexpr QRgb kHeldOrange = 0xFFF57C00;
inline constexpr QRgb kLiveRed = 0xFFF44336;

} // namespace console

// A request's status as a small rounded label in the status colour on a tint of it.
class StatusChip : public QLabel {
    Q_OBJECT
public:
    explicit StatusChip(const QString& status, QWidget* parent = nullptr);
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

// The pending count on the Requests tab: a pill of the error colour at least 20 wide.
class CountBadge : public QLabel {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 20;
    explicit CountBadge(int count, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label on a small rounded panel with its explanation below, for the help sheet.
class HelpRow : public QWidget {
    Q_OBJECT
public:
    HelpRow(const QString& label, const QString& explanation, QWidget* parent = nullptr);
    QLabel* labelText() const { return label_; }
    QLabel* explanationText() const { return explanation_; }

private:
    QLabel* label_ = nullptr;
    QLabel* explanation_ = nullptr;
};

// Choose a channel and fire a test alert of one kind at the test devices that follow it.
class TestAlertCard : public QWidget {
    Q_OBJECT
public:
    TestAlertCard(const QList<PeltaAdminChannel>& channels, const std::optional<QString>& selected, bool busy,
        std::function<void(const QString&)> onSelect, std::function<void(TestAlertKind)> onFire,
        QWidget* parent = nullptr);

    hollin::HollinDropdown* channelBox() const { return box_; }
    QPushButton* liveButton() const { return live_; }
    QPushButton* scheduledButton() const { return scheduled_; }
    QPushButton* newVideoButton() const { return newVideo_; }

private:
    hollin::HollinDropdown* box_ = nullptr;
    QPushButton* live_ = nullptr;
    QPushButton* scheduled_ = nullptr;
    QPushButton* newVideo_ = nullptr;
};

// The state of the service's pool of API keys.
class QuotaCard : public QWidget {
    Q_OBJECT
public:
    explicit QuotaCard(const PeltaQuota& quota, QWidget* parent = nullptr);

    QProgressBar* bar() const { return bar_; }
    QLabel* line() const { return line_; }
    QLabel* resetsLine() const { return resets_; }

private:
    QProgressBar* bar_ = nullptr;
    QLabel* line_ = nullptr;
    QLabel* resets_ = nullptr;
};

struct ChannelCardActions {
    std::function<void()> refreshRate;
    std::function<void()> vet;
    std::function<void()> remove;
    std::function<void()> viewPattern;
    std::function<void()> donationMonitor;
    std::function<void()> viewDonations;
};

// One catalogue channel: who it is, how much it is wanted, how often it is checked, and its controls.
class ChannelCard : public QWidget {
    Q_OBJECT
public:
    // `offsetMinutes` is the present local offset from UTC, for the go-live sparkline.
    ChannelCard(const PeltaAdminChannel& channel, const QString& cadenceLabel, ChannelCardActions actions,
        int offsetMinutes, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* handleLabel() const { return handle_; }
    QLabel* countsLabel() const { return counts_; }
    QLabel* statusLabel() const { return status_; }
    QToolButton* actionsButton() const { return actionsButton_; }
    patterns::MiniPatternSpark* spark() const { return spark_; }
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* cadenceChip() const { return cadence_; }
    QPushButton* vetChip() const { return vet_; }
    QPushButton* patternChip() const { return pattern_; }
    QPushButton* donationsChip() const { return donations_; }
    QPushButton* viewDonationsChip() const { return viewDonations_; }

private:
    QLabel* title_ = nullptr;
    QLabel* handle_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* status_ = nullptr;
    QToolButton* actionsButton_ = nullptr;
    patterns::MiniPatternSpark* spark_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* cadence_ = nullptr;
    QPushButton* vet_ = nullptr;
    QPushButton* pattern_ = nullptr;
    QPushButton* donations_ = nullptr;
    QPushButton* viewDonations_ = nullptr;
};

// A user's request for a new catalogue channel, with the answers still open to it.
class RequestCard : public QWidget {
    Q_OBJECT
public:
    RequestCard(const PeltaRequest& request, std::function<void()> onApprove, std::function<void()> onHold,
        std::function<void()> onRefuse, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* secondLabel() const { return second_; }
    QLabel* countLabel() const { return count_; }
    StatusChip* statusChip() const { return chip_; }
    QPushButton* approveButton() const { return approve_; }
    QPushButton* holdButton() const { return hold_; }
    QPushButton* refuseButton() const { return refuse_; }

private:
    QLabel* title_ = nullptr;
    QLabel* second_ = nullptr;
    QLabel* count_ = nullptr;
    StatusChip* chip_ = nullptr;
    QPushButton* approve_ = nullptr;
    QPushButton* hold_ = nullptr;
    QPushButton* refuse_ = nullptr;
};

} // namespace corvalis
