/*
 * Checks the parts of the pattern code that need no widget: reading a channel pattern from JSON,
 * moving weekly lists between UTC and local time, counting recent events, and turning counts into
 * colours, bars and a sentence. The weekly lists share one numbering, day times 24 plus hour with
 * Sunday 00:00 as slot 0, so Monday 20:00 is 44 and Saturday 23:00 is 167. Functions ending in
 * _data fill a table, and the test of the same name then runs once per row. The tests share no
 * state, so they can run in any order.
 */
#include "hollin_yt_patterns/histogram_localise.h"
#include "hollin_yt_patterns/mini_pattern_spark.h"
#include "hollin_yt_patterns/pattern_models.h"
#include "hollin_yt_patterns/pattern_palette.h"
#include "platform/json/json.h"

#include <QTest>

using namespace corvalis;
using namespace corvalis::patterns;

// Lets summary_data() use a list of counts as a column type and summary() fetch it again.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

Json object(const char* text) { return json::parse(text); }

// 2024-06-02 was a Sunday.
Timestamp utc(const char* iso) { return *Timestamp::parseIso(QString::fromLatin1(iso)); }

// The time is stored in local form although the tests expect UTC slots, so the histogram functions
// have to go by the instant and not by the local hour. Otherwise the results would change with the
// time zone of the machine.
PatternEvent makeEvent(const char* kind, const Timestamp& at)
{
    PatternEvent e;
    e.kind = QString::fromLatin1(kind);
    e.at = at.toLocal();
    return e;
}

} // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end of that file; without it the class has
// no meta-object code and the program does not link.
class TstPatternData : public QObject {
    Q_OBJECT

private slots:
    // An empty object is valid input. Lists come out empty, numbers zero and optionals unset,
    // while the live status becomes the word "none" and not an empty string.
    void emptyObjectReadsAsDefaults()
    {
        const ChannelPattern p = ChannelPattern::fromJson(object("{}"));
        QVERIFY(p.liveHistogram.isEmpty() && p.uploadHistogram.isEmpty() && p.scheduledHistogram.isEmpty());
        QCOMPARE(p.liveObservations, 0);
        QCOMPARE(p.liveStatus, QStringLiteral("none"));
        QVERIFY(!p.medianDrift);
        QCOMPARE(p.sampleCount, 0);
        QVERIFY(!p.lastEdgeAt);
        QVERIFY(!p.adminOverrideMs);
        QCOMPARE(p.effectiveBaseMs, 0);
        QVERIFY(!p.allowQuietHours);
        QVERIFY(p.events.isEmpty() && p.slotCadence.isEmpty() && p.pollingProposal.isEmpty());
    }

