/*
 * Tests the update check from its parts upward: reading a manifest, comparing versions and
 * building addresses, then whole checks by the service against a local server. A function ending
 * in _data fills a table, and QtTest runs the function of the same name once per row. Service
 * tests set the manifest bodies in an UpdateFixture, store an opt-in if they need one, make a
 * service and run init, whose first check gives the state to inspect. Later checks are triggered
 * by advancing the manual clock or by changing the opt-in. After a clock advance the tests poll or
 * wait briefly, since replies still travel through the real event loop.
 */
#include "hollin_update_checker/remote_version_info.h"
#include "hollin_update_checker/update_config.h"
#include "hollin_update_checker/update_service.h"
#include "hollin_update_checker/version_compare.h"
#include "platform/json/json.h"
#include "tests/hollin_update_checker/update_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace corvalis;
using namespace corvalis::update;
using namespace corvalis::update::testing;
using namespace std::chrono_literals;

// Table columns hold their values in a QVariant, which needs this type registered. The macro has
// to stand outside any namespace and before the first use of the column.
Q_DECLARE_METATYPE(corvalis::update::UpdateStatus)

class TestUpdateChecker : public QObject {
    Q_OBJECT

private slots:
    void manifestTypes_data();
    void manifestTypes();
    void installerSizeIsAWholeNumber_data();
    void installerSizeIsAWholeNumber();
    void compareVersions_data();
    void compareVersions();
    void manifestAddresses();
    void addressReachesTheServerEncoded();

    void check_data();
    void check();
    void testManifestOnlyWhenOptedIn();
    void unreadableAnswerChangesNothing_data();
    void unreadableAnswerChangesNothing();
    void statusFailureCountsAsNoManifest_data();
    void statusFailureCountsAsNoManifest();
    void manifestTimeOutAfterTenSeconds();
    void initOnceWithAFourHourTimer();
    void optInLoadedAndStored();
    void optInChecksAtOnce();
    void noUpdateWhereInstallersCannotRun();
};

void TestUpdateChecker::manifestTypes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("version");
    QTest::addColumn<qint64>("build");
    QTest::addColumn<QString>("url");
    QTest::addColumn<qint64>("minBuild");

    // The unknown key "extra" must not make the manifest unreadable.
    QTest::newRow("full") << QByteArray(R"({"version":"1.4.2","windowsBuildNumber":57,
        "windowsInstallerUrl":"https://x/setup.exe","minWindowsBuild":50,"apkUrl":"https://x/a.apk",
        "webBuildNumber":1,"androidBuildNumber":2,"minWebBuild":3,"minAndroidBuild":4,"iosAppStoreId":"id",
        "releaseNotes":"notes","extra":[1,2]})")
                          << true << "1.4.2" << qint64(57) << "https://x/setup.exe" << qint64(50);
    // Missing fields read as an empty string or 0, and an explicit null, in the next row, is
    // treated the same way and not as a wrong type.
    QTest::newRow("empty object") << QByteArray("{}") << true << "" << qint64(0) << "" << qint64(0);
    QTest::newRow("all null") << QByteArray(
        R"({"version":null,"androidVersion":null,"windowsBuildNumber":null,
        "windowsInstallerUrl":null,"minWindowsBuild":null,"apkUrl":null,"releaseNotes":null})")
                              << true << "" << qint64(0) << "" << qint64(0);
    // Truncation differs from rounding down for negative numbers: -3.7 becomes -3, not -4.
    QTest::newRow("reals truncated toward zero")
        << QByteArray(R"({"windowsBuildNumber":12.9,"minWindowsBuild":-3.7})") << true << "" << qint64(12)
        << "" << qint64(-3);
    QTest::newRow("androidVersion when version empty")
        << QByteArray(R"({"version":"","androidVersion":"2.0"})") << true << "2.0" << qint64(0) << ""
        << qint64(0);
    QTest::newRow("androidVersion when version missing")
        << QByteArray(R"({"androidVersion":"2.1"})") << true << "2.1" << qint64(0) << "" << qint64(0);
    QTest::newRow("version wins over androidVersion")
        << QByteArray(R"({"version":"1.0","androidVersion":"2.0"})") << true << "1.0" << qint64(0) << ""
        << qint64(0);

    // A single bad field rejects the whole manifest, even one such as apkUrl that plays no part in
    // choosing a Windows update. The installer size is held to stricter rules than the build
    // numbers: a fraction, zero, a negative number or a value too large for qint64, such as
    // 18446744073709551615, is refused, while 12.9 is accepted as a build number.
    const char* wrongTypes[] = {
        R"({"version":1})",
        R"({"androidVersion":true})",
        R"({"windowsBuildNumber":"12"})",
        R"({"windowsInstallerUrl":3})",
        R"({"minWindowsBuild":"1"})",
        R"({"apkUrl":[]})",
        R"({"webBuildNumber":"x"})",
        R"({"androidBuildNumber":{}})",
        R"({"minWebBuild":false})",
        R"({"minAndroidBuild":"4"})",
        R"({"iosAppStoreId":1})",
        R"({"releaseNotes":5})",
        R"({"windowsInstallerSha256":5})",
        R"({"windowsInstallerSize":"1000"})",
        R"({"windowsInstallerSize":1e30})",
        R"({"windowsInstallerSize":18446744073709551615})",
        R"({"windowsInstallerSize":1000.5})",
        R"({"windowsInstallerSize":0})",
        R"({"windowsInstallerSize":-4096})",
        R"([{"version":"1.0"}])",
        R"("1.0")",
    };
    // The body doubles as the row name, so a failure report shows the JSON concerned. The values
    // after false are placeholders, since manifestTypes returns before it compares them.
    for (const char* body : wrongTypes)
        QTest::newRow(body) << QByteArray(body) << false << "" << qint64(0) << "" << qint64(0);
}

