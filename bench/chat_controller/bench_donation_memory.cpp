// What a long busy live session costs in memory once the feed sits at its cap: everything the session
// still holds then grows only with its donations, which must all stay (the store records them, the sheet
// shows them). Reports the heap bytes each held donation costs, with the app's donation store and without
// one, over pages shaped like the busy demo chat (200 messages, about one in nine paid or a membership
// event, every text a fresh allocation as a decoded page gives it, some messages repeated on the next page).

#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/donations/donation_repository.h"
#include "app/chat/donations/donation_store.h"
#include "bench/support/bench_fakes.h"
#include "platform/time/manual_clock.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace corvalis;
using namespace std::chrono_literals;

namespace {

using corvalis::bench::NoAuthorMemory;
using corvalis::bench::NoCloud;

constexpr int kPageSize = 200;
constexpr int kRepeatsPerPage = 20; // the previous page's last messages, sent again
constexpr int kAuthors = 400;

ChatMessage messageAt(qint64 index)
{
    const int author = int((index * 7919) % kAuthors);
    const QString channelId = QStringLiteral("UCviewer%1abcdefghijklm").arg(author, 6, 10, QLatin1Char('0'));
    ChatMessage m;
    m.id = QStringLiteral("Zk3v9QpXw2aB.%1").arg(index);
    m.authorName = QStringLiteral("Viewer %1 Smith").arg(author);
    m.authorPhotoUrl = QStringLiteral("http://127.0.0.1:8090/img/avatar/%1.png").arg(channelId);
    m.authorChannelId = channelId;
    m.publishedAt = Timestamp::fromMillis(1'700'000'000'000 + index * 5);
    switch (index % 18) {
    case 4:
        m.eventKind = ChatEventKind::superChat;
        m.text = QStringLiteral("Thanks for the stream, keep it up!");
        m.paidAmount = QStringLiteral("€%1.00").arg(2 + index % 20);
        m.paidTier = 1 + index % 7;
        m.paidAmountGbp = QStringLiteral("£%1.72").arg(1 + index % 20);
        m.paidCurrency = QStringLiteral("EUR");
        m.paidGbpValue = 1.72 + double(index % 20);
        break;
    case 13:
        m.eventKind = ChatEventKind::membership;
        m.membershipType = MembershipType::milestone;
        m.memberLevelName = QStringLiteral("Gold");
        m.memberMonths = 2 + index % 35;
        m.text = QStringLiteral("Member for %1 months — still here!").arg(*m.memberMonths);
        break;
    default:
        m.text = QStringLiteral("message %1: this is about as long as a chat line usually gets").arg(index);
    }
    return m;
}

class BusyBackend : public ChatSessionBackend {
public:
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
        ChatPage page;
        page.nextCursor = QStringLiteral("cursor-%1").arg(next_);
        page.pollingInterval = 1000ms;
        for (qint64 i = std::max<qint64>(0, next_ - kRepeatsPerPage); i < next_ + kPageSize; ++i)
            page.messages.append(messageAt(i));
        next_ += kPageSize;
        co_return page;
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }

private:
    qint64 next_ = 0;
};

// Large blocks (a long list's storage) are mapped apart from the heap's arena, and counted apart.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void heldDonations(benchmark::State& state, bool withStore)
{
    const int pages = int(state.range(0));
    double bytesPerDonation = 0;
    qsizetype held = 0;
    for (auto _ : state) {
        ManualClock clock;
        BusyBackend backend;
        NoAuthorMemory authors;
        // The store is signed out: it holds every event as it does signed in once they are written.
        NoCloud database;
        DonationRepository repository(database);
        DonationStore store(repository);
        ChatController controller(backend, authors, withStore ? &store : nullptr, clock);
        // The watch screen's badge asks on every change.
        QObject::connect(&controller, &ChatController::changed, [&] { held = controller.donationCount(); });

        controller.connect(QStringLiteral("video"));
        // Past the cap, so that the feed no longer grows.
        for (int i = 0; i < 2 * ChatController::kFeedCap / kPageSize; ++i)
            clock.advance(1000ms);
        const qsizetype heldBefore = controller.donationCount();
        const size_t before = heapInUse();
        for (int i = 0; i < pages; ++i)
            clock.advance(1000ms);
        const size_t after = heapInUse();
        held = controller.donationCount();
        if (controller.allMessages().size() != ChatController::kFeedCap)
            state.SkipWithError("the feed is not at its cap");
        bytesPerDonation = double(qint64(after) - qint64(before)) / double(held - heldBefore);
    }
    state.counters["donations"] = double(held);
    state.counters["bytes_per_donation"] = bytesPerDonation;
}

void BM_HeldDonations_WithStore(benchmark::State& state) { heldDonations(state, true); }
void BM_HeldDonations_WithoutStore(benchmark::State& state) { heldDonations(state, false); }

} // namespace

// 1,000 pages: about 20,000 donations, a quarter of an hour of the busy chat.
BENCHMARK(BM_HeldDonations_WithStore)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldDonations_WithoutStore)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
