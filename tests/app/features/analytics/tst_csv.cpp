/*
 * Checks the CSV export of video statistics, and number and date formatting, against fixed
 * expected text. Small helpers build videos from literals, and the tests hand them to
 * VideoStatsCsv::build with a rank and a current time passed in, so ages do not depend on the
 * clock. Tests that expect a written date pin the time zone first, because one instant can fall on
 * different local days. The later tests call the formatters directly with edge values.
 */
#include "app/features/analytics/analytics_format.h"
#include "app/features/analytics/chart_geometry.h"
#include "app/features/analytics/video_stats_csv.h"
#include "corvalis/build_settings.h"
#include "tests/app/features/analytics/time_zone.h"

#include <QTest>

#include <limits>

using namespace corvalis;
using corvalis::testing::PinnedTimeZone;

namespace {

// The result is dereferenced at once, so the text has to be a valid ISO time.
Timestamp at(const char* iso) { return *Timestamp::parseIso(QString::fromUtf8(iso)); }

// The id is appended without escaping, so this gives the right address only for ids made of
// URL-safe characters.
QString watch(const char* id)
{
    return QString::fromUtf8(build::kWatchBaseUrl.data(), qsizetype(build::kWatchBaseUrl.size()))
        + QStringLiteral("/watch?v=") + QString::fromUtf8(id);
}

// Counts, duration and category stay unset here, so a test that leaves them alone gets empty
// cells, not zeros.
VideoStat video(const char* id, const char* title, const char* published)
{
    VideoStat v;
    v.videoId = QString::fromUtf8(id);
    v.title = QString::fromUtf8(title);
    v.publishedAt = at(published);
    return v;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. Because a Q_OBJECT class in a .cpp file needs its generated moc code, the include on the
// last line must stay.
class TestCsv : public QObject {
    Q_OBJECT

private slots:
    void fullCsv()
    {
        PinnedTimeZone pinned("UTC");
        const Timestamp now = at("2024-03-10T12:00:00Z");
        VideoStat plain = video("a1", "Plain title", "2024-03-09T12:00:00Z");
        plain.viewCount = 1500;
        plain.likeCount = 10;
        plain.commentCount = 2;
        plain.durationSeconds = 65;
        plain.category = "Gaming";
        plain.wasLive = true;
        VideoStat quoted = video("b2", "Hello, \"world\"", "2024-03-07T12:00:00Z");
        quoted.viewCount = 300;
        quoted.durationSeconds = 3725;
        quoted.category = "=HYPERLINK(\"x\")";
        VideoStat formula = video("c3", "=1+2", "2024-03-05T12:00:00Z"); // no counts at all
        VideoStat lines = video("d4", "Two\nlines", "2024-03-04T12:00:00Z");
        lines.viewCount = 7;
        lines.category = "-minus, comma";
        // The trailing underscore keeps the variable from hiding the at() helper.
        VideoStat at_ = video("e5", "@handle", "2024-03-03T12:00:00Z");
        at_.category = "+plus";
        VideoStat tab = video("f6", "\tTab", "2024-03-02T12:00:00Z");
        tab.category = "\rCR";

        // The videos go in out of order, so the rows below also prove that build sorts newest
        // first.
        const QString csv
            = VideoStatsCsv::build({ formula, tab, plain, at_, lines, quoted }, VideoRank::newest, now);
        // Text that starts with =, +, -, @, tab or carriage return gets a leading apostrophe, so a
        // spreadsheet does not run it as a formula. Quoting comes after that and puts the
        // apostrophe inside the quotes; it applies to commas, quotes, line feeds and carriage
        // returns, but not to a tab. Views per day for "d4" is 7 views over 6 days, 1.17, written
        // as 1.2.
        const QString expected
            = QStringLiteral("Rank,Title,Published,Views,Views per day,Duration,Duration (s),Category,Likes,"
                             "Comments,Live,URL\n")
            + "1,Plain title,2024-03-09,1500,1500.0,1:05,65,Gaming,10,2,yes," + watch("a1") + "\n"
            + "2,\"Hello, \"\"world\"\"\",2024-03-07,300,100.0,1:02:05,3725,\"'=HYPERLINK(\"\"x\"\")\",,,,"
            + watch("b2") + "\n" + "3,'=1+2,2024-03-05,,,,,,,,," + watch("c3") + "\n"
            + "4,\"Two\nlines\",2024-03-04,7,1.2,,,\"'-minus, comma\",,,," + watch("d4") + "\n"
            + "5,'@handle,2024-03-03,,,,,'+plus,,,," + watch("e5") + "\n"
            + "6,'\tTab,2024-03-02,,,,,\"'\rCR\",,,," + watch("f6") + "\n";
        QCOMPARE(csv, expected);
        // The text must not begin with a byte order mark.
        QVERIFY(!csv.startsWith(QChar(0xFEFF)));
    }

    void rankNumbersFollowTheOrder()
    {
        PinnedTimeZone pinned("UTC");
        QList<VideoStat> videos { video("old", "Old", "2024-01-01T00:00:00Z"),
            video("new", "New", "2024-03-01T00:00:00Z"), video("mid", "Mid", "2024-02-01T00:00:00Z") };
        const QStringList rows
            = VideoStatsCsv::build(videos, VideoRank::newest, at("2024-03-10T00:00:00Z")).split(u'\n');
        QCOMPARE(rows.size(), 5); // header, three lines, and nothing after the last line feed
        QVERIFY(rows[1].startsWith("1,New,"));
        QVERIFY(rows[2].startsWith("2,Mid,"));
        QVERIFY(rows[3].startsWith("3,Old,"));
        QCOMPARE(rows[4], QString());
    }

    // 20:00 UTC is 01:30 the next day in Kolkata (+5:30) but 16:30 the same day in St John's
    // (-3:30), so only the middle row moves to 4 March.
    void publishedIsTheLocalDate_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("date");
        QTest::newRow("UTC") << QByteArray("UTC") << "2024-03-03";
        QTest::newRow("Kolkata") << QByteArray("Asia/Kolkata") << "2024-03-04";
        QTest::newRow("St John's") << QByteArray("America/St_Johns") << "2024-03-03";
    }

    void publishedIsTheLocalDate()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, date);
        PinnedTimeZone pinned(zone.constData());
        const VideoStat v = video("x", "X", "2024-03-03T20:00:00Z");
        QCOMPARE(analytics_format::isoDate(v.publishedAt), date);
        // Field 2, counted from zero, is the Published column. Splitting on plain commas works
        // because the title "X" needs no quoting.
        QCOMPARE(VideoStatsCsv::build({ v }, VideoRank::views, at("2024-03-10T00:00:00Z"))
                     .split(u'\n')[1]
                     .section(u',', 2, 2),
            date);
    }

    void watchUrlKeepsTheIdOneValue()
    {
        QCOMPARE(VideoStatsCsv::watchUrl("dQw4w9WgXcQ"), watch("dQw4w9WgXcQ"));
        // An unescaped & would end the v parameter and start a second one called list.
        QVERIFY(VideoStatsCsv::watchUrl("a&list=b").endsWith("/watch?v=a%26list%3Db"));
    }

    void groupedInt_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("million") << qint64(1'000'000) << "1,000,000";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1,000";
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("minus fifteen hundred") << qint64(-1500) << "-1,500";
        // The magnitude of this value does not fit in a qint64, so negating it before grouping the
        // digits would overflow.
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "-9,223,372,036,854,775,808";
    }

    void groupedInt()
    {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(analytics_format::groupedInt(value), text);
        QCOMPARE(analytics_format::groupedInt(std::nullopt), QStringLiteral("—"));
    }

    // Halves round away from zero on both sides, so -2.5 gives -3, not -2. A fixed number keeps
    // its trailing zero.
    void roundingAndDecimals()
    {
        QCOMPARE(analytics_format::roundHalfAway(2.5), qint64(3));
        QCOMPARE(analytics_format::roundHalfAway(-2.5), qint64(-3));
        QCOMPARE(analytics_format::roundHalfAway(66.66), qint64(67));
        QCOMPARE(analytics_format::fixed(0.75 * 100, 1), QStringLiteral("75.0"));
        QCOMPARE(analytics_format::fixed(-0.456, 2), QStringLiteral("-0.46"));
    }

    // The unit is chosen from the value before rounding: 999.6 is below 1,000 and becomes "1000",
    // not "1.0K", and 999,999 becomes "1000K", not "1.0M". Thousands show one decimal below 10,000
    // and none from there on, which is why 9,999 gives "10.0K" and 10,000 gives "10K".
    void compact_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("999.6") << 999.6 << "1000";
        QTest::newRow("0.5") << 0.5 << "1";
        QTest::newRow("1,000") << 1000.0 << "1.0K";
        QTest::newRow("2,500") << 2500.0 << "2.5K";
        QTest::newRow("9,999") << 9999.0 << "10.0K";
        QTest::newRow("10,000") << 10000.0 << "10K";
        QTest::newRow("250,000") << 250000.0 << "250K";
        QTest::newRow("999,999") << 999999.0 << "1000K";
        QTest::newRow("1,000,000") << 1000000.0 << "1.0M";
        QTest::newRow("1,500,000") << 1500000.0 << "1.5M";
        QTest::newRow("-2,500") << -2500.0 << "-2.5K";
    }

    void compact()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(chart_geometry::compact(value), text);
    }
};

// Returns zero when all tests pass, otherwise a count of failures.
int runCsvTests(int argc, char** argv)
{
    TestCsv tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_csv.moc"
