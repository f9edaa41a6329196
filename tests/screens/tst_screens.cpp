#include "hollin_design/hollin_themes.h"
#include "tests/screens/readability.h"
#include "tests/screens/screen_gallery.h"

#include <QTest>

#include <algorithm>

using namespace corvalis::testing;
using hollin::HollinThemeMode;

// Every screen, sheet and dialog, in the four looks at a wide and a narrow window: every text a person
// can see is readable against what is painted behind it, whole, and clear of every other text.
class TstScreens : public QObject {
    Q_OBJECT

    ScreenGallery gallery_;

public:
    // Every shot in four looks at two widths is one test function; the suite-wide limit per function is
    // far too short for it, most of all on a small machine.
    TstScreens() { qputenv("QTEST_FUNCTION_TIMEOUT", "1500000"); }

private slots:
    void everyTextIsReadableAndWhole_data()
    {
        QTest::addColumn<QString>("shot");
        QTest::addColumn<int>("width");
        for (const QString& shot : ScreenGallery::shotNames())
            for (int width : { 1280, 700 })
                QTest::newRow(qPrintable(QStringLiteral("%1 at %2").arg(shot).arg(width))) << shot << width;
    }

    void everyTextIsReadableAndWhole()
    {
        QFETCH(QString, shot);
        QFETCH(int, width);
        for (HollinThemeMode mode : { HollinThemeMode::light, HollinThemeMode::dark, HollinThemeMode::classic,
                 HollinThemeMode::highContrast }) {
            QVERIFY(gallery_.show(shot, mode, width));
            const QImage frame = gallery_.capture();
            const QList<TextReading> texts = readTexts(gallery_.window(), frame);
            QVERIFY2(!texts.isEmpty(), qPrintable(shot + QStringLiteral(": no text at all")));
            QStringList faults;
            for (const TextReading& text : texts) {
                if (!text.ok())
                    faults.append(text.describe());
            }
            for (const IndicatorReading& indicator : readIndicators(gallery_.window(), frame)) {
                if (!indicator.ok())
                    faults.append(indicator.describe());
            }
            QVERIFY2(faults.isEmpty(),
                qPrintable(QStringLiteral("%1 in the %2 look:\n  ").arg(shot, hollin::modeName(mode))
                    + faults.join(QStringLiteral("\n  "))));
        }
    }

