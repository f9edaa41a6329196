// The stand-in's answers for the discover, analytics and admin screens and for the alert service, read by
// the app's own clients: every shape they send is taken, their content holds together across endpoints, the
// alert service's writes are honoured, and its faults reach the client's failure text.

#include "app/features/admin/admin_repository.h"
#include "app/features/analytics/video_stats_repository.h"
#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "app/features/peltaro_admin/peltaro_alert_consumer.h"
#include "tests/tools/standin/standin_rig.h"

#include <QSet>
#include <QTest>

#include <cmath>
#include <numeric>

using namespace corvalis;
using namespace corvalis::standin;
using namespace corvalis::standin::testrig;
using namespace std::chrono_literals;
using patterns::SlotClass;
using patterns::SlotConflict;

namespace {

// Twenty-four hours in microseconds, 24 * 3600 * 1'000'000. This is past the 32-bit range, so
// arithmetic on it has to stay in qint64.
constexpr qint64 kDayMicros = 86'400'000'000LL;

// The qint64 start value sets the type std::accumulate adds in; a plain 0 would make each partial
// sum an int. An empty list gives 0.
qint64 sum(const QList<qint64>& values) { return std::accumulate(values.begin(), values.end(), qint64(0)); }

// Every page of a channel's videos, in the order the backend sent them.
QList<DiscoverVideo> everyVideo(Rig& rig, const QString& channel, int* pages = nullptr)
{
    // The empty token asks for the first page, and each answer's nextPageToken then asks for the
    // next until a page comes without one.
    QList<DiscoverVideo> all;
    std::optional<QString> token;
    int count = 0;
    do {
        const auto page = await(rig.repository->fetchChannelVideos(channel, token));
        if (!page.value) {
            // The caller sees only an empty list on failure, so the reason goes to the log here.
            // Pages already read are dropped and *pages is left as it was, which is why a caller
            // should start its counter at 0.
            qWarning().noquote() << "channel videos failed:" << page.error;
            return {};
        }
        all += page.value->videos;
        token = page.value->nextPageToken;
        // The count also bounds the loop: a backend that kept handing out tokens would stop it
        // after 100 pages instead of hanging the test.
        ++count;
    } while (token && count < 100);
    if (pages)
        *pages = count;
    return all;
}

QStringList writeKinds(const StandIn& standin)
{
    const Json state = standin.state();
    QStringList kinds;
    for (const Json& w : state["writes"])
        kinds.append(json::toQString(w["kind"]));
    return kinds;
}

// A proposal for every slot of the week: tight in the evening, asleep at night, relaxed otherwise.
QList<SlotClass> eveningProposal()
{
    QList<SlotClass> week;
    for (int slot = 0; slot < 168; ++slot) {
        // Slots run hour by hour through seven days, so the remainder is the hour of the day: slot
        // 41 is 41 % 24 = 17, the first tight hour of the second day. Each day gets 6 tight, 6
        // asleep and 12 relaxed slots.
        const int hour = slot % 24;
        week.append(hour >= 17 && hour < 23 ? SlotClass::tight
                : hour >= 2 && hour < 8     ? SlotClass::asleep
                                            : SlotClass::relaxed);
    }
    return week;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared, feeding a test from the _data
// slot of the same name, one run per row. Each run builds its own Rig, so writes, faults and
// sign-ins made in one test do not carry over to another. Because Q_OBJECT stands in a .cpp file,
// the moc output has to be included at the end of it.
class TestStandInContracts : public QObject {
    Q_OBJECT
private slots:
    void discoverReadsAChannel_data();
    void discoverReadsAChannel();
    void videoStatsMatchTheChannelsVideos_data();
    void videoStatsMatchTheChannelsVideos();
    void adminRepositoryPagesEveryUserWithTheSummary();
    void adminRepositoryIsRefusedToOthers();
    void peltaroAdministratorReadsEveryAnswer();
    void peltaroAdministratorWritesAreHonoured();
    void peltaroAlertConsumerReadsTheWatchedChannels();
    void peltaroFaultsReachTheClientsText_data();
    void peltaroFaultsReachTheClientsText();
};

// The rows cross two things: how the channel is named in the request, and what its newest video is
// doing. Only the live row expects findLiveVideoForChannel to succeed; the other two expect its
// 404.
void TestStandInContracts::discoverReadsAChannel_data()
{
    QTest::addColumn<QString>("handle");
    QTest::addColumn<QString>("form"); // how the channel is named to the backend
    QTest::addColumn<int>("first"); // the live status of the newest video
    QTest::newRow("a live channel by handle") << "@northwindgaming"
                                              << "handle" << int(LiveStatus::live);
    QTest::newRow("a channel with a stream to come, by address") << "@copperkettlekitchen"
                                                                 << "address" << int(LiveStatus::upcoming);
    QTest::newRow("a quiet channel by id") << "@pixelharbourstudio"
                                           << "id" << int(LiveStatus::none);
}

void TestStandInContracts::discoverReadsAChannel()
{
    QFETCH(QString, handle);
    QFETCH(QString, form);
    QFETCH(int, first);
    Rig rig;
    QVERIFY(rig.started);
    // The "handle" form uses the text as it is; the other two forms replace it below.
    QString channel = handle;
    if (form == QLatin1String("address")) {
        channel = QStringLiteral("https://www.youtube.com/") + handle;
    } else if (form == QLatin1String("id")) {
        // The channel id is not written in the table, so it is looked up: list the channel by
        // handle, resolve its newest video, and take the channel id from that answer.
        const auto page = await(rig.repository->fetchChannelVideos(handle));
        QVERIFY(page.value && !page.value->videos.isEmpty());
        const auto resolved = await(rig.repository->resolve(page.value->videos.front().videoId));
        QVERIFY(resolved.value && resolved.value->channelId);
        channel = *resolved.value->channelId;
    }

    // Starts at 0 because everyVideo does not touch it on failure; the check for at least two
    // pages then catches a failed listing as well as a channel too small to exercise paging.
    int pages = 0;
    const QList<DiscoverVideo> videos = everyVideo(rig, channel, &pages);
    QVERIFY(pages >= 2);
    const auto info = await(rig.repository->fetchChannelInfo(channel));
    QVERIFY2(info.value, qPrintable(info.error));
    QVERIFY(info.value->title && info.value->thumbnailUrl);
    QVERIFY(info.value->subscriberCount && *info.value->subscriberCount > 0);
    // The count in the channel's details has to equal the number of videos gathered over all
    // pages, which ties the two endpoints to the same content.
    QCOMPARE(info.value->videoCount, std::optional<qint64>(videos.size()));

    // One reading of the rig's clock serves every comparison below, so all the videos are judged
    // against the same moment.
    const Timestamp now = rig.clock.now();
    QSet<QString> ids;
    int pastLives = 0;
    for (const DiscoverVideo& v : videos) {
        QCOMPARE(v.videoId.size(), 11);
        ids.insert(v.videoId);
        QVERIFY(v.title != QLatin1String("Untitled"));
        QCOMPARE(v.channelTitle, info.value->title);
        QVERIFY(v.thumbnailUrl && v.thumbnailUrl->startsWith(rig.standin->mediaUrl().toString()));
        // Published within the last year (and a little), never in the future.
        QVERIFY(v.publishedAt <= now && v.publishedAt > now.addMicros(-380 * kDayMicros));
        // Compares addresses, not contents: v refers into the same const list, so only the first
        // element is exempt. Its status depends on the row and is checked after the loop.
        if (&v != &videos.front())
            QCOMPARE(v.liveStatus, LiveStatus::none);
        // An end time is what marks a past live stream here; its liveStatus is none like that of
        // an ordinary upload.
        if (v.actualEndTime) {
            ++pastLives;
            QVERIFY(v.scheduledStartTime && *v.scheduledStartTime <= *v.actualEndTime);
            QVERIFY(*v.actualEndTime > v.publishedAt);
        }
    }
    QCOMPARE(ids.size(), videos.size()); // no video on two pages
    // Both kinds of video have to occur, otherwise the checks inside the branch above might never
    // have run. It also proves the list is not empty before front() is used below.
    QVERIFY(pastLives > 0 && pastLives < videos.size());
    QCOMPARE(int(videos.front().liveStatus), first);
    if (first == int(LiveStatus::upcoming))
        QVERIFY(videos.front().scheduledStartTime && *videos.front().scheduledStartTime > now);

    const auto live = await(rig.repository->findLiveVideoForChannel(channel));
    // The live lookup has to agree with the listing: the same video id when the newest video is
    // live, otherwise a 404 carrying this exact text for the user.
    if (first == int(LiveStatus::live)) {
        QVERIFY2(live.value, qPrintable(live.error));
        QCOMPARE(*live.value, videos.front().videoId);
    } else {
        QCOMPARE(live.status, 404);
        QCOMPARE(live.error, QStringLiteral("This channel is not live right now."));
    }
    // A page token of another listing is refused, not read as the first page.
    const auto wrong = await(rig.repository->fetchChannelVideos(channel, QStringLiteral("u10")));
    QCOMPARE(wrong.status, 400);
}

// The length of the window also sets how much is demanded: the least number of videos is days / 7,
// and the like-count check applies only from 365 days up.
void TestStandInContracts::videoStatsMatchTheChannelsVideos_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<int>("days");
    QTest::newRow("a year of a live channel") << "@northwindgaming" << 365;
    QTest::newRow("a month of another, by address") << "https://www.youtube.com/@bluefernscience" << 30;
}

void TestStandInContracts::videoStatsMatchTheChannelsVideos()
{
    QFETCH(QString, channel);
    QFETCH(int, days);
    Rig rig;
    VideoStatsRepository stats(*rig.client);
    // The same moment is sent with the request and used to filter the listing below, so both sides
    // cut the window at the same point. A video published exactly at it counts as inside.
    const Timestamp since = rig.clock.now().addMicros(-qint64(days) * kDayMicros);
    const auto answer = await(stats.fetch(channel, since));
    QVERIFY2(answer.value, qPrintable(answer.error));
    // A truncated answer would lack videos that the channel's pages list, and the comparison below
    // would then say nothing about consistency.
    QVERIFY(!answer.value->truncated);
    const auto info = await(rig.repository->fetchChannelInfo(channel));
    QVERIFY(info.value);
    QCOMPARE(answer.value->channelTitle, info.value->title);

    // The finished videos of the window, as the channel's pages list them.
    QStringList expected;
    // The listing shows a past stream by its end time, while the stats carry a wasLive flag; this
    // set lets the two be compared video by video.
    QSet<QString> pastLive;
    for (const DiscoverVideo& v : everyVideo(rig, channel)) {
        // Live and upcoming videos are skipped because the stats are expected to hold finished
        // ones only.
        if (v.liveStatus != LiveStatus::none || v.publishedAt < since)
            continue;
        expected.append(v.videoId);
        if (v.actualEndTime)
            pastLive.insert(v.videoId);
    }
    QStringList got;
    int hiddenLikes = 0;
    for (const VideoStat& v : answer.value->videos) {
        got.append(v.videoId);
        QVERIFY(v.title != QLatin1String("Untitled"));
        QVERIFY(v.publishedAt >= since && v.publishedAt.isUtc());
        QVERIFY(v.viewCount && *v.viewCount > 0);
        QVERIFY(v.commentCount && v.durationSeconds && *v.durationSeconds > 0);
        QVERIFY(v.category && !v.category->isEmpty());
        // Checked in both directions: a stream missing the flag fails, and so does an ordinary
        // upload carrying it.
        QCOMPARE(v.wasLive, pastLive.contains(v.videoId));
        if (v.wasLive)
            QVERIFY(*v.durationSeconds >= 3600);
        // Adds 1 when the optional is empty, so a like count of 0 that was really sent is not
        // taken for a hidden one.
        hiddenLikes += !v.likeCount;
    }
    // List equality covers the order too, so the stats have to come in the same sequence as the
    // channel's pages.
    QCOMPARE(got, expected);
    // At least one video a week by integer division: 365 / 7 gives 52 and 30 / 7 gives 4. This
    // also stops two empty lists from passing as a match.
    QVERIFY(got.size() >= days / 7);
    if (days >= 365)
        QVERIFY(hiddenLikes > 0 && hiddenLikes < got.size()); // some channels hide their like counts

    // An unknown channel has to be reported as not found, not answered with an empty list of
    // videos.
    const auto unknown = await(stats.fetch(QStringLiteral("@nobody-here"), since));
    QCOMPARE(unknown.status, 404);
}

void TestStandInContracts::adminRepositoryPagesEveryUserWithTheSummary()
{
    Rig rig([](StandInOptions& o) { o.adminEmails = { QStringLiteral("boss@example.com") }; });
    rig.signedInAs = QStringLiteral("Boss@Example.com"); // the allow-list is read without case
    AdminRepository admin(*rig.client);
    // The first page is fetched alone to prove there is a further one and to learn its size for
    // the check below.
    const auto first = await(admin.fetchUsers());
    QVERIFY2(first.value && first.value->nextPageToken, qPrintable(first.error));

    // fetchAllUsers fills this list through its argument; the returned outcome tells only whether
    // the run succeeded.
    QList<AdminUser> users;
    const auto all = await(admin.fetchAllUsers(users));
    QVERIFY2(all.value, qPrintable(all.error));
    // More than twice the first page means that following a single token is not enough: with a
    // first page of 10, at least 21 users are needed.
    QVERIFY(users.size() > 2 * first.value->users.size());
    const auto summary = await(admin.fetchSummary());
    QVERIFY2(summary.value, qPrintable(summary.error));
    QCOMPARE(summary.value->total, users.size());

    const Timestamp now = rig.clock.now();
    QSet<QString> uids;
    // The three windows are nested, not separate: someone last seen two days ago counts in d7 and
    // d30 but not in d1.
    qint64 d1 = 0, d7 = 0, d30 = 0;
    int withoutPhoto = 0;
    for (const AdminUser& u : std::as_const(users)) {
        QVERIFY(!u.uid.isEmpty());
        uids.insert(u.uid);
        QVERIFY(u.email && u.email->endsWith(QLatin1String("@example.com")));
        QVERIFY(u.displayName);
        // When a display name is present, the label has to be that name.
        QCOMPARE(u.label(), *u.displayName);
        QVERIFY(u.createdAt && u.lastSignInAt);
        QVERIFY(*u.createdAt <= *u.lastSignInAt && *u.lastSignInAt <= now);
        withoutPhoto += !u.photoUrl;
        // Age is measured back from the one reading of the clock above; an age exactly equal to a
        // window's length still counts as inside it.
        const qint64 age = now.micros() - u.lastSignInAt->micros();
        d1 += age <= kDayMicros;
        d7 += age <= 7 * kDayMicros;
        d30 += age <= 30 * kDayMicros;
    }
    QCOMPARE(uids.size(), users.size());
    QVERIFY(withoutPhoto > 0 && withoutPhoto < users.size());
    // The summary counts the same accounts the pages list.
    QCOMPARE(summary.value->active24h, d1);
    QCOMPARE(summary.value->active7d, d7);
    QCOMPARE(summary.value->active30d, d30);
    // Strict steps make each window hold accounts the shorter one lacks, and leave some accounts
    // idle for over 30 days. Without them, a summary with its fields swapped could still match the
    // counts above.
    QVERIFY(0 < d1 && d1 < d7 && d7 < d30 && d30 < users.size());
}

// Tells the two refusals apart: 401 while nobody is signed in, 403 once an account is signed in
// that is not on the allow-list. Both admin endpoints have to follow the same rule.
void TestStandInContracts::adminRepositoryIsRefusedToOthers()
{
    Rig rig([](StandInOptions& o) { o.adminEmails = { QStringLiteral("boss@example.com") }; });
    AdminRepository admin(*rig.client);
    QCOMPARE(await(admin.fetchUsers()).status, 401);
    QCOMPARE(await(admin.fetchSummary()).status, 401);
    // Changing the account on the rig is enough; the same repository sends its next request as the
    // new user.
    rig.signedInAs = QStringLiteral("someone@example.com");
    const auto refused = await(admin.fetchUsers());
    QCOMPARE(refused.status, 403);
    QCOMPARE(refused.error, QStringLiteral("This account is not an administrator."));
    QCOMPARE(await(admin.fetchSummary()).status, 403);
}

void TestStandInContracts::peltaroAdministratorReadsEveryAnswer()
{
    Rig rig;
    PeltaroAdminClient client(rig.peltaro());

    const auto quota = await(client.quota());
    QVERIFY2(quota.value, qPrintable(quota.error));
    QCOMPARE(quota.value->total, 50000);
    QCOMPARE(quota.value->keys, 5);
    QVERIFY(quota.value->used > 0);
    QCOMPARE(quota.value->remaining, quota.value->total - quota.value->used);
    // Five keys share the total of 50000, so each stands for 10000 units, and integer division
    // counts those fully spent: 23000 used would mean 2 keys exhausted and 27000 remaining.
    QCOMPARE(quota.value->keysExhausted, quota.value->used / 10000);
    QVERIFY(quota.value->resetsAt && Timestamp::parseIso(*quota.value->resetsAt));

    const auto requests = await(client.requests());
    QVERIFY2(requests.value, qPrintable(requests.error));
    QSet<QString> requestIds, statuses;
    for (const PeltaRequest& r : *requests.value) {
        requestIds.insert(r.id);
        statuses.insert(r.status);
        QVERIFY(!r.channelInput.isEmpty());
        QVERIFY(r.resolvedTitle && r.resolvedHandle && r.resolvedThumbnailUrl && r.requestedByEmail);
        QVERIFY(r.requestCount >= 1);
    }
    QCOMPARE(requestIds.size(), requests.value->size());
    // Set equality works both ways: each of the four statuses has to occur, and one outside them
    // fails the test.
    QCOMPARE(statuses, (QSet<QString> { "pending", "held", "approved", "refused" }));

    const auto channels = await(client.listChannels());
    QVERIFY2(channels.value, qPrintable(channels.error));
    QVERIFY(channels.value->size() >= 8);
    int vetted = 0, overridden = 0, monitored = 0, live = 0;
    for (const PeltaAdminChannel& c : *channels.value) {
        QVERIFY(c.channelId.startsWith(QLatin1String("UC")));
        QVERIFY(c.title && c.handle && c.thumbnailUrl);
        QCOMPARE(c.liveHistogram.size(), 168);
        // 168 slots are seven days of 24 hours; the separate observation count has to be the total
        // of those slots.
        QCOMPARE(c.liveObservations, sum(c.liveHistogram));
        QVERIFY(QStringList({ "live", "upcoming", "none" }).contains(c.liveStatus));
        // An administrator's override wins whatever the live status. Without one the base is 60000
        // ms for a live channel and 300000 ms for an upcoming or idle one.
        QCOMPARE(c.effectiveBaseMs, c.adminOverrideMs.value_or(c.liveStatus == u"live" ? 60000 : 300000));
        vetted += c.vetted;
        overridden += c.adminOverrideMs.has_value();
        monitored += c.donationMonitor;
        live += c.liveStatus == u"live";
    }
    const int n = int(channels.value->size());
    // Each flag has to be set on some channels and unset on others, so a client that read a flag
    // as a constant would fail. It also guarantees that the search for a monitored channel below
    // finds one.
    QVERIFY(0 < vetted && vetted < n && 0 < overridden && overridden < n && 0 < monitored && monitored < n);
    QVERIFY(live > 0);

    const QString id = channels.value->front().channelId;
    const auto pattern = await(client.channelPattern(id));
    QVERIFY2(pattern.value, qPrintable(pattern.error));
    const patterns::ChannelPattern& p = *pattern.value;
    // The pattern endpoint is compared with the entry already read from the list, since both
    // describe the same channel.
    QCOMPARE(p.liveHistogram, channels.value->front().liveHistogram);
    QCOMPARE(p.uploadHistogram.size(), 168);
    QCOMPARE(p.scheduledHistogram.size(), 168);
    QCOMPARE(p.liveObservations, sum(p.liveHistogram));
    QCOMPARE(p.uploadObservations, sum(p.uploadHistogram));
    QCOMPARE(p.scheduledObservations, sum(p.scheduledHistogram));
    QVERIFY(p.medianDrift && p.sampleCount > 0);
    QCOMPARE(p.slotCadence.size(), 168);
    // Every slot has to be classed by the service; unknown would show a missing value or a code
    // the client could not read.
    QVERIFY(!p.slotCadence.contains(SlotClass::unknown));
    QVERIFY(p.slotCadence.contains(SlotClass::tight) && p.slotCadence.contains(SlotClass::asleep));
    QVERIFY(p.pollingProposal.isEmpty()); // none saved yet
    QCOMPARE(p.adminOverrideMs, channels.value->front().adminOverrideMs);
    QCOMPARE(p.effectiveBaseMs, channels.value->front().effectiveBaseMs);
    QVERIFY(p.lastEdgeAt && *p.lastEdgeAt < rig.clock.now());
    QVERIFY(!p.events.isEmpty());
    // Counts the live events, because the checks on their start times and drift sit in a branch
    // that would otherwise be skipped unnoticed if none were sent.
    int drifted = 0;
    for (const patterns::PatternEvent& e : p.events) {
        QVERIFY(e.title && e.at < rig.clock.now());
        if (e.kind == u"live") {
            QVERIFY(e.actualStartTime && e.scheduledStartTime && e.drift);
            ++drifted;
        }
    }
    QVERIFY(drifted > 0);

    // The donations captured for a channel with the monitor on add up.
    const auto monitoredChannel = std::find_if(channels.value->begin(), channels.value->end(),
        [](const PeltaAdminChannel& c) { return c.donationMonitor; });
    const auto donations = await(client.channelDonations(monitoredChannel->channelId));
    QVERIFY2(donations.value, qPrintable(donations.error));
    QVERIFY(!donations.value->donors.isEmpty());
    qint64 count = 0;
    double total = 0;
    for (qsizetype i = 0; i < donations.value->donors.size(); ++i) {
        const PeltaDonor& d = donations.value->donors[i];
        QVERIFY(d.name != QLatin1String("Someone"));
        QCOMPARE(d.count, d.entries.size());
        // Donors come largest total first; equal totals may stand in either order.
        if (i > 0)
            QVERIFY(donations.value->donors[i - 1].totalGbp >= d.totalGbp);
        double entries = 0;
        for (const PeltaDonationEntry& e : d.entries) {
            QVERIFY(e.paidAmount && e.paidAmountGbp && e.paidGbpValue && *e.paidGbpValue > 0);
            entries += *e.paidGbpValue;
        }
        // Amounts are doubles and may have been rounded one by one, so the sum may differ by less
        // than 0.01 for each entry, for example 0.03 for three. A donor with no entries fails,
        // since the difference would have to be below zero.
        QVERIFY(std::abs(entries - d.totalGbp) < 0.01 * double(d.count));
        count += d.count;
        total += d.totalGbp;
    }
    QCOMPARE(donations.value->grandCount, count);
    // The same allowance is scaled by the number of donations over all donors, because the
    // differences can add up across them.
    QVERIFY(std::abs(donations.value->grandTotalGbp - total) < 0.01 * double(count));

    // A channel outside the catalogue is not found by any channel operation.
    const QString stranger = QStringLiteral("UCnot-in-the-catalogue");
    QCOMPARE(await(client.channelPattern(stranger)).status, 404);
    QCOMPARE(await(client.channelDonations(stranger)).status, 404);
    QCOMPARE(await(client.fireTestAlert(stranger, TestAlertKind::live)).status, 404);
    // Nothing above may have left a write: reading does not count as one, and the test alert
    // refused with 404 is not recorded.
    QVERIFY(writeKinds(*rig.standin).isEmpty());
}

// The steps build on each other and the order matters: the journal is compared as a whole at the
// end, and three of its entries are then picked by position. Calls refused with 404 or 409 leave
// no entry, but adding or moving a successful write means changing both the list of kinds and the
// indexes.
void TestStandInContracts::peltaroAdministratorWritesAreHonoured()
{
    Rig rig;
    PeltaroAdminClient client(rig.peltaro());
    const auto before = await(client.listChannels());
    QVERIFY(before.value);
    const auto requests = await(client.requests());
    QVERIFY(requests.value);

    // Each decision on a request is kept; an approved one brings its channel into the catalogue.
    const auto pending = std::find_if(requests.value->begin(), requests.value->end(),
        [](const PeltaRequest& r) { return r.status == u"pending"; });
    QVERIFY(pending != requests.value->end());
    const PeltaRequest approved = *pending;
    // Takes the request right after the pending one, while the one to refuse is the last in the
    // list. The three have to be different requests, or a later decision would overwrite an
    // earlier one; at() also needs the pending one not to be last.
    const PeltaRequest held = requests.value->at(pending - requests.value->begin() + 1);
    const PeltaRequest refused = requests.value->back();
    QVERIFY(!await(client.approveRequest(approved.id)).failed);
    QVERIFY(!await(client.holdRequest(held.id)).failed);
    QVERIFY(!await(client.refuseRequest(refused.id)).failed);
    QCOMPARE(await(client.approveRequest(QStringLiteral("req-unknown"))).status, 404);
    // The requests are read again, so the test sees what the service kept and not just that the
    // calls succeeded.
    const auto decided = await(client.requests());
    QHash<QString, QString> statusOf;
    for (const PeltaRequest& r : *decided.value)
        statusOf.insert(r.id, r.status);
    QCOMPARE(statusOf.value(approved.id), QStringLiteral("approved"));
    QCOMPARE(statusOf.value(held.id), QStringLiteral("held"));
    QCOMPARE(statusOf.value(refused.id), QStringLiteral("refused"));
    auto after = await(client.listChannels());
    // Only the approval adds a channel; the held and refused requests must not. The new channel is
    // expected at the end of the list.
    QCOMPARE(after.value->size(), before.value->size() + 1);
    QCOMPARE(after.value->back().handle, approved.resolvedHandle);

    // A channel added by its address comes back whole; a second time it is refused.
    const auto added = await(client.addDefault(QStringLiteral("https://www.youtube.com/@northwindworkshop")));
    QVERIFY2(added.value, qPrintable(added.error));
    QCOMPARE(added.value->handle, std::optional<QString>(QStringLiteral("@northwindworkshop")));
    QCOMPARE(added.value->liveHistogram.size(), 168);
    // The first call gave the address and this one the bare handle, so the duplicate has to be
    // recognised by the channel and not by the text typed.
    const auto twice = await(client.addDefault(QStringLiteral("@northwindworkshop")));
    QCOMPARE(twice.status, 409);
    // A channel that does not exist gives 404, distinct from the 409 for one already in the
    // catalogue.
    QCOMPARE(await(client.addDefault(QStringLiteral("@nobody-here"))).status, 404);

    // An update changes what was asked and nothing else; the pattern then weighs the proposal.
    const QString id = added.value->channelId;
    PeltaChannelUpdate update;
    update.overrideMs = 90000;
    update.vetted = true;
    update.pollingProposal = eveningProposal();
    update.donationMonitor = true;
    const auto updated = await(client.updateChannel(id, update));
    QVERIFY2(updated.value, qPrintable(updated.error));
    QCOMPARE(updated.value->adminOverrideMs, std::optional<qint64>(90000));
    // With an override set, the effective base has to follow it at once.
    QCOMPARE(updated.value->effectiveBaseMs, 90000);
    QVERIFY(updated.value->vetted && updated.value->donationMonitor);
    // The title was not part of the update, so it has to come back as it was when the channel was
    // added.
    QCOMPARE(updated.value->title, added.value->title);
    auto pattern = await(client.channelPattern(id));
    QVERIFY2(pattern.value, qPrintable(pattern.error));
    QCOMPARE(pattern.value->pollingProposal, eveningProposal());
    QCOMPARE(pattern.value->adminOverrideMs, std::optional<qint64>(90000));
    QCOMPARE(pattern.value->proposalConflicts.size(), 168);
    // Live hours the proposal sleeps through are flagged.
    bool underPoll = false;
    for (int slot = 0; slot < 168; ++slot) {
        const bool flagged = pattern.value->proposalConflicts[slot] == SlotConflict::underPoll;
        // A slot is flagged exactly when live hours were seen there and the proposal is neither
        // tight nor at the default rate. Slot 20 is tight and never flagged; slot 27 is hour 3,
        // asleep, and flagged if its live count is above 0. Relaxed slots are flagged on the same
        // terms as sleeping ones.
        QCOMPARE(flagged,
            pattern.value->liveHistogram[slot] > 0 && eveningProposal()[slot] != SlotClass::tight
                && eveningProposal()[slot] != SlotClass::defaultRate);
        // Remembers whether any slot was flagged; without it the loop would also pass for a
        // channel with no live hours outside the tight slots.
        underPoll |= flagged;
    }
    QVERIFY(underPoll);

    // Clearing is a request of its own: these flags send an explicit null, whereas a field left
    // unset is not sent at all and keeps its stored value.
    PeltaChannelUpdate clear;
    clear.clearOverride = true;
    clear.clearProposal = true;
    const auto cleared = await(client.updateChannel(id, clear));
    QVERIFY2(cleared.value, qPrintable(cleared.error));
    // The vetted and donation flags were set by the previous update and not mentioned in this one,
    // so they have to survive it.
    QVERIFY(!cleared.value->adminOverrideMs && cleared.value->vetted && cleared.value->donationMonitor);
    pattern = await(client.channelPattern(id));
    QVERIFY(pattern.value->pollingProposal.isEmpty());
    QVERIFY(!pattern.value->proposalConflicts.contains(SlotConflict::underPoll));
    QVERIFY(!pattern.value->proposalConflicts.contains(SlotConflict::overPoll));
    // Nothing asked is an empty update, which changes nothing.
    const auto same = await(client.updateChannel(id, PeltaChannelUpdate {}));
    QVERIFY2(same.value, qPrintable(same.error));
    // Still true from the first update: a missing field must not be read as false.
    QCOMPARE(same.value->vetted, true);

    // Test alerts of each kind reach the service.
    for (TestAlertKind kind : { TestAlertKind::live, TestAlertKind::upcoming, TestAlertKind::newVideo }) {
        const auto fired = await(client.fireTestAlert(id, kind));
        QVERIFY2(fired.value, qPrintable(fired.error));
        // No more tokens can have been sent to than events were written.
        QVERIFY(fired.value->wroteEvents >= fired.value->sentToTokens);
    }

    QVERIFY(!await(client.removeDefault(id)).failed);
    QCOMPARE(await(client.removeDefault(id)).status, 404);
    after = await(client.listChannels());
    // One more than at the start: the approved request's channel stays, while the one added by
    // address has been removed again.
    QCOMPARE(after.value->size(), before.value->size() + 1);
    // Updating a removed channel must fail and must not bring it back; being refused, it adds
    // nothing to the journal compared below.
    QCOMPARE(await(client.updateChannel(id, update)).status, 404);

    QCOMPARE(writeKinds(*rig.standin),
        (QStringList { "peltaroRequest", "peltaroRequest", "peltaroRequest", "peltaroAdd", "peltaroUpdate",
            "peltaroUpdate", "peltaroUpdate", "peltaroTestAlert", "peltaroTestAlert", "peltaroTestAlert",
            "peltaroRemove" }));
    // The service got only what was asked, in the wire codes.
    Json codes = Json::array();
    // Builds the expected array through the same conversion to wire codes, one code for each slot
    // in slot order.
    for (SlotClass slot : eveningProposal())
        codes.push_back(json::fromQString(patterns::slotClassToWire(slot)));
    const Json state = rig.standin->state();
    // Entries 0 to 2 are the three decisions and 3 is the added channel, so 4, 5 and 6 are the
    // full, the clearing and the empty update.
    QVERIFY(state["writes"][4]["body"]
        == Json({ { "overrideMs", 90000 }, { "vetted", true }, { "pollingProposal", codes },
            { "donationMonitor", true } }));
    // Clearing has to travel as null, and the untouched fields have to be absent from the body.
    QVERIFY(state["writes"][5]["body"] == Json::parse(R"({"overrideMs":null,"pollingProposal":null})"));
    QVERIFY(state["writes"][6]["body"] == Json::object());
}

void TestStandInContracts::peltaroAlertConsumerReadsTheWatchedChannels()
{
    Rig rig;
    PeltaroAlertConsumer consumer(rig.peltaro(QStringLiteral("viewer@example.com")));
    bool done = false;
    WatchedChannelsResult result;
    // The lambda captures nothing and takes what it needs as parameters: it is a temporary gone
    // after this statement, while the coroutine may still be suspended and would lose its
    // captures. Parameters live in the coroutine's frame, and they point to locals of this test.
    [](PeltaroAlertConsumer& c, WatchedChannelsResult* out, bool* finished) -> QCoro::Task<void> {
        *out = co_await c.fetchWatchedChannels();
        *finished = true;
    }(consumer, &result, &done);
    // Runs the event loop until the coroutine sets the flag, for at most 20 seconds; blocking
    // without it would keep the network reply from being delivered.
    QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
    QVERIFY2(!result.failure, qPrintable(result.failure.value_or(QString())));
    // Only the channels whose alerts are on.
    QVERIFY(result.channels.size() >= 8);
    QSet<QString> ids;
    for (const WatchedChannel& c : std::as_const(result.channels)) {
        QVERIFY(c.channelId.startsWith(QLatin1String("UC")));
        ids.insert(c.channelId);
        QVERIFY(c.handleOrId.startsWith(QLatin1Char('@')));
        // A name equal to the handle would suggest that the title was missing and something else
        // shown in its place.
        QVERIFY(!c.name.isEmpty() && c.name != c.handleOrId);
    }
    QCOMPARE(ids.size(), result.channels.size());
    // Each watched channel is one the backend knows by its handle.
    const auto info = await(rig.repository->fetchChannelInfo(result.channels.front().handleOrId));
    QVERIFY2(info.value, qPrintable(info.error));
    QCOMPARE(info.value->title, std::optional<QString>(result.channels.front().name));

    // A fault leaves the import with no channels and the failure's text.
    QString error;
    QVERIFY(rig.standin->faults().set(QStringLiteral("peltaro-channels"), QStringLiteral("500"), &error));
    // Has to be reset before the second run; left true, the wait would return at once and the
    // checks would read the first, successful result.
    done = false;
    [](PeltaroAlertConsumer& c, WatchedChannelsResult* out, bool* finished) -> QCoro::Task<void> {
        *out = co_await c.fetchWatchedChannels();
        *finished = true;
    }(consumer, &result, &done);
    QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
    // The result is reused, so this also shows that the second answer replaced the channels of the
    // first.
    QVERIFY(result.channels.isEmpty());
    QCOMPARE(result.failure,
        std::optional<QString>(QStringLiteral("Server replied: Internal Server Error (HTTP 500)")));
}

void TestStandInContracts::peltaroFaultsReachTheClientsText_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status"); // 0: no answer
    QTest::addColumn<QString>("text"); // empty: any text without the page in it
    QTest::newRow("401 on the channel list") << "peltaro-list-channels"
                                             << "401" << 401 << "Server replied: Unauthorized (HTTP 401)";
    QTest::newRow("403 on the requests") << "peltaro-requests"
                                         << "403" << 403 << "Server replied: Forbidden (HTTP 403)";
    QTest::newRow("404 on a pattern") << "peltaro-pattern"
                                      << "404" << 404 << "Server replied: Not Found (HTTP 404)";
    QTest::newRow("429 on the quota") << "peltaro-quota"
                                      << "429" << 429 << "Server replied: Too Many Requests (HTTP 429)";
    QTest::newRow("500 on an update") << "peltaro-update-channel"
                                      << "500" << 500 << "Server replied: Internal Server Error (HTTP 500)";
    // The HTML page has to yield the same text as a plain 500, so none of its markup reaches the
    // user.
    QTest::newRow("an HTML page on the donations")
        << "peltaro-donations"
        << "html" << 500 << "Server replied: Internal Server Error (HTTP 500)";
    // With the connection dropped there is no HTTP status, so 0 is expected; the wording is left
    // open and only has to be non-empty.
    QTest::newRow("a dropped connection on a decision") << "peltaro-request-action"
                                                        << "drop" << 0 << "";
    QTest::newRow("a dropped connection on a test alert") << "peltaro-test-alert"
                                                          << "drop" << 0 << "";
}

