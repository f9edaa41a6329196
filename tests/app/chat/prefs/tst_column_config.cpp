/*
 * Pins how column layouts are read from JSON, written back, copied, turned into filter settings
 * and sorted. Most checks go through text: a row's JSON is parsed into a column, written again and
 * compared byte for byte, so a change in key order, number format or a default fails here. Reading
 * has two outcomes: a missing or unknown value falls back to a default, while a value of the wrong
 * type, or a missing required one, throws json::FormatError. The other tests build records
 * directly and share no state.
 */
#include "app/chat/prefs/column_config.h"
#include "platform/json/json.h"

#include <QTest>

using namespace corvalis;

namespace {

// Parsing the text first keeps the difference between 420, 420.0, null and an absent key, and the
// rows below depend on that difference reaching fromJson.
ColumnConfig readColumn(const QByteArray& text) { return ColumnConfig::fromJson(json::parse(text)); }

QByteArray text(const ColumnConfig& column) { return json::dumpUtf8(column.toJson()); }

// A null like count stays distinct from a count of 0. The ordering test needs both, because they
// take different places.
ChatMessage liked(const QString& id, std::optional<qint64> likes)
{
    ChatMessage m;
    m.id = id;
    m.likeCount = likes;
    return m;
}

} // namespace

class TstColumnConfig : public QObject {
    Q_OBJECT

private slots:
    void exactTextOfALayout();
    void reading_data();
    void reading();
    void readingFailures_data();
    void readingFailures();
    void roundTripIsStable();
    void copyWith();
    void toFilterSettings();
    void layoutWeight_data();
    void layoutWeight();
    void order();
};

void TstColumnConfig::exactTextOfALayout()
{
    CellConfig cell;
    cell.id = QStringLiteral("col_c0");
    cell.title = QStringLiteral("Mods “only”");
    cell.lens = ChatLens::ownerAndMods;
    cell.keyword = QStringLiteral("mic");
    cell.heightFactor = 0.5;
    cell.sort = CellSort::mostLiked;
    ColumnConfig column;
    column.id = QStringLiteral("col");
    column.width = 300;
    column.cells = { cell };
    // Every cell key, in this order, nulls written, reals with their point: layouts compare by this text.
    QCOMPARE(text(column),
        QByteArray(
            R"({"id":"col","width":300.0,"cells":[{"id":"col_c0","title":"Mods “only”",)"
            R"("lens":"ownerAndMods","watchListId":null,"hideSpam":false,"topic":null,"keyword":"mic",)"
            R"("authorName":null,"authorMentions":false,"heightFactor":0.5,"sort":"mostLiked"}]})"));

    // A whole number must still be written with its point. Written as 1, a factor of 1.0 would
    // give a layout text that differs from an equal layout's.
    cell.heightFactor = 1;
    // The column holds a copy of the cell, so the changed cell has to be put in again before
    // writing.
    column.cells = { cell };
    QVERIFY(text(column).contains(R"("heightFactor":1.0,)"));
}