    // Every text of a menu, picker, button or row that holds an "&" shows it as written, on the screens
    // that hold them; the toolkit would take a lone one for a keyboard mnemonic and hide it.
    void ampersandsShowAsWritten_data()
    {
        QTest::addColumn<QString>("shot");
        QTest::addColumn<QString>("text");
        const auto add = [](const char* shot, const char* text) {
            QTest::newRow(
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(shot), QString::fromUtf8(text))))
                << QString::fromLatin1(shot) << QString::fromUtf8(text);
        };
        add("dashboard-roles", "Edit column & cells");
        add("dashboard-roles", "Owner & mods");
        add("column-editor", "Owner & mods");
        add("column-editor", "Paid & members");
        add("channel-actions-sheet", "Browse this channel’s videos & lives in-app");
        add("navigation-drawer", "LISTS & FILTERS");
        add("watch", "LISTS & FILTERS");
        add("profile", "Posting & moderation");
        add("write-consent-dialog", "Enable & continue");
        add("scheduled-messages", "Remember to like the stream & share it! 👍");
        add("layout-sheet", "Q&A view");
    }

    void ampersandsShowAsWritten()
    {
        QFETCH(QString, shot);
        QFETCH(QString, text);
        QVERIFY(gallery_.show(shot, HollinThemeMode::light, 1280));
        const QStringList shown = shownTexts(gallery_.window());
        const bool found = std::any_of(
            shown.cbegin(), shown.cend(), [&text](const QString& line) { return line.contains(text); });
        QVERIFY2(found, qPrintable(QStringLiteral("not shown; shown are: ") + shown.join(u" | ").left(2000)));
    }

    // The indicator check itself, on frames painted here: a box in a colour next to the page's fails it,
    // one drawn in a colour that stands out passes, and so does a box whose stroke alone stands out.
    void anIndicatorMustStandOutFromWhatLiesAroundIt_data()
    {
        QTest::addColumn<QRgb>("page");
        QTest::addColumn<QRgb>("fill");
        QTest::addColumn<QRgb>("outline");
        QTest::addColumn<bool>("seen");
        // The dark look's check box as the style drew it: #0E0F13 on the page's #121318.
        QTest::newRow("a box that blends into the page")
            << QRgb(0xFF121318) << QRgb(0xFF0E0F13) << QRgb(0xFF0E0F13) << false;
        QTest::newRow("a faint outline") << QRgb(0xFF121318) << QRgb(0xFF121318) << QRgb(0xFF2A2B30) << false;
        QTest::newRow("an outline in the variant text colour")
            << QRgb(0xFF121318) << QRgb(0xFF121318) << QRgb(0xFFC5C6D0) << true;
        QTest::newRow("a filled box in the primary colour")
            << QRgb(0xFFFAF8FF) << QRgb(0xFF4A5C92) << QRgb(0xFF4A5C92) << true;
    }

    void anIndicatorMustStandOutFromWhatLiesAroundIt()
    {
        QFETCH(QRgb, page);
        QFETCH(QRgb, fill);
        QFETCH(QRgb, outline);
        QFETCH(bool, seen);
        QImage frame(60, 40, QImage::Format_ARGB32);
        frame.fill(page);
        const QRect box(20, 10, 18, 18);
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const bool edge
                    = x < box.left() + 2 || x > box.right() - 2 || y < box.top() + 2 || y > box.bottom() - 2;
                frame.setPixel(x, y, edge ? outline : fill);
            }
        }
        // A stray pixel of an edge that would stand out on its own does not make the box seen.
        frame.setPixel(box.center(), 0xFFFFFFFF);
        const double contrast = indicatorContrast(frame, box, colourAround(frame, box));
        QCOMPARE(contrast >= 3.0, seen);
    }

    void textsStayWholeAtEveryZoom_data()
    {
        QTest::addColumn<QString>("shot");
        QTest::addColumn<double>("zoom");
        const auto add = [](const char* shot, std::initializer_list<double> zooms) {
            for (double zoom : zooms)
                QTest::newRow(
                    qPrintable(QStringLiteral("%1 at %2 %").arg(QLatin1String(shot)).arg(zoom * 100)))
                    << QString::fromLatin1(shot) << zoom;
        };
        for (const char* shot : { "login", "watch", "profile", "help-sheet", "notice-with-action" })
            add(shot, { 0.5, 1.0, 1.3, 1.5 });
        // The rows of messages from the zoom the room is promised for up.
        for (const char* shot : { "dashboard-roles", "paid-tiles" })
            add(shot, { 1.0, 1.3, 1.5 });
    }

    void textsStayWholeAtEveryZoom()
    {
        QFETCH(QString, shot);
        QFETCH(double, zoom);
        QVERIFY(gallery_.show(shot, HollinThemeMode::light, 1280));
        gallery_.setZoom(zoom);
        QCOMPARE(hollin::HollinThemes::zoom(), zoom);
        const QImage frame = gallery_.capture();
        QStringList faults;
        for (const TextReading& text : readTexts(gallery_.window(), frame)) {
            if (!text.ok())
                faults.append(text.describe());
        }
        gallery_.setZoom(1.0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

    // The administrator consoles show their screens over the stand-in's answers, never an error page.
    void adminConsolesShowTheirScreens_data()
    {
        QTest::addColumn<QString>("shot");
        QTest::newRow("live alerts") << QStringLiteral("admin-live-alerts");
        QTest::newRow("users") << QStringLiteral("admin-users");
    }

    void adminConsolesShowTheirScreens()
    {
        QFETCH(QString, shot);
        QVERIFY2(gallery_.show(shot, HollinThemeMode::light, 1280), "the console shows its error page");
        const QImage frame = gallery_.capture();
        for (const TextReading& text : readTexts(gallery_.window(), frame)) {
            for (const char* failure : { "HTTP 4", "HTTP 5", "no scripted answer", "Could not load" })
                QVERIFY2(!text.text.contains(QLatin1String(failure)), qPrintable(text.describe()));
        }
    }

    void cleanupTestCase() { gallery_.close(); }
};

QTEST_MAIN(TstScreens)
#include "tst_screens.moc"
