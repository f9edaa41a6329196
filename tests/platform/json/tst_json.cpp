/*
 * Pins down how the JSON layer reads, writes and mends text. One large table holds the rules for
 * typed reading: each row names a reader, an object and the expected outcome, and read() calls
 * that reader on key k and gives the result as text, in which a value, nothing and a refusal look
 * different. Other tests compare written text byte by byte and read it back, since key order, the
 * point in a real and non-ASCII characters have to survive. The last table covers tolerant
 * reading, which replaces bad bytes and numbers where strict parsing gives up.
 */
#include "platform/json/json.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace corvalis;

namespace {

// Renders what a reader gave so that one table can hold every rule.
template <typename T> QString show(const std::optional<T>& value);

// The prefix keeps an empty text, shown as "text:", apart from no value, shown as "none", and the
// text "42" apart from the integer 42.
template <> QString show(const std::optional<QString>& value)
{
    return value ? QStringLiteral("text:") + *value : QStringLiteral("none");
}
template <> QString show(const std::optional<qint64>& value)
{
    return value ? QStringLiteral("int:") + QString::number(*value) : QStringLiteral("none");
}
// Seventeen significant digits tell any two doubles apart, and the g format drops trailing zeros:
// 420.0 shows as "real:420". A value such as 0.1 would show as 0.10000000000000001, so a row for
// it would need that text.
template <> QString show(const std::optional<double>& value)
{
    return value ? QStringLiteral("real:") + QString::number(*value, 'g', 17) : QStringLiteral("none");
}
template <> QString show(const std::optional<bool>& value)
{
    return value ? QStringLiteral("bool:") + QLatin1String(*value ? "true" : "false")
                 : QStringLiteral("none");
}

// Calls the reader named in the table. Only a FormatError becomes "throws"; any other exception
// escapes and fails the test. Readers that give a plain value are wrapped in an optional so that
// show() picks the version for their type. The defaults passed here, "Unknown" and 300.0, are the
// ones the table expects; intOr and boolOr use their own, 0 and false.
QString read(const QString& reader, const Json& object, const std::string& key)
{
    try {
        if (reader == u"optString")
            return show(json::optString(object, key));
        if (reader == u"stringOr")
            return show(std::optional<QString>(json::stringOr(object, key, u"Unknown")));
        if (reader == u"requireString")
            return show(std::optional<QString>(json::requireString(object, key)));
        if (reader == u"optInt")
            return show(json::optInt(object, key));
        if (reader == u"intOr")
            return show(std::optional<qint64>(json::intOr(object, key)));
        if (reader == u"optReal")
            return show(json::optReal(object, key));
        if (reader == u"realOr")
            return show(std::optional<double>(json::realOr(object, key, 300.0)));
        if (reader == u"optBool")
            return show(json::optBool(object, key));
        if (reader == u"boolOr")
            return show(std::optional<bool>(json::boolOr(object, key)));
        // Joined by a bar, ["a","","b"] reads "list:a||b". An empty list and a list of one empty
        // text both read "list:", so this form cannot tell them apart.
        if (reader == u"stringList")
            return QStringLiteral("list:") + json::stringList(object, key).join(u'|');
    } catch (const json::FormatError&) {
        return QStringLiteral("throws");
    }
    // A misspelt name in the table fails its row instead of passing for a refusal.
    return QStringLiteral("unknown reader");
}

} // namespace

class TstJson : public QObject {
    Q_OBJECT

private slots:
    void readingRules_data();
    void readingRules();
    void readersRejectANonObject();
    void keyOrderSurvivesARoundTrip();
    void realsKeepTheirPoint_data();
    void realsKeepTheirPoint();
    void parseFailures();
    void textConversionIsUtf8();
    void leadingFeffIsKept_data();
    void leadingFeffIsKept();
    void tolerantReading_data();
    void tolerantReading();
};

