#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>

namespace corvalis {

// Ids of user-created items (watch lists, columns, presets, favourites, scheduled messages) are built from
// their names, so that an id stays readable in the stored JSON and in the cloud document.
namespace slug {

// The name trimmed and lower-cased, every run of characters other than a-z and 0-9 turned into one "-"
// (dashes at the ends stay); `fallback` when that leaves nothing.
QString base(QStringView source, QStringView fallback);

// `base`, or the first of base-2, base-3, ... that `isUsed` rejects.
QString unique(const QString& base, const std::function<bool(const QString&)>& isUsed);
QString unique(const QString& base, const QSet<QString>& used);

// base() followed by unique() among `used`.
QString make(QStringView source, QStringView fallback, const QSet<QString>& used);

} // namespace slug
} // namespace corvalis