    void fullPatternReads()
    {
        const ChannelPattern p = ChannelPattern::fromJson(object(R"({
            "channelId": "UC1", "title": "A channel", "scheduledStartTime": "2024-06-02T20:00:00Z",
            "liveHistogram": [2.9, 0, -1.5], "uploadHistogram": [1], "scheduledHistogram": [],
            "liveObservations": 7.8, "uploadObservations": 3, "scheduledObservations": 4,
            "driftSummary": {"medianDriftMs": 65000.9, "sampleCount": 5},
            "slotCadence": ["tight", "upload", "default", "relaxed", "asleep", "Tight", null, "fast"],
            "pollingProposal": ["default"], "proposalConflicts": ["underPoll", "overPoll", "ok", null, "UnderPoll"],
            "liveStatus": "live", "adminOverrideMs": 120000.5, "effectiveBaseMs": 300000,
            "lastEdgeAt": 1717358400000, "allowQuietHours": true,
            "events": [{"kind": "upload", "title": "Vid", "at": 1717358400000.7, "videoId": "v1",
                        "actualStartTime": "2024-06-02T20:05:00Z", "scheduledStartTime": "2024-06-02T20:00:00Z",
                        "driftMs": 300000},
                       {"kind": "premiere"}, {}]
        })"));
        // Fractions are cut off toward zero, not rounded: 2.9 becomes 2 and -1.5 becomes -1. The
        // same holds for the counts and durations below, where 7.8 gives 7 and 65000.9 gives
        // 65000.
        QCOMPARE(p.liveHistogram, (QList<qint64> { 2, 0, -1 }));
        QCOMPARE(p.liveObservations, 7);
        QCOMPARE(p.medianDrift, std::chrono::milliseconds(65000));
        QCOMPARE(p.sampleCount, 5);
        // Codes are matched with their exact capitals, so "Tight" is as unknown as "fast". Null is
        // accepted here too, and each entry keeps its position because the index is the slot
        // number.
        QCOMPARE(p.slotCadence,
            (QList<SlotClass> { SlotClass::tight, SlotClass::upload, SlotClass::defaultRate,
                SlotClass::relaxed, SlotClass::asleep, SlotClass::unknown, SlotClass::unknown,
                SlotClass::unknown }));
        QCOMPARE(p.pollingProposal, QList<SlotClass> { SlotClass::defaultRate });
        // An unrecognised or null conflict reads as ok, so a newer code on the wire raises no
        // false warning.
        QCOMPARE(p.proposalConflicts,
            (QList<SlotConflict> { SlotConflict::underPoll, SlotConflict::overPoll, SlotConflict::ok,
                SlotConflict::ok, SlotConflict::ok }));
        QCOMPARE(p.adminOverrideMs, 120000);
        // The instant is unchanged, but the timestamp is held in local form, which the next check
        // confirms.
        QCOMPARE(p.lastEdgeAt->millis(), 1717358400000);
        QVERIFY(!p.lastEdgeAt->isUtc());
        QVERIFY(p.allowQuietHours);
        QCOMPARE(p.events.size(), 3);
        QVERIFY(p.events[0].isUpload());
        QCOMPARE(p.events[0].at.millis(), 1717358400000);
        QCOMPARE(p.events[0].drift, std::chrono::milliseconds(300000));
        QCOMPARE(p.events[1].kind, QStringLiteral("premiere"));
        // An event without a kind counts as "live", and one without a time gets the epoch, so even
        // an empty object yields an entry in the list.
        QCOMPARE(p.events[2].kind, QStringLiteral("live"));
        QCOMPARE(p.events[2].at.millis(), 0);
        QVERIFY(!p.events[2].title && !p.events[2].drift);
    }

    // A summary that is present but empty sets the median to zero, whereas a missing summary
    // leaves it unset, as emptyObjectReadsAsDefaults() shows. Callers can therefore tell "no
    // summary" from "no drift".
    void driftSummaryWithoutMedianIsZero()
    {
        const ChannelPattern p = ChannelPattern::fromJson(object(R"({"driftSummary": {}})"));
        QCOMPARE(p.medianDrift, std::chrono::milliseconds(0));
        QCOMPARE(p.sampleCount, 0);
    }

