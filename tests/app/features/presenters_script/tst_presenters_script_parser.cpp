/*
 * Checks the reading of caption text (SubRip, WebVTT, YouTube's srv XML and json3) into timed
 * cues, from the smallest helpers up to complete inputs. Table rows feed a raw string to one
 * parser function and compare the outcome, turned into plain strings so that a mismatch is easy to
 * read. The whole-input table is used twice: once through parse on decoded text, and again through
 * parseUtf8 on bytes cut into stretches of several sizes, which must agree with parse. A last
 * table measures peak heap use, through global counters that the sanitizer's allocator hooks
 * update while a flag is set.
 */
#include "app/features/presenters_script/presenters_script_parser.h"

#include <QStringDecoder>
#include <QTest>

#include <atomic>
#include <limits>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
// Set only where the compiler knows __has_feature and reports the address sanitizer. In other
// builds the hooks and counters below do not exist and the heap test skips itself.
#define CORVALIS_HEAP_HOOKS 1
#endif
#endif

using namespace corvalis;
using namespace std::chrono_literals;

namespace {

// The largest time in milliseconds, 9223372036854775807, which is 2562047788015:12:55.807 as a
// clock. Rows at this value and one above it pin down where overflow begins.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// One cue as "start-end text" in milliseconds, so that a table row reads as the result does.
QStringList describe(const QList<ScriptCue>& cues)
{
    QStringList out;
    // The text is filled in last, so a caption that itself holds something like %1 is not taken
    // for a placeholder.
    for (const ScriptCue& cue : cues)
        out.append(QStringLiteral("%1-%2 %3").arg(cue.start.count()).arg(cue.end.count()).arg(cue.text));
    return out;
}

QString formatName(const std::optional<ScriptFormat>& format)
{
    // A missing format becomes a word of its own, so that tables can hold the expected format as a
    // plain string and a mismatch prints both sides.
    return format ? scriptFormatLabel(*format) : QStringLiteral("none");
}

// The character is passed by address with a length of 1, as it has no terminator. Above U+FFFF the
// result holds two QChars, a surrogate pair.
QString fromUcs4(char32_t c) { return QString::fromUcs4(&c, 1); }

#if defined(CORVALIS_HEAP_HOOKS)
// The heap this thread's code holds, and the most it held, while counting: the sanitizer's allocator tells
// every allocation and release (its own quarantine, which the resident memory would count, plays no part).
std::atomic<bool> counting { false };
// Signed, because a block allocated before counting began can be released during it, which
// subtracts bytes that were not added here.
std::atomic<qint64> heapNow { 0 };
// Only ever raised while counting; the test sets it back to the input's size before each
// measurement.
std::atomic<qint64> heapPeak { 0 };

// Runs inside the allocation itself, on whichever thread makes it. It must therefore not allocate,
// or it would call itself, and the counters have to be atomic.
void onMalloc(const volatile void*, size_t size)
{
    if (!counting)
        return;
    // The atomic += returns the new total, so this value includes the present allocation even if
    // another thread changes the counter straight afterwards.
    const qint64 now = heapNow += qint64(size);
    qint64 peak = heapPeak;
    // A failed exchange loads the current peak into the local variable, so the loop ends once this
    // total is stored or a higher one is found. With now at 300 and peak at 200, another thread
    // storing 400 makes the exchange fail, and 300 > 400 then stops the loop.
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) { }
}

void onFree(const volatile void* pointer)
{
    // The hook is given only the pointer, so the size has to be asked of the allocator. A null
    // pointer holds no block and is passed over.
    if (counting && pointer)
        heapNow -= qint64(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}
#endif

} // namespace

