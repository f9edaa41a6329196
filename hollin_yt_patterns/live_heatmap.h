#pragma once

#include "hollin_yt_patterns/pattern_models.h"
#include "hollin_yt_patterns/pattern_palette.h"
#include "platform/time/clock.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

namespace corvalis::patterns {

// What one cell of the read-only grid shows.
struct HeatCell {
    QColor colour;
    bool hatched = false;

    bool operator==(const HeatCell&) const = default;
};

// The cell of local slot `slot`. In class mode (showClasses) a slot that the class list has takes its
// class's colour, hatched for asleep; every other cell takes the ramp colour of its count, or the empty
// colour, and is never hatched.
HeatCell liveHeatCell(const PatternPalette& palette, const QList<qint64>& counts,
    const std::optional<QList<SlotClass>>& classes, bool showClasses, int slot);

// "Tue 09:00 — 3 go-lives"; in class mode "Tue 09:00 — Tight · ~1 min · 3 go-lives", the class being
// unknown ("Learning…") where the list has no entry; a count of 0 reads "never seen live" outside class
// mode and adds nothing inside it.
QString liveHeatTooltip(
    const QList<qint64>& counts, const std::optional<QList<SlotClass>>& classes, bool showClasses, int slot);

// The weekly 7 × 24 grid of go-live counts or of slot classes, in local time. Its owner hands it new data
// whenever the data changes; only the cells whose look changed are repainted. A cell's tooltip shows
// once the pointer has rested on it for 250 ms.
class LiveHeatmap : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTooltipDelay { 250 };

    explicit LiveHeatmap(QWidget* parent = nullptr, Clock& clock = Clock::system());
    ~LiveHeatmap() override;

    void setData(QList<qint64> counts, std::optional<QList<SlotClass>> classes = std::nullopt,
        bool showClasses = false);

    const QList<qint64>& counts() const { return counts_; }
    bool showsClasses() const { return showClasses_; }
    double cellSize() const;
    // The cells as last computed, by local slot.
    const QList<HeatCell>& cells() const { return cells_; }
    // The tooltip text on show, empty when none is shown.
    QString visibleTooltip() const { return visibleTooltip_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recompute(bool repaintAll);
    void hideTooltip();
    void showTooltip();
    QRectF widgetRectOf(int slot) const;

    QList<qint64> counts_;
    std::optional<QList<SlotClass>> classes_;
    bool showClasses_ = false;
    QList<HeatCell> cells_;
    std::unique_ptr<ClockTimer> tooltipTimer_;
    std::optional<int> hoveredSlot_;
    QPoint hoverGlobal_;
    QString visibleTooltip_;
};

// Draws one cell: a rounded square (corner radius 2) in the colour and, when hatched, white lines at 22 %
// opacity, 1 pixel wide and 4 pixels apart, clipped to the square.
void paintHeatCell(QPainter& painter, const QRectF& rect, const HeatCell& cell);

} // namespace corvalis::patterns