void TstColumnConfig::reading_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QByteArray>("written");

    // The shared tail of the expected texts, from the lens key to the closing brackets of cell,
    // list and column. A row that uses it spells out only the text up to the cell's title, and its
    // cell must have defaults for all the rest.
    const QByteArray allCell
        = R"("lens":"all","watchListId":null,"hideSpam":false,"topic":null,"keyword":null,)"
          R"("authorName":null,"authorMentions":false,"heightFactor":1.0,"sort":"newest"}]})";
    // The made-up cell takes the column's own id and the title "All". A column without a cell list
    // gets the title "Column" instead, as the null cells row shows.
    QTest::newRow("empty cells get one default cell")
        << QByteArray(R"({"id":"x","cells":[]})")
        << R"({"id":"x","width":300.0,"cells":[{"id":"x","title":"All",)" + allCell;
    QTest::newRow("integer width is a real")
        << QByteArray(R"({"id":"x","width":420,"cells":[]})")
        << R"({"id":"x","width":420.0,"cells":[{"id":"x","title":"All",)" + allCell;
    QTest::newRow("null width") << QByteArray(R"({"id":"x","width":null,"cells":[]})")
                                << R"({"id":"x","width":300.0,"cells":[{"id":"x","title":"All",)" + allCell;
    // In this form the column's own keys describe its one cell. The lens name "staff" is accepted
    // and written back as "ownerAndMods", and the width of 500 is dropped for the default 300.0.
    QTest::newRow("single-view form")
        << QByteArray(R"({"id":"x","title":"Mods","lens":"staff","width":500,"hideSpam":true,"keyword":"k"})")
        << QByteArray(R"({"id":"x","width":300.0,"cells":[{"id":"x","title":"Mods","lens":"ownerAndMods",)"
                      R"("watchListId":null,"hideSpam":true,"topic":null,"keyword":"k","authorName":null,)"
                      R"("authorMentions":false,"heightFactor":1.0,"sort":"newest"}]})");
    QTest::newRow("null cells is the single-view form")
        << QByteArray(R"({"id":"x","cells":null,"width":500})")
        << R"({"id":"x","width":300.0,"cells":[{"id":"x","title":"Column",)" + allCell;
    // A wrong type for cells itself is tolerated, unlike a wrong type inside the list, which is a
    // failure in readingFailures_data.
    QTest::newRow("cells that are not a list are the single-view form")
        << QByteArray(R"({"id":"x","cells":{"a":1},"title":"T"})")
        << R"({"id":"x","width":300.0,"cells":[{"id":"x","title":"T",)" + allCell;
    // Sort names match by case, so "MostLiked" falls back to "newest" while "mostLiked" is taken.
    // A heightFactor of 0 is a real value and stays 0.0 instead of becoming the default 1.0, and a
    // null hideSpam reads as false.
    QTest::newRow("cell defaults, unknown lens, sort by exact name")
        << QByteArray(
               R"({"id":"c","width":250.5,"cells":[{"id":"a","title":"A","lens":"Mentions","sort":"MostLiked"},)"
               R"({"id":"b","title":"B","lens":"watchList","watchListId":"w","heightFactor":0,"sort":"mostLiked",)"
               R"("authorName":"Zoë","authorMentions":true,"topic":"Audio","hideSpam":null}]})")
        << QByteArray(
               R"({"id":"c","width":250.5,"cells":[{"id":"a","title":"A","lens":"all","watchListId":null,)"
               R"("hideSpam":false,"topic":null,"keyword":null,"authorName":null,"authorMentions":false,)"
               R"("heightFactor":1.0,"sort":"newest"},{"id":"b","title":"B","lens":"watchList",)"
               R"("watchListId":"w","hideSpam":false,"topic":"Audio","keyword":null,"authorName":"Zoë",)"
               R"("authorMentions":true,"heightFactor":0.0,"sort":"mostLiked"}]})");
}

void TstColumnConfig::reading()
{
    QFETCH(QByteArray, object);
    QFETCH(QByteArray, written);
    QCOMPARE(text(readColumn(object)), written);
}

void TstColumnConfig::readingFailures_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::newRow("no id") << QByteArray(R"({"cells":[]})");
    QTest::newRow("numeric id") << QByteArray(R"({"id":1,"cells":[]})");
    QTest::newRow("text width") << QByteArray(R"({"id":"x","width":"300","cells":[]})");
    QTest::newRow("cell not an object") << QByteArray(R"({"id":"x","cells":["a"]})");
    // Inside a cell list the title is required; the single-view form fills in "Column" when it is
    // absent.
    QTest::newRow("cell without title") << QByteArray(R"({"id":"x","cells":[{"id":"a"}]})");
    QTest::newRow("numeric title") << QByteArray(R"({"id":"x","cells":[{"id":"a","title":3}]})");
    QTest::newRow("text hideSpam") << QByteArray(
        R"({"id":"x","cells":[{"id":"a","title":"t","hideSpam":"yes"}]})");
    QTest::newRow("numeric lens") << QByteArray(R"({"id":"x","cells":[{"id":"a","title":"t","lens":2}]})");
    QTest::newRow("text heightFactor")
        << QByteArray(R"({"id":"x","cells":[{"id":"a","title":"t","heightFactor":"1"}]})");
    // One bad cell fails the whole column. The good cell "a" is not rescued, so a caller gets
    // either the complete layout or an exception.
    QTest::newRow("one bad cell among good ones")
        << QByteArray(R"({"id":"x","cells":[{"id":"a","title":"t"},{"id":"b","title":"u","keyword":5}]})");
    // The title may be missing in the single-view form, but when present it must still be text.
    QTest::newRow("legacy numeric title") << QByteArray(R"({"id":"x","title":7})");
    QTest::newRow("not an object") << QByteArray(R"([])");
}

