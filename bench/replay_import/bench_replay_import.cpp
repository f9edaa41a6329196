// Imports generated evening-long replays, as a user's one-shot import does and repeated in one process, and
// compares each with a floor: simdjson on-demand reading the same mapped bytes and touching only each
// entry's id, on one thread, which no reader of this text can beat on one core.
//
// The headline figures are cold: each run is a fresh process (this program started again with --cold), so
// the heap, the parser's buffers and the mapping start empty, as in the app. The warm figures repeat the
// same work in one process. The file itself is in the system's file cache in both.
//
//   bench_replay_import                    all forms, cold and warm, then the summary
//   bench_replay_import FILE               imports FILE once and says what it found
//   bench_replay_import --generate=PATH    writes the generated yt-dlp replay (--generate-array=PATH: the
//                                          chat-downloader form)

#include "app/chat/replay/large_pages.h"
#include "app/chat/replay/replay_importer.h"
#include "bench/replay_import/replay_generator.h"

#include <benchmark/benchmark.h>
// The floor is measured with the same JSON library the importer uses.
#include <simdjson.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using corvalis::ReplayFileImport;
using corvalis::ReplayImporter;
using Clock = std::chrono::steady_clock;

constexpr int generatedEntries = 100000;
constexpr int coldRuns = 5;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The file mapped as the importer maps it.
class Mapped {
public:
    explicit Mapped(const char* path)
        : file_(QString::fromLocal8Bit(path))
    {
        if (!file_.open(QIODevice::ReadOnly) || !(data_ = file_.map(0, file_.size()))) {
            std::fprintf(stderr, "cannot map %s\n", path);
            std::exit(1);
        }
    }
    std::string_view text() const { return { reinterpret_cast<const char*>(data_), size_t(file_.size()) }; }

private:
    QFile file_;
    uchar* data_ = nullptr;
};

// The first "\r" or "\n", sixteen bytes at a time as the importer looks for it.
const char* lineEnd(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, newline), _mm_cmpeq_epi8(bytes, carriageReturn)));
        if (mask)
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// Calls onLine(view) for each non-empty line, padded in place by the text after it or copied near the end.
template <typename F> void forEachLine(std::string_view text, F&& onLine)
{
    simdjson::padded_string copy;
    const char* const end = text.data() + text.size();
    const char* p = text.data();
    while (p < end) {
        const char* stop = lineEnd(p, end);
        const std::string_view line(p, size_t(stop - p));
        p = stop < end && *stop == '\r' && stop + 1 < end && stop[1] == '\n' ? stop + 2 : stop + 1;
        if (line.empty())
            continue;
        const size_t room = size_t(end - line.data());
        if (room - line.size() >= simdjson::SIMDJSON_PADDING) {
            onLine(simdjson::padded_string_view(line.data(), line.size(), room));
        } else {
            copy = simdjson::padded_string(line.data(), line.size());
            onLine(simdjson::padded_string_view(copy));
        }
    }
}

// The on-demand floor: each line parsed in place, down to the first action's renderer id. It checks the
// bytes but not the grammar of what it passes over, which the importer must (a line that is not JSON is
// skipped), so it is lower than any reader that keeps to the rules can go.
std::size_t linesOnDemandFloor(std::string_view text)
{
    namespace od = simdjson::ondemand;
    od::parser parser;
    std::size_t touched = 0;
    forEachLine(text, [&](simdjson::padded_string_view view) {
        od::document doc;
        if (parser.iterate(view).get(doc))
            return;
        od::object item;
        if (doc["replayChatItemAction"]["actions"].at(0)["addChatItemAction"]["item"].get_object().get(item))
            return;
        for (auto member : item) {
            od::field field;
            if (std::move(member).get(field))
                break;
            std::string_view id;
            if (!field.value()["id"].get_string().get(id))
                touched += id.size();
            break;
        }
    });
    return touched;
}

// The parse floor: each line parsed and checked whole by simdjson's own parser, which is what the importer
// has to do before it reads a line, down to the same id.
std::size_t linesParseFloor(std::string_view text)
{
    simdjson::dom::parser parser;
    std::size_t touched = 0;
    forEachLine(text, [&](simdjson::padded_string_view view) {
        simdjson::dom::element doc;
        if (parser.parse(view.data(), view.length(), false).get(doc))
            return;
        std::string_view id;
        simdjson::dom::object item;
        if (doc["replayChatItemAction"]["actions"].at(0)["addChatItemAction"]["item"].get_object().get(item))
            return;
        for (auto [key, value] : item) {
            if (!value["id"].get_string().get(id))
                touched += id.size();
            break;
        }
    });
    return touched;
}

