#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvalis {

// A map from text keys that keeps the order in which keys were first added. The avatar cache drops its
// oldest entries when full, and the stored JSON objects keep a stable key order. Copies are cheap.
template <typename V> class InsertionOrderedMap {
public:
    bool contains(const QString& key) const { return values_.contains(key); }
    std::optional<V> value(const QString& key) const
    {
        const auto it = values_.constFind(key);
        if (it == values_.cend())
            return std::nullopt;
        return *it;
    }
    qsizetype size() const { return keys_.size(); }
    bool isEmpty() const { return keys_.isEmpty(); }
    // In insertion order.
    const QStringList& keys() const { return keys_; }

    // A key already present keeps its place.
    void insert(const QString& key, V value)
    {
        if (!values_.contains(key))
            keys_.append(key);
        values_.insert(key, std::move(value));
    }

    bool remove(const QString& key)
    {
        if (!values_.remove(key))
            return false;
        keys_.removeOne(key);
        return true;
    }

    // Drops the oldest keys until at most `count` remain.
    void keepNewest(qsizetype count)
    {
        if (keys_.size() <= count)
            return;
        const qsizetype drop = keys_.size() - count;
        for (qsizetype i = 0; i < drop; ++i)
            values_.remove(keys_.at(i));
        keys_.remove(0, drop);
    }

    bool operator==(const InsertionOrderedMap& other) const
    {
        return keys_ == other.keys_ && values_ == other.values_;
    }

private:
    QStringList keys_;
    QHash<QString, V> values_;
};

} // namespace corvalis
