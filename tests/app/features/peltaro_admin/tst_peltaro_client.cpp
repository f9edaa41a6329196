/*
 * Checks the admin client at three levels: the readers that turn JSON into records, the builder of
 * the channel update body, and whole calls against a local HTTP server with scripted answers.
 * Client calls are coroutines; most tests pass them through attempt, which turns exceptions into
 * values, and block on the result with QCoro::waitFor. The client asks the fixture for sign-in
 * state and token through callbacks, so a test steers identity by changing fixture members, which
 * init restores. A scripted answer has to be queued before the call that consumes it.
 */
#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "platform/json/json.h"
#include "platform/time/manual_clock.h"
#include "tests/support/fake_http_server.h"

#include <QTest>

#include <QCoroTask>
#include <QCoroTimer>

using namespace corvalis;
using namespace corvalis::testing;
using namespace std::chrono_literals;
using patterns::SlotClass;

namespace {

// The outcome of a call that threw. In these tests statusCode holds the HTTP status of a refused
// request, 0 when no usable answer came or no token could be had, and -1 for other exceptions such
// as a format error.
struct Failure {
    int statusCode = -1; // -1: not a PeltaroException
    QString message;
};

// Lets a test inspect an exception as a value, since the QtTest check macros work by returning
// from the test function and do not fit inside a value-returning coroutine. The task is taken by
// value so that it lives in this coroutine's frame; callers pass temporaries, and a reference
// could dangle once the coroutine suspends.
template <typename T> QCoro::Task<std::variant<T, Failure>> attempt(QCoro::Task<T> task)
{
    try {
        co_return co_await std::move(task);
    } catch (const PeltaroException& error) {
        // PeltaroException is handled ahead of std::exception so that its status code is kept; the
        // general handler can only report -1.
        co_return Failure { error.statusCode(), error.message() };
    } catch (const std::exception& error) {
        co_return Failure { -1, QString::fromUtf8(error.what()) };
    }
}

// A variant cannot hold void, so true stands for success here. Overload resolution prefers this
// plain function to the template for a Task<void>.
QCoro::Task<std::variant<bool, Failure>> attempt(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
        co_return true;
    } catch (const PeltaroException& error) {
        co_return Failure { error.statusCode(), error.message() };
    } catch (const std::exception& error) {
        co_return Failure { -1, QString::fromUtf8(error.what()) };
    }
}

// The smallest answer the channel reader accepts in these tests; the other fields take the
// defaults spelled out in the "channel defaults" row.
const char* kChannel = R"({"channelId":"UC1"})";

} // namespace

// QtTest runs each private slot as a test, except init and the slots ending in _data. A slot named
// x_data fills the table for x, which then runs once per row. One fixture object serves the whole
// run, so a member changed by one test is still changed in the next unless init resets it.
class TstPeltaroClient : public QObject {
    Q_OBJECT

    PeltaroAdminClientOptions optionsFor(const QUrl& base)
    {
        PeltaroAdminClientOptions options;
        options.baseUrl = base;
        // Both callbacks capture this and read the members when the client calls them, so a test
        // can change identity after building the client. The client must therefore not outlive the
        // fixture; here each client is a local of its test.
        options.isSignedIn = [this] { return signedIn_; };
        // The lambda only hands on the task made by currentToken. That coroutine's frame refers to
        // the fixture and not to the closure, so it stays valid even if the callback object is
        // copied or destroyed while the token is pending.
        options.idToken = [this]() -> QCoro::Task<std::optional<QString>> { return currentToken(); };
        return options;
    }

    // Plays the identity provider. The request is counted before the wait, while tokenThrows_ and
    // token_ are read after it, so a change made during the wait still takes effect.
    QCoro::Task<std::optional<QString>> currentToken()
    {
        ++tokenRequests_;
        co_await QCoro::sleepFor(1ms); // the identity may have to renew it first
        if (tokenThrows_)
            throw std::runtime_error("Token refresh failed: invalid_grant");
        co_return std::optional<QString>(token_);
    }

