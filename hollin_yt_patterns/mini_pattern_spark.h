#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace corvalis::patterns {

// Go-lives per local hour of the day: entry i of the first 168 adds to hour i mod 24.
QList<qint64> hourlyTotals(const QList<qint64>& localHistogram);

struct SparkBar {
    QRectF rect;
    double opacity = 1.0;
};

// The 24 bars of a spark `width` by `height` pixels: (width − 23) ÷ 24 wide with 1-pixel gaps, standing on
// the bottom edge, total ÷ max of the height (2 pixels for an empty hour) at an opacity of
// total ÷ max × 0.45 + 0.55 (0.15 for an empty hour); max is the largest total, at least 1.
QList<SparkBar> sparkBars(const QList<qint64>& totals, double width, double height);

// One line on when a channel usually goes live, as in "Usually live Su & Sa, evenings"; "Still learning…"
// while 2 or fewer go-lives were observed or the histogram holds none.
QString patternSummary(const QList<qint64>& localHistogram, qint64 observed);

// A 24-bar sparkline of go-lives per local hour, 22 pixels high.
class MiniPatternSpark : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 22;
    static constexpr int kNaturalWidth = 72;

    explicit MiniPatternSpark(QWidget* parent = nullptr);

    void setHistogram(const QList<qint64>& localHistogram);
    const QList<qint64>& totals() const { return totals_; }

    QSize sizeHint() const override { return { kNaturalWidth, kHeight }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<qint64> totals_;
};

} // namespace corvalis::patterns