void TestUpdateChecker::manifestTypes()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, readable);
    // Stays empty when either the parser or fromJson throws FormatError. Any other exception is
    // not caught here and fails the test.
    std::optional<RemoteVersionInfo> info;
    try {
        info = RemoteVersionInfo::fromJson(json::parse(body));
    } catch (const FormatError&) {
    }
    // Checked before the early return, so a row that should have been readable cannot slip through
    // as an empty result.
    QCOMPARE(info.has_value(), readable);
    if (!info)
        return;
    QTEST(info->version, "version");
    QTEST(info->windowsBuildNumber, "build");
    QTEST(info->windowsInstallerUrl, "url");
    QTEST(info->minWindowsBuild, "minBuild");
}

void TestUpdateChecker::installerSizeIsAWholeNumber_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<qint64>("bytes"); // 0: none
    QTest::newRow("null") << QByteArray("null") << qint64(0);
    // This is 2 to the power of 32, one more than an unsigned 32-bit integer can hold, so it shows
    // that the size is kept in 64 bits.
    QTest::newRow("4 GiB") << QByteArray("4294967296") << qint64(4294967296);
    // Written as a real but without a fraction, so it is accepted; 1000.5 is among the rejected
    // bodies of manifestTypes.
    QTest::newRow("a whole real") << QByteArray("1000.0") << qint64(1000);
    QTest::newRow("one byte") << QByteArray("1") << qint64(1);
}

void TestUpdateChecker::installerSizeIsAWholeNumber()
{
    QFETCH(QByteArray, size);
    QFETCH(qint64, bytes);
    // The size is spliced in as raw JSON text, which keeps 1000.0 a real literal and null a null.
    const RemoteVersionInfo info
        = RemoteVersionInfo::fromJson(json::parse(R"({"windowsInstallerSize":)" + size + "}"));
    // Using 0 for "none" is unambiguous, because a manifest that states a size of 0 is rejected as
    // a whole.
    QCOMPARE(info.windowsInstallerSize.value_or(0), bytes);
}

