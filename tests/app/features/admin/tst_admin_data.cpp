/*
 * Tests the admin data layer from JSON to the list on screen: reading users and summaries,
 * fetching pages of users over HTTP, wording dates, and filtering and sorting. The helpers at the
 * top build reply bodies and user records and turn a failing task into text. The paging test
 * scripts a whole chain of replies before it starts the load, then compares the requests the
 * server recorded with that chain. The list test checks the index against a plain scan of the same
 * users. Tests that print dates pin the time zone, since the printed day is the local one.
 */
#include "app/core/api/api_client.h"
#include "app/features/admin/admin_records.h"
#include "app/features/admin/admin_repository.h"
#include "app/features/admin/admin_user_list.h"
#include "tests/app/features/analytics/time_zone.h"
#include "tests/support/fake_http_server.h"

#include <QTest>

#include <QCoroTask>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// One minute in microseconds, the unit that fromMicros() and addMicros() take. The tests state
// times in whole minutes and multiply by this.
constexpr qint64 kMinute = 60'000'000;

// Runs a task to its end and gives back its failure's text, so a test never waits on a throwing task.
template <typename T> std::optional<QString> failureOf(QCoro::Task<T> task)
{
    std::optional<QString> failure;
    // The lambda captures nothing and takes the task and the result as parameters, because a
    // coroutine keeps its parameters in its own frame but not the lambda's captures. The reference
    // to failure stays valid since waitFor() returns after the coroutine has ended.
    QCoro::waitFor([](QCoro::Task<T> task, std::optional<QString>& failure) -> QCoro::Task<void> {
        try {
            // The task's value is dropped; callers just learn whether it failed. An empty result
            // means success.
            co_await std::move(task);
        } catch (const ApiException& e) {
            // Kept apart from the general handler so that the text carries the HTTP status, for
            // example "api 500: down".
            failure = QStringLiteral("api %1: %2").arg(e.statusCode()).arg(e.message());
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }(std::move(task), failure));
    return failure;
}

// Builds one reply with count users numbered from first: page(3, 3, token) holds u3, u4 and u5. No
// token leaves the field out, while an empty one is written as empty text, and the paging test
// needs both. The token goes in unescaped, so it must not hold quotes or backslashes.
QByteArray page(int first, int count, std::optional<QByteArray> token)
{
    QByteArray body = R"({"users":[)";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ',';
        body += "{\"uid\":\"u" + QByteArray::number(first + i) + "\"}";
    }
    body += "]";
    if (token)
        body += ",\"nextPageToken\":\"" + *token + "\"";
    return body + "}";
}

// Times are minutes since the epoch and may be negative. Leaving one out keeps the field empty,
// which is not the same record as passing 0, although the sort puts both in the same place.
AdminUser user(QString uid, std::optional<QString> name, std::optional<QString> email,
    std::optional<qint64> lastSignInMinutes = std::nullopt,
    std::optional<qint64> createdMinutes = std::nullopt)
{
    AdminUser u;
    u.uid = std::move(uid);
    u.displayName = std::move(name);
    u.email = std::move(email);
    if (lastSignInMinutes)
        u.lastSignInAt = Timestamp::fromMicros(*lastSignInMinutes * kMinute);
    if (createdMinutes)
        u.createdAt = Timestamp::fromMicros(*createdMinutes * kMinute);
    return u;
}

} // namespace