    // Whether the client believes a user is signed in. When false, a request is still sent, but
    // without an Authorization header.
    bool signedIn_ = true;
    // Both an empty optional and a null string count as having no token; identity() checks the two
    // cases separately.
    std::optional<QString> token_ = QStringLiteral("id-token-1");
    int tokenRequests_ = 0;
    bool tokenThrows_ = false;

private slots:
    // Called by QtTest before each test function and again before each data row, so token counts
    // start from zero per row and the changes made by identity() do not leak into later tests.
    void init()
    {
        signedIn_ = true;
        tokenThrows_ = false;
        token_ = QStringLiteral("id-token-1");
        tokenRequests_ = 0;
    }

    // ---- readers ----

    void readers_data()
    {
        // Selects the reader in readers(); a name other than quota, request, channel or donations
        // is read as a test alert.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // a summary, or "fails"
        QTest::newRow("quota empty") << "quota" << QByteArray("{}") << "0/0/0/0/0/none";
        // Fractional counts are cut, not rounded: 10.9 is expected as 10.
        QTest::newRow("quota full")
            << "quota"
            << QByteArray(
                   R"({"used":10.9,"total":100,"remaining":90,"keys":3,"keysExhausted":1,"resetsAt":"midnight PT"})")
            << "10/100/90/3/1/midnight PT";
        // Digits inside a string are not converted; a count has to be a JSON number.
        QTest::newRow("quota text count") << "quota" << QByteArray(R"({"used":"10"})") << "fails";
        // Only the id has to be present. Status falls back to pending, the channel input to empty
        // text and the request count to 1, while the fractional createdAt is accepted.
        QTest::newRow("request defaults")
            << "request" << QByteArray(R"({"id":"r1","createdAt":1.5})") << "r1/pending//1/none";
        // The status "later" is expected back unchanged, so the reader keeps status as text and
        // does not reject values it has no name for.
        QTest::newRow("request full")
            << "request"
            << QByteArray(
                   R"({"id":"r2","status":"later","channelInput":"@x","resolvedTitle":"X","requestedByEmail":"a@b","requestCount":4})")
            << "r2/later/@x/4/X";
        QTest::newRow("request without id") << "request" << QByteArray(R"({"status":"held"})") << "fails";
        QTest::newRow("request with text createdAt")
            << "request" << QByteArray(R"({"id":"r","createdAt":"x"})") << "fails";
        // An explicit null for adminOverrideMs reads as no override, which the summary prints as
        // "none" to keep it apart from an override of 0.
        QTest::newRow("channel defaults")
            << "channel" << QByteArray(R"({"channelId":"UC1","adminOverrideMs":null})")
            << "UC1/none/false/none/0/[]/false";
        // Histogram entries are cut like other counts, so [2.7,0] becomes [2,0]. Some fields given
        // here, such as isDefault and learnedMs, do not appear in the summary; for them the row
        // shows only that they can be read without an error.
        QTest::newRow("channel full")
            << "channel"
            << QByteArray(
                   R"({"channelId":"UC2","title":"T","liveStatus":"live","vetted":true,"adminOverrideMs":120000,"effectiveBaseMs":60000,"liveHistogram":[2.7,0],"donationMonitor":true,"isDefault":true,"scheduledStartTime":"x","learnedMs":1,"lastPolledAt":2,"lastEdgeAt":3})")
            << "UC2/live/true/120000/60000/[2,0]/true";
        // Flags must be JSON booleans. Neither the text "yes" here nor the number 1 in the next
        // row is taken as true.
        QTest::newRow("channel isDefault text")
            << "channel" << QByteArray(R"({"channelId":"UC1","isDefault":"yes"})") << "fails";
        QTest::newRow("channel vetted number")
            << "channel" << QByteArray(R"({"channelId":"UC1","vetted":1})") << "fails";
        QTest::newRow("channel histogram text")
            << "channel" << QByteArray(R"({"channelId":"UC1","liveHistogram":["1"]})") << "fails";
        // The donor has no name and becomes "Someone". The first entry gives $5.00|£3.95|3.95|
        // with empty text after the last bar, and the empty object gives none|none|none|, so a
        // missing amount stays distinct from zero.
        QTest::newRow("donations")
            << "donations"
            << QByteArray(
                   R"({"channelId":"UC1","grandCount":2,"grandTotalGbp":7.5,"donors":[{"count":2,"totalGbp":7.5,"entries":[{"paidAmount":"$5.00","paidAmountGbp":"£3.95","paidGbpValue":3.95,"messageId":"m"},{}]}]})")
            << "2/7.5/Someone:2:7.5/$5.00|£3.95|3.95|;none|none|none|";
        QTest::newRow("donor that is text") << "donations" << QByteArray(R"({"donors":["x"]})") << "fails";
        // One badly typed field deep inside an entry fails the whole donations record; the entry
        // is not skipped.
        QTest::newRow("entry authorName number")
            << "donations" << QByteArray(R"({"donors":[{"entries":[{"authorName":1}]}]})") << "fails";
        QTest::newRow("test alert empty") << "alert" << QByteArray("{}") << "0/0";
        QTest::newRow("test alert counts")
            << "alert" << QByteArray(R"({"sentToTokens":3,"wroteEvents":5.9})") << "3/5";
    }

