// The dashboard's budget: ten (and twenty) cells over a feed at its 1000-message cap, a page of 20 messages
// arriving. One notification costs the whole update: the shared preparation, every cell's chain, the model
// updates, the layout of the new rows, and the window's repaint as a user meets it (what the update marked
// dirty, painted into the window's backing store; CORVALIS_BENCH_FULL_RENDER=1 renders every cell whole
// instead). Also the resident memory the dashboard adds over the session without it.
#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/features/watch/dashboard/chat_cell.h"
#include "app/features/watch/dashboard/chat_column.h"
#include "app/features/watch/dashboard/dashboard.h"
#include "app/message_list/layout_cache.h"
#include "app/message_list/message_delegate.h"
#include "app/message_list/message_list_view.h"
#include "bench/support/bench_fakes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "tests/support/proc_status.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace corvalis;

namespace {

using corvalis::bench::NoAuthorMemory;
using corvalis::bench::NoCloud;

const char* kWords[] = { "hello", "what", "a", "stream", "tonight", "is", "this", "live", "lol", "gg", "the",
    "raffle", "how", "do", "I", "join", "🔥", "amazing", "play", "again", "please", "chat", "mods", "thanks",
    "for", "Super", "Chat", "❤️", "when", "next", "video", "?" };

ChatMessage makeMessage(int serial, QRandomGenerator& rng)
{
    ChatMessage m;
    m.id = QStringLiteral("msg-%1").arg(serial);
    m.authorName = QStringLiteral("Viewer number %1").arg(rng.bounded(400));
    const int words = 1 + int(rng.bounded(serial % 10 == 0 ? 60 : 18));
    QStringList text;
    for (int w = 0; w < words; ++w)
        text.append(QString::fromUtf8(kWords[rng.bounded(int(std::size(kWords)))]));
    m.text = text.join(QLatin1Char(' '));
    const quint32 kind = rng.bounded(20);
    m.authorIsOwner = kind == 0;
    m.authorIsModerator = kind == 1 || kind == 2;
    m.authorIsMember = kind >= 3 && kind <= 6;
    if (kind == 7)
        m.parentAuthorName = QStringLiteral("Someone");
    if (kind == 8)
        m.likeCount = rng.bounded(20000);
    if (kind == 9) {
        m.eventKind = ChatEventKind::superChat;
        m.paidAmount = QStringLiteral("$10.00");
        m.paidTier = 1 + rng.bounded(7);
    }
    return m;
}

// A live chat: the first page fills the feed, every later one brings `pageSize` new messages.
class LiveBackend : public ChatSessionBackend {
public:
    int pageSize = 20;
    QCoro::Task<ChatResolution> resolve(QString, bool) override
    {
        ChatResolution r;
        r.liveChatId = QStringLiteral("lc");
        r.videoId = QStringLiteral("vid");
        r.channelId = QStringLiteral("UCchan");
        co_return r;
    }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override
    {
        ChatPage page;
        page.nextCursor = QStringLiteral("more");
        page.pollingInterval = ChatController::kMinPollInterval;
        const int count = serial_ == 0 ? ChatController::kFeedCap : pageSize;
        for (int i = 0; i < count; ++i)
            page.messages.append(makeMessage(serial_++, rng_));
        co_return page;
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }

private:
    int serial_ = 0;
    QRandomGenerator rng_ { 7 };
};

CellConfig cellOf(int i, ChatLens lens)
{
    CellConfig c;
    c.id = QStringLiteral("c%1").arg(i);
    c.title = QStringLiteral("Cell %1").arg(i);
    c.lens = lens;
    return c;
}

// Ten cells as a moderator might keep them: everything, questions, staff, paid, a watch list, a keyword, no
// spam, one person's conversation, the most liked, and everything again; twenty are those twice.
QList<ColumnConfig> columnsOf(int count, const QString& listId)
{
    QList<CellConfig> cells { cellOf(0, ChatLens::all), cellOf(1, ChatLens::questions),
        cellOf(2, ChatLens::ownerAndMods), cellOf(3, ChatLens::paidAndMembers),
        cellOf(4, ChatLens::watchList), cellOf(5, ChatLens::all), cellOf(6, ChatLens::all),
        cellOf(7, ChatLens::all), cellOf(8, ChatLens::all), cellOf(9, ChatLens::all) };
    cells[4].watchListId = listId;
    cells[5].keyword = QStringLiteral("raffle");
    cells[6].hideSpam = true;
    cells[7].authorName = QStringLiteral("Viewer number 12");
    cells[7].authorMentions = true;
    cells[8].sort = CellSort::mostLiked;
    QList<ColumnConfig> columns;
    for (int i = 0; i < count; ++i) {
        CellConfig c = cells[i % cells.size()];
        c.id = QStringLiteral("c%1").arg(i);
        columns.append(ColumnConfig { QStringLiteral("col%1").arg(i), 300, { c } });
    }
    return columns;
}

struct Rig {
    QTemporaryDir dir;
    ManualClock clock;
    NoCloud cloud;
    UserDataSyncRepository sync { cloud };
    InMemorySecureStore secure;
    KeyValueStore kv { dir.path() };
    SavedPrefsStore store { sync, secure, kv, clock };
    LiveBackend backend;
    NoAuthorMemory authors;
    ChatController controller { backend, authors, nullptr, clock };

