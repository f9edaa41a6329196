/*
 * Stores what a user's display shows in one document per user, and reads it back as a stream of
 * states. A push overwrites the document with messages, source and a visible flag of true, and
 * hiding merges in a flag of false. A watch listens to the same document, parses every snapshot
 * and emits either a state or a read error, so writer and reader meet only through the stored
 * fields.
 */
#include "app/features/display/display_channel_repository.h"

#include "platform/json/json.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_api/field_value.h"

#include <QPointer>

namespace corvalis {

namespace {

const auto kDisplays = QStringLiteral("crvDisplays");

// Writes and watches both build their path here, so they address the same document: uid "u1" gives
// crvDisplays/u1.
cloud::DocumentPath displayOf(const QString& uid) { return cloud::CollectionPath(kDisplays).doc(uid); }

cloud::CloudError closed()
{
    return cloud::CloudError(
        QString::fromLatin1(cloud::errc::kCancelled), QStringLiteral("The app is closing."));
}

} // namespace

// ---- the state -----------------------------------------------------------------------------------------

DisplayChannelState DisplayChannelState::fromDoc(const std::optional<Json>& data)
{
    DisplayChannelState state;
    if (!data)
        return state;
    json::expectObject(*data, "display document");
    if (const Json* messages = json::optArray(*data, "messages")) {
        if (!messages->is_array())
            throw json::FormatError("display document: \"messages\" is not a list");
        // One malformed message rejects the whole document, since the exception leaves before the
        // partly filled state is returned.
        state.messages.reserve(qsizetype(messages->size()));
        for (const Json& element : *messages) {
            json::expectObject(element, "display message");
            state.messages.append(ChatMessage::fromJson(element));
        }
    }
    state.source = json::stringOr(*data, "source");
    state.visible = json::boolOr(*data, "visible", false);
    return state;
}

// The write time is not part of the state, so two pushes of the same content compare equal.
// Message order counts, and the cheap fields are compared before any message is serialised.
bool operator==(const DisplayChannelState& a, const DisplayChannelState& b)
{
    if (a.source != b.source || a.visible != b.visible || a.messages.size() != b.messages.size())
        return false;
    for (qsizetype i = 0; i < a.messages.size(); ++i) {
        if (a.messages[i].toJson() != b.messages[i].toJson())
            return false;
    }
    return true;
}

// ---- the watch -----------------------------------------------------------------------------------------

DisplayChannelWatch::DisplayChannelWatch(cloud::CloudFirestore& db, const QString& uid, QObject* owner)
    : QObject(owner)
{
    cloud::DocumentListener* listener = db.listenDocument(displayOf(uid), this);
    connect(listener, &cloud::DocumentListener::snapshot, this, &DisplayChannelWatch::onSnapshot);
    connect(listener, &cloud::DocumentListener::error, this, &DisplayChannelWatch::failed);
}

void DisplayChannelWatch::onSnapshot(const cloud::DocumentSnapshot& snapshot)
{
    try {
        // A missing document becomes the empty, invisible state rather than an error, so watchers
        // also hear of a deletion.
        emit stateChanged(DisplayChannelState::fromDoc(
            snapshot.exists ? std::optional<Json>(snapshot.data) : std::nullopt));
    } catch (const json::FormatError& error) {
        emit readFailed(QString::fromUtf8(error.what()));
    }
}

// ---- the repository ------------------------------------------------------------------------------------

DisplayChannelRepository::DisplayChannelRepository(cloud::CloudFirestore& db, QObject* parent)
    : QObject(parent)
    , db_(db)
{
}

DisplayChannelRepository::~DisplayChannelRepository() = default;

QCoro::Task<void> DisplayChannelRepository::push(QString uid, QList<ChatMessage> messages, QString source)
{
    // The repository may be destroyed while the write is awaited, so the guard is taken before the
    // wait and no member is touched after it.
    QPointer<DisplayChannelRepository> self(this);
    cloud::CloudFirestore& db = db_;
    const cloud::DocumentPath path = displayOf(uid);
    Json list = Json::array();
    for (const ChatMessage& message : std::as_const(messages))
        list.push_back(message.toJson());
    Json fields = Json::object();
    fields["messages"] = std::move(list);
    fields["source"] = source.toStdString();
    fields["visible"] = true;
    fields["updatedAt"] = cloud::FieldValue::serverTimestamp();
    co_await db.set(path, std::move(fields));
    // The write has already succeeded here. The exception only keeps the caller from carrying on
    // with a repository that is gone.
    if (!self)
        throw closed();
}

QCoro::Task<void> DisplayChannelRepository::setVisible(QString uid)
{
    QPointer<DisplayChannelRepository> self(this);
    cloud::CloudFirestore& db = db_;
    const cloud::DocumentPath path = displayOf(uid);
    Json fields = Json::object();
    fields["visible"] = false;
    // Merge matters: a plain set would replace the document and lose the messages and source.
    co_await db.set(path, std::move(fields), cloud::SetMode::Merge);
    if (!self)
        throw closed();
}

DisplayChannelWatch* DisplayChannelRepository::watch(const QString& uid, QObject* owner)
{
    return new DisplayChannelWatch(db_, uid, owner);
}

} // namespace corvalis

#include "moc_display_channel_repository.cpp"