class TstAdminData : public QObject {
    Q_OBJECT

private slots:
    void userReader_data()
    {
        // The label takes the first that works of the trimmed display name, the part of the
        // address before the @, and the uid. An address without @ is passed over for the label but
        // still kept as the e-mail. Null, empty or unreadable optional values count as absent and
        // do not fail the record.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("hasCreated");
        QTest::addColumn<bool>("hasEmail");
        QTest::newRow("display name trimmed")
            << QByteArray(R"({"uid":"a","displayName":"  Ann  ","email":"x@y.z"})") << "Ann" << false << true;
        QTest::newRow("blank name falls to e-mail")
            << QByteArray(R"({"uid":"a","displayName":"   ","email":"bob.smith@example.com"})") << "bob.smith"
            << false << true;
        QTest::newRow("e-mail without @ falls to uid")
            << QByteArray(R"({"uid":"uid-7","email":"nobody"})") << "uid-7" << false << true;
        QTest::newRow("nothing but uid")
            << QByteArray(R"({"uid":"uid-8","email":null})") << "uid-8" << false << false;
        QTest::newRow("no uid at all") << QByteArray(R"({})") << "" << false << false;
        QTest::newRow("dates parse") << QByteArray(
            R"({"uid":"a","createdAt":"2024-03-01T10:00:00Z","providers":["google.com"]})")
                                     << "a" << true << false;
        QTest::newRow("empty date is absent")
            << QByteArray(R"({"uid":"a","createdAt":""})") << "a" << false << false;
        QTest::newRow("bad date is absent")
            << QByteArray(R"({"uid":"a","createdAt":"yesterday"})") << "a" << false << false;
    }
    void userReader()
    {
        QFETCH(QByteArray, json);
        const AdminUser u = AdminUser::fromJson(json::parse(json));
        // QTEST compares with the column of that name in the current row, so the label needs no
        // QFETCH of its own.
        QTEST(u.label(), "label");
        QFETCH(bool, hasCreated);
        QFETCH(bool, hasEmail);
        QCOMPARE(u.createdAt.has_value(), hasCreated);
        QCOMPARE(u.email.has_value(), hasEmail);
    }

