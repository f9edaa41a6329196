/*
 * Checks the widgets that draw weekly patterns, and the report built from them, by sending mouse
 * events, moving a manual clock and reading pixels or texts back. Most grid tests use a width of
 * 390, which gives cells of 15, so positions in the tests can be worked out by hand. Report tests
 * hand over a pattern with setData() and then ask the report for its titles, notes, tiles and
 * rows. The theme is shared by the whole process; tests that change it rely on cleanup() to put
 * the light one back.
 */
#include "hollin_design/hollin_themes.h"
#include "hollin_yt_patterns/editable_cadence_heatmap.h"
#include "hollin_yt_patterns/heatmap_geometry.h"
#include "hollin_yt_patterns/histogram_localise.h"
#include "hollin_yt_patterns/live_heatmap.h"
#include "hollin_yt_patterns/mini_pattern_spark.h"
#include "hollin_yt_patterns/pattern_palette.h"
#include "hollin_yt_patterns/pattern_report.h"
#include "platform/time/manual_clock.h"

#include <QPushButton>
#include <QTest>

using namespace corvalis;
using namespace corvalis::patterns;
using namespace std::chrono_literals;

// Needed for the slot column of the hit test, where an empty optional means that no cell was hit.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// A fixed present keeps ages and the 30-day window independent of the day on which the tests run.
const Timestamp kNow = Timestamp::fromMillis(1'717'400'000'000); // Monday 3 June 2024, 07:33 UTC

PatternEvent makeEvent(const char* kind, const Timestamp& at)
{
    PatternEvent e;
    e.kind = QString::fromLatin1(kind);
    e.at = at.toLocal();
    return e;
}

// This changes the look for every widget in the process, so a test calls it before it creates and
// paints its own widgets.
void setTheme(bool dark)
{
    hollin::HollinThemes::apply(
        hollin::HollinThemes::forMode(dark ? hollin::HollinThemeMode::dark : hollin::HollinThemeMode::light));
}

// The colour at the middle of a slot's square in a grid rendered at `width`.
QColor cellColour(QWidget& grid, int slot)
{
    // grab() paints the widget even when it was never shown. Cell rectangles are relative to the
    // grid area, so the origin is added to get widget coordinates; these are then used directly as
    // image pixels, which presumes a device pixel ratio of 1.
    const QImage image = grid.grab().toImage();
    const double cell = heatmap::cellSize(grid.width());
    const QPointF centre = heatmap::cellRect(slot, cell).center() + heatmap::gridOrigin();
    return image.pixelColor(centre.toPoint());
}

// The two button values differ on purpose: a move has no button that caused it, while `buttons`
// says which ones are held and so separates a drag from a mere hover. The event is delivered
// before the function returns, so the result can be checked right away.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, position, widget->mapToGlobal(position),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A channel with enough data for a full report: ten go-lives, six on Sunday and four on Saturday
// at 20:00 UTC, and fifty uploads. The single scheduled stream is too few for a section of its
// own. It has no events, no last edge and no median drift; tests add those they need.
ChannelPattern establishedPattern()
{
    ChannelPattern p;
    p.liveHistogram = QList<qint64>(kSlotsPerWeek, 0);
    p.liveHistogram[20] = 6;
    p.liveHistogram[6 * 24 + 20] = 4;
    p.liveObservations = 10;
    p.uploadHistogram = QList<qint64>(kSlotsPerWeek, 1);
    p.uploadObservations = 50;
    p.scheduledObservations = 1;
    p.slotCadence = QList<SlotClass>(kSlotsPerWeek, SlotClass::relaxed);
    p.slotCadence[20] = SlotClass::tight;
    // One asleep slot is enough to bring the asleep entry into the legend and the quiet-hours note
    // into the report.
    p.slotCadence[21] = SlotClass::asleep;
    p.effectiveBaseMs = 300000;
    p.liveStatus = QStringLiteral("live");
    return p;
}

} // namespace

