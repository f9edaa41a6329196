#pragma once

#include "app/chat/repository/chat_repository_records.h"
#include "platform/time/timestamp.h"

#include <QColor>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;

namespace hollin {
struct HollinTheme;
}

namespace corvalis {

class Clock;
class ClockTimer;
class QuotaRing;

// The backend's estimate of the video service's quota as a coloured ring with the remaining units. It asks
// once after it is first drawn and then every 30 s while it exists; until an answer with a non-zero total
// arrives it shows nothing. Failed requests leave it as it was.
class QuotaMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRefreshInterval { 30 };
    static constexpr QRgb kOrange = 0xFFFF9800;

    explicit QuotaMeter(QWidget* parent = nullptr);
    ~QuotaMeter() override;

    // Error colour from 0.95 used, orange from 0.80, else primary.
    static QColor colourFor(double fractionUsed, const hollin::HollinTheme& theme);
    // "soon" when past, "45m" under an hour, "2h 5m" beyond; empty without a time.
    static QString resetIn(const std::optional<Timestamp>& at, const Timestamp& now);
    static QString tooltipFor(const QuotaStatus& status, const Timestamp& now);

    const std::optional<QuotaStatus>& status() const { return status_; }
    // True while the ring is on show.
    bool isShowingQuota() const;
    QString remainingText() const;
    QString resetText() const;
    QColor currentColour() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void start();
    QCoro::Task<void> fetch();
    void rebuild();
    Clock& clock();

    std::optional<QuotaStatus> status_;
    bool started_ = false;
    Clock* clock_ = nullptr;
    std::unique_ptr<ClockTimer> timer_;
    QWidget* body_ = nullptr;
    QuotaRing* ring_ = nullptr;
    QLabel* remaining_ = nullptr;
    QLabel* reset_ = nullptr;
};

} // namespace corvalis
