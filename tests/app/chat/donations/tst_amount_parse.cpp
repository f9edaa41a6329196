/*
 * Checks how AmountParse reads a number and a currency code out of the amount text shown with a
 * donation. Each _data function fills a table, and Qt Test runs the function of the same name once
 * for each row. A row that expects no result says so with a false flag for numbers and with an
 * empty code for currencies.
 */
#include "app/chat/donations/amount_parse.h"

#include <QTest>

using namespace corvalis;

class TstAmountParse : public QObject {
    Q_OBJECT

private slots:
    void number_data();
    void number();
    void noTextGivesNoNumber();
    void currency_data();
    void currency();
};

void TstAmountParse::number_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<double>("value");

    QTest::newRow("pounds with grouping") << "£1,234.56" << true << 1234.56;
    QTest::newRow("euro style") << "1.234,56 €" << true << 1234.56;
    // Two digits after a lone comma cannot be a thousands group, so they are decimals; compare
    // "1,500" below, which is 1500.
    QTest::newRow("decimal comma") << "1,50" << true << 1.5;
    QTest::newRow("decimal comma, one digit") << "R$ 10,5" << true << 10.5;
    QTest::newRow("real") << "R$ 10,00" << true << 10.0;
    QTest::newRow("plain") << "¥1000" << true << 1000.0;
    QTest::newRow("decimal point") << "$5.00" << true << 5.0;
    // A lone separator before exactly three digits groups thousands.
    QTest::newRow("yen grouping comma") << "¥1,500" << true << 1500.0;
    QTest::newRow("won grouping comma") << "₩10,000" << true << 10000.0;
    QTest::newRow("lone comma before three digits") << "1,500" << true << 1500.0;
    QTest::newRow("lone point before three digits") << "1.500" << true << 1500.0;
    // A separator that repeats groups.
    QTest::newRow("repeated points") << "1.234.567" << true << 1234567.0;
    QTest::newRow("repeated commas") << "1,234,567" << true << 1234567.0;
    // Groups may also have two digits: the commas are dropped and the final point starts the
    // decimals.
    QTest::newRow("indian grouping") << "₹1,23,456.00" << true << 123456.0;
    QTest::newRow("grouping then decimal comma") << "1.234.567,89" << true << 1234567.89;
    // Four digits after a lone point are no thousands group, so this is 1.5 and not 15000.
    QTest::newRow("four decimals") << "1.5000" << true << 1.5;
    QTest::newRow("digits only around text") << "CA$ 7 (approx)" << true << 7.0;

    QTest::newRow("no digits") << "free" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("only separators") << ".,." << false << 0.0;
    QTest::newRow("lone point") << "." << false << 0.0;
    // Repeated points would mean grouping, but one-digit groups do not qualify, so no number comes
    // back rather than 123.
    QTest::newRow("one-digit groups") << "1.2.3" << false << 0.0;
    QTest::newRow("adjacent separators") << "1.,5" << false << 0.0;
}

void TstAmountParse::number()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(double, value);
    const auto result = AmountParse::number(text);
    // QCOMPARE leaves the function on a mismatch, so the dereference below is reached only with a
    // value present.
    QCOMPARE(result.has_value(), readable);
    if (readable)
        QCOMPARE(*result, value);
}

void TstAmountParse::noTextGivesNoNumber()
{
    // The overload for optional text passes a missing text on as a missing number.
    QVERIFY(!AmountParse::number(std::optional<QString>()));
    QCOMPARE(
        AmountParse::number(std::optional<QString>(QStringLiteral("£2.50"))), std::optional<double>(2.5));
}

void TstAmountParse::currency_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code"); // empty: none

    QTest::newRow("pound") << "£5.00"
                           << "GBP";
    QTest::newRow("euro after") << "1.234,56 €"
                                << "EUR";
    // "CA$" contains "A$", so the longer symbol has to be tried first or this would read as AUD.
    QTest::newRow("CA$ before A$") << "CA$5.00"
                                   << "CAD";
    QTest::newRow("A$") << "A$5.00"
                        << "AUD";
    QTest::newRow("HK$") << "HK$10"
                         << "HKD";
    QTest::newRow("NZ$") << "NZ$10"
                         << "NZD";
    QTest::newRow("US$") << "US$3"
                         << "USD";
    QTest::newRow("R$") << "R$ 10,00"
                        << "BRL";
    QTest::newRow("zloty") << "12,00 zł"
                           << "PLN";
    QTest::newRow("yen") << "¥1,500"
                         << "JPY";
    QTest::newRow("rupee") << "₹199"
                           << "INR";
    QTest::newRow("lower-case code") << "5.00 usd"
                                     << "USD";
    // The code must stand as a word of its own, and there is no symbol to fall back on.
    QTest::newRow("code glued to digits") << "USD5"
                                          << "";
    QTest::newRow("code glued to digits, symbol") << "USD5 £"
                                                  << "GBP";
    // The first word is "the", which is no code, and the later "USD" is not considered.
    QTest::newRow("only the first word counts") << "the USD 5"
                                                << "";
    QTest::newRow("kr") << "100 kr"
                        << "SEK";
    // "kr" alone gives SEK, so a leading code has to be looked at before the symbols.
    QTest::newRow("NOK code beats kr") << "NOK 100 kr"
                                       << "NOK";
    QTest::newRow("unknown code falls to symbols") << "ABC 5 €"
                                                   << "EUR";
    // Several currencies share the bare sign, and no code is chosen for it.
    QTest::newRow("bare dollar") << "$5.00"
                                 << "";
    QTest::newRow("blank") << "   "
                           << "";
    QTest::newRow("code among other letters") << "  chf 20  "
                                              << "CHF";
}

void TstAmountParse::currency()
{
    QFETCH(QString, text);
    QFETCH(QString, code);
    const auto result = AmountParse::currency(text);
    // A missing result becomes an empty string here, which is how the table writes "none".
    QCOMPARE(result.value_or(QString()), code);
}

QTEST_GUILESS_MAIN(TstAmountParse)
#include "tst_amount_parse.moc"