void TestUpdateChecker::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("missing part counts 0") << "1.2"
                                           << "1.2.0" << 0;
    // As text "1.10" would sort before "1.9"; as numbers 10 is greater than 9.
    QTest::newRow("numeric, not textual") << "1.10"
                                          << "1.9" << 1;
    // The second part is "0-beta", which is not a number and counts as 0, so 2.0 is compared with
    // 2 and the two are equal.
    QTest::newRow("unparsable part counts 0") << "2.0-beta"
                                              << "2" << 0;
    // The shorter version is filled up to 1.0.0, and the third part then decides, 0 against 1.
    QTest::newRow("smaller") << "1.0"
                             << "1.0.1" << -1;
    QTest::newRow("blanks trimmed") << " 1 . 2 "
                                    << "1.2" << 0;
    QTest::newRow("empty like 0") << ""
                                  << "0.0" << 0;
    QTest::newRow("empty below 1") << ""
                                   << "1.0" << -1;
    // The leading 2 against 1 settles it, and the larger 99s that follow are not considered.
    QTest::newRow("first difference decides") << "2.0.0"
                                              << "1.99.99" << 1;
}

void TestUpdateChecker::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(update::compareVersions(a, b), expected);
    // Swapping the arguments must flip the sign, so each row also covers the opposite direction.
    QCOMPARE(update::compareVersions(b, a), -expected);
}

void TestUpdateChecker::manifestAddresses()
{
    UpdateConfig config;
    config.storageBucket = QStringLiteral("demo-corvalis.appspot.com");
    config.storageDownloadBaseUrl = QStringLiteral("https://firebasestorage.googleapis.com");
    // The object's path is a single segment of the address, so its slashes have to appear as %2F.
    // FullyEncoded keeps them that way in the text being compared.
    QCOMPARE(config.versionJsonUrl().toString(QUrl::FullyEncoded),
        QStringLiteral("https://firebasestorage.googleapis.com/v0/b/demo-corvalis.appspot.com/o/"
                       "releases%2Fcorvalis%2Fversion.json?alt=media"));
    QCOMPARE(config.testVersionJsonUrl().toString(QUrl::FullyEncoded),
        QStringLiteral("https://firebasestorage.googleapis.com/v0/b/demo-corvalis.appspot.com/o/"
                       "releases%2Fcorvalis%2Ftest%2Fversion.json?alt=media"));
    QCOMPARE(config.installerFileName(), QStringLiteral("corvalis-setup.exe"));
}

void TestUpdateChecker::addressReachesTheServerEncoded()
{
    UpdateFixture fixture;
    fixture.stable = R"({"version":"1.0.0"})";
    fixture.test = R"({"version":"1.0.0"})";
    // Opting in makes the service fetch both manifests, so both addresses can be checked on the
    // server's side.
    fixture.store->set(QString::fromLatin1(UpdateService::kTestBuildsKey), true);
    auto service = fixture.makeService({ "1.0.0", "1" });
    run(service->init(fixture.store.get()));

    const auto& requests = fixture.server.requests();
    // The size is checked before indexing. The order is also part of the expectation: stable
    // first, then test.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].method, QByteArray("GET"));
    // The target is the request line as the server received it, so this would catch a %2F turned
    // back into a slash on the way, which a test on the QUrl alone could not.
    QCOMPARE(
        requests[0].target, QByteArray("/v0/b/demo-bucket/o/releases%2Fcorvalis%2Fversion.json?alt=media"));
    QCOMPARE(requests[1].target,
        QByteArray("/v0/b/demo-bucket/o/releases%2Fcorvalis%2Ftest%2Fversion.json?alt=media"));
    QVERIFY(!requests[0].hasHeader("Authorization"));
}

