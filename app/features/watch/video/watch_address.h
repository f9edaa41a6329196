#pragma once

#include <QString>
#include <QUrl>

namespace corvalis {

// The video service's public watch page for a video: "/watch?v=<id>" on the build's watch host. The id
// is one percent-encoded query value, so "&", "#", "+" or "=" in it stay part of the id. The player, its
// fallback and the pop-out all open this one address.
QUrl watchPageUrl(const QString& videoId);

// The same on another host (tests, or a host from elsewhere).
QUrl watchPageUrl(const QUrl& host, const QString& videoId);

} // namespace corvalis
