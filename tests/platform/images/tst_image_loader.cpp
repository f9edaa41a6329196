/*
 * Runs an image loader against a fake HTTP server and checks what it returns, what it keeps and
 * how often it asks. Every test gets a new server, whose handler paints an image by the first
 * letter of the path; the test then loads addresses and compares pixels, cached() and the server's
 * list of requests. That list tells a cached or shared answer from a second download.
 */
#include "platform/images/image_loader.h"

#include "tests/support/fake_http_server.h"

#include <QBuffer>
#include <QCoroTask>

#include <QTest>

using corvalis::ImageLoader;
using corvalis::testing::FakeHttpServer;
using corvalis::testing::RefusingPort;
using corvalis::testing::ScriptedResponse;
using namespace std::chrono_literals;

namespace {

// A 10 x 10 image of one colour, 400 bytes once decoded.
QImage square(QColor colour)
{
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// QCoro tasks start at once, so calling this without awaiting it runs the load up to its first
// wait and then returns. The result is written to out when the load ends: an empty optional means
// not finished, while a null image means finished and failed. The target must outlive the task.
QCoro::Task<void> collect(QCoro::Task<QImage> task, std::optional<QImage>* out)
{
    *out = co_await std::move(task);
}

} // namespace

class TstImageLoader : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each table row, so requests() starts empty every time.
    void init()
    {
        server_ = std::make_unique<FakeHttpServer>();
        QVERIFY(server_->listen());
        // Each path is an image of its own colour, sent a little late so that loads overlap.
        server_->setHandler([](const auto& request) {
            // The letter after the slash picks the colour: "/r.png" is red, "/g.png" green, and
            // any other path, such as "/b.png", blue.
            const QColor colour(request.path.mid(1, 1) == QLatin1String("r") ? Qt::red
                    : request.path.mid(1, 1) == QLatin1String("g")           ? Qt::green
                                                                             : Qt::blue);
            ScriptedResponse response = ScriptedResponse::text(200, png(square(colour)), "image/png");
            response.delay = 50ms;
            return response;
        });
    }

    void cleanup() { server_.reset(); }

    void concurrentLoadsShareOneDownload()
    {
        ImageLoader loader;
        const QUrl url = address(QStringLiteral("/r.png"));
        std::optional<QImage> first;
        std::optional<QImage> second;
        collect(loader.load(url), &first);
        // Both loads are under way before QTRY_VERIFY first runs the event loop, so the second is
        // asked for while the first is still unanswered.
        collect(loader.load(url), &second);
        QTRY_VERIFY(first && second);

        QCOMPARE(server_->requests().size(), 1);
        QCOMPARE(first->pixelColor(5, 5), QColor(Qt::red));
        QCOMPARE(*second, *first);
    }

    void cacheHit()
    {
        ImageLoader loader;
        const QUrl url = address(QStringLiteral("/g.png"));
        QVERIFY(!loader.cached(url));
        const QImage loaded = QCoro::waitFor(loader.load(url));
        QCOMPARE(loaded.pixelColor(0, 0), QColor(Qt::green));

        QCOMPARE(loader.cached(url), std::optional<QImage>(loaded));
        QCOMPARE(QCoro::waitFor(loader.load(url)), loaded);
        QCOMPARE(server_->requests().size(), 1);
    }

    void failureGivesNullImage_data()
    {
        QTest::addColumn<QString>("kind");
        // Whether the load reaches the fake server: the refused row goes to another port, and the
        // last two must send nothing.
        QTest::addColumn<bool>("requested");
        QTest::newRow("404") << "404" << true;
        QTest::newRow("not an image") << "text" << true;
        QTest::newRow("refused") << "refused" << false;
        QTest::newRow("local file") << "file" << false;
        QTest::newRow("empty address") << "empty" << false;
    }

    void failureGivesNullImage()
    {
        QFETCH(QString, kind);
        QFETCH(bool, requested);
        server_->setHandler([kind](const auto&) {
            return kind == QLatin1String("404")
                ? ScriptedResponse::text(404, "gone")
                : ScriptedResponse::text(200, "<html>not a picture</html>", "text/html");
        });
        QUrl url = address(QStringLiteral("/x.png"));
        const RefusingPort closed;
        if (kind == QLatin1String("refused")) {
            url.setPort(closed.port());
        } else if (kind == QLatin1String("file")) {
            url = QUrl::fromLocalFile(QFINDTESTDATA("tst_image_loader.cpp"));
        } else if (kind == QLatin1String("empty")) {
            url = QUrl();
        }

        ImageLoader loader;
        QVERIFY(QCoro::waitFor(loader.load(url)).isNull());
        QVERIFY(!loader.cached(url));
        QCOMPARE(server_->requests().size(), requested ? 1 : 0);

        // A failure is not remembered: the next load asks again.
        QVERIFY(QCoro::waitFor(loader.load(url)).isNull());
        QCOMPARE(server_->requests().size(), requested ? 2 : 0);
    }

    void leastRecentlyUsedGoesFirst()
    {
        // Two images take 800 of the 1000 bytes; a third would make 1200, so one has to go.
        ImageLoader loader(1000); // room for two 400-byte images
        const QUrl red = address(QStringLiteral("/r.png"));
        const QUrl green = address(QStringLiteral("/g.png"));
        const QUrl blue = address(QStringLiteral("/b.png"));
        QVERIFY(!QCoro::waitFor(loader.load(red)).isNull());
        QVERIFY(!QCoro::waitFor(loader.load(green)).isNull());
        // Without this lookup red would be the oldest when blue arrives, and red rather than green
        // would go.
        QVERIFY(loader.cached(red)); // red is now the most recently used
        QVERIFY(!QCoro::waitFor(loader.load(blue)).isNull());

        QVERIFY(loader.cached(red));
        QVERIFY(!loader.cached(green));
        QVERIFY(loader.cached(blue));

        // The check just above made blue the latest used. At 500 bytes one image of 400 fits, so
        // lowering the limit must drop red at once.
        loader.setCacheLimit(500);
        QVERIFY(loader.cached(blue));
        QVERIFY(!loader.cached(red));
    }

    void loaderDestroyedWhileLoading()
    {
        auto loader = std::make_unique<ImageLoader>();
        std::optional<QImage> result;
        collect(loader->load(address(QStringLiteral("/b.png"))), &result);
        // The reply is still held back by the 50 ms delay here, so the load must finish with its
        // picture after the loader is gone.
        loader.reset();
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->pixelColor(0, 0), QColor(Qt::blue));
    }

private:
    QUrl address(const QString& path) const
    {
        QUrl url = server_->baseUrl();
        url.setPath(path);
        return url;
    }

    std::unique_ptr<FakeHttpServer> server_;
};

QTEST_GUILESS_MAIN(TstImageLoader)
#include "tst_image_loader.moc"