namespace corvalis {

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table. The pairing is by name alone, so renaming one half leaves the other
// without its rows.
class TestPresentersScriptParser : public QObject {
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void clock_data();
    void clock();
    void arrowTiming_data();
    void arrowTiming();
    void attributes_data();
    void attributes();
    void srvTimes_data();
    void srvTimes();
    void cleaning_data();
    void cleaning();
    void entities_data();
    void entities();
    void wholeFiles_data();
    void wholeFiles();
    void json3Times_data();
    void json3Times();
    void readFromBytes_data();
    void readFromBytes();
    void malformedBytesReadAsDecoded_data();
    void malformedBytesReadAsDecoded();
    void finaliseSortsAndRepairs();
    void parsingCostsAtMostFourTimesTheFile_data();
    void parsingCostsAtMostFourTimesTheFile();
    void copyText();
};

// ---- labels

void TestPresentersScriptParser::labels_data()
{
    // Qt Test checks a value's type against its column at run time, which is why numbers are cast
    // to qint64 in the rows. String literals are stored as QString.
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<QString>("label");
    QTest::newRow("zero") << qint64(0) << "0:00";
    // 5999 ms is 5 whole seconds and 999 ms; the label cuts the rest off, so it does not round up
    // to 0:06.
    QTest::newRow("fraction dropped") << qint64(5999) << "0:05";
    // 750 seconds are 12 * 60 + 30.
    QTest::newRow("minutes without leading zero") << qint64(750'000) << "12:30";
    QTest::newRow("last second below an hour") << qint64(3'599'999) << "59:59";
    QTest::newRow("one hour") << qint64(3'600'000) << "1:00:00";
    // 3723 seconds are 3600 + 2 * 60 + 3. Once there are hours, the minutes are padded to two
    // digits.
    QTest::newRow("hours, two-digit minutes") << qint64(3'723'000) << "1:02:03";
    // The sign goes in front of the whole label and the parts come from the magnitude: 65 seconds
    // are 1:05. Dividing the negative number directly would give each part a sign of its own.
    QTest::newRow("before the video starts") << qint64(-65'000) << "-1:05";
    // 9223372036854775 whole seconds are 2562047788015 hours with 775 seconds left, and 775 is 12
    // * 60 + 55. The hours do not fit 32 bits.
    QTest::newRow("largest time") << kMax << "2562047788015:12:55";
}

void TestPresentersScriptParser::labels()
{
    QFETCH(qint64, startMs);
    QFETCH(QString, label);
    QCOMPARE(ScriptCue::timestampLabelFor(std::chrono::milliseconds(startMs)), label);
    // The member must agree with the static function on every row. The outer parentheses keep the
    // macro from splitting its arguments at the commas inside the braces.
    QCOMPARE(
        (ScriptCue { std::chrono::milliseconds(startMs), {}, QStringLiteral("x") }).timestampLabel(), label);
}

// ---- clocks

void TestPresentersScriptParser::clock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("millis"); // -1: nothing
    // Fraction digits count from the left, so a single 5 means 500 ms: 62 seconds and 500 ms.
    QTest::newRow("SubRip, one decimal") << "00:01:02,5" << qint64(62'500);
    QTest::newRow("minutes and seconds") << "1:02.25" << qint64(62'250);
    QTest::newRow("seconds alone") << "75" << qint64(75'000);
    // Two pieces are minutes and seconds, three are hours, minutes and seconds. With four, the
    // first alone is read, as seconds, and as the next row shows the others need not even be
    // numbers.
    QTest::newRow("four pieces read the first as seconds") << "1:2:3:4" << qint64(1'000);
    QTest::newRow("four pieces, the others unread") << "1:x:y:z" << qint64(1'000);
    // Pieces are not limited to 59: 75 minutes are 4500 seconds.
    QTest::newRow("minutes above 59") << "0:75:00.000" << qint64(4'500'000);
    // The fourth digit is dropped, not rounded. The fraction is a count of milliseconds once cut
    // or filled to three digits.
    QTest::newRow("fraction cut to three") << "1.1234" << qint64(1'123);
    // An unreadable fraction counts as zero and the whole seconds stand, whereas an unreadable
    // whole piece makes the entire clock fail.
    QTest::newRow("fraction not a number") << "00:00:01.5x" << qint64(1'000);
    // What follows the first point is \"2.3\", which is not a run of digits, so the whole fraction
    // is dropped and not read as 200 ms.
    QTest::newRow("second point in the fraction") << "1.2.3" << qint64(1'000);
    QTest::newRow("trimmed") << "  00:00:01.000 " << qint64(1'000);
    QTest::newRow("letters in the minutes") << "00:0a:01,000" << qint64(-1);
    QTest::newRow("empty") << "   " << qint64(-1);
    // An empty piece is a failure, not a zero.
    QTest::newRow("empty piece") << "1::3" << qint64(-1);
    QTest::newRow("nothing before the point") << ".5" << qint64(-1);
    // A general integer conversion would accept a sign, so these two rows require that pieces hold
    // digits only.
    QTest::newRow("a sign") << "-5" << qint64(-1);
    QTest::newRow("a plus sign") << "+5" << qint64(-1);
    // Arabic-Indic digits are digits to Unicode, so a test such as QChar::isDigit would let them
    // through; only 0 to 9 count here.
    QTest::newRow("digits of another script") << QString::fromUtf8("١:٠٢") << qint64(-1);
    QTest::newRow("18 digits") << "000000000000000001" << qint64(1'000);
    // The limit is on the number of digits, leading zeros included, and not on the value. Any 18
    // digits fit a 64-bit integer, while 19 may not.
    QTest::newRow("19 digits, though small") << "0000000000000000001" << qint64(-1);
    // The seconds fit 64 bits, but 999999999999999999 * 1000 does not, so the multiplication has
    // to be checked.
    QTest::newRow("18 digits of seconds overflow") << "999999999999999999" << qint64(-1);
    QTest::newRow("the largest time") << "2562047788015:12:55.807" << kMax;
    // Hours, minutes and seconds still fit together; only adding the last 808 ms passes the limit,
    // so the final addition needs a check too.
    QTest::newRow("one millisecond more") << "2562047788015:12:55.808" << qint64(-1);
    QTest::newRow("largest in seconds") << "9223372036854775.807" << kMax;
    QTest::newRow("18-digit hours") << "999999999999999999:00:00" << qint64(-1);
}

void TestPresentersScriptParser::clock()
{
    QFETCH(QString, text);
    QFETCH(qint64, millis);
    const auto read = PresentersScriptParser::parseClock(text);
    // Minus one in the table stands for no result, which works because no row expects a negative
    // time. The fallback of -1ms below makes a missing value show up as a mismatch instead of an
    // exception.
    if (millis < 0)
        QVERIFY2(!read, qPrintable(QString::number(read ? read->count() : 0)));
    else
        QCOMPARE(read.value_or(-1ms).count(), millis);
}

void TestPresentersScriptParser::arrowTiming_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qint64>("start"); // -1: nothing
    QTest::addColumn<qint64>("end");
    QTest::newRow("SubRip") << "00:00:01,000 --> 00:00:02,500" << qint64(1'000) << qint64(2'500);
    // The end time stops at the first whitespace after it; the rest of the line is left unread.
    QTest::newRow("cue settings ignored")
        << "00:01.000 --> 00:02.000 align:start position:10%" << qint64(1'000) << qint64(2'000);
    QTest::newRow("tab before the settings")
        << "00:01.000 -->00:02.000\tline:0" << qint64(1'000) << qint64(2'000);
    // With no readable end, the end equals the start. Such a zero length marks the cue for
    // finalise, which gives it a real end.
    QTest::newRow("nothing after the arrow") << "00:00:01,000 -->" << qint64(1'000) << qint64(1'000);
    QTest::newRow("unreadable end") << "00:00:01 --> soon" << qint64(1'000) << qint64(1'000);
    // Without a start there is no timing at all, however good the end is. The end column is not
    // looked at in these rows.
    QTest::newRow("unreadable start") << "soon --> 00:00:02" << qint64(-1) << qint64(0);
    QTest::newRow("pieces after the second unused") << "1 --> 2 --> 3" << qint64(1'000) << qint64(2'000);
    QTest::newRow("no arrow") << "00:00:01,000 - 00:00:02,000" << qint64(-1) << qint64(0);
}

void TestPresentersScriptParser::arrowTiming()
{
    QFETCH(QString, line);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    const auto timing = PresentersScriptParser::parseArrowTiming(line);
    if (start < 0) {
        // The end cannot be compared when there is no timing, so the row finishes here.
        QVERIFY(!timing);
        return;
    }
    QVERIFY(timing);
    QCOMPARE(timing->start.count(), start);
    QCOMPARE(timing->end.count(), end);
}

// ---- srv attributes and times

void TestPresentersScriptParser::attributes_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("name");
    // A marker of its own is needed because an attribute that is present but empty, as in t=\"\",
    // must be told apart from an absent one.
    QTest::addColumn<QString>("value"); // "<none>": no value
    QTest::newRow("first of several") << R"( t="1500" d="2000")"
                                      << "d"
                                      << "2000";
    // The word start ends in a t followed by an equals sign and a quote, so a plain search for the
    // name would wrongly return 2.5.
    QTest::newRow("not inside another name") << R"( start="2.5" dur="1")"
                                             << "t"
                                             << "<none>";
    // A hyphen is not a word character, so the t after it counts as a whole name; an underscore,
    // in the next row, is one.
    QTest::newRow("after a non-word character") << R"(x-t="7")"
                                                << "t"
                                                << "7";
    QTest::newRow("not after an underscore") << R"( _t="7")"
                                             << "t"
                                             << "<none>";
    QTest::newRow("the first match wins") << R"( t="1" t="2")"
                                          << "t"
                                          << "1";
    // A rejected match must not end the search: the t in xt is passed over and the later t is
    // found.
    QTest::newRow("a later whole name") << R"( xt="1" t="2")"
                                        << "t"
                                        << "2";
    QTest::newRow("any case, spaces around =") << R"(T = "5")"
                                               << "t"
                                               << "5";
    QTest::newRow("at the very start") << R"(t="0")"
                                       << "t"
                                       << "0";
    QTest::newRow("single quotes not read") << R"( t='5')"
                                            << "t"
                                            << "<none>";
    QTest::newRow("empty value") << R"( t="")"
                                 << "t"
                                 << "";
    QTest::newRow("unclosed quote") << R"( t="5)"
                                    << "t"
                                    << "<none>";
    QTest::newRow("no equals sign") << R"( t "5")"
                                    << "t"
                                    << "<none>";
}

void TestPresentersScriptParser::attributes()
{
    QFETCH(QString, attributes);
    QFETCH(QString, name);
    QFETCH(QString, value);
    // A QLatin1StringView only borrows its bytes, so the array gets a name and outlives the view.
    const QByteArray latin = name.toLatin1();
    const auto found = PresentersScriptParser::attr(attributes, QLatin1StringView(latin));
    QCOMPARE(found ? found->toString() : QStringLiteral("<none>"), value);
}

void TestPresentersScriptParser::srvTimes_data()
{
    QTest::addColumn<QString>("attributes");
    // Unreadable differs from none: there was a number, but it does not fit the range of times.
    QTest::addColumn<QString>("expected"); // "none", "unreadable" or the milliseconds
    QTest::newRow("milliseconds") << R"( t="1500")"
                                  << "1500";
    QTest::newRow("seconds") << R"( start="2.5")"
                             << "2500";
    // The millisecond attribute comes first even though the other stands earlier in the text;
    // taking start would give 9000.
    QTest::newRow("milliseconds first") << R"( start="9" t="1")"
                                        << "1";
    // Milliseconds must be a whole number. 1500.5 is not, so the reading falls back to the
    // seconds, 2 * 1000.
    QTest::newRow("not whole: the seconds instead") << R"( t="1500.5" start="2")"
                                                    << "2000";
    QTest::newRow("seconds with an exponent") << R"( start="1.5e1")"
                                              << "15000";
    // 0.0625 is a sixteenth, which a double holds exactly, so 62.5 ms is a true half and the row
    // tests the rounding rule without noise from the conversion.
    QTest::newRow("half a millisecond rounds away from zero") << R"( start="0.0625" )"
                                                              << "63";
    QTest::newRow("negative half rounds away from zero") << R"( start="-0.0625")"
                                                         << "-63";
    QTest::newRow("neither") << R"( start="soon")"
                             << "none";
    QTest::newRow("absent") << R"( d="5")"
                            << "none";
    // This is 2^63, one more than the largest value in the row after next.
    QTest::newRow("milliseconds beyond 64 bits") << R"( t="9223372036854775808")"
                                                 << "unreadable";
    QTest::newRow("largest milliseconds") << R"( t="9223372036854775807")"
                                          << "9223372036854775807";
    // The number itself fits 64 bits, but times 1000 it is 9223372036854776000, which is above
    // 9223372036854775807.
    QTest::newRow("seconds beyond 64 bits of milliseconds") << R"( start="9223372036854776")"
                                                            << "unreadable";
    QTest::newRow("seconds beyond a double") << R"( start="1e400")"
                                             << "unreadable";
    // A floating-point conversion may accept this word as a value, but it is no time and has to
    // count as absent.
    QTest::newRow("not a number word") << R"( start="NaN")"
                                       << "none";
}

void TestPresentersScriptParser::srvTimes()
{
    QFETCH(QString, attributes);
    QFETCH(QString, expected);
    const auto time
        = PresentersScriptParser::srvTime(attributes, QLatin1StringView("t"), QLatin1StringView("start"));
    using State = PresentersScriptParser::SrvTime::State;
    // Folding the three states into one string lets a single comparison check both the state and,
    // where there is one, the value.
    const QString got = time.state == State::none ? QStringLiteral("none")
        : time.state == State::unreadable         ? QStringLiteral("unreadable")
                                                  : QString::number(time.value.count());
    QCOMPARE(got, expected);
}

// ---- text

void TestPresentersScriptParser::cleaning_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("clean");
    QTest::newRow("inline timestamp and class tags") << "<00:00:01.500><c>Hello</c> <c.colorE5E5E5>world</c>"
                                                     << "Hello world";
    // A line-break tag turns into a space, while other tags and style blocks vanish without one.
    // Otherwise the two words would run together.
    QTest::newRow("style override and line-break tag") << "{\\an8}Hello<br/>world"
                                                       << "Hello world";
    QTest::newRow("line-break tag with spaces, any case") << "a<BR >b"
                                                          << "a b";
    // The timestamp leaves no space behind, because captions put it inside running text.
    QTest::newRow("timestamp with a comma and one digit") << "a<1:02:03,4>b"
                                                          << "ab";
    QTest::newRow("three-digit hours are a plain tag") << "a<123:00:00.000> b"
                                                       << "a b";
    // Tags are removed before entities are decoded. In the reverse order the decoded <b> would
    // look like markup and be lost.
    QTest::newRow("escaped tag stays visible") << "&lt;b&gt;bold&lt;/b&gt;"
                                               << "<b>bold</b>";
    QTest::newRow("whitespace collapsed and trimmed") << "  lots \t of\n\nspace  "
                                                      << "lots of space";
    // Whitespace is collapsed after decoding, so the two entities end up as one space.
    QTest::newRow("no-break space entity") << "a&nbsp;&nbsp;b"
                                           << "a b";
    // A tag needs at least one character between the brackets.
    QTest::newRow("empty angle brackets stay") << "a <> b"
                                               << "a <> b";
    QTest::newRow("unclosed style block stays") << "{\\an8 x"
                                                << "{\\an8 x";
    QTest::newRow("unclosed tag stays") << "a <b"
                                        << "a <b";
    // The second opening bracket is part of the tag, so <x <y> goes as one piece and the spaces on
    // both sides collapse into one.
    QTest::newRow("a tag runs to the first >") << "a <x <y> b"
                                               << "a b";
    // An empty result is allowed here. A whole file drops such a cue without counting it as
    // skipped.
    QTest::newRow("tags only") << "<i></i>"
                               << "";
}

void TestPresentersScriptParser::cleaning()
{
    QFETCH(QString, raw);
    QFETCH(QString, clean);
    QCOMPARE(PresentersScriptParser::clean(raw), clean);
}

void TestPresentersScriptParser::entities_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("named") << "&lt;&gt;&quot;&#39;&apos;&nbsp;&amp;"
                           << "<>\"'' &";
    // The ampersand that comes out of the first entity does not form a new &amp; to decode, so one
    // level of escaping remains.
    QTest::newRow("escaped ampersand decodes once") << "&amp;amp;"
                                                    << "&amp;";
    // Here the decoded ampersand does start a second reference: &amp;#39; becomes &#39; and then
    // an apostrophe. The srv1 row further down holds text escaped twice in this way.
    QTest::newRow("doubly escaped apostrophe") << "&amp;#39;"
                                               << "'";
    QTest::newRow("doubly escaped less-than") << "&amp;lt;"
                                              << "<";
    QTest::newRow("doubly escaped quotation mark") << "&amp;quot;"
                                                   << "\"";
    QTest::newRow("hexadecimal") << "&#x41;"
                                 << "A";
    QTest::newRow("decimal") << "&#65;"
                             << "A";
    // The number of digits is no limit, only the value is: seven digits here still mean 65.
    QTest::newRow("leading zeros") << "&#0000065;"
                                   << "A";
    QTest::newRow("upper-case X stays") << "&#X41;"
                                        << "&#X41;";
    QTest::newRow("hex letters in a decimal reference stay") << "&#4a;"
                                                             << "&#4a;";
    QTest::newRow("no digits stays") << "&#x;"
                                     << "&#x;";
    QTest::newRow("no semicolon stays") << "&#65 "
                                        << "&#65 ";
    // Decoding this would place a NUL character in the text, so the reference is left as written.
    QTest::newRow("zero stays") << "&#0;"
                                << "&#0;";
    // Surrogates, U+D800 to U+DFFF, are halves of UTF-16 pairs and not characters. The next row
    // uses 57343, which is 0xDFFF, the upper end of the same range.
    QTest::newRow("first surrogate stays") << "&#xD800;"
                                           << "&#xD800;";
    QTest::newRow("last surrogate stays") << "&#57343;"
                                          << "&#57343;";
    QTest::newRow("before the surrogates") << "&#xD7FF;" << fromUcs4(0xD7FF);
    QTest::newRow("after the surrogates") << "&#xE000;" << fromUcs4(0xE000);
    QTest::newRow("last code point, hex") << "&#x10FFFF;" << fromUcs4(0x10FFFF);
    // 1114111 is 0x10FFFF, so the decimal and hexadecimal forms share the same upper limit.
    QTest::newRow("last code point, decimal") << "&#1114111;" << fromUcs4(0x10FFFF);
    QTest::newRow("beyond the last, hex") << "&#x110000;"
                                          << "&#x110000;";
    QTest::newRow("beyond the last, decimal") << "&#1114112;"
                                              << "&#1114112;";
    // The sum of the digits must not be allowed to wrap round, as it could then land on a valid
    // code point.
    QTest::newRow("beyond 64 bits") << "&#99999999999999999999999999;"
                                    << "&#99999999999999999999999999;";
    QTest::newRow("beyond 64 bits, hex") << "&#xFFFFFFFFFFFFFFFFFFFF41;"
                                         << "&#xFFFFFFFFFFFFFFFFFFFF41;";
    QTest::newRow("outside the basic plane") << "&#x1F600;" << fromUcs4(0x1F600);
    // A reference that is left alone does not stop the scan: the one behind it, 66, is still
    // decoded to B.
    QTest::newRow("a kept reference, then a decoded one") << "&#4a;&#66;"
                                                          << "&#4a;B";
    // Read from the left: &amp; gives &, &amp;lt; gives <, the bare & stays and &lt; gives <.
    QTest::newRow("escaped ampersands side by side") << "&amp;&amp;lt;&&lt;"
                                                     << "&<&<";
    // An ampersand made by a numeric reference is final. &#x26;lt; stops at &lt;, and
    // &amp;#38;amp; turns into &#38;amp; and then stops at &amp;.
    QTest::newRow("a referenced ampersand is not read again") << "&#x26;lt; &amp;#38;amp;"
                                                              << "&lt; &amp;";
    // The escaped ampersand is decoded even though the reference it then starts lies beyond the
    // last code point and stays as text.
    QTest::newRow("escaped ampersand before a bad reference") << "&amp;#99999999; &amp;"
                                                              << "&#99999999; &";
    QTest::newRow("lone ampersands") << "& &a &#; &amp"
                                     << "& &a &#; &amp";
}

void TestPresentersScriptParser::entities()
{
    QFETCH(QString, raw);
    QFETCH(QString, decoded);
    QCOMPARE(PresentersScriptParser::decodeEntities(raw), decoded);
}

// ---- whole files through parse

void TestPresentersScriptParser::wholeFiles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("cues");
    // Counts captions that were lost, such as one with an unreadable timing. A block without a
    // timing line, or a cue whose text is empty once cleaned, is left out of the cues and not
    // counted.
    QTest::addColumn<qsizetype>("skipped");
    QTest::addColumn<QString>("format");

    QTest::newRow("empty") << "" << QStringList {} << qsizetype(0) << "none";
    QTest::newRow("whitespace only") << " \n\t\r\n " << QStringList {} << qsizetype(0) << "none";
    QTest::newRow("byte-order mark only")
        << QString(QChar(0xFEFF)) << QStringList {} << qsizetype(0) << "none";
    QTest::newRow("plain prose") << "Dear diary,\n\ntoday nothing." << QStringList {} << qsizetype(0)
                                 << "none";

    // SubRip: missing indices, a bad timing, text over two lines, blank lines of spaces, Windows line ends.
    QTest::newRow("SubRip") << "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nthere\r\n \t\r\n"
                               "00:00:03,000 --> 00:00:04,000\n{\\an8}Second<br>line\n\n"
                               "3\n00:0x:05,000 --> 00:00:06,000\nBroken\n\n"
                               "4\n00:00:07,000 --> 00:00:08,000\n<i></i>\n\n"
                               "5\nstray text\n"
                            << QStringList { "1000-2500 Hello there", "3000-4000 Second line" }
                            << qsizetype(1) << "SubRip (.srt)";
    // The arrow is enough to name the format although no timing can be read. The prose in the row
    // above has none and gets no format.
    QTest::newRow("SubRip with only a bad timing")
        << "1\nsoon --> later\nText" << QStringList {} << qsizetype(1) << "SubRip (.srt)";
    // Two empty lines in a row must act as a single break; a line end left in front of the second
    // timing must not lose its cue.
    QTest::newRow("odd count of blank lines")
        << "00:00:01,000 --> 00:00:02,000\nA\n\n\n00:00:03,000 --> 00:00:04,000\nB"
        << QStringList { "1000-2000 A", "3000-4000 B" } << qsizetype(0) << "SubRip (.srt)";
    // Finalising gives a cue without a length the start of the next one as its end, here 5000. The
    // last cue has no successor and gets two seconds: 9000 + 2000.
    QTest::newRow("SubRip timing with nothing after the arrow")
        << "00:00:01,000 -->\nA\n\n00:00:05,000 --> 00:00:06,000\nB\n\n00:00:09,000 -->\nC"
        << QStringList { "1000-5000 A", "5000-6000 B", "9000-11000 C" } << qsizetype(0) << "SubRip (.srt)";

    // WebVTT: a byte-order mark, a lower-case header, style, note and region blocks, cue identifiers, cue
    // settings, inline timestamps and class tags.
    QTest::newRow("WebVTT") << QString(QChar(0xFEFF))
            + "webvtt - captions\n\nSTYLE\n::cue { color: red }\n\n  note a remark\n\nREGION\nid:r1\n\n"
              "intro\n00:00:01.000 --> 00:00:02.000 align:start position:10%\n"
              "<00:00:01.200><c>Hello</c> <c.yellow>world</c>\n\n"
              "00:00:03.000 --> 00:00:04.000\nNext &amp; last\n\n"
              "NOTE-like id\n00:00:05.000 --> 00:00:06.000\nSkipped with its identifier\n\n"
              "00:00:0x.000 --> 00:00:08.000\nBroken\n\n"
              "only an identifier\n\n"
                            << QStringList { "1000-2000 Hello world", "3000-4000 Next & last" }
                            << qsizetype(1) << "WebVTT";
    // The header block runs to the first blank line, so a cue directly below the header belongs to
    // it and is dropped without being counted.
    QTest::newRow("WebVTT cue without a blank line after the header")
        << "WEBVTT\n00:00:01.000 --> 00:00:02.000\nLost\n\n00:00:03.000 --> 00:00:04.000\nKept"
        << QStringList { "3000-4000 Kept" } << qsizetype(0) << "WebVTT";
    // The header alone does not name a format when no cue follows, unlike json3, where an events
    // list without captions still does.
    QTest::newRow("WebVTT header only") << "WEBVTT\n\n" << QStringList {} << qsizetype(0) << "none";

    // srv3 and srv1: nested spans, an element whose name only begins with p, elements without a usable start.
    QTest::newRow("srv3")
        << "<?xml version=\"1.0\" encoding=\"utf-8\" ?><timedtext format=\"3\"><head><pen id=\"1\"/></head>"
           "<body>\n<p t=\"1500\" d=\"2000\"><s>Hello</s><s t=\"200\"> big</s>\n<s> world</s></p>\n"
           "<P T=\"4000\" D=\"1000\">Upper case</P>\n"
           "<p d=\"1000\">No start</p>\n"
           "<p t=\"99999999999999999999\" d=\"1\">Too late</p>\n"
           "<p t=\"9223372036854775807\" d=\"1\">Overflowing end</p>\n"
           "<p t=\"6000\" d=\"1000\">  </p>\n"
           "<p t=\"7000\">Unclosed\n"
           "</body></timedtext>"
        << QStringList { "1500-3500 Hello big world", "4000-5000 Upper case" } << qsizetype(3)
        << "YouTube srv3 (XML)";
    // The times are in seconds: 2.5 + 1.25 ends at 3750 ms. That overlaps the next cue and is left
    // alone, since only a missing length is repaired; the last element has none and gets two
    // seconds. Both XML variants report the same format.
    QTest::newRow("srv1")
        << "<?xml version=\"1.0\"?><transcript><text start=\"2.5\" dur=\"1.25\">One "
           "&amp;#39;two&amp;#39;</text>"
           "<text start=\"3\" dur=\"2\">Three</text><text start=\"9\">Last</text></transcript>"
        << QStringList { "2500-3750 One 'two'", "3000-5000 Three", "9000-11000 Last" } << qsizetype(0)
        << "YouTube srv3 (XML)";
    // Markup with no caption element is no damage, only something else, so nothing is counted as
    // skipped.
    QTest::newRow("XML without elements")
        << "<html><body>Nothing</body></html>" << QStringList {} << qsizetype(0) << "none";

    // json3: segments, newline events, growing captions, repeats, bad events.
    QTest::newRow("json3") << QString(QChar(0xFEFF))
            + "{\r\n\"wireMagic\":\"pb3\",\"events\":[\r\n"
              "{\"tStartMs\":0,\"dDurationMs\":5000,\"id\":1,\"wpWinPosId\":1},\r\n"
              "{\"tStartMs\":1000,\"dDurationMs\":2000,\"segs\":[{\"utf8\":\"So\"}]},\n"
              "{\"tStartMs\":1000,\"dDurationMs\":2500,\"segs\":[{\"utf8\":\"So\"},{\"utf8\":\" we\","
              "\"tOffsetMs\":400}]},\n"
              "{\"tStartMs\":1000,\"dDurationMs\":3000,\"segs\":[{\"utf8\":\"So\"},{\"utf8\":\" we\"},"
              "{\"utf8\":\" begin\"},{\"utf8\":7},\"x\"]},\n"
              "{\"tStartMs\":4000,\"aAppend\":1,\"segs\":[{\"utf8\":\"\\n\"}]},\n"
              "{\"tStartMs\":4500,\"dDurationMs\":1000,\"segs\":[{\"utf8\":\"So we begin\"}]},\n"
              "{\"tStartMs\":6000.9,\"dDurationMs\":null,\"segs\":[{\"utf8\":\"Caf\\u00e9 &amp; more\"}]},\n"
              "{\"tStartMs\":\"7000\",\"segs\":[{\"utf8\":\"Quoted time\"}]},\n"
              "{\"tStartMs\":\"7000\",\"segs\":[{\"utf8\":\"\\n\"}]},\n"
              "{\"tStartMs\":1e400,\"segs\":[{\"utf8\":\"Huge\"}]},\n"
              "{\"tStartMs\":99999999999999999999,\"segs\":[{\"utf8\":\"Too late\"}]},\n"
              "{\"tStartMs\":9223372036854775807,\"dDurationMs\":1,\"segs\":[{\"utf8\":\"Overflow\"}]},\n"
              "{\"tStartMs\":8000,\"segs\":null},\n"
              "42,\n"
              "{\"dDurationMs\":0.5,\"segs\":[{\"utf8\":\"No start\"}]}\n"
              "]}" << QStringList { "0-1000 No start", "1000-4000 So we begin", "6000-8000 Café & more" }
                           << qsizetype(5) << "YouTube json3";
    // An event without segs is not a caption, so it is passed over and not counted.
    QTest::newRow("json3 without cues")
        << "{\"events\":[{\"tStartMs\":0}]}" << QStringList {} << qsizetype(0) << "YouTube json3";
    // Repeated keys follow the usual JSON reading in which the last one wins, for events as well
    // as for segs. A missing start counts as 0, and two seconds are added as the length.
    QTest::newRow("json3, the last events wins")
        << "{\"events\":5,\"events\":[{\"segs\":[{\"utf8\":\"kept\"}],\"segs\":[{\"utf8\":\"last\"}]}]}"
        << QStringList { "0-2000 last" } << qsizetype(0) << "YouTube json3";
    QTest::newRow("invalid JSON") << "{\"events\":[}" << QStringList {} << qsizetype(1) << "none";
    // Text after a complete document makes the whole input invalid, and one skip is reported to
    // show that something was lost.
    QTest::newRow("JSON with trailing text")
        << "{\"events\":[]} x" << QStringList {} << qsizetype(1) << "none";
    QTest::newRow("events not a list") << "{\"events\":{}}" << QStringList {} << qsizetype(1) << "none";
    // Once the text begins like a JSON object, a missing events list counts as a loss, unlike
    // prose, which reports zero.
    QTest::newRow("no events") << "  {}" << QStringList {} << qsizetype(1) << "none";

    // json3 that is not JSON as a whole: the events before the damage are read, the one it hides is
    // counted, and nothing after a lost grammar is guessed at.
    const QString one = R"({"tStartMs":0,"dDurationMs":1000,"segs":[{"utf8":"One"}]})";
    const QString two = R"({"tStartMs":1000,"dDurationMs":1000,"segs":[{"utf8":"Two"}]})";
    const QString three = R"({"tStartMs":2000,"dDurationMs":1000,"segs":[{"utf8":"Three"}]})";
    // Members before the events include a list with an object in it, so the reader has to step
    // over nested values to find the right list.
    const QString head = R"({"wireMagic":"pb3","pens":[{}],"events":[)";
    // The two complete events are kept, and the third, cut inside its string, is the one counted.
    QTest::newRow("json3 cut off inside an event")
        << head + one + "," + two + R"(,{"tStartMs":2000,"segs":[{"utf8":"Thr)"
        << QStringList { "0-1000 One", "1000-2000 Two" } << qsizetype(1) << "YouTube json3";
    // The cut falls between events and hides none, so the count stays at zero although the
    // document is not closed.
    QTest::newRow("json3 cut off after an event")
        << head + one + "," + two + ",\n " << QStringList { "0-1000 One", "1000-2000 Two" } << qsizetype(0)
        << "YouTube json3";
    QTest::newRow("json3 without its final brace")
        << head + one + "," + two + "]\n"
        << QStringList { "0-1000 One", "1000-2000 Two" } << qsizetype(0) << "YouTube json3";
    // The damage lies inside a string, so the end of the event can still be found: only that event
    // is lost and the third one is read.
    QTest::newRow("json3 with a raw NUL in a text")
        << head + one + R"(,{"tStartMs":1000,"segs":[{"utf8":"T)" + QChar(0) + R"(wo"}]},)" + three + "]}"
        << QStringList { "0-1000 One", "2000-3000 Three" } << qsizetype(1) << "YouTube json3";
    // Between events the NUL leaves no grammar to follow, so reading stops there. The second event
    // is intact but is not read, and one skip stands for the damage.
    QTest::newRow("json3 with a raw NUL between events")
        << head + one + "," + QChar(0) + two + "]}" << QStringList { "0-1000 One" } << qsizetype(1)
        << "YouTube json3";
    // With no event read before the damage, the outcome is that of invalid JSON: no cues, no
    // format and one skip, even though a good event follows.
    QTest::newRow("json3 damaged in its first event")
        << head + R"({"segs":[{"utf8":"a\q"}]},)" + two + "]}" << QStringList {} << qsizetype(1) << "none";
    QTest::newRow("json3 cut off in its first event")
        << head + R"({"segs":[{"utf8":"On)" << QStringList {} << qsizetype(1) << "none";

    QTest::newRow("cues out of order are sorted")
        << "00:00:05,000 --> 00:00:06,000\nB\n\n00:00:01,000 --> 00:00:02,000\nA"
        << QStringList { "1000-2000 A", "5000-6000 B" } << qsizetype(0) << "SubRip (.srt)";
}

void TestPresentersScriptParser::wholeFiles()
{
    QFETCH(QString, text);
    QFETCH(QStringList, cues);
    QFETCH(qsizetype, skipped);
    QFETCH(QString, format);
    const ScriptParseResult result = PresentersScriptParser::parse(text);
    QCOMPARE(describe(result.cues), cues);
    QCOMPARE(result.skipped, skipped);
    QCOMPARE(formatName(result.format), format);
    // Both speak of the cues alone, so a result with skipped captions but no cues is still empty.
    QCOMPARE(result.count(), cues.size());
    QCOMPARE(result.isEmpty(), cues.isEmpty());
}

// A json3 time is any JSON number, a fractional one truncated toward zero; one whose whole part does not fit
// 64 bits is skipped, at either end of the range and however it is written.
void TestPresentersScriptParser::json3Times_data()
{
    // The number is kept as text and pasted into the JSON, so the reader meets exactly this
    // spelling and not one rounded by the compiler.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("cue"); // empty: skipped
    // -2^63, or -9223372036854775808, which as a literal would need care because its positive half
    // does not fit the type.
    const QString least = QString::number(std::numeric_limits<qint64>::min());
    QTest::newRow("below -2^63") << "-9223372036854775809"
                                 << "";
    QTest::newRow("-2^63") << "-9223372036854775808" << least + "-" + least + " a";
    // Truncation toward zero removes the .9 and leaves a whole part that just fits, so the range
    // is judged after truncating.
    QTest::newRow("-2^63 and a fraction") << "-9223372036854775808.9" << least + "-" + least + " a";
    QTest::newRow("below -2^63 with a fraction") << "-9223372036854775809.0"
                                                 << "";
    // Written out, this is -9223372036854775809, one below the range. A double would round it to
    // -2^63 and let it in, so the digits have to be judged exactly.
    QTest::newRow("below -2^63 as an exponent") << "-9.223372036854775809e18"
                                                << "";
    QTest::newRow("far below") << "-1e30"
                               << "";
    // As a double this would round up to 2^63 and be refused, although its whole part fits.
    QTest::newRow("2^63 - 1 and a fraction")
        << "9223372036854775807.5" << QString::number(kMax) + "-" + QString::number(kMax) + " a";
    QTest::newRow("2^63") << "9223372036854775808"
                          << "";
    QTest::newRow("2^63 as an exponent") << "9.223372036854775808E+18"
                                         << "";
    // Rounding down would give -1501. The double dash in the expected text is the separator
    // followed by a minus sign.
    QTest::newRow("a fraction truncated toward zero") << "-1500.7"
                                                      << "-1500--1500 a";
    QTest::newRow("an exponent") << "1.5e3"
                                 << "1500-1500 a";
    QTest::newRow("a negative exponent") << "25000e-1"
                                         << "2500-2500 a";
    // Too small for a double, but its whole part is 0, which is a valid time; a number too large
    // is skipped instead.
    QTest::newRow("a fraction too small for a double") << "1e-400"
                                                       << "0-0 a";
    // Zero stays zero whatever the exponent. A reader that shifted digits by the exponent must not
    // try to do so this many times.
    QTest::newRow("zero with a huge exponent") << "0e999999999999"
                                               << "0-0 a";
    // The exponent moves the point past the zeros: 0.000001 * 10^7 is 10.
    QTest::newRow("leading zeros in the fraction") << "0.000001e7"
                                                   << "10-10 a";
}

void TestPresentersScriptParser::json3Times()
{
    QFETCH(QString, start);
    QFETCH(QString, cue);
    // The reader alone: without finalising, a cue without a length ends where it starts.
    const QString text = R"({"events":[{"tStartMs":)" + start + R"(,"segs":[{"utf8":"a"}]}]})";
    const ScriptParseResult result = PresentersScriptParser::parseJson3(text);
    QCOMPARE(describe(result.cues), cue.isEmpty() ? QStringList() : QStringList { cue });
    // The document holds one event, so it yields either one cue or one skip.
    QCOMPARE(result.skipped, cue.isEmpty() ? 1 : 0);
}

// The import reads the file's bytes a stretch at a time; whatever the stretch, the result is that of the
// decoded text.
void TestPresentersScriptParser::readFromBytes_data() { wholeFiles_data(); }

void TestPresentersScriptParser::readFromBytes()
{
    QFETCH(QString, text);
    const ScriptParseResult expected = PresentersScriptParser::parse(text);
    // A stretch of one byte asks for a cut as early as possible, 40 bytes cut somewhere inside the
    // longer rows, and 1 MiB takes any row in one go.
    for (const qsizetype stretch : { qsizetype(1), qsizetype(40), qsizetype(1) << 20 }) {
        const ScriptParseResult result = PresentersScriptParser::parseUtf8(text.toUtf8(), stretch);
        QCOMPARE(describe(result.cues), describe(expected.cues));
        QCOMPARE(result.skipped, expected.skipped);
        QCOMPARE(formatName(result.format), formatName(expected.format));
    }
}

void TestPresentersScriptParser::malformedBytesReadAsDecoded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("cues");
    // Cut sequences just before the blank lines where the bytes are cut into stretches.
    QTest::newRow("SubRip") << QByteArray("\xEF\xBB\xBF"
                                          "1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\xC3\r\n\r\n"
                                          "00:00:03,000 --> 00:00:04,000\nEuro \xE2\x82\n \t\n"
                                          "00:00:05,000 --> 00:00:06,000\r\xFF\xFE end\r\r"
                                          "00:00:07,000 --> 00:00:08,000\n\xF0\x9F\x91\x8B wave")
                            << QStringList { "1000-2000 Caf\uFFFD", "3000-4000 Euro \uFFFD\uFFFD",
                                   "5000-6000 \uFFFD\uFFFD end", "7000-8000 \U0001F44B wave" };
    // A sequence cut short by other bytes gives U+FFFD, but one cut by the end of the input gives
    // nothing, as the decoder still holds it waiting for more. Hence the second cue reads just B.
    QTest::newRow("WebVTT") << QByteArray("WEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\nA\xC3\r\n\r\n"
                                          "00:03.000 --> 00:04.000\r\nB\xE2\x82")
                            << QStringList { "1000-2000 A\uFFFD", "3000-4000 B" };
    // Each bad byte becomes one replacement character and the space after the first survives. The
    // event has no length, so it ends at 2000.
    QTest::newRow("json3 with bytes that are not UTF-8")
        << QByteArray("{\"events\":[{\"tStartMs\":0,\"segs\":[{\"utf8\":\"Caf\xC3 \xFF\"}]}]}")
        << QStringList { "0-2000 Caf\uFFFD \uFFFD" };
    // Only the first mark is dropped. The second sits in front of the timing, where a clock
    // accepts digits only, so no cue results.
    QTest::newRow("a second byte-order mark stays") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                  "00:00:01,000 --> 00:00:02,000\nA")
                                                    << QStringList {};
}

void TestPresentersScriptParser::malformedBytesReadAsDecoded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, cues);
    // The flag keeps a leading byte-order mark in the decoded text, leaving it to parse to remove
    // one. Without it the decoder would drop the first mark and parse the second, and the row with
    // two marks would yield a cue.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const ScriptParseResult expected = PresentersScriptParser::parse(decoder.decode(bytes));
    // The decoded text is checked against the table first, so that it can serve as the reference
    // for skips and format, which the table does not list.
    QCOMPARE(describe(expected.cues), cues);
    for (const qsizetype stretch : { qsizetype(1), qsizetype(30), qsizetype(1) << 20 }) {
        const ScriptParseResult result = PresentersScriptParser::parseUtf8(bytes, stretch);
        QCOMPARE(describe(result.cues), cues);
        QCOMPARE(result.skipped, expected.skipped);
        QCOMPARE(formatName(result.format), formatName(expected.format));
    }
}

