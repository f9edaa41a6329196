/*
 * Checks the watch screen's floating video player: where it is drawn in each mode, the watch
 * address it loads, how it gives way to open sheets, how its web view fails or recovers, and how
 * the viewer subscribes to the video's channel. Tests drive VideoWindow through a Stage, or
 * WindowsVideoEmbed directly, with a fake web view factory that records loads and counts live
 * views. Page events are signals the tests emit by hand, time moves when a manual clock is
 * advanced, and sheets close when a Gate opens. The subscribe tests run the real service against a
 * local HTTP server and read the outcome from the notice on screen.
 */
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/chat/youtube/youtube_write_service.h"
#include "app/features/watch/video/subscribe_current_channel.h"
#include "app/features/watch/video/video_bar.h"
#include "app/features/watch/video/video_geometry.h"
#include "app/features/watch/video/video_window.h"
#include "app/features/watch/video/watch_address.h"
#include "app/features/watch/video/windows_video_embed.h"
#include "corvalis/build_settings.h"
#include "hollin_design/hollin_themes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "plugins/registry/web_view.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_http_server.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <QCoroSignal>
#include <QCoroTask>

#include <stdexcept>

using namespace corvalis;
using namespace std::chrono_literals;
using corvalis::testing::FakeHttpServer;
using corvalis::testing::MemoryFirestore;
using corvalis::testing::ScriptedResponse;

// VideoMode passes through QVariant twice here: in the test data columns read by QFETCH and in the
// modeChanged arguments recorded by QSignalSpy. The macro has to stand at global scope, outside
// the unnamed namespace below.
Q_DECLARE_METATYPE(corvalis::VideoMode)

namespace {

// ---- a browser view that does what the test says ----

class FakeWebView : public plugins::WebView {
public:
    // The counter belongs to the factory, and the destructor writes to it, so the factory has to
    // outlive its views. Tests keep to this by declaring the factory before the widget that owns
    // the view.
    explicit FakeWebView(QWidget* parent, int* alive)
        : WebView(parent)
        , alive_(alive)
    {
        ++*alive_;
    }
    ~FakeWebView() override { --*alive_; }
    // Records the address and does nothing else. No ready, error or stopped signal follows by
    // itself; a test emits those when it wants them.
    void load(const QUrl& url) override { loads << url; }
    QList<QUrl> loads;

private:
    int* alive_;
};

// Hands out fake views and keeps two counts: created grows with each view made and never falls,
// while alive drops again when a view is destroyed. Comparing them tells a reused view (created
// stays 1) from a released one (alive back to 0).
class FakeWebViews : public plugins::WebViewFactory {
public:
    bool available = true;
    int created = 0;
    int alive = 0;
    // Clears itself when the view is destroyed, so a test can check it before emitting signals on
    // a view that may have been released.
    QPointer<FakeWebView> last;

    plugins::WebView* create(QWidget* parent) override
    {
        // A null view is how the factory reports that there is no browser engine; created is left
        // alone, so such a run ends with created at 0.
        if (!available)
            return nullptr;
        ++created;
        last = new FakeWebView(parent, &alive);
        return last;
    }
};

QUrl watch(const QString& id) { return watchPageUrl(id); }

// The embed shows one page of a stacked layout at a time. Null means that its layout is not a
// stacked one, which makes the comparisons in the tests fail instead of crashing here.
QWidget* currentPage(const WindowsVideoEmbed* embed)
{
    auto* stack = qobject_cast<QStackedLayout*>(embed->layout());
    return stack ? stack->currentWidget() : nullptr;
}

// Lets a test decide when an awaited sheet closes and how.
class Gate : public QObject {
    Q_OBJECT
public:
    // A signal is not remembered, so the sheet must already be waiting when this is called. Values
    // from 0 up are answers; a negative one makes the sheet throw.
    void open(int value) { emit opened(value); }
    void fail() { emit opened(-1); }
signals:
    void opened(int value);
};

// A sheet that stays open until the gate opens; -1 makes it fail.
QCoro::Task<int> sheet(Gate* gate)
{
    // The coroutine runs up to here as soon as it is called, because QCoro tasks start eagerly.
    // The gate is held by plain pointer and must live until the signal arrives.
    const int value = co_await qCoro(gate, &Gate::opened);
    if (value < 0)
        throw std::runtime_error("the sheet failed");
    co_return value;
}

// While done is false, neither of the other fields means anything. Afterwards either value is set
// or error holds the exception's text.
struct Outcome {
    bool done = false;
    std::optional<int> value;
    QString error;
};

// Runs a task to its end without waiting for it; what became of it lands in `outcome`.
QCoro::Task<void> record(QCoro::Task<int> task, std::shared_ptr<Outcome> outcome)
{
    // Both parameters are taken by value and so live in the coroutine frame. The caller can drop
    // the returned task, and the shared outcome stays valid until the awaited task ends.
    try {
        outcome->value = co_await std::move(task);
    } catch (const std::exception& e) {
        outcome->error = QString::fromUtf8(e.what());
    }
    // Set last, after value or error is stored, so a test that sees done can read the others at
    // once.
    outcome->done = true;
}

// A page body of a given size with a player over it.
struct Stage {
    explicit Stage(QSize size = QSize(1280, 720))
    {
        // The size is set before the window is created and the page is shown after it. isVisible()
        // is true for a child only when its parents are shown, so the visibility checks depend on
        // page.show().
        page.resize(size);
        VideoWindow::Options options;
        options.clock = &clock;
        options.webViews = &views;
        // Captures this, so addresses opened by the player land in the stage's own list and a
        // Stage must stay where it was built.
        options.openUrl = [this](const QUrl& url) { opened << url; };
        window = new VideoWindow(&page, options);
        page.show();
    }

