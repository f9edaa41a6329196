#pragma once

#include "platform/http/http_types.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_core/cloud_component.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace corvalis::cloud::rest {

class RestTransport;

// The database requests of one initialised app. Shared (std::shared_ptr) by the plug-in and its
// listeners; every caller keeps a copy while a call runs, so a call outlives the plug-in.
class FirestoreSession {
public:
    FirestoreSession(const CloudContext& context, std::shared_ptr<RestTransport> transport);

    QCoro::Task<DocumentSnapshot> get(DocumentPath path);
    QCoro::Task<void> commit(WriteBatch batch);
    QCoro::Task<QuerySnapshot> runQuery(Query query);

    // The REST address of a document (or of the database root when none), each segment encoded as one,
    // with ":verb" appended when given.
    QUrl url(const std::optional<DocumentPath>& path, const QString& verb = {}) const;
    const QString& root() const { return root_; }

private:
    QCoro::Task<nlohmann::ordered_json> call(
        http::Method method, QUrl url, std::optional<nlohmann::ordered_json> body);

    QString root_;
    QByteArray base_;
    QPointer<CloudAuth> auth_;
    std::shared_ptr<RestTransport> transport_;
};

} // namespace corvalis::cloud::rest
