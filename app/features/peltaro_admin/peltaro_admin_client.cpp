/*
 * Talks to the admin HTTP API: each public call builds a list of path segments, passes it to
 * send() and turns the JSON answer into a record, a list of records or nothing. send() is the one
 * route to the network, so signing in, error translation and blank answers are handled there.
 * Options and the HTTP client live in a State held by shared_ptr, and send() takes its own
 * reference. Failures come out as exceptions when the returned task is awaited: PeltaroException
 * for a missing id, a missing token or an HTTP error, json::FormatError for a malformed list.
 */
#include "app/features/peltaro_admin/peltaro_admin_client.h"

#include "corvalis/build_settings.h"
#include "platform/http/http_client.h"
#include "platform/json/json.h"
#include "plugins/cloud_api/cloud_auth.h"

#include <QDebug>

namespace corvalis {

const QString PeltaroAdminClient::kNoTokenMessage
    = QStringLiteral("Not signed in to Peltaro — sign in again.");

// Shared rather than owned outright: send() holds a reference across its suspensions, so a request
// under way keeps its options and HTTP client even if the PeltaroAdminClient is destroyed
// meanwhile.
struct PeltaroAdminClient::State {
    // The parameter has the member's name and has been moved from by the time http is built, hence
    // this->options in that initializer; plain options would read the emptied parameter.
    explicit State(PeltaroAdminClientOptions options)
        : options(std::move(options))
        , http(http::HttpClientOptions { .baseUrl = this->options.baseUrl,
              .connectTimeout = this->options.connectTimeout,
              .receiveTimeout = this->options.receiveTimeout,
              .totalTimeout = this->options.totalTimeout,
              .clock = this->options.clock })
    {
    }