    // Each row holds well-formed JSON with one value of the wrong type, or the wrong type at the
    // top. Members that are otherwise ignored, such as channelId, are checked as well. A null is
    // refused inside a histogram, although the code lists accept it.
    void wrongTypesFailTheWholeRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("histogram entry that is text") << R"({"liveHistogram": [1, "2"]})";
        QTest::newRow("histogram entry that is null") << R"({"uploadHistogram": [null]})";
        QTest::newRow("histogram that is an object") << R"({"scheduledHistogram": {"a": 1}})";
        QTest::newRow("wire code that is a number") << R"({"slotCadence": [1]})";
        QTest::newRow("conflict that is a boolean") << R"({"proposalConflicts": [true]})";
        QTest::newRow("event that is text") << R"({"events": ["live"]})";
        QTest::newRow("event videoId that is a number") << R"({"events": [{"videoId": 5}]})";
        QTest::newRow("ignored channelId that is a number") << R"({"channelId": 5})";
        QTest::newRow("ignored title that is a list") << R"({"title": []})";
        QTest::newRow("count that is text") << R"({"liveObservations": "7"})";
        QTest::newRow("quiet hours that is a number") << R"({"allowQuietHours": 1})";
        QTest::newRow("drift summary that is a list") << R"({"driftSummary": []})";
        QTest::newRow("not an object") << R"([1, 2])";
    }

    void wrongTypesFailTheWholeRead()
    {
        QFETCH(QString, text);
        // The parse runs inside the macro together with the read, so a new row must be well-formed
        // JSON; otherwise an exception from the parser might be taken for the refusal this test is
        // about.
        QVERIFY_THROWS_EXCEPTION(json::FormatError, ChannelPattern::fromJson(json::parse(text)));
    }

    // Writing and reading are not exact inverses, hence the separate column for the class read
    // back. Upload and unknown are both written as "default" and return as defaultRate. The enum
    // values travel as int, so the columns need no registration of their own.
    void wireCodes_data()
    {
        QTest::addColumn<int>("slotClass");
        QTest::addColumn<QString>("wire");
        QTest::addColumn<int>("readBack");
        QTest::newRow("tight") << int(SlotClass::tight) << "tight" << int(SlotClass::tight);
        QTest::newRow("upload travels as default")
            << int(SlotClass::upload) << "default" << int(SlotClass::defaultRate);
        QTest::newRow("default") << int(SlotClass::defaultRate) << "default" << int(SlotClass::defaultRate);
        QTest::newRow("relaxed") << int(SlotClass::relaxed) << "relaxed" << int(SlotClass::relaxed);
        QTest::newRow("asleep") << int(SlotClass::asleep) << "asleep" << int(SlotClass::asleep);
        QTest::newRow("unknown travels as default")
            << int(SlotClass::unknown) << "default" << int(SlotClass::defaultRate);
    }

    void wireCodes()
    {
        QFETCH(int, slotClass);
        QFETCH(QString, wire);
        QFETCH(int, readBack);
        QCOMPARE(slotClassToWire(SlotClass(slotClass)), wire);
        QCOMPARE(int(slotClassFromWire(wire)), readBack);
        // "upload" is understood when read even though no class is written that way, and a missing
        // code gives unknown.
        QCOMPARE(slotClassFromWire(QStringLiteral("upload")), SlotClass::upload);
        QCOMPARE(slotClassFromWire(std::nullopt), SlotClass::unknown);
    }

    // ---- the weekly grid ----

    void slotConversions_data()
    {
        // Offsets are minutes east of UTC, and a slot is found by rounding down to the hour. For
        // -03:30, UTC slot 0 starts at minute -210, which wraps to 9870 of 10080, and 9870 / 60
        // gives slot 164.
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("localOfFirst"); // UTC Sunday 00:00
        QTest::addColumn<int>("localOfLast"); // UTC Saturday 23:00
        QTest::newRow("-12:00") << -720 << 156 << 155;
        QTest::newRow("-05:00") << -300 << 163 << 162;
        QTest::newRow("-03:30") << -210 << 164 << 163;
        QTest::newRow("UTC") << 0 << 0 << 167;
        QTest::newRow("+01:00") << 60 << 1 << 0;
        QTest::newRow("+05:30") << 330 << 5 << 4;
        QTest::newRow("+05:45") << 345 << 5 << 4;
        QTest::newRow("+14:00") << 840 << 14 << 13;
    }

    void slotConversions()
    {
        QFETCH(int, offset);
        QFETCH(int, localOfFirst);
        QFETCH(int, localOfLast);
        QCOMPARE(localSlotOf(0, offset), localOfFirst);
        QCOMPARE(localSlotOf(167, offset), localOfLast);

        // Every slot lands on its own local slot, by the minute-of-the-week rule, and comes back.
        QList<int> utcIds(kSlotsPerWeek);
        // Each entry holds its own UTC index, so after the permutation the value found at a local
        // slot tells which UTC slot it came from. The fill value -1 would show up if a local slot
        // had received nothing.
        for (int i = 0; i < kSlotsPerWeek; ++i)
            utcIds[i] = i;
        const QList<int> local = permuteSlotsToLocal(utcIds, offset, -1);
        QVERIFY(!local.contains(-1));
        for (int i = 0; i < kSlotsPerWeek; ++i) {
            // The remainder is taken twice because % in C++ keeps the sign of a negative operand.
            // With offset -720 and slot 0, -720 becomes 9360 after adding a week, which is slot
            // 156.
            const int minute = ((i * 60 + offset) % kMinutesPerWeek + kMinutesPerWeek) % kMinutesPerWeek;
            QCOMPARE(local[minute / 60], i);
            QCOMPARE(utcSlotOf(minute / 60, offset), i);
        }

        // Class lists: UTC → local → UTC and local → UTC → local give the list back, for a lone tight slot
        // at every position and for a mixed week.
        for (int j = 0; j < kSlotsPerWeek; ++j) {
            // A single differing entry shows a misplaced slot at once, and trying all 168
            // positions covers the wrap at both ends of the week.
            QList<SlotClass> lone(kSlotsPerWeek, SlotClass::defaultRate);
            lone[j] = SlotClass::tight;
            QCOMPARE(permuteSlotsToUtc(permuteSlotsToLocal(lone, offset, SlotClass::unknown), offset), lone);
            QCOMPARE(permuteSlotsToLocal(permuteSlotsToUtc(lone, offset), offset, SlotClass::unknown), lone);
        }
        QList<SlotClass> mixed(kSlotsPerWeek);
        // The day number is added because 24 is a multiple of 6: without it every day would hold
        // the same sequence, and a shift by whole days would go unnoticed. Slot 0 gets value 0,
        // while slot 24 gets 169 % 6 = 1.
        for (int i = 0; i < kSlotsPerWeek; ++i)
            mixed[i] = SlotClass((i * 7 + i / 24) % 6);
        QCOMPARE(
            permuteSlotsToUtc(permuteSlotsToLocal(mixed, offset, SlotClass::defaultRate), offset), mixed);

        // Counts move the same way and nothing is lost.
        QList<qint64> counts(kSlotsPerWeek);
        // The counts 1 to 168 are all different and none is zero, so a dropped or doubled slot
        // changes the sum, which must stay 14196.
        for (int i = 0; i < kSlotsPerWeek; ++i)
            counts[i] = i + 1;
        const QList<qint64> localCounts = toLocalHistogram(counts, offset);
        QCOMPARE(localCounts[localOfFirst], 1);
        QCOMPARE(localCounts[localOfLast], 168);
        QCOMPARE(std::accumulate(localCounts.cbegin(), localCounts.cend(), qint64(0)), qint64(168 * 169 / 2));
    }

    // The conversions accept lists of any length and still return a full week. Missing slots are
    // filled, with zero for counts and the given class for classes, and entries from index 168 on
    // are dropped: the 200-entry list has its fives only there, so nothing of it remains.
    void conversionsOfShortAndLongLists()
    {
        QCOMPARE(toLocalHistogram({}, 60), QList<qint64>(kSlotsPerWeek, 0));
        QList<qint64> long200(200, 0);
        for (int i = 168; i < 200; ++i)
            long200[i] = 5;
        QCOMPARE(toLocalHistogram(long200, 0), QList<qint64>(kSlotsPerWeek, 0));

        const QList<SlotClass> hundred(100, SlotClass::tight);
        const QList<SlotClass> local = permuteSlotsToLocal(hundred, 0, SlotClass::unknown);
        QCOMPARE(local.size(), kSlotsPerWeek);
        QCOMPARE(local.count(SlotClass::unknown), 68);
        // Toward UTC there is no fill argument; an absent slot becomes defaultRate.
        QCOMPARE(permuteSlotsToUtc({}, 330), QList<SlotClass>(kSlotsPerWeek, SlotClass::defaultRate));
        QCOMPARE(permuteSlotsToUtc(QList<SlotClass>(168, SlotClass::asleep), 0),
            QList<SlotClass>(168, SlotClass::asleep));
    }

    // The window includes its start, and kinds are compared with exact capitals. Of the five
    // events spelled "live" or "Live", three count: slots 23, 24 and 144. The neighbouring times
    // 23:30 and 00:10 check that the day changes at UTC midnight.
    void recentFigures()
    {
        const Timestamp since = utc("2024-06-01T00:00:00Z");
        const QList<PatternEvent> events {
            makeEvent("live", utc("2024-06-02T23:30:00Z")), // Sunday 23:30 UTC
            makeEvent("live", utc("2024-06-03T00:10:00Z")), // Monday 00:10 UTC
            makeEvent("live", since), // exactly at since: counted (Saturday 00:00)
            makeEvent("live", since.addMicros(-1)), // a microsecond earlier: not
            makeEvent("Live", utc("2024-06-02T10:00:00Z")), // another kind by its capitals
            makeEvent("upload", utc("2024-06-08T23:59:00Z")), // Saturday 23:59
            makeEvent("scheduled", utc("2024-06-04T12:00:00Z")), // Tuesday 12:00
            makeEvent("premiere", utc("2024-06-04T12:00:00Z")),
        };
        const QList<qint64> live = recentLiveHistogramUtc(events, since);
        QCOMPARE(live.size(), kSlotsPerWeek);
        QCOMPARE(live[23], 1);
        QCOMPARE(live[24], 1);
        QCOMPARE(live[6 * 24], 1);
        QCOMPARE(std::accumulate(live.cbegin(), live.cend(), qint64(0)), 3);
        QCOMPARE(recentLiveCount(events, since), 3);
        QCOMPARE(recentUploadHistogramUtc(events, since)[167], 1);
        QCOMPARE(recentUploadCount(events, since), 1);
        QCOMPARE(recentScheduledHistogramUtc(events, since)[2 * 24 + 12], 1);
        QCOMPARE(recentScheduledCount(events, since), 1);
        // Before the epoch: Wednesday 31 December 1969, 23:00 UTC.
        QCOMPARE(utcSlotOfMoment(Timestamp::fromMillis(-3'600'000)), 3 * 24 + 23);
    }

    // ---- palette, spark and summary ----

    void rampColor_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("max");
        // The rows fit 1 + round(5 * count / max), with the ratio capped at 1. A count of 1 out of
        // 4 gives 1.25, rounded to 1, hence entry 2; 1 out of 2 gives 2.5, rounded to 3, hence
        // entry 4.
        QTest::addColumn<int>("entry"); // 0: none
        QTest::newRow("zero") << qint64(0) << qint64(10) << 0;
        QTest::newRow("negative") << qint64(-3) << qint64(10) << 0;
        QTest::newRow("palest drawn") << qint64(1) << qint64(100) << 1;
        QTest::newRow("the largest") << qint64(10) << qint64(10) << 6;
        // Treating a maximum of zero as 1 avoids a division by zero; the ratio 3 is then capped,
        // which gives the last entry.
        QTest::newRow("max 0 counts as 1") << qint64(3) << qint64(0) << 6;
        QTest::newRow("1.25 rounds down") << qint64(1) << qint64(4) << 2;
        QTest::newRow("2.5 rounds away from zero") << qint64(1) << qint64(2) << 4;
        QTest::newRow("above max is clamped") << qint64(50) << qint64(10) << 6;
    }

    void rampColor()
    {
        QFETCH(qint64, count);
        QFETCH(qint64, max);
        QFETCH(int, entry);
        QCOMPARE(PatternPalette::rampIndex(count, max), entry);
        // The index does not depend on the theme, only the colour behind it does. Index 0 must
        // give no colour at all, so that the caller can paint the empty colour.
        for (const bool dark : { false, true }) {
            const PatternPalette palette(dark);
            const auto colour = palette.rampColor(count, max);
            QCOMPARE(colour.has_value(), entry != 0);
            if (colour)
                QCOMPARE(*colour, palette.rampEntry(entry));
        }
        // The ramp runs in opposite directions: in the dark theme large counts are pale, in the
        // light theme they are deep, so busy slots stand out from the background in both.
        QCOMPARE(PatternPalette(true).rampEntry(1), QColor(0x12, 0x3A, 0x5E));
        QCOMPARE(PatternPalette(true).rampEntry(6), QColor(0x8F, 0xDC, 0xFF));
        QCOMPARE(PatternPalette(false).rampEntry(1), QColor(0xC5, 0xE4, 0xF5));
        QCOMPARE(PatternPalette(false).rampEntry(6), QColor(0x12, 0x4F, 0x76));
    }

    void classColoursAndLabels()
    {
        const PatternPalette dark(true);
        const PatternPalette light(false);
        QCOMPARE(dark.classColor(SlotClass::tight), QColor(0xF5, 0x9E, 0x0B));
        QCOMPARE(dark.classColor(SlotClass::upload), QColor(0x8B, 0x5C, 0xF6));
        QCOMPARE(light.classColor(SlotClass::upload), QColor(0x7C, 0x3A, 0xED));
        QCOMPARE(light.classColor(SlotClass::defaultRate), QColor(0x3B, 0x82, 0xF6));
        QCOMPARE(dark.classColor(SlotClass::asleep), QColor(0x5B, 0x64, 0x70));
        QCOMPARE(light.classColor(SlotClass::unknown), QColor(0xD5, 0xDB, 0xE2));
        QCOMPARE(dark.emptyColor(), QColor(0x1A, 0x22, 0x2B));
        QCOMPARE(light.emptyColor(), QColor(0xF1, 0xF4, 0xF8));
        QCOMPARE(slotClassLabel(SlotClass::asleep), QStringLiteral("Asleep · don’t poll"));
        QCOMPARE(slotClassLabel(SlotClass::unknown), QStringLiteral("Learning…"));
        QCOMPARE(slotClassLabel(SlotClass::upload), QStringLiteral("Upload window · ~2 min"));
    }

    void sparkBars()
    {
        // The namespace is spelled out because the test slot of the same name hides the free
        // function inside this class. Even without counts there are 24 faint bars, each 2 high and
        // standing on the bottom edge.
        const QList<SparkBar> empty = patterns::sparkBars(hourlyTotals({}), 72, 22);
        QCOMPARE(empty.size(), 24);
        for (const SparkBar& bar : empty) {
            QCOMPARE(bar.rect.height(), 2.0);
            QCOMPARE(bar.rect.bottom(), 22.0);
            QCOMPARE(bar.opacity, 0.15);
        }
        // Two Sundays' 20:00 and one Monday 20:00 add to hour 20; one go-live at 09:00 on Friday.
        QList<qint64> histogram(kSlotsPerWeek, 0);
        histogram[20] = 2;
        histogram[24 + 20] = 1;
        histogram[5 * 24 + 9] = 1;
        histogram.append(99); // past the week: ignored
        const QList<qint64> totals = hourlyTotals(histogram);
        QCOMPARE(totals[20], 3);
        QCOMPARE(totals[9], 1);
        QCOMPARE(std::accumulate(totals.cbegin(), totals.cend(), qint64(0)), 4);
        const QList<SparkBar> bars = patterns::sparkBars(totals, 95, 22);
        // A width of 95 holds 24 bars of 3 with 23 gaps of 1, so bars start every 4 units and hour
        // 20 starts at 80. The largest total fills the full height.
        QCOMPARE(bars[20].rect, QRectF(20 * 4.0, 0, 3, 22));
        QCOMPARE(bars[20].opacity, 1.0);
        QCOMPARE(bars[9].rect.height(), 22.0 / 3.0);
        // A bar with a count has an opacity between 0.55 and 1. Hour 9 has a third of the peak, so
        // it gets 0.15 + 0.55 = 0.70.
        QCOMPARE(bars[9].opacity, 1.0 / 3.0 * 0.45 + 0.55);
        QCOMPARE(bars[0].rect.left(), 0.0);
    }

    void summary_data()
    {
        QTest::addColumn<QList<qint64>>("histogram");
        QTest::addColumn<qint64>("observed");
        QTest::addColumn<QString>("summary");
        QList<qint64> weekend(kSlotsPerWeek, 0);
        weekend[20] = 4;
        weekend[6 * 24 + 20] = 4;
        QTest::newRow("weekend evenings") << weekend << qint64(8) << "Usually live Su & Sa, evenings";
        QList<qint64> weekdays(kSlotsPerWeek, 0);
        // With five days equally busy the sentence stops naming days and says "most days".
        for (int day = 1; day <= 5; ++day)
            weekdays[day * 24 + 13] = 2;
        QTest::newRow("five weekdays") << weekdays << qint64(10) << "Usually live most days, afternoons";
        QList<qint64> tie(kSlotsPerWeek, 0);
        tie[3 * 24 + 8] = 2;
        tie[3 * 24 + 19] = 2;
        QTest::newRow("a tie goes to the earlier band") << tie << qint64(4) << "Usually live We, mornings";
        QList<qint64> late(kSlotsPerWeek, 0);
        // Hours 23 and 2 belong to the same band, so their counts add up to 6 against 1 for the
        // evening. Tuesday, with its single go-live, is too weak to be named beside Sunday and
        // Monday.
        late[23] = 3;
        late[24 + 2] = 3;
        late[2 * 24 + 18] = 1;
        QTest::newRow("late night across midnight")
            << late << qint64(7) << "Usually live Su & Mo, late night";
        QTest::newRow("3 observed, all zero")
            << QList<qint64>(kSlotsPerWeek, 0) << qint64(3) << "Still learning…";
        // The histogram is the full weekend one, so it is the observed count alone, 2 where 3
        // would do, that holds the sentence back. The neighbouring rows show the reverse: enough
        // observations but no counts.
        QTest::newRow("2 observed") << weekend << qint64(2) << "Still learning…";
        QTest::newRow("empty histogram") << QList<qint64>() << qint64(9) << "Still learning…";
    }

    void summary()
    {
        QFETCH(QList<qint64>, histogram);
        QFETCH(qint64, observed);
        QTEST(patternSummary(histogram, observed), "summary");
    }

    // Adding the seven days of an hour would overflow qint64, so the sum must stop at the largest
    // value. Likewise, times far beyond the range, such as 1e300 ms, have to keep their sign;
    // converting such a double straight to an integer is undefined in C++.
    void hugeCountsDoNotWrap()
    {
        QList<qint64> histogram(kSlotsPerWeek, std::numeric_limits<qint64>::max());
        QCOMPARE(hourlyTotals(histogram)[0], std::numeric_limits<qint64>::max());
        QCOMPARE(patternSummary(histogram, 10), QStringLiteral("Usually live most days, late night"));
        const ChannelPattern p
            = ChannelPattern::fromJson(object(R"({"lastEdgeAt": 1e300, "events": [{"at": -1e300}]})"));
        QVERIFY(p.lastEdgeAt->millis() > 0);
        QVERIFY(p.events[0].at.millis() < 0);
    }
};

// qExec() returns the number of failed tests, which main() adds to that of the view tests.
int runPatternDataTests(int argc, char** argv)
{
    TstPatternData tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_pattern_data.moc"
