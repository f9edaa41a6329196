/*
 * Table-driven checks of how message text is cut into highlighted pieces, how counts are
 * shortened, and how a message's author flags and paid tier turn into a role, a style and a
 * colour. Qt Test runs each slot once per row that the slot of the same name ending in _data adds,
 * and the slot reads its values back by column name. Optional results are compared as strings,
 * with an empty string for an absent value. The main function is here too: it runs this class and
 * then two suites defined elsewhere, and returns their summed failures.
 */
#include "app/message_list/chat_role.h"
#include "app/message_list/format_count.h"
#include "app/message_list/highlight_spans.h"
#include "widgets_test_support.h"

#include <QApplication>
#include <QTest>

using namespace corvalis;
using corvalis::testing::Msg;

namespace {

// "plain [highlighted] plain": each piece as written, highlighted ones in brackets.
QString render(const QList<HighlightSpan>& spans)
{
    QString out;
    for (const HighlightSpan& span : spans)
        out += span.highlighted ? QLatin1Char('[') + span.text + QLatin1Char(']') : span.text;
    return out;
}

} // namespace

class TstTilePieces : public QObject {
    Q_OBJECT

private slots:
    void highlightSpans_data()
    {
        // Each row must stream its values in the order and with the types of these columns.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QString>("pieces");

        QTest::newRow("no terms") << "Hello there" << QStringList {} << "Hello there";
        // An empty term would match at every position, so terms that are blank once trimmed count
        // as no terms.
        QTest::newRow("blank terms only") << "Hello there" << QStringList { "  ", "" } << "Hello there";
        QTest::newRow("empty text") << "" << QStringList { "a" } << "";
        QTest::newRow("term at both ends")
            << "cat sat on a cat" << QStringList { "cat" } << "[cat] sat on a [cat]";
        // At 0 both "a" and "ab" match; taking the shorter one would give "[A]B [a]b".
        QTest::newRow("longer term wins, each keeps its case")
            << "AB ab" << QStringList { "a", "ab" } << "[AB] [ab]";
        // "abc" covers 1 to 4 and "bcd" 2 to 5, so the piece is their union, 1 to 5.
        QTest::newRow("overlapping terms make one piece")
            << "xabcdx" << QStringList { "abc", "bcd" } << "x[abcd]x";
        QTest::newRow("touching terms make one piece")
            << "foobar!" << QStringList { "foo", "bar" } << "[foobar]!";
        QTest::newRow("term inside a longer word")
            << "Understanding" << QStringList { "stand" } << "Under[stand]ing";
        QTest::newRow("terms are trimmed and lower-cased")
            << "Hi THERE" << QStringList { "  There " } << "Hi [THERE]";
        QTest::newRow("term longer than the text") << "hi" << QStringList { "hello" } << "hi";
        // The capital lower-cases to "i" plus a combining dot, so "stanbul" is at 2 in the
        // lower-cased text but at 1 in the original, where the cut must fall.
        QTest::newRow("dotted capital: cuts stay on the text as written")
            << "İstanbul" << QStringList { "stanbul" } << "İ[stanbul]";
        QTest::newRow("dotted capital matched by its own lower case")
            << "İstanbul" << QStringList { "İSTANBUL" } << "[İstanbul]";
        // "i" matches just the first half of the capital's lower case, and half a character cannot
        // be cut out of the original.
        QTest::newRow("no cut inside a capital that lower-cases to two")
            << "İx" << QStringList { "i" } << "İx";
        // The shift adds up: "ab" is at 9 in the lower-cased text and at 7 as written.
        QTest::newRow("matches after longer lower cases land right")
            << "İİ say ab" << QStringList { "ab" } << "İİ say [ab]";
        // Lower-casing turns "SS" into "ss", not "ß"; full case folding would make the two equal.
        QTest::newRow("sharp s is not ss") << "STRASSE" << QStringList { "ß" } << "STRASSE";
        QTest::newRow("capital sharp s") << "DIE STRAẞE" << QStringList { "straße" } << "DIE [STRAẞE]";
        QTest::newRow("emoji") << "I ❤️ 🍕 pizza" << QStringList { "🍕" } << "I ❤️ [🍕] pizza";
        // Each of these letters takes two UTF-16 units, so the highlighted piece is two units long
        // and must not split a pair.
        QTest::newRow("letters outside the basic plane, by case")
            << "𐐀𐐁 x" << QStringList { "𐐨" } << "[𐐀]𐐁 x";
        // The man is joined to the next figure by a zero-width joiner, so the match would end
        // inside one visible character.
        QTest::newRow("never inside an emoji sequence")
            << "👨‍👩‍👧 family" << QStringList { "👨" } << "👨‍👩‍👧 family";
        // The first "cafe" is followed by a combining accent that belongs to its "e"; the second
        // stands alone and matches.
        QTest::newRow("never splits a letter from its accent")
            << "cafe\u0301 cafe" << QStringList { "cafe" } << "cafe\u0301 [cafe]";
    }
    void highlightSpans()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QFETCH(QString, pieces);
        // Qualified because inside the class the plain name means this slot, not the function
        // under test.
        const QList<HighlightSpan> spans = corvalis::highlightSpans(text, terms);
        QCOMPARE(render(spans), pieces);
        // The pieces tile the text exactly, each cut from it at its own position.
        QString joined;
        // Where the next piece must start. For "x[abcd]x" it goes 0, 1, 5 and ends at 6, the
        // length of the text; a gap or an overlap fails the first comparison.
        qsizetype at = 0;
        for (const HighlightSpan& span : spans) {
            QCOMPARE(span.start, at);
            QCOMPARE(span.text, text.sliced(span.start, span.length));
            joined += span.text;
            at += span.length;
        }
        QCOMPARE(joined, text);
        // Starts at 1, so an empty list or a single piece has no neighbours to compare. Touching
        // matches left unmerged would fail here.
        for (qsizetype i = 1; i < spans.size(); ++i)
            QVERIFY2(spans[i].highlighted != spans[i - 1].highlighted, "neighbouring pieces alternate");
    }

    void formatCount_data()
    {
        // The rows cast their numbers to qint64 because a plain int would not match the column's
        // type.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1K";
        QTest::newRow("1234") << qint64(1234) << "1.2K";
        QTest::newRow("12,500") << qint64(12'500) << "12.5K";
        // 99.999 rounds to 100.0 and keeps its decimal, while an exact 1000 gives "1K": the form
        // follows the count, not the rounded result.
        QTest::newRow("99,999 keeps its decimal") << qint64(99'999) << "100.0K";
        QTest::newRow("100,000") << qint64(100'000) << "100K";
        QTest::newRow("150,000") << qint64(150'000) << "150K";
        // The unit is chosen before rounding, so a count below a million stays in thousands even
        // when it rounds to 1000.
        QTest::newRow("999,999") << qint64(999'999) << "1000K";
        QTest::newRow("1,000,000") << qint64(1'000'000) << "1M";
        QTest::newRow("1,260,000") << qint64(1'260'000) << "1.3M";
        QTest::newRow("2,000,000") << qint64(2'000'000) << "2M";
    }
    void formatCount()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(corvalis::formatCount(count), text);
    }

    void roleFromFlags_data()
    {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("moderator");
        QTest::addColumn<bool>("member");
        QTest::addColumn<int>("role");
        // The eight values cover every combination of the three flags: 4 is owner, 2 moderator, 1
        // member.
        for (int bits = 0; bits < 8; ++bits) {
            const bool owner = bits & 4, mod = bits & 2, member = bits & 1;
            // The highest role wins: bits 5, owner and member, expects owner.
            const ChatRole role = owner ? ChatRole::owner
                : mod                   ? ChatRole::moderator
                : member                ? ChatRole::member
                                        : ChatRole::viewer;
            QTest::addRow("owner %d, moderator %d, member %d", owner, mod, member)
                << owner << mod << member << int(role);
        }
    }
    void roleFromFlags()
    {
        QFETCH(bool, owner);
        QFETCH(bool, moderator);
        QFETCH(bool, member);
        QFETCH(int, role);
        ChatMessage m;
        m.authorIsOwner = owner;
        m.authorIsModerator = moderator;
        m.authorIsMember = member;
        QCOMPARE(int(chatRoleOf(m)), role);
    }

    void roleStyle_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("label");
        QTest::newRow("owner dark") << int(ChatRole::owner) << true << "#ffd54f"
                                    << "CREATOR";
        QTest::newRow("owner light") << int(ChatRole::owner) << false << "#c79100"
                                     << "CREATOR";
        QTest::newRow("moderator dark") << int(ChatRole::moderator) << true << "#64b5f6"
                                        << "MOD";
        QTest::newRow("moderator light") << int(ChatRole::moderator) << false << "#1565c0"
                                         << "MOD";
        QTest::newRow("member dark") << int(ChatRole::member) << true << "#66bb6a"
                                     << "MEMBER";
        QTest::newRow("member light") << int(ChatRole::member) << false << "#1b5e20"
                                      << "MEMBER";
        // A viewer has no colour, label or icon in either theme.
        QTest::newRow("viewer dark") << int(ChatRole::viewer) << true << ""
                                     << "";
        QTest::newRow("viewer light") << int(ChatRole::viewer) << false << ""
                                      << "";
    }
    void roleStyle()
    {
        QFETCH(int, role);
        QFETCH(bool, dark);
        QFETCH(QString, colour);
        QFETCH(QString, label);
        const ChatRoleStyle style = ChatRoleStyle::of(ChatRole(role), dark);
        // QColor::name() gives lower-case "#rrggbb", so the expected colours are written that way.
        QCOMPARE(style.colour ? style.colour->name() : QString(), colour);
        QCOMPARE(style.label.value_or(QString()), label);
        // An icon must be present exactly for the roles that have a label.
        QCOMPARE(style.icon.has_value(), !label.isEmpty());
    }

    void eventColours_data()
    {
        QTest::addColumn<ChatMessage>("message");
        QTest::addColumn<QString>("colour");
        // Converted explicitly so that the streamed value has exactly the column's type.
        QTest::newRow("plain text has none") << ChatMessage(Msg("t", "Ann", "hi")) << "";
        // A missing tier and tier 0 take the colour of tier 1; at the other end, tier 8 takes that
        // of tier 7.
        QTest::newRow("tier absent") << ChatMessage(Msg("s", "Ann", "").superChat("$1")) << "#1565c0";
        QTest::newRow("tier 0") << ChatMessage(Msg("s", "Ann", "").superChat("$1", 0)) << "#1565c0";
        QTest::newRow("tier 1") << ChatMessage(Msg("s", "Ann", "").superChat("$1", 1)) << "#1565c0";
        QTest::newRow("tier 4") << ChatMessage(Msg("s", "Ann", "").superChat("$1", 4)) << "#ffd600";
        QTest::newRow("tier 7") << ChatMessage(Msg("s", "Ann", "").superChat("$1", 7)) << "#d50000";
        QTest::newRow("tier 8") << ChatMessage(Msg("s", "Ann", "").superChat("$1", 8)) << "#d50000";
        // The tier is set on the finished message, so a lambda called on the spot builds this
        // row's value.
        QTest::newRow("sticker tier 2") << [] {
            ChatMessage m = Msg("k", "Ann", "").sticker("$2");
            m.paidTier = 2;
            return m;
        }() << "#00b8d4";
        QTest::newRow("membership") << ChatMessage(Msg("m", "Ann", "").membership()) << "#0f9d58";
    }
    void eventColours()
    {
        QFETCH(ChatMessage, message);
        QFETCH(QString, colour);
        const auto found = EventColours::highlightColour(message);
        QCOMPARE(found ? found->name() : QString(), colour);
    }
};

int runMessageListTests(int argc, char** argv);
int runPeopleTests(int argc, char** argv);

int main(int argc, char** argv)
{
    // Must exist before any suite creates a widget, and outlives them all here.
    QApplication app(argc, argv);
    int failures = 0;
    TstTilePieces pieces;
    // Failures are added up rather than returned at once, so a failing suite does not keep the
    // later ones from running.
    failures += QTest::qExec(&pieces, argc, argv);
    failures += runMessageListTests(argc, argv);
    failures += runPeopleTests(argc, argv);
    return failures;
}

#include "tst_chat_widgets.moc"
