/*
 * Drives the update banner and the forced-update dialog with an update service whose manifest and
 * installer answers come from a fixture. The widget tests fill in the manifest, put a banner in a
 * shown window and only then run init, so the banner has to follow the service's changes instead
 * of reading a finished state. After that they click the real buttons and read text, colour and
 * visibility. The installer answer is scripted before the click that asks for it. Plain checks
 * after a click read what the click changed at once, while QTRY checks wait for the server.
 */
#include "app/features/update/forced_update_dialog.h"
#include "app/features/update/update_banner.h"
#include "hollin_update_checker/update_service.h"
#include "platform/ui/progress_ring.h"
#include "tests/hollin_update_checker/update_test_support.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace corvalis;
using namespace corvalis::update;
using namespace corvalis::update::testing;
using namespace std::chrono_literals;

namespace {

// The banner at the top of a window, above a stand-in for the routed screen.
struct Screen {
    explicit Screen(UpdateService& service)
    {
        window.resize(640, 400);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        banner = new UpdateBanner(service, &window);
        layout->addWidget(banner);
        // The stretch of 1 hands the spare height to this lower widget, so the banner keeps only
        // the height its own content asks for.
        layout->addWidget(new QWidget(&window), 1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Visibility alone is not enough: a widget can count as visible while it is folded to a height
    // of zero.
    bool barShown() const { return banner->isVisible() && banner->height() > 0; }
    QColor barColour() const { return banner->bar()->palette().color(QPalette::Window); }
    QList<ModalOverlay*> dialogs() const { return window.findChildren<ModalOverlay*>(); }

    QWidget window;
    // Deleted by its parent window. The banner works on the service passed in, so tests declare
    // the service before the Screen and it is destroyed after it.
    UpdateBanner* banner = nullptr;
};

// Builds a manifest that offers 2.0 to a service made with "1.0.0" and "1". The default minimum of
// 0 leaves the update optional; a minimum of 5 makes it forced. The number goes in unquoted and
// the URL quoted, as the JSON needs.
QByteArray offer(UpdateFixture& fixture, int minWindowsBuild = 0)
{
    return R"({"version":"2.0","minWindowsBuild":)" + QByteArray::number(minWindowsBuild)
        + R"(,"windowsInstallerUrl":")" + fixture.installerUrl().toUtf8() + R"("})";
}

} // namespace

class TestUpdateBanner : public QObject {
    Q_OBJECT

private slots:
    void percentText_data();
    void percentText();
    void nothingWhileUpToDate();
    void announceDownloadFailRetry();
    void forcedUpdateShowsOneDialog();
    void cancelFromTheBar();
};

void TestUpdateBanner::percentText_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << 0.0 << "0%";
    QTest::newRow("rounds down") << 0.004 << "0%";
    // 0.125 is exact in binary, so 12.5 is a true half and the row tests the rounding rule, not
    // floating-point noise.
    QTest::newRow("rounds half up") << 0.125 << "13%";
    QTest::newRow("done") << 1.0 << "100%";
}

void TestUpdateBanner::percentText()
{
    QFETCH(double, fraction);
    QTEST(UpdateBanner::percentText(fraction), "text");
}

void TestUpdateBanner::nothingWhileUpToDate()
{
    UpdateFixture fixture;
    // The same version and build as the service is made with, so there is nothing to offer.
    fixture.stable = R"({"version":"1.0.0","windowsBuildNumber":1})";
    auto service = fixture.makeService({ "1.0.0", "1" });
    Screen screen(*service);
    run(service->init(fixture.store.get()));
    QVERIFY(!screen.barShown());
    // A failed attempt while nothing is offered stays out of sight too.
    run(service->performUpdate());
    QVERIFY(!screen.barShown());
    QVERIFY(screen.dialogs().isEmpty());
}

void TestUpdateBanner::announceDownloadFailRetry()
{
    UpdateFixture fixture;
    fixture.stable = offer(fixture);
    auto service = fixture.makeService({ "1.0.0", "1" });
    Screen screen(*service);
    QVERIFY(!screen.barShown());
    run(service->init(fixture.store.get()));

    QTRY_VERIFY(screen.barShown());
    QCOMPARE(screen.banner->message()->text(), QStringLiteral("A new version is available to install."));
    QCOMPARE(screen.barColour(), QColor(0xFF1565C0));
    QVERIFY(screen.banner->actionButton()->isVisible());
    QCOMPARE(screen.banner->actionButton()->text(), QStringLiteral("Update"));
    QVERIFY(!screen.banner->percentage()->isVisible());

    // While the download runs, the percentage replaces the button.
    fixture.installer = corvalis::testing::ScriptedResponse::text(404, "gone", "text/plain");
    // The delay keeps the download pending while the checks after the click look at the running
    // state.
    fixture.installer.delay = 200ms;
    QTest::mouseClick(screen.banner->actionButton(), Qt::LeftButton);
    QVERIFY(!screen.banner->actionButton()->isVisible());
    QVERIFY(screen.banner->progressRing()->isVisible());
    QCOMPARE(screen.banner->percentage()->text(), QStringLiteral("0%"));

    // The new label marks the end of the failed download, so the checks below it need no waiting
    // of their own.
    QTRY_COMPARE(screen.banner->actionButton()->text(), QStringLiteral("Retry"));
    QVERIFY(screen.banner->actionButton()->isVisible());
    QVERIFY(!screen.banner->percentage()->isVisible());
    QCOMPARE(screen.banner->message()->text(),
        QStringLiteral("Update failed: Exception: The download failed (HTTP 404)."));
    QCOMPARE(screen.barColour(), QColor(0xFFC62828));

    // "Retry" clears the red text at once and starts again.
    QTest::mouseClick(screen.banner->actionButton(), Qt::LeftButton);
    QCOMPARE(screen.banner->message()->text(), QStringLiteral("A new version is available to install."));
    QCOMPARE(screen.barColour(), QColor(0xFF1565C0));
    QCOMPARE(screen.banner->percentage()->text(), QStringLiteral("0%"));
    // One manifest and two installer requests: a retry downloads again without reading the
    // manifest again.
    QTRY_COMPARE(fixture.server.requests().size(), 3);
    QTRY_COMPARE(screen.banner->actionButton()->text(), QStringLiteral("Retry"));
}

void TestUpdateBanner::forcedUpdateShowsOneDialog()
{
    UpdateFixture fixture;
    fixture.stable = offer(fixture, 5);
    auto service = fixture.makeService({ "1.0.0", "1" });
    Screen screen(*service);
    run(service->init(fixture.store.get()));
    QVERIFY(service->forced());
    // A forced update is announced by the dialog alone; the bar stays hidden, even after the
    // failed download below.
    QVERIFY(!screen.barShown());
    QTRY_COMPARE(screen.dialogs().size(), 1);

    // Later checks with the same outcome, and rebuilds, open no second dialog.
    fixture.clock.advance(UpdateService::kCheckInterval);
    QTRY_COMPARE(fixture.stableManifestRequests(), 2);
    // Gives a wrongly opened second dialog time to appear. Counting straight after the request
    // would pass too early.
    QTest::qWait(50);
    QCOMPARE(screen.dialogs().size(), 1);

    ModalOverlay* overlay = screen.dialogs().first();
    auto* dialog = overlay->findChild<ForcedUpdateDialog*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Update required"));
    QCOMPARE(dialog->textLabel()->text(),
        QStringLiteral("This version is no longer supported. Please update to continue."));

    // Neither Escape nor a click beside it closes it.
    QTest::keyClick(overlay, Qt::Key_Escape);
    // The point (2, 2) is in the corner of the overlay, outside the dialog it surrounds.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(!overlay->isFinished());

    fixture.installer = corvalis::testing::ScriptedResponse::text(500, "", "text/plain");
    fixture.installer.delay = 200ms;
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    QVERIFY(!dialog->updateButton()->isVisible());
    QCOMPARE(dialog->downloading()->text(), QStringLiteral("Downloading… 0%"));
    // A failure is not shown here; the button comes back for another try.
    QTRY_VERIFY(dialog->updateButton()->isVisible());
    QVERIFY(!dialog->downloading()->isVisible());
    // The service keeps the error although the dialog does not show it.
    QVERIFY(service->error().has_value());
    QVERIFY(!screen.barShown());
    QCOMPARE(screen.dialogs().size(), 1);
}

void TestUpdateBanner::cancelFromTheBar()
{
    UpdateFixture fixture;
    fixture.stable = offer(fixture);
    auto service = fixture.makeService({ "1.0.0", "1" });
    Screen screen(*service);
    run(service->init(fixture.store.get()));
    QTRY_VERIFY(screen.barShown());
    QVERIFY(!screen.banner->cancelButton()->isVisible());

    // A server that takes the request and never answers.
    fixture.installer.neverAnswer = true;
    QTest::mouseClick(screen.banner->actionButton(), Qt::LeftButton);
    QCOMPARE(screen.banner->percentage()->text(), QStringLiteral("0%"));
    QVERIFY(screen.banner->cancelButton()->isVisible());
    QCOMPARE(screen.banner->cancelButton()->text(), QStringLiteral("Cancel"));
    // The manifest and the installer request. Waiting for the second one makes sure that Cancel
    // hits a download the server has already received.
    QTRY_COMPARE(fixture.server.requests().size(), 2);

    QTest::mouseClick(screen.banner->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(screen.banner->actionButton()->isVisible());
    // Cancelling is not a failure: the bar goes back to the blue offer with "Update", not to the
    // red one with "Retry".
    QCOMPARE(screen.banner->actionButton()->text(), QStringLiteral("Update"));
    QCOMPARE(screen.banner->message()->text(), QStringLiteral("A new version is available to install."));
    QCOMPARE(screen.barColour(), QColor(0xFF1565C0));
    QVERIFY(!screen.banner->percentage()->isVisible());
    QVERIFY(!screen.banner->cancelButton()->isVisible());
}

QTEST_MAIN(TestUpdateBanner)
#include "tst_update_banner.moc"
