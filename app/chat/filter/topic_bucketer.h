#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace corvalis {

// Sorts a message into one of five fixed subjects by keyword ("Audio", "Video", "PC & specs",
// "Setup & how-to", "Pricing"). Keywords match anywhere as plain substrings, so "how" also matches "show";
// an earlier bucket wins over a later one.
class TopicBucketer {
public:
    static std::optional<QString> bucketFor(QStringView text);
    // -1 when no keyword occurs; otherwise the bucket's index in bucketNames().
    static int bucketIndexForLowerCase(QStringView lowerCaseText);
    static const QStringList& bucketNames();
};

} // namespace corvalis
