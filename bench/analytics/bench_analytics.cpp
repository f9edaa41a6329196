// The charts view analyses the held videos afresh each time it is shown, on the UI thread: several years of
// a busy channel must stay well inside a frame or two (target: 20 ms for 5,000 videos).

#include "app/features/analytics/chart_geometry.h"
#include "app/features/analytics/video_stats_analytics.h"
#include "app/features/analytics/video_stats_csv.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace corvalis;

namespace {

QList<VideoStat> channel(int count)
{
    std::mt19937 random(7);
    std::lognormal_distribution<double> views(9.0, 1.4);
    std::uniform_int_distribution<int> length(20, 3 * 3600);
    std::uniform_int_distribution<int> gapMinutes(60, 2 * 24 * 60);
    QList<VideoStat> videos;
    qint64 at = Timestamp::parseIso(u"2019-01-01T00:00:00Z")->millis();
    for (int i = 0; i < count; ++i) {
        at += qint64(gapMinutes(random)) * 60'000;
        VideoStat v;
        v.videoId = QStringLiteral("v%1").arg(i);
        v.title = QStringLiteral("Video number %1").arg(i);
        v.publishedAt = Timestamp::fromMillis(at);
        if (i % 50 != 0) // a few hidden counts
            v.viewCount = qint64(views(random));
        v.likeCount = v.viewCount ? std::optional<qint64>(*v.viewCount / 25) : std::nullopt;
        v.commentCount = i % 3 == 0 ? std::optional<qint64>(i % 200) : std::nullopt;
        v.durationSeconds = length(random);
        videos.append(v);
    }
    // The backend answers newest first.
    std::reverse(videos.begin(), videos.end());
    return videos;
}

void BM_Analyse(benchmark::State& state)
{
    const QList<VideoStat> videos = channel(int(state.range(0)));
    for (auto _ : state) {
        ChannelAnalytics result = VideoStatsAnalytics::analyse(videos);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_Analyse)->Arg(5000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// Everything the charts view computes for one showing: the analysis and the marks of the four charts.
void BM_AnalyseAndLayOut(benchmark::State& state)
{
    const QList<VideoStat> videos = channel(int(state.range(0)));
    for (auto _ : state) {
        const ChannelAnalytics a = VideoStatsAnalytics::analyse(videos);
        const QSizeF size(900, 200);
        auto weekly = chart_geometry::weeklyViews(a.weeks, size);
        auto cadence = chart_geometry::cadence(a.weeks, size);
        auto scatter = chart_geometry::scatter(a.points, size);
        auto engagement = chart_geometry::engagement(a.weeks, size);
        benchmark::DoNotOptimize(weekly);
        benchmark::DoNotOptimize(cadence);
        benchmark::DoNotOptimize(scatter);
        benchmark::DoNotOptimize(engagement);
    }
}
BENCHMARK(BM_AnalyseAndLayOut)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

void BM_Csv(benchmark::State& state)
{
    const QList<VideoStat> videos = channel(int(state.range(0)));
    const Timestamp now = Timestamp::parseIso(u"2024-06-01T00:00:00Z").value();
    for (auto _ : state) {
        QString csv = VideoStatsCsv::build(videos, VideoRank::viewsPerDay, now);
        benchmark::DoNotOptimize(csv);
    }
}
BENCHMARK(BM_Csv)->Arg(5000)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