    // Must stay declared before http: members are initialized in declaration order, and http's
    // initializer reads this one.
    PeltaroAdminClientOptions options;
    http::HttpClient http;
};

namespace {

// An empty identifier would turn "/admin/channels/<id>" into the collection itself.
void requireId(const QString& id, const char* what)
{
    // Code 0 stands where an HTTP status would be, as no request has been sent yet.
    if (id.isEmpty())
        throw PeltaroException(0, QStringLiteral("The %1 is missing.").arg(QLatin1String(what)));
}

// Reads a list strictly: one entry that is not an object fails the whole call instead of being
// skipped. The order of the answer is kept.
template <typename T> QList<T> readList(const Json& answer, const char* what)
{
    QList<T> values;
    // send() gives null for a blank body, so an empty answer reads as an empty list, not as a
    // format error.
    if (answer.is_null())
        return values;
    if (!answer.is_array())
        throw json::FormatError(std::string(what) + ": expected a list");
    values.reserve(qsizetype(answer.size()));
    for (const Json& element : answer) {
        if (!element.is_object())
            throw json::FormatError(std::string(what) + ": every entry must be an object");
        values.append(T::fromJson(element));
    }
    return values;
}

// A free coroutine, so that the pointer is copied into its own frame. Were the lambda that calls
// it a coroutine itself, its capture would be reached through the lambda object, which might be
// gone after a suspension.
QCoro::Task<std::optional<QString>> cloudIdToken(cloud::CloudAuth* auth)
{
    if (!auth)
        co_return std::nullopt;
    co_return co_await auth->idToken(false);
}

} // namespace

// Keeps three cases apart for the override and the proposal: key absent (not mentioned), null
// (clear) and a value (set). A clear flag wins over a value given with it: clearOverride with
// overrideMs 60000 yields {"overrideMs": null}. An update with nothing set yields {}.
Json updateChannelBody(const PeltaChannelUpdate& update)
{
    Json body = Json::object();
    if (update.clearOverride)
        body["overrideMs"] = nullptr;
    else if (update.overrideMs)
        body["overrideMs"] = *update.overrideMs;
    // Tests whether a value is present, not what it is, so a vetted of false is still sent.
    if (update.vetted)
        body["vetted"] = *update.vetted;
    if (update.clearProposal) {
        body["pollingProposal"] = nullptr;
    } else if (update.pollingProposal) {
        // Starts as an array so that a proposal that is present but empty goes out as [], distinct
        // from the null that clears it.
        Json codes = Json::array();
        for (patterns::SlotClass slotClass : *update.pollingProposal)
            codes.push_back(json::fromQString(patterns::slotClassToWire(slotClass)));
        body["pollingProposal"] = std::move(codes);
    }
    if (update.donationMonitor)
        body["donationMonitor"] = *update.donationMonitor;
    return body;
}

QString testAlertKindWire(TestAlertKind kind)
{
    // Has no default label, so compilers can warn when a new kind is not handled. The live case
    // leaves the switch to share the final return, which also covers a value outside the
    // enumerators.
    switch (kind) {
    case TestAlertKind::upcoming:
        return QStringLiteral("upcoming");
    case TestAlertKind::newVideo:
        return QStringLiteral("newVideo");
    case TestAlertKind::live:
        break;
    }
    return QStringLiteral("live");
}

// Both callbacks keep the raw pointer, so auth must outlive every client made from these options.
// A null auth counts as signed out, and requests then go without an Authorization header.
PeltaroAdminClientOptions PeltaroAdminClientOptions::fromBuildSettings(cloud::CloudAuth* auth)
{
    PeltaroAdminClientOptions options;
    options.baseUrl
        = QUrl(QString::fromUtf8(build::kPeltaroBaseUrl.data(), qsizetype(build::kPeltaroBaseUrl.size())));
    options.isSignedIn = [auth] { return auth && auth->currentUser().has_value(); };
    options.idToken = [auth] { return cloudIdToken(auth); };
    return options;
}

PeltaroAdminClient::PeltaroAdminClient(PeltaroAdminClientOptions options)
    : state_(std::make_shared<State>(std::move(options)))
{
}

PeltaroAdminClient::~PeltaroAdminClient() = default;

// Takes its arguments by value because they must survive the suspensions in the coroutine's frame.
// The sign-in state is asked first, then the token, and only then is the request sent.
QCoro::Task<Json> PeltaroAdminClient::send(std::shared_ptr<State> state, http::Method method,
    QStringList segments, std::optional<Json> body, Answer answer)
{
    http::HttpRequest request;
    request.method = method;
    request.pathSegments = std::move(segments);
    request.jsonBody = std::move(body);

    // The token is asked for afresh each time and never kept. Signed in without one, nothing is sent.
    if (state->options.isSignedIn && state->options.isSignedIn()) {
        std::optional<QString> token;
        if (state->options.idToken) {
            try {
                token = co_await state->options.idToken();
            } catch (const std::exception& error) {
                // The identity's own wording means nothing to the user; what to do about it does. The
                // exception's text is about the failure, never the token itself.
                qDebug("Peltaro: no ID token: %s", error.what());
                throw PeltaroException(0, kNoTokenMessage);
            }
        }
        // Also reached when no idToken callback is set: someone signed in gets the error rather
        // than an anonymous request.
        if (!token || token->isEmpty())
            throw PeltaroException(0, kNoTokenMessage);
        request.setHeader("Authorization", "Bearer " + token->toUtf8());
    }

    const http::HttpResult result = co_await state->http.send(std::move(request));
    if (result.error) {
        const http::HttpError& error = *result.error;
        throw PeltaroException(
            error.status, error.description.isEmpty() ? QStringLiteral("Network error.") : error.description);
    }
    // An ignored answer is not parsed, so a reply that is not JSON cannot fail a call that only
    // needs success. A body of whitespace alone becomes null as well.
    if (answer == Answer::ignored || result.response.body.trimmed().isEmpty())
        co_return Json(nullptr);
    co_return json::parse(result.response.body);
}

// Like the other calls, uses the client only to hand state_ to send(); after the await it works on
// the local answer alone.
QCoro::Task<PeltaQuota> PeltaroAdminClient::quota()
{
    const QStringList where { QStringLiteral("admin"), QStringLiteral("quota") };
    const Json answer = co_await send(state_, http::Method::Get, where, {}, Answer::read);
    co_return PeltaQuota::fromJson(answer);
}

QCoro::Task<QList<PeltaRequest>> PeltaroAdminClient::requests()
{
    const QStringList where { QStringLiteral("admin"), QStringLiteral("requests") };
    const Json answer = co_await send(state_, http::Method::Get, where, {}, Answer::read);
    co_return readList<PeltaRequest>(answer, "requests");
}

// Success means only that send() did not throw; whatever the server writes back is dropped.
QCoro::Task<void> PeltaroAdminClient::approveRequest(QString requestId)
{
    requireId(requestId, "request id");
    const QStringList where { QStringLiteral("admin"), QStringLiteral("requests"), requestId,
        QStringLiteral("approve") };
    co_await send(state_, http::Method::Post, where, {}, Answer::ignored);
}

QCoro::Task<void> PeltaroAdminClient::holdRequest(QString requestId)
{
    requireId(requestId, "request id");
    const QStringList where { QStringLiteral("admin"), QStringLiteral("requests"), requestId,
        QStringLiteral("hold") };
    co_await send(state_, http::Method::Post, where, {}, Answer::ignored);
}

QCoro::Task<void> PeltaroAdminClient::refuseRequest(QString requestId)
{
    requireId(requestId, "request id");
    const QStringList where { QStringLiteral("admin"), QStringLiteral("requests"), requestId,
        QStringLiteral("refuse") };
    co_await send(state_, http::Method::Post, where, {}, Answer::ignored);
}

QCoro::Task<QList<PeltaAdminChannel>> PeltaroAdminClient::listChannels()
{
    const QStringList where { QStringLiteral("admin"), QStringLiteral("channels") };
    const Json answer = co_await send(state_, http::Method::Get, where, {}, Answer::read);
    co_return readList<PeltaAdminChannel>(answer, "channels");
}

QCoro::Task<PeltaAdminChannel> PeltaroAdminClient::addDefault(QString input)
{
    Json body = Json::object();
    body["channel"] = json::fromQString(input);
    const QStringList where { QStringLiteral("admin"), QStringLiteral("channels") };
    const Json answer = co_await send(state_, http::Method::Post, where, std::move(body), Answer::read);
    co_return PeltaAdminChannel::fromJson(answer);
}

// The result is read from the server's answer, not assembled from the update that was sent.
QCoro::Task<PeltaAdminChannel> PeltaroAdminClient::updateChannel(QString channelId, PeltaChannelUpdate update)
{
    requireId(channelId, "channel id");
    const QStringList where { QStringLiteral("admin"), QStringLiteral("channels"), channelId };
    const Json answer
        = co_await send(state_, http::Method::Patch, where, updateChannelBody(update), Answer::read);
    co_return PeltaAdminChannel::fromJson(answer);
}

QCoro::Task<void> PeltaroAdminClient::removeDefault(QString channelId)
{
    // Matters most here: with an empty id this DELETE would be aimed at the whole channels
    // collection.
    requireId(channelId, "channel id");
    const QStringList where { QStringLiteral("admin"), QStringLiteral("channels"), channelId };
    co_await send(state_, http::Method::Delete, where, {}, Answer::ignored);
}

// The channel id travels in the body, not in the path, so the path is the same for every channel.
QCoro::Task<PeltaTestAlertResult> PeltaroAdminClient::fireTestAlert(QString channelId, TestAlertKind kind)
{
    Json body = Json::object();
    body["channelId"] = json::fromQString(channelId);
    body["kind"] = json::fromQString(testAlertKindWire(kind));
    const QStringList where { QStringLiteral("admin"), QStringLiteral("test-alert") };
    const Json answer = co_await send(state_, http::Method::Post, where, std::move(body), Answer::read);
    co_return PeltaTestAlertResult::fromJson(answer);
}

QCoro::Task<PeltaChannelDonations> PeltaroAdminClient::channelDonations(QString channelId)
{
    requireId(channelId, "channel id");
    const QStringList where { QStringLiteral("admin"), QStringLiteral("channels"), channelId,
        QStringLiteral("donations") };
    const Json answer = co_await send(state_, http::Method::Get, where, {}, Answer::read);
    co_return PeltaChannelDonations::fromJson(answer);
}

QCoro::Task<patterns::ChannelPattern> PeltaroAdminClient::channelPattern(QString channelId)
{
    requireId(channelId, "channel id");
    const QStringList where { QStringLiteral("admin"), QStringLiteral("channels"), channelId,
        QStringLiteral("pattern") };
    const Json answer = co_await send(state_, http::Method::Get, where, {}, Answer::read);
    co_return patterns::ChannelPattern::fromJson(answer);
}

// Passes the segments on as given, without requireId, and returns the JSON unconverted; a blank
// body arrives as null.
QCoro::Task<Json> PeltaroAdminClient::getJson(QStringList pathSegments)
{
    co_return co_await send(state_, http::Method::Get, std::move(pathSegments), {}, Answer::read);
}

} // namespace corvalis
