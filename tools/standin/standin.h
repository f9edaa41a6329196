#pragma once

#include "tools/standin/catalogue.h"
#include "tools/standin/faults.h"
#include "tools/standin/live_chat.h"
#include "tools/standin/standin_options.h"

#include <QHash>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <variant>

namespace corvalis {
class Clock;
class ManualClock;
} // namespace corvalis

namespace corvalis::testing {
class FakeHttpServer;
}

namespace corvalis::standin {

// The local stand-in services on 127.0.0.1, each on its own port:
// - backend: the maker's backend API (chat, channels, analytics, app users);
// - youtube: the video service's data API below /youtube/v3/ (reads and writes with the user's token);
// - oauth: the sign-in consent page (/o/oauth2/v2/auth) and the token endpoint (/token);
// - peltaro: the alert service (/channels and /admin/...);
// - media: the avatars and thumbnails the answers point at, and the watch page (/watch?v=) the in-app
//   player loads;
// - control: state, faults, quota and clock switches for tests and for trying the screens.
// Everything runs on the given clock; with a ManualClock, time moves only when the test (or the control
// endpoint) advances it. It reads and writes nothing outside the run folder.
class StandIn : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kKeyUnits = 10000; // one key's daily quota on the video service
    static constexpr qint64 kKeys = 3; // keys in the backend's pool

    // `drivable` is the clock itself when it is a ManualClock the control endpoint may advance.
    StandIn(StandInOptions options, Clock& clock, ManualClock* drivable = nullptr, QObject* parent = nullptr);
    ~StandIn() override;

    // Listens on every port and loads the replay and the kept sign-ins; false with `error` set when any of
    // that fails. Writes <run folder>/standin.env with the addresses.
    bool start(QString* error);

    QUrl backendUrl() const;
    QUrl youtubeUrl() const;
    QUrl oauthUrl() const;
    QUrl peltaroUrl() const;
    QUrl mediaUrl() const;
    QUrl controlUrl() const;

    FaultTable& faults() { return faults_; }
    void setQuotaExceeded(bool on) { quotaExceeded_ = on; }
    // Sets the rate of every live chat from now on, and of those still to come.
    void setMessagesPerSecond(double rate);
    // An access token as the token endpoint would hand out after this person consented to `scopes`.
    QString issueAccessToken(const QString& email, const QString& name, const QStringList& scopes);

    // What the writes did and what was spent, as the control endpoint reports it.
    Json state() const;

    struct Grant {
        QString clientId;
        QString email;
        QString name;
        QStringList scopes;
    };

private:
    struct Pending; // a consent page waiting for its decision
    struct Code;
    struct Access {
        Grant grant;
        qint64 expiresAtMicros = 0;
    };
    struct UserData {
        QList<QPair<QString, int>> subscriptions; // subscription id, channel index
        QHash<QString, QString> ratings; // video id → rating
        int nextSubscription = 0;
    };
    struct AdminChannel {
        bool isDefault = true;
        bool vetted = false;
        std::optional<qint64> overrideMs;
        std::optional<QStringList> proposal;
        bool donationMonitor = false;
    };
    struct PeltaroRequest {
        QString id;
        QString status;
        QString input;
        int channel = -1;
        QString email;
        int count = 1;
        qint64 createdAtMs = 0;
    };
    using Handler = ScriptedResponse (StandIn::*)(const RecordedRequest&, const Target&);

    ScriptedResponse dispatch(const QString& service, const RecordedRequest& request);
    ScriptedResponse guarded(const QString& endpoint, const RecordedRequest& request, const Target& target,
        Handler handler, const std::function<ScriptedResponse(int)>& errorBody);

    // ---- the backend
    ScriptedResponse backend(const RecordedRequest& request, const Target& target);
    QString checkBackendHeaders(const RecordedRequest& request) const;
    std::optional<Json> backendIdentity(const RecordedRequest& request) const;
    ScriptedResponse resolve(const RecordedRequest&, const Target&);
    ScriptedResponse messages(const RecordedRequest&, const Target&);
    ScriptedResponse quota(const RecordedRequest&, const Target&);
    ScriptedResponse convert(const RecordedRequest&, const Target&);
    ScriptedResponse channelVideos(const RecordedRequest&, const Target&);
    ScriptedResponse channelInfo(const RecordedRequest&, const Target&);
    ScriptedResponse channelLive(const RecordedRequest&, const Target&);
    ScriptedResponse videoStats(const RecordedRequest&, const Target&);
    ScriptedResponse adminUsers(const RecordedRequest&, const Target&);
    ScriptedResponse adminSummary(const RecordedRequest&, const Target&);
    std::optional<ScriptedResponse> refuseAdmin(const RecordedRequest& request) const;

