#pragma once

#include "app/chat/prefs/favourite_channel.h"
#include "app/chat/prefs/subscribed_channel.h"

#include <QList>
#include <QString>

namespace corvalis {

// One channel of the home feed's queue: the value sent as the backend's `channel` parameter (a channel id,
// a handle or address, or a name).
struct DrawerChannel {
    QString value;

    bool operator==(const DrawerChannel&) const = default;
};

// Whether `text` is a channel id: "UC" and then exactly 22 letters, digits, "_" or "-".
bool isChannelId(const QString& text);

// The favourites in their order, then the subscriptions by lower-cased title, each channel once: a
// subscription is dropped when a favourite or an earlier subscription has its channel id, or its title
// (ignoring case and surrounding blanks) as the name of one keyed by name.
QList<DrawerChannel> orderedChannels(
    const QList<FavouriteChannel>& favourites, const QList<SubscribedChannel>& subscriptions);

} // namespace corvalis