    // Members are destroyed in reverse order: page goes before opened, views and clock, taking its
    // child window and the web views along. Moving page above views would let the views'
    // destructors write to a counter that is already gone.
    ManualClock clock;
    FakeWebViews views;
    QList<QUrl> opened;
    QWidget page;
    // The page owns the window; this pointer only watches it and turns null once the window is
    // deleted.
    QPointer<VideoWindow> window;
};

bool hasColour(const QIcon& icon, const QColor& colour)
{
    // Converted to plain ARGB so that colours are compared without being multiplied by their
    // alpha.
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Nearly transparent edge pixels are skipped, since smoothing makes their colour
            // unreliable. QColor::rgb() leaves out alpha, so a pixel with alpha 230 can still
            // match an opaque colour.
            if (pixel.alpha() > 200 && pixel.rgb() == colour.rgb())
                return true;
        }
    return false;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named with _data supplies the rows for its
// namesake. The class has no data members, so no test depends on what another one left behind.
class TestVideo : public QObject {
    Q_OBJECT

private slots:
    // ---- geometry ----

    void frameForEachMode_data()
    {
        // Column names and types must match the QFETCH lines of the test itself, which then runs
        // once per row.
        QTest::addColumn<VideoMode>("mode");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("radius");

        const QSize large(1280, 720), medium(800, 500), small(300, 150);
        QTest::newRow("hidden") << VideoMode::hidden << large << QRect() << 0;
        // The card is 320 x 180 and sits 12 from the right and bottom edges: 1280 - 320 - 12 = 948
        // and 720 - 180 - 12 = 528.
        QTest::newRow("mini, large") << VideoMode::mini << large << QRect(948, 528, 320, 180) << 10;
        QTest::newRow("mini, medium") << VideoMode::mini << medium << QRect(468, 308, 320, 180) << 10;
        // Smaller than 320 x 180 plus the margins: the card shrinks and keeps its margins.
        QTest::newRow("mini, small") << VideoMode::mini << small << QRect(12, 12, 276, 126) << 10;
        // Quarter takes half the width and half the height with the same margin of 12: 640 x 360
        // at 1280 - 640 - 12 = 628 and 720 - 360 - 12 = 348.
        QTest::newRow("quarter, large") << VideoMode::quarter << large << QRect(628, 348, 640, 360) << 10;
        QTest::newRow("quarter, medium") << VideoMode::quarter << medium << QRect(388, 238, 400, 250) << 10;
        // Half of 300 x 150 is 150 x 75, which still fits, so quarter halves here while mini has
        // to shrink to 300 - 24 = 276 by 150 - 24 = 126.
        QTest::newRow("quarter, small") << VideoMode::quarter << small << QRect(138, 63, 150, 75) << 10;
        QTest::newRow("full, large") << VideoMode::full << large << QRect(0, 0, 1280, 720) << 0;
        QTest::newRow("full, medium") << VideoMode::full << medium << QRect(0, 0, 800, 500) << 0;
        QTest::newRow("full, small") << VideoMode::full << small << QRect(0, 0, 300, 150) << 0;
        // The two margins use up the whole width, 24 - 12 - 12 = 0, so there is no card even
        // though the height of 400 would be enough.
        QTest::newRow("mini, no room inside the margins")
            << VideoMode::mini << QSize(24, 400) << QRect() << 0;
        QTest::newRow("full, empty area") << VideoMode::full << QSize(0, 0) << QRect() << 0;
    }

    void frameForEachMode()
    {
        QFETCH(VideoMode, mode);
        QFETCH(QSize, available);
        QFETCH(QRect, rect);
        QFETCH(int, radius);
        const VideoFrame frame = videoFrameFor(mode, available);
        QCOMPARE(frame.rect, rect);
        // An empty rectangle and "not drawn" have to mean the same thing. Radius and elevation are
        // compared for drawn frames alone, so the radius of 0 in the rows with an empty rectangle
        // is not checked.
        QCOMPARE(frame.drawn(), !rect.isEmpty());
        if (frame.drawn()) {
            QCOMPARE(frame.cornerRadius, radius);
            QCOMPARE(frame.elevation, 8);
            QVERIFY(QRect(QPoint(0, 0), available).contains(frame.rect));
        }
    }

