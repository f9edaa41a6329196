/*
 * Checks the analytics charts on two levels. Most tests call the geometry functions directly with
 * made-up weeks or points and compare the resulting bars, lines, dots, labels and grid with
 * positions worked out by hand, which needs no widget. The others build the chart cards, grab
 * their canvases as images and look for the theme's colours, and ask for a tooltip. Week starts
 * and date labels depend on the local time zone, so init() pins it to UTC before every test and
 * cleanup() releases it and puts the light theme back.
 */
#include "app/features/analytics/analytics_charts.h"
#include "app/features/analytics/chart_geometry.h"
#include "hollin_design/hollin_themes.h"
#include "tests/app/features/analytics/time_zone.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>

using namespace corvalis;
using namespace corvalis::chart_geometry;
using corvalis::testing::PinnedTimeZone;

namespace {

// Dereferences the parse result without a check, so it is only for literals known to be valid.
Timestamp at(const QString& iso) { return *Timestamp::parseIso(iso); }

// n consecutive weeks from Monday 1 January 2024 (local), week i with i + 1 videos and 100 (i + 1) views.
QList<WeekBucket> weeks(int n)
{
    QList<WeekBucket> out;
    for (int i = 0; i < n; ++i) {
        const QDate monday = QDate(2024, 1, 1).addDays(7 * i);
        // With 100 views and 5 likes per video, every week averages 100 views and 50 likes per
        // thousand views, however many videos it has. Week 2, for example, starts on 15 January
        // with 3 videos, 300 views and 15 likes. The start is local midnight, so it depends on the
        // pinned zone.
        out.append(WeekBucket { Timestamp::fromQDateTime(monday.startOfDay(Qt::LocalTime)), i + 1,
            100LL * (i + 1), 5LL * (i + 1) });
    }
    return out;
}

QStringList texts(const QList<Label>& labels)
{
    QStringList out;
    for (const Label& label : labels)
        out.append(label.text);
    return out;
}

// The labels whose top is the week labels' line.
QList<Label> bottomLabels(const ChartMarks& marks, double h, double offset)
{
    QList<Label> out;
    for (const Label& label : marks.labels) {
        // Compares doubles exactly, which works because the expected height is the same simple
        // subtraction of whole numbers. The offset is 18 for the weekly charts and 14 for the
        // scatter chart.
        if (label.anchor.y() == h - offset)
            out.append(label);
    }
    return out;
}

// True as soon as one pixel has red, green and blue each within the tolerance. Alpha is ignored. A
// tolerance above 0 allows for blended edges and slightly transparent strokes.
bool hasColour(const QImage& image, const QColor& colour, int tolerance = 0)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance
                && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

} // namespace

