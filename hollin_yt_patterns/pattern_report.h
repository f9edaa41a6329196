#pragma once

#include "hollin_yt_patterns/pattern_models.h"
#include "platform/time/clock.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvalis::patterns {

class LiveHeatmap;

// Which data every section of the report uses, and what each section shows. Worked out afresh at every
// rebuild from the pattern, the chosen window, the moment and the local offset.
struct PatternReportPlan {
    static constexpr std::chrono::seconds kRecentWindow { 2'592'000 }; // 30 days
    static constexpr int kMinObservations = 3; // a section needs more than 2
    static constexpr int kTimelineLimit = 20;

    bool usesRecent = false;
    // The recent window was asked for but holds too few go-lives, so all-time data is shown.
    bool recentTooFew = false;
    QList<qint64> liveCounts; // local
    QList<qint64> uploadCounts; // local
    QList<qint64> scheduledCounts; // local
    qint64 liveCount = 0;
    qint64 uploadCount = 0;
    qint64 scheduledCount = 0;
    std::optional<QList<SlotClass>> localCadence;

    bool showsLearning() const { return liveCount < kMinObservations; }
    bool showsUploads() const { return !showsLearning() && uploadCount >= kMinObservations; }
    bool showsScheduled() const { return !showsLearning() && scheduledCount >= kMinObservations; }
    bool showsPolling() const { return !showsLearning() && localCadence.has_value(); }
    QString liveTitle() const;
    // The keys of the polling legend, in order: upload only when the cadence holds an upload slot.
    QList<SlotClass> legendClasses() const;

    static PatternReportPlan make(
        const ChannelPattern& pattern, PatternWindow window, const Timestamp& now, int offsetMinutes);
};

// The full read-out of one channel's pattern: status tiles, the window toggle, the weekly heatmaps, the
// recommended polling and the recent activity. It keeps no choice of its own: its owner hands it the
// pattern and the window and rebuilds it when either changes.
class PatternReport : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Clock* clock = nullptr; // the system clock when null
        // The present local offset from UTC in minutes, asked at each rebuild; the system's when empty.
        std::function<int()> offsetMinutes;
    };

    explicit PatternReport(Options options, QWidget* parent = nullptr);

    void setData(ChannelPattern pattern, PatternWindow window);
    void setOnWindowChanged(std::function<void(PatternWindow)> onWindowChanged)
    {
        onWindowChanged_ = std::move(onWindowChanged);
    }

    const ChannelPattern& pattern() const { return pattern_; }
    PatternWindow window() const { return window_; }

    // ---- texts ----------------------------------------------------------------------------------------
    // Whole minutes (halves away from zero): below 60 "5 min", else hours with one decimal unless whole:
    // "1.5 h", "2 h".
    static QString intervalText(qint64 milliseconds);
    // "59m ago", "1h ago", "23h ago", "1d ago".
    static QString ago(const Timestamp& then, const Timestamp& now);
    // "on time" within ±4 whole minutes, else "+12m late", "−1h 5m early".
    static QString driftLabel(std::chrono::milliseconds drift);
    // "HH:mm" in local time of an ISO-8601 text; "—" when absent or unreadable.
    static QString clockTime(const std::optional<QString>& iso);
    // "scheduled 19:00 → live 19:12 (+12m late)", for an event with a drift.
    static QString driftLine(const PatternEvent& event);
    // The six (or five) status tiles: label and value.
    static QList<QPair<QString, QString>> statusTiles(const ChannelPattern& pattern, const Timestamp& now);
    static QString learningText(qint64 liveCount);

    // ---- what is shown, for a person (and a test) to read ----------------------------------------------
    QList<QPair<QString, QString>> shownTiles() const;
    QPushButton* allTimeButton() const { return allTime_; }
    QPushButton* recentButton() const { return recent_; }
    // The bold section titles, top to bottom.
    QStringList sectionTitles() const;
    // The small muted notes, top to bottom.
    QStringList notes() const;
    QList<LiveHeatmap*> heatmaps() const;
    // Legend labels of the polling section.
    QStringList classLegend() const;
    bool showsLearningPlaceholder() const;
    // Title and age of each timeline row, and its drift line (empty when none).
    struct TimelineRow {
        QString title;
        QString driftLine;
        QString age;
    };
    QList<TimelineRow> timelineRows() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void chooseWindow(PatternWindow window);
    int offsetNow() const;

    Options options_;
    ChannelPattern pattern_;
    PatternWindow window_ = PatternWindow::allTime;
    std::function<void(PatternWindow)> onWindowChanged_;
    QVBoxLayout* outer_ = nullptr;
    QPointer<QWidget> content_;
    QPushButton* allTime_ = nullptr;
    QPushButton* recent_ = nullptr;
};

} // namespace corvalis::patterns
