// The slot conversions run on every rebuild of the pattern report, the cadence editor (once per painted
// slot during a drag) and every channel card of the console, on the UI thread. A whole report's worth of
// them must stay far inside a frame, and one painted slot's work far below a pointer event's interval.

#include "hollin_yt_patterns/histogram_localise.h"
#include "hollin_yt_patterns/mini_pattern_spark.h"
#include "hollin_yt_patterns/pattern_report.h"

#include <benchmark/benchmark.h>

using namespace corvalis;
using namespace corvalis::patterns;

namespace {

ChannelPattern busyPattern()
{
    ChannelPattern p;
    for (int i = 0; i < kSlotsPerWeek; ++i) {
        p.liveHistogram.append(i % 7);
        p.uploadHistogram.append(i % 3);
        p.scheduledHistogram.append(i % 5);
        p.slotCadence.append(SlotClass(i % 6));
        p.pollingProposal.append(SlotClass(i % 5));
        p.proposalConflicts.append(i % 11 == 0 ? SlotConflict::underPoll : SlotConflict::ok);
    }
    p.liveObservations = 200;
    p.uploadObservations = 80;
    p.scheduledObservations = 40;
    const Timestamp now = Timestamp::fromMillis(1'717'400'000'000);
    for (int i = 0; i < 200; ++i) {
        PatternEvent e;
        e.kind = i % 3 == 0 ? QStringLiteral("upload")
            : i % 3 == 1    ? QStringLiteral("scheduled")
                            : QStringLiteral("live");
        e.at = now.addMillis(-qint64(i) * 3'600'000).toLocal();
        p.events.append(e);
    }
    return p;
}

// Everything the report works out before it draws: six histograms, six counts and the local cadence.
void reportPlan(benchmark::State& state)
{
    const ChannelPattern pattern = busyPattern();
    const Timestamp now = Timestamp::fromMillis(1'717'400'000'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(PatternReportPlan::make(pattern, PatternWindow::recent30, now, 330));
}
BENCHMARK(reportPlan)->Unit(benchmark::kMicrosecond);

// What the editor does for one painted slot: the conflicts moved to local time.
void editorRefresh(benchmark::State& state)
{
    const ChannelPattern pattern = busyPattern();
    for (auto _ : state)
        benchmark::DoNotOptimize(permuteSlotsToLocal(pattern.proposalConflicts, -210, SlotConflict::ok));
}
BENCHMARK(editorRefresh)->Unit(benchmark::kMicrosecond);

// Saving: the draft back to UTC, and a round trip.
void draftRoundTrip(benchmark::State& state)
{
    const ChannelPattern pattern = busyPattern();
    for (auto _ : state)
        benchmark::DoNotOptimize(permuteSlotsToUtc(
            permuteSlotsToLocal(pattern.pollingProposal, 345, SlotClass::defaultRate), 345));
}
BENCHMARK(draftRoundTrip)->Unit(benchmark::kMicrosecond);

// One console card: the local histogram, the spark's totals and the summary line.
void channelCard(benchmark::State& state)
{
    const ChannelPattern pattern = busyPattern();
    for (auto _ : state) {
        const QList<qint64> local = toLocalHistogram(pattern.liveHistogram, -300);
        benchmark::DoNotOptimize(hourlyTotals(local));
        benchmark::DoNotOptimize(patternSummary(local, pattern.liveObservations));
    }
}
BENCHMARK(channelCard)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