void TstColumnConfig::readingFailures()
{
    QFETCH(QByteArray, object);
    // Only json::FormatError passes; another exception type fails the row, so callers can rely on
    // catching this one type.
    QVERIFY_THROWS_EXCEPTION(json::FormatError, readColumn(object));
}

void TstColumnConfig::roundTripIsStable()
{
    // This text is already in canonical form, so reading and writing must return the same bytes.
    // Two cells with different values show that fields do not leak from one cell to the next.
    const QByteArray stored
        = R"({"id":"by-zoe","width":420.0,"cells":[{"id":"by-zoe","title":"Zoë","lens":"all",)"
          R"("watchListId":null,"hideSpam":true,"topic":null,"keyword":null,"authorName":"Zoë",)"
          R"("authorMentions":true,"heightFactor":0.25,"sort":"newest"},{"id":"by-zoe_t1",)"
          R"("title":"Q","lens":"questions","watchListId":null,"hideSpam":false,"topic":null,)"
          R"("keyword":null,"authorName":null,"authorMentions":false,"heightFactor":0.75,)"
          R"("sort":"mostLiked"}]})";
    const ColumnConfig column = readColumn(stored);
    QCOMPARE(text(column), stored);
    QCOMPARE(readColumn(text(column)), column);
    // The column's title is that of its first cell, "Zoë" and not "Q", with "Column" when there is
    // no cell. An empty argument to the column's copyWith gives that fallback too but keeps the
    // width, whereas the cell's copyWith({}) changes nothing.
    QCOMPARE(column.title(), QStringLiteral("Zoë"));
    QCOMPARE(ColumnConfig().title(), QStringLiteral("Column"));
    QCOMPARE(column.copyWith({}).title(), QStringLiteral("Column"));
    QCOMPARE(column.copyWith({}).width, 420.0);
}

void TstColumnConfig::copyWith()
{
    // The nullable fields all get a value, so a copy that loses one of them is noticed.
    CellConfig cell;
    cell.id = QStringLiteral("a");
    cell.title = QStringLiteral("Title");
    cell.keyword = QStringLiteral("k");
    cell.watchListId = QStringLiteral("w");
    cell.topic = QStringLiteral("Audio");
    cell.authorName = QStringLiteral("bob");
    cell.authorMentions = true;
    cell.lens = ChatLens::watchList;

    // Left out keeps everything.
    QCOMPARE(cell.copyWith({}), cell);
    // An explicit null clears keyword and watch list, but keeps title and the other plain fields.
    const CellConfig cleared = cell.copyWith({ .keyword = std::nullopt,
        .lens = std::nullopt,
        .title = std::nullopt,
        .watchListId = std::nullopt });
    QCOMPARE(cleared.keyword, std::nullopt);
    QCOMPARE(cleared.watchListId, std::nullopt);
    QCOMPARE(cleared.title, QStringLiteral("Title"));
    QCOMPARE(cleared.lens, ChatLens::watchList);

    // Designated initialisers must follow the declaration order of the argument struct, so a new
    // member has to be named here in its declared place. For keyword and watchListId there are
    // three states: left out keeps, null clears, a value replaces.
    const CellConfig changed = cell.copyWith({ .heightFactor = 0.3,
        .hideSpam = true,
        .keyword = QStringLiteral("new"),
        .lens = ChatLens::questions,
        .sort = CellSort::mostLiked,
        .title = QStringLiteral("T2"),
        .watchListId = QStringLiteral("w2") });
    QCOMPARE(changed.heightFactor, 0.3);
    QVERIFY(changed.hideSpam);
    QCOMPARE(changed.keyword, std::optional<QString>(QStringLiteral("new")));
    QCOMPARE(changed.lens, ChatLens::questions);
    QCOMPARE(changed.sort, CellSort::mostLiked);
    QCOMPARE(changed.title, QStringLiteral("T2"));
    QCOMPARE(changed.watchListId, std::optional<QString>(QStringLiteral("w2")));
    // Never changed by a copy.
    QCOMPARE(changed.id, cell.id);
    QCOMPARE(changed.topic, cell.topic);
    QCOMPARE(changed.authorName, cell.authorName);
    QCOMPARE(changed.authorMentions, cell.authorMentions);
}

