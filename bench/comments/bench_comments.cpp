// The comments screen's budget over a video with about 2,000 comments on the stand-in services: the time
// from opening the video to the first page drawn in the columns (and to everything loaded), and the cost of
// one change notification over three comment cells holding all of them, with and without painting them.
#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_client.h"
#include "app/features/comments/comments_cell.h"
#include "app/features/comments/comments_column.h"
#include "app/features/comments/comments_columns_row.h"
#include "app/features/comments/comments_screen.h"
#include "app/message_list/message_list_view.h"
#include "bench/support/bench_fakes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/registry/web_view.h"
#include "tools/standin/standin.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace corvalis;

namespace {

using corvalis::bench::NoAuthorMemory;
using corvalis::bench::NoCloud;

// Given to every screen and to the pager in BM_ThreeCellsNotification, so the comments collected
// by the pager belong to the video the screen then shows.
const QString kVideo = QStringLiteral("demo-vod-2k");

class BlankWebView : public plugins::WebView {
public:
    using WebView::WebView;
    // Loading does nothing, so no page of a video player adds its time or network traffic to the
    // figures.
    void load(const QUrl&) override { }
};

class BlankWebViews : public plugins::WebViewFactory {
public:
    plugins::WebView* create(QWidget* parent) override { return new BlankWebView(parent); }
};

// Every comment of the video at once, for the notification benchmark.
class LoadedBackend : public ChatSessionBackend {
public:
    // Must be filled before a screen connects to this backend, because fetchMessages answers with
    // whatever the list holds at that moment.
    QList<ChatMessage> comments;
    QCoro::Task<ChatResolution> resolve(QString input, bool) override
    {
        ChatResolution r;
        r.liveChatId = QStringLiteral("cm");
        r.videoId = input;
        r.channelId = QStringLiteral("UCowner");
        r.mode = QStringLiteral("comments");
        co_return r;
    }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override
    {
        ChatPage page;
        page.messages = comments;
        co_return page;
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }
};

struct Services {
    QTemporaryDir dir;
    ManualClock clock { Timestamp::fromMillis(1'765'000'000'000) };
    std::unique_ptr<standin::StandIn> standin;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ChatRepository> repository;
    NoCloud cloud;
    UserDataSyncRepository sync { cloud };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    BlankWebViews webViews;

    Services()
    {
        standin::StandInOptions options;
        options.runDir = dir.path();
        standin = std::make_unique<standin::StandIn>(options, clock, &clock);
        QString error;
        if (!standin->start(&error))
            qFatal("stand-in: %s", qPrintable(error));
        ApiClientOptions api;
        api.baseUrl = standin->backendUrl();
        client = std::make_unique<ApiClient>(api);
        repository = std::make_unique<ChatRepository>(*client);
        kv = std::make_unique<KeyValueStore>(dir.path() + QStringLiteral("/kv"));
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        store->clearForSignedOut();
    }