// A row gives the running version and build, the opt-in and the two manifests, followed by the
// expected outcome. The installer URLs "s" and "t" serve as labels that reveal which manifest was
// chosen.
void TestUpdateChecker::check_data()
{
    QTest::addColumn<QString>("localVersion");
    QTest::addColumn<QString>("localBuild");
    QTest::addColumn<bool>("optedIn");
    QTest::addColumn<QByteArray>("stable"); // empty: 404
    QTest::addColumn<QByteArray>("test"); // empty: 404
    QTest::addColumn<UpdateStatus>("status");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("runningTestBuild");
    QTest::addColumn<QString>("latestUrl");

    // The default minimum of 0 lies below every local build in the table, so a row is forced only
    // if it passes a minimum of its own.
    const auto manifest = [](const char* version, int build, const char* url, int minBuild = 0) {
        return QByteArray(R"({"version":")") + version + R"(","windowsBuildNumber":)"
            + QByteArray::number(build) + R"(,"windowsInstallerUrl":")" + url + R"(","minWindowsBuild":)"
            + QByteArray::number(minBuild) + "}";
    };
    const QByteArray none;
    const auto up = UpdateStatus::upToDate;
    const auto win = UpdateStatus::windowsUpdate;

    QTest::newRow("newer build") << "1.4.0"
                                 << "10" << false << manifest("1.4.0", 12, "s") << none << win << false
                                 << false << "s";
    // Build 10 is below the minimum of 11, so the update is forced. The next row sets the minimum
    // to 10, and equality is enough to avoid forcing.
    QTest::newRow("forced below minWindowsBuild")
        << "1.4.0"
        << "10" << false << manifest("1.4.0", 12, "s", 11) << none << win << true << false << "s";
    QTest::newRow("not forced at minWindowsBuild")
        << "1.4.0"
        << "10" << false << manifest("1.4.0", 12, "s", 10) << none << win << false << false << "s";
    // The versions are equal and local build 12 is ahead of stable build 10: there is nothing to
    // install, and the running build counts as a test build.
    QTest::newRow("local build ahead: a test build")
        << "1.4.0"
        << "12" << false << manifest("1.4.0", 10, "s") << none << up << false << true << "s";
    // 1.4.0 is above 1.3.9, so the higher build 50 does not matter. Being ahead by version alone
    // is not expected to count as running a test build.
    QTest::newRow("version decides before build")
        << "1.4.0"
        << "5" << false << manifest("1.3.9", 50, "s") << none << up << false << false << "s";
    QTest::newRow("newer version") << "1.4.0"
                                   << "5" << false << manifest("1.5.0", 1, "s") << none << win << false
                                   << false << "s";
    // Local build 5 is below the minimum of 9, but it is also the latest build, and without an
    // update there is nothing to force.
    QTest::newRow("up to date is never forced")
        << "1.4.0"
        << "5" << false << manifest("1.4.0", 5, "s", 9) << none << up << false << false << "s";
    // Both manifests offer 1.5.0 with build 3, and the URL "s" shows that the stable one is kept.
    QTest::newRow("tie picks stable") << "1.4.0"
                                      << "5" << true << manifest("1.5.0", 3, "s") << manifest("1.5.0", 3, "t")
                                      << win << false << false << "s";
    // The versions are equal, so build 4 beats build 3 and the test manifest's URL is expected.
    QTest::newRow("newer test build picked") << "1.4.0"
                                             << "5" << true << manifest("1.5.0", 3, "s")
                                             << manifest("1.5.0", 4, "t") << win << false << false << "t";
    // 1.4.9 loses to 1.5.0 by version, although its build 9 is higher than 3.
    QTest::newRow("older test build ignored") << "1.5.0"
                                              << "3" << true << manifest("1.5.0", 3, "s")
                                              << manifest("1.4.9", 9, "t") << up << false << false << "s";
    // Stable answers 404, so the test manifest alone supplies the latest version, and the running
    // build is then expected to count as a test build.
    QTest::newRow("only the test manifest read")
        << "1.4.0"
        << "5" << true << none << manifest("1.5.0", 3, "t") << win << false << true << "t";
    QTest::newRow("androidVersion stands in")
        << "1.9"
        << "1" << false << QByteArray(R"({"version":"","androidVersion":"2.0","windowsBuildNumber":1})")
        << none << win << false << false << "";
    // The missing version compares as 0, which is below 1.0, so the higher build 5 is not reached.
    QTest::newRow("no version compares like 0")
        << "1.0"
        << "1" << false << QByteArray(R"({"windowsBuildNumber":5})") << none << up << false << false << "";
}

void TestUpdateChecker::check()
{
    QFETCH(QString, localVersion);
    QFETCH(QString, localBuild);
    QFETCH(bool, optedIn);
    UpdateFixture fixture;
    QFETCH(QByteArray, stable);
    QFETCH(QByteArray, test);
    fixture.stable = stable;
    fixture.test = test;
    // The opt-in is written before the service starts, because init loads it and runs the first
    // check with it.
    if (optedIn)
        fixture.store->set(QString::fromLatin1(UpdateService::kTestBuildsKey), true);
    auto service = fixture.makeService({ localVersion, localBuild });
    run(service->init(fixture.store.get()));

    QTEST(service->status(), "status");
    QTEST(service->forced(), "forced");
    QTEST(service->runningTestBuild(), "runningTestBuild");
    // Every row serves at least one readable manifest, so a latest version must exist even when
    // there is no update. The check also guards the dereference below.
    QVERIFY(service->latest().has_value());
    QTEST(service->latest()->windowsInstallerUrl, "latestUrl");
}

void TestUpdateChecker::testManifestOnlyWhenOptedIn()
{
    UpdateFixture fixture;
    fixture.stable = R"({"version":"1.0.0","windowsBuildNumber":1})";
    // Version 9.0.0 would win at once if it were read, so an up-to-date status confirms that the
    // test manifest had no influence.
    fixture.test = R"({"version":"9.0.0","windowsBuildNumber":1})";
    auto service = fixture.makeService({ "1.0.0", "1" });
    run(service->init(fixture.store.get()));
    QCOMPARE(fixture.stableManifestRequests(), 1);
    QCOMPARE(fixture.testManifestRequests(), 0);
    QCOMPARE(service->status(), UpdateStatus::upToDate);
    QCOMPARE(service->runningTestBuild(), false);
}

void TestUpdateChecker::unreadableAnswerChangesNothing_data()
{
    QTest::addColumn<QByteArray>("later");
    // An empty body makes the fixture's server answer 404.
    QTest::newRow("404") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("<html>");
    // It offers 9.0 but has one bad field, so using the readable half of it would show up as a
    // changed version and URL.
    QTest::newRow("wrong type") << QByteArray(R"({"version":"9.0","releaseNotes":5})");
    QTest::newRow("not an object") << QByteArray("[]");
}

void TestUpdateChecker::unreadableAnswerChangesNothing()
{
    UpdateFixture fixture;
    // Running build 10 is below both 12 and the minimum of 11, which gives a forced update.
    // Starting from a state other than the default makes a reset by the later answer noticeable.
    fixture.stable = R"({"version":"1.4.0","windowsBuildNumber":12,"minWindowsBuild":11,
        "windowsInstallerUrl":"first"})";
    auto service = fixture.makeService({ "1.4.0", "10" });
    run(service->init(fixture.store.get()));
    QCOMPARE(service->status(), UpdateStatus::windowsUpdate);
    QVERIFY(service->forced());

    QFETCH(QByteArray, later);
    fixture.stable = later;
    // The spies are attached after the first check, so they count only what the second one emits.
    QSignalSpy statusSpy(service.get(), &UpdateService::statusChanged);
    QSignalSpy forcedSpy(service.get(), &UpdateService::forcedChanged);
    fixture.clock.advance(UpdateService::kCheckInterval);
    QTRY_COMPARE(fixture.stableManifestRequests(), 2);
    // The request is counted when it reaches the server, before the service has handled the reply.
    // The pause gives a wrong change time to appear.
    QTest::qWait(50);
    QCOMPARE(service->status(), UpdateStatus::windowsUpdate);
    QVERIFY(service->forced());
    QCOMPARE(service->latest()->windowsInstallerUrl, QStringLiteral("first"));
    QCOMPARE(statusSpy.count(), 0);
    QCOMPARE(forcedSpy.count(), 0);
}

