// Reads generated caption files of each format as the import does (the file's bytes handed to
// PresentersScriptParser::parseUtf8): three hours (10 000 lines, one every 1.08 s)
// and thirty hours (100 000 lines). The json3 and srv3 files carry one segment per word with its own
// offset, as automatic captions do, which makes them several megabytes. Also one SubRip cue of nothing but
// "&amp;", of 1 MB and of 4 MB: the time per megabyte must stay the same.
//
//   bench_presenters_script            the timings, then the peak resident memory of the whole run
//   bench_presenters_script --memory   the import's peak memory per format and size, each in a fresh
//                                      process, as a multiple of the file's size; then the same for the
//                                      hardest shapes the import admits (script_shapes.h), such as one
//                                      SubRip cue of 32 million one-character lines
//
// Memory freed by one iteration is kept for the next (CORVALIS_BENCH_COLD=1 turns that off): a parse of a
// json3 file touches some 30 MB afresh, and on a busy virtual machine faulting those pages in costs many
// times the parse itself, which would hide what the parser does.

#include "app/features/presenters_script/presenters_script_parser.h"
#include "bench/presenters_script/script_shapes.h"
#include "tests/support/proc_status.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <QFile>

#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

extern char** environ;

namespace {

using corvalis::PresentersScriptParser;

constexpr int kThreeHours = 10000;
constexpr int kThirtyHours = 100000;
constexpr qint64 kStepMs = 1080;

const char* const kWords[] = { "so", "today", "we", "are", "going", "to", "talk", "about", "the", "new",
    "release", "and", "what", "it", "means", "for", "everyone", "watching", "right", "now" };

// 5 to 9 words, varied by line.
QList<QByteArray> wordsOf(int line)
{
    QList<QByteArray> words;
    const int count = 5 + line % 5;
    for (int k = 0; k < count; ++k)
        words.append(kWords[(line * 7 + k * 3) % 20]);
    return words;
}

QByteArray clock(qint64 ms, char decimal)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld%c%03lld", ms / 3600000, ms / 60000 % 60,
        ms / 1000 % 60, decimal, ms % 1000);
    return buffer;
}

QByteArray srt(int lines)
{
    QByteArray out;
    for (int i = 0; i < lines; ++i) {
        const qint64 start = i * kStepMs;
        out += QByteArray::number(i + 1) + "\r\n" + clock(start, ',') + " --> " + clock(start + 1000, ',')
            + "\r\n";
        const QList<QByteArray> words = wordsOf(i);
        for (int k = 0; k < words.size(); ++k)
            out += words[k] + (k == words.size() / 2 ? "\r\n" : k + 1 < words.size() ? " " : "");
        out += "\r\n\r\n";
    }
    return out;
}

// As yt-dlp writes automatic captions: inline word timestamps and class tags.
QByteArray vtt(int lines)
{
    QByteArray out = "WEBVTT\nKind: captions\nLanguage: en\n\n";
    for (int i = 0; i < lines; ++i) {
        const qint64 start = i * kStepMs;
        out += clock(start, '.') + " --> " + clock(start + 1000, '.') + " align:start position:0%\n";
        const QList<QByteArray> words = wordsOf(i);
        for (int k = 0; k < words.size(); ++k)
            out += "<" + clock(start + k * 120, '.') + "><c> " + words[k] + "</c>";
        out += "\n\n";
    }
    return out;
}

