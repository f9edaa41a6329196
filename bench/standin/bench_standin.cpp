// How fast the stand-in starts, and how many chat messages a second it can produce and serve.

#include "platform/time/manual_clock.h"
#include "tools/standin/standin.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvalis;
using namespace corvalis::standin;

namespace {

// Start to listening on all six ports, with the catalogue made.
void BM_Start(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        StandInOptions options;
        options.runDir = dir.path();
        ManualClock clock;
        StandIn standin(options, clock);
        QString error;
        if (!standin.start(&error))
            state.SkipWithError(error.toUtf8().constData());
        benchmark::DoNotOptimize(standin.backendUrl());
    }
}
BENCHMARK(BM_Start)->Unit(benchmark::kMillisecond);

// One second of a chat at the given rate, generated and rendered as a page (no network).
void BM_ChatSecond(benchmark::State& state)
{
    const double rate = double(state.range(0));
    LiveChat::Settings settings;
    settings.videoId = QStringLiteral("benchmark01");
    settings.liveChatId = QStringLiteral("bench");
    settings.start = Timestamp::fromMillis(0);
    // In milliseconds: with one second of chat per iteration, this leaves room for 1,000,000
    // iterations before the end is reached.
    settings.end = Timestamp::fromMillis(1'000'000'000);
    settings.messagesPerSecond = rate;
    LiveChat chat(settings,
        ChatGenerator(1, settings.videoId, ChatAuthor { "Owner", "UCowner", {}, true, false, false },
            QStringLiteral("http://127.0.0.1:1"), 0.02));
    std::optional<QString> cursor = QStringLiteral("c0");
    qint64 second = 0;
    qint64 messages = 0;
    for (auto _ : state) {
        // Counted up before use, so the first page is asked for at 1000 ms, not at the chat's
        // start, and the third at 3000 ms.
        ++second;
        auto page = chat.page(cursor, Timestamp::fromMillis(second * 1000));
        // A reference into page, valid for this pass only. std::get throws if the chat returned
        // anything but a page, so a refused cursor cannot count as zero messages.
        auto& answer = std::get<ChatPageAnswer>(page);
        messages += answer.messages.size();
        QByteArray body;
        for (const Json& m : answer.messages)
            body += json::dumpUtf8(m);
        benchmark::DoNotOptimize(body);
        // Carried over so that the next pass continues after this page instead of asking from c0
        // again.
        cursor = answer.nextCursor;
    }
    // Items are messages, not pages: 200 messages in 10 ms of measured time read as 20,000 items a
    // second.
    state.SetItemsProcessed(messages);
}
BENCHMARK(BM_ChatSecond)->Arg(3)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// Pages over loopback HTTP, as the app polls them: messages served a second at 2000 a second of chat.
void BM_ServedOverHttp(benchmark::State& state)
{
    QTemporaryDir dir;
    StandInOptions options;
    options.runDir = dir.path();
    options.messagesPerSecond = 2000;
    ManualClock clock;
    StandIn standin(options, clock, &clock);
    QString error;
    if (!standin.start(&error)) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    QNetworkAccessManager network;
    auto get = [&](const QString& path) {
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(standin.backendUrl().toString() + path)));
        // The network manager works through this thread's event loop, so a plain blocking wait
        // would never see the reply finish.
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return json::parse(body);
    };
    // Resolving the chat and fetching the first cursor happen before the loop and are not timed.
    const Json resolved = get(QStringLiteral("/chat/resolve?video=benchmark01"));
    const QString id = QString::fromLatin1(QUrl::toPercentEncoding(json::toQString(resolved["liveChatId"])));
    QString cursor = json::toQString(get(QStringLiteral("/chat/%1/messages").arg(id))["nextCursor"]);
    qint64 messages = 0;
    for (auto _ : state) {
        // Moved by hand, so a second of chat falls due without a real second passing.
        clock.advance(std::chrono::milliseconds(1000));
        // Both values go into one arg() call: an encoded slash in the id is "%2F", whose "%2" a
        // chained second arg() would take for the cursor's place.
        const Json page = get(QStringLiteral("/chat/%1/messages?after=%2").arg(id, cursor));
        messages += qint64(page["messages"].size());
        cursor = json::toQString(page["nextCursor"]);
    }
    state.SetItemsProcessed(messages);
}
BENCHMARK(BM_ServedOverHttp)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, since the HTTP one spins its event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
