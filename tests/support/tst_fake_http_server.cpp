/*
 * Exercises FakeHttpServer with Qt's real network client over loopback. Each test starts its own
 * server on a free port, scripts it through the queue or a handler, and then compares what the
 * client received with what the server recorded. The send() helper pumps events until the reply
 * finishes, which matters because client and server share this one thread.
 */
#include "tests/support/fake_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace corvalis::testing;
using namespace std::chrono_literals;

class TestFakeHttpServer : public QObject {
    Q_OBJECT

    QNetworkReply* send(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url,
        const QByteArray& body = {})
    {
        QNetworkRequest request(url);
        request.setRawHeader("X-Test", "yes");
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
        // The spy is connected before isFinished() is asked, and no events run in between, so the
        // signal cannot slip past. After 5 s the reply is returned even if unfinished; the caller
        // owns it and must delete it.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(5000);
        return reply;
    }

private slots:
    void recordsTheWholeRequest()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedResponse::json(201, R"({"ok":true})"));
        QNetworkAccessManager manager;
        QUrl url = server.baseUrl();
        url.setPath(QStringLiteral("/chat/a b"));
        // The %26 belongs to the value while the plain & separates two parameters, so the server
        // must split before it decodes: video is "x&y" and after is "2".
        url.setQuery(QStringLiteral("video=x%26y&after=2"));
        std::unique_ptr<QNetworkReply> reply(send(manager, "POST", url, R"({"items":[]})"));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(reply->readAll(), QByteArray(R"({"ok":true})"));
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest& request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/chat/a b"));
        QCOMPARE(
            request.query.queryItemValue(QStringLiteral("video"), QUrl::FullyDecoded), QStringLiteral("x&y"));
        QCOMPARE(request.header("x-test"), QByteArray("yes"));
        QCOMPARE(request.body, QByteArray(R"({"items":[]})"));
    }

    void answersInOrderThenNotFound()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedResponse::text(500, "<html>boom</html>", "text/html"));
        QNetworkAccessManager manager;
        // One answer is queued for two requests: the first takes the 500 and the second finds the
        // queue empty.
        std::unique_ptr<QNetworkReply> first(send(manager, "GET", server.baseUrl()));
        std::unique_ptr<QNetworkReply> second(send(manager, "GET", server.baseUrl()));
        QCOMPARE(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);
        QCOMPARE(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    }

    void delaysDropsAndHandlers()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setHandler([](const RecordedRequest& request) {
            if (request.path == QLatin1String("/drop")) {
                ScriptedResponse r;
                r.dropConnection = true;
                return r;
            }
            auto r = ScriptedResponse::json(200, "{}");
            r.delay = 300ms;
            return r;
        });
        QNetworkAccessManager manager;
        QUrl drop = server.baseUrl();
        drop.setPath(QStringLiteral("/drop"));
        std::unique_ptr<QNetworkReply> dropped(send(manager, "GET", drop));
        QVERIFY(dropped->error() != QNetworkReply::NoError);

        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QNetworkReply> slow(send(manager, "GET", server.baseUrl()));
        QCOMPARE(slow->error(), QNetworkReply::NoError);
        // No clock was set, so the 300 ms delay is real time. The bound of 250 leaves 50 ms for a
        // timer that fires early.
        QVERIFY(clock.elapsed() >= 250);
    }
};

QTEST_GUILESS_MAIN(TestFakeHttpServer)
#include "tst_fake_http_server.moc"