void TstColumnConfig::toFilterSettings()
{
    CellConfig cell;
    cell.lens = ChatLens::watchList;
    cell.hideSpam = true;
    cell.topic = QStringLiteral("Video");
    // An optional that holds an empty string, not an empty optional. It must arrive in the
    // settings as it is, unlike a blank author, which becomes null.
    cell.keyword = QString();
    // The author is trimmed to "Zoë", and with authorMentions off the match is exact.
    cell.authorName = QStringLiteral("  Zoë ");
    FilterSettings s = cell.toFilterSettings({ "a", "b" });
    QCOMPARE(s.lens, ChatLens::watchList);
    QVERIFY(s.hideSpam);
    QCOMPARE(s.topic, cell.topic);
    QCOMPARE(s.author, std::optional<QString>(QStringLiteral("Zoë")));
    QVERIFY(s.authorExact);
    QCOMPARE(s.watchListMembers, (QStringList { "a", "b" }));
    QCOMPARE(s.keyword, std::optional<QString>(QString()));

    // Spaces alone count as no author. With mentions on as well, authorExact is false.
    cell.authorName = QStringLiteral("   ");
    cell.authorMentions = true;
    s = cell.toFilterSettings({});
    QCOMPARE(s.author, std::nullopt);
    QVERIFY(!s.authorExact);
}

void TstColumnConfig::layoutWeight_data()
{
    // The weight is the factor times 100, rounded and held between 10 and 100: -1.0 gives -100 and
    // so 10, and 3.0 gives 300 and so 100.
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("weight");
    QTest::newRow("quarter") << 0.25 << 25;
    QTest::newRow("zero shows at the minimum") << 0.0 << 10;
    QTest::newRow("negative") << -1.0 << 10;
    QTest::newRow("above one") << 3.0 << 100;
    // 0.125 has an exact binary form, so 12.5 is a true tie. Rounding half to even would give 12
    // instead of 13.
    QTest::newRow("half away from zero") << 0.125 << 13;
    QTest::newRow("one") << 1.0 << 100;
}

void TstColumnConfig::layoutWeight()
{
    QFETCH(double, factor);
    QFETCH(int, weight);
    CellConfig cell;
    cell.heightFactor = factor;
    QCOMPARE(cell.layoutWeight(), weight);
    // The record itself keeps the factor as stored.
    QCOMPARE(CellConfig::fromJson(cell.toJson()).heightFactor, factor);
}

void TstColumnConfig::order()
{
    // Sorting by likes goes from high to low and must be stable: d has 5, then a and c keep their
    // feed order at 3, then e with 0, and b last because an unknown count ranks below 0. The
    // newest order hands the feed back as it came.
    const QList<ChatMessage> feed { liked("a", 3), liked("b", std::nullopt), liked("c", 3), liked("d", 5),
        liked("e", 0) };
    QStringList ids;
    for (const ChatMessage& m : CellSortX::order(CellSort::mostLiked, feed))
        ids.append(m.id);
    QCOMPARE(ids, (QStringList { "d", "a", "c", "e", "b" }));
    ids.clear();
    for (const ChatMessage& m : CellSortX::order(CellSort::newest, feed))
        ids.append(m.id);
    QCOMPARE(ids, (QStringList { "a", "b", "c", "d", "e" }));
}

// The class has Q_OBJECT and lives in a .cpp file, so the generated .moc must be included after it
// or the test will not link.
QTEST_GUILESS_MAIN(TstColumnConfig)
#include "tst_column_config.moc"
