// The Watch screen refilters every cell over the whole feed on every change, and re-mines the topics
// every few seconds, all on the UI thread. Each must stay well inside a frame on a busy stream.

#include "app/chat/filter/chat_filter_engine.h"
#include "app/chat/filter/message_text_cache.h"
#include "app/chat/filter/topic_miner.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace corvalis;

namespace {

constexpr qsizetype feedSize = 1000;

const QStringList phrases {
    QStringLiteral("what mic are you using"),
    QStringLiteral("lol"),
    QStringLiteral("W"),
    QStringLiteral("😂😂😂"),
    QStringLiteral("that new gpu looks insane"),
    QStringLiteral("how do I set up obs for this"),
    QStringLiteral("first time catching the stream live, love it"),
    QStringLiteral("is the audio out of sync for anyone else?"),
    QStringLiteral("gg"),
    QStringLiteral("the lighting on the camera is so much better now"),
    QStringLiteral("can you show the settings again"),
    QStringLiteral("price of that keyboard?"),
    QStringLiteral("honestly the build quality on that case is great"),
    QStringLiteral("hello from Brazil"),
    QStringLiteral("aaaaaa"),
    QStringLiteral("this ryzen chip runs hot though"),
    QStringLiteral("anyone know the song name"),
    QStringLiteral("Ich liebe diesen Stream"),
    QStringLiteral("mic sounds a bit quiet today"),
    QStringLiteral("new mic sounds way better than the old one"),
};

// The messages and the ten cell settings that the benchmarks share. The seed is fixed and messages
// are generated in order, so runs are comparable, and a pool of 1000 equals the first 1000
// messages of a larger one.
struct Fixture {
    QList<ChatMessage> pool;
    QStringList authors;
    QList<FilterSettings> cells;

    explicit Fixture(qsizetype poolSize)
    {
        std::mt19937 random(20240301);
        // Every seventh name has a second word, such as "Viewer7 Fan"; the others end in a space,
        // such as "Viewer1 ". Later code picks authors by index, so the order matters.
        for (int i = 0; i < 300; ++i)
            authors.append(
                QStringLiteral("Viewer%1 %2").arg(i).arg(i % 7 == 0 ? QStringLiteral("Fan") : QString()));
        authors[0] = QStringLiteral("Alice");
        for (qsizetype i = 0; i < poolSize; ++i) {
            ChatMessage m;
            m.id = QStringLiteral("LCC.msg-%1-abcdefghijkl").arg(i);
            const int author = int(random() % authors.size());
            m.authorName = authors[author];
            m.authorChannelId = QStringLiteral("UC%1").arg(author);
            QString text = phrases[random() % phrases.size()];
            // About one message in ten mentions one of the first 40 authors by the first word of
            // the name: "Viewer7 Fan" gives "@Viewer7".
            if (random() % 10 == 0)
                text = QStringLiteral("@") + authors[random() % 40].section(u' ', 0, 0) + u' ' + text;
            if (random() % 3 == 0)
                text += u' ' + phrases[random() % phrases.size()];
            m.text = text;
            // Roles follow the author's index, so they agree across an author's messages: Viewer1
            // is the owner and Viewer2 to Viewer6 are moderators. Membership is drawn per message
            // and can differ between two messages of one author.
            m.authorIsOwner = author == 1;
            m.authorIsModerator = author >= 2 && author < 7;
            m.authorIsMember = random() % 5 == 0;
            if (random() % 50 == 0)
                m.eventKind = ChatEventKind::superChat;
            pool.append(m);
        }

        const auto cell = [](ChatLens lens) {
            FilterSettings s;
            s.lens = lens;
            return s;
        };
        FilterSettings spam = cell(ChatLens::all);
        spam.hideSpam = true;
        FilterSettings keyword = cell(ChatLens::all);
        // Capitalised, while the phrases hold "mic" in lower case, so what this cell keeps depends
        // on how the engine treats case.
        keyword.keyword = QStringLiteral("Mic");
        FilterSettings watch = cell(ChatLens::watchList);
        // Takes authors 0, 5, 10 and so on up to 55, in lower case.
        for (int i = 0; i < 12; ++i)
            watch.watchListMembers.append(authors[i * 5].toLower());
        FilterSettings author = cell(ChatLens::all);
        author.author = QStringLiteral("alice");
        FilterSettings audio = cell(ChatLens::all);
        audio.topic = QStringLiteral("Audio");
        audio.hideSpam = true;
        FilterSettings questions = cell(ChatLens::questions);
        questions.hideSpam = true;
        cells = { cell(ChatLens::all), questions, spam, keyword, watch, cell(ChatLens::ownerAndMods),
            cell(ChatLens::paidAndMembers), author, audio, cell(ChatLens::moderators) };
    }

    // Runs the cells one after another over the same feed and cache. The caller decides whether
    // the cache is warm or cold, and the sum gives the benchmarks a result to hold on to.
    qsizetype keptBy(const QList<ChatMessage>& feed, MessageTextCache& cache) const
    {
        qsizetype kept = 0;
        for (const FilterSettings& settings : cells)
            kept += ChatFilterEngine::apply(feed, settings, cache).size();
        return kept;
    }
};

// The steady state: one new message arrives, then every cell refilters the 1000-message feed.
void tenCellsOnANewMessage(benchmark::State& state)
{
    // The 20,000 messages beyond the first feed are the supply of arrivals, so a message returns
    // only long after it has left the feed.
    const Fixture fixture(feedSize + 20000);
    MessageTextCache cache;
    qsizetype start = 0;
    QList<ChatMessage> feed = fixture.pool.mid(0, feedSize);
    // An untimed pass with the same cache, so that the first measured iteration does not start
    // cold.
    fixture.keptBy(feed, cache);
    for (auto _ : state) {
        state.PauseTiming();
        // The first iteration sets start to 1, drops message 0 and appends message 1000, so the
        // feed stays at 1000. The index wraps after 20,000 steps, before it could run off the
        // pool. Moving the feed along is kept out of the measured time.
        start = (start + 1) % (fixture.pool.size() - feedSize);
        feed.removeFirst();
        feed.append(fixture.pool[start + feedSize - 1]);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fixture.keptBy(feed, cache));
    }
}
BENCHMARK(tenCellsOnANewMessage)->Unit(benchmark::kMicrosecond);

// The first paint of a feed nobody has filtered yet (a replay just loaded).
void tenCellsCold(benchmark::State& state)
{
    const Fixture fixture(feedSize);
    for (auto _ : state) {
        // Must be created inside the loop: a cache that outlived an iteration would make the next
        // one warm. Its construction and destruction are therefore part of the measured time.
        MessageTextCache cache;
        benchmark::DoNotOptimize(fixture.keptBy(fixture.pool, cache));
    }
}
BENCHMARK(tenCellsCold)->Unit(benchmark::kMicrosecond);

void topicMinerWindow(benchmark::State& state)
{
    const Fixture fixture(feedSize);
    // Both sets are built before the loop, so only the mining is timed. The ignored words all
    // occur in the phrases, so they do meet text they apply to.
    const QSet<QString> authors(fixture.authors.cbegin(), fixture.authors.cend());
    const QSet<QString> ignored { QStringLiteral("sounds"), QStringLiteral("stream"),
        QStringLiteral("honestly") };
    for (auto _ : state)
        benchmark::DoNotOptimize(TopicMiner::mine(fixture.pool, authors, ignored));
}
BENCHMARK(topicMinerWindow)->Unit(benchmark::kMicrosecond);

} // namespace

// The stock main creates no QCoreApplication, so whatever is measured here has to work without
// one.
BENCHMARK_MAIN();
