#pragma once

// SavedPrefsStore::persistRecords, apart from the store's header so that the many files including the store
// do not compile the JSON library; only the store's own sources write records.

#include "app/chat/prefs/saved_prefs_store.h"
#include "platform/json/json.h"

namespace corvalis {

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
