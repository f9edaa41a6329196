/*
 * Exercises the hidden opt-in for test builds and the badge for a running test build, using real
 * widgets with a local manifest server and a manual clock. A test makes its UpdateFixture first,
 * takes a service from it and then builds widgets on that service, so destruction in reverse order
 * removes the widgets before the service and the service before the clock it points to. Taps and
 * clicks go in through QTest, and their effects are read back from the widgets, the service and
 * the fixture's store. Results that depend on a server reply are polled, because they arrive
 * through the event loop.
 */
#include "hollin_update_checker/test_build_badge.h"
#include "hollin_update_checker/test_build_toggle.h"
#include "hollin_update_checker/toggle_switch.h"
#include "hollin_update_checker/update_service.h"
#include "platform/ui/notice_host.h"
#include "tests/hollin_update_checker/update_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace corvalis;
using namespace corvalis::update;
using namespace corvalis::update::testing;
using namespace std::chrono_literals;

namespace {

// A window with a notice host and a scrolling list that ends with the toggle, as on the profile screen.
struct ProfileLikeWindow {
    explicit ProfileLikeWindow(UpdateService& service)
    {
        window.resize(400, 300);
        host = new NoticeHost(&window);
        auto* layout = new QVBoxLayout(&window);
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        layout->addWidget(area);
        auto* content = new QWidget;
        auto* list = new QVBoxLayout(content);
        auto* filler = new QWidget(content);
        // Twice the window's height, so the toggle starts below the visible part and the list has
        // something to scroll.
        filler->setMinimumHeight(600);
        list->addWidget(filler);
        toggle = new TestBuildToggle(5, service, content);
        list->addWidget(toggle);
        area->setWidget(content);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The scroll range is known only after the shown window has been laid out, hence the wait
        // for exposure first. Starting at the bottom puts the version line where a user would tap
        // it.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }

    void tap() { QTest::mouseClick(toggle->versionLine(), Qt::LeftButton); }
    // An empty string stands for no notice, so that a run of taps can be compared as one plain
    // list.
    QString notice() const { return host->isShowing() ? host->currentText() : QString(); }
    bool switchFullyVisible() const
    {
        // The row is translated into viewport coordinates, where scrolling shows up as an offset.
        // A row that is only partly scrolled into view fails the containment test.
        const QRect row(
            toggle->switchRow()->mapTo(area->viewport(), QPoint(0, 0)), toggle->switchRow()->size());
        return area->viewport()->rect().contains(row);
    }

    QWidget window;
    NoticeHost* host = nullptr;
    QScrollArea* area = nullptr;
    TestBuildToggle* toggle = nullptr;
};

} // namespace

class TestTestBuilds : public QObject {
    Q_OBJECT

private slots:
    void versionLine();
    void fiveTapsUnlock();
    void optedInUserSeesTheSwitch();
    void switchOptsInAndChecksAtOnce();
    void badgeFollowsTheRunningBuild();
};

void TestTestBuilds::versionLine()
{
    UpdateFixture fixture;
    auto service = fixture.makeService({ "1.4.2", "57" });
    TestBuildToggle toggle(5, *service);
    QCOMPARE(toggle.versionLine()->text(), QStringLiteral("Version 1.4.2 (Build 57)"));

    UpdateService::Options options;
    options.platform = fixture.platform;
    // A version provider that throws must not stop the widget from being built; the line then
    // shows the bare word without numbers.
    options.programVersion = []() -> ProgramVersion { throw std::runtime_error("no version resource"); };
    UpdateService failing(std::move(options));
    TestBuildToggle unknown(5, failing);
    QCOMPARE(unknown.versionLine()->text(), QStringLiteral("Version"));
}

void TestTestBuilds::fiveTapsUnlock()
{
    UpdateFixture fixture;
    auto service = fixture.makeService({ "1.0.0", "1" });
    ProfileLikeWindow view(*service);
    QVERIFY(view.toggle->switchRow()->isHidden());

    QStringList notices;
    for (int i = 0; i < 5; ++i) {
        view.tap();
        notices.append(view.notice());
    }
    // Taps one and two are silent, tap three leaves two to go, tap four leaves one, and tap five
    // unlocks.
    QCOMPARE(notices, QStringList({ "", "", "2 more taps…", "1 more tap…", "Test builds option unlocked" }));
    QVERIFY(view.toggle->isUnlocked());
    QVERIFY(!view.toggle->switchRow()->isHidden());
    // Showing the row makes the list taller, so the scroll to the new end is polled for and not
    // expected right after the tap.
    QTRY_VERIFY(view.switchFullyVisible());
    QCOMPARE(view.area->verticalScrollBar()->value(), view.area->verticalScrollBar()->maximum());

    // Notices are short, and later taps do nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!view.host->isShowing(), 2000);
    view.tap();
    view.tap();
    QCOMPARE(view.notice(), QString());
    // Seven taps were made by now, but counting stops at the five that unlocked the row.
    QCOMPARE(view.toggle->tapCount(), 5);
    // Unlocking only reveals the switch; opting in takes a separate click on it.
    QVERIFY(!service->testBuildsEnabled());
}

void TestTestBuilds::optedInUserSeesTheSwitch()
{
    UpdateFixture fixture;
    // The choice has to be stored before init, which loads it, and init has to finish before the
    // toggle is built.
    fixture.store->set(QString::fromLatin1(UpdateService::kTestBuildsKey), true);
    auto service = fixture.makeService({ "1.0.0", "1" });
    run(service->init(fixture.store.get()));
    TestBuildToggle toggle(5, *service);
    QVERIFY(toggle.isUnlocked());
    // This toggle is never shown on screen, so isVisible() would be false either way; isHidden()
    // tells whether the row itself was hidden.
    QVERIFY(!toggle.switchRow()->isHidden());
    QVERIFY(toggle.switchControl()->isChecked());

    // Turned off, it stays visible for as long as the view lives; a new view starts locked.
    toggle.switchControl()->click();
    QTRY_VERIFY(!service->testBuildsEnabled());
    QVERIFY(!toggle.switchRow()->isHidden());
    // With the opt-in now off, nothing unlocks a fresh view: the unlocked state belongs to the
    // widget and is not stored.
    TestBuildToggle next(5, *service);
    QVERIFY(next.switchRow()->isHidden());
}

void TestTestBuilds::switchOptsInAndChecksAtOnce()
{
    UpdateFixture fixture;
    fixture.stable = R"({"version":"1.0.0","windowsBuildNumber":1})";
    // The running build equals the stable one, so only the test manifest, with build 2 over 1, can
    // produce an update.
    fixture.test = R"({"version":"1.0.0","windowsBuildNumber":2})";
    auto service = fixture.makeService({ "1.0.0", "1" });
    run(service->init(fixture.store.get()));
    ProfileLikeWindow view(*service);
    for (int i = 0; i < 5; ++i)
        view.tap();
    QCOMPARE(view.toggle->switchTitle()->text(), QStringLiteral("Receive test builds"));

    view.toggle->switchControl()->click();
    // No event loop runs between the click and these two checks, so the flag and the stored value
    // must both change within the click itself.
    QVERIFY(service->testBuildsEnabled());
    QCOMPARE(fixture.store->getBool(QString::fromLatin1(UpdateService::kTestBuildsKey)),
        std::optional<bool>(true));
    QTRY_COMPARE(service->status(), UpdateStatus::windowsUpdate);
    // The check made by init ran while opted out and did not ask for the test manifest, so this
    // one request comes from the click.
    QCOMPARE(fixture.testManifestRequests(), 1);
}

void TestTestBuilds::badgeFollowsTheRunningBuild()
{
    UpdateFixture fixture;
    fixture.stable = R"({"version":"1.4.0","windowsBuildNumber":10})";
    auto service = fixture.makeService({ "1.4.0", "12" });
    QWidget window;
    auto* badge = new TestBuildBadge(*service, &window);
    window.show();
    // The window is shown but no manifest has been read yet, so the badge has nothing to compare
    // with and stays hidden.
    QVERIFY(badge->isHidden());

    run(service->init(fixture.store.get()));
    // Build 12 runs while stable is at 10 for the same version, which marks it as a test build.
    QVERIFY(service->runningTestBuild());
    QVERIFY(!badge->isHidden());
    QCOMPARE(badge->text(), QStringLiteral("TEST BUILD"));
    QVERIFY(badge->font().bold());

    fixture.stable = R"({"version":"1.4.0","windowsBuildNumber":12})";
    // Stable has caught up with build 12, so the next periodic check has to take the badge away.
    fixture.clock.advance(UpdateService::kCheckInterval);
    QTRY_VERIFY(badge->isHidden());
}

int runTestBuildTests(int argc, char** argv)
{
    TestTestBuilds tests;
    // The result is the number of failed tests, so zero means success.
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_test_builds.moc"