// Each test builds its own widgets and clock. Where both are used, the clock is declared first, so
// that it outlives the widget that holds a reference or pointer to it.
class TstPatternViews : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, also when a check failed
    // and left the test early, so a dark row cannot colour the tests that follow.
    void cleanup() { setTheme(false); }

    // Between the limits the rows fit (width - 30) / 24: 390 gives 360 / 24 = 15 and 174 gives
    // exactly 6. A width of 100 would give less than 3 and is raised to 6, while 1000 would give
    // about 40 and is cut to 22.
    void cellSize_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("cell");
        QTest::newRow("narrow clamps to 6") << 100.0 << 6.0;
        QTest::newRow("exactly 6") << 174.0 << 6.0;
        QTest::newRow("in between") << 390.0 << 15.0;
        QTest::newRow("wide clamps to 22") << 1000.0 << 22.0;
    }

    void cellSize()
    {
        QFETCH(double, width);
        QTEST(heatmap::cellSize(width), "cell");
    }

    // The slot is the row times 24 plus the column, each found by dividing by 15, so (359.99,
    // 104.99) is row 6, column 23 and slot 167. The cells end at 360 by 105, and the end itself is
    // already outside. Slightly negative positions matter because cutting -0.01 to an integer
    // would give column 0.
    void hitTestingAtCellEdges_data()
    {
        QTest::addColumn<QPointF>("position"); // in grid-area coordinates, cell 15
        QTest::addColumn<std::optional<int>>("slot");
        QTest::newRow("top left corner") << QPointF(0, 0) << std::optional<int>(0);
        QTest::newRow("last point of the first cell") << QPointF(14.99, 14.99) << std::optional<int>(0);
        QTest::newRow("first point of the second hour") << QPointF(15, 0) << std::optional<int>(1);
        QTest::newRow("first point of Monday") << QPointF(0, 15) << std::optional<int>(24);
        QTest::newRow("in the gap after a square") << QPointF(14, 3) << std::optional<int>(0);
        QTest::newRow("last point of the grid") << QPointF(359.99, 104.99) << std::optional<int>(167);
        QTest::newRow("at the right edge") << QPointF(360, 10) << std::optional<int>();
        QTest::newRow("in the right margin") << QPointF(361, 10) << std::optional<int>();
        QTest::newRow("at the bottom edge") << QPointF(10, 105) << std::optional<int>();
        QTest::newRow("in the bottom margin") << QPointF(10, 106.5) << std::optional<int>();
        QTest::newRow("left of the grid") << QPointF(-0.01, 10) << std::optional<int>();
        QTest::newRow("above the grid") << QPointF(10, -0.5) << std::optional<int>();
    }

    void hitTestingAtCellEdges()
    {
        QFETCH(QPointF, position);
        QFETCH(std::optional<int>, slot);
        QCOMPARE(heatmap::slotAt(position, 15.0), slot);
        // The area is 2 larger than the cells in each direction, which is the margin that must not
        // react to the mouse.
        QCOMPARE(heatmap::gridAreaSize(15.0), QSizeF(362, 107));
        // Slot 25 is Monday 01:00, so row 1 and column 1. The drawn square is 13 wide in a cell of
        // 15, but the gap of 2 still belongs to the cell when hit.
        QCOMPARE(heatmap::cellRect(25, 15.0), QRectF(15, 15, 13, 13));
    }

    void liveCellsAndTooltips()
    {
        const PatternPalette palette(false);
        // No counts at all: every cell empty, "never seen live".
        QCOMPARE(
            liveHeatCell(palette, {}, std::nullopt, false, 57), (HeatCell { palette.emptyColor(), false }));
        // A missing list of counts is treated as zeros, so the tooltip still names the right day
        // and hour: slot 57 is 2 * 24 + 9.
        QCOMPARE(liveHeatTooltip({}, std::nullopt, false, 2 * 24 + 9),
            QStringLiteral("Tue 09:00 — never seen live"));

        QList<qint64> counts(kSlotsPerWeek, 0);
        counts[0] = 1;
        counts[1] = 4;
        QCOMPARE(liveHeatTooltip(counts, std::nullopt, false, 0), QStringLiteral("Sun 00:00 — 1 go-live"));
        QCOMPARE(liveHeatTooltip(counts, std::nullopt, false, 1), QStringLiteral("Sun 01:00 — 4 go-lives"));
        // Colours are scaled to the largest count in the list, here 4, so slot 1 gets the last
        // ramp entry.
        QCOMPARE(liveHeatCell(palette, counts, std::nullopt, false, 1).colour, palette.rampEntry(6));

        // Class mode without classes: ramp colours, and the tooltip names the class as still learning.
        QCOMPARE(liveHeatCell(palette, counts, std::nullopt, true, 1).colour, palette.rampEntry(6));
        QCOMPARE(liveHeatTooltip(counts, std::nullopt, true, 1),
            QStringLiteral("Sun 01:00 — Learning… · 4 go-lives"));
        // In class mode a slot without go-lives shows the class alone; "never seen live" belongs
        // to the mode that shows counts only.
        QCOMPARE(liveHeatTooltip(counts, std::nullopt, true, 5), QStringLiteral("Sun 05:00 — Learning…"));

        // Class mode with a short class list: classes where it has them, asleep hatched.
        const QList<SlotClass> classes { SlotClass::tight, SlotClass::asleep };
        QCOMPARE(liveHeatCell(palette, counts, classes, true, 0),
            (HeatCell { palette.classColor(SlotClass::tight), false }));
        QCOMPARE(liveHeatCell(palette, counts, classes, true, 1),
            (HeatCell { palette.classColor(SlotClass::asleep), true }));
        // Slot 2 lies beyond the two classes, so it falls back to its count, which is zero and
        // gives the empty colour.
        QCOMPARE(liveHeatCell(palette, counts, classes, true, 2), (HeatCell { palette.emptyColor(), false }));
        QCOMPARE(liveHeatTooltip(counts, classes, true, 1),
            QStringLiteral("Sun 01:00 — Asleep · don’t poll · 4 go-lives"));
        // Classes given but not shown: counts only.
        QCOMPARE(
            liveHeatCell(palette, counts, classes, false, 1), (HeatCell { palette.rampEntry(6), false }));
        QCOMPARE(liveHeatTooltip(counts, classes, false, 2), QStringLiteral("Sun 02:00 — never seen live"));
    }

    // The tooltip appears once the pointer has rested on a cell for 250 ms. The manual clock makes
    // that limit exact: at 249 ms there is still nothing, and one more millisecond shows the text.
    void tooltipAfterResting()
    {
        ManualClock clock;
        LiveHeatmap heatmap(nullptr, clock);
        // The height comes from the width, so that at 390 the cells are 15 and all seven rows fit.
        heatmap.resize(390, heatmap.heightForWidth(390));
        QList<qint64> counts(kSlotsPerWeek, 0);
        counts[24 + 9] = 2;
        heatmap.setData(counts);
        heatmap.show();
        QVERIFY(QTest::qWaitForWindowExposed(&heatmap));

        const QPointF mondayNine = heatmap::gridOrigin() + heatmap::cellRect(24 + 9, 15).center();
        sendMouse(&heatmap, QEvent::MouseMove, mondayNine, Qt::NoButton);
        clock.advance(249ms);
        QCOMPARE(heatmap.visibleTooltip(), QString());
        clock.advance(1ms);
        QCOMPARE(heatmap.visibleTooltip(), QStringLiteral("Mon 09:00 — 2 go-lives"));

        // Moving to another cell starts the wait again.
        sendMouse(&heatmap, QEvent::MouseMove, mondayNine + QPointF(15, 0), Qt::NoButton);
        // The old text disappears at the move itself, not when the next one is due; otherwise it
        // would describe a cell the pointer has already left.
        QCOMPARE(heatmap.visibleTooltip(), QString());
        clock.advance(200ms);
        sendMouse(&heatmap, QEvent::MouseMove, mondayNine + QPointF(30, 0), Qt::NoButton);
        clock.advance(200ms);
        // By now 400 ms have passed since the pointer left Monday 09:00, but only 200 since the
        // last change of cell. A wait that was not restarted would already show a text here; the
        // remaining 50 ms complete it.
        QCOMPARE(heatmap.visibleTooltip(), QString());
        clock.advance(50ms);
        QCOMPARE(heatmap.visibleTooltip(), QStringLiteral("Mon 11:00 — never seen live"));
        // Leaving the grid hides it.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&heatmap, &leave);
        QCOMPARE(heatmap.visibleTooltip(), QString());
    }

    // The grid only reports the slots that are pressed or dragged over. It paints nothing into its
    // own list, so the owner has to change the classes and hand them back through setClasses().
    void paintingAProposalByDrag()
    {
        EditableCadenceHeatmap grid;
        grid.resize(390, grid.heightForWidth(390)); // cell 15
        QList<SlotClass> classes(kSlotsPerWeek, SlotClass::defaultRate);
        grid.setClasses(classes);
        QList<int> painted;
        grid.setOnPaint([&](int slot) { painted.append(slot); });
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        // Positions below are in grid-area coordinates, as in the hit test, and toWidget() turns
        // them into widget positions.
        const auto at = [&grid](double x, double y) { return grid.toWidget(QPointF(x, y)); };
        sendMouse(&grid, QEvent::MouseButtonPress, at(2, 2), Qt::LeftButton); // Sunday 00:00
        sendMouse(&grid, QEvent::MouseMove, at(17, 2), Qt::LeftButton); // Sunday 01:00
        sendMouse(&grid, QEvent::MouseMove, at(17, 17), Qt::LeftButton); // Monday 01:00
        sendMouse(&grid, QEvent::MouseMove, at(400, 17), Qt::LeftButton); // outside: nothing
        sendMouse(&grid, QEvent::MouseMove, at(-5, 17), Qt::LeftButton); // outside: nothing
        // The drag survives leaving the grid, but the cells skipped on the way back are not filled
        // in: only the one under the pointer is reported.
        sendMouse(&grid, QEvent::MouseMove, at(359, 104), Qt::LeftButton); // back in: Saturday 23:00
        sendMouse(&grid, QEvent::MouseButtonRelease, at(359, 104), Qt::NoButton);
        sendMouse(&grid, QEvent::MouseMove, at(32, 2), Qt::NoButton); // no button: not a drag
        // Slot 167 appears once although the button is also released there, so a release paints
        // nothing by itself.
        QCOMPARE(painted, (QList<int> { 0, 1, 25, 167 }));

        // A tap in the 2-pixel margin at the right or bottom edge paints nothing.
        painted.clear();
        sendMouse(&grid, QEvent::MouseButtonPress, at(361, 50), Qt::LeftButton);
        sendMouse(&grid, QEvent::MouseButtonRelease, at(361, 50), Qt::NoButton);
        sendMouse(&grid, QEvent::MouseButtonPress, at(50, 106), Qt::LeftButton);
        sendMouse(&grid, QEvent::MouseButtonRelease, at(50, 106), Qt::NoButton);
        QVERIFY(painted.isEmpty());

        // The grid never changes its own classes; the owner's new list shows.
        QCOMPARE(grid.classes(), classes);
        // Four slots were reported above, and still the colours come from the list last set, which
        // is checked here before and after the owner changes slot 5.
        QCOMPARE(cellColour(grid, 5), PatternPalette(false).classColor(SlotClass::defaultRate));
        classes[5] = SlotClass::tight;
        grid.setClasses(classes);
        QCOMPARE(cellColour(grid, 5), PatternPalette(false).classColor(SlotClass::tight));
    }

    void gridsRenderInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void gridsRenderInBothThemes()
    {
        QFETCH(bool, dark);
        setTheme(dark);
        const PatternPalette palette(dark);

        // The widgets are created after the theme is set and never shown; painting happens in
        // grab().
        LiveHeatmap live;
        live.resize(390, live.heightForWidth(390));
        QList<qint64> counts(kSlotsPerWeek, 0);
        counts[3] = 5;
        // The class list covers two slots only. Slot 3 therefore takes the ramp colour of its
        // count, which is the largest and gives entry 6, and slot 100 has neither class nor count.
        live.setData(counts, QList<SlotClass> { SlotClass::tight, SlotClass::upload }, true);
        QCOMPARE(cellColour(live, 0), palette.classColor(SlotClass::tight));
        QCOMPARE(cellColour(live, 1), palette.classColor(SlotClass::upload));
        QCOMPARE(cellColour(live, 3), palette.rampEntry(6));
        QCOMPARE(cellColour(live, 100), palette.emptyColor());

        EditableCadenceHeatmap editable;
        editable.resize(390, editable.heightForWidth(390));
        QList<SlotConflict> conflicts(kSlotsPerWeek, SlotConflict::ok);
        conflicts[30] = SlotConflict::underPoll;
        editable.setClasses({ SlotClass::relaxed });
        editable.setConflicts(conflicts);
        QCOMPARE(cellColour(editable, 0), palette.classColor(SlotClass::relaxed));
        // Unlike the live heatmap, this grid has no counts to fall back on, so slots beyond the
        // list take the colour of the unknown class.
        QCOMPARE(cellColour(editable, 1), palette.classColor(SlotClass::unknown)); // past a short list
        const QImage image = editable.grab().toImage();
        const QRectF ringed = heatmap::cellRect(30, 15).translated(heatmap::gridOrigin());
        // The conflict ring runs along the edge of the square, so the pixel is taken from the
        // middle of the top edge and not from the centre, where the class colour is. Slot 30 is
        // row 1, column 6, so its square starts at (90, 15) within the grid area.
        QCOMPARE(
            image.pixelColor(QPoint(int(ringed.center().x()), int(ringed.top()))), palette.underPollRing());

        MiniPatternSpark spark;
        spark.resize(95, MiniPatternSpark::kHeight);
        QList<qint64> histogram(kSlotsPerWeek, 0);
        histogram[20] = 3;
        spark.setHistogram(histogram);
        const QImage sparkImage = spark.grab().toImage();
        // At a width of 95 the bar for hour 20 covers x from 80 to 83, so 81 lies inside it. Being
        // the largest it is fully opaque, and the colour arrives unblended.
        QCOMPARE(sparkImage.pixelColor(81, 11), palette.sparkBarColor());
    }

    // The hatching is checked twice: as a flag in the cell data, which only the asleep slot
    // carries, and as lines in the painted picture.
    void asleepCellsAreHatched()
    {
        LiveHeatmap live;
        live.resize(390, live.heightForWidth(390));
        live.setData({}, QList<SlotClass> { SlotClass::asleep, SlotClass::relaxed }, true);
        QCOMPARE(live.cells()[0].hatched, true);
        QCOMPARE(live.cells()[1].hatched, false);
        const QImage image = live.grab().toImage();
        const QRectF square = heatmap::cellRect(0, 15).translated(heatmap::gridOrigin());
        const QColor base = PatternPalette(false).classColor(SlotClass::asleep);
        int lighter = 0;
        // This walks along the middle row of the square, leaving out its border pixels, and counts
        // those clearly lighter than the fill. The margin of 5 keeps small colour differences from
        // counting as lines, and two hits show that more than one lighter pixel lies across the
        // row.
        for (int x = int(square.left()) + 1; x < int(square.right()); ++x) {
            if (image.pixelColor(x, int(square.center().y())).lightness() > base.lightness() + 5)
                ++lighter;
        }
        QVERIFY2(lighter >= 2, "hatching lines cross the asleep square");
    }

    // ---- the report ----

    void reportTexts()
    {
        QCOMPARE(PatternReport::intervalText(300000), QStringLiteral("5 min"));
        // Minutes are rounded to the nearest: 89999 ms is just under 1.5 minutes and gives 1,
        // while 90000 gives 2.
        QCOMPARE(PatternReport::intervalText(89999), QStringLiteral("1 min"));
        QCOMPARE(PatternReport::intervalText(90000), QStringLiteral("2 min"));
        QCOMPARE(PatternReport::intervalText(5400000), QStringLiteral("1.5 h"));
        QCOMPARE(PatternReport::intervalText(7200000), QStringLiteral("2 h"));
        QCOMPARE(PatternReport::intervalText(0), QStringLiteral("0 min"));
        // Rounding comes before the choice of unit. Chosen the other way round, 59.5 minutes would
        // be shown as "60 min".
        QCOMPARE(
            PatternReport::intervalText(3570000), QStringLiteral("1 h")); // 59.5 minutes round to an hour

        // Anything under five minutes either way counts as on time, and exactly five no longer
        // does. The early labels use the typographic minus sign, not a hyphen, so a new expected
        // text has to copy that character.
        QCOMPARE(PatternReport::driftLabel(4min + 59s), QStringLiteral("on time"));
        QCOMPARE(PatternReport::driftLabel(-4min - 59s), QStringLiteral("on time"));
        QCOMPARE(PatternReport::driftLabel(-5min), QStringLiteral("−5m early"));
        QCOMPARE(PatternReport::driftLabel(65min), QStringLiteral("+1h 5m late"));
        QCOMPARE(PatternReport::driftLabel(12min), QStringLiteral("+12m late"));
        QCOMPARE(PatternReport::driftLabel(-65min), QStringLiteral("−1h 5m early"));

        // Ages are cut down to whole units, so 23 hours 59 minutes is still 23h, and the unit
        // changes at exactly 60 minutes and 24 hours.
        const auto ago = [](std::chrono::minutes m) {
            return PatternReport::ago(kNow.addMillis(-std::chrono::milliseconds(m).count()), kNow);
        };
        QCOMPARE(ago(59min), QStringLiteral("59m ago"));
        QCOMPARE(ago(60min), QStringLiteral("1h ago"));
        QCOMPARE(ago(23h + 59min), QStringLiteral("23h ago"));
        QCOMPARE(ago(24h), QStringLiteral("1d ago"));

        QCOMPARE(PatternReport::learningText(2),
            QStringLiteral("2 lives seen so far — the pattern sharpens after a few more."));
        QCOMPARE(PatternReport::learningText(1),
            QStringLiteral("1 live seen so far — the pattern sharpens after a few more."));
        QCOMPARE(PatternReport::learningText(0),
            QStringLiteral(
                "No live streams seen yet. The weekly pattern appears once a few have been observed."));

        PatternEvent late = makeEvent("live", kNow);
        late.drift = 12min;
        late.scheduledStartTime = QStringLiteral("2024-06-02T19:00:00Z");
        late.actualStartTime = QStringLiteral("2024-06-02T19:12:00Z");
        // The expected line is put together with clockTime() itself, so this check covers the
        // wording and order of the line and does not depend on how a time of day is written.
        const QString scheduled = PatternReport::clockTime(late.scheduledStartTime);
        const QString actual = PatternReport::clockTime(late.actualStartTime);
        QCOMPARE(PatternReport::driftLine(late),
            QStringLiteral("scheduled %1 → live %2 (+12m late)").arg(scheduled, actual));
        // A missing time becomes a dash and the rest of the line stays. An unreadable time is
        // treated the same way in the next check.
        late.scheduledStartTime.reset();
        QVERIFY(PatternReport::driftLine(late).startsWith(QStringLiteral("scheduled — → live ")));
        QCOMPARE(PatternReport::clockTime(QStringLiteral("not a time")), QStringLiteral("—"));
    }

    void statusTiles()
    {
        ChannelPattern p = establishedPattern();
        p.adminOverrideMs = 120000;
        p.effectiveBaseMs = 120000;
        p.lastEdgeAt = kNow.addMillis(-59 * 60000).toLocal();
        // The tile for the schedule depends on whether a median is present, not on its value or
        // sample count, so zero drift from zero samples still appears as "on time (n=0)".
        p.medianDrift = 0ms;
        p.sampleCount = 0;
        p.liveObservations = 5;
        using Tiles = QList<QPair<QString, QString>>;
        QCOMPARE(PatternReport::statusTiles(p, kNow),
            (Tiles { { "State", "Live now" }, { "Poll interval", "2 min (override)" },
                { "Last live", "59m ago" }, { "Go-lives", "5" }, { "Vs schedule", "on time (n=0)" },
                { "Confidence", "Medium" } }));
        // An empty pattern must still give a complete set of texts. Having no median, it has five
        // tiles and not six, and the interval loses the override remark.
        p = ChannelPattern();
        QCOMPARE(PatternReport::statusTiles(p, kNow),
            (Tiles { { "State", "Not live" }, { "Poll interval", "0 min" }, { "Last live", "—" },
                { "Go-lives", "0" }, { "Confidence", "Learning" } }));
        // Confidence follows the number of go-lives: 0 gives Learning, 5 gives Medium and 6
        // already gives High.
        p.liveObservations = 6;
        QCOMPARE(PatternReport::statusTiles(p, kNow).last().second, QStringLiteral("High"));
    }

    // Two go-lives within the last 30 days are too few, so the plan falls back to the all-time
    // figures, and the upload section is judged by those as well.
    void recentWindowWithTooFewLives()
    {
        ChannelPattern p = establishedPattern();
        p.events
            = { makeEvent("live", kNow.addMillis(-3600000)), makeEvent("live", kNow.addMillis(-7200000)) };
        const PatternReportPlan plan = PatternReportPlan::make(p, PatternWindow::recent30, kNow, 0);
        QVERIFY(!plan.usesRecent);
        QVERIFY(plan.recentTooFew);
        QCOMPARE(plan.liveCount, 10);
        QCOMPARE(plan.liveTitle(), QStringLiteral("When they go live — all time"));
        QVERIFY(plan.showsUploads());

        ManualClock clock(kNow);
        PatternReport report({ &clock, [] { return 0; } });
        report.setData(p, PatternWindow::recent30);
        QCOMPARE(report.sectionTitles().first(), QStringLiteral("When they go live — all time"));
        QVERIFY(report.notes().contains(QStringLiteral(
            "Not enough recent data yet — showing all-time. (Recent activity is collected from now on.)")));
        // The button keeps showing the window that was asked for, although the figures are for all
        // time; the note explains the difference.
        QVERIFY(report.recentButton()->isChecked() && !report.allTimeButton()->isChecked());
    }

    void recentWindowHidesSectionsWithTooFewRecentEvents()
    {
        ChannelPattern p = establishedPattern();
        // LL makes the product 64 bits wide: 2,678,400,000 ms would not fit into a 32-bit int. The
        // moment is one day outside the 30-day window.
        const Timestamp old = kNow.addMillis(-31LL * 24 * 3600 * 1000);
        p.events = { makeEvent("live", kNow.addMillis(-1000)), makeEvent("live", kNow.addMillis(-2000)),
            makeEvent("live", kNow.addMillis(-3000)), makeEvent("upload", kNow.addMillis(-1000)),
            makeEvent("upload", kNow.addMillis(-2000)), makeEvent("upload", old), makeEvent("live", old) };
        const PatternReportPlan plan = PatternReportPlan::make(p, PatternWindow::recent30, kNow, 0);
        // Three recent go-lives are enough to use the window, which then applies to uploads too.
        // Two recent uploads are too few, so their section disappears, even though the channel has
        // fifty in all. The old events must not be counted, or the figures would be 4 and 3.
        QVERIFY(plan.usesRecent);
        QCOMPARE(plan.liveCount, 3);
        QCOMPARE(plan.uploadCount, 2);
        QVERIFY(!plan.showsUploads());
        QCOMPARE(std::accumulate(plan.liveCounts.cbegin(), plan.liveCounts.cend(), qint64(0)), 3);

        ManualClock clock(kNow);
        PatternReport report({ &clock, [] { return 0; } });
        report.setData(p, PatternWindow::recent30);
        const QStringList titles = report.sectionTitles();
        QCOMPARE(titles.first(), QStringLiteral("When they go live — last 30 days"));
        QVERIFY(!titles.contains(QStringLiteral("When they publish videos")));
        QVERIFY(titles.contains(QStringLiteral("Recommended polling")));
    }

    // Fewer than three go-lives put the placeholder in place of all sections. Uploads and polling
    // classes are filled in here to show that plenty of other data does not change that.
    void learningPlaceholderReplacesTheSections()
    {
        ChannelPattern p;
        p.liveObservations = 2;
        p.uploadObservations = 50;
        p.uploadHistogram = QList<qint64>(kSlotsPerWeek, 1);
        p.slotCadence = QList<SlotClass>(kSlotsPerWeek, SlotClass::tight);
        // The report accepts a null clock; nothing in this pattern has an age to compute.
        PatternReport report({ nullptr, [] { return 0; } });
        report.setData(p, PatternWindow::allTime);
        QVERIFY(report.showsLearningPlaceholder());
        QVERIFY(report.heatmaps().isEmpty());
        QCOMPARE(
            report.sectionTitles(), QStringList { QStringLiteral("Still learning this channel’s pattern") });
    }

    void pollingSectionAndLegend()
    {
        ChannelPattern p = establishedPattern();
        PatternReport report({ nullptr, [] { return 330; } });
        report.setData(p, PatternWindow::allTime);
        QCOMPARE(report.sectionTitles(),
            (QStringList {
                "When they go live — all time", "When they publish videos", "Recommended polling" }));
        // The legend leaves out the upload class until a slot has it, but Default is listed
        // although no slot here uses it. The entries keep a fixed order, whatever slot comes
        // first.
        QCOMPARE(report.classLegend(),
            (QStringList {
                "Tight · ~1 min", "Default · ~5 min", "Relaxed · ~30 min", "Asleep · don’t poll" }));
        const QString quietNote = QStringLiteral("The “asleep” band is a proposal — quiet-hours polling is "
                                                 "off for this channel, so a live is never missed.");
        QVERIFY(report.notes().contains(quietNote));
        // Three heatmaps: lives, uploads and the polling classes, in local time (+05:30: UTC 20:00 is 01:00
        // Monday).
        const QList<LiveHeatmap*> maps = report.heatmaps();
        QCOMPARE(maps.size(), 3);
        QCOMPARE(maps[0]->counts()[24 + 1], 6);
        QVERIFY(maps[2]->showsClasses());
        // The tight class started at UTC slot 20 like the six go-lives, so both must arrive at
        // local slot 25; counts and classes have to be shifted by the same rule.
        QCOMPARE(maps[2]->cells()[24 + 1].colour, PatternPalette(false).classColor(SlotClass::tight));

        p.allowQuietHours = true;
        p.slotCadence[50] = SlotClass::upload;
        // A second setData() replaces the old content completely: with quiet hours allowed the
        // note has to go, and the new class at slot 50 brings its legend entry.
        report.setData(p, PatternWindow::allTime);
        QVERIFY(!report.notes().contains(quietNote));
        QVERIFY(report.classLegend().contains(QStringLiteral("Upload window · ~2 min")));
    }

    // A click only calls the owner's function with the wanted window. The selection changes when
    // the owner answers with setData(), so buttons and figures cannot disagree about what was
    // asked.
    void windowToggleAsksTheOwner()
    {
        PatternReport report({ nullptr, [] { return 0; } });
        report.setData(establishedPattern(), PatternWindow::allTime);
        QList<PatternWindow> asked;
        report.setOnWindowChanged([&](PatternWindow window) { asked.append(window); });
        report.show();
        QTest::mouseClick(report.recentButton(), Qt::LeftButton);
        QCOMPARE(asked, QList<PatternWindow> { PatternWindow::recent30 });
        // The report keeps nothing: until the owner hands it the new window, "All time" stays selected.
        QVERIFY(report.allTimeButton()->isChecked() && !report.recentButton()->isChecked());
        report.setData(establishedPattern(), PatternWindow::recent30);
        QVERIFY(report.recentButton()->isChecked());
    }

    void timelineShowsAtMostTwenty()
    {
        ChannelPattern p = establishedPattern();
        // Together with the one put in front below, this makes 26 events, more than the 20 rows
        // shown. They alternate between scheduled and upload, each an hour older than the one
        // before.
        for (int i = 0; i < 25; ++i)
            p.events.append(
                makeEvent(i % 2 ? "upload" : "scheduled", kNow.addMillis(-qint64(i + 1) * 3600000)));
        PatternEvent titled = makeEvent("premiere", kNow.addMillis(-120000));
        titled.title = QStringLiteral("My show");
        titled.drift = -5min;
        p.events.prepend(titled);
        ManualClock clock(kNow);
        PatternReport report({ &clock, [] { return 0; } });
        report.setData(p, PatternWindow::allTime);
        const QList<PatternReport::TimelineRow> rows = report.timelineRows();
        QCOMPARE(rows.size(), 20);
        QCOMPARE(rows[0].title, QStringLiteral("My show"));
        // A drift is enough to get this line, even with neither time known: the schedule shows as
        // a dash and the label still says how early it was.
        QVERIFY(rows[0].driftLine.startsWith(QStringLiteral("scheduled — → live ")));
        QVERIFY(rows[0].driftLine.endsWith(QStringLiteral("(−5m early)")));
        QCOMPARE(rows[0].age, QStringLiteral("2m ago"));
        // An event without a title gets a text for its kind, and without a drift its line stays
        // empty.
        QCOMPARE(rows[1].title, QStringLiteral("Scheduled stream"));
        QCOMPARE(rows[1].driftLine, QString());
        QCOMPARE(rows[1].age, QStringLiteral("1h ago"));
        QCOMPARE(rows[2].title, QStringLiteral("Upload"));
    }

    void reportRendersInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void reportRendersInBothThemes()
    {
        QFETCH(bool, dark);
        setTheme(dark);
        ChannelPattern p = establishedPattern();
        p.events = { makeEvent("live", kNow), makeEvent("upload", kNow), makeEvent("scheduled", kNow) };
        ManualClock clock(kNow);
        PatternReport report({ &clock, [] { return 0; } });
        report.setData(p, PatternWindow::allTime);
        // The height is taken from the size hint after setData(), because the content decides how
        // tall the report is.
        report.resize(700, report.sizeHint().height());
        const QImage image = report.grab().toImage();
        QVERIFY(!image.isNull());
        // The live heatmap's empty cells carry the look's empty colour.
        LiveHeatmap* live = report.heatmaps().first();
        // Slot 100 has no go-lives in this pattern. Reading it from the heatmap inside the report
        // shows that the theme also reaches nested widgets.
        QCOMPARE(cellColour(*live, 100), PatternPalette(dark).emptyColor());

        ChannelPattern learning;
        learning.liveObservations = 1;
        // The same report now switches from full sections to the placeholder, which has to be
        // painted in both themes as well.
        report.setData(learning, PatternWindow::recent30);
        QVERIFY(!report.grab().toImage().isNull());
    }
};

int runPatternViewTests(int argc, char** argv)
{
    TstPatternViews tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_pattern_views.moc"
