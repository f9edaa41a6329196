#pragma once

#include "app/chat/controller/chat_author_memory.h"
#include "plugins/cloud_api/cloud_firestore.h"

#include <QCoroTask>

// Collaborators the benchmarks need only to exist: what they would do is not what is being timed.
namespace corvalis::bench {

// An author memory that keeps nothing.
class NoAuthorMemory : public ChatAuthorMemory {
public:
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

// A database for stores that stay signed out, so they never reach it: reads find nothing.
class NoCloud : public cloud::CloudFirestore {
public:
    QCoro::Task<cloud::DocumentSnapshot> get(cloud::DocumentPath path) override
    {
        co_return cloud::DocumentSnapshot(path);
    }
    QCoro::Task<void> set(cloud::DocumentPath, nlohmann::ordered_json, cloud::SetMode) override { co_return; }
    QCoro::Task<void> update(cloud::DocumentPath, nlohmann::ordered_json) override { co_return; }
    QCoro::Task<void> remove(cloud::DocumentPath) override { co_return; }
    QCoro::Task<cloud::QuerySnapshot> runQuery(cloud::Query) override { co_return cloud::QuerySnapshot {}; }
    QCoro::Task<void> commit(cloud::WriteBatch) override { co_return; }
    cloud::DocumentListener* listenDocument(cloud::DocumentPath, QObject*) override { return nullptr; }
    cloud::QueryListener* listenQuery(cloud::Query, QObject*) override { return nullptr; }
};

} // namespace corvalis::bench
