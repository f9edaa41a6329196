// A busy live chat keeps the feed at its cap: every page appends, trims the oldest and notifies, and every
// observer (the dashboard cells, the participants list) reads the whole feed on each notification, all on
// the UI thread. A page must cost well under a frame.

#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/controller/donation_sink.h"
#include "bench/support/bench_fakes.h"
#include "platform/time/manual_clock.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace corvalis;
using namespace std::chrono_literals;

namespace {

using corvalis::bench::NoAuthorMemory;

constexpr int kPageSize = 200;
// Pages cycle: a page's ids have been trimmed (and forgotten) long before it comes round again, so
// every page is new.
constexpr int kDistinctPages = 10;

ChatPage makePage(int index)
{
    ChatPage page;
    page.nextCursor = QStringLiteral("cursor-%1").arg(index);
    page.pollingInterval = 1000ms;
    for (int i = 0; i < kPageSize; ++i) {
        ChatMessage m;
        m.id = QStringLiteral("LCC.page%1-message%2-abcdefghijklmnop").arg(index).arg(i);
        m.authorName = QStringLiteral("Viewer number %1").arg((index * 37 + i) % 400);
        m.authorPhotoUrl
            = QStringLiteral("https://yt3.example.com/ytc/avatar-%1=s64").arg((index * 37 + i) % 400);
        m.authorChannelId = QStringLiteral("UCchannel%1abcdefghijkl").arg((index * 37 + i) % 400);
        m.text = QStringLiteral("message %1 of page %2: this is about as long as a chat line usually gets")
                     .arg(i)
                     .arg(index);
        m.publishedAt = Timestamp::fromMillis(1'700'000'000'000 + index * 1000 + i);
        m.authorIsModerator = i % 50 == 0;
        if (i == 7) {
            m.eventKind = ChatEventKind::superChat;
            m.paidAmount = QStringLiteral("£5.00");
            m.paidCurrency = QStringLiteral("GBP");
        }
        page.messages.append(m);
    }
    return page;
}

class CyclingBackend : public ChatSessionBackend {
public:
    CyclingBackend()
    {
        for (int i = 0; i < kDistinctPages; ++i)
            pages_.append(makePage(i));
    }

    QCoro::Task<ChatResolution> resolve(QString, bool) override
    {
        ChatResolution resolution;
        resolution.liveChatId = QStringLiteral("live-chat");
        resolution.videoId = QStringLiteral("video");
        resolution.channelId = QStringLiteral("UCowner");
        resolution.title = QStringLiteral("Stream");
        co_return resolution;
    }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override
    {
        co_return pages_.at(next_++ % kDistinctPages);
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }

private:
    QList<ChatPage> pages_;
    int next_ = 0;
};

class NoDonationStore : public DonationSink {
public:
    QCoro::Task<void> record(QString, QList<SharedMessage>, std::optional<QString>) override { co_return; }
    QList<SharedMessage> cached(const QString&) const override { return {}; }
};

qsizetype readWholeFeed(const QList<ChatMessage>& feed)
{
    qsizetype total = 0;
    for (const ChatMessage& m : feed)
        total += m.text.size() + m.authorName.size();
    return total;
}

// `holdingReader`: the second observer keeps the list it read until the next notification, as a list
// model does, so every change of the feed has to copy it rather than change it in place.
void pageAtCap(benchmark::State& state, bool holdingReader)
{
    ManualClock clock;
    CyclingBackend backend;
    NoAuthorMemory authors;
    NoDonationStore donations;
    ChatController controller(backend, authors, &donations, clock);
    QList<ChatMessage> held;
    qsizetype sink = 0;
    QObject::connect(
        &controller, &ChatController::changed, [&] { sink += readWholeFeed(controller.allMessages()); });
    QObject::connect(&controller, &ChatController::changed, [&] {
        if (holdingReader) {
            held = controller.allMessages();
            sink += readWholeFeed(held);
        } else {
            sink += readWholeFeed(controller.allMessages());
        }
    });

    controller.connect(QStringLiteral("video"));
    for (int i = 0; i < kDistinctPages; ++i)
        clock.advance(1000ms);
    if (controller.allMessages().size() != ChatController::kFeedCap) {
        state.SkipWithError("the feed is not at its cap");
        return;
    }

    for (auto _ : state) {
        clock.advance(1000ms);
        benchmark::DoNotOptimize(sink);
    }
    if (controller.allMessages().size() != ChatController::kFeedCap)
        state.SkipWithError("the feed left its cap");
}

void BM_PageAtCap_ReadersDropTheirCopy(benchmark::State& state) { pageAtCap(state, false); }
void BM_PageAtCap_OneReaderHoldsItsCopy(benchmark::State& state) { pageAtCap(state, true); }

} // namespace

BENCHMARK(BM_PageAtCap_ReadersDropTheirCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageAtCap_OneReaderHoldsItsCopy)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