void TstJson::readingRules_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("expected");

    // Text: missing and null take the default, an empty text stays empty, a wrong type fails.
    QTest::newRow("optString present") << "optString" << QByteArray(R"({"k":" a "})") << "text: a ";
    QTest::newRow("optString empty") << "optString" << QByteArray(R"({"k":""})") << "text:";
    QTest::newRow("optString absent") << "optString" << QByteArray(R"({})") << "none";
    QTest::newRow("optString null") << "optString" << QByteArray(R"({"k":null})") << "none";
    QTest::newRow("optString number") << "optString" << QByteArray(R"({"k":5})") << "throws";
    QTest::newRow("optString bool") << "optString" << QByteArray(R"({"k":false})") << "throws";
    QTest::newRow("optString list") << "optString" << QByteArray(R"({"k":["a"]})") << "throws";
    QTest::newRow("stringOr absent") << "stringOr" << QByteArray(R"({})") << "text:Unknown";
    QTest::newRow("stringOr null") << "stringOr" << QByteArray(R"({"k":null})") << "text:Unknown";
    QTest::newRow("stringOr empty") << "stringOr" << QByteArray(R"({"k":""})") << "text:";
    QTest::newRow("stringOr number") << "stringOr" << QByteArray(R"({"k":1})") << "throws";
    QTest::newRow("requireString present") << "requireString" << QByteArray(R"({"k":"x"})") << "text:x";
    QTest::newRow("requireString absent") << "requireString" << QByteArray(R"({})") << "throws";
    QTest::newRow("requireString null") << "requireString" << QByteArray(R"({"k":null})") << "throws";
    QTest::newRow("requireString number") << "requireString" << QByteArray(R"({"k":7})") << "throws";

    // Integers: any number, the fraction cut toward zero; far out of range saturates.
    QTest::newRow("optInt integer") << "optInt" << QByteArray(R"({"k":42})") << "int:42";
    QTest::newRow("optInt negative") << "optInt" << QByteArray(R"({"k":-3})") << "int:-3";
    QTest::newRow("optInt fraction") << "optInt" << QByteArray(R"({"k":2.9})") << "int:2";
    QTest::newRow("optInt negative fraction") << "optInt" << QByteArray(R"({"k":-2.9})") << "int:-2";
    QTest::newRow("optInt whole real") << "optInt" << QByteArray(R"({"k":5.0})") << "int:5";
    // 1e30 is far above the largest qint64, and casting such a double in C++ is undefined, so the
    // reader has to limit it first.
    QTest::newRow("optInt huge real") << "optInt" << QByteArray(R"({"k":1e30})") << "int:9223372036854775807";
    QTest::newRow("optInt huge negative")
        << "optInt" << QByteArray(R"({"k":-1e30})") << "int:-9223372036854775808";
    // This is 2^64 - 1, which fits an unsigned 64-bit integer; a plain conversion to qint64 would
    // turn it into -1.
    QTest::newRow("optInt huge unsigned")
        << "optInt" << QByteArray(R"({"k":18446744073709551615})") << "int:9223372036854775807";
    QTest::newRow("optInt absent") << "optInt" << QByteArray(R"({})") << "none";
    QTest::newRow("optInt null") << "optInt" << QByteArray(R"({"k":null})") << "none";
    QTest::newRow("optInt text") << "optInt" << QByteArray(R"({"k":"5"})") << "throws";
    QTest::newRow("optInt bool") << "optInt" << QByteArray(R"({"k":true})") << "throws";
    QTest::newRow("intOr absent") << "intOr" << QByteArray(R"({})") << "int:0";
    QTest::newRow("intOr fraction") << "intOr" << QByteArray(R"({"k":3000.7})") << "int:3000";

    // Reals: any number.
    QTest::newRow("optReal integer") << "optReal" << QByteArray(R"({"k":420})") << "real:420";
    QTest::newRow("optReal real") << "optReal" << QByteArray(R"({"k":0.25})") << "real:0.25";
    QTest::newRow("optReal text") << "optReal" << QByteArray(R"({"k":"0.25"})") << "throws";
    QTest::newRow("realOr null") << "realOr" << QByteArray(R"({"k":null})") << "real:300";

    // Booleans: true, false or null.
    QTest::newRow("optBool false") << "optBool" << QByteArray(R"({"k":false})") << "bool:false";
    QTest::newRow("optBool null") << "optBool" << QByteArray(R"({"k":null})") << "none";
    QTest::newRow("optBool number") << "optBool" << QByteArray(R"({"k":1})") << "throws";
    QTest::newRow("optBool text") << "optBool" << QByteArray(R"({"k":"true"})") << "throws";
    QTest::newRow("boolOr absent") << "boolOr" << QByteArray(R"({})") << "bool:false";
    QTest::newRow("boolOr true") << "boolOr" << QByteArray(R"({"k":true})") << "bool:true";

    // Lists of texts: missing is empty; a non-list or a non-text element fails.
    QTest::newRow("stringList") << "stringList" << QByteArray(R"({"k":["a","","b"]})") << "list:a||b";
    QTest::newRow("stringList absent") << "stringList" << QByteArray(R"({})") << "list:";
    QTest::newRow("stringList null") << "stringList" << QByteArray(R"({"k":null})") << "list:";
    QTest::newRow("stringList not a list") << "stringList" << QByteArray(R"({"k":"a"})") << "throws";
    QTest::newRow("stringList number element") << "stringList" << QByteArray(R"({"k":["a",1]})") << "throws";
    // Null stands for a missing value only in place of the whole list; as an element it is a wrong
    // type.
    QTest::newRow("stringList null element") << "stringList" << QByteArray(R"({"k":["a",null]})") << "throws";
}