    // ---- the data API
    ScriptedResponse youtube(const RecordedRequest& request, const Target& target);
    ScriptedResponse ytMyChannel(const RecordedRequest&, const Target&);
    ScriptedResponse ytSubscriptions(const RecordedRequest&, const Target&);
    ScriptedResponse ytSubscribe(const RecordedRequest&, const Target&);
    ScriptedResponse ytUnsubscribe(const RecordedRequest&, const Target&);
    ScriptedResponse ytPostMessage(const RecordedRequest&, const Target&);
    ScriptedResponse ytDeleteMessage(const RecordedRequest&, const Target&);
    ScriptedResponse ytBan(const RecordedRequest&, const Target&);
    ScriptedResponse ytRate(const RecordedRequest&, const Target&);
    ScriptedResponse ytReply(const RecordedRequest&, const Target&);
    // The grant behind the request's token, or the refusal to answer with.
    std::variant<Grant, ScriptedResponse> authorise(const RecordedRequest& request, bool write, int cost);
    ChatAuthor authorFor(const Grant& grant) const;
    UserData& userData(const Grant& grant);

    // ---- the alert service
    ScriptedResponse peltaro(const RecordedRequest& request, const Target& target);
    ScriptedResponse peltaroChannels(const RecordedRequest&, const Target&);
    ScriptedResponse peltaroQuota(const RecordedRequest&, const Target&);
    ScriptedResponse peltaroRequests(const RecordedRequest&, const Target&);
    ScriptedResponse peltaroRequestAction(const RecordedRequest&, const Target&);
    ScriptedResponse peltaroListChannels(const RecordedRequest&, const Target&);
    ScriptedResponse peltaroAddChannel(const RecordedRequest&, const Target&);
    ScriptedResponse peltaroUpdateChannel(const RecordedRequest&, const Target&);
    ScriptedResponse peltaroRemoveChannel(const RecordedRequest&, const Target&);
    ScriptedResponse peltaroTestAlert(const RecordedRequest&, const Target&);
    ScriptedResponse peltaroDonations(const RecordedRequest&, const Target&);
    ScriptedResponse peltaroPattern(const RecordedRequest&, const Target&);
    Json adminChannelJson(int channel);
    std::optional<int> adminChannelIndex(const QString& channelId) const;
    void seedPeltaro();

    // ---- sign-in
    ScriptedResponse oauth(const RecordedRequest& request, const Target& target);
    ScriptedResponse oauthConsent(const RecordedRequest&, const Target&);
    ScriptedResponse oauthDecide(const RecordedRequest&, const Target&);
    ScriptedResponse oauthToken(const RecordedRequest&, const Target&);
    Json tokenAnswer(const Grant& grant, const QString& refreshToken);
    void loadGrants();
    void saveGrants() const;

    // ---- media and control
    ScriptedResponse media(const RecordedRequest& request, const Target& target);
    ScriptedResponse watchPage(const RecordedRequest& request, const Target& target);
    ScriptedResponse control(const RecordedRequest& request, const Target& target);

    // ---- content
    std::shared_ptr<LiveChat> liveChatFor(const QString& videoId, int channel);
    std::shared_ptr<CommentStream> commentsFor(const QString& videoId, int channel);
    int channelOfVideo(const QString& videoId);
    bool spend(int units); // false when the backend's pool cannot pay for it
    void rollQuotaPeriod();
    Timestamp now() const;
    QString runPath(const QString& name) const;

    StandInOptions options_;
    Clock& clock_;
    ManualClock* drivable_;
    FaultTable faults_;
    std::unique_ptr<testing::FakeHttpServer> backendServer_, youtubeServer_, oauthServer_, peltaroServer_,
        mediaServer_, controlServer_;
    std::unique_ptr<Catalogue> catalogue_;
    QHash<QString, std::shared_ptr<LiveChat>> chats_; // by video id
    QHash<QString, QString> chatVideo_; // live chat id → video id
    QHash<QString, std::shared_ptr<CommentStream>> comments_; // by video id
    QHash<QString, QString> commentsVideo_; // comment stream id → video id
    QList<Json> replayMessages_;
    QList<qint64> replayOffsets_;

    bool quotaExceeded_ = false;
    qint64 backendUsed_ = 0;
    qint64 youtubeUsed_ = 0;
    Timestamp quotaResetsAt_;

    QHash<QString, std::shared_ptr<Pending>> pending_;
    QHash<QString, std::shared_ptr<Code>> codes_;
    QHash<QString, Grant> refreshTokens_;
    QHash<QString, Access> accessTokens_;
    QHash<QString, UserData> users_; // by e-mail

    QHash<int, AdminChannel> adminChannels_;
    QList<PeltaroRequest> peltaroRequests_;
    qint64 testAlerts_ = 0;

    QList<Json> writes_; // every honoured write, in order, for the control endpoint
    QHash<QString, QByteArray> images_;
};

} // namespace corvalis::standin
