#pragma once

#include <QHashFunctions>
#include <QString>

namespace corvalis {

// One word or two-word phrase the chat keeps repeating.
struct MinedTopic {
    QString label; // the most frequent written form
    qint64 count = 0; // messages in the window that contain it

    QString toString() const; // "MinedTopic(label, count)"
    friend bool operator==(const MinedTopic&, const MinedTopic&) = default;
};

size_t qHash(const MinedTopic& topic, size_t seed = 0) noexcept;

} // namespace corvalis
