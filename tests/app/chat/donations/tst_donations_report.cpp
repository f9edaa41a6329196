/*
 * Builds small lists of fake chat events, turns them into a donations report and compares the
 * report and its CSV and text exports with expected strings. The tally tests flatten a report into
 * compact lines, so that one string comparison covers donor order, keys, names, amounts and
 * counts. The export tests go from events through DonationsReport::fromMessages to the two
 * exporters. The data-driven tests take their rows from a paired data slot, and a fixed mixed
 * stream of events is shared by the tally and export tests. The remaining tests check message
 * order, the yearly projection and CSV field escaping directly.
 */
#include "app/chat/donations/donations_export.h"
#include "app/chat/donations/donations_report.h"
#include "tests/app/chat/donations/donation_events.h"

#include <QTest>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

using Events = QList<ChatMessage>;

// "key|name|paid|paid count|memberships|gift estimate|+ when unconverted|currencies"
QString describe(const DonorSummary& d)
{
    // These sums are in the original currencies, apart from the converted pounds. With £5.00 and
    // $6.00 the field reads "GBP=5.00 USD=6.00"; with no usable currency it is empty and the line
    // ends in a bare "|".
    QStringList currencies;
    for (const auto& [code, amount] : d.originalByCurrency)
        currencies.append(code + u'=' + DonationsExport::money(amount));
    // Amounts go through the exporter's own money formatter, so they compare as two-decimal text
    // and tiny floating-point differences do not fail a row.
    return QStringList { d.key, d.name, DonationsExport::money(d.paidGbp),
        QString::number(d.paidCount()) + "p", QString::number(d.membershipCount) + "m",
        DonationsExport::money(d.giftEstimateGbp), d.hasUnconverted ? "+" : "", currencies.join(u' ') }
        .join(u'|');
}

// Keeps the report's donor order, so comparing the result also checks the ranking.
QStringList describe(const DonationsReport& report)
{
    QStringList donors;
    for (const DonorSummary& d : report.donors)
        donors.append(describe(d));
    return donors;
}

// "<paid count> paid, <memberships> members, £<paid>, est £<gifts>[, unconverted]"
QString totals(const DonationsReport& r)
{
    // The last arg call fills three places in one pass. Its conditional yields a QString on both
    // sides because that overload takes strings; an empty one leaves no trace after the gift
    // estimate.
    return QStringLiteral("%1 paid, %2 members, £%3, est £%4%5")
        .arg(r.paidCount)
        .arg(r.membershipCount)
        .arg(DonationsExport::money(r.totalPaidGbp), DonationsExport::money(r.giftEstimateGbp),
            r.hasUnconverted ? QStringLiteral(", unconverted") : QString());
}

// A stream with a bit of everything: a supporter renamed between two Super Chats in two currencies, an
// unconverted sticker from a viewer without a channel id, a gift purchase, a received gift, chatter.
Events mixedStream()
{
    // Expected totals depend on these numbers: £5.00 plus $6.00 converted to 4.75 gives Ann B
    // 9.75, and 5 gifts give Bob an estimate of 19.95. The argument of at() is seconds after
    // 12:00:00, as the exported times show. Changing an event here means changing the mixed stream
    // rows of both tallies_data and exportTexts_data.
    return {
        superChat("sc1", "Ann").channel("UCann").at(0).paid("£5.00", "GBP", 5.0).text("Hi"),
        member("g1", "Bob", MembershipType::gift).channel("UCbob").at(1).gifts(5).giftLevel("Gold"),
        chat("t1", "Eve").channel("UCeve").at(1),
        superChat("sc2", "Ann B").channel("UCann").at(2).paid("$6.00", "USD", 4.75),
        sticker("st1", "Cy").at(3).paid("¥500", "JPY", std::nullopt),
        member("r1", "Dee", MembershipType::giftReceived).channel("UCdee").at(4).level("Gold"),
    };
}

} // namespace

// Lets QTest keep a list of events in a data column and QFETCH read it back. The macro has to
// stand at global scope, outside the unnamed namespace that holds the alias.
Q_DECLARE_METATYPE(Events)

