/*
 * Prints a mined topic and hashes it over label and count, the same fields that equality compares.
 */
#include "app/chat/filter/mined_topic.h"

namespace corvalis {

QString MinedTopic::toString() const
{
    return QStringLiteral("MinedTopic(") + label + QStringLiteral(", ") + QString::number(count) + u')';
}

size_t qHash(const MinedTopic& topic, size_t seed) noexcept
{
    return qHashMulti(seed, topic.label, topic.count);
}

} // namespace corvalis
