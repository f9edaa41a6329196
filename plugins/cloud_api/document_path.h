#pragma once

#include "plugins/cloud_api/cloud_export.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvalis::cloud {

class DocumentPath;

// Paths are built one validated segment at a time, because document ids often come from outside data
// (user ids, channel and message ids, friend codes). A segment that is empty, "." or "..", or that
// contains "/", is refused with CloudError (INVALID_ARGUMENT); any other text is one segment, whatever
// characters it holds.
class CORVALIS_CLOUD_API CollectionPath {
public:
    // A top-level collection.
    explicit CollectionPath(const QString& collectionId);

    DocumentPath doc(const QString& documentId) const;

    QString id() const { return segments_.last(); }
    // The document that holds a subcollection; none for a top-level collection.
    std::optional<DocumentPath> parent() const;
    const QStringList& segments() const { return segments_; }
    // The segments joined by "/", as the service names the collection below the database root.
    QString path() const { return segments_.join(QLatin1Char('/')); }

    bool operator==(const CollectionPath&) const = default;

    // Null when the segment may be used, else why not.
    static std::optional<QString> segmentProblem(const QString& segment);

private:
    friend class DocumentPath;
    explicit CollectionPath(QStringList segments);
    QStringList segments_;
};

class CORVALIS_CLOUD_API DocumentPath {
public:
    CollectionPath collection(const QString& collectionId) const;

    QString id() const { return segments_.last(); }
    CollectionPath parent() const;
    const QStringList& segments() const { return segments_; }
    QString path() const { return segments_.join(QLatin1Char('/')); }

    bool operator==(const DocumentPath&) const = default;

private:
    friend class CollectionPath;
    explicit DocumentPath(QStringList segments);
    QStringList segments_;
};

} // namespace corvalis::cloud