    void headerToggle()
    {
        // The toggle does not remember the earlier mode: closing from mini or full and toggling
        // again gives quarter.
        QCOMPARE(toggledVideoMode(VideoMode::hidden), VideoMode::quarter);
        QCOMPARE(toggledVideoMode(VideoMode::mini), VideoMode::hidden);
        QCOMPARE(toggledVideoMode(VideoMode::quarter), VideoMode::hidden);
        QCOMPARE(toggledVideoMode(VideoMode::full), VideoMode::hidden);
    }

    // ---- the watch address ----

    void watchAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "https://yt.test"
                               << "dQw4w9WgXcQ"
                               << "https://yt.test/watch?v=dQw4w9WgXcQ";
        // Left unescaped, the & would start a second query item and the # a fragment, so the page
        // would get just "a" as its id.
        QTest::newRow("ampersand and hash") << "https://yt.test"
                                            << "a&b#c"
                                            << "https://yt.test/watch?v=a%26b%23c";
        // The plus must become %2B, because servers commonly read a bare + in a query as a space;
        // the real space becomes %20.
        QTest::newRow("plus, space, equals") << "https://yt.test"
                                             << "a+b c=d"
                                             << "https://yt.test/watch?v=a%2Bb%20c%3Dd";
        // A slash at the end of the host must not be doubled, and in the next row the host's own
        // path /yt must survive in front of /watch.
        QTest::newRow("host with a slash") << "https://yt.test/"
                                           << "x"
                                           << "https://yt.test/watch?v=x";
        QTest::newRow("host with a path") << "http://127.0.0.1:8080/yt/"
                                          << "x"
                                          << "http://127.0.0.1:8080/yt/watch?v=x";
    }