QByteArray srv3(int lines)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><timedtext format=\"3\">\n<head>\n"
                     "<ws id=\"0\"/><ws id=\"1\" mh=\"2\" ju=\"0\" sd=\"3\"/>\n<wp id=\"0\"/>\n"
                     "<wp id=\"1\" ap=\"6\" ah=\"20\" av=\"100\" rc=\"2\" cc=\"40\"/>\n</head>\n<body>\n";
    for (int i = 0; i < lines; ++i) {
        const qint64 start = i * kStepMs;
        out += "<w t=\"" + QByteArray::number(start) + "\" id=\"1\" wp=\"1\" ws=\"1\"/>\n";
        out += "<p t=\"" + QByteArray::number(start) + "\" d=\"2160\" w=\"1\">";
        const QList<QByteArray> words = wordsOf(i);
        for (int k = 0; k < words.size(); ++k) {
            out += "<s" + (k == 0 ? QByteArray() : " t=\"" + QByteArray::number(k * 120) + "\"")
                + " ac=\"0\">" + (k == 0 ? "" : " ") + words[k] + "</s>";
        }
        out += "</p>\n<p t=\"" + QByteArray::number(start + 1000) + "\" d=\"80\" w=\"1\" a=\"1\">\n</p>\n";
    }
    out += "</body>\n</timedtext>\n";
    return out;
}

QByteArray json3(int lines)
{
    QByteArray out
        = "{\n  \"wireMagic\": \"pb3\",\n  \"pens\": [ {\n  \n  } ],\n  \"wsWinStyles\": [ {\n  \n  }, {\n"
          "    \"mhModeHint\": 2,\n    \"juJustifCode\": 0,\n    \"sdScrollDir\": 3\n  } ],\n"
          "  \"wpWinPositions\": [ {\n  \n  }, {\n    \"apPoint\": 6,\n    \"ahHorPos\": 20,\n"
          "    \"avVerPos\": 100,\n    \"rcRows\": 2,\n    \"ccCols\": 40\n  } ],\n  \"events\": [ {\n"
          "    \"tStartMs\": 0,\n    \"dDurationMs\": 10800000,\n    \"id\": 1,\n    \"wpWinPosId\": 1,\n"
          "    \"wsWinStyleId\": 1\n  }";
    for (int i = 0; i < lines; ++i) {
        const qint64 start = i * kStepMs;
        out += ", {\n    \"tStartMs\": " + QByteArray::number(start) + ",\n    \"dDurationMs\": 2160,\n"
            + "    \"wWinId\": 1,\n    \"segs\": [ ";
        const QList<QByteArray> words = wordsOf(i);
        for (int k = 0; k < words.size(); ++k) {
            out += QByteArray(k == 0 ? "" : ", ") + "{\n      \"utf8\": \"" + (k == 0 ? "" : " ") + words[k]
                + "\"" + (k == 0 ? QByteArray() : ",\n      \"tOffsetMs\": " + QByteArray::number(k * 120))
                + ",\n      \"acAsrConf\": 0\n    }";
        }
        out += " ]\n  }, {\n    \"tStartMs\": " + QByteArray::number(start + 1000)
            + ",\n    \"dDurationMs\": 80,\n    \"wWinId\": 1,\n    \"aAppend\": 1,\n"
              "    \"segs\": [ {\n      \"utf8\": \"\\n\"\n    } ]\n  }";
    }
    out += " ]\n}\n";
    return out;
}

QByteArray generate(const std::string& format, int lines)
{
    if (format == "srt")
        return srt(lines);
    if (format == "vtt")
        return vtt(lines);
    if (format == "srv3")
        return srv3(lines);
    return json3(lines);
}

// One SubRip cue whose text is "&amp;" over and over, about `bytes` long.
QByteArray entityCue(qsizetype bytes)
{
    QByteArray out = "1\n00:00:01,000 --> 00:00:02,000\n";
    out.reserve(bytes + 64);
    while (out.size() + 5 <= bytes)
        out += "&amp;";
    return out;
}

