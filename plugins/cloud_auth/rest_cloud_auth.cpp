/*
 * Holds one signed-in session, renews its ID token over REST and mirrors it in the credential
 * storage. start() has to run first, since it sets the addresses, API key and storage key that the
 * other calls use. Sign-in and sign-out replace the session through setSession(), which raises a
 * generation counter, and work that was suspended meanwhile compares the counter before it acts on
 * the session. Coroutines that need members after a wait hold a QPointer and test it first,
 * because this object may be destroyed while they are suspended.
 */
#include "plugins/cloud_auth/rest_cloud_auth.h"

#include "platform/secure_store/secure_store.h"
#include "platform/time/clock.h"
#include "plugins/cloud_api/cloud_error.h"
#include "plugins/cloud_core/rest_transport.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>

#include <QCoroSignal>
#include <nlohmann/json.hpp>

namespace corvalis::cloud::rest {

using Json = nlohmann::ordered_json;

// One renewal of the ID token that every caller waiting for a token shares.
class TokenRenewal : public QObject {
    Q_OBJECT
public:
    // Set before finished() is emitted; a renewal that is done emits nothing more, so waiting on
    // it would never end.
    bool done = false;
    // Also empty when the session ended or changed during the renewal, so waiters must look at the
    // session again for the result.
    std::optional<CloudError> error;

signals:
    void finished();
};

namespace {

// Treats a missing key, a value of another type and an empty string alike, which leaves callers
// one case to handle.
std::optional<QString> optionalText(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    QString text = QString::fromStdString(found->get<std::string>());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString text(const Json& object, const char* key) { return optionalText(object, key).value_or(QString()); }

// "3600" from the services, a number from anyone else.
std::optional<qint64> seconds(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number_integer())
        return found->get<qint64>();
    if (found->is_string()) {
        bool ok = false;
        // The whole string must be a number: "3600" gives 3600, while "3600s" gives none rather
        // than zero.
        const qint64 value = QString::fromStdString(found->get<std::string>()).toLongLong(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

// An absent value becomes JSON null, which optionalText() reads back as absent.
Json orNull(const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(); }

CloudError malformed(const QString& what)
{
    return CloudError(
        QString::fromLatin1(errc::kInternal), QStringLiteral("The sign-in service's answer %1.").arg(what));
}

// A refusal of the session itself, as opposed to an outage or being asked to slow down.
bool refusesForGood(const CloudError& error)
{
    // A 400 therefore ends the session, while 408 (timeout), 429 (too many requests) and 503 leave
    // it in place for a later try.
    const int status = error.httpStatus();
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

http::HeaderList apiKeyHeader(const QString& apiKey)
{
    // A header rather than the usual "?key=", so that the key never appears in an address that an
    // error text might quote.
    return { { QByteArrayLiteral("X-Goog-Api-Key"), apiKey.toUtf8() } };
}

} // namespace

RestCloudAuth::RestCloudAuth(std::shared_ptr<SecureStore> store, QObject* parent)
    : CloudAuth(parent)
    , store_(std::move(store))
    , transport_(std::make_shared<RestTransport>())
    , clock_(&Clock::system())
{
}

RestCloudAuth::~RestCloudAuth() = default;

qint64 RestCloudAuth::nowMs() const { return clock_->now().millis(); }

std::optional<CloudUser> RestCloudAuth::currentUser() const
{
    if (!session_)
        return std::nullopt;
    return session_->user;
}

void RestCloudAuth::setSession(std::optional<Session> session)
{
    const std::optional<CloudUser> before = currentUser();
    session_ = std::move(session);
    // Raised before the signal goes out, so slots that call back in already meet the new state. A
    // slot may also delete this object, which is why callers test their QPointer after
    // setSession().
    ++generation_;
    // Going from signed out to signed out stays silent, but a new sign-in is announced even for
    // the same user.
    if (before || session_)
        emit authStateChanged(currentUser());
}

QString RestCloudAuth::serialise(const Session& session)
{
    Json json = Json::object();
    json["uid"] = session.user.uid.toStdString();
    json["email"] = orNull(session.user.email);
    json["displayName"] = orNull(session.user.displayName);
    json["photoUrl"] = orNull(session.user.photoUrl);
    json["refreshToken"] = session.refreshToken.toStdString();
    json["idToken"] = session.idToken.toStdString();
    json["expiresAt"] = session.expiresAtMs;
    return QString::fromStdString(json.dump());
}

std::optional<RestCloudAuth::Session> RestCloudAuth::parse(const QString& stored)
{
    // With exceptions turned off, broken text gives a discarded value; that is not an object, so
    // it leaves by the same return as JSON of the wrong shape.
    const Json json = Json::parse(stored.toStdString(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    Session session;
    session.user.uid = text(json, "uid");
    session.user.email = optionalText(json, "email");
    session.user.displayName = optionalText(json, "displayName");
    session.user.photoUrl = optionalText(json, "photoUrl");
    session.refreshToken = text(json, "refreshToken");
    session.idToken = text(json, "idToken");
    const auto expiresAt = json.find("expiresAt");
    // An expiry of 0 lies in the past, so the first idToken() call renews the token instead of
    // handing out one of unknown age.
    session.expiresAtMs
        = expiresAt != json.end() && expiresAt->is_number_integer() ? expiresAt->get<qint64>() : 0;
    // Without a refresh token the session could not be renewed, and without a uid it would name no
    // user.
    if (session.user.uid.isEmpty() || session.refreshToken.isEmpty())
        return std::nullopt;
    return session;
}

QCoro::Task<void> RestCloudAuth::start(CloudContext context)
{
    QPointer self(this);
    apiKey_ = context.options.apiKey;
    identityToolkit_ = context.endpoints.identityToolkit.toString();
    secureToken_ = context.endpoints.secureToken.toString();
    // Project "demo" gives "cloud-auth/demo", or "cloud-auth/demo/emulator" with an auth emulator,
    // so an emulator sign-in does not overwrite the real one.
    storageKey_
        = QStringLiteral("cloud-auth/%1%2")
              .arg(context.options.projectId,
                  context.endpoints.authEmulatorHost.isEmpty() ? QString() : QStringLiteral("/emulator"));
    started_ = true;

    auto store = store_;
    const QString key = storageKey_;
    std::optional<QString> stored;
    // A throw from start() would fail the app's initialisation, so a failed read counts as nothing
    // stored.
    try {
        stored = co_await store->read(key);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[auth] the kept sign-in could not be read; starting signed out:"
                           << error.what();
    }
    if (!self || !stored)
        co_return;
    if (auto session = parse(*stored)) {
        self->setSession(std::move(session));
        co_return;
    }
    qDebug().noquote() << "[auth] the kept sign-in is unreadable; starting signed out";
    // Removes the entry so that the next start does not stumble over it again.
    co_await self->forgetStored();
}

QCoro::Task<CloudUser> RestCloudAuth::signInWithGoogleCredential(
    std::optional<QString> idToken, std::optional<QString> accessToken)
{
    QPointer self(this);
    if (!started_)
        throw CloudError(QString::fromLatin1(errc::kFailedPrecondition),
            QStringLiteral("Sign-in was tried before the cloud app was initialised."));
    const bool hasIdToken = idToken && !idToken->isEmpty();
    const bool hasAccessToken = accessToken && !accessToken->isEmpty();
    if (!hasIdToken && !hasAccessToken)
        throw CloudError(QString::fromLatin1(errc::kInvalidArgument),
            QStringLiteral("The Google credential has neither an ID token nor an access token."));

    QStringList post;
    // postBody is form-encoded text inside the JSON, so the tokens are escaped: "a+b" is sent as
    // "a%2Bb", and a "&" cannot split a field.
    if (hasIdToken)
        post << QStringLiteral("id_token=") + QString::fromLatin1(QUrl::toPercentEncoding(*idToken));
    if (hasAccessToken)
        post << QStringLiteral("access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(*accessToken));
    post << QStringLiteral("providerId=google.com");

    RestTransport::Call call;
    call.url = QUrl(identityToolkit_ + QStringLiteral("/accounts:signInWithIdp"));
    call.headers = apiKeyHeader(apiKey_);
    // Each inner pair begins with a string, which makes nlohmann build an object here rather than
    // an array of arrays.
    call.json = Json { { "postBody", post.join(QLatin1Char('&')).toStdString() },
        { "requestUri", "http://localhost" }, { "returnIdpCredential", true },
        { "returnSecureToken", true } };
    // This copy keeps the transport alive during the request even if this object is destroyed.
    auto transport = transport_;
    const Json answer = co_await transport->send(std::move(call));
    if (!self)
        throw CloudError(QString::fromLatin1(errc::kCancelled), QStringLiteral("Sign-in was abandoned."));

    // With the credential returned, some refusals come back as a success that names the problem.
    if (const auto problem = optionalText(answer, "errorMessage"))
        throw CloudError(problem->section(QLatin1Char(' '), 0, 0), *problem, 200);
    // The type is tested first because get<bool>() throws on anything but a boolean.
    if (const auto confirm = answer.find("needConfirmation");
        confirm != answer.end() && confirm->is_boolean() && confirm->get<bool>())
        throw CloudError(QStringLiteral("ACCOUNT_EXISTS_WITH_DIFFERENT_CREDENTIAL"),
            QStringLiteral(
                "An account already exists with the same e-mail address but another sign-in method."),
            200);

    Session session;
    session.user.uid = text(answer, "localId");
    session.user.email = optionalText(answer, "email");
    session.user.displayName = optionalText(answer, "displayName");
    session.user.photoUrl = optionalText(answer, "photoUrl");
    session.idToken = text(answer, "idToken");
    session.refreshToken = text(answer, "refreshToken");
    const auto expiresIn = seconds(answer, "expiresIn");
    // Checked before setSession(), so an incomplete answer leaves an existing session as it was.
    if (session.user.uid.isEmpty() || session.idToken.isEmpty() || session.refreshToken.isEmpty()
        || !expiresIn)
        throw malformed(QStringLiteral("lacks the user or the tokens"));
    // An "expiresIn" of "3600" puts the expiry 3,600,000 ms after now.
    session.expiresAtMs = nowMs() + *expiresIn * 1000;

    // Copied first because the session is moved away on the next line, and the caller still gets
    // the user if a slot deletes this object.
    const CloudUser user = session.user;
    setSession(std::move(session));
    if (!self)
        co_return user;
    // persist() only logs storage errors, so the sign-in succeeds even if it cannot be kept.
    co_await persist();
    co_return user;
}

QCoro::Task<std::optional<QString>> RestCloudAuth::idToken(bool forceRefresh)
{
    QPointer self(this);
    if (!session_)
        co_return std::nullopt;
    // With the five-minute margin, a token that expires at 12:00 is handed out before 11:55 and
    // renewed from 11:55 on.
    const qint64 renewAt = session_->expiresAtMs - std::chrono::milliseconds(kRenewBefore).count();
    if (!forceRefresh && nowMs() < renewAt)
        co_return std::optional<QString>(session_->idToken); // a copy: QCoro moves from an lvalue
    // A passing failure leaves here as the CloudError thrown by renewShared(). A refusal for good
    // ends the session instead, and the caller gets none from the test below.
    co_await renewShared();
    if (!self || !self->session_)
        co_return std::nullopt;
    co_return std::optional<QString>(self->session_->idToken);
}

QCoro::Task<void> RestCloudAuth::renewShared()
{
    if (!renewal_) {
        renewal_ = std::make_shared<TokenRenewal>();
        // Not awaited: the caller that starts the renewal waits for finished() like those that
        // join later.
        runRenewal(renewal_);
    }
    // Held here, so the renewal outlives this object if need be.
    const std::shared_ptr<TokenRenewal> renewal = renewal_;
    if (!renewal->done)
        co_await qCoro(renewal.get(), &TokenRenewal::finished);
    if (renewal->error)
        throw *renewal->error;
}

QCoro::Task<void> RestCloudAuth::runRenewal(std::shared_ptr<TokenRenewal> renewal)
{
    QPointer self(this);
    if (session_) {
        // Noted before the request: if it is 7 now and a sign-out makes it 8, the answer belongs
        // to an ended session and is dropped.
        const quint64 generation = generation_;
        RestTransport::Call call;
        call.url = QUrl(secureToken_ + QStringLiteral("/token"));
        call.headers = apiKeyHeader(apiKey_);
        call.form = http::FormFields { { QStringLiteral("grant_type"), QStringLiteral("refresh_token") },
            { QStringLiteral("refresh_token"), session_->refreshToken } };
        auto transport = transport_;
        std::optional<Json> answer;
        std::optional<CloudError> failure;
        try {
            answer = co_await transport->send(std::move(call));
        } catch (const CloudError& error) {
            failure = error;
        } catch (const std::exception& error) {
            // Every waiter must be released, whatever went wrong.
            failure = CloudError(QString::fromLatin1(errc::kInternal), QString::fromUtf8(error.what()));
        }
        // A dropped answer sets no error. idToken() then returns what the session holds now: none
        // after a sign-out, the new token after a new sign-in.
        if (self && self->generation_ == generation && self->session_) {
            if (failure && refusesForGood(*failure)) {
                // The service refuses this session for good (revoked, user deleted or disabled): it ends
                // here, quietly, as a sign-out.
                qDebug().noquote() << "[auth] the sign-in can no longer be renewed (" + failure->code()
                        + "); signing out";
                // renewal->error stays empty on this path, so waiters see a signed-out state and
                // not an exception.
                self->setSession(std::nullopt);
                if (self)
                    co_await self->forgetStored();
            } else if (failure) {
                // The session and its refresh token stay, so a later call can try again.
                renewal->error = failure;
            } else {
                const QString idToken = text(*answer, "id_token");
                const QString refreshToken = text(*answer, "refresh_token");
                const auto expiresIn = seconds(*answer, "expires_in");
                if (idToken.isEmpty() || !expiresIn) {
                    renewal->error = malformed(QStringLiteral("to the renewal lacks the token"));
                } else {
                    // Changed in place and not through setSession(): the user is the same, so no
                    // state change is announced and the generation stays.
                    self->session_->idToken = idToken;
                    // An answer without a new refresh token leaves the old one in use.
                    if (!refreshToken.isEmpty())
                        self->session_->refreshToken = refreshToken;
                    self->session_->expiresAtMs = self->nowMs() + *expiresIn * 1000;
                    co_await self->persist();
                }
            }
        }
    }
    // Cleared before finished() is emitted, so a waiter that asks again on waking starts a new
    // renewal and does not join this ended one.
    if (self && self->renewal_ == renewal)
        self->renewal_.reset();
    renewal->done = true;
    emit renewal->finished();
}

QCoro::Task<void> RestCloudAuth::persist()
{
    QPointer self(this);
    if (!session_ || storageKey_.isEmpty())
        co_return;
    // Lets the end of the write tell whether the session changed meanwhile. If a new sign-in
    // replaced it, the entry is left alone, since that sign-in stores its own.
    const quint64 generation = generation_;
    const QString key = storageKey_;
    auto store = store_;
    try {
        co_await store->write(key, serialise(*session_));
    } catch (const std::exception& error) {
        qDebug().noquote() << "[auth] the sign-in could not be kept for the next start:" << error.what();
        co_return;
    }
    // Signed out while the write ran: the session just written must not come back at the next start.
    if (self && self->generation_ != generation && !self->session_)
        co_await self->forgetStored();
}

// Failures are only logged, so the callers carry on signed out; signOut() does its own removal
// because it has to report them.
QCoro::Task<void> RestCloudAuth::forgetStored()
{
    if (storageKey_.isEmpty())
        co_return;
    const QString key = storageKey_;
    auto store = store_;
    try {
        co_await store->remove(key);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[auth] the kept sign-in could not be removed:" << error.what();
    }
}

// Ends the session in memory first, so the user is signed out even if the storage fails. That
// failure is still thrown, because an entry left behind would be restored at the next start.
QCoro::Task<void> RestCloudAuth::signOut()
{
    QPointer self(this);
    setSession(std::nullopt);
    // An empty key means that start() has not run, so there is no entry to remove.
    if (!self || storageKey_.isEmpty())
        co_return;
    const QString key = storageKey_;
    auto store = store_;
    std::optional<QString> failure;
    try {
        co_await store->remove(key);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        qDebug().noquote() << "[auth] the kept sign-in could not be removed:" << *failure;
        throw CloudError(QString::fromLatin1(errc::kInternal),
            QStringLiteral(
                "Signed out, but the kept sign-in could not be removed from the credential storage: %1")
                .arg(*failure));
    }
}

} // namespace corvalis::cloud::rest

#include "rest_cloud_auth.moc"

#include "moc_rest_cloud_auth.cpp"