class TstDonationsReport : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: a slot ending in _data runs first, then its partner runs once
    // per row. Renaming one without the other leaves the QFETCH calls without data.
    void tallies_data();
    void tallies();
    void messagesNewestFirstWithLatestIdentity();
    void annualProjection();
    void exportTexts_data();
    void exportTexts();
    void csvField_data();
    void csvField();
};

// Rows give the events, the expected donor lines in ranked order and the expected totals line.
// Values must be streamed in the order the columns are added, and the column names must match the
// QFETCH variables in tallies().
void TstDonationsReport::tallies_data()
{
    QTest::addColumn<Events>("events");
    QTest::addColumn<QStringList>("donors");
    QTest::addColumn<QString>("totals");

    // Plain chat makes no donor entry, so the report counts as empty although messages went in.
    QTest::newRow("chatter only") << Events { chat("t1", "Ann").at(0), chat("t2", "Bob").at(1) }
                                  << QStringList {} << "0 paid, 0 members, £0.00, est £0.00";
    // The channel id is the donor's identity. Both payments add up under UC1, and the later name,
    // Annie, is the one shown.
    QTest::newRow("one channel under two names")
        << Events { superChat("a", "Ann").channel("UC1").at(0).paid("£1.00", "GBP", 1.0),
               superChat("b", "Annie").channel("UC1").at(1).paid("£2.00", "GBP", 2.0) }
        << QStringList { "UC1|Annie|3.00|2p|0m|0.00||GBP=3.00" } << "2 paid, 0 members, £3.00, est £0.00";
    // The same name does not merge two channels. The larger total comes first, £2.00 before £1.00.
    QTest::newRow("one name on two channels")
        << Events { superChat("a", "Sam").channel("UC1").at(0).paid("£2.00", "GBP", 2.0),
               superChat("b", "Sam").channel("UC2").at(1).paid("£1.00", "GBP", 1.0) }
        << QStringList { "UC1|Sam|2.00|1p|0m|0.00||GBP=2.00", "UC2|Sam|1.00|1p|0m|0.00||GBP=1.00" }
        << "2 paid, 0 members, £3.00, est £0.00";
    // Without a channel id the key becomes "name:" plus the name, compared case-sensitively, so
    // Ann and ann stay two donors. The payments carry no currency, which leaves the last field
    // empty.
    QTest::newRow("names without a channel differ by case")
        << Events { superChat("a", "Ann").at(0).paid("£1.00", std::nullopt, 1.0),
               superChat("b", "ann").at(1).paid("£1.00", std::nullopt, 1.0) }
        << QStringList { "name:Ann|Ann|1.00|1p|0m|0.00||", "name:ann|ann|1.00|1p|0m|0.00||" }
        << "2 paid, 0 members, £2.00, est £0.00";
    // A present but empty id differs from an absent one: the first event gets the empty key, hence
    // the line starting with "|", and the second falls back to "name:Ann".
    QTest::newRow("an empty channel id is a key of its own")
        << Events { superChat("a", "Ann").channel("").at(0).paid("£1.00", std::nullopt, 1.0),
               superChat("b", "Ann").at(1).paid("£1.00", std::nullopt, 1.0) }
        << QStringList { "|Ann|1.00|1p|0m|0.00||", "name:Ann|Ann|1.00|1p|0m|0.00||" }
        << "2 paid, 0 members, £2.00, est £0.00";
    // An unconverted payment still counts as a paid event and still enters the per-currency sums,
    // but adds nothing to the pounds and sets the flag. The comma in ₩5,000 is read as a thousands
    // separator, giving 5000.00.
    QTest::newRow("converted and unconverted")
        << Events { superChat("a", "Ann").channel("UC1").at(0).paid("£4.20", "GBP", 4.2),
               sticker("b", "Ann").channel("UC1").at(1).paid("₩5,000", "KRW", std::nullopt) }
        << QStringList { "UC1|Ann|4.20|2p|0m|0.00|+|GBP=4.20 KRW=5000.00" }
        << "2 paid, 0 members, £4.20, est £0.00, unconverted";
    // All four payments count towards the pounds: 3.90 + 1.95 + 0.80 + 1.00 = 7.65. Just the first
    // two reach the currency sums, 5.00 + 2.50 = 7.50, because the third has no currency and the
    // text of the fourth holds no number.
    QTest::newRow("amounts summed per currency, none without a currency")
        << Events { superChat("a", "Ann").channel("UC1").at(0).paid("$5.00", "USD", 3.9),
               superChat("b", "Ann").channel("UC1").at(1).paid("$2.50", "USD", 1.95),
               superChat("c", "Ann").channel("UC1").at(2).paid("$1.00", std::nullopt, 0.8),
               superChat("d", "Ann").channel("UC1").at(3).paid("lots", "EUR", 1.0) }
        << QStringList { "UC1|Ann|7.65|4p|0m|0.00||USD=7.50" } << "4 paid, 0 members, £7.65, est £0.00";
    // A received gift lists Rae as a donor but is not a membership of hers, so the total is 3 for
    // four donors. Five gifts are estimated at 19.95, which is 3.99 each; a gift purchase without
    // a count adds nothing to the estimate.
    QTest::newRow("gift purchase, received gift, gift without a count")
        << Events { member("a", "Gus", MembershipType::gift).channel("UCg").at(0).gifts(5),
               member("b", "Rae", MembershipType::giftReceived).channel("UCr").at(1),
               member("c", "Nat", MembershipType::gift).channel("UCn").at(2),
               member("d", "Mo", MembershipType::milestone).channel("UCm").at(3) }
        << QStringList { "UCg|Gus|0.00|0p|1m|19.95||", "UCn|Nat|0.00|0p|1m|0.00||",
               "UCm|Mo|0.00|0p|1m|0.00||", "UCr|Rae|0.00|0p|0m|0.00||" }
        << "0 paid, 3 members, £0.00, est £19.95";
    // £10.00 as 1.01 + 7.19 + 1.80 is not exactly 10.0 as a real; it still ties with one £10 Super Chat.
    QTest::newRow("equal pounds: more paid events, then more memberships")
        << Events { superChat("b1", "Bea").channel("UCb").at(0).paid("£10.00", "GBP", 10.0),
               superChat("c1", "Cal").channel("UCc").at(1).paid("£5.00", "GBP", 5.0),
               superChat("a1", "Al").channel("UCa").at(2).paid("£1.01", "GBP", 1.01),
               superChat("a2", "Al").channel("UCa").at(3).paid("£7.19", "GBP", 7.19),
               superChat("a3", "Al").channel("UCa").at(4).paid("£1.80", "GBP", 1.8),
               superChat("d1", "Dot").channel("UCd").at(5).paid("£5.00", "GBP", 5.0),
               member("d2", "Dot", MembershipType::newMember).channel("UCd").at(6),
               member("e1", "Ed", MembershipType::newMember).channel("UCe").at(7),
               member("f1", "Flo", MembershipType::newMember).channel("UCf").at(8) }
        << QStringList { "UCa|Al|10.00|3p|0m|0.00||GBP=10.00", "UCb|Bea|10.00|1p|0m|0.00||GBP=10.00",
               "UCd|Dot|5.00|1p|1m|0.00||GBP=5.00", "UCc|Cal|5.00|1p|0m|0.00||GBP=5.00",
               "UCe|Ed|0.00|0p|1m|0.00||", "UCf|Flo|0.00|0p|1m|0.00||" }
        << "6 paid, 3 members, £30.00, est £0.00";
    // Cy and Bob both have £0.00 paid, and Cy ranks higher for having one paid event. Bob's gift
    // estimate does not lift him, since it is kept apart from the paid pounds.
    QTest::newRow("mixed stream") << mixedStream()
                                  << QStringList { "UCann|Ann B|9.75|2p|0m|0.00||GBP=5.00 USD=6.00",
                                         "name:Cy|Cy|0.00|1p|0m|0.00|+|JPY=500.00",
                                         "UCbob|Bob|0.00|0p|1m|19.95||", "UCdee|Dee|0.00|0p|0m|0.00||" }
                                  << "3 paid, 1 members, £9.75, est £19.95, unconverted";
}