    // The options carry pointers to this object's clock and web view factory, so a screen made
    // with them must not outlive the Services.
    CommentsScreen::Options options()
    {
        CommentsScreen::Options o;
        o.clock = &clock;
        o.video.webViews = &webViews;
        o.video.clock = &clock;
        return o;
    }
};

Services& services()
{
    // Built on the first call, after main has made the QApplication, and then shared by every
    // benchmark. What one benchmark stores, such as added columns, is therefore still there for
    // the next.
    static Services s;
    return s;
}

CommentsCell* firstCell(CommentsScreen& screen)
{
    // Needs at least one column with at least one cell, since first() must not be called on an
    // empty list.
    return screen.columnsRow()->columns().first()->cells().first();
}

void paintCells(CommentsScreen& screen, QImage& canvas)
{
    for (CommentsColumn* column : screen.columnsRow()->columns()) {
        for (CommentsCell* cell : column->cells()) {
            // Every cell is drawn at the same origin, over the one before, because only the cost
            // counts and not the picture. The painter lives for one cell: an image accepts a
            // single active painter, so it has to end before the next begins.
            QPainter painter(&canvas);
            cell->list()->viewport()->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
    }
}

// From opening the video (the screen built with it, as the route does) until the first page of comments
// is drawn in the first cell; `everything` waits for the last page instead.
void openVideo(benchmark::State& state, bool everything)
{
    Services& s = services();
    qsizetype loaded = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(1280, 720);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The empty window is ready by now; building the screen, adding it to the layout and
        // showing it are all inside the measured time.
        const auto start = std::chrono::steady_clock::now();
        auto* screen = new CommentsScreen(*s.repository, *s.store, kVideo, s.options());
        layout->addWidget(screen);
        window.show();
        ChatController& controller = screen->controller();
        auto done = [&] {
            // No loading and no cursor could also describe a controller that has yet to receive
            // anything, so the status and a non-empty list are required as well.
            if (everything)
                return controller.status() == ChatStatus::vodComments && !controller.loadingComments()
                    && !controller.cursor() && !controller.allMessages().isEmpty();
            return !firstCell(*screen)->rows().isEmpty();
        };
        // There is no time-out: a video without comments would keep this loop running forever.
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Rendering into an image draws the cell right here, so the measured time includes a
        // finished paint without depending on when the window repaints itself.
        QImage canvas(firstCell(*screen)->list()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        firstCell(*screen)->list()->viewport()->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        // Taken before the screen is deleted, which keeps the teardown and the draining of events
        // below out of the reported time.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        loaded = controller.allMessages().size();
        delete screen;
        // Whatever page was still on its way arrives for no one.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    state.counters["comments"] = double(loaded);
}

void BM_OpenToFirstDrawnPage(benchmark::State& state) { openVideo(state, false); }
void BM_OpenToAllLoaded(benchmark::State& state) { openVideo(state, true); }

// One notification (a flag toggled) over three comment cells of the whole comment section: every cell's
// chain, threading, display list and list update; with range(0) also an offscreen paint of the cells.
void BM_ThreeCellsNotification(benchmark::State& state)
{
    Services& s = services();
    LoadedBackend backend;
    {
        // The same comments the stand-in serves, paged once.
        ChatController pager(*s.repository, *s.store, nullptr, s.clock);
        QCoro::waitFor(pager.connect(kVideo, true));
        backend.comments = pager.allMessages();
        pager.dispose();
    }
    NoAuthorMemory authors;
    // "All comments" and "Questions", and a keyword cell.
    QList<ColumnConfig> columns = SavedPrefsStore::defaultCommentColumns();
    CellConfig keyword;
    keyword.id = QStringLiteral("kw");
    keyword.title = QStringLiteral("“great”");
    keyword.keyword = QStringLiteral("great");
    columns.append(ColumnConfig { QStringLiteral("kw-col"), 420, { keyword } });
    for (const ColumnConfig& column : columns) {
        // The store is shared and the library may call this function several times, for both
        // arguments and while it looks for an iteration count. Without this check each call would
        // add the columns again and the number of cells would grow.
        if (!s.store->commentColumns().contains(column))
            QCoro::waitFor(s.store->addCommentColumn(column));
    }

    QWidget window;
    window.resize(1400, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new CommentsScreen(backend, authors, *s.store, kVideo, s.options());
    layout->addWidget(screen);
    window.show();
    ChatController& controller = screen->controller();
    // Counts are compared because the screen loads through the event loop; timing starts only with
    // the full list in place.
    while (controller.allMessages().size() < backend.comments.size())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // Done once with its events processed, so the change of layout falls outside the timed loop.
    screen->toggleVideo();
    QCoreApplication::processEvents();

    int cells = 0;
    for (CommentsColumn* column : screen->columnsRow()->columns())
        cells += int(column->cells().size());
    const bool paint = state.range(0) != 0;
    QImage canvas(QSize(420, 900), QImage::Format_ARGB32_Premultiplied);
    // A comment from the middle of the list: with 2,000 of them, the one at index 1000.
    const ChatMessage target = backend.comments.at(backend.comments.size() / 2);
    for (auto _ : state) {
        // Each pass flips the same flag, so passes alternate between setting and clearing it. The
        // loop itself processes no events, so work left to the event loop is not part of the
        // figure.
        controller.toggleFlag(target);
        if (paint)
            paintCells(*screen, canvas);
    }
    state.counters["cells"] = cells;
    state.counters["comments"] = double(controller.allMessages().size());
    // Deleted by hand while the backend and the author memory it refers to, both locals of this
    // function, still exist.
    delete screen;
}

} // namespace

// Manual time is needed because openVideo reports its own span through SetIterationTime; otherwise
// window setup and teardown would count too.
BENCHMARK(BM_OpenToFirstDrawnPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenToAllLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// Argument 0 times the notification alone and 1 adds painting, so the difference between the two
// is the cost of the paint.
BENCHMARK(BM_ThreeCellsNotification)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Has to be set before the QApplication is constructed, as that is when Qt chooses its
    // platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
