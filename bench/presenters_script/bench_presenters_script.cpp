// Reads a generated three-hour caption file of each format (10 000 lines, one every 1.08 s) as the import
// does: the file's bytes decoded as UTF-8, then parsed. The json3 and srv3 files carry one segment per word
// with its own offset, as automatic captions do, which makes them several megabytes. The peak resident
// memory is reported at the end.
//
// Memory freed by one iteration is kept for the next (CORVALIS_BENCH_COLD=1 turns that off): a parse of a
// json3 file touches some 30 MB afresh, and on a busy virtual machine faulting those pages in costs many
// times the parse itself, which would hide what the parser does.

#include "app/features/presenters_script/presenters_script_parser.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

using corvalis::PresentersScriptParser;

constexpr int kLines = 10000;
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

QByteArray srt()
{
    QByteArray out;
    for (int i = 0; i < kLines; ++i) {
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
QByteArray vtt()
{
    QByteArray out = "WEBVTT\nKind: captions\nLanguage: en\n\n";
    for (int i = 0; i < kLines; ++i) {
        const qint64 start = i * kStepMs;
        out += clock(start, '.') + " --> " + clock(start + 1000, '.') + " align:start position:0%\n";
        const QList<QByteArray> words = wordsOf(i);
        for (int k = 0; k < words.size(); ++k)
            out += "<" + clock(start + k * 120, '.') + "><c> " + words[k] + "</c>";
        out += "\n\n";
    }
    return out;
}

QByteArray srv3()
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><timedtext format=\"3\">\n<head>\n"
                     "<ws id=\"0\"/><ws id=\"1\" mh=\"2\" ju=\"0\" sd=\"3\"/>\n<wp id=\"0\"/>\n"
                     "<wp id=\"1\" ap=\"6\" ah=\"20\" av=\"100\" rc=\"2\" cc=\"40\"/>\n</head>\n<body>\n";
    for (int i = 0; i < kLines; ++i) {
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

QByteArray json3()
{
    QByteArray out
        = "{\n  \"wireMagic\": \"pb3\",\n  \"pens\": [ {\n  \n  } ],\n  \"wsWinStyles\": [ {\n  \n  }, {\n"
          "    \"mhModeHint\": 2,\n    \"juJustifCode\": 0,\n    \"sdScrollDir\": 3\n  } ],\n"
          "  \"wpWinPositions\": [ {\n  \n  }, {\n    \"apPoint\": 6,\n    \"ahHorPos\": 20,\n"
          "    \"avVerPos\": 100,\n    \"rcRows\": 2,\n    \"ccCols\": 40\n  } ],\n  \"events\": [ {\n"
          "    \"tStartMs\": 0,\n    \"dDurationMs\": 10800000,\n    \"id\": 1,\n    \"wpWinPosId\": 1,\n"
          "    \"wsWinStyleId\": 1\n  }";
    for (int i = 0; i < kLines; ++i) {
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

void parseFile(benchmark::State& state, const QByteArray& bytes)
{
    qsizetype cues = 0;
    for (auto _ : state) {
        const corvalis::ScriptParseResult result = PresentersScriptParser::parse(QString::fromUtf8(bytes));
        cues = result.count();
        benchmark::DoNotOptimize(cues);
    }
    state.counters["cues"] = double(cues);
    state.counters["MB"] = double(bytes.size()) / 1e6;
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

void BM_srt(benchmark::State& state)
{
    static const QByteArray file = srt();
    parseFile(state, file);
}
void BM_vtt(benchmark::State& state)
{
    static const QByteArray file = vtt();
    parseFile(state, file);
}
void BM_srv3(benchmark::State& state)
{
    static const QByteArray file = srv3();
    parseFile(state, file);
}
void BM_json3(benchmark::State& state)
{
    static const QByteArray file = json3();
    parseFile(state, file);
}

BENCHMARK(BM_srt)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_vtt)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_srv3)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_json3)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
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
