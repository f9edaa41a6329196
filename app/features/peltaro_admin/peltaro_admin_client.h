#pragma once

#include "app/core/api/user_facing_error.h"
#include "app/features/peltaro_admin/peltaro_records.h"
#include "hollin_yt_patterns/pattern_models.h"
#include "platform/http/http_types.h"
#include "platform/json/json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvalis::cloud {
class CloudAuth;
}

namespace corvalis {

class Clock;

// A failed call to the alert service, as it arose: the HTTP status of an error answer (0 when none
// arrived) and the transport's own description of the failure.
class PeltaroException : public UserFacingError {
public:
    PeltaroException(int statusCode, const QString& message)
        : UserFacingError(message)
        , statusCode_(statusCode)
    {
    }
    int statusCode() const noexcept { return statusCode_; }

private:
    int statusCode_ = 0;
};

struct PeltaroAdminClientOptions {
    QUrl baseUrl;
    std::chrono::milliseconds connectTimeout { std::chrono::seconds(10) };
    std::chrono::milliseconds receiveTimeout { std::chrono::seconds(15) };
    // However steadily an answer arrives, the whole request ends after this long.
    std::chrono::milliseconds totalTimeout { std::chrono::seconds(60) };
    Clock* clock = nullptr; // keeps the time-outs; the system clock when null
    // Whether someone is signed in to the cloud identity now.
    std::function<bool()> isSignedIn;
    // The signed-in user's current ID token, not forced to renew; asked afresh for every request.
    std::function<QCoro::Task<std::optional<QString>>()> idToken;

    // The alert service's address from the build settings and the cloud user's identity.
    static PeltaroAdminClientOptions fromBuildSettings(cloud::CloudAuth* auth);
};

// What an update of one catalogue channel changes; only what is asked for is sent.
struct PeltaChannelUpdate {
    std::optional<qint64> overrideMs;
    bool clearOverride = false; // wins over overrideMs
    std::optional<bool> vetted;
    std::optional<QList<patterns::SlotClass>> pollingProposal; // UTC slots
    bool clearProposal = false; // wins over pollingProposal
    std::optional<bool> donationMonitor;
};

// The PATCH body, keys in this order: "overrideMs" (null when cleared), "vetted", "pollingProposal" (the
// wire codes, or null when cleared), "donationMonitor"; an empty object when nothing is asked.
Json updateChannelBody(const PeltaChannelUpdate& update);

enum class TestAlertKind { live, upcoming, newVideo };
QString testAlertKindWire(TestAlertKind kind);

// The administrator API of the alert service. One client serves a console and the screens it opens; it
// keeps nothing between calls, so calls that overlap are independent. Every identifier travels as one
// encoded path segment. A call fails with PeltaroException (the request failed or was refused) or
// json::FormatError (the answer has the wrong shape); nothing is retried.
class PeltaroAdminClient {
public:
    // "Not signed in to Peltaro — sign in again.": someone is signed in but no ID token could be had, so
    // the request was never sent.
    static const QString kNoTokenMessage;

    explicit PeltaroAdminClient(PeltaroAdminClientOptions options);
    ~PeltaroAdminClient();
    PeltaroAdminClient(const PeltaroAdminClient&) = delete;
    PeltaroAdminClient& operator=(const PeltaroAdminClient&) = delete;

    QCoro::Task<PeltaQuota> quota();
    QCoro::Task<QList<PeltaRequest>> requests();
    QCoro::Task<void> approveRequest(QString requestId);
    QCoro::Task<void> holdRequest(QString requestId);
    QCoro::Task<void> refuseRequest(QString requestId);
    QCoro::Task<QList<PeltaAdminChannel>> listChannels();
    // Whatever the administrator typed: a handle, a channel address or an id; the service resolves it.
    QCoro::Task<PeltaAdminChannel> addDefault(QString input);
    QCoro::Task<PeltaAdminChannel> updateChannel(QString channelId, PeltaChannelUpdate update);
    QCoro::Task<void> removeDefault(QString channelId);
    QCoro::Task<PeltaTestAlertResult> fireTestAlert(QString channelId, TestAlertKind kind);
    QCoro::Task<PeltaChannelDonations> channelDonations(QString channelId);
    QCoro::Task<patterns::ChannelPattern> channelPattern(QString channelId);

    // A GET of any path of the service with the same sign-in and failures as the calls above; for the
    // user-side reads that share this plumbing.
    QCoro::Task<Json> getJson(QStringList pathSegments);

private:
    struct State;
    enum class Answer { read, ignored };
    static QCoro::Task<Json> send(std::shared_ptr<State> state, http::Method method, QStringList path,
        std::optional<Json> body, Answer answer);

    // Shared with the requests under way, so that they finish even when the client goes first.
    std::shared_ptr<State> state_;
};

} // namespace corvalis