void TestPresentersScriptParser::finaliseSortsAndRepairs()
{
    using ms = std::chrono::milliseconds;
    ScriptParseResult raw;
    raw.skipped = 2;
    raw.format = ScriptFormat::srt;
    // Out of order on purpose, with two cues at 3000 to show that equal starts keep their order,
    // one end equal to its start, two ends before their starts, and a start so late that adding
    // two seconds would overflow.
    raw.cues = {
        { ms(5000), ms(5000), QStringLiteral("late") },
        { ms(1000), ms(9000), QStringLiteral("overlapping") },
        { ms(3000), ms(2000), QStringLiteral("first at three") },
        { ms(3000), ms(3500), QStringLiteral("second at three") },
        { ms(kMax - 1000), ms(0), QStringLiteral("at the end of time") },
    };
    const ScriptParseResult done = PresentersScriptParser::finalise(raw);
    // Ends not after their start take the next cue's start: 3000-2000 becomes 3000-3000 and
    // 5000-5000 runs to kMax - 1000. The last cue would need kMax + 1000 and is held at kMax. The
    // overlap up to 9000 stays.
    QCOMPARE(describe(done.cues),
        (QStringList { "1000-9000 overlapping", "3000-3000 first at three", "3000-3500 second at three",
            "5000-" + QString::number(kMax - 1000) + " late",
            QString::number(kMax - 1000) + "-" + QString::number(kMax) + " at the end of time" }));
    QCOMPARE(done.skipped, 2);
    QCOMPARE(done.format, std::optional(ScriptFormat::srt));
}

