/*
 * Builds slash-separated database addresses in which collections and documents alternate. A
 * collection yields a document and a document yields a subcollection, each by copying the segment
 * list and appending one checked segment, so a collection has an odd number of segments and a
 * document an even number. The constructors that take a whole list do not check it, so they must
 * be given segments that have passed the check already.
 */
#include "plugins/cloud_api/document_path.h"

#include "plugins/cloud_api/cloud_error.h"

namespace corvalis::cloud {

namespace {

QString checked(const QString& segment)
{
    if (const auto problem = CollectionPath::segmentProblem(segment))
        throw CloudError(QString::fromLatin1(errc::kInvalidArgument), *problem);
    return segment;
}

} // namespace

std::optional<QString> CollectionPath::segmentProblem(const QString& segment)
{
    if (segment.isEmpty())
        return QStringLiteral("A path segment must not be empty.");
    if (segment == QLatin1String(".") || segment == QLatin1String(".."))
        return QStringLiteral("A path segment must not be \"%1\".").arg(segment);
    if (segment.contains(QLatin1Char('/')))
        return QStringLiteral("A path segment must not contain \"/\" (\"%1\").").arg(segment);
    return std::nullopt;
}

CollectionPath::CollectionPath(const QString& collectionId)
    : segments_ { checked(collectionId) }
{
}

CollectionPath::CollectionPath(QStringList segments)
    : segments_(std::move(segments))
{
}

DocumentPath CollectionPath::doc(const QString& documentId) const
{
    QStringList segments = segments_;
    segments << checked(documentId);
    return DocumentPath(std::move(segments));
}

std::optional<DocumentPath> CollectionPath::parent() const
{
    // "users/u1/posts" has three segments, so its parent is the document "users/u1"; "users" alone
    // has none.
    if (segments_.size() < 2)
        return std::nullopt;
    return DocumentPath(segments_.mid(0, segments_.size() - 1));
}

DocumentPath::DocumentPath(QStringList segments)
    : segments_(std::move(segments))
{
}

CollectionPath DocumentPath::collection(const QString& collectionId) const
{
    QStringList segments = segments_;
    segments << checked(collectionId);
    return CollectionPath(std::move(segments));
}

// Needs no size test: a document has at least two segments, so a collection always remains.
CollectionPath DocumentPath::parent() const { return CollectionPath(segments_.mid(0, segments_.size() - 1)); }

} // namespace corvalis::cloud