// The whole array as one document (a single document needs its padding, so the text is copied once),
// down to each item's id: on demand, and parsed and checked whole.
std::size_t arrayOnDemandFloor(std::string_view text)
{
    namespace od = simdjson::ondemand;
    od::parser parser;
    const simdjson::padded_string copy(text.data(), text.size());
    od::document doc;
    od::array items;
    if (parser.iterate(copy).get(doc) || doc.get_array().get(items))
        return 0;
    std::size_t touched = 0;
    for (auto entry : items) {
        std::string_view id;
        if (!entry["message_id"].get_string().get(id))
            touched += id.size();
    }
    return touched;
}

bool isArray(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '[';
}

std::size_t arrayParseFloor(std::string_view text)
{
    simdjson::dom::parser parser;
    const simdjson::padded_string copy(text.data(), text.size());
    simdjson::dom::array items;
    if (parser.parse(copy).get_array().get(items))
        return 0;
    std::size_t touched = 0;
    for (simdjson::dom::element item : items) {
        std::string_view id;
        if (!item["message_id"].get_string().get(id))
            touched += id.size();
    }
    return touched;
}

// "parse": simdjson's own parser, checking every byte as the importer must; "on-demand": touching only the
// ids, checking less.
std::size_t floorOf(std::string_view text, bool parse)
{
    if (isArray(text))
        return parse ? arrayParseFloor(text) : arrayOnDemandFloor(text);
    return parse ? linesParseFloor(text) : linesOnDemandFloor(text);
}

// The result is kept to the end of the process, which frees it, as a user's import is kept while its replay
// is shown: freeing it is no part of the import (the warm runs leave it out too).
std::size_t importFile(const char* path)
{
    static ReplayFileImport import;
    import = ReplayImporter::parseFile(QString::fromLocal8Bit(path));
    if (import.outcome != ReplayFileImport::Outcome::read) {
        std::fprintf(stderr, "cannot import %s\n", path);
        std::exit(1);
    }
    return std::size_t(import.result.count());
}

// Writes `bytes` of memory the process never had, as the import does with its results: in large pages the
// way the importer asks for them, or in the allocator's ordinary pages. On a virtual machine what a fresh
// page costs changes from one day to the next, and with it every ratio of the import to a floor that writes
// nothing, so the summary prints it beside them.
std::size_t touchFreshMemory(std::size_t bytes, bool large)
{
    char* memory
        = static_cast<char*>(large ? corvalis::replay::LargePages::allocate(bytes) : std::malloc(bytes));
    if (!memory)
        std::exit(1);
    for (std::size_t at = 0; at < bytes; at += 4096)
        memory[at] = 1;
    benchmark::DoNotOptimize(memory);
    return bytes;
}

// One cold run, in the fresh process: prints the milliseconds of the work itself. Whatever it leaves is
// freed by the process's exit, as a user's import is not freed while its replay is shown.
int coldRun(const char* what, const char* path)
{
    const auto start = Clock::now();
    std::size_t n = 0;
    if (std::strcmp(what, "import") == 0) {
        n = importFile(path);
    } else if (const bool large = std::strcmp(what, "large-pages") == 0;
               large || std::strcmp(what, "small-pages") == 0) {
        // `path` is the size, in megabytes.
        n = touchFreshMemory(std::strtoul(path, nullptr, 10) << 20, large);
    } else {
        const Mapped mapped(path);
        n = floorOf(mapped.text(), std::strcmp(what, "parse") == 0);
    }
    const double ms = msSince(start);
    // This process's own peak: after posix_spawn, the rusage peak still counts the parent's memory.
    long peakKb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            peakKb = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    std::printf("%.3f %ld %zu\n", ms, peakKb, n);
    std::fflush(stdout);
    std::_Exit(0);
}