    void watchAddress()
    {
        QFETCH(QString, host);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        const QUrl url = watchPageUrl(QUrl(host), id);
        // Compared in fully encoded form, since the default text of a QUrl can show some escapes
        // decoded and hide a missing one.
        QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
        // The id comes back whole as the one value of "v", and nothing else rides along.
        const QUrlQuery query(url);
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 1);
        QCOMPARE(query.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded), id);
        QVERIFY(!url.hasFragment());
    }

    void watchAddressUsesTheBuildsHost()
    {
        // The overload without a host takes it from the build settings. Comparing with that
        // constant, not with a literal, keeps the test valid for whichever host the build names.
        const QUrl url = watchPageUrl(QStringLiteral("a&b#c"));
        const QUrl host(
            QString::fromUtf8(build::kWatchBaseUrl.data(), qsizetype(build::kWatchBaseUrl.size())));
        QCOMPARE(url.host(), host.host());
        QCOMPARE(url.scheme(), host.scheme());
        QVERIFY(url.toString(QUrl::FullyEncoded).endsWith(QStringLiteral("/watch?v=a%26b%23c")));
    }

    // ---- holding the player down while a sheet is open ----

    void suppressDuringASheet_data()
    {
        QTest::addColumn<VideoMode>("mode");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<VideoMode>("drawnMeanwhile");
        QTest::newRow("quarter, sheet answers") << VideoMode::quarter << false << VideoMode::mini;
        QTest::newRow("full, sheet answers") << VideoMode::full << false << VideoMode::mini;
        QTest::newRow("quarter, sheet fails") << VideoMode::quarter << true << VideoMode::mini;
        QTest::newRow("full, sheet fails") << VideoMode::full << true << VideoMode::mini;
        // Mini and hidden are already as small as suppression would make them, so the drawn mode
        // stays equal to the chosen one.
        QTest::newRow("mini is left alone") << VideoMode::mini << false << VideoMode::mini;
        QTest::newRow("hidden is left alone") << VideoMode::hidden << true << VideoMode::hidden;
    }

    void suppressDuringASheet()
    {
        QFETCH(VideoMode, mode);
        QFETCH(bool, fails);
        QFETCH(VideoMode, drawnMeanwhile);
        Stage stage;
        stage.window->setVideo(QStringLiteral("vid"));
        stage.window->setMode(mode);
        QPointer<WindowsVideoEmbed> player = stage.window->embed();
        Gate gate;
        auto outcome = std::make_shared<Outcome>();
        // The lambda is no coroutine itself: it calls sheet() and returns its task, so its
        // captured reference is needed just for that call. The task then waits on the gate, which
        // outlives it in this scope.
        record(stage.window->suppressDuring([&gate] { return sheet(&gate); }), outcome);

        QVERIFY(!outcome->done);
        // mode() is what the viewer chose and drawnMode() what is on screen. With "full, sheet
        // answers" they are full and mini here, and both are full again once the gate opens.
        QCOMPARE(stage.window->drawnMode(), drawnMeanwhile);
        QCOMPARE(stage.window->mode(), mode);
        if (drawnMeanwhile != VideoMode::hidden)
            QCOMPARE(stage.window->geometry(), QRect(948, 528, 320, 180));
        // The same player stays in place while it is drawn small.
        QCOMPARE(stage.window->embed(), player.data());

        if (fails)
            gate.fail();
        else
            gate.open(7);
        // Runs the event loop until the task has ended, so the check holds whether the coroutine
        // resumes at once or on a later turn.
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value.has_value(), !fails);
        if (fails)
            QCOMPARE(outcome->error, QStringLiteral("the sheet failed"));
        else
            QCOMPARE(*outcome->value, 7);
        QCOMPARE(stage.window->drawnMode(), mode);
        QVERIFY(!stage.window->isSuppressed());
        QCOMPARE(stage.window->embed(), player.data());
        // One view for the whole run shows that shrinking and restoring never restarted playback
        // in a new player. Hidden never needs a view, so its count is 0.
        QCOMPARE(stage.views.created, mode == VideoMode::hidden ? 0 : 1);
    }

    void nestedSheetsRestoreOnlyAfterTheLast()
    {
        Stage stage;
        stage.window->setVideo(QStringLiteral("vid"));
        stage.window->setMode(VideoMode::full);
        Gate outerGate, innerGate;
        auto outer = std::make_shared<Outcome>();
        auto inner = std::make_shared<Outcome>();
        // Two holds overlap from here. The inner sheet ends first, and by failing, which must give
        // back its own hold and leave the outer one in force.
        record(stage.window->suppressDuring([&] { return sheet(&outerGate); }), outer);
        record(stage.window->suppressDuring([&] { return sheet(&innerGate); }), inner);
        QCOMPARE(stage.window->drawnMode(), VideoMode::mini);

        innerGate.fail();
        QTRY_VERIFY(inner->done);
        QCOMPARE(inner->error, QStringLiteral("the sheet failed"));
        // The outer sheet is still open: the player stays small.
        QCOMPARE(stage.window->drawnMode(), VideoMode::mini);

        outerGate.open(1);
        QTRY_VERIFY(outer->done);
        QCOMPARE(stage.window->drawnMode(), VideoMode::full);
        QCOMPARE(stage.window->geometry(), QRect(0, 0, 1280, 720));
    }

    void holdsForCallbacks()
    {
        Stage stage;
        stage.window->setVideo(QStringLiteral("vid"));
        stage.window->setMode(VideoMode::quarter);
        VideoSuppression hold = stage.window->suppress();
        QVERIFY(hold.isActive());
        // The closure has its own copy of the hold, so the suppression now has two holders.
        // Releasing the first leaves the player in mini; calling onClosed releases the second and
        // quarter comes back.
        std::function<void()> onClosed = [copy = hold]() mutable { copy.release(); };
        hold.release();
        // A copy still holds it, as a sheet's close callback would.
        QCOMPARE(stage.window->drawnMode(), VideoMode::mini);
        onClosed();
        QCOMPARE(stage.window->drawnMode(), VideoMode::quarter);

        stage.window->setMode(VideoMode::mini);
        // In mini there is nothing to hold down, so the returned hold is inactive from the start.
        QVERIFY(!stage.window->suppress().isActive());
    }

    void screenClosingDuringASheet()
    {
        auto stage = std::make_unique<Stage>();
        stage->window->setVideo(QStringLiteral("vid"));
        stage->window->setMode(VideoMode::quarter);
        Gate gate;
        auto outcome = std::make_shared<Outcome>();
        // The static form takes the guarded pointer, because the window may be destroyed before
        // the sheet closes and the cleanup must then not touch it.
        record(VideoWindow::suppressVideoDuring(stage->window, [&gate] { return sheet(&gate); }), outcome);
        // Destroys the page and the window while the task is still waiting. The gate is a separate
        // local and survives, so the sheet can still answer 3 and that answer must reach the
        // caller.
        stage.reset();
        gate.open(3);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, std::optional<int>(3));
    }

    // ---- the embed's states ----

    void embedStates_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<WindowsVideoEmbed::State>("state");
        // r = the page loaded, e = it failed to load, s = the browser process died, n = no engine.
        QTest::newRow("starting") << "" << WindowsVideoEmbed::State::starting;
        QTest::newRow("ready") << "r" << WindowsVideoEmbed::State::ready;
        QTest::newRow("load error") << "e" << WindowsVideoEmbed::State::failed;
        QTest::newRow("no engine") << "n" << WindowsVideoEmbed::State::failed;
        QTest::newRow("process died after ready") << "rs" << WindowsVideoEmbed::State::failed;
        QTest::newRow("process died while loading") << "s" << WindowsVideoEmbed::State::failed;
        // Once ready, an error is ignored: "re" ends as ready. A dead process is different, and
        // "rs" ends as failed.
        QTest::newRow("a later page failing keeps the player") << "re" << WindowsVideoEmbed::State::ready;
        // Failure is final. In "er" the ready signal comes after the error and must not bring the
        // player back.
        QTest::newRow("no retry after a failure") << "er" << WindowsVideoEmbed::State::failed;
    }

    void embedStates()
    {
        QFETCH(QString, events);
        QFETCH(WindowsVideoEmbed::State, state);
        FakeWebViews views;
        // The letter n is not an event for the loop below; it has to take effect before the embed
        // is built, since the view is requested during construction.
        views.available = !events.contains(QLatin1Char('n'));
        QList<QUrl> opened;
        QWidget host;
        host.resize(640, 360);
        auto* embed = buildVideoEmbed(
            QStringLiteral("a&b"), { &views, [&opened](const QUrl& url) { opened << url; }, {} }, &host);
        embed->resize(640, 360);
        host.show();
        QPointer<FakeWebView> view = views.last;
        if (views.available) {
            QVERIFY(view);
            QCOMPARE(view->loads, QList<QUrl>({ watch(QStringLiteral("a&b")) }));
            QCOMPARE(currentPage(embed)->findChild<ProgressRing*>(), embed->spinner());
        }
        // The view is checked at every step because a failure may already have released it, as in
        // "er", where the second letter can find no view.
        for (QChar event : events) {
            if (event == QLatin1Char('r') && view)
                emit view->ready();
            else if (event == QLatin1Char('e') && view)
                emit view->error(QStringLiteral("net::ERR_FAILED"));
            else if (event == QLatin1Char('s') && view)
                emit view->stopped(QStringLiteral("crashed"));
        }
        QCOMPARE(embed->state(), state);
        // An error text exists exactly when the state is failed, so callers can treat its presence
        // as the sign of failure.
        QCOMPARE(embed->errorText().has_value(), state == WindowsVideoEmbed::State::failed);
        switch (state) {
        case WindowsVideoEmbed::State::starting:
            QVERIFY(embed->spinner()->isVisible());
            break;
        case WindowsVideoEmbed::State::ready:
            QCOMPARE(currentPage(embed), static_cast<QWidget*>(view.data()));
            QVERIFY(view->isVisible());
            break;
        case WindowsVideoEmbed::State::failed: {
            VideoFallback* fallback = embed->fallback();
            QVERIFY(fallback && fallback->isVisible());
            QCOMPARE(
                fallback->message()->text(), QStringLiteral("Couldn’t start the in-app player on this PC."));
            QCOMPARE(fallback->openButton()->text(), QStringLiteral("Open on YouTube"));
            // The fallback must still know its video: the click opens the same escaped address
            // that the view was told to load.
            QTest::mouseClick(fallback->openButton(), Qt::LeftButton);
            QCOMPARE(opened, QList<QUrl>({ watch(QStringLiteral("a&b")) }));
            // A failed view is released; no second one is made.
            QTRY_COMPARE(views.alive, 0);
            QCOMPARE(views.created, views.available ? 1 : 0);
            break;
        }
        }
    }

    void newVideoLoadsInTheSameView()
    {
        FakeWebViews views;
        QWidget host;
        auto* embed = buildVideoEmbed(QStringLiteral("one"), { &views, {}, {} }, &host);
        // A plain pointer is enough here, as the view lives until the embed is deleted at the end
        // of the test.
        FakeWebView* view = views.last;
        // Before the first page is ready nothing is reloaded...
        embed->setVideoId(QStringLiteral("two"));
        QCOMPARE(view->loads.size(), 1);
        // ...but the player follows the video once it is.
        emit view->ready();
        // The id set while loading was kept, not dropped: ready triggers the second load, for
        // "two". Once ready, a new id such as "three" loads straight away.
        QCOMPARE(view->loads, QList<QUrl>({ watch(QStringLiteral("one")), watch(QStringLiteral("two")) }));
        embed->setVideoId(QStringLiteral("three"));
        QCOMPARE(view->loads.last(), watch(QStringLiteral("three")));
        QCOMPARE(views.created, 1);
        QCOMPARE(embed->state(), WindowsVideoEmbed::State::ready);
        // Deleting the embed takes it out of its parent, so the host does not delete it again, and
        // the view must be gone immediately without a turn of the event loop.
        delete embed;
        QCOMPARE(views.alive, 0);
    }

    // ---- the window ----

    void modesKeepThePlayerAndHiddenReleasesIt()
    {
        Stage stage;
        // Counts mode changes through the whole test: quarter, full, mini, hidden, quarter. That
        // gives the 5 checked at the end, with full at index 1 and hidden at index 3; setVideo
        // adds none.
        QSignalSpy modes(stage.window.data(), &VideoWindow::modeChanged);
        stage.window->setMode(VideoMode::quarter);
        // No resolved video: nothing is drawn.
        QVERIFY(!stage.window->isVisible());
        // The mode is remembered without a video, but no view is created for it. Setting the video
        // next is enough to show the quarter card.
        QCOMPARE(stage.views.created, 0);

        stage.window->setVideo(QStringLiteral("vid"));
        QVERIFY(stage.window->isVisible());
        QCOMPARE(stage.window->geometry(), QRect(628, 348, 640, 360));
        QPointer<WindowsVideoEmbed> player = stage.window->embed();
        QVERIFY(player);

        QTest::mouseClick(stage.window->bar()->fillButton(), Qt::LeftButton);
        QCOMPARE(stage.window->mode(), VideoMode::full);
        QCOMPARE(stage.window->geometry(), QRect(0, 0, 1280, 720));
        QTest::mouseClick(stage.window->bar()->miniButton(), Qt::LeftButton);
        QCOMPARE(stage.window->geometry(), QRect(948, 528, 320, 180));
        QCOMPARE(stage.window->embed(), player.data());
        QCOMPARE(stage.views.created, 1);

        // Another video loads in the same view.
        emit stage.views.last->ready();
        stage.window->setVideo(QStringLiteral("next"));
        QCOMPARE(stage.views.last->loads.last(), watch(QStringLiteral("next")));
        QCOMPARE(stage.views.created, 1);

        QTest::mouseClick(stage.window->bar()->closeButton(), Qt::LeftButton);
        QCOMPARE(stage.window->mode(), VideoMode::hidden);
        QVERIFY(!stage.window->isVisible());
        // Hiding destroys the embed and its view at once, which is what stops playback; mini and
        // full merely resize it.
        QVERIFY(!player);
        QCOMPARE(stage.views.alive, 0);

        // Shown again, a new player starts and loads the page again.
        stage.window->setMode(toggledVideoMode(stage.window->mode()));
        QCOMPARE(stage.views.created, 2);
        QCOMPARE(stage.views.last->loads, QList<QUrl>({ watch(QStringLiteral("next")) }));

        QCOMPARE(modes.size(), 5);
        QCOMPARE(modes.at(1).at(0).value<VideoMode>(), VideoMode::full);
        QCOMPARE(modes.at(3).at(0).value<VideoMode>(), VideoMode::hidden);
    }

    void followsThePageSize()
    {
        Stage stage;
        stage.window->setVideo(QStringLiteral("vid"));
        stage.window->setMode(VideoMode::quarter);
        stage.page.resize(1000, 600);
        // Half of 1000 x 600 is 500 x 300, placed at 1000 - 500 - 12 = 488 and 600 - 300 - 12 =
        // 288.
        QCOMPARE(stage.window->geometry(), QRect(488, 288, 500, 300));
        stage.window->setMode(VideoMode::mini);
        stage.page.resize(700, 400);
        QCOMPARE(stage.window->geometry(), QRect(368, 208, 320, 180));
        // Too small for any card: nothing drawn, but the player is kept for when there is room again.
        QPointer<WindowsVideoEmbed> player = stage.window->embed();
        // 20 is less than the two margins of 12 together, so no card fits. The mode stays mini,
        // and the same embed must be there when the page grows back.
        stage.page.resize(20, 20);
        QVERIFY(!stage.window->isVisible());
        stage.page.resize(700, 400);
        QVERIFY(stage.window->isVisible());
        QCOMPARE(stage.window->embed(), player.data());
    }

    void staysAboveThePage()
    {
        Stage stage;
        stage.window->setVideo(QStringLiteral("vid"));
        stage.window->setMode(VideoMode::mini);
        auto* later = new QWidget(&stage.page);
        later->setGeometry(0, 0, 1280, 720);
        // A sibling created later is stacked on top of earlier ones, so the window has to raise
        // itself again to stay in front.
        later->show();
        const auto onTop = [&] {
            // The point lies inside the mini card, which spans 948 to 1267 across and 528 to 707
            // down. childAt returns the innermost widget there, so a child of the window counts as
            // a hit too.
            QWidget* hit = stage.page.childAt(1000, 600);
            return hit == stage.window || stage.window->isAncestorOf(hit);
        };
        QTRY_VERIFY(onTop());
    }

    void cornersAnimateOnTheClock()
    {
        Stage stage;
        stage.window->setVideo(QStringLiteral("vid"));
        stage.window->setMode(VideoMode::quarter);
        QCOMPARE(stage.window->cornerRadius(), 10.0);
        QVERIFY(!stage.window->isAnimating());

        stage.window->setMode(VideoMode::full);
        // The size changes at once, the corners follow.
        QCOMPARE(stage.window->geometry(), QRect(0, 0, 1280, 720));
        QCOMPARE(stage.window->cornerRadius(), 10.0);
        // Halfway through the 200 ms change the radius is only required to lie between 10 and 0,
        // which leaves the easing curve free. Elevation stays at 8 throughout.
        stage.clock.advance(100ms);
        QVERIFY(stage.window->cornerRadius() > 0.0);
        QVERIFY(stage.window->cornerRadius() < 10.0);
        QCOMPARE(stage.window->elevation(), 8.0);
        stage.clock.advance(100ms);
        QCOMPARE(stage.window->cornerRadius(), 0.0);
        QVERIFY(!stage.window->isAnimating());

        stage.window->setMode(VideoMode::mini);
        // One millisecond before the end the radius must still be short of 10, and the last one
        // completes it. This pins the length at 200 ms in the growing direction as well.
        stage.clock.advance(199ms);
        QVERIFY(stage.window->cornerRadius() < 10.0);
        stage.clock.advance(1ms);
        QCOMPARE(stage.window->cornerRadius(), 10.0);
    }

    void barButtons()
    {
        Stage stage;
        stage.window->setVideo(QStringLiteral("a&b#c"));
        stage.window->setMode(VideoMode::quarter);
        VideoBar* bar = stage.window->bar();
        QCOMPARE(bar->caption()->text(), QStringLiteral("Video"));
        QCOMPARE(bar->height(), 32);
        // Without the actions their buttons are absent.
        QVERIFY(bar->likeButton()->isHidden());
        QVERIFY(bar->subscribeButton()->isHidden());

        int likes = 0, subscribes = 0;
        stage.window->setLikeAction([&] { ++likes; });
        stage.window->setSubscribeAction([&] { ++subscribes; });
        QVERIFY(bar->likeButton()->isVisible());
        QCOMPARE(bar->likeButton()->toolTip(), QStringLiteral("Like this video"));
        stage.window->setLiked(true);
        QCOMPARE(bar->likeButton()->toolTip(), QStringLiteral("Liked — tap to un-like"));
        QCOMPARE(bar->subscribeButton()->toolTip(), QStringLiteral("Subscribe to this channel"));
        QTest::mouseClick(bar->likeButton(), Qt::LeftButton);
        QTest::mouseClick(bar->subscribeButton(), Qt::LeftButton);
        QCOMPARE(likes, 1);
        QCOMPARE(subscribes, 1);
        stage.window->setLikeAction(nullptr);
        QVERIFY(bar->likeButton()->isHidden());

        const QStringList tips { bar->miniButton()->toolTip(), bar->quarterButton()->toolTip(),
            bar->fillButton()->toolTip(), bar->popOutButton()->toolTip(), bar->closeButton()->toolTip() };
        QCOMPARE(tips, QStringList({ "Mini", "Quarter", "Fill", "Pop out", "Close" }));
        for (QToolButton* button : bar->findChildren<QToolButton*>()) {
            QVERIFY(button->minimumSize().width() >= 30 && button->minimumSize().height() >= 30);
            QCOMPARE(button->iconSize(), QSize(16, 16));
        }

        // Taken from the current theme, so the check follows a change of palette. Primary marks
        // the button of the active mode, here quarter, and the like button after setLiked(true).
        const QColor primary = hollin::HollinTheme::colour(hollin::HollinThemes::current().colours.primary);
        QVERIFY(hasColour(bar->quarterButton()->icon(), primary));
        QVERIFY(!hasColour(bar->miniButton()->icon(), primary));
        QVERIFY(hasColour(bar->likeButton()->icon(), primary));

        QTest::mouseClick(bar->popOutButton(), Qt::LeftButton);
        QCOMPARE(stage.opened, QList<QUrl>({ watch(QStringLiteral("a&b#c")) }));
    }

    void noEngineLeavesTheRestWorking()
    {
        Stage stage;
        stage.views.available = false;
        stage.window->setVideo(QStringLiteral("vid"));
        stage.window->setMode(VideoMode::quarter);
        WindowsVideoEmbed* player = stage.window->embed();
        // With no view to wait for, the embed fails while it is being built, so no signal is
        // needed before this check.
        QCOMPARE(player->state(), WindowsVideoEmbed::State::failed);
        QVERIFY(player->fallback()->isVisible());
        // A failed player is still an ordinary window: the mode buttons resize it, and the
        // fallback's button still opens the video.
        QTest::mouseClick(stage.window->bar()->fillButton(), Qt::LeftButton);
        QCOMPARE(stage.window->geometry(), QRect(0, 0, 1280, 720));
        QTest::mouseClick(player->fallback()->openButton(), Qt::LeftButton);
        QCOMPARE(stage.opened, QList<QUrl>({ watch(QStringLiteral("vid")) }));
    }

    // ---- subscribing to the video's channel ----

    void subscribe_data()
    {
        QTest::addColumn<QString>("channelId");
        QTest::addColumn<QString>("channelTitle");
        QTest::addColumn<bool>("consents");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("notice");

        const QString unknown = QStringLiteral("Couldn’t identify this channel to subscribe.");
        QTest::newRow("subscribed") << "UCx"
                                    << "Chan" << true << 200 << QByteArray("{}") << 1 << "Subscribed to Chan";
        QTest::newRow("no title") << "UCx"
                                  << "" << true << 200 << QByteArray("{}") << 1
                                  << "Subscribed to this channel";
        // The service answers 400 for a channel the viewer already follows. The reason
        // subscriptionDuplicate turns that into the same success notice as a new subscription.
        QTest::newRow("already subscribed")
            << "UCx"
            << "Chan" << true << 400
            << QByteArray(R"({"error":{"errors":[{"reason":"subscriptionDuplicate"}],"message":"dup"}})") << 1
            << "Subscribed to Chan";
        QTest::newRow("refused") << "UCx"
                                 << "Chan" << true << 403 << QByteArray("{}") << 1
                                 << "You don’t have permission to subscribe.";
        // Declining sends no request and shows no notice, unlike a missing channel, which also
        // sends none but says why.
        QTest::newRow("declined") << "UCx"
                                  << "Chan" << false << 200 << QByteArray("{}") << 0 << "";
        QTest::newRow("no channel") << ""
                                    << "Chan" << true << 200 << QByteArray("{}") << 0 << unknown;
        QTest::newRow("blank channel") << "  "
                                       << "Chan" << true << 200 << QByteArray("{}") << 0 << unknown;
        // The channel id "-" is a marker of this table: the test passes no resolution at all for
        // it, as opposed to one with an empty id.
        QTest::newRow("no resolution") << "-"
                                       << "" << true << 200 << QByteArray("{}") << 0 << unknown;
    }

    void subscribe()
    {
        QFETCH(QString, channelId);
        QFETCH(QString, channelTitle);
        QFETCH(bool, consents);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        QFETCH(QString, notice);

        Subscriber subscriber;
        // Queued for rows that expect no request too, so a request sent by mistake would be
        // answered normally and show up in the count below.
        subscriber.server.enqueue(ScriptedResponse::json(status, body));
        std::optional<ChatResolution> resolution;
        if (channelId != QLatin1String("-")) {
            resolution = ChatResolution();
            resolution->videoId = QStringLiteral("vid");
            resolution->channelId = channelId;
            // An empty title in the table leaves the field unset, which leads to the wording
            // "Subscribed to this channel".
            if (!channelTitle.isEmpty())
                resolution->channelTitle = channelTitle;
        }
        QStringList asked;
        // Blocks in an event loop until the coroutine ends, so the locals that the consent
        // callback captures by reference stay alive for as long as it can run.
        QCoro::waitFor(subscribeCurrentChannel(&subscriber.screen, resolution, *subscriber.store,
            YoutubeWriteService(subscriber.options()), [&](QWidget*, QString action) -> QCoro::Task<bool> {
                asked << action;
                co_return consents;
            }));
        QCOMPARE(subscriber.server.requests().size(), requests);
        // Consent is compared only where a request was expected. It must be asked for once, with
        // the action "subscribe", before the POST goes out.
        if (requests) {
            QCOMPARE(asked, QStringList({ "subscribe" }));
            const auto& request = subscriber.server.requests().first();
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.path, QStringLiteral("/youtube/v3/subscriptions"));
            QVERIFY(request.body.contains(channelId.toUtf8()));
        }
        QCOMPARE(subscriber.notices->currentText(), notice);
    }

    void subscribeFailureWithoutAnAnswer()
    {
        Subscriber subscriber;
        YoutubeApiOptions options = subscriber.options();
        {
            // A port nobody listens on any more: the connection is refused.
            FakeHttpServer closed;
            // Listening first gives a real port number. The server is destroyed at the end of this
            // block, which closes the port before the address is used.
            QVERIFY(closed.listen());
            options.baseUrl = closed.baseUrl();
        }
        ChatResolution resolution;
        resolution.channelId = QStringLiteral("UCx");
        QCoro::waitFor(subscribeCurrentChannel(&subscriber.screen, resolution, *subscriber.store,
            YoutubeWriteService(options), [](QWidget*, QString) -> QCoro::Task<bool> { co_return true; }));
        // Only the start is fixed, because the rest is the network error's own text and can differ
        // between systems.
        QVERIFY2(subscriber.notices->currentText().startsWith(QStringLiteral("Could not subscribe: ")),
            qPrintable(subscriber.notices->currentText()));
    }