void TstJson::readingRules()
{
    QFETCH(QString, reader);
    QFETCH(QByteArray, object);
    QFETCH(QString, expected);
    // Parsing happens before read() and so outside its try: a mistake in a row's JSON cannot pass
    // for the expected "throws".
    QCOMPARE(read(reader, json::parse(object), "k"), expected);
}

// In the first three the container itself is no object; in the last two the container is fine and
// the value under k is of the wrong kind, an object for a list and the reverse.
void TstJson::readersRejectANonObject()
{
    QVERIFY_THROWS_EXCEPTION(json::FormatError, json::optString(Json::array(), "k"));
    QVERIFY_THROWS_EXCEPTION(json::FormatError, json::boolOr(Json("text"), "k"));
    QVERIFY_THROWS_EXCEPTION(json::FormatError, json::find(Json(nullptr), "k"));
    QVERIFY_THROWS_EXCEPTION(json::FormatError, json::optArray(json::parse(R"({"k":{}})"), "k"));
    QVERIFY_THROWS_EXCEPTION(json::FormatError, json::optObject(json::parse(R"({"k":[]})"), "k"));
}

void TstJson::keyOrderSurvivesARoundTrip()
{
    // Keys deliberately out of alphabetical order: stored layouts are compared by their text.
    const QByteArray text = R"({"zeta":1,"alpha":"a","mid":[1.5,{"y":null,"b":true}],"beta":300.0})";
    const Json value = json::parse(text);
    // Byte equality holds because the sample is already in the compact form the writer uses,
    // without spaces and with the point in 300.0.
    QCOMPARE(json::dumpUtf8(value), text);

    // Starts as null and becomes an object at the first use of a key. The keys are then expected
    // in the order they were assigned, with "a" last.
    Json built;
    built["id"] = "x";
    built["width"] = 300.0;
    built["cells"] = Json::array();
    built["a"] = nullptr;
    QCOMPARE(json::dumpUtf8(built), QByteArray(R"({"id":"x","width":300.0,"cells":[],"a":null})"));
}

void TstJson::realsKeepTheirPoint_data()
{
    QTest::addColumn<double>("real");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("whole") << 300.0 << QByteArray("300.0");
    QTest::newRow("zero") << 0.0 << QByteArray("0.0");
    QTest::newRow("fraction") << 0.25 << QByteArray("0.25");
    QTest::newRow("one tenth") << 0.1 << QByteArray("0.1");
    QTest::newRow("large") << 1e21 << QByteArray("1e+21");
    QTest::newRow("nan") << std::nan("") << QByteArray("null");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("null");
}

