// Reads a generated evening-long yt-dlp replay two ways: simdjson on-demand touching only each line's
// renderer id (the floor no reader of this text can beat), and the full import. With a path argument it
// imports that file instead and reports what it found; --generate=PATH writes the generated replay there.

#include "app/features/chat/replay/replay_importer.h"
#include "bench/replay_import/replay_generator.h"

#include <benchmark/benchmark.h>
// The floor is measured with the same JSON library the importer uses.
#include <simdjson.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

using corvalis::ReplayImporter;
using corvalis::ReplayImportResult;

constexpr int generatedLines = 100000;

long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return file.readAll();
}

// Splits into lines and pads as the importer does, then walks to the first action's renderer id.
std::size_t onDemandFloor(std::string_view text)
{
    namespace od = simdjson::ondemand;
    od::parser parser;
    simdjson::padded_string copy;
    std::size_t touched = 0;
    const char* const end = text.data() + text.size();
    const char* p = text.data();
    while (p < end) {
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = newline ? newline : end;
        const std::string_view line(p, size_t(lineEnd - p));
        p = lineEnd + 1;
        if (line.empty())
            continue;
        simdjson::padded_string_view view;
        const size_t room = size_t(end - line.data());
        if (room - line.size() >= simdjson::SIMDJSON_PADDING) {
            view = simdjson::padded_string_view(line.data(), line.size(), room);
        } else {
            copy = simdjson::padded_string(line.data(), line.size());
            view = copy;
        }
        od::document doc;
        if (parser.iterate(view).get(doc))
            continue;
        od::object item;
        if (doc["replayChatItemAction"]["actions"].at(0)["addChatItemAction"]["item"].get_object().get(item))
            continue;
        for (auto member : item) {
            od::field field;
            if (std::move(member).get(field))
                break;
            std::string_view id;
            if (!field.value()["id"].get_string().get(id))
                touched += id.size();
            break;
        }
    }
    return touched;
}

// Keeps the medians of the repeated runs so the ratio can be printed at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medianMs;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medianMs[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

int importOneFile(const char* path)
{
    const QByteArray text = readFile(QString::fromLocal8Bit(path));
    const long before = peakRssKb();
    const auto start = std::chrono::steady_clock::now();
    const ReplayImportResult result = ReplayImporter::parse(QByteArrayView(text));
    const auto stop = std::chrono::steady_clock::now();
    std::printf("file: %s (%.1f MB)\n", path, double(text.size()) / 1e6);
    std::printf("messages: %lld\nskipped: %lld\nformat: %s\n", qlonglong(result.count()),
        qlonglong(result.skipped), result.format ? qPrintable(toString(*result.format)) : "none");
    std::printf("import: %.1f ms\n", std::chrono::duration<double, std::milli>(stop - start).count());
    std::printf("peak memory: %.1f MB (%.1f MB after reading the file)\n", double(peakRssKb()) / 1024,
        double(before) / 1024);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--generate=", 11) == 0) {
            const std::size_t bytes = corvalis::bench::ReplayGenerator::write(argv[i] + 11, generatedLines);
            std::printf("wrote %s, %.1f MB\n", argv[i] + 11, double(bytes) / 1e6);
            return 0;
        }
        if (argv[i][0] != '-')
            return importOneFile(argv[i]);
    }

    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live_chat.json"));
    const std::size_t bytes = corvalis::bench::ReplayGenerator::write(path.toStdString(), generatedLines);
    const QByteArray text = readFile(path);
    const std::string_view view(text.constData(), size_t(text.size()));
    std::printf("generated %d lines, %.1f MB; simdjson stage 1: %s\n", generatedLines, double(bytes) / 1e6,
        simdjson::get_active_implementation()->name().c_str());
    const long rssWithFile = peakRssKb();
    // The peak of one import, before the repetitions below add the allocator's leftovers between runs.
    const qsizetype messages = ReplayImporter::parse(QByteArrayView(text)).count();
    const long rssOneImport = peakRssKb();

    benchmark::RegisterBenchmark("onDemandFloor",
        [&](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(onDemandFloor(view));
            state.SetBytesProcessed(std::int64_t(state.iterations()) * text.size());
        })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("fullImport",
        [&](benchmark::State& state) {
            for (auto _ : state) {
                ReplayImportResult result = ReplayImporter::parse(QByteArrayView(text));
                state.PauseTiming(); // freeing the messages is not part of the import
                benchmark::DoNotOptimize(result.count());
                result = {};
                state.ResumeTiming();
            }
            state.SetBytesProcessed(std::int64_t(state.iterations()) * text.size());
        })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double floor = reporter.medianMs["onDemandFloor"];
    const double full = reporter.medianMs["fullImport"];
    std::printf("\nmessages per import: %lld\n", qlonglong(messages));
    if (floor > 0)
        std::printf("median floor %.1f ms, median import %.1f ms, ratio %.2f (target <= 3)\n", floor, full,
            full / floor);
    std::printf("peak memory of one import: %.1f MB = %.2f x the file (%.1f MB with just the file read); "
                "%.1f MB after all runs\n",
        double(rssOneImport) / 1024, double(rssOneImport) * 1024 / double(bytes), double(rssWithFile) / 1024,
        double(peakRssKb()) / 1024);
    return 0;
}
