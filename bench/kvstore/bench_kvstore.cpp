// What one settings change costs the UI thread on a store the size a busy user's grows to: 2,000 avatar
// addresses, 300 subscriptions and 500 moderators of one channel, about 340 KB in all. Target: a single
// setting stored in at most 1 ms (median).
//
// The store's files go to the current folder (so a real disk, not a memory file system, is measured);
// run it from the build folder.
#include "platform/kvstore/key_value_store.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using corvalis::KeyValueStore;

namespace {

const QString kUid = QStringLiteral("Xq3vB8kLmN2pR7sT9uWyZa1Cd4E");

QString key(const char* bare) { return QString::fromLatin1(bare) + QStringLiteral("__") + kUid; }

// A store filled as a long-used one is.
struct FilledStore {
    QTemporaryDir dir { QDir::current().filePath(QStringLiteral("bench-kvstore-XXXXXX")) };
    std::unique_ptr<KeyValueStore> store;
    qint64 bytes = 0;

    FilledStore()
    {
        store = std::make_unique<KeyValueStore>(dir.path());
        QString avatars = QStringLiteral("{");
        for (int i = 0; i < 2000; ++i) {
            avatars += QStringLiteral("%1\"viewer number %2\":\"https://yt3.ggpht.com/ytc/AIdro_k%2nR4xZ8"
                                      "pQwErTyUiOpAsDfGhJkLzXcVbNm=s64-c-k-c0x00ffffff-no-rj\"")
                           .arg(i ? QStringLiteral(",") : QString())
                           .arg(i);
        }
        avatars += u'}';
        QStringList subscriptions;
        for (int i = 0; i < 300; ++i)
            subscriptions.append(
                QStringLiteral("{\"channelId\":\"UCq%1x8AbCdEfGhIjKlMnOp\",\"title\":\"Channel "
                               "%1 live\",\"thumbnailUrl\":\"https://yt3.ggpht.com/abc%1def/"
                               "s88-c-k-c0x00ffffff-no-rj\",\"description\":\"Streams most "
                               "evenings, games and chat\"}")
                    .arg(i));
        QString mods = QStringLiteral("{\"UCchannelOfTheStreamer0001\":[");
        for (int i = 0; i < 500; ++i)
            mods += QStringLiteral("%1\"UCmoderator%2xYz0123456\"")
                        .arg(i ? QStringLiteral(",") : QString())
                        .arg(i, 4, 10, QLatin1Char('0'));
        mods += QStringLiteral("]}");
        store->set(key("crv_avatar_cache"), avatars);
        store->set(key("crv_subscriptions_cache"), subscriptions);
        store->set(key("crv_channel_mods"), mods);
        store->set(key("crv_zoom"), 1.0);
        store->set(key("crv_sync_meta"), QStringLiteral("{\"crv_channel_mods\":1700000000000}"));
        bytes
            = avatars.toUtf8().size() + subscriptions.join(QString()).toUtf8().size() + mods.toUtf8().size();
    }
};

void settingWrite(benchmark::State& state)
{
    FilledStore filled;
    double zoom = 1.0;
    for (auto _ : state) {
        zoom = zoom >= 2.0 ? 0.5 : zoom + 0.1;
        filled.store->set(key("crv_zoom"), zoom);
    }
    state.counters["store_KB"] = double(filled.bytes) / 1024.0;
}
BENCHMARK(settingWrite)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A mirrored key: its value and its sync stamp together.
void mirroredWrite(benchmark::State& state)
{
    FilledStore filled;
    QString mods = *filled.store->getString(key("crv_channel_mods"));
    qint64 stamp = 1'700'000'000'000;
    for (auto _ : state) {
        ++stamp;
        filled.store->set(KeyValueStore::Entries { { key("crv_channel_mods"), mods },
            { key("crv_sync_meta"), QStringLiteral("{\"crv_channel_mods\":%1}").arg(stamp) } });
    }
}
BENCHMARK(mirroredWrite)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The largest value rewritten: the avatar cache after a chat page.
void avatarCacheWrite(benchmark::State& state)
{
    FilledStore filled;
    QString avatars = *filled.store->getString(key("crv_avatar_cache"));
    int n = 0;
    for (auto _ : state) {
        avatars[2] = QChar(u'a' + (++n % 26));
        filled.store->set(key("crv_avatar_cache"), avatars);
    }
}
BENCHMARK(avatarCacheWrite)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void openFilledStore(benchmark::State& state)
{
    FilledStore filled;
    filled.store.reset();
    for (auto _ : state)
        benchmark::DoNotOptimize(KeyValueStore(filled.dir.path()).keys().size());
}
BENCHMARK(openFilledStore)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