void TstJson::realsKeepTheirPoint()
{
    QFETCH(double, real);
    QFETCH(QByteArray, expected);
    QCOMPARE(json::dumpUtf8(Json(real)), expected);
    // The text must read back as JSON, and a real must stay a real.
    const auto back = json::tryParse(json::dumpUtf8(Json(real)));
    QVERIFY(back);
    // NaN and infinity were written as null and therefore come back as no number at all; the
    // finite rows must come back as reals.
    QCOMPARE(back->is_number_float(), std::isfinite(real));
    QCOMPARE(json::dumpUtf8(Json(qint64(300))), QByteArray("300"));
}

void TstJson::parseFailures()
{
    QVERIFY(!json::tryParse(QByteArray("{")));
    QVERIFY(!json::tryParse(QByteArray("")));
    // Valid JSON grammar, but above the largest double, about 1.8e308; strict parsing refuses it,
    // where tolerant reading gives null.
    QVERIFY(!json::tryParse(QByteArray("[1e400]")));
    QVERIFY_THROWS_EXCEPTION(json::FormatError, json::parse(QByteArray("{\"a\":}")));
    QVERIFY_THROWS_EXCEPTION(json::FormatError, json::parse(QByteArray("[1e400]")));
    QVERIFY(json::tryParse(QStringView(u"{\"a\":[]}")));
}

void TstJson::textConversionIsUtf8()
{
    const QString text = QStringLiteral("Zoë “quoted” — 日本 🎉");
    const Json value = json::fromQString(text);
    QVERIFY(value.is_string());
    QCOMPARE(json::toQString(value), text);
    QCOMPARE(json::dumpString(value), QStringLiteral("\"") + text + QStringLiteral("\""));
    QCOMPARE(json::toQString(json::parse(json::dumpUtf8(value))), text);
    QVERIFY_THROWS_EXCEPTION(json::FormatError, json::toQString(Json(5)));

    // Invalid UTF-8 inside a string must not make writing throw.
    const Json broken = std::string("a\xff"
                                    "b");
    // The byte FF occurs in no UTF-8 text, so U+FFFD, the bytes EF BF BD, replaces it. The
    // literals are split before the b because a hex escape takes in every hex digit that follows,
    // and b is one.
    QCOMPARE(json::dumpUtf8(broken),
        QByteArray("\"a\xef\xbf\xbd"
                   "b\""));
}

// Qt's UTF-8 decoding takes a U+FEFF at the start for a byte order mark and drops it, so reading
// text has to guard against that. The rows are built from UTF-16 literals, which involves no
// decoding and so keeps the character in the sample.
void TstJson::leadingFeffIsKept_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("at the start") << QStringView(u"\uFEFFhello").toString();
    QTest::newRow("alone") << QStringView(u"\uFEFF").toString();
    QTest::newRow("two at the start") << QStringView(u"\uFEFF\uFEFFhello").toString();
    QTest::newRow("before other non-ASCII text") << QStringView(u"\uFEFFZoë 🎉").toString();
    QTest::newRow("in the middle") << QStringView(u"a\uFEFFb").toString();
}

void TstJson::leadingFeffIsKept()
{
    QFETCH(QString, text);
    // Written and read back, through every reader that gives text.
    Json object = Json::object();
    object["value"] = json::fromQString(text);
    object["list"] = Json::array({ json::fromQString(text) });
    const Json reread = json::parse(json::dumpUtf8(object));
    QCOMPARE(json::toQString(reread["value"]), text);
    QCOMPARE(json::optString(reread, "value").value_or(QString()), text);
    QCOMPARE(json::requireString(reread, "value"), text);
    QCOMPARE(json::stringOr(reread, "value"), text);
    QCOMPARE(json::stringList(reread, "list"), QStringList { text });
    QVERIFY(json::parse(json::dumpString(object)) == object);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(json::utf8Text(std::string_view(utf8.constData(), size_t(utf8.size()))), text);
}