// Whatever its shape, a file the import admits is read in at most about four times its size, its own bytes
// counted (the import hands them over): one cue of a million one-character lines, of one unbroken run or of
// entities, hundreds of thousands of tiny cues, in each format.
void TestPresentersScriptParser::parsingCostsAtMostFourTimesTheFile_data()
{
    QTest::addColumn<QByteArray>("file");
    // The expected number of cues, so that a parser which gave up early cannot pass by using
    // little memory.
    QTest::addColumn<qsizetype>("cues");
    const qsizetype size = 1 << 20;
    const QByteArray head = "1\n00:00:01,000 --> 00:00:02,000\n";
    // Two bytes a line make 524288 lines, all of them in a single cue, which is costly for a
    // reader that keeps an object for each line.
    QTest::newRow("SubRip, one cue of one-character lines")
        << head + QByteArray("a\n").repeated(size / 2) << qsizetype(1);
    QTest::newRow("SubRip, one cue of one run") << head + QByteArray(size, 'x') << qsizetype(1);
    // Five bytes shrink to one character each, so the raw and the decoded text differ greatly in
    // size.
    QTest::newRow("SubRip, one cue of entities")
        << head + QByteArray("&amp;").repeated(size / 5) << qsizetype(1);
    // A word a second, as 1.8 million cues fill the largest file admitted (a cue costs its place in the
    // list and its text's block, some 70 bytes, whatever its length in the file).
    QByteArray tiny;
    // Cue i runs from second i to i + 1, so 3723 is written as 1:02:03 --> 1:02:04. The loop ends
    // once the text reaches 1 MiB.
    for (int i = 0; tiny.size() < size; ++i) {
        tiny += QString::asprintf("%d:%02d:%02d --> %d:%02d:%02d\n%s\n\n", i / 3600, i / 60 % 60, i % 60,
            (i + 1) / 3600, (i + 1) / 60 % 60, (i + 1) % 60, i % 2 ? "today" : "so")
                    .toLatin1();
    }
    // One arrow is written per cue and the words hold none, so counting arrows counts the cues.
    QTest::newRow("SubRip, tiny cues") << tiny << tiny.count("-->");
    QTest::newRow("WebVTT, one cue of one-character lines")
        << "WEBVTT\n\n00:01.000 --> 00:02.000\n" + QByteArray("a\n").repeated(size / 2) << qsizetype(1);
    QTest::newRow("srv3, one element of one run")
        << "<timedtext><body><p t=\"0\" d=\"1\">" + QByteArray(size, 'x') + "</p></body></timedtext>"
        << qsizetype(1);
    QTest::newRow("json3, one event of one run") << R"({"events":[{"tStartMs":0,"segs":[{"utf8":")"
            + QByteArray(size, 'x') + R"("}]}]})" << qsizetype(1);
}

