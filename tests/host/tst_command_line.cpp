/*
 * Feeds UTF-16 text to the host's two command-line helpers and compares the UTF-8 that comes back.
 * Conversion is checked row by row, with text that is not valid UTF-16 expected to give an empty
 * string.
 */
#include "host/command_line.h"

#include <QTest>

using corvalis::host::ArgumentsWithoutProgramName;
using corvalis::host::WideToUtf8;

// Lets a QVariant hold the type, which addColumn and QFETCH need to carry it from a data row to
// the test.
Q_DECLARE_METATYPE(std::u16string)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void convertsUtf16_data()
    {
        QTest::addColumn<std::u16string>("wide");
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("empty") << std::u16string() << QByteArray();
        QTest::newRow("ascii") << std::u16string(u"b c") << QByteArray("b c");
        // The literal is split before the 5 because a hex escape takes in each hex digit that
        // follows it: unsplit, \xA3 would read as \xA35.
        QTest::newRow("latin and euro") << std::u16string(u"£5 €")
                                        << QByteArray("\xC2\xA3"
                                                      "5 \xE2\x82\xAC");
        QTest::newRow("outside the BMP is 4 bytes")
            << std::u16string(u"\U0001F600") << QByteArray("\xF0\x9F\x98\x80");
        // One bad unit empties the whole result; the a and the b round it are not kept.
        QTest::newRow("unpaired high surrogate")
            << std::u16string { u'a', char16_t(0xD83D), u'b' } << QByteArray();
        QTest::newRow("unpaired low surrogate") << std::u16string { char16_t(0xDE00) } << QByteArray();
        QTest::newRow("high surrogate at the end")
            << std::u16string { u'a', char16_t(0xD83D) } << QByteArray();
    }
    void convertsUtf16()
    {
        QFETCH(std::u16string, wide);
        QFETCH(QByteArray, utf8);
        QCOMPARE(QByteArray::fromStdString(WideToUtf8(wide.c_str())), utf8);
    }

    void noTextGivesEmpty() { QCOMPARE(WideToUtf8(nullptr), std::string()); }

    void dropsTheProgramNameAndKeepsOrder()
    {
        QCOMPARE(ArgumentsWithoutProgramName({}), std::vector<std::string>());
        QCOMPARE(ArgumentsWithoutProgramName({ u"corvalis.exe" }), std::vector<std::string>());
        const std::vector<std::string> expected { "a", "b c", "" };
        // The lone surrogate converts to an empty string but stays in the list, so a bad argument
        // does not shift the position of others.
        QCOMPARE(ArgumentsWithoutProgramName(
                     { u"corvalis.exe", u"a", u"b c", std::u16string { char16_t(0xDC00) } }),
            expected);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
