#pragma once

#include "app/features/analytics/chart_geometry.h"
#include "app/features/analytics/video_stats_analytics.h"

#include <QFrame>
#include <QList>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace corvalis {

// The series colours of the charts, by the theme's brightness.
struct SeriesColour {
    QRgb dark;
    QRgb light;
    QColor current() const;
};
namespace chart_colours {
inline constexpr SeriesColour blue { 0xFF60A5FA, 0xFF2563EB };
inline constexpr SeriesColour red { 0xFFF87171, 0xFFDC2626 };
inline constexpr SeriesColour amber { 0xFFFBBF24, 0xFFD97706 };
inline constexpr SeriesColour green { 0xFF4ADE80, 0xFF15803D };
} // namespace chart_colours

// The rounded, outlined surface behind every card of the charts view.
void paintCardBackground(QWidget* card);

// A chart's drawing area: the full width it is given by a fixed height, painted from the marks its layout
// function gives for that size. It paints vectors only (no cached images), so it stays sharp at every zoom
// level, and reads the theme's colours each time it paints. The pointer's tooltip names the mark under it.
class ChartCanvas : public QWidget {
    Q_OBJECT
public:
    struct Style {
        SeriesColour bars = chart_colours::blue;
        std::optional<SeriesColour> line;
        double lineWidth = 2;
        std::optional<SeriesColour> dots;
        double dotOpacity = 1;
    };
    using Layout = std::function<chart_geometry::ChartMarks(QSizeF)>;

    ChartCanvas(int height, Style style, QWidget* parent = nullptr);

    // Takes a new layout; the marks are made again at the next paint.
    void setPlot(Layout layout);
    // The marks for the current size (made once per size and layout).
    const chart_geometry::ChartMarks& marks() const;
    QString tipAt(QPointF point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Layout layout_;
    Style style_;
    mutable std::optional<chart_geometry::ChartMarks> marks_;
    mutable QSize marksSize_;
};

// One chart on a card: its title, an optional colour legend, a gap of 8 and the drawing area.
class ChartCard : public QFrame {
    Q_OBJECT
public:
    struct LegendEntry {
        SeriesColour colour;
        QString label;
    };

    ChartCard(const QString& title, QList<LegendEntry> legend, int height, ChartCanvas::Style style,
        QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QWidget* legend() const { return legend_; } // none without entries
    ChartCanvas* canvas() const { return canvas_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QWidget* legend_ = nullptr;
    ChartCanvas* canvas_ = nullptr;
};

class WeeklyViewsChart : public ChartCard {
    Q_OBJECT
public:
    explicit WeeklyViewsChart(QList<WeekBucket> weeks = {}, QWidget* parent = nullptr);
    // Repaints only when `weeks` is another list than the one shown.
    void setWeeks(QList<WeekBucket> weeks);

private:
    QList<WeekBucket> weeks_;
};

class CadenceChart : public ChartCard {
    Q_OBJECT
public:
    explicit CadenceChart(QList<WeekBucket> weeks = {}, QWidget* parent = nullptr);
    void setWeeks(QList<WeekBucket> weeks);

private:
    QList<WeekBucket> weeks_;
};

class ViewsScatterChart : public ChartCard {
    Q_OBJECT
public:
    ViewsScatterChart(QList<ScatterPoint> points, int window, QWidget* parent = nullptr);
    void setPoints(QList<ScatterPoint> points);

private:
    QList<ScatterPoint> points_;
};

class EngagementChart : public ChartCard {
    Q_OBJECT
public:
    explicit EngagementChart(QList<WeekBucket> weeks = {}, QWidget* parent = nullptr);
    void setWeeks(QList<WeekBucket> weeks);

private:
    QList<WeekBucket> weeks_;
};

} // namespace corvalis
