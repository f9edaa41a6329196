/*
 * Checks how a text becomes one CSV field. Two things are tested together: an apostrophe goes
 * before a formula sign wherever a spreadsheet might start a cell, and the field is quoted where a
 * separator or line end would split it. The last test calls the apostrophe step by itself.
 */
#include "platform/csv/csv_field.h"

#include <QTest>

using namespace corvalis;

class TstCsv : public QObject {
    Q_OBJECT

private slots:
    void field_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");

        QTest::newRow("plain") << "Ann"
                               << "Ann";
        QTest::newRow("formula first") << "=1+2"
                                       << "'=1+2";
        // A spreadsheet that splits on ";" starts a cell after each one, and the field is quoted so that it
        // stays one cell there.
        QTest::newRow("formula after a semicolon") << "Bob;=cmd|' /C calc'!A0"
                                                   << "\"Bob;'=cmd|' /C calc'!A0\"";
        QTest::newRow("each semicolon") << "a;+1;-2;@x"
                                        << "\"a;'+1;'-2;'@x\"";
        QTest::newRow("semicolon, no formula") << "Smith;J"
                                               << "\"Smith;J\"";
        QTest::newRow("semicolon at the end") << "a;"
                                              << "\"a;\"";
        // Pasted text is split at tabs and line ends.
        QTest::newRow("formula after a tab") << "Bob\t=1+1"
                                             << "Bob\t'=1+1";
        // A tab alone leads neither to quotes nor to an apostrophe.
        QTest::newRow("tab, no formula") << "a\tb"
                                         << "a\tb";
        QTest::newRow("formula after a line feed") << "Bob\n=1+1"
                                                   << "\"Bob\n'=1+1\"";
        QTest::newRow("formula after a carriage return") << "Bob\r@SUM(A1)"
                                                         << "\"Bob\r'@SUM(A1)\"";
        // Two cells start here, one before the tab and one after it, so two apostrophes are
        // expected.
        QTest::newRow("tab then formula at the start") << "\t=1"
                                                       << "'\t'=1";
        // Inner quotes are doubled once the field is quoted; the apostrophe lands inside the
        // quotes.
        QTest::newRow("semicolon and quote") << "Say \"hi\";=x"
                                             << "\"Say \"\"hi\"\";'=x\"";
        // The signs follow other characters in their cells, so they stay as they are.
        QTest::newRow("signs inside a cell") << "a=b-c;d+e"
                                             << "\"a=b-c;d+e\"";
        // The blank, not the sign, is the first character after the semicolon, so no apostrophe is
        // added.
        QTest::newRow("blank before the sign") << "a; =x"
                                               << "\"a; =x\"";
    }

    void field()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csv::field(text), field);
    }

    void neutraliseWithoutQuoting()
    {
        // For exports that quote only some columns themselves: the guard alone.
        QCOMPARE(csv::neutraliseFormulas(QStringLiteral("Bob;=cmd")), QStringLiteral("Bob;'=cmd"));
        // The comma and the quotes pass through unchanged, since quoting is left to the caller
        // here.
        QCOMPARE(csv::neutraliseFormulas(QStringLiteral("-5, \"x\"")), QStringLiteral("'-5, \"x\""));
        QCOMPARE(csv::neutraliseFormulas(QString()), QString());
    }
};

QTEST_GUILESS_MAIN(TstCsv)
#include "tst_csv.moc"
