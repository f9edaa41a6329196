// The message tile's budgets: laying out a message at 300 px, painting a full 1000 px cell from the cache,
// the cache's memory for 1000 messages, and one message of a 1 MiB run without break opportunities laid out
// and painted within a frame.
#include "app/message_list/message_delegate.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace corvalis;

namespace {

const char* kWords[] = { "hello", "what", "a", "stream", "tonight", "is", "this", "live", "lol", "gg", "the",
    "raffle", "how", "do", "I", "join", "🔥", "amazing", "play", "again", "please", "İstanbul", "chat", "mods",
    "thanks", "for", "the", "Super", "Chat", "❤️", "when", "next", "video", "?" };

// Varied like a busy chat: short and long texts, replies, roles, likes and paid events.
QList<ChatMessage> varied(int count, quint32 seed = 7)
{
    QRandomGenerator rng(seed);
    QList<ChatMessage> messages;
    for (int i = 0; i < count; ++i) {
        ChatMessage m;
        m.id = QStringLiteral("msg-%1").arg(i);
        m.authorName = QStringLiteral("Viewer number %1").arg(rng.bounded(400));
        const int words = 1 + int(rng.bounded(i % 10 == 0 ? 60 : 18));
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
            m.paidAmountGbp = QStringLiteral("£7.90");
        }
        if (kind == 10) {
            m.eventKind = ChatEventKind::membership;
            m.text.clear();
        }
        messages.append(m);
    }
    return messages;
}

const QList<ChatMessage>& thousand()
{
    static const QList<ChatMessage> messages = varied(1000);
    return messages;
}

void BM_LayoutAt300(benchmark::State& state)
{
    const QList<ChatMessage>& messages = thousand();
    for (auto _ : state) {
        MessageDelegate delegate;
        delegate.setCallbacks(
            { [](const ChatMessage&) {}, [](const ChatMessage&) {}, {}, [](const ChatMessage&) {} });
        for (const ChatMessage& m : messages)
            benchmark::DoNotOptimize(delegate.layoutFor(m, 300).height);
    }
    // Seconds per (message / 1e6): microseconds per message.
    state.counters["per_message_us"]
        = benchmark::Counter(double(state.iterations()) * double(messages.size()) / 1e6,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LayoutAt300)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_PaintCellFromCache(benchmark::State& state)
{
    const QList<ChatMessage>& messages = thousand();
    MessageDelegate delegate;
    delegate.setCallbacks(
        { [](const ChatMessage&) {}, [](const ChatMessage&) {}, {}, [](const ChatMessage&) {} });
    delegate.setHighlightTerms({ QStringLiteral("stream") });
    const int width = 300;
    const int height = 1000;
    // The rows a 1000 px cell shows at once, laid out before painting as a list does.
    QList<const ChatMessage*> rows;
    int filled = 0;
    for (int i = 500; i < messages.size() && filled < height; ++i) {
        rows.append(&messages[i]);
        filled += delegate.layoutFor(messages[i], width).height;
    }
    QImage cell(width, height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        cell.fill(Qt::white);
        QPainter painter(&cell);
        int y = 0;
        for (const ChatMessage* m : rows) {
            const int h = delegate.layoutFor(*m, width).height;
            delegate.paintMessage(painter, QRect(0, y, width, h), *m);
            y += h;
        }
        painter.end();
        benchmark::DoNotOptimize(cell.constBits());
    }
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_PaintCellFromCache)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A base64 blob or a damaged replay line: one run of 1 MiB without a break opportunity, laid out and painted
// into a 300 px cell from nothing, as a list meets it when it arrives.
void BM_OneMiBRunLaidOutAndPainted(benchmark::State& state)
{
    ChatMessage m;
    m.id = QStringLiteral("blob");
    m.authorName = QStringLiteral("Viewer number 1");
    // Letters and digits only: not one break opportunity.
    const QString piece = QStringLiteral("QmFzZTY0a2Jsb2Iz");
    m.text.reserve(1 << 20);
    while (m.text.size() < (1 << 20))
        m.text += piece;
    m.text.truncate(1 << 20);
    QImage cell(300, 1000, QImage::Format_ARGB32_Premultiplied);
    int height = 0;
    for (auto _ : state) {
        MessageDelegate delegate;
        cell.fill(Qt::white);
        QPainter painter(&cell);
        height = delegate.layoutFor(m, 300).height;
        delegate.paintMessage(painter, QRect(0, 0, 300, std::min(height, 1000)), m);
        painter.end();
        benchmark::DoNotOptimize(cell.constBits());
    }
    state.counters["row_height"] = double(height);
}
BENCHMARK(BM_OneMiBRunLaidOutAndPainted)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_CacheMemoryFor1000(benchmark::State& state)
{
    const QList<ChatMessage>& messages = thousand();
    double mib = 0;
    double estimate = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto delegate = std::make_unique<MessageDelegate>();
        for (const ChatMessage& m : messages)
            delegate->layoutFor(m, 300);
        const size_t after = mallinfo2().uordblks;
        mib = double(after - before) / (1024.0 * 1024.0);
        estimate = double(delegate->cache().approximateBytes()) / (1024.0 * 1024.0);
        delegate.reset();
    }
    state.counters["heap_MiB"] = mib;
    state.counters["estimate_MiB"] = estimate;
}
BENCHMARK(BM_CacheMemoryFor1000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