void TstDonationsReport::tallies()
{
    QFETCH(Events, events);
    QFETCH(QStringList, donors);
    QFETCH(QString, totals);

    const DonationsReport report = DonationsReport::fromMessages(events);
    QCOMPARE(describe(report), donors);
    // The leading :: reaches the helper function, which the fetched variable of the same name
    // hides here.
    QCOMPARE(::totals(report), totals);
    QCOMPARE(report.isEmpty(), donors.isEmpty());

    // The totals alone, as a channel's summary takes them: the same to the last bit (a stored summary
    // compared with one made again must not differ by a rounding), and no donors.
    const DonationsReport totalsOnly = DonationsReport::totalsOf(SharedMessage::wrap(events));
    QVERIFY(totalsOnly.donors.isEmpty());
    QCOMPARE(::totals(totalsOnly), totals);
    // Plain == is used on purpose, as QCOMPARE on doubles accepts values that are merely close.
    QVERIFY(totalsOnly.totalPaidGbp == report.totalPaidGbp);
    QVERIFY(totalsOnly.giftEstimateGbp == report.giftEstimateGbp);
}

void TstDonationsReport::messagesNewestFirstWithLatestIdentity()
{
    // The plain chat message sits between the donor events with a photo of its own, to show that
    // chatter joins neither the donor's messages nor the chosen photo.
    const DonationsReport report = DonationsReport::fromMessages({
        superChat("a", "Ann").channel("UC1").photo("https://img/old").at(0).paid("£1.00", "GBP", 1.0),
        chat("t", "Ann").channel("UC1").photo("https://img/chat").at(1),
        member("b", "Annie", MembershipType::newMember).channel("UC1").at(2),
        superChat("c", "Annie").channel("UC1").photo("https://img/new").at(3).paid("£1.00", "GBP", 1.0),
    });
    // A failed QCOMPARE returns from the test, so constFirst() below is not reached with an empty
    // list.
    QCOMPARE(report.donors.size(), 1);
    const DonorSummary& ann = report.donors.constFirst();
    QStringList ids;
    for (const ChatMessage& m : ann.messages)
        ids.append(m.id);
    QCOMPARE(ids, (QStringList { "c", "b", "a" }));
    QCOMPARE(ann.name, QStringLiteral("Annie"));
    // The expected value is wrapped in an optional so that both sides of the comparison have the
    // same type.
    QCOMPARE(ann.photoUrl, std::optional<QString>(QStringLiteral("https://img/new")));
}