void TestUpdateChecker::statusFailureCountsAsNoManifest_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("not found") << 404;
    QTest::newRow("server error") << 500;
    // Only 200 carries a manifest, even among the successes.
    QTest::newRow("no content") << 204;
}

// The stable manifest fails with a status: the reason is logged, and the check goes on as if there were no
// stable manifest, so the test manifest decides.
void TestUpdateChecker::statusFailureCountsAsNoManifest()
{
    QFETCH(int, status);
    UpdateFixture fixture;
    // This replaces the fixture's own handler, so the stable and test bodies play no part here.
    fixture.server.setHandler([status](const corvalis::testing::RecordedRequest& request) {
        using corvalis::testing::ScriptedResponse;
        if (request.path.endsWith(QLatin1String("/test/version.json")))
            return ScriptedResponse::json(200, R"({"version":"1.5.0","windowsBuildNumber":3})");
        return ScriptedResponse::text(status, "");
    });
    fixture.store->set(QString::fromLatin1(UpdateService::kTestBuildsKey), true);
    auto service = fixture.makeService({ "1.4.0", "5" });

    // Has to come before init, which causes the message. QtTest also fails the test if the
    // announced message never arrives, so this checks the log text as well.
    QTest::ignoreMessage(
        QtDebugMsg, qPrintable(QStringLiteral("[update] version.json returned %1").arg(status)));
    run(service->init(fixture.store.get()));

    QCOMPARE(fixture.stableManifestRequests(), 1);
    QCOMPARE(service->runningTestBuild(), true);
    QCOMPARE(service->status(), UpdateStatus::windowsUpdate);
    QVERIFY(service->latest().has_value());
    QCOMPARE(service->latest()->version, QStringLiteral("1.5.0"));
}

