#pragma once

// SavedPrefsStore::persistRecords and what the store's sources share, apart from the store's header so that
// the many files including the store do not compile the JSON library; only the store's own sources write
// records.

#include "app/chat/prefs/saved_prefs_store.h"
#include "platform/json/json.h"

#include <QSet>

namespace corvalis {

// The ids a list of records holds, for a new record's id to avoid.
template <typename T> QSet<QString> idsOf(const QList<T>& records)
{
    QSet<QString> ids;
    for (const T& record : records)
        ids.insert(record.id);
    return ids;
}

template <typename T>
inline void SavedPrefsStore::persistRecords(const QString& bareKey, const QList<T>& records, bool allowEmpty)
{
    QStringList texts;
    texts.reserve(records.size());
    for (const T& record : records)
        texts.append(json::dumpString(record.toJson()));
    writeList(bareKey, texts, allowEmpty);
}

} // namespace corvalis