void TestPresentersScriptParser::parsingCostsAtMostFourTimesTheFile()
{
#if !defined(CORVALIS_HEAP_HOOKS)
    QSKIP("needs the sanitizer's allocator hooks");
#else
    QFETCH(QByteArray, file);
    QFETCH(qsizetype, cues);
    // A copy of its own, which the parser lets go of when it is done with it, as the import's. It is read a
    // stretch of 64 KiB at a time, as a file of 64 MB is read a stretch of 1 MiB.
    QByteArray bytes(file.constData(), file.size());
    // Static, so that the hooks are installed once although this function runs for every row. They
    // stay in place for the rest of the process, and the counting flag decides whether they do
    // anything.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    QVERIFY(hooked);
    // Read before the bytes are moved away, since the array may be empty afterwards.
    const qint64 size = bytes.size();
    // The bytes count from the start: the import holds them when it hands them over.
    heapNow = size;
    // The peak starts at the same figure, which also clears the value left by the row before.
    heapPeak = heapNow.load();
    counting = true;
    // Moving matters: if this function kept its own reference, the parser could not release the
    // bytes early and the peak would include them to the end.
    const ScriptParseResult result = PresentersScriptParser::parseUtf8(std::move(bytes), 64 << 10);
    // Switched off before the comparisons, whose own allocations are not part of the cost.
    counting = false;
    QCOMPARE(result.count(), cues);
    const double times = double(heapPeak) / double(size);
    // The bound leaves half a file's size above the four in the test's name. For an input of
    // exactly 1 MiB, 4.5 times is 4718592 bytes.
    QVERIFY2(times <= 4.5, qPrintable(QStringLiteral("%1 times the file").arg(times, 0, 'f', 2)));
#endif
}

void TestPresentersScriptParser::copyText()
{
    // 3723400 ms drops its 400 ms in the label and gives 1:02:03; the end plays no part in the
    // copied line.
    const ScriptCue cue { std::chrono::milliseconds(3'723'400), {}, QStringLiteral("Welcome back") };
    QCOMPARE(cue.copyText(), QStringLiteral("[1:02:03] Welcome back"));
}

} // namespace corvalis

// Supplies a main that runs the slots with a QCoreApplication, so no display is needed. The moc
// output is included after it because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(corvalis::TestPresentersScriptParser)
#include "tst_presenters_script_parser.moc"