    void wrongTypesFailTheAnswer_data()
    {
        // All these texts are well-formed JSON, so what fails is the reading of the fields. A
        // value of the wrong type is an error, unlike a missing or null one, and a single bad
        // entry fails the whole page.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("number for email") << QByteArray(R"({"users":[{"uid":"a","email":5}]})");
        QTest::newRow("text for providers") << QByteArray(R"({"users":[{"uid":"a","providers":"google"}]})");
        QTest::newRow("number in providers") << QByteArray(R"({"users":[{"uid":"a","providers":[1]}]})");
        QTest::newRow("text for users") << QByteArray(R"({"users":"all"})");
        QTest::newRow("entry not an object") << QByteArray(R"({"users":["a"]})");
        QTest::newRow("number for token") << QByteArray(R"({"users":[],"nextPageToken":3})");
    }
    void wrongTypesFailTheAnswer()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(json::FormatError, AdminUsersPage::fromJson(json::parse(json)));
    }

    // Counts are cut to whole numbers, so 12.9 becomes 12. A null count and a missing one both
    // read as 0, but a number sent as text is refused and not converted.
    void summaryReader()
    {
        const AdminSummary s
            = AdminSummary::fromJson(json::parse(R"({"total":12.9,"active24h":3,"active7d":null})"));
        QCOMPARE(s.total, 12);
        QCOMPARE(s.active24h, 3);
        QCOMPARE(s.active7d, 0);
        QCOMPARE(s.active30d, 0);
        QVERIFY_THROWS_EXCEPTION(json::FormatError, AdminSummary::fromJson(json::parse(R"({"total":"12"})")));
    }

    // Every page is asked for in turn with the token of the one before, and paging ends on a missing or
    // empty token; a token sent twice would loop for ever, so it fails the load.
    void paging_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QByteArray>("lastToken"); // "-": none
        QTest::addColumn<int>("repeatAt"); // the page whose token repeats an earlier one, or -1
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("userCount");
        QTest::addColumn<bool>("fails");
        // A reply of "{}" has neither users nor a token. It still costs one request and counts as
        // a normal end with an empty list.
        QTest::newRow("0 pages: one empty answer") << 0 << QByteArray("-") << -1 << 1 << 0 << false;
        QTest::newRow("1 page") << 1 << QByteArray("-") << -1 << 1 << 3 << false;
        QTest::newRow("3 pages") << 3 << QByteArray("-") << -1 << 3 << 9 << false;
        QTest::newRow("30 pages") << 30 << QByteArray("-") << -1 << 30 << 90 << false;
        QTest::newRow("empty token ends it") << 2 << QByteArray("") << -1 << 2 << 6 << false;
        // Pages 0 and 1 send t1 and t2, then page 2 sends t2 again. The load fails after three
        // requests, and the nine users read so far stay in the caller's list.
        QTest::newRow("token repeats") << 4 << QByteArray("-") << 2 << 3 << 9 << true;
        QTest::newRow("same token at once") << 4 << QByteArray("-") << 1 << 2 << 6 << true;
    }
    // Queues every reply first, runs the load to its end, then checks the number of requests, the
    // users, the outcome and the tokens sent.
    void paging()
    {
        QFETCH(int, pages);
        QFETCH(QByteArray, lastToken);
        QFETCH(int, repeatAt);
        FakeHttpServer server;
        QVERIFY(server.listen());
        if (pages == 0) {
            server.enqueue(ScriptedResponse::json(200, "{}"));
        }
        for (int p = 0; p < pages; ++p) {
            // Page p points at page p + 1 with "t<p+1>/+&"; the repeating page sends its predecessor's token.
            std::optional<QByteArray> token = "t" + QByteArray::number(p == repeatAt ? p : p + 1) + "/+&";
            // With no repeat in the chain, the last page gets the ending under test. With a repeat
            // the last page keeps an ordinary token, since the load has to stop before it is ever
            // asked for.
            if (p == pages - 1 && repeatAt < 0)
                token = lastToken == "-" ? std::nullopt : std::optional<QByteArray>(lastToken);
            // Each page holds three users and starts where the one before ended, so the total is
            // three times the number of pages read.
            server.enqueue(ScriptedResponse::json(200, page(p * 3, 3, token)));
        }
        ApiClientOptions options;
        options.baseUrl = server.baseUrl();
        ApiClient api(options);
        AdminRepository repository(api);
        QList<AdminUser> users;
        // The users arrive through the reference argument and not as a result, so they can be
        // counted even when the load fails.
        const std::optional<QString> failure = failureOf(repository.fetchAllUsers(users));
        QFETCH(int, requests);
        QFETCH(int, userCount);
        QFETCH(bool, fails);
        // Every row expects at least one request, so once this comparison passes, taking the first
        // one below is valid.
        QCOMPARE(server.requests().size(), requests);
        QCOMPARE(int(users.size()), userCount);
        QCOMPARE(failure.has_value(), fails);
        const QList<RecordedRequest>& sent = server.requests();
        QCOMPARE(sent.first().path, QStringLiteral("/admin/users"));
        QVERIFY(!sent.first().query.hasQueryItem(QStringLiteral("pageToken")));
        for (int i = 1; i < sent.size(); ++i) {
            // Request i carries the token that page i - 1 sent, so the loop checks the order as
            // well as the text. The token holds an & on purpose: sent unescaped, it would end the
            // value there, leaving "t1/+". The prefix before the target just makes it a complete
            // URL that QUrl can parse.
            QCOMPARE(sent[i].path, QStringLiteral("/admin/users"));
            // The token travels as one value, whatever it holds.
            QCOMPARE(QUrlQuery(QUrl(QString::fromUtf8("http://x" + sent[i].target)))
                         .queryItemValue(QStringLiteral("pageToken"), QUrl::FullyDecoded),
                QStringLiteral("t%1/+&").arg(i));
        }
    }

    // The field rules are covered by the reader test; this one shows that the request goes to the
    // right path and that the reply reaches the record.
    void summaryFetch()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(
            ScriptedResponse::json(200, R"({"total":4,"active24h":1,"active7d":2,"active30d":3})"));
        ApiClientOptions options;
        options.baseUrl = server.baseUrl();
        ApiClient api(options);
        AdminRepository repository(api);
        const AdminSummary s = QCoro::waitFor(repository.fetchSummary());
        QCOMPARE(server.requests().first().path, QStringLiteral("/admin/summary"));
        QCOMPARE(s.active30d, 3);
    }

    void relative_data()
    {
        // Each unit is cut down, not rounded: 90 minutes is "1h ago" and 23 hours 59 is "23h ago".
        // From 30 days on a date is shown instead; 30 days before 3 March 2024 is 2 February, as
        // that February had 29 days. A sign-in slightly in the future counts as now.
        QTest::addColumn<qint64>("agoMinutes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("just now") << qint64(0) << "0m ago";
        QTest::newRow("59 minutes") << qint64(59) << "59m ago";
        QTest::newRow("60 minutes") << qint64(60) << "1h ago";
        QTest::newRow("90 minutes") << qint64(90) << "1h ago";
        QTest::newRow("23 hours 59") << qint64(23 * 60 + 59) << "23h ago";
        QTest::newRow("24 hours") << qint64(24 * 60) << "1d ago";
        QTest::newRow("29 days 23 h") << qint64(29 * 1440 + 23 * 60) << "29d ago";
        QTest::newRow("30 days") << qint64(30 * 1440) << "02/02/2024";
        QTest::newRow("a little ahead of us") << qint64(-3) << "0m ago";
    }
    void relative()
    {
        // The 30-day row prints a local date, so the zone is fixed; elsewhere the same moment
        // could fall on another day.
        PinnedTimeZone zone("UTC");
        QFETCH(qint64, agoMinutes);
        const Timestamp now = *Timestamp::parseIso(u"2024-03-03T12:00:00Z");
        const Timestamp signedIn = now.addMicros(-agoMinutes * kMinute);
        QTEST(adminRelative(signedIn, now), "expected");
        QCOMPARE(adminRelative(std::nullopt, now), QStringLiteral("never"));
        // 59 minutes and 59 seconds is still minutes.
        QCOMPARE(adminRelative(now.addMicros(-(60 * kMinute - 1'000'000)), now), QStringLiteral("59m ago"));
    }

    void dates()
    {
        // Auckland is 13 hours ahead of UTC in early March, so 20:00 on the 4th is 09:00 on the
        // 5th. A date taken in UTC would print 04/03 and fail.
        PinnedTimeZone zone("Pacific/Auckland");
        QCOMPARE(adminDate(std::nullopt), QStringLiteral("—"));
        // Local day, two-digit day and month, full year: 20:00 UTC is the next morning there.
        QCOMPARE(adminDate(*Timestamp::parseIso(u"2024-03-04T20:00:00Z")), QStringLiteral("05/03/2024"));
    }

    // Each filter and sort over a large list: every user found matches, every user missed does not, and the
    // order holds pairwise.
    void visibleOverManyUsers_data()
    {
        // Five queries times three sorts give 15 rows. "  AnN " needs both trimming and case
        // folding to match, "@corp.example" can match through the address alone, and "zzz-none"
        // matches nobody.
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("sort");
        const QString queries[] = { QString(), QStringLiteral("  AnN "), QStringLiteral("@corp.example"),
            QStringLiteral("user-1999"), QStringLiteral("zzz-none") };
        for (const QString& q : queries) {
            for (AdminSort s : { AdminSort::lastSignIn, AdminSort::created, AdminSort::name })
                QTest::addRow("%s / %s", qPrintable(q.isEmpty() ? QStringLiteral("all") : q),
                    qPrintable(adminSortLabel(s)))
                    << q << int(s);
        }
    }
    void visibleOverManyUsers()
    {
        QFETCH(QString, query);
        QFETCH(int, sort);
        // Static, so the 20,000 users are built and indexed once and shared by all rows; the index
        // is const, so no row can change it for the next.
        static const AdminUserIndex index = [] {
            QList<AdminUser> users;
            for (int i = 0; i < 20000; ++i) {
                const QString id = QStringLiteral("user-%1").arg(i);
                // Names cycle by three: a real one, a blank one, none. Every fourth user has no
                // address, so all the label's fallbacks occur, down to the bare uid.
                std::optional<QString> name;
                if (i % 3 == 0)
                    name = (i % 2 ? QStringLiteral("Ann ") : QStringLiteral("bob ")) + id;
                else if (i % 3 == 1)
                    name = QStringLiteral("   ");
                std::optional<QString> email;
                if (i % 4 != 3)
                    email
                        = id + (i % 5 == 0 ? QStringLiteral("@Corp.Example") : QStringLiteral("@mail.test"));
                // Multiplying and taking the remainder scatters the times, so the input order is
                // not already the sorted one. Every seventh user never signed in and every
                // eleventh has no creation date. The product with 104729 still fits an int at
                // 20,000 users but overflows soon after, once i passes 20505.
                users.append(user(id, name, email,
                    i % 7 == 0 ? std::nullopt : std::optional<qint64>((i * 7919) % 100000),
                    i % 11 == 0 ? std::nullopt : std::optional<qint64>((i * 104729) % 100000)));
            }
            return AdminUserIndex(users);
        }();
        // The test prepares the query itself, trimmed and lower-cased, and does not ask the index
        // how it did so.
        const QString needle = query.trimmed().toLower();
        const QList<int> shown = index.visible(query, AdminSort(sort));
        QSet<int> shownSet(shown.begin(), shown.end());
        // A set drops repeats, so equal sizes prove that no user is listed twice.
        QCOMPARE(shownSet.size(), shown.size());
        for (int i = 0; i < index.size(); ++i) {
            const AdminUser& u = index.user(i);
            const bool matches = needle.isEmpty() || u.label().toLower().contains(needle)
                || u.email.value_or(QString()).toLower().contains(needle);
            // Checks both directions at once: a match that was left out and a user shown without
            // matching both fail here.
            QCOMPARE(shownSet.contains(i), matches);
        }
        // An absent time counts as 0, the epoch. The times made above are never negative, so users
        // without one belong at the end.
        const auto micros = [](const std::optional<Timestamp>& t) { return t ? t->micros() : 0; };
        for (int k = 1; k < shown.size(); ++k) {
            const AdminUser& a = index.user(shown[k - 1]);
            const AdminUser& b = index.user(shown[k]);
            // Neighbours may be equal, since users without a time all compare as 0; the order
            // among them is left open.
            switch (AdminSort(sort)) {
            case AdminSort::lastSignIn:
                QVERIFY(micros(a.lastSignInAt) >= micros(b.lastSignInAt));
                break;
            case AdminSort::created:
                QVERIFY(micros(a.createdAt) >= micros(b.createdAt));
                break;
            case AdminSort::name:
                QVERIFY(a.label().toLower() <= b.label().toLower());
                break;
            }
        }
        // The arithmetic: 4000 of the 20,000 users are divisible by five, and 1000 of those have
        // no address, which leaves 3000.
        if (needle == QLatin1String("@corp.example"))
            QCOMPARE(shown.size(), 3000); // every fifth, less those without an e-mail
        if (needle == QLatin1String("zzz-none"))
            QVERIFY(shown.isEmpty());
    }

    // Small lists with the exact order written out, where the large test above just compares
    // neighbours.
    void neverSignedInComesLast()
    {
        const AdminUserIndex index({ user("a", "Never", {}), user("b", "Old", {}, 5),
            user("c", "New", {}, 500), user("d", "Zed", {}, -10) });
        const QList<int> order = index.visible({}, AdminSort::lastSignIn);
        // The minutes are 500, 5, absent and -10, and the absent one is taken as 0, so it lands
        // between 5 and -10.
        QCOMPARE(order, (QList<int> { 2, 1, 0, 3 })); // before the epoch counts below it
        const AdminUserIndex names(
            { user("a", "bob", {}), user("b", "Alice", {}), user("c", "ánn", {}), user("d", "Carl", {}) });
        // Lower-cased, then by code unit: the accented name goes after the plain letters.
        QCOMPARE(names.visible({}, AdminSort::name), (QList<int> { 1, 0, 3, 2 }));
    }
};

// Called from the shared main(), so this file uses no QTEST_MAIN. qExec() returns the number of
// failed tests, which main() adds to its total.
int runAdminDataTests(int argc, char** argv)
{
    TstAdminData test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_admin_data.moc"