struct ColdFigure {
    double ms = 0; // the work in the fresh process, median
    double processMs = 0; // the whole process, start to exit, median
    double cpuMs = 0; // user and system time of the whole process, median
    long peakKb = 0; // the largest peak resident memory of the runs
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

ColdFigure cold(const std::string& self, const char* what, const std::string& path)
{
    std::vector<double> ms, processMs, cpuMs;
    ColdFigure figure;
    for (int run = 0; run < coldRuns; ++run) {
        int out[2];
        if (pipe(out) != 0)
            std::exit(1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string whatArg = std::string("--cold=") + what;
        char* argv[]
            = { const_cast<char*>(self.c_str()), whatArg.data(), const_cast<char*>(path.c_str()), nullptr };
        pid_t pid = 0;
        const auto start = Clock::now();
        if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) != 0) {
            std::perror("posix_spawn");
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string reply;
        char buffer[256];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            reply.append(buffer, size_t(n));
        close(out[0]);
        int status = 0;
        rusage usage {};
        wait4(pid, &status, 0, &usage);
        processMs.push_back(msSince(start));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "cold run failed\n");
            std::exit(1);
        }
        char* rest = nullptr;
        ms.push_back(std::strtod(reply.c_str(), &rest));
        figure.peakKb = std::max(figure.peakKb, std::strtol(rest, nullptr, 10));
        cpuMs.push_back(double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    }
    figure.ms = median(ms);
    figure.processMs = median(processMs);
    figure.cpuMs = median(cpuMs);
    return figure;
}

// Keeps the medians of the repeated runs so that they can be printed beside the cold ones.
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
    const auto start = Clock::now();
    const ReplayFileImport import = ReplayImporter::parseFile(QString::fromLocal8Bit(path));
    const double ms = msSince(start);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("file: %s (%.1f MB)\n", path, double(QFile(QString::fromLocal8Bit(path)).size()) / 1e6);
    if (import.outcome != ReplayFileImport::Outcome::read) {
        std::printf("unreadable: %s\n", qPrintable(import.error));
        return 1;
    }
    const corvalis::ReplayImportResult& result = import.result;
    std::printf("messages: %lld\nskipped: %lld\nformat: %s\n", qlonglong(result.count()),
        qlonglong(result.skipped), result.format ? qPrintable(toString(*result.format)) : "none");
    std::printf("import: %.1f ms\npeak memory: %.1f MB\n", ms, double(usage.ru_maxrss) / 1024);
    return 0;
}

