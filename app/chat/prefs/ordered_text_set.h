#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace corvalis {

// A set of texts that remembers the order in which they were first added: the stored form is a list, and
// the filter chain asks "is this name hidden?" for every message of every cell, so lookups are hashed.
// Copies are cheap (both members are implicitly shared).
class OrderedTextSet {
public:
    OrderedTextSet() = default;
    // Later duplicates are dropped.
    explicit OrderedTextSet(const QStringList& texts)
    {
        for (const QString& text : texts)
            insert(text);
    }

    bool contains(const QString& text) const { return lookup_.contains(text); }
    qsizetype size() const { return order_.size(); }
    bool isEmpty() const { return order_.isEmpty(); }
    const QStringList& toList() const { return order_; }

    // False when the text was there already.
    bool insert(const QString& text)
    {
        if (lookup_.contains(text))
            return false;
        lookup_.insert(text);
        order_.append(text);
        return true;
    }

    bool remove(const QString& text)
    {
        if (!lookup_.remove(text))
            return false;
        order_.removeOne(text);
        return true;
    }

    bool operator==(const OrderedTextSet& other) const { return order_ == other.order_; }

private:
    QStringList order_;
    QSet<QString> lookup_;
};

} // namespace corvalis
