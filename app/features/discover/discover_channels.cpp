/*
 * Tells channel ids from other text and builds the home feed's queue of channels. Both passes of
 * the queue builder share one set of keys, so favourites claim their channels before the first
 * subscription is looked at.
 */
#include "app/features/discover/discover_channels.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace corvalis {

bool isChannelId(const QString& text)
{
    // \w would also take letters and digits outside ASCII; a channel id has none.
    static const QRegularExpression pattern(QStringLiteral("^UC[A-Za-z0-9_-]{22}$"));
    return pattern.match(text).hasMatch();
}

QList<DrawerChannel> orderedChannels(
    const QList<FavouriteChannel>& favourites, const QList<SubscribedChannel>& subscriptions)
{
    QSet<QString> seen;
    QList<DrawerChannel> result;
    const auto nameKey = [](const QString& name) { return QStringLiteral("n:") + name.trimmed().toLower(); };

    for (const FavouriteChannel& favourite : favourites) {
        const QString handle = favourite.handleOrUrl.trimmed();
        // The prefixes keep ids and names apart in one set. A favourite whose handle is not an id
        // is keyed by its name, the one thing left to compare with a subscription.
        const QString key = isChannelId(handle) ? QStringLiteral("c:") + handle : nameKey(favourite.name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append({ handle.isEmpty() ? favourite.name : handle });
    }

    QList<SubscribedChannel> byTitle = subscriptions;
    std::stable_sort(
        byTitle.begin(), byTitle.end(), [](const SubscribedChannel& a, const SubscribedChannel& b) {
            return a.title.toLower() < b.title.toLower();
        });
    for (const SubscribedChannel& subscription : byTitle) {
        const QString byName = nameKey(subscription.title);
        const QString key
            = subscription.channelId.isEmpty() ? byName : QStringLiteral("c:") + subscription.channelId;
        // A subscription with an id stores just its id key, so two with different ids and the same
        // title both stay.
        if (seen.contains(key) || seen.contains(byName))
            continue;
        seen.insert(key);
        result.append({ subscription.channelId.isEmpty() ? subscription.title : subscription.channelId });
    }
    return result;
}

} // namespace corvalis