    // Flattens the chosen record into one line of text, so that a single expected string per row
    // covers all the fields it prints.
    void readers()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // Parsing sits outside the try block, so "fails" can only come from a reader rejecting
        // well-formed JSON. A typing mistake in a row's JSON would not pass as an expected
        // failure.
        const Json value = json::parse(json);
        // Prints a missing value as "none", so that it cannot be confused with text that is
        // present but empty, which prints as nothing.
        const auto opt
            = [](const std::optional<QString>& text) { return text.value_or(QStringLiteral("none")); };
        QString summary;
        try {
            if (record == QLatin1String("quota")) {
                const PeltaQuota q = PeltaQuota::fromJson(value);
                summary = QStringLiteral("%1/%2/%3/%4/%5/%6")
                              .arg(q.used)
                              .arg(q.total)
                              .arg(q.remaining)
                              .arg(q.keys)
                              .arg(q.keysExhausted)
                              .arg(opt(q.resetsAt));
            } else if (record == QLatin1String("request")) {
                const PeltaRequest r = PeltaRequest::fromJson(value);
                summary = QStringLiteral("%1/%2/%3/%4/%5")
                              .arg(r.id, r.status, r.channelInput)
                              .arg(r.requestCount)
                              .arg(opt(r.resolvedTitle));
            } else if (record == QLatin1String("channel")) {
                const PeltaAdminChannel c = PeltaAdminChannel::fromJson(value);
                QStringList histogram;
                for (qint64 count : c.liveHistogram)
                    histogram.append(QString::number(count));
                // The first arg call fills %1 to %4 in one step, so text placed there is not
                // scanned for further markers by that call. The later calls then fill %5, %6 and
                // %7 in turn; moving a marker in the pattern means moving its argument too.
                summary = QStringLiteral("%1/%2/%3/%4/%5/[%6]/%7")
                              .arg(c.channelId, c.liveStatus, c.vetted ? "true" : "false",
                                  c.adminOverrideMs ? QString::number(*c.adminOverrideMs)
                                                    : QStringLiteral("none"))
                              .arg(c.effectiveBaseMs)
                              .arg(histogram.join(QLatin1Char(',')), c.donationMonitor ? "true" : "false");
            } else if (record == QLatin1String("donations")) {
                const PeltaChannelDonations d = PeltaChannelDonations::fromJson(value);
                summary = QStringLiteral("%1/%2").arg(d.grandCount).arg(d.grandTotalGbp);
                for (const PeltaDonor& donor : d.donors) {
                    // Each donor adds /name:count:total/ followed by its entries joined with
                    // semicolons. An answer without donors therefore ends after the grand total.
                    summary
                        += QStringLiteral("/%1:%2:%3/").arg(donor.name).arg(donor.count).arg(donor.totalGbp);
                    QStringList entries;
                    for (const PeltaDonationEntry& e : donor.entries)
                        entries.append(QStringLiteral("%1|%2|%3|%4")
                                           .arg(opt(e.paidAmount), opt(e.paidAmountGbp),
                                               e.paidGbpValue ? QString::number(*e.paidGbpValue)
                                                              : QStringLiteral("none"),
                                               e.text));
                    summary += entries.join(QLatin1Char(';'));
                }
            } else {
                const PeltaTestAlertResult a = PeltaTestAlertResult::fromJson(value);
                summary = QStringLiteral("%1/%2").arg(a.sentToTokens).arg(a.wroteEvents);
            }
        } catch (const json::FormatError&) {
            // Replaces whatever was built so far. Exceptions of other types are not caught, so a
            // reader that failed in another way would not match "fails".
            summary = QStringLiteral("fails");
        }
        QCOMPARE(summary, expected);
    }

    // The row number is the link to the switch in patchBody(): a new row needs a matching case
    // there, or it falls to the default and tests an untouched update.
    void patchBody_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("nothing") << 0 << QByteArray("{}");
        // Case 1 sets an override of 60000 and also asks to clear it. The expected null shows that
        // clearing takes precedence and that the key is written once.
        QTest::newRow("clear override wins") << 1 << QByteArray(R"({"overrideMs":null})");
        QTest::newRow("override only") << 2 << QByteArray(R"({"overrideMs":60000})");
        // False must still be sent, so the body has to tell a flag that was set to false from one
        // that was not set at all.
        QTest::newRow("vetted false only") << 3 << QByteArray(R"({"vetted":false})");
        // The upload, defaultRate and unknown slots all go out as "default". The six slots of case
        // 4 thus give tight, default, default, relaxed, asleep, default, in the same order as in
        // the list.
        QTest::newRow("proposal as wire codes")
            << 4
            << QByteArray(
                   R"({"pollingProposal":["tight","default","default","relaxed","asleep","default"]})");
        QTest::newRow("clear proposal wins") << 5 << QByteArray(R"({"pollingProposal":null})");
        // Case 6 sets the members in the reverse of the order expected here, so key order must
        // come from the body builder. The empty proposal is sent as [], which is different from
        // the null used to clear it.
        QTest::newRow("everything in order")
            << 6
            << QByteArray(
                   R"({"overrideMs":120000,"vetted":true,"pollingProposal":[],"donationMonitor":false})");
    }

    void patchBody()
    {
        QFETCH(int, row);
        QFETCH(QByteArray, body);
        PeltaChannelUpdate update;
        switch (row) {
        case 1:
            update.clearOverride = true;
            update.overrideMs = 60000;
            break;
        case 2:
            update.overrideMs = 60000;
            break;
        case 3:
            update.vetted = false;
            break;
        case 4:
            update.pollingProposal = QList<SlotClass> { SlotClass::tight, SlotClass::upload,
                SlotClass::defaultRate, SlotClass::relaxed, SlotClass::asleep, SlotClass::unknown };
            break;
        case 5:
            update.clearProposal = true;
            update.pollingProposal = QList<SlotClass> { SlotClass::tight };
            break;
        case 6:
            update.donationMonitor = false;
            update.pollingProposal = QList<SlotClass> {};
            update.vetted = true;
            update.overrideMs = 120000;
            break;
        default:
            break;
        }
        // The comparison is byte for byte, so key order and the absence of spaces count as part of
        // the expected result.
        QCOMPARE(json::dumpUtf8(updateChannelBody(update)), body);
    }

    // ---- the client against the stand-in service ----

    void operations_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body"); // empty: none
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("result");
        QTest::newRow("quota") << "quota" << QByteArray("GET") << QByteArray("/admin/quota") << QByteArray()
                               << QByteArray(R"({"remaining":5})") << "5";
        // The answer lists b before a and so does the result: the client must keep the order of
        // the service and not sort.
        QTest::newRow("requests") << "requests" << QByteArray("GET") << QByteArray("/admin/requests")
                                  << QByteArray() << QByteArray(R"([{"id":"b"},{"id":"a"}])") << "b,a";
        // A null list answer is read as an empty list, not as an error. The "listChannels null"
        // row expects the same from a completely empty body.
        QTest::newRow("requests null") << "requests" << QByteArray("GET") << QByteArray("/admin/requests")
                                       << QByteArray() << QByteArray("null") << "";
        // The id "r 1" must appear as r%201 in the path. The answer is deliberately not JSON: a
        // call without a result must succeed on the 200 status alone, without parsing the body.
        QTest::newRow("approve") << "approve" << QByteArray("POST")
                                 << QByteArray("/admin/requests/r%201/approve") << QByteArray()
                                 << QByteArray("not json") << "done";
        QTest::newRow("hold") << "hold" << QByteArray("POST") << QByteArray("/admin/requests/r%201/hold")
                              << QByteArray() << QByteArray() << "done";
        QTest::newRow("refuse") << "refuse" << QByteArray("POST")
                                << QByteArray("/admin/requests/r%201/refuse") << QByteArray()
                                << QByteArray("{}") << "done";
        QTest::newRow("listChannels")
            << "listChannels" << QByteArray("GET") << QByteArray("/admin/channels") << QByteArray()
            << QByteArray(R"([{"channelId":"UC2"},{"channelId":"UC1"}])") << "UC2,UC1";
        QTest::newRow("listChannels null")
            << "listChannels" << QByteArray("GET") << QByteArray("/admin/channels") << QByteArray()
            << QByteArray("") << "";
        // The handle travels in the JSON body, where its space stays as it is; percent-encoding
        // applies only to values placed in the path.
        QTest::newRow("addDefault") << "addDefault" << QByteArray("POST") << QByteArray("/admin/channels")
                                    << QByteArray(R"({"channel":"@some handle"})") << QByteArray(kChannel)
                                    << "UC1";
        // The id UC/..?x#y must remain a single path segment. Its slash becomes %2F, ? becomes %3F
        // and # becomes %23; left raw, they would split the path, start a query or start a
        // fragment.
        QTest::newRow("updateChannel")
            << "updateChannel" << QByteArray("PATCH") << QByteArray("/admin/channels/UC%2F..%3Fx%23y")
            << QByteArray(R"({"vetted":true})") << QByteArray(kChannel) << "UC1";
        QTest::newRow("removeDefault")
            << "removeDefault" << QByteArray("DELETE") << QByteArray("/admin/channels/UC%2F..%3Fx%23y")
            << QByteArray() << QByteArray() << "done";
        // The same awkward id is sent unescaped here because it sits in the body. The answer
        // leaves out wroteEvents, which reads as 0 and gives "2/0".
        QTest::newRow("fireTestAlert")
            << "fireTestAlert" << QByteArray("POST") << QByteArray("/admin/test-alert")
            << QByteArray("{\"channelId\":\"UC/..?x#y\",\"kind\":\"newVideo\"}")
            << QByteArray(R"({"sentToTokens":2})") << "2/0";
        QTest::newRow("channelDonations") << "channelDonations" << QByteArray("GET")
                                          << QByteArray("/admin/channels/UC%2F..%3Fx%23y/donations")
                                          << QByteArray() << QByteArray(R"({"grandCount":4})") << "4";
        QTest::newRow("channelPattern")
            << "channelPattern" << QByteArray("GET") << QByteArray("/admin/channels/UC%2F..%3Fx%23y/pattern")
            << QByteArray() << QByteArray(R"({"liveObservations":9})") << "9";
    }

    // Makes one call per row and then checks both sides: the value the client returned and the
    // request the server recorded.
    void operations()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, answer);
        QFETCH(QString, result);
        FakeHttpServer server;
        QVERIFY(server.listen());
        // An empty answer column stands for a 200 response without a body, so it is not announced
        // as JSON.
        server.enqueue(answer.isEmpty() ? ScriptedResponse::text(200, QByteArray())
                                        : ScriptedResponse::json(200, answer));
        PeltaroAdminClient client(optionsFor(server.baseUrl()));
        const QString request = QStringLiteral("r 1");
        const QString channel = QStringLiteral("UC/..?x#y");
        const QString handle = QStringLiteral("@some handle");

        // The coroutine reaches its captured variables through this closure, so run and the locals
        // it refers to must outlive the wait below.
        const auto run = [&]() -> QCoro::Task<QString> {
            if (op == QLatin1String("quota"))
                co_return QString::number((co_await client.quota()).remaining);
            if (op == QLatin1String("requests")) {
                QStringList ids;
                const QList<PeltaRequest> requests = co_await client.requests();
                for (const PeltaRequest& r : requests)
                    ids.append(r.id);
                co_return ids.join(QLatin1Char(','));
            }
            // These four return nothing. After the call none of the later conditions match, so
            // control falls through to the "done" at the end.
            if (op == QLatin1String("approve"))
                co_await client.approveRequest(request);
            else if (op == QLatin1String("hold"))
                co_await client.holdRequest(request);
            else if (op == QLatin1String("refuse"))
                co_await client.refuseRequest(request);
            else if (op == QLatin1String("removeDefault"))
                co_await client.removeDefault(channel);
            if (op == QLatin1String("listChannels")) {
                QStringList ids;
                const QList<PeltaAdminChannel> channels = co_await client.listChannels();
                for (const PeltaAdminChannel& c : channels)
                    ids.append(c.channelId);
                co_return ids.join(QLatin1Char(','));
            }
            if (op == QLatin1String("addDefault"))
                co_return (co_await client.addDefault(handle)).channelId;
            if (op == QLatin1String("updateChannel")) {
                PeltaChannelUpdate update;
                update.vetted = true;
                co_return (co_await client.updateChannel(channel, update)).channelId;
            }
            if (op == QLatin1String("fireTestAlert")) {
                const PeltaTestAlertResult sent
                    = co_await client.fireTestAlert(channel, TestAlertKind::newVideo);
                co_return QString::fromLatin1("%1/%2").arg(sent.sentToTokens).arg(sent.wroteEvents);
            }
            if (op == QLatin1String("channelDonations"))
                co_return QString::number((co_await client.channelDonations(channel)).grandCount);
            if (op == QLatin1String("channelPattern"))
                co_return QString::number((co_await client.channelPattern(channel)).liveObservations);
            co_return QString::fromLatin1("done");
        };
        const auto outcome = QCoro::waitFor(attempt(run()));
        if (const auto* failure = std::get_if<Failure>(&outcome))
            QFAIL(qPrintable(failure->message));
        QCOMPARE(std::get<QString>(outcome), result);

        // A failed QCOMPARE returns from the test, so first() below is reached only when a request
        // was recorded.
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest& sent = server.requests().first();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.target, target);
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer id-token-1"));
        QVERIFY(!sent.hasHeader("X-YouTube-Api-Key"));
        QCOMPARE(sent.body, body);
        // Calls without a body are not held to a content type; the row's empty body was already
        // compared above.
        if (!body.isEmpty())
            QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        // Counted since init, so one call must ask for the token exactly once.
        QCOMPARE(tokenRequests_, 1);
    }

    // Covers refusals with a JSON error, with no body and with HTML. The body must not decide the
    // outcome: if the 500 page were parsed as JSON first, the test would see a format error and
    // not status 500.
    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"bad token"})");
        QTest::newRow("403") << 403 << QByteArray(R"({"error":"not an admin"})");
        QTest::newRow("404") << 404 << QByteArray();
        QTest::newRow("500") << 500 << QByteArray("<html>oops</html>");
    }

    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedResponse::text(status, answer, "application/json"));
        PeltaroAdminClient client(optionsFor(server.baseUrl()));
        const auto outcome = QCoro::waitFor(attempt(client.channelPattern(QStringLiteral("UC1"))));
        const auto* failure = std::get_if<Failure>(&outcome);
        QVERIFY(failure);
        QCOMPARE(failure->statusCode, status);
        // The status must also be readable in the message, for example "404" somewhere in the
        // text; the rest of the wording is left open.
        QVERIFY2(failure->message.contains(QString::number(status)), qPrintable(failure->message));
        QCOMPARE(server.requests().size(), 1); // never retried
    }

    // These answers all arrive with status 200, so the failure has to come from reading the body.
    // A single bad list element is expected to fail the whole call, not to be dropped.
    void wrongShapesFail_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("requests element not an object") << "requests" << QByteArray(R"([{"id":"a"}, 3])");
        QTest::newRow("requests element without id") << "requests" << QByteArray(R"([{"status":"held"}])");
        QTest::newRow("channels as an object") << "listChannels" << QByteArray(R"({"channelId":"UC1"})");
        QTest::newRow("channels element not an object") << "listChannels" << QByteArray(R"(["UC1"])");
        QTest::newRow("quota not JSON") << "quota" << QByteArray("<html>");
        // Null stands for an empty list in the list calls, but a single record needs an object: {}
        // gives a quota of zeros while null fails.
        QTest::newRow("quota null") << "quota" << QByteArray("null");
        QTest::newRow("pattern with a text histogram entry")
            << "pattern" << QByteArray(R"({"liveHistogram":["1"]})");
    }

    void wrongShapesFail()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, answer);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedResponse::json(200, answer));
        PeltaroAdminClient client(optionsFor(server.baseUrl()));
        // Each call yields a variant of a different type, so the failure is copied out into this
        // common holder before the branch's outcome goes out of scope.
        std::optional<Failure> failure;
        if (op == QLatin1String("requests")) {
            const auto outcome = QCoro::waitFor(attempt(client.requests()));
            if (const auto* f = std::get_if<Failure>(&outcome))
                failure = *f;
        } else if (op == QLatin1String("listChannels")) {
            const auto outcome = QCoro::waitFor(attempt(client.listChannels()));
            if (const auto* f = std::get_if<Failure>(&outcome))
                failure = *f;
        } else if (op == QLatin1String("quota")) {
            const auto outcome = QCoro::waitFor(attempt(client.quota()));
            if (const auto* f = std::get_if<Failure>(&outcome))
                failure = *f;
        } else {
            const auto outcome = QCoro::waitFor(attempt(client.channelPattern(QStringLiteral("UC1"))));
            if (const auto* f = std::get_if<Failure>(&outcome))
                failure = *f;
        }
        QVERIFY(failure);
        QCOMPARE(failure->statusCode, -1); // a format error, not a refused request
        QVERIFY(!failure->message.isEmpty());
    }

    void timeOutsAndUnreachable_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("no answer within the receive time-out") << "silent";
        QTest::newRow("connection refused") << "refused";
    }

    // Both situations end without an HTTP answer, which must be reported as status 0, apart from
    // real HTTP codes and from the -1 of a format error.
    void timeOutsAndUnreachable()
    {
        QFETCH(QString, situation);
        FakeHttpServer server;
        QVERIFY(server.listen());
        ScriptedResponse silent;
        silent.neverAnswer = true;
        server.enqueue(silent);
        QUrl base = server.baseUrl();
        if (situation == QLatin1String("refused")) {
            // Listening on port 0 makes the system pick a free port. The server closes at the end
            // of this block, after its number has been copied into base, so the client then
            // connects to a port with no listener.
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost, 0);
            base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        }
        PeltaroAdminClientOptions options = optionsFor(base);
        // Kept short because this test waits in real time for the silent server.
        options.receiveTimeout = 300ms;
        PeltaroAdminClient client(options);
        const auto outcome = QCoro::waitFor(attempt(client.listChannels()));
        const auto* failure = std::get_if<Failure>(&outcome);
        QVERIFY(failure);
        QCOMPARE(failure->statusCode, 0);
        QVERIFY(!failure->message.isEmpty());
    }

    // Drives the overall limit of 60 seconds with a manual clock, so the exact boundary can be
    // checked without waiting for it.
    void deadlineEndsARequest()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        ScriptedResponse silent;
        silent.neverAnswer = true;
        server.enqueue(silent);
        server.enqueue(silent);
        // Declared before the client, which is given a pointer to it; locals are destroyed in
        // reverse order, so the clock outlives both client and pending call.
        ManualClock clock;
        PeltaroAdminClientOptions options = optionsFor(server.baseUrl());
        // Silence alone is never cut off here, so only the deadline can end the request.
        options.receiveTimeout = std::chrono::hours(1);
        options.clock = &clock;
        PeltaroAdminClient client(options);

        // A QCoro task starts running when it is created, so the call is already under way here.
        // It still needs the event loop to get past the token wait, which the QTRY macros below
        // provide.
        auto pending = attempt(client.listChannels());
        QTRY_COMPARE(server.requests().size(), 1);
        // Once the client knows the request went out, only the deadline is left (the connect limit is
        // shorter).
        QTRY_COMPARE(clock.nextDue(), std::optional(clock.now().addMillis(60'000)));
        // The clock moves to 59,999 ms, one short of the limit, and the call must still be
        // pending. The final millisecond then reaches 60,000 and must end it.
        clock.advance(59'999ms);
        // Gives anything triggered by the advance a chance to run; without it the check below
        // could pass merely because the event loop had not turned yet.
        QCoreApplication::processEvents();
        QVERIFY(!pending.isReady());
        clock.advance(1ms);
        QTRY_VERIFY(pending.isReady());
        const auto outcome = QCoro::waitFor(std::move(pending));
        const auto* failure = std::get_if<Failure>(&outcome);
        QVERIFY(failure);
        QCOMPARE(failure->statusCode, 0);
        QCOMPARE(failure->message, QStringLiteral("The answer took too long to arrive."));
    }

    void identity()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // One answer for each of the three requests that do go out: one signed out and two with
        // fresh tokens. The attempts without a token must not use any of them up.
        for (int i = 0; i < 3; ++i)
            server.enqueue(ScriptedResponse::json(200, "{}"));
        PeltaroAdminClient client(optionsFor(server.baseUrl()));

        // Signed in without an obtainable token: nothing goes out, the call says so.
        token_.reset();
        auto outcome = QCoro::waitFor(attempt(client.quota()));
        QVERIFY(std::holds_alternative<Failure>(outcome));
        QCOMPARE(
            std::get<Failure>(outcome).message, QStringLiteral("Not signed in to Peltaro — sign in again."));
        // The optional now holds a value, but the string in it is null. The client must refuse
        // this as well and not send a bearer header with nothing after it.
        token_ = QString();
        outcome = QCoro::waitFor(attempt(client.quota()));
        QCOMPARE(
            std::get<Failure>(outcome).message, QStringLiteral("Not signed in to Peltaro — sign in again."));
        // The identity failing outright says the same, not its own wording.
        token_ = QStringLiteral("id-token-1");
        tokenThrows_ = true;
        outcome = QCoro::waitFor(attempt(client.quota()));
        QVERIFY(std::holds_alternative<Failure>(outcome));
        // The fixture throws a std::runtime_error, which attempt would report as -1. Getting 0
        // shows that the client turned it into its own exception.
        QCOMPARE(std::get<Failure>(outcome).statusCode, 0);
        QCOMPARE(
            std::get<Failure>(outcome).message, QStringLiteral("Not signed in to Peltaro — sign in again."));
        tokenThrows_ = false;
        // Covers all three attempts above: missing token, null token and failing identity.
        QVERIFY(server.requests().isEmpty());

        // Signed out: the request goes without a header.
        signedIn_ = false;
        outcome = QCoro::waitFor(attempt(client.quota()));
        QVERIFY(std::holds_alternative<PeltaQuota>(outcome));
        QCOMPARE(server.requests().size(), 1);
        // token_ still holds a usable value at this point, so the missing header follows from
        // signedIn_ alone.
        QVERIFY(!server.requests()[0].hasHeader("Authorization"));

        // The token is asked afresh for each request.
        signedIn_ = true;
        token_ = QStringLiteral("id-token-2");
        QCoro::waitFor(attempt(client.quota()));
        token_ = QStringLiteral("id-token-3");
        QCoro::waitFor(attempt(client.quota()));
        // Index 0 is the signed-out request, so the two signed-in ones are at 1 and 2. A client
        // that kept its first token would repeat id-token-2 in the last one.
        QCOMPARE(server.requests()[1].header("Authorization"), QByteArray("Bearer id-token-2"));
        QCOMPARE(server.requests()[2].header("Authorization"), QByteArray("Bearer id-token-3"));
    }

    // Identifiers that cannot form a path segment of their own must fail before anything is sent.
    // No answer is queued because no request may arrive.
    void emptyIdentifiersAreNotSent()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        PeltaroAdminClient client(optionsFor(server.baseUrl()));
        // An empty id would leave the path at the channels collection itself, so the DELETE would
        // no longer name a single channel.
        const auto removed = QCoro::waitFor(attempt(client.removeDefault(QString())));
        QVERIFY(std::holds_alternative<Failure>(removed));
        // A segment of two dots means the parent in a URL, so /admin/channels/../pattern would
        // resolve to /admin/pattern. Dots inside a longer id are fine, as the operations rows
        // show.
        const auto dotted = QCoro::waitFor(attempt(client.channelPattern(QStringLiteral(".."))));
        QVERIFY(std::holds_alternative<Failure>(dotted));
        QVERIFY(server.requests().isEmpty());
    }
};

// Entry point called from main, which must already have created the application object because the
// tests depend on an event loop. Returns the result of qExec, which is zero when all tests passed.
int runPeltaroClientTests(int argc, char** argv)
{
    TstPeltaroClient tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_peltaro_client.moc"