void TestUpdateChecker::manifestTimeOutAfterTenSeconds()
{
    UpdateFixture fixture;
    fixture.stableNeverAnswers = true;
    auto service = fixture.makeService({ "1.0.0", "1" });
    // Waiting with run() here would block, since the deadline depends on a clock that only this
    // test moves. The task is kept and polled instead.
    QCoro::Task<void> init = service->init(fixture.store.get());
    // The clock is moved only once the request is under way.
    QTRY_COMPARE(fixture.stableManifestRequests(), 1);

    // One millisecond short of the limit the check must still be waiting; the last millisecond
    // below ends it.
    fixture.clock.advance(UpdateService::kManifestTimeout - 1ms);
    QTest::qWait(50);
    QVERIFY(!init.isReady());

    fixture.clock.advance(1ms);
    QTRY_VERIFY(init.isReady());
    // Giving up leaves the status at up to date with no latest version, and init completes
    // normally.
    QCOMPARE(service->status(), UpdateStatus::upToDate);
    QVERIFY(!service->latest().has_value());
    // The timer starts once the first check has given up.
    QCOMPARE(fixture.clock.pendingTimers(), 1);
}

void TestUpdateChecker::initOnceWithAFourHourTimer()
{
    UpdateFixture fixture;
    fixture.stable = R"({"version":"1.0.0","windowsBuildNumber":1})";
    auto service = fixture.makeService({ "1.0.0", "1" });
    // The configuration becomes available through init, not through construction.
    QVERIFY(!service->config().has_value());
    run(service->init(fixture.store.get()));
    QVERIFY(service->config().has_value());
    QCOMPARE(fixture.stableManifestRequests(), 1);
    QCOMPARE(fixture.clock.pendingTimers(), 1);
    QCOMPARE(*fixture.clock.nextDue(), fixture.clock.now().addMillis(UpdateService::kCheckInterval.count()));

    // A second init must add neither a request nor a timer; two timers would double the periodic
    // checks.
    run(service->init(fixture.store.get()));
    QCOMPARE(fixture.stableManifestRequests(), 1);
    QCOMPARE(fixture.clock.pendingTimers(), 1);

    fixture.stable = R"({"version":"1.1.0","windowsBuildNumber":1})";
    // One millisecond before the interval ends there is still one request. The next millisecond
    // brings the second, and another full interval the third, so the timer repeats.
    fixture.clock.advance(UpdateService::kCheckInterval - 1ms);
    QTest::qWait(20);
    QCOMPARE(fixture.stableManifestRequests(), 1);
    fixture.clock.advance(1ms);
    // Waiting for the new status ensures that the second check has finished before the clock moves
    // on to the third.
    QTRY_COMPARE(service->status(), UpdateStatus::windowsUpdate);
    fixture.clock.advance(UpdateService::kCheckInterval);
    QTRY_COMPARE(fixture.stableManifestRequests(), 3);
}