void TestStandInContracts::peltaroFaultsReachTheClientsText()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, text);
    Rig rig;
    PeltaroAdminClient client(rig.peltaro());
    // The ids are fetched before the fault is set, because the channel list and the requests are
    // themselves among the endpoints made to fail.
    const auto channels = await(client.listChannels());
    QVERIFY(channels.value);
    const QString id = channels.value->front().channelId;
    const auto requests = await(client.requests());
    QVERIFY(requests.value);
    const QString requestId = requests.value->front().id;

    QString error;
    QVERIFY(rig.standin->faults().set(endpoint, fault, &error));
    // Kept as a lambda so that exactly the same operation runs twice, once with the fault on and
    // once after it is cleared.
    auto call = [&]() -> Outcome<bool> {
        // The client's calls return outcomes of different value types; this keeps only the
        // failure, status and text, which all rows check alike. The value is not carried over.
        auto as = [](auto outcome) {
            Outcome<bool> out;
            out.failed = outcome.failed;
            out.status = outcome.status;
            out.error = outcome.error;
            return out;
        };
        if (endpoint == u"peltaro-list-channels")
            return as(await(client.listChannels()));
        if (endpoint == u"peltaro-requests")
            return as(await(client.requests()));
        if (endpoint == u"peltaro-pattern")
            return as(await(client.channelPattern(id)));
        if (endpoint == u"peltaro-quota")
            return as(await(client.quota()));
        if (endpoint == u"peltaro-donations")
            return as(await(client.channelDonations(id)));
        if (endpoint == u"peltaro-request-action")
            return as(await(client.holdRequest(requestId)));
        if (endpoint == u"peltaro-test-alert")
            return as(await(client.fireTestAlert(id, TestAlertKind::upcoming)));
        // Reached by the row for peltaro-update-channel, but also by any endpoint name not matched
        // above, so a new row in the table needs its own branch.
        PeltaChannelUpdate update;
        update.vetted = false;
        return as(await(client.updateChannel(id, update)));
    };
    const Outcome<bool> failed = call();
    QVERIFY(failed.failed);
    QCOMPARE(failed.status, status);
    QVERIFY(!failed.error.isEmpty());
    // Looks for an opening tag and the tail of an error heading, so a page passed on only in part
    // is caught as well.
    QVERIFY(!failed.error.contains(QLatin1String("<html"))
        && !failed.error.contains(QLatin1String("Server Error</")));
    if (!text.isEmpty())
        QCOMPARE(failed.error, text);
    // The failed write never reached the service.
    QVERIFY(writeKinds(*rig.standin).isEmpty());
    // Switched off, the operation goes through.
    rig.standin->faults().clear(endpoint);
    // This second run may really write, so the check for an empty journal has to stay before it.
    const Outcome<bool> again = call();
    QVERIFY2(!again.failed, qPrintable(again.error));
}

// Entry point for running this class from a shared test program. The arguments go to Qt Test,
// which can use them to pick single tests, and the result is 0 only when nothing failed.
int runStandInContractTests(int argc, char** argv)
{
    TestStandInContracts tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_standin_contracts.moc"