struct Form {
    std::string name;
    std::string path;
    double megabytes = 0;
};

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cold=", 7) == 0 && i + 1 < argc)
            return coldRun(argv[i] + 7, argv[i + 1]);
        if (std::strncmp(argv[i], "--generate=", 11) == 0) {
            const std::size_t bytes = corvalis::bench::ReplayGenerator::write(argv[i] + 11, generatedEntries);
            std::printf("wrote %s, %.1f MB\n", argv[i] + 11, double(bytes) / 1e6);
            return 0;
        }
        if (std::strncmp(argv[i], "--generate-array=", 17) == 0) {
            const std::size_t bytes
                = corvalis::bench::ReplayGenerator::writeChatDownloader(argv[i] + 17, generatedEntries);
            std::printf("wrote %s, %.1f MB\n", argv[i] + 17, double(bytes) / 1e6);
            return 0;
        }
        if (argv[i][0] != '-')
            return importOneFile(argv[i]);
    }

    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    std::vector<Form> forms;
    {
        const std::string lf = dir.filePath(QStringLiteral("live_chat.json")).toStdString();
        corvalis::bench::ReplayGenerator::write(lf, generatedEntries);
        // The same lines ending in "\r\n" and in "\r" (JSON text holds no raw line end of its own).
        std::ifstream in(lf, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string crlf, cr = text;
        crlf.reserve(text.size() + generatedEntries);
        for (char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        std::replace(cr.begin(), cr.end(), '\n', '\r');
        // Written again in one go, like the other two: how a file was written changes how its pages sit in
        // the cache, and with it what mapping the file costs the floor.
        std::ofstream(lf, std::ios::binary | std::ios::trunc)
            .write(text.data(), std::streamsize(text.size()));
        forms.push_back({ "yt-dlp lines, LF", lf, double(text.size()) / 1e6 });
        for (const auto& [name, body] :
            { std::pair { "yt-dlp lines, CRLF", &crlf }, { "yt-dlp lines, CR", &cr } }) {
            const std::string path
                = dir.filePath(QString::fromLatin1(name).remove(u' ').remove(u',')).toStdString();
            std::ofstream(path, std::ios::binary).write(body->data(), std::streamsize(body->size()));
            forms.push_back({ name, path, double(body->size()) / 1e6 });
        }
        const std::string array = dir.filePath(QStringLiteral("chat.json")).toStdString();
        const std::size_t bytes
            = corvalis::bench::ReplayGenerator::writeChatDownloader(array, generatedEntries);
        forms.push_back({ "chat-downloader array", array, double(bytes) / 1e6 });
    }
    std::printf("generated %d entries per form; simdjson stage 1: %s; %d cores usable; load average %.1f\n",
        generatedEntries, simdjson::get_active_implementation()->name().c_str(), QThread::idealThreadCount(),
        [] {
            double load[1] = { 0 };
            getloadavg(load, 1);
            return load[0];
        }());

    // Warm: repeated in this process.
    std::vector<std::unique_ptr<Mapped>> mapped;
    for (const Form& form : forms) {
        mapped.push_back(std::make_unique<Mapped>(form.path.c_str()));
        const std::string_view text = mapped.back()->text();
        for (const bool parse : { true, false }) {
            benchmark::RegisterBenchmark(
                ((parse ? "warm parse floor: " : "warm on-demand floor: ") + form.name).c_str(),
                [text, parse](benchmark::State& state) {
                    for (auto _ : state)
                        benchmark::DoNotOptimize(floorOf(text, parse));
                    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
                })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
        benchmark::RegisterBenchmark(("warm import: " + form.name).c_str(),
            [path = form.path, text](benchmark::State& state) {
                for (auto _ : state) {
                    ReplayFileImport import = ReplayImporter::parseFile(QString::fromStdString(path));
                    state.PauseTiming(); // freeing the messages is not part of the import
                    benchmark::DoNotOptimize(import.result.count());
                    import = {};
                    state.ResumeTiming();
                }
                state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
            })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Cold: each run a fresh process.
    const std::string self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
    std::printf(
        "\nCOLD = a fresh process per run (median of %d), the headline; WARM = repeated in one process "
        "(median of 5).\n"
        "PARSE FLOOR = simdjson's parser checking each entry whole (as the importer must), one thread; "
        "ON-DEMAND FLOOR = simdjson on-demand touching only each entry's id, one thread. Both read the "
        "same mapped bytes.\n"
        "Times are the work inside the process; cpu = user + system time of the whole process; peak "
        "memory = the largest peak resident set of the cold runs.\n\n",
        coldRuns);
    std::printf("%-22s %6s | %-44s | %-35s | %s\n", "form", "MB",
        "COLD: import / parse floor / on-demand floor", "WARM: import / parse / on-demand",
        "peak memory, cold import");
    for (const Form& form : forms) {
        const ColdFigure import = cold(self, "import", form.path);
        const ColdFigure parse = cold(self, "parse", form.path);
        const ColdFigure onDemand = cold(self, "on-demand", form.path);
        const double warmImport = reporter.medianMs["warm import: " + form.name];
        const double warmParse = reporter.medianMs["warm parse floor: " + form.name];
        const double warmOnDemand = reporter.medianMs["warm on-demand floor: " + form.name];
        std::printf(
            "%-22s %6.1f | %6.0f / %6.0f / %6.0f ms = %4.2f x / %4.2f x | %5.0f / %5.0f / %5.0f ms = %4.2f x "
            "| %.1f MB = %.2f x the file\n",
            form.name.c_str(), form.megabytes, import.ms, parse.ms, onDemand.ms, import.ms / parse.ms,
            import.ms / onDemand.ms, warmImport, warmParse, warmOnDemand, warmImport / warmParse,
            double(import.peakKb) / 1024, double(import.peakKb) * 1024 / (form.megabytes * 1e6));
        std::printf("%-22s %6s | cpu %6.0f / %6.0f / %6.0f ms; whole processes %6.0f / %6.0f / %6.0f ms\n",
            "", "", import.cpuMs, parse.cpuMs, onDemand.cpuMs, import.processMs, parse.processMs,
            onDemand.processMs);
    }
    // About what a one-thread import of the lines keeps of its own.
    const char* freshMegabytes = "72";
    const ColdFigure large = cold(self, "large-pages", freshMegabytes);
    const ColdFigure small = cold(self, "small-pages", freshMegabytes);
    std::printf("\nfresh memory on this machine now, cold: %s MB written to new pages takes %.0f ms in large "
                "pages (as the import's results), %.0f ms in 4 KB pages; the floors write none\n",
        freshMegabytes, large.ms, small.ms);
    std::printf(
        "\ntargets for the yt-dlp lines: cold import <= 1.3 x the floor on 8 cores, <= 2 x on one core "
        "(taskset -c 0); peak memory <= 1.5 x the file for both forms\n");
    return 0;
}
