/*
 * Builds queries and write batches as plain values, without contacting the service. Query methods
 * check their argument and return a changed copy, so the original stays usable, while WriteBatch
 * methods append in call order and return the same batch for chaining.
 */
#include "plugins/cloud_api/cloud_firestore.h"

namespace corvalis::cloud {

Query::Query(CollectionPath collection)
    : collection_(std::move(collection))
{
}

Query Query::orderBy(const QString& field, Direction direction) const
{
    if (field.isEmpty())
        throw CloudError(
            QString::fromLatin1(errc::kInvalidArgument), QStringLiteral("A query orders by a named field."));
    Query next = *this;
    next.orders_.append({ field, direction });
    return next;
}

Query Query::limit(int count) const
{
    if (count < 1)
        throw CloudError(QString::fromLatin1(errc::kInvalidArgument),
            QStringLiteral("A query limit must be at least 1 (got %1).").arg(count));
    Query next = *this;
    // A later limit replaces an earlier one, whereas orderings add up.
    next.limit_ = count;
    return next;
}

WriteBatch& WriteBatch::set(const DocumentPath& path, nlohmann::ordered_json data, SetMode mode)
{
    writes_.push_back({ mode == SetMode::Merge ? Kind::Merge : Kind::Set, path, std::move(data) });
    return *this;
}

WriteBatch& WriteBatch::update(const DocumentPath& path, nlohmann::ordered_json data)
{
    writes_.push_back({ Kind::Update, path, std::move(data) });
    return *this;
}

WriteBatch& WriteBatch::remove(const DocumentPath& path)
{
    // A delete carries no fields, so its data is JSON null.
    writes_.push_back({ Kind::Delete, path, nullptr });
    return *this;
}

} // namespace corvalis::cloud

#include "moc_cloud_firestore.cpp"