// Rows with a member w put a fault there when v itself is fine: it makes strict parsing fail, so
// that v shows what mending leaves alone.
void TstJson::tolerantReading_data()
{
    QTest::addColumn<QByteArray>("text");
    // The value of "v" as read, dumped; empty when the text is not read at all.
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("strict text") << QByteArray(R"({"v":"a\u00e9"})") << QByteArray("\"a\xC3\xA9\"");
    QTest::newRow("a byte that is no UTF-8") << QByteArray("{\"v\":\"a\xFF"
                                                           "b\"}")
                                             << QByteArray("\"a\xEF\xBF\xBD"
                                                           "b\"");
    // One U+FFFD for the longest start of a sequence, one for each stray byte after it.
    QTest::newRow("a cut sequence, then a stray continuation")
        << QByteArray("{\"v\":\"\xE2\x82x\x80\"}") << QByteArray("\"\xEF\xBF\xBDx\xEF\xBF\xBD\"");
    // ED may be followed by 80 to 9F only, so A0 does not continue it. ED, A0 and 80 are therefore
    // three separate errors and give three U+FFFD.
    QTest::newRow("an encoded surrogate")
        << QByteArray("{\"v\":\"\xED\xA0\x80\"}") << QByteArray("\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    QTest::newRow("a lone high surrogate")
        << QByteArray(R"({"v":"x\ud800y"})") << QByteArray("\"x\xEF\xBF\xBDy\"");
    QTest::newRow("a lone low surrogate at the end")
        << QByteArray(R"({"v":"x\uDC00"})") << QByteArray("\"x\xEF\xBF\xBD\"");
    // After a lone high surrogate the next escape must be left whole. Taken as its missing half,
    // the \" would lose its backslash and the quote would end the string.
    QTest::newRow("a high surrogate before an escaped quote")
        << QByteArray(R"({"v":"\ud83d\""})") << QByteArray("\"\xEF\xBF\xBD\\\"\"");
    QTest::newRow("a pair stays") << QByteArray(R"({"v":"\ud83d\ude00","w":")"
                                                "\xFF\"}")
                                  << QByteArray("\"\xF0\x9F\x98\x80\"");
    QTest::newRow("a number too large") << QByteArray(R"({"v":1e400})") << QByteArray("null");
    // The sign, the fraction and the exponent go with the number: a minus left in front of null
    // would not be JSON.
    QTest::newRow("a negative number too large")
        << QByteArray(R"({"v":-12.5E+999,"w":"\ud800"})") << QByteArray("null");
    // Even without a point or an exponent this is beyond a double, since 400 digits exceed the 309
    // of the largest one.
    QTest::newRow("an integer of 400 digits")
        << (R"({"v":)" + QByteArray(400, '9') + "}") << QByteArray("null");
    QTest::newRow("a number too small is 0") << QByteArray(R"({"v":1e-400,"w":1e400})") << QByteArray("0.0");
    QTest::newRow("a large number beside it stays")
        << QByteArray(R"({"v":1e300,"w":1e400})") << QByteArray("1e+300");
    QTest::newRow("digits inside a string stay")
        << QByteArray(R"({"v":"1e400","w":"\ud800"})") << QByteArray("\"1e400\"");
    // The bad byte could be mended, but the comma before the brace is an error of structure, and
    // those still refuse the whole text.
    QTest::newRow("still not JSON") << QByteArray("{\"v\":\"\xFF\",}") << QByteArray();
    QTest::newRow("a raw control character is not mended")
        << QByteArray("{\"v\":\"\x01\xFF\"}") << QByteArray();
}

void TstJson::tolerantReading()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, value);
    const std::optional<Json> read = json::tryParseTolerant(text);
    // No value dumps to empty bytes, as even an empty text gives two quotes, so empty is free to
    // mean that the text must be refused.
    if (value.isEmpty()) {
        QVERIFY(!read);
        return;
    }
    QVERIFY(read);
    QCOMPARE(QByteArray::fromStdString(json::dump(read->at("v"))), value);
}

QTEST_GUILESS_MAIN(TstJson)
#include "tst_json.moc"
