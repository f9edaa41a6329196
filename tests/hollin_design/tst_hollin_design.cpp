/*
 * Tests the theme modes, the about footer and the surface card of the shared design. The first
 * tests follow a mode from its stored name through the service and its key-value store, then on to
 * colours, palette and style sheet. The footer tests feed it through replaceable platform hooks
 * and check what its labels show, how long it waits and how it looks after a switch. Hooks and
 * applied theme are shared by the whole process: init() resets the hooks before each run, while
 * tests that call apply() go back to light at their end.
 */
#include "hollin_design/hollin_about_footer.h"
#include "hollin_design/hollin_surface_card.h"
#include "hollin_design/hollin_theme_service.h"
#include "hollin_design/hollin_themes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/notice_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroSignal>

using namespace hollin;
using corvalis::KeyValueStore;

namespace {

// Holds back a version lookup: the coroutine in the slow-lookup test awaits the signal, and the
// test emits it once the clock stands where it wants.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

} // namespace

class TstHollinDesign : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and data row. Hooks set by an earlier test can refer to its
    // locals, such as its clock or its list of opened links, which no longer exist.
    void init() { HollinAboutFooter::setPlatform({}); }

    // Names must match exactly, case included: "Dark" is not "dark" and falls back to light, as do
    // the unknown and the empty name, so these too give a usable mode.
    void modeFromStoredName_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<HollinThemeMode>("mode");
        QTest::newRow("light") << "light" << HollinThemeMode::light;
        QTest::newRow("dark") << "dark" << HollinThemeMode::dark;
        QTest::newRow("classic") << "classic" << HollinThemeMode::classic;
        QTest::newRow("highContrast") << "highContrast" << HollinThemeMode::highContrast;
        QTest::newRow("unknown name") << "sepia" << HollinThemeMode::light;
        QTest::newRow("other case") << "Dark" << HollinThemeMode::light;
        QTest::newRow("empty") << "" << HollinThemeMode::light;
    }
    void modeFromStoredName()
    {
        QFETCH(QString, stored);
        QFETCH(HollinThemeMode, mode);
        QCOMPARE(modeFromPrefs(stored), mode);
        // The way back from mode to name is checked just for genuine names. "sepia" yields light,
        // whose name is "light", so a round trip cannot hold for a fallback row.
        if (mode != HollinThemeMode::light || stored == u"light")
            QCOMPARE(modeName(mode), stored);
    }

    void serviceTakesTheStoredModeAndStoresChanges()
    {
        QTemporaryDir dir;
        {
            // The braces end this store's life before the next one opens the same directory, so
            // the service reads what was kept on disk.
            KeyValueStore store(dir.path());
            store.set(QString::fromLatin1(HollinThemeService::kStoreKey), QStringLiteral("highContrast"));
        }
        KeyValueStore store(dir.path());
        HollinThemeService service;
        QVERIFY(!service.hasStoredMode());
        // Attached before init(), so the one change counted below is the step from the starting
        // mode to the stored highContrast.
        QSignalSpy changes(&service, &HollinThemeService::modeChanged);
        service.init(store);
        QVERIFY(service.hasStoredMode());
        QCOMPARE(service.mode(), HollinThemeMode::highContrast);
        QCOMPARE(changes.size(), 1);

        service.setMode(HollinThemeMode::classic);
        QCOMPARE(service.mode(), HollinThemeMode::classic);
        // Opened while the first store still lives: the choice must be in the directory by the
        // time setMode() returns, not merely when the store closes.
        KeyValueStore reopened(dir.path());
        QCOMPARE(reopened.getString(QString::fromLatin1(HollinThemeService::kStoreKey)),
            QStringLiteral("classic"));
    }

    void serviceWithoutStoredModeKeepsItsMode()
    {
        QTemporaryDir dir;
        KeyValueStore store(dir.path());
        // A value of another type is not a stored mode.
        store.set(QString::fromLatin1(HollinThemeService::kStoreKey), true);
        HollinThemeService service;
        service.init(store);
        QVERIFY(!service.hasStoredMode());
        QCOMPARE(service.mode(), HollinThemeMode::light);
    }

    void setModeBeforeInitStoresNothing()
    {
        QTemporaryDir dir;
        KeyValueStore store(dir.path());
        HollinThemeService service;
        QSignalSpy changes(&service, &HollinThemeService::modeChanged);
        // With no store yet, the mode and its signal work, but there is nowhere to keep the
        // choice. The empty store handed over later does not throw the mode back to light.
        service.setMode(HollinThemeMode::dark);
        QCOMPARE(service.mode(), HollinThemeMode::dark);
        QCOMPARE(changes.size(), 1);
        service.init(store);
        QVERIFY(!service.hasStoredMode());
        QCOMPARE(service.mode(), HollinThemeMode::dark);
    }

    void failedWriteReachesTheCallerButTheModeApplies()
    {
        QTemporaryDir dir;
        // The callback throws, which makes the store's write fail inside setMode(). The error
        // reaches the caller, yet the mode has been taken over, so whoever catches it goes on in
        // dark mode, merely without a stored choice.
        KeyValueStore store(dir.path(), [] { throw corvalis::KeyValueStoreError("disk full"); });
        HollinThemeService service;
        service.init(store);
        QVERIFY_THROWS_EXCEPTION(corvalis::KeyValueStoreError, service.setMode(HollinThemeMode::dark));
        QCOMPARE(service.mode(), HollinThemeMode::dark);
        QVERIFY(!service.hasStoredMode());
    }

    void themesFollowTheirDesign()
    {
        const HollinTheme& light = HollinThemes::forMode(HollinThemeMode::light);
        const HollinTheme& dark = HollinThemes::forMode(HollinThemeMode::dark);
        QCOMPARE(light.colours.primary, kGeneratedLightScheme.primary);
        QCOMPARE(dark.colours.primary, kGeneratedDarkScheme.primary);
        QVERIFY(!light.dark);
        QVERIFY(dark.dark);
        QCOMPARE(light.palette.color(QPalette::Window), QColor::fromRgba(kGeneratedLightScheme.surface));
        QCOMPARE(dark.palette.color(QPalette::Window), QColor::fromRgba(kGeneratedDarkScheme.surface));
        QCOMPARE(dark.palette.color(QPalette::Text), QColor::fromRgba(kGeneratedDarkScheme.onSurface));

        const HollinTheme& classic = HollinThemes::forMode(HollinThemeMode::classic);
        QCOMPARE(classic.colours.primary, QRgb(0xFF001A4D));
        QCOMPARE(classic.pageBackground, QColor::fromRgba(0xFFF5F5F5));
        QCOMPARE(classic.titleBarBackground, QColor::fromRgba(0xFF001A4D));
        QCOMPARE(classic.titleBarForeground, QColor(Qt::white));
        QCOMPARE(classic.titleBarElevation, 4);

        const HollinTheme& contrast = HollinThemes::forMode(HollinThemeMode::highContrast);
        const GeneratedScheme& s = contrast.colours;
        QCOMPARE(s.primary, QRgb(0xFF000000));
        QCOMPARE(s.onPrimary, QRgb(0xFFFFFFFF));
        QCOMPARE(s.secondaryContainer, QRgb(0xFFE0E0E0));
        QCOMPARE(s.onSecondaryContainer, QRgb(0xFF000000));
        QCOMPARE(s.error, QRgb(0xFFB71C1C));
        QCOMPARE(s.surface, QRgb(0xFFFFFFFF));
        QCOMPARE(s.outlineVariant, QRgb(0xFF424242));
        QCOMPARE(s.inversePrimary, QRgb(0xFFFFFFFF));
        // Without a container of its own the highest surface container is the surface.
        QCOMPARE(s.surfaceContainerHighest, s.surface);
        QCOMPARE(contrast.pageBackground, QColor(Qt::white));
        QCOMPARE(contrast.titleBarBackground, QColor(Qt::black));

        // Four different looks, each with its own style sheet.
        QSet<QString> sheets;
        for (auto mode : { HollinThemeMode::light, HollinThemeMode::dark, HollinThemeMode::classic,
                 HollinThemeMode::highContrast })
            sheets.insert(HollinThemes::styleSheet(HollinThemes::forMode(mode), 1.0));
        QCOMPARE(sheets.size(), 4);
        QVERIFY(HollinThemes::styleSheet(contrast, 1.0).contains(u"border: 3px solid #000000"));
        // Raised buttons: the older looks' corners of 4, the current design's pill.
        QCOMPARE(classic.buttonRadius, 4);
        QCOMPARE(contrast.buttonRadius, 4);
        QCOMPARE(contrast.buttonBorder, 2);
        QCOMPARE(contrast.buttonLabelSize, 15);
        // A negative radius is no length but the mark for the pill shape.
        QCOMPARE(light.buttonRadius, -1);
    }

    void applyMakesTheThemeTheApplicationsLook()
    {
        // apply() reaches the whole application: current theme, palette and style sheet must
        // change together, or widgets that read one of them would keep the former look.
        HollinThemes::apply(HollinThemes::forMode(HollinThemeMode::dark));
        QCOMPARE(HollinThemes::current().mode, HollinThemeMode::dark);
        QCOMPARE(
            QApplication::palette().color(QPalette::Window), QColor::fromRgba(kGeneratedDarkScheme.surface));
        QCOMPARE(
            qApp->styleSheet(), HollinThemes::styleSheet(HollinThemes::forMode(HollinThemeMode::dark), 1.0));
        HollinThemes::apply(HollinThemes::forMode(HollinThemeMode::light));
        QCOMPARE(
            QApplication::palette().color(QPalette::Window), QColor::fromRgba(kGeneratedLightScheme.surface));
    }

    // Chat is full of emoji: every look's text draws them in colour, not as empty boxes.
    void emojiDrawInColour_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour"); // a colour of the emoji's own
        QTest::newRow("live now") << QStringLiteral("Live now 🔴") << QColor(0xF4, 0x43, 0x36);
        // Emoji the text fonts here lack; one the text font draws itself is drawn in its own way.
        QTest::newRow("a face") << QStringLiteral("great stream 🥳") << QColor(0xFC, 0xC2, 0x1B);
    }

    void emojiDrawInColour()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        for (HollinThemeMode mode : { HollinThemeMode::light, HollinThemeMode::dark }) {
            HollinThemes::apply(HollinThemes::forMode(mode));
            QVERIFY(QApplication::font().families().contains(QString::fromLatin1(HollinThemes::kEmojiFont)));
            // A fallback only: the words are drawn in a text font.
            QCOMPARE_NE(
                QFontInfo(QApplication::font()).family(), QString::fromLatin1(HollinThemes::kEmojiFont));
            QLabel label(text);
            label.setFont(QApplication::font());
            // The label is never shown or laid out, so it gets its size by hand before grab()
            // paints it off screen.
            label.resize(label.sizeHint());
            const QImage image = label.grab().toImage();
            bool found = false;
            for (int y = 0; y < image.height() && !found; ++y) {
                for (int x = 0; x < image.width() && !found; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // A channel may differ by up to 39. For the red of 244, 67, 54 a match needs
                    // red of at least 205 and green of at most 106, which no pixel with equal
                    // channels can meet, so grey shades from the smoothed words do not count as a
                    // hit.
                    found = std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40
                        && std::abs(c.blue() - colour.blue()) < 40;
                }
            }
            QVERIFY2(found, qPrintable(text + QStringLiteral(" in the ") + modeName(mode) + " look"));
        }
        HollinThemes::apply(HollinThemes::forMode(HollinThemeMode::light));
    }

    void footerShowsTheVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        // An empty build is left out of the line, while an empty version hides the line even
        // though a build is known.
        QTest::addColumn<QString>("line");
        QTest::newRow("with build") << "1.0.8"
                                    << "11"
                                    << "Version 1.0.8  •  Build 11";
        QTest::newRow("empty build") << "1.0.8"
                                     << ""
                                     << "Version 1.0.8";
        QTest::newRow("no version") << ""
                                    << "11"
                                    << "";
    }
    void footerShowsTheVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, line);
        // The hooks are given by position: version lookup, link opener, clock, notice. This lookup
        // returns without awaiting, so its answer is there as soon as it is called and the checks
        // below need no event loop.
        HollinAboutFooter::setPlatform({ [version, build]() -> QCoro::Task<HollinVersionInfo> {
                                            co_return HollinVersionInfo { version, build };
                                        },
            {}, nullptr, {} });
        HollinAboutFooter footer(
            QStringLiteral("Corvalis"), QStringLiteral("help@example.com"), QStringLiteral("Hollin"), false);
        QCOMPARE(footer.appNameLabel()->text(), QStringLiteral("Corvalis"));
        QCOMPARE(footer.companyLabel()->text(), QStringLiteral("Hollin"));
        QCOMPARE(footer.supportLink()->text(), QStringLiteral("help@example.com"));
        // isHidden() tells whether the label itself was hidden. isVisible() would be false here in
        // any case, since the footer is never shown.
        QCOMPARE(!footer.versionLabel()->isHidden(), !line.isEmpty());
        if (!line.isEmpty())
            QCOMPARE(footer.versionLabel()->text(), line);
    }

    void footerTextsFollowEverySwitchOfLook()
    {
        HollinAboutFooter::setPlatform(
            { []() -> QCoro::Task<HollinVersionInfo> {
                 co_return HollinVersionInfo { QStringLiteral("1.0.8"), QStringLiteral("11") };
             },
                {}, nullptr, {} });
        QWidget page;
        page.setObjectName(QStringLiteral("corvalisPage"));
        page.setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QVBoxLayout(&page);
        auto* footer = new HollinAboutFooter(
            QStringLiteral("Corvalis"), QStringLiteral("help@example.com"), QStringLiteral("Hollin"), false);
        layout->addWidget(footer);
        page.resize(400, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCoreApplication::processEvents();
        // Dark and light come twice, so dark is reached both from light and from high contrast.
        // The last entry leaves the application in light.
        const HollinThemeMode modes[]
            = { HollinThemeMode::light, HollinThemeMode::dark, HollinThemeMode::classic,
                  HollinThemeMode::highContrast, HollinThemeMode::dark, HollinThemeMode::light };
        for (HollinThemeMode mode : modes) {
            HollinThemes::apply(HollinThemes::forMode(mode));
            QCoreApplication::processEvents();
            QImage frame(page.size(), QImage::Format_RGB32);
            page.render(&frame);
            const QColor behind = HollinThemes::current().pageBackground;
            for (QWidget* text : { static_cast<QWidget*>(footer->versionLabel()),
                     static_cast<QWidget*>(footer->companyLabel()),
                     static_cast<QWidget*>(footer->appNameLabel()) }) {
                QVERIFY(text->isVisible());
                const QRect area(text->mapTo(&page, QPoint()), text->size());
                // Equal colours have a ratio of 1, the least possible. The strongest pixel counts,
                // because smoothed glyph edges blend with the background and would pull an average
                // down.
                double best = 1;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        best = std::max(best, contrastRatio(QColor(frame.pixel(x, y)), behind));
                QVERIFY2(
                    best >= 4.5, qPrintable(text->objectName() + QStringLiteral(" in ") + modeName(mode)));
            }
            // The colour has to arrive through the palette: a style sheet on the label could hold
            // the right colour now and still keep it after the next switch.
            QCOMPARE(footer->versionLabel()->palette().color(QPalette::WindowText),
                role(ColourRole::onSurfaceVariant));
            QVERIFY(footer->versionLabel()->styleSheet().isEmpty());
        }
    }

    void footerGivesUpOnASlowVersionLookup()
    {
        corvalis::ManualClock clock;
        Gate gate;
        HollinAboutFooter::setPlatform(
            { [&gate]() -> QCoro::Task<HollinVersionInfo> {
                 // The lookup stays suspended here until the test emits opened(), so the answer
                 // can be placed on either side of the limit.
                 co_await qCoro(&gate, &Gate::opened);
                 co_return HollinVersionInfo { QStringLiteral("2.0.0"), QStringLiteral("3") };
             },
                {}, &clock, {} });
        HollinAboutFooter late(
            QStringLiteral("Corvalis"), QStringLiteral("a@b.c"), QStringLiteral("Hollin"), false);
        // At exactly 3000 ms the footer has given up; an answer after that must not bring the line
        // back.
        clock.advance(std::chrono::milliseconds(3000));
        emit gate.opened();
        QCoreApplication::processEvents();
        QVERIFY(late.versionLabel()->isHidden());

        HollinAboutFooter inTime(
            QStringLiteral("Corvalis"), QStringLiteral("a@b.c"), QStringLiteral("Hollin"), false);
        // The limit runs from the footer's own start: the clock already stands at 3000 and goes to
        // 5999, yet this footer has waited 2999 ms and still takes the answer.
        clock.advance(std::chrono::milliseconds(2999));
        emit gate.opened();
        QCoreApplication::processEvents();
        QVERIFY(!inTime.versionLabel()->isHidden());
        QCOMPARE(inTime.versionLabel()->text(), QStringLiteral("Version 2.0.0  •  Build 3"));
    }

    void supportLinkOpensAMailAddress()
    {
        // Spaces in the subject become plus signs and the dash is percent-encoded from its three
        // UTF-8 bytes, E2 80 94.
        QCOMPARE(
            HollinAboutFooter::supportMailUrl(QStringLiteral("Corvalis"), QStringLiteral("help@example.com"))
                .toEncoded(),
            QByteArray("mailto:help@example.com?subject=Corvalis+%E2%80%94+Support"));

        QList<QUrl> opened;
        // Captured by reference, so changing it later makes the opener already installed report a
        // failure.
        bool answer = true;
        HollinAboutFooter::setPlatform({ {},
            [&](const QUrl& url) {
                opened.append(url);
                return answer;
            },
            nullptr,
            [](QWidget* from, const QString& text) {
                if (auto* notices = corvalis::NoticeHost::of(from))
                    notices->show(text, std::chrono::seconds(4));
            } });
        QWidget window;
        // The host is made for the window that also holds the footer, so the notice hook, which
        // searches from a widget, can find it.
        corvalis::NoticeHost notices(&window);
        auto* footer = new HollinAboutFooter(QStringLiteral("My App"), QStringLiteral("help@example.com"),
            QStringLiteral("Hollin"), true, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(footer->supportLink(), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().toEncoded(),
            QByteArray("mailto:help@example.com?subject=My+App+%E2%80%94+Support"));
        QVERIFY(!notices.isShowing());

        answer = false;
        QTest::mouseClick(footer->supportLink(), Qt::LeftButton);
        QCOMPARE(notices.currentText(), QStringLiteral("Could not open email client"));
    }

    void surfaceCardPadsItsChildInTheLooksSurface_data()
    {
        QTest::addColumn<HollinThemeMode>("mode");
        for (HollinThemeMode mode : { HollinThemeMode::light, HollinThemeMode::dark, HollinThemeMode::classic,
                 HollinThemeMode::highContrast })
            QTest::newRow(qPrintable(modeName(mode))) << mode;
    }

    void surfaceCardPadsItsChildInTheLooksSurface()
    {
        QFETCH(HollinThemeMode, mode);
        const HollinTheme& theme = HollinThemes::forMode(mode);
        HollinThemes::apply(theme);
        // Made without a parent: the card takes it over, as the check of parentWidget() shows, so
        // it must not be deleted here.
        auto* child = new QLabel(QStringLiteral("inside"));
        HollinSurfaceCard card(child);
        card.resize(200, 120);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(child->parentWidget(), &card);
        QCOMPARE(child->geometry().topLeft(), QPoint(24, 24));
        // QRect's bottom right is the last pixel inside, hence the -1: a 200 by 120 card with 24
        // on each side ends its child at 175, 95.
        QCOMPARE(child->geometry().bottomRight(), QPoint(200 - 24 - 1, 120 - 24 - 1));
        const QImage image = card.grab().toImage();
        // At x = 10 the point lies in the padding, clear of the label, so the bare surface shows;
        // x = 0 is the outline.
        QCOMPARE(image.pixelColor(10, 60), QColor::fromRgba(theme.colours.surfaceContainerLow));
        QCOMPARE(image.pixelColor(0, 60), QColor::fromRgba(theme.colours.outlineVariant));
        HollinThemes::apply(HollinThemes::forMode(HollinThemeMode::light));
    }
};

// Creates the QApplication that widgets need before it runs the private slots as tests.
QTEST_MAIN(TstHollinDesign)
#include "tst_hollin_design.moc"