    Rig()
    {
        store.clearForSignedOut();
        QCoro::waitFor(controller.connect(QStringLiteral("vid")));
    }
    ~Rig() { controller.dispose(); }
    void nextPage() { clock.advance(ChatController::kMinPollInterval); }
};

// Sees the window's paints, so the benchmark waits for the repaint the update asked for.
class PaintWatch : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

PaintWatch& paintWatch()
{
    static PaintWatch watch;
    return watch;
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void paintAll(Dashboard& dashboard, QImage& canvas)
{
    static const bool full = qEnvironmentVariableIntValue("CORVALIS_BENCH_FULL_RENDER") == 1;
    if (!full) {
        // The window paints what the update made dirty, as it does on screen, when its next frame is due:
        // the loop runs until it has painted (the wait costs the thread no time).
        const int before = paintWatch().paints;
        for (int i = 0; i < 200 && paintWatch().paints == before; ++i) {
            QCoreApplication::processEvents();
            if (paintWatch().paints == before)
                QThread::usleep(100);
        }
        QCoreApplication::processEvents();
        return;
    }
    for (ChatColumn* column : dashboard.columns()) {
        for (ChatCell* cell : column->cells()) {
            QWidget* viewport = cell->list()->viewport();
            QPainter painter(&canvas);
            viewport->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
    }
}

void BM_DashboardNotification(benchmark::State& state)
{
    Rig rig;
    // The idle app: the session at its cap in a shown window, without the dashboard.
    const int cells = int(state.range(0));
    QWidget window;
    window.resize(cells * 308 + 220, 1000);
    window.show();
    QCoreApplication::processEvents();
    const double idle = corvalis::testing::residentMiB();
    auto* dashboard = new Dashboard(rig.controller, rig.store, rig.clock, &window);
    dashboard->setGeometry(window.rect());
    dashboard->setColumns(columnsOf(cells, rig.store.watchLists().first().id));
    // Made after the window was shown: shown by hand.
    dashboard->show();
    QCoreApplication::processEvents();
    QImage canvas(300, 1000, QImage::Format_ARGB32_Premultiplied);
    // The row pictures' budget can be tried at other sizes (0: every row drawn directly).
    LayoutCache& layouts
        = *dashboard->columns().first()->cells().first()->list()->messageDelegate()->layoutCache();
    if (qEnvironmentVariableIsSet("CORVALIS_BENCH_PICTURE_MIB"))
        layouts.setPictureBudget(qEnvironmentVariableIntValue("CORVALIS_BENCH_PICTURE_MIB") * 1024 * 1024);
    // Warm up: the first rows laid out, the text caches filled.
    for (int i = 0; i < 60; ++i) {
        rig.nextPage();
        paintAll(*dashboard, canvas);
    }
    std::vector<double> times;
    std::vector<double> updates;
    std::vector<double> paints;
    std::vector<double> cpus;
    std::vector<double> updateCpus;
    for (auto _ : state) {
        const double cpuStart = threadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        rig.nextPage();
        const auto updated = std::chrono::steady_clock::now();
        const double cpuUpdated = threadCpuMs();
        paintAll(*dashboard, canvas);
        const auto end = std::chrono::steady_clock::now();
        cpus.push_back(threadCpuMs() - cpuStart);
        updateCpus.push_back(cpuUpdated - cpuStart);
        const std::chrono::duration<double> spent = end - start;
        state.SetIterationTime(spent.count());
        times.push_back(spent.count() * 1000.0);
        updates.push_back(std::chrono::duration<double>(updated - start).count() * 1000.0);
        paints.push_back(std::chrono::duration<double>(end - updated).count() * 1000.0);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    // The UI thread's own time, which a busy machine does not inflate; the wall-clock figures wait for the
    // repaint and count time the thread spent without a processor.
    std::vector<double> sortedCpu = cpus;
    std::sort(sortedCpu.begin(), sortedCpu.end());
    state.counters["cpu_median_ms"] = median(cpus);
    state.counters["cpu_p95_ms"] = sortedCpu.empty() ? 0 : sortedCpu[sortedCpu.size() * 95 / 100];
    state.counters["cpu_update_median_ms"] = median(updateCpus);
    state.counters["median_ms"] = median(times);
    state.counters["p95_ms"] = sorted.empty() ? 0 : sorted[sorted.size() * 95 / 100];
    // The part before painting: the controller's page, the chains, the models and the row layouts.
    state.counters["update_median_ms"] = median(updates);
    // The offscreen paint of every cell alone, and the row pictures the cells share.
    state.counters["paint_median_ms"] = median(paints);
    state.counters["row_pictures"] = double(layouts.pictureCount());
    state.counters["row_pictures_MiB"] = double(layouts.pictureBytes()) / (1024.0 * 1024.0);
    // The pictures' pool: every page it ever handed out stays resident.
    state.counters["picture_pool_MiB"] = double(layouts.picturePoolBytes()) / (1024.0 * 1024.0);
    state.counters["feed"] = double(rig.controller.allMessages().size());
    state.counters["rss_over_idle_MiB"] = corvalis::testing::residentMiB() - idle;
    delete dashboard;
}
BENCHMARK(BM_DashboardNotification)
    ->Arg(10)
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(500);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A window's repaint is requested for the next frame; here it is due as soon as the update is done, so
    // the repaint is timed rather than the wait for it.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QApplication app(argc, argv);
    app.installEventFilter(&paintWatch());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