void TstDonationsReport::annualProjection()
{
    // Filling in the two totals by hand tests the arithmetic apart from the tallying. The
    // projection includes gifts: (10.00 + 19.95) × 3 lives × 52 weeks = 4672.20.
    DonationsReport report;
    report.totalPaidGbp = 10.0;
    report.giftEstimateGbp = 19.95;
    QVERIFY(qFuzzyCompare(report.annualProjectionGbp(3), 4672.2));
    QCOMPARE(DonationsExport::money(report.annualProjectionGbp(3)), QStringLiteral("4672.20"));
    // Zero is compared as text because qFuzzyCompare does not work against 0.
    QCOMPARE(DonationsExport::money(DonationsReport().annualProjectionGbp(21)), QStringLiteral("0.00"));
}

// Each row checks both exports of one event list. In the CSV, a donor's total is repeated on all
// of that donor's rows and the row number starts again at 1 for the next donor. In the summary, a
// "+" after a donor's pounds marks an amount that could not be converted.
void TstDonationsReport::exportTexts_data()
{
    QTest::addColumn<Events>("events");
    QTest::addColumn<int>("livesPerWeek");
    // The streamed value must have exactly the column's type, which is why rows spell out
    // std::optional<QString> even when there is no title.
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("summary");

    // Starts the expected CSV of every row, including the one without donors.
    const QString header = QStringLiteral("Donor,Donor total (GBP),Row no.,When,Kind,Membership "
                                          "type,Detail,Original amount,Currency,Approx GBP\n");

    // With no donors the CSV is the header alone. The summary leaves out the annual income line
    // and the donor list, and without a title its heading has no dash.
    QTest::newRow("nothing paid") << Events { chat("t1", "Ann").at(0) } << 3 << std::optional<QString>()
                                  << header
                                  << QStringLiteral("Donations & members report\n"
                                                    "\n"
                                                    "0 donation(s) from 0 supporter(s) — approx £0.00 total\n"
                                                    "\n");

    // Both of Ann's payments appear under her latest name. Bob's estimate fills the Approx GBP
    // column but not his donor total, while Cy's unconverted ¥500 leaves that column blank. The
    // yearly figure is (9.75 + 19.95) × 3 × 52 = 4633.20. Bob and Dee count among the 4 supporters
    // without having paid.
    QTest::newRow("mixed stream")
        << mixedStream() << 3 << std::optional<QString>(QStringLiteral("Evening stream"))
        << header
            + QStringLiteral(
                "Ann B,9.75,1,2024-03-01T12:00:00.000Z,Super Chat,,,£5.00,GBP,5.00\n"
                "Ann B,9.75,2,2024-03-01T12:00:02.000Z,Super Chat,,,$6.00,USD,4.75\n"
                "Cy,0.00,1,2024-03-01T12:00:03.000Z,Super Sticker,,,¥500,JPY,\n"
                "Bob,0.00,1,2024-03-01T12:00:01.000Z,Membership,gift,Gifted 5 · Gold,,,19.95\n"
                "Dee,0.00,1,2024-03-01T12:00:04.000Z,Membership,giftReceived,Gift received (Gold),,,\n")
        << QStringLiteral("Donations & members report — Evening stream\n"
                          "\n"
                          "3 donation(s) from 4 supporter(s) — approx £9.75 total (some amounts could "
                          "not be converted) · 1 membership(s) (est. £19.95)\n"
                          "Est. annual income ≈ £4633.20 (£29.70 this live × 3 live(s)/week × 52 — "
                          "rough guide, assumes this live is typical).\n"
                          "\n"
                          "1. Ann B — ≈£9.75 (2 donations)\n"
                          "     • £5.00 (≈£5.00)\n"
                          "     • $6.00 (≈£4.75)\n"
                          "2. Cy — ≈£0.00+ (1 donation)\n"
                          "     • ¥500\n"
                          "3. Bob — 1 membership (est. £19.95)\n"
                          "     • Gifted 5 · Gold (est. £19.95)\n"
                          "4. Dee — member\n"
                          "     • Gift received (Gold)\n");

    // Names come from any chatter: quoted where they hold a separator, kept as text where a spreadsheet
    // would run them.
    QTest::newRow("names a spreadsheet must not misread")
        << Events { superChat("a", "Smith, J").channel("UC1").at(0).paid("£10.00", "GBP", 10.0),
               superChat("b", "=HYPERLINK(\"x\")").channel("UC2").at(1).paid("€2,00", "EUR", std::nullopt),
               sticker("c", "@ann\r").channel("UC3").at(2) }
        << 3 << std::optional<QString>()
        << header
            + QStringLiteral(
                "\"Smith, J\",10.00,1,2024-03-01T12:00:00.000Z,Super Chat,,,£10.00,GBP,10.00\n"
                "\"'=HYPERLINK(\"\"x\"\")\",0.00,1,2024-03-01T12:00:01.000Z,Super Chat,,,\"€2,00\",EUR,\n"
                "\"'@ann\r\",0.00,1,2024-03-01T12:00:02.000Z,Super Sticker,,,,,\n")
        << QStringLiteral(
               "Donations & members report\n"
               "\n"
               "3 donation(s) from 3 supporter(s) — approx £10.00 total (some amounts could not be "
               "converted)\n"
               "Est. annual income ≈ £1560.00 (£10.00 this live × 3 live(s)/week × 52 — rough guide, "
               "assumes this live is typical).\n"
               "\n"
               "1. Smith, J — ≈£10.00 (1 donation)\n"
               "     • £10.00 (≈£10.00)\n"
               "2. =HYPERLINK(\"x\") — ≈£0.00+ (1 donation)\n"
               "     • €2,00\n"
               "3. @ann\r — ≈£0.00+ (1 donation)\n"
               "     • Super Sticker\n");

    // Both exports list the events oldest first, the reverse of the order in
    // DonorSummary::messages. The new membership counts but has no estimate, so the 19.95 comes
    // from the five gifts alone, and the yearly figure is (2.00 + 19.95) × 21 × 52 = 23969.40.
    QTest::newRow("one supporter's rows oldest first, gifts estimated")
        << Events { member("m1", "Gus", MembershipType::newMember).channel("UCg").at(0).level("Gold"),
               superChat("s1", "Gus").channel("UCg").at(1).paid("£2.00", "GBP", 2.0),
               member("m2", "Gus", MembershipType::gift).channel("UCg").at(2).gifts(5) }
        << 21 << std::optional<QString>()
        << header
            + QStringLiteral("Gus,2.00,1,2024-03-01T12:00:00.000Z,Membership,new,New member · Gold,,,\n"
                             "Gus,2.00,2,2024-03-01T12:00:01.000Z,Super Chat,,,£2.00,GBP,2.00\n"
                             "Gus,2.00,3,2024-03-01T12:00:02.000Z,Membership,gift,Gifted 5,,,19.95\n")
        << QStringLiteral(
               "Donations & members report\n"
               "\n"
               "1 donation(s) from 1 supporter(s) — approx £2.00 total · 2 membership(s) (est. £19.95)\n"
               "Est. annual income ≈ £23969.40 (£21.95 this live × 21 live(s)/week × 52 — rough guide, "
               "assumes this live is typical).\n"
               "\n"
               "1. Gus — ≈£2.00 (1 donation) · 2 memberships (est. £19.95)\n"
               "     • New member · Gold\n"
               "     • £2.00 (≈£2.00)\n"
               "     • Gifted 5 (est. £19.95)\n");
}