class TestCharts : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test, and for each row of a data-driven
    // one.
    void init() { pinned_ = std::make_unique<PinnedTimeZone>("UTC"); }
    void cleanup()
    {
        pinned_.reset();
        // chartsRender may leave the dark theme applied, and the theme is shared by the whole
        // process, so it is reset here even when a test stops early at a failed check.
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    }

    // The step is the number of weeks divided by six, rounded up, which keeps the labels to six at
    // most. Seven weeks give a step of 2, thirteen a step of 3, and fifty-two a step of 9, whose
    // last label is week 45. No weeks must give an empty list.
    void labelledWeeks_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<int>>("labelled");
        QTest::newRow("none") << 0 << QList<int> {};
        QTest::newRow("one") << 1 << QList<int> { 0 };
        QTest::newRow("six: all") << 6 << QList<int> { 0, 1, 2, 3, 4, 5 };
        QTest::newRow("seven: every second") << 7 << QList<int> { 0, 2, 4, 6 };
        QTest::newRow("thirteen: every third") << 13 << QList<int> { 0, 3, 6, 9, 12 };
        QTest::newRow("fifty-two") << 52 << QList<int> { 0, 9, 18, 27, 36, 45 };
    }

    void labelledWeeks()
    {
        QFETCH(int, n);
        QFETCH(QList<int>, labelled);
        QCOMPARE(chart_geometry::labelledWeeks(n), labelled);
    }

    // A frame keeps 6 above the plot and 22 below it: 160 - 28 leaves 132, with the baseline at
    // 138. Half of the axis is 66 up from there, at 72. The four grid lines divide the plot into
    // thirds of 44, listed from the baseline upwards.
    void frameAndGrid()
    {
        const Frame frame { 160 };
        QCOMPARE(frame.plotHeight(), 132.0);
        QCOMPARE(frame.baseline(), 138.0);
        QCOMPARE(frame.y(50, 100), 72.0);
        QCOMPARE(gridYs(frame), (QList<double> { 138, 94, 50, 6 }));
    }

    void weeklyViewsWithOneWeek()
    {
        const QSizeF size(kMinWidth, 200);
        const ChartMarks marks = weeklyViews(weeks(1), size);
        // The slot is the whole plot (w - 80), so the one bar, 18 wide, is centred in it.
        QCOMPARE(marks.bars.size(), 1);
        QCOMPARE(marks.bars[0].width(), 18.0);
        QCOMPARE(marks.bars[0].center().x(), 40 + (kMinWidth - 80) / 2.0);
        QCOMPARE(marks.bars[0].top(), 6.0); // the one week is the axis top
        QCOMPARE(marks.bars[0].bottom(), 178.0);
        QCOMPARE(marks.line.size(), 1);
        QCOMPARE(marks.line[0].x(), marks.bars[0].center().x());
        QCOMPARE(marks.grid.size(), 4);
        QCOMPARE(marks.grid[0], (GridLine { 178, 40, kMinWidth - 40.0 }));
        // Left labels end at 36 (34 wide), right ones start at w - 38 (38 wide), each 6 above its line.
        const Label left = marks.labels[0];
        const Label right = marks.labels[1];
        QCOMPARE(left, (Label { "0", QPointF(36, 172), 34, Align::right }));
        QCOMPARE(right, (Label { "0", QPointF(kMinWidth - 38.0, 172), 38, Align::left }));
        // The left and right labels alternate, two for each grid line from the bottom up, so index
        // 6 is the left label of the fourth line. It shows the full 100 views of the only week.
        QCOMPARE(marks.labels[6].text, QStringLiteral("100")); // the left top
        const QList<Label> week = bottomLabels(marks, 200, 18);
        QCOMPARE(texts(week), QStringList { "01/01" });
        QCOMPARE(week[0].anchor.x(), marks.bars[0].center().x() - 14);
        QCOMPARE(week[0].maxWidth, 30.0);
    }

    // Four weeks in a plot of 520 get slots of 130. Sixty percent of that is 78, so the bar width
    // is capped at 18, and the first bar starts at 40 + (130 - 18) / 2 = 96.
    void weeklyViewsSlotsAndRightAxis()
    {
        const QSizeF size(600, 200);
        QList<WeekBucket> data = weeks(4);
        data[3].n = 0; // a week whose average counts as 0
        data[3].views = 0;
        const ChartMarks marks = weeklyViews(data, size);
        const double s = (600 - 80) / 4.0;
        const double b = std::min(0.6 * s, 18.0);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(marks.bars[i].left(), 40 + i * s + (s - b) / 2);
        const WeeklyTops tops = weeklyViewsTops(data);
        QCOMPARE(tops.views, 300.0);
        QCOMPARE(tops.average, 100.0);
        // A week without videos stays in the line with an average of 0, so the line drops to the
        // baseline instead of skipping the week.
        QCOMPARE(marks.line[3].y(), Frame { 200 }.baseline());
        // The tooltip belongs to the whole slot and not just the bar: the first bar is only a
        // third of the plot high and begins below y = 100, yet its week is found. x = 10 lies in
        // the left margin, where there is no week to show.
        QVERIFY(tipAt(marks, QPointF(40 + 0.5 * s, 100)).contains("01/01/2024"));
        QVERIFY(tipAt(marks, QPointF(40 + 2.5 * s, 100)).contains("3 videos"));
        QCOMPARE(tipAt(marks, QPointF(10, 100)), QString());
    }

    // An axis never tops out below 3, since its four lines stand at thirds and a smaller top would
    // give fractions or repeated labels. Likes without views give a rate of 0, which avoids
    // dividing by zero. Larger values pass through, as the 5 of the last line shows.
    void smallAxesTopAtThree()
    {
        QList<WeekBucket> flat = weeks(2);
        for (WeekBucket& week : flat) {
            week.views = 0;
            week.likes = 3; // likes but no views: rate 0
        }
        const WeeklyTops tops = weeklyViewsTops(flat);
        QCOMPARE(tops.views, 3.0);
        QCOMPARE(tops.average, 3.0);
        QCOMPARE(engagementRate(flat[0]), 0.0);
        QCOMPARE(engagementTop(flat), 3.0);
        QCOMPARE(cadenceTop(weeks(1)), 3.0);
        QCOMPARE(cadenceTop(weeks(5)), 5.0);
    }

    // Each axis labels its four lines with distinct values that are what the line stands for.
    void axisTicksNeverRepeat_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<int>("videos"); // in the busiest week
        QTest::addColumn<QStringList>("ticks");
        QTest::newRow("cadence, one video") << "cadence" << 1 << QStringList { "0", "1", "2", "3" };
        QTest::newRow("cadence, two videos") << "cadence" << 2 << QStringList { "0", "1", "2", "3" };
        QTest::newRow("cadence, six videos") << "cadence" << 6 << QStringList { "0", "2", "4", "6" };
        QTest::newRow("views, no views") << "views" << 0 << QStringList { "0", "1", "2", "3" };
        QTest::newRow("views, one view") << "views" << 1 << QStringList { "0", "1", "2", "3" };
        QTest::newRow("engagement, no views") << "engagement" << 0 << QStringList { "0", "1", "2", "3" };
    }

    void axisTicksNeverRepeat()
    {
        QFETCH(QString, chart);
        QFETCH(int, videos);
        QFETCH(QStringList, ticks);
        QList<WeekBucket> data = weeks(1);
        data[0].n = videos;
        // In the "views" rows the videos column serves as the view count too. In the other charts
        // the views stay at 0, which makes the engagement rate 0.
        data[0].views = chart == QLatin1String("views") ? videos : 0;
        data[0].likes = 0;
        const QSizeF size(400, 160);
        const ChartMarks marks = chart == QLatin1String("cadence") ? cadence(data, size)
            : chart == QLatin1String("views")                      ? weeklyViews(data, size)
                                                                   : engagement(data, size);
        QStringList left;
        // The weekly views chart labels both axes line by line; the others have one axis.
        const int step = chart == QLatin1String("views") ? 2 : 1;
        for (int i = 0; i < 4 * step; i += step)
            left.append(marks.labels[i].text);
        QCOMPARE(left, ticks);
    }

    // The cadence chart has one axis, so its margins are 26 on the left and 8 on the right, and
    // the single slot takes the remaining width less 34.
    void cadenceWithOneVideo()
    {
        const ChartMarks marks = cadence(weeks(1), QSizeF(kMinWidth, 160));
        QCOMPARE(marks.labels[0], (Label { "0", QPointF(22, 132), 20, Align::right }));
        QCOMPARE(marks.grid[0], (GridLine { 138, 26, kMinWidth - 8.0 }));
        const double s = kMinWidth - 34.0;
        QCOMPARE(marks.bars[0].center().x(), 26 + s / 2);
        // One video of an axis of three: the bar reaches the first line above the baseline.
        QCOMPARE(marks.bars[0].top(), marks.grid[1].y);
    }

    // Points run from edge to edge, so n weeks make n - 1 gaps: seven weeks at width 400 give 360
    // / 6 = 60, from 32 to 392. A single week has no gap to divide by and sits at the left edge.
    void engagementPoints()
    {
        const ChartMarks one = engagement(weeks(1), QSizeF(kMinWidth, 160));
        QCOMPARE(one.dots.size(), 1);
        QCOMPARE(one.dots[0].x(), 32.0);
        QCOMPARE(bottomLabels(one, 160, 18)[0].anchor.x(), 32.0 - 14);

        const ChartMarks seven = engagement(weeks(7), QSizeF(400, 160));
        const double s = (400 - 40) / 6.0;
        QCOMPARE(seven.dots.last().x(), 32 + 6 * s);
        QCOMPARE(seven.line, seven.dots);
        // Labels sit under their points, not in slots.
        const QList<Label> labels = bottomLabels(seven, 160, 18);
        QCOMPARE(labels.size(), 4);
        QCOMPARE(labels[1].anchor.x(), 32 + 2 * s - 14);
        QCOMPARE(one.dots[0].y(), 6.0); // rate 50 a thousand is the top
    }

    void scatterPlacement()
    {
        const QSizeF size(500, 220);
        // All at one instant: every dot at the left edge.
        QList<ScatterPoint> same(3, ScatterPoint { at("2024-03-01T10:00:00Z"), 10, 10.0 });
        for (const QPointF& dot : scatter(same, size).dots)
            QCOMPARE(dot.x(), 40.0);
        QCOMPARE(scatter(same.mid(0, 1), size).dots[0].x(), 40.0);

        // The times span four days, and the second point is one day in, a quarter of the way: 40 +
        // 452 / 4 = 153. It has the most views and so touches the top, but without an average it
        // gets a dot and no place in the line.
        QList<ScatterPoint> points { { at("2024-03-01T00:00:00Z"), 100, 100.0 },
            { at("2024-03-02T00:00:00Z"), 300, std::nullopt }, { at("2024-03-05T00:00:00Z"), 50, 150.0 } };
        const ChartMarks marks = scatter(points, size);
        QCOMPARE(marks.dots[0].x(), 40.0);
        QCOMPARE(marks.dots[2].x(), 500 - 8.0);
        QCOMPARE(marks.dots[1].x(), 40 + (500 - 48) / 4.0);
        QCOMPARE(marks.dots[1].y(), 6.0); // the top point
        // The point without an average is left out of the line.
        QCOMPARE(marks.line.size(), 2);
        QCOMPARE(marks.line[1].x(), marks.dots[2].x());
        const QList<Label> dates = bottomLabels(marks, 220, 14);
        QCOMPARE(dates.size(), 2);
        // The first date is aligned left and the last one right, so both labels stay within the
        // plot's edges.
        QCOMPARE(dates[0], (Label { "01/03/24", QPointF(40, 206), 48, Align::left }));
        QCOMPARE(dates[1], (Label { "05/03/24", QPointF(492, 206), 48, Align::right }));
        QVERIFY(tipAt(marks, marks.dots[1]).contains("300 views"));
    }

    void dateLabelsShowTheTimeAsHeld()
    {
        // Pinned on top of the UTC zone from init(). Kolkata is 5:30 ahead, so 20:00 UTC on Sunday
        // the 3rd is 01:30 on Monday the 4th. That moves the local date label by a day and the
        // week start to 04/03, where UTC would give 26/02.
        PinnedTimeZone kolkata("Asia/Kolkata");
        // 20:00 UTC is already the next day in Kolkata; a time read with a zone designator shows UTC.
        QCOMPARE(dateLabelText(at("2024-03-03T20:00:00Z")), QStringLiteral("03/03/24"));
        QCOMPARE(dateLabelText(at("2024-03-03T20:00:00Z").toLocal()), QStringLiteral("04/03/24"));
        // Week starts are local Mondays.
        QCOMPARE(weekLabelText(VideoStatsAnalytics::weekStartOf(at("2024-03-03T20:00:00Z"))),
            QStringLiteral("04/03"));
    }

    void narrowestWidthStaysInside_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("smallest") << kMinWidth;
        // The side margins alone add up to 80, so a width of 30 would leave a negative plot. Bars
        // may then reach up to 80, but their width must not fall below 0.
        QTest::newRow("narrower than the margins") << 30;
    }

    void narrowestWidthStaysInside()
    {
        QFETCH(int, width);
        const QSizeF size(width, 200);
        const QList<WeekBucket> data = weeks(52);
        QList<ScatterPoint> points;
        // After week 51 the index wraps to week 0, so the points aren't in time order. The added
        // milliseconds keep points of the same week apart.
        for (int i = 0; i < 60; ++i)
            points.append(ScatterPoint { data[i % 52].weekStart.addMillis(i), 10 * i, 5.0 * i });
        for (const ChartMarks& marks :
            { weeklyViews(data, size), cadence(data, size), engagement(data, size), scatter(points, size) }) {
            for (const QRectF& bar : marks.bars) {
                QVERIFY(bar.width() >= 0);
                QVERIFY(bar.left() >= 0 && bar.right() <= std::max<double>(width, 80));
            }
            QVERIFY(bottomLabels(marks, 200, 18).size() <= 6);
        }
    }

    void chartsRender_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << int(hollin::HollinThemeMode::light);
        QTest::newRow("dark") << int(hollin::HollinThemeMode::dark);
    }

    void chartsRender()
    {
        QFETCH(int, mode);
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode(mode)));
        const bool dark = hollin::HollinThemeMode(mode) == hollin::HollinThemeMode::dark;
        QCOMPARE(hollin::HollinThemes::current().dark, dark);
        QList<ScatterPoint> points;
        for (int i = 0; i < 40; ++i)
            points.append(ScatterPoint { at("2024-01-01T00:00:00Z").addMillis(qint64(i) * 86'400'000),
                100 + 37 * (i % 7), 100.0 + i });
        WeeklyViewsChart weekly(weeks(9));
        CadenceChart cadenceChart(weeks(9));
        ViewsScatterChart scatterChart(points, 21);
        EngagementChart engagementChart(weeks(9));
        QCOMPARE(scatterChart.titleLabel()->text(), QStringLiteral("Views per video over time (n=40)"));
        QCOMPARE(weekly.titleLabel()->text(), QStringLiteral("Weekly views: total vs average per video"));
        QVERIFY(weekly.legend() && !cadenceChart.legend());
        QCOMPARE(weekly.canvas()->height(), 200);
        QCOMPARE(cadenceChart.canvas()->height(), 160);
        QCOMPARE(scatterChart.canvas()->height(), 220);
        QCOMPARE(engagementChart.canvas()->height(), 160);

        const QColor blue = QColor::fromRgba(dark ? 0xFF60A5FA : 0xFF2563EB);
        const QColor green = QColor::fromRgba(dark ? 0xFF4ADE80 : 0xFF15803D);
        const QColor amber = QColor::fromRgba(dark ? 0xFFFBBF24 : 0xFFD97706);
        const struct {
            ChartCard* card;
            QColor colour;
        } cases[] = { { &weekly, blue }, { &cadenceChart, blue }, { &scatterChart, amber },
            { &engagementChart, green } };
        for (const auto& c : cases) {
            c.card->resize(640, c.card->sizeHint().height());
            c.card->show();
            // Grabbing the canvas makes it paint into an image, so the colours can be checked
            // without reading the screen.
            const QImage image = c.card->canvas()->grab().toImage();
            QVERIFY(!image.isNull());
            QVERIFY2(hasColour(image, c.colour, 12), qPrintable(c.card->titleLabel()->text()));
            c.card->hide();
        }
        // The pointer over a week's bar shows that week.
        weekly.show();
        const ChartMarks& marks = weekly.canvas()->marks();
        const QPoint over = marks.bars[2].center().toPoint();
        // The tooltip event is sent directly, which avoids waiting for a real hover. Bar 2 is the
        // week of 15 January with 3 videos and 300 views. Only the beginning of the text is
        // compared, leaving whatever follows free.
        QHelpEvent help(QEvent::ToolTip, over, weekly.canvas()->mapToGlobal(over));
        QApplication::sendEvent(weekly.canvas(), &help);
        QVERIFY2(QToolTip::text().startsWith(QStringLiteral("Week of 15/01/2024 · 3 videos · 300 views")),
            qPrintable(QToolTip::text()));
        QToolTip::hideText();
        weekly.hide();

        // The other theme's blue is nowhere in the bars.
        const QImage bars = weekly.canvas()->grab().toImage();
        // Uses zero tolerance, so only the exact blue of the other theme counts as a failure and
        // not a blended pixel near it.
        QVERIFY(!hasColour(bars, QColor::fromRgba(dark ? 0xFF2563EB : 0xFF60A5FA)));
    }

    // Empty input gives no labels and no grid, and a chart without data must still paint without
    // failing, which grabbing its canvas forces it to do.
    void emptyChartsDrawNothing()
    {
        QVERIFY(weeklyViews({}, QSizeF(400, 200)).labels.isEmpty());
        QVERIFY(scatter({}, QSizeF(400, 200)).grid.isEmpty());
        WeeklyViewsChart chart;
        chart.resize(400, 300);
        const QImage image = chart.canvas()->grab().toImage();
        QVERIFY(!image.isNull());
    }

private:
    // Holds a pin only between init() and cleanup(). It is a pointer so that the zone can be set
    // and released for each test, not once for the whole class.
    std::unique_ptr<PinnedTimeZone> pinned_;
};

// The application object has to be created before this is called, since the tests build widgets
// and send events. The return value is the number of failures.
int runChartTests(int argc, char** argv)
{
    TestCharts tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_charts.moc"
