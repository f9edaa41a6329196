// The app users screen filters and sorts every loaded user afresh on each keystroke, on the UI thread:
// with 20,000 users one keystroke must stay within 10 ms (median).

#include "app/features/admin/admin_user_list.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <random>

using namespace corvalis;

namespace {

QList<AdminUser> users(int count)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<qint64> minutes(0, 3 * 365 * 1440);
    const QString names[] = { QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Chloé"),
        QStringLiteral("Dmitri"), QStringLiteral("Eve"), QStringLiteral("Farah"), QStringLiteral("Gus") };
    const QString domains[] = { QStringLiteral("gmail.com"), QStringLiteral("outlook.com"),
        QStringLiteral("example.org"), QStringLiteral("corp.example") };
    const qint64 now = 1'717'400'000'000'000;
    QList<AdminUser> list;
    for (int i = 0; i < count; ++i) {
        AdminUser u;
        u.uid = QStringLiteral("uid-%1").arg(i);
        if (i % 4 != 0)
            u.displayName
                = names[i % 7] + QLatin1Char(' ') + QStringLiteral("Surname%1").arg(i * 7919 % 10007);
        if (i % 9 != 0)
            u.email = QStringLiteral("user.%1@").arg(i) + domains[i % 4];
        u.createdAt = Timestamp::fromMicros(now - minutes(random) * 60'000'000);
        if (i % 13 != 0)
            u.lastSignInAt = Timestamp::fromMicros(now - minutes(random) * 60'000'000);
        list.append(u);
    }
    return list;
}

const QList<AdminUser>& twentyThousand()
{
    static const QList<AdminUser> list = users(20'000);
    return list;
}

// One keystroke: the query grows by a letter, the model filters, sorts and resets its rows.
void keystroke(benchmark::State& state)
{
    AdminUserListModel model;
    model.setUsers(twentyThousand());
    const AdminSort sort = AdminSort(state.range(0));
    const QStringList typed = { QString(), QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("ann"),
        QStringLiteral("ann "), QStringLiteral("gmail") };
    int next = 0;
    for (auto _ : state) {
        model.setFilter(typed[next], sort);
        benchmark::DoNotOptimize(model.rowCount());
        next = (next + 1) % int(typed.size());
    }
}
BENCHMARK(keystroke)
    ->Arg(int(AdminSort::lastSignIn))
    ->Arg(int(AdminSort::created))
    ->Arg(int(AdminSort::name))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The worst keystroke: an empty query keeps every user, so all 20,000 are sorted.
void everyone(benchmark::State& state)
{
    const AdminUserIndex index(twentyThousand());
    const AdminSort sort = AdminSort(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(index.visible(QString(), sort));
}
BENCHMARK(everyone)
    ->Arg(int(AdminSort::lastSignIn))
    ->Arg(int(AdminSort::created))
    ->Arg(int(AdminSort::name))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Once per load: the lower-cased texts and sort keys of every user.
void buildIndex(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(AdminUserIndex(twentyThousand()));
}
BENCHMARK(buildIndex)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