private:
    // A signed-in store and a shown screen with notices, against a stand-in YouTube API.
    struct Subscriber {
        Subscriber()
        {
            // A failing QVERIFY returns from the function it stands in. Inside this lambda it
            // leaves just the lambda, so the constructor still builds the store and the notices,
            // and the test body has no null pointers to trip over.
            [&] { QVERIFY(server.listen()); }();
            kv = std::make_unique<KeyValueStore>(dir.path());
            store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
            // The user's preferences must be loaded before the store is handed to the code under
            // test, so the constructor waits for them.
            QCoro::waitFor(store->loadForUser(QStringLiteral("uid-1")));
            screen.resize(600, 400);
            notices = new NoticeHost(&screen);
            screen.show();
        }
        YoutubeApiOptions options()
        {
            YoutubeApiOptions options;
            options.baseUrl = server.baseUrl();
            // Gives the same token whatever scopes are asked for, so no sign-in step comes between
            // consent and the request.
            options.tokenForScopes = [](QStringList) -> QCoro::Task<std::optional<QString>> {
                co_return QStringLiteral("ya29.token");
            };
            return options;
        }

        // The order matters: store is built from sync, secure, kv and clock, and sync from
        // firestore. Members are destroyed in reverse, so the store goes before anything it was
        // given, and kv before the directory it was opened in.
        FakeHttpServer server;
        QTemporaryDir dir;
        ManualClock clock;
        MemoryFirestore firestore;
        UserDataSyncRepository sync { firestore };
        InMemorySecureStore secure;
        std::unique_ptr<KeyValueStore> kv;
        std::unique_ptr<SavedPrefsStore> store;
        QWidget screen;
        // Owned by screen as its child, so it is not deleted here.
        NoticeHost* notices = nullptr;
    };
};

// Supplies main() with a QApplication, which the widgets need. Gate and TestVideo use Q_OBJECT
// inside a .cpp file, so the moc output is included after them.
QTEST_MAIN(TestVideo)
#include "tst_video.moc"
