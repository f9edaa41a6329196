#pragma once

#include "app/chat/data/chat_message.h"
#include "platform/json/json_fwd.h"
#include "plugins/cloud_api/cloud_error.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace corvalis::cloud {
class CloudFirestore;
struct DocumentSnapshot;
} // namespace corvalis::cloud

namespace corvalis {

// What the display shows: the last pushed messages (top first), what they are, and whether it shows them.
struct DisplayChannelState {
    QList<ChatMessage> messages;
    QString source;
    bool visible = false;

    // The document's data, or none for a missing document (the empty state). Throws json::FormatError
    // when "messages" is not a list of objects (or one of them is not a message), "source" is not text or
    // "visible" is not a bool.
    static DisplayChannelState fromDoc(const std::optional<Json>& data);

    friend bool operator==(const DisplayChannelState& a, const DisplayChannelState& b);
};

// Follows one user's display document: one state per snapshot. A snapshot that cannot be read is reported
// through readFailed and the stream goes on; failed means the listener stopped for good.
class DisplayChannelWatch : public QObject {
    Q_OBJECT
public:
    DisplayChannelWatch(cloud::CloudFirestore& db, const QString& uid, QObject* owner);

signals:
    void stateChanged(const corvalis::DisplayChannelState& state);
    void readFailed(const QString& error);
    void failed(const corvalis::cloud::CloudError& error);

private:
    void onSnapshot(const cloud::DocumentSnapshot& snapshot);
};

// The channel between the Watch screen and the display page: crvDisplays/<uid>, written and read only by
// its user. Callers do not wait for the writes; operations stop after a wait when the repository has gone,
// failing with CANCELLED.
class DisplayChannelRepository : public QObject {
    Q_OBJECT
public:
    explicit DisplayChannelRepository(cloud::CloudFirestore& db, QObject* parent = nullptr);
    ~DisplayChannelRepository() override;

    // Replaces the document with {messages, source, visible true, updatedAt}. Throws cloud::CloudError.
    QCoro::Task<void> push(QString uid, QList<ChatMessage> messages, QString source);
    // Merges {visible false} only: the last messages, source and time stay. Throws cloud::CloudError.
    QCoro::Task<void> setVisible(QString uid);
    // A child of `owner`; throws cloud::CloudError when `uid` cannot name a document or the database
    // cannot listen.
    DisplayChannelWatch* watch(const QString& uid, QObject* owner);

private:
    cloud::CloudFirestore& db_;
};

} // namespace corvalis

Q_DECLARE_METATYPE(corvalis::DisplayChannelState)