// The blocks share one store and make a new service each, like successive program starts. Their
// order matters, because the third loads the value that the second stored.
void TestUpdateChecker::optInLoadedAndStored()
{
    UpdateFixture fixture;
    fixture.stable = R"({"version":"1.0.0"})";
    {
        // The text "true" is stored, not a boolean. Writing the key out instead of using the
        // constant pins the stored name, so renaming it, which would lose users' choices, fails
        // here.
        fixture.store->set(QStringLiteral("hollin_receive_test_builds"), QStringLiteral("true"));
        auto service = fixture.makeService({ "1.0.0", "1" });
        run(service->init(fixture.store.get()));
        QVERIFY2(!service->testBuildsEnabled(), "a stored value of another type counts as off");
    }
    {
        auto service = fixture.makeService({ "1.0.0", "1" });
        run(service->init(fixture.store.get()));
        // Created after init, so that the count covers only the change made by the call below.
        QSignalSpy spy(service.get(), &UpdateService::testBuildsEnabledChanged);
        run(service->setTestBuildsEnabled(true));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(
            fixture.store->getBool(QStringLiteral("hollin_receive_test_builds")), std::optional<bool>(true));
    }
    {
        auto service = fixture.makeService({ "1.0.0", "1" });
        run(service->init(fixture.store.get()));
        QVERIFY(service->testBuildsEnabled());
        run(service->setTestBuildsEnabled(false));
        // Opting out stores an explicit false and does not remove the entry.
        QCOMPARE(
            fixture.store->getBool(QStringLiteral("hollin_receive_test_builds")), std::optional<bool>(false));
    }
    {
        auto service = fixture.makeService({ "1.0.0", "1" });
        // A null store is allowed: there is nothing to load, and the opt-in stays off.
        run(service->init(nullptr));
        QVERIFY(!service->testBuildsEnabled());
    }
}

void TestUpdateChecker::optInChecksAtOnce()
{
    UpdateFixture fixture;
    fixture.stable = R"({"version":"1.5.0","windowsBuildNumber":3})";
    fixture.test = R"({"version":"1.5.0","windowsBuildNumber":7,"windowsInstallerUrl":"t"})";
    auto service = fixture.makeService({ "1.5.0", "3" });
    run(service->init(fixture.store.get()));
    QCOMPARE(service->status(), UpdateStatus::upToDate);

    // The task finishes only after the check that it starts, so the results can be read without
    // polling. Build 7 from the test manifest then beats the running build 3.
    run(service->setTestBuildsEnabled(true));
    QCOMPARE(fixture.testManifestRequests(), 1);
    QCOMPARE(service->status(), UpdateStatus::windowsUpdate);
    QCOMPARE(service->latest()->windowsInstallerUrl, QStringLiteral("t"));
}

void TestUpdateChecker::noUpdateWhereInstallersCannotRun()
{
    UpdateFixture fixture;
    fixture.platform->runsInstallers = false;
    // On a platform that runs installers this manifest would force an update, as 2.0.0 is above
    // 1.0.0 and build 1 is below 99. Here it only fills latest().
    fixture.stable
        = R"({"version":"2.0.0","windowsBuildNumber":1,"minWindowsBuild":99,"windowsInstallerUrl":"s"})";
    auto service = fixture.makeService({ "1.0.0", "1" });
    run(service->init(fixture.store.get()));
    QCOMPARE(service->status(), UpdateStatus::upToDate);
    QVERIFY(!service->forced());
    QVERIFY(service->latest().has_value());

    // A test build is still recognised.
    fixture.stable = R"({"version":"1.0.0","windowsBuildNumber":0})";
    fixture.clock.advance(UpdateService::kCheckInterval);
    QTRY_VERIFY(service->runningTestBuild());
    QCOMPARE(service->status(), UpdateStatus::upToDate);
}

int runUpdateCheckerTests(int argc, char** argv)
{
    TestUpdateChecker tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_update_checker.moc"