void parseFile(benchmark::State& state, const QByteArray& bytes)
{
    qsizetype cues = 0;
    for (auto _ : state) {
        const corvalis::ScriptParseResult result = PresentersScriptParser::parseUtf8(bytes);
        cues = result.count();
        benchmark::DoNotOptimize(cues);
    }
    state.counters["cues"] = double(cues);
    state.counters["MB"] = double(bytes.size()) / 1e6;
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

void BM_file(benchmark::State& state, const char* format)
{
    static std::map<std::pair<std::string, int>, QByteArray> files;
    QByteArray& file = files[{ format, int(state.range(0)) }];
    if (file.isEmpty())
        file = generate(format, int(state.range(0)));
    parseFile(state, file);
}

// Arg: the cue's size in MiB.
void BM_entities(benchmark::State& state)
{
    const QByteArray file = entityCue(qsizetype(state.range(0)) << 20);
    parseFile(state, file);
}

// The hardest shapes the import admits (script_shapes.h).
void BM_shape(benchmark::State& state)
{
    const corvalis::bench::ScriptShape shape = corvalis::bench::kScriptShapes[state.range(0)];
    state.SetLabel(corvalis::bench::scriptShapeName(shape));
    parseFile(state, corvalis::bench::generateScriptShape(shape));
}

#define CAPTION_BENCHMARK(format)                                                                            \
    BENCHMARK_CAPTURE(BM_file, format, #format)                                                              \
        ->Arg(kThreeHours)                                                                                   \
        ->Arg(kThirtyHours)                                                                                  \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->Repetitions(5)                                                                                     \
        ->ReportAggregatesOnly(true)
CAPTION_BENCHMARK(srt);
CAPTION_BENCHMARK(vtt);
CAPTION_BENCHMARK(srv3);
CAPTION_BENCHMARK(json3);
BENCHMARK(BM_shape)
    ->DenseRange(0, std::size(corvalis::bench::kScriptShapes) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_entities)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// In a fresh process: the file generated, then read as the import reads it, with the peak resident memory
// from just before the file is read (its bytes counted: the import holds them) to the end of the parse.
// `format` "shape" reads the shape numbered `lines`.
int measureOne(const std::string& format, int lines)
{
    const bool shape = format == "shape";
    QByteArray bytes = shape ? corvalis::bench::generateScriptShape(corvalis::bench::ScriptShape(lines))
                             : generate(format, lines);
    const double size = double(bytes.size());
    // The generator's own garbage goes back first, so that it is not counted.
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const qint64 before = corvalis::testing::procStatus("VmRSS:") - qint64(size / 1024);
    const corvalis::ScriptParseResult result = PresentersScriptParser::parseUtf8(std::move(bytes));
    const double peak = double(corvalis::testing::procStatus("VmHWM:") - before) * 1024;
    if (shape) {
        std::printf("%-20s %8.1f MB %7lld cues  peak %8.1f MB  %.2fx the file\n",
            corvalis::bench::scriptShapeName(corvalis::bench::ScriptShape(lines)), size / 1e6,
            qlonglong(result.count()), peak / 1e6, peak / size);
        return 0;
    }
    std::printf("%-6s %7d lines %8.1f MB %7lld cues  peak %8.1f MB  %.2fx the file\n", format.c_str(), lines,
        size / 1e6, qlonglong(result.count()), peak / 1e6, peak / size);
    return 0;
}

int spawnChild(const char* self, const std::string& arg)
{
    char* argv[] = { const_cast<char*>(self), const_cast<char*>(arg.c_str()), nullptr };
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0)
        return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    return 0;
}

int measureAll(const char* self)
{
    for (const char* format : { "srt", "vtt", "srv3", "json3" }) {
        for (const int lines : { kThreeHours, kThirtyHours }) {
            if (spawnChild(self, std::string("--memory-child=") + format + ":" + std::to_string(lines)) != 0)
                return 1;
        }
    }
    for (const corvalis::bench::ScriptShape shape : corvalis::bench::kScriptShapes) {
        if (spawnChild(self, "--memory-child=shape:" + std::to_string(int(shape))) != 0)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--memory") == 0)
        return measureAll(argv[0]);
    if (argc == 2 && std::strncmp(argv[1], "--memory-child=", 15) == 0) {
        const std::string spec = argv[1] + 15;
        const size_t colon = spec.find(':');
        return measureOne(spec.substr(0, colon), std::stoi(spec.substr(colon + 1)));
    }
    if (!std::getenv("CORVALIS_BENCH_COLD")) {
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}