void TstDonationsReport::exportTexts()
{
    QFETCH(Events, events);
    QFETCH(int, livesPerWeek);
    QFETCH(std::optional<QString>, title);
    QFETCH(QString, csv);
    QFETCH(QString, summary);

    // Both exports read the same report; the lives per week and the title affect just the summary.
    const DonationsReport report = DonationsReport::fromMessages(events);
    QCOMPARE(DonationsExport::toCsv(report), csv);
    QCOMPARE(DonationsExport::toSummary(report, livesPerWeek, title), summary);
}

// Two separate rules meet here. An apostrophe goes before a character that could start a formula,
// and the field is wrapped in double quotes when it holds a comma, semicolon, double quote or line
// break. Some rows need one rule, some both and some neither.
void TstDonationsReport::csvField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");

    QTest::newRow("plain") << "Ann"
                           << "Ann";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("comma") << "Smith, J"
                           << "\"Smith, J\"";
    // Inner double quotes are doubled and then the whole field is wrapped, so a reader can tell
    // them from the closing one.
    QTest::newRow("double quote") << "Say \"hi\""
                                  << "\"Say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "a\nb"
                               << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\"";
    QTest::newRow("formula") << "=1+2"
                             << "'=1+2";
    QTest::newRow("plus") << "+44 20"
                          << "'+44 20";
    QTest::newRow("minus") << "-5"
                           << "'-5";
    QTest::newRow("at") << "@SUM(A1)"
                        << "'@SUM(A1)";
    // A leading tab gets the apostrophe but no quotes, whereas the leading carriage return below
    // needs both.
    QTest::newRow("leading tab") << "\tx"
                                 << "'\tx";
    QTest::newRow("leading carriage return") << "\rx"
                                             << "\"'\rx\"";
    QTest::newRow("formula with a comma") << "=A1,B1"
                                          << "\"'=A1,B1\"";
    // Signs in the middle of a text are harmless to its meaning and stay as they are, and so does
    // an equals sign after a leading space.
    QTest::newRow("sign inside") << "a=b-c"
                                 << "a=b-c";
    QTest::newRow("space first") << " =x"
                                 << " =x";
    // A program that splits on semicolons would see "=cmd" as the start of a new cell, so the
    // apostrophe goes in after the semicolon too. The next row does the same for a tab, without
    // adding quotes.
    QTest::newRow("formula after a semicolon") << "Bob;=cmd"
                                               << "\"Bob;'=cmd\"";
    QTest::newRow("formula after a tab") << "Bob\t=1+1"
                                         << "Bob\t'=1+1";
}

void TstDonationsReport::csvField()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(DonationsExport::csvField(text), field);
}

QTEST_GUILESS_MAIN(TstDonationsReport)
#include "tst_donations_report.moc"
