/*
 * Plays the identity provider over loopback HTTP with a consent form, a decision step and a token
 * endpoint. A sign-in moves through three tables under fresh random keys: the consent request is
 * stored as a flow, an accepted form swaps the flow for a code, and redeeming the code files its
 * grant under a refresh token. Each step looks up what the one before it stored, so the requests
 * work only in that order. The tables live in memory, so a restart forgets every pending sign-in
 * and refresh token.
 */
#include "app/core/auth/emulator_google_identity.h"

#include "app/core/auth/pkce.h"
#include "platform/time/clock.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace corvalis::auth {

namespace {

// Form fields as browsers and our HTTP client send them: "+" is a blank, "%2B" a plus sign.
QUrlQuery formValues(QByteArray encoded)
{
    // QUrlQuery leaves "+" alone, so blanks are rewritten before parsing. A real plus sign arrives
    // as "%2B" and is untouched: "a+b%2Bc" reads as "a b+c".
    encoded.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(encoded));
}

// A missing key gives an empty string, so callers need one check for missing and empty fields.
QString value(const QUrlQuery& query, const char* key)
{
    return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// The port has to be written out, as QUrl::port() gives -1 without one. A path other than "/" is
// refused, and so is a query or fragment, which lets redirectTo append its own query with a plain
// "?".
bool isLoopbackRedirect(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("http")
        && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"))
        && url.port() > 0 && (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery()
        && !url.hasFragment();
}

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

LoopbackHttpResponse plain(int status, const QByteArray& text)
{
    LoopbackHttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = text;
    return response;
}

LoopbackHttpResponse jsonAnswer(int status, const nlohmann::ordered_json& json)
{
    LoopbackHttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = QByteArray::fromStdString(json.dump());
    return response;
}

// Only the values are percent-encoded; the keys are fixed names from the callers. The items
// error=access_denied and state=a+b give "?error=access_denied&state=a%2Bb" after the redirect
// address.
LoopbackHttpResponse redirectTo(const QString& redirectUri, const QList<QPair<QString, QString>>& items)
{
    QString location = redirectUri;
    QChar separator = QLatin1Char('?');
    for (const auto& [key, itemValue] : items) {
        location
            += separator + key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(itemValue));
        separator = QLatin1Char('&');
    }
    LoopbackHttpResponse response;
    response.status = 302;
    response.contentType.clear();
    response.headers.append({ "Location", location.toUtf8() });
    return response;
}

QByteArray page(const QString& flowId, const QString& email, const QString& name, const QString& error)
{
    const QString errorLine = error.isEmpty()
        ? QString()
        : QStringLiteral("<p style=\"color:#b3261e\">%1</p>").arg(error.toHtmlEscaped());
    // What the person typed is put back into the form after a bad entry, so each value is escaped
    // for HTML. All four go into a single arg() call, which replaces in one pass: a name
    // containing "%1" stays as typed, where chained calls would fill it in. Cancel skips the
    // browser's field checks, so it works with an empty address.
    return QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Corvalis — local sign-in</title></head>"
        "<body style=\"font-family: system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif; max-width: "
        "420px; "
        "margin: 40px auto;\"><h2>Sign in to Corvalis</h2>"
        "<p>Local emulator run: this page stands in for Google’s sign-in, and no Google account is used. "
        "The same e-mail address always signs in as the same user.</p>%1"
        "<form method=\"get\" action=\"/o/oauth2/v2/decide\">"
        "<input type=\"hidden\" name=\"flow\" value=\"%2\">"
        "<p><label>E-mail<br><input name=\"email\" type=\"email\" required autofocus "
        "value=\"%3\"></label></p>"
        "<p><label>Name<br><input name=\"name\" value=\"%4\"></label></p>"
        "<p><button type=\"submit\" name=\"action\" value=\"allow\">Continue</button> "
        "<button type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel</button></p>"
        "</form></body></html>\n")
        .arg(errorLine, flowId.toHtmlEscaped(), email.toHtmlEscaped(), name.toHtmlEscaped())
        .toUtf8();
}

} // namespace

EmulatorGoogleIdentity::EmulatorGoogleIdentity(QObject* parent)
    : QObject(parent)
    , server_([this](const LoopbackHttpRequest& request) { return handle(request); }, Clock::system(), this)
{
}

EmulatorGoogleIdentity::~EmulatorGoogleIdentity() = default;

// A second call while listening keeps the port and returns true. Port 0 lets the system choose
// one, so baseUrl() is meaningful only after a successful start.
bool EmulatorGoogleIdentity::start() { return server_.isListening() || server_.listen(0); }

QUrl EmulatorGoogleIdentity::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.port()));
}

QString EmulatorGoogleIdentity::errorString() const { return server_.errorString(); }

// Blanks at the ends and capital letters are evened out before hashing, so they do not lead to
// another account. The id keeps 24 hex digits, the first 12 bytes of the digest.
QString EmulatorGoogleIdentity::subjectFor(const QString& email)
{
    const QByteArray digest
        = QCryptographicHash::hash(email.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("emulator-") + QString::fromLatin1(digest.left(24));
}

// The token endpoint answers a wrong method with 405, while the two browser pages let it fall
// through to 404.
LoopbackHttpResponse EmulatorGoogleIdentity::handle(const LoopbackHttpRequest& request)
{
    const QString path = request.url.path();
    if (path == QLatin1String("/o/oauth2/v2/auth") && request.method == "GET")
        return consentPage(request);
    if (path == QLatin1String("/o/oauth2/v2/decide") && request.method == "GET")
        return decide(request);
    if (path == QLatin1String("/token"))
        return request.method == "POST" ? token(request) : plain(405, "POST only");
    return plain(404, "Not found");
}

LoopbackHttpResponse EmulatorGoogleIdentity::consentPage(const LoopbackHttpRequest& request)
{
    const QUrlQuery query = formValues(request.url.query(QUrl::FullyEncoded).toLatin1());
    // The values are in the order of Flow's fields. The check comes before the insert, so a
    // refused request leaves nothing behind, and it answers with a plain page because the redirect
    // address itself may be the unfit part.
    Flow flow { value(query, "client_id"), value(query, "redirect_uri"), value(query, "state"),
        value(query, "code_challenge") };
    // Only ever hand a code to a loopback listener, and only for a proof-keyed request.
    if (value(query, "response_type") != QLatin1String("code") || !isLoopbackRedirect(flow.redirectUri)
        || flow.challenge.isEmpty() || value(query, "code_challenge_method") != QLatin1String("S256"))
        return plain(400, "This sign-in request is not one this page serves.");
    // The id travels in the form's hidden field and is how decide() finds this request again.
    const QString flowId = randomUrlSafeToken();
    flows_.insert(flowId, flow);
    LoopbackHttpResponse response;
    response.body = page(flowId, {}, {}, {});
    return response;
}

LoopbackHttpResponse EmulatorGoogleIdentity::decide(const LoopbackHttpRequest& request)
{
    const QUrlQuery query = formValues(request.url.query(QUrl::FullyEncoded).toLatin1());
    const QString flowId = value(query, "flow");
    const auto it = flows_.find(flowId);
    if (it == flows_.end())
        return plain(400, "This sign-in has already finished. Start again from Corvalis.");
    // A copy, because both ways out erase the entry before its redirect address and state are
    // used.
    const Flow flow = it.value();
    if (value(query, "action") == QLatin1String("cancel")) {
        flows_.erase(it);
        return redirectTo(flow.redirectUri,
            { { QStringLiteral("error"), QStringLiteral("access_denied") },
                { QStringLiteral("state"), flow.state } });
    }
    const QString email = value(query, "email").trimmed();
    const QString name = value(query, "name").trimmed();
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    // The first "@" must have something on both sides: its index is -1 when there is none, 0 when
    // it leads, and 3 of size 4 for "ann@". A failed entry keeps the flow, so the form can be sent
    // again with the same id.
    if (at <= 0 || at == email.size() - 1 || email.contains(QLatin1Char(' '))) {
        LoopbackHttpResponse response;
        response.body = page(flowId, email, name, QStringLiteral("Enter an e-mail address."));
        return response;
    }
    // From here on the flow id is spent, so going back and sending the form again gets the
    // "already finished" answer, not a second code.
    flows_.erase(it);
    const QString code = randomUrlSafeToken();
    codes_.insert(code, Grant { flow.clientId, flow.redirectUri, flow.challenge, email, name });
    return redirectTo(
        flow.redirectUri, { { QStringLiteral("code"), code }, { QStringLiteral("state"), flow.state } });
}

LoopbackHttpResponse EmulatorGoogleIdentity::token(const LoopbackHttpRequest& request)
{
    const QUrlQuery form = formValues(request.body);
    const QString grantType = value(form, "grant_type");
    const nlohmann::ordered_json invalidGrant = { { "error", "invalid_grant" } };
    if (grantType == QLatin1String("authorization_code")) {
        // A code is good for one exchange, whatever its outcome.
        const auto grant = codes_.take(value(form, "code"));
        // An unknown code makes take() return an empty Grant, recognised by its empty redirect
        // address; stored ones passed isLoopbackRedirect and have a port. The verifier is hashed
        // again and must give the challenge from the consent request.
        if (grant.redirectUri.isEmpty() || grant.redirectUri != value(form, "redirect_uri")
            || grant.clientId != value(form, "client_id")
            || Pkce::challengeFor(value(form, "code_verifier")) != grant.challenge)
            return jsonAnswer(400, invalidGrant);
        const QString refreshToken = randomUrlSafeToken();
        refreshTokens_.insert(refreshToken, grant);
        // Only the status and content type of this answer are kept; the body is replaced on the
        // next line.
        LoopbackHttpResponse response = jsonAnswer(200, {});
        response.body = tokenAnswer(grant, refreshToken);
        return response;
    }
    if (grantType == QLatin1String("refresh_token")) {
        // Unlike a code, a refresh token stays usable after it is redeemed. The answer carries no
        // new one, and DesktopOAuthChooser::refreshAccessToken then keeps the token it sent.
        const auto it = refreshTokens_.constFind(value(form, "refresh_token"));
        if (it == refreshTokens_.constEnd() || it->clientId != value(form, "client_id"))
            return jsonAnswer(400, invalidGrant);
        LoopbackHttpResponse response = jsonAnswer(200, {});
        response.body = tokenAnswer(it.value(), {});
        return response;
    }
    return jsonAnswer(400, { { "error", "unsupported_grant_type" } });
}

QByteArray EmulatorGoogleIdentity::tokenAnswer(const Grant& grant, const QString& refreshToken) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The expiry lies 3600 seconds after the issue time, in step with expires_in in the answer
    // below.
    nlohmann::ordered_json claims = {
        { "iss", "https://accounts.google.com" },
        { "aud", grant.clientId.toStdString() },
        { "sub", subjectFor(grant.email).toStdString() },
        { "email", grant.email.toStdString() },
        { "email_verified", true },
        { "iat", now },
        { "exp", now + 3600 },
    };
    if (!grant.name.isEmpty())
        claims["name"] = grant.name.toStdString();
    // A JWT has three parts joined by dots. The signature is empty for "none", but the dot before
    // it has to stay.
    const QByteArray idToken = base64Url(R"({"alg":"none","typ":"JWT"})") + '.'
        + base64Url(QByteArray::fromStdString(claims.dump())) + '.';
    // The scope is fixed, whatever was requested. DesktopTokens::grantsAll with the default scopes
    // is therefore false for these tokens, as the two YouTube scopes are not among the three.
    nlohmann::ordered_json answer = {
        { "access_token", "emulator-access-" + randomUrlSafeToken().toStdString() },
        { "expires_in", 3600 },
        { "scope", "openid email profile" },
        { "token_type", "Bearer" },
        { "id_token", idToken.toStdString() },
    };
    if (!refreshToken.isEmpty())
        answer["refresh_token"] = refreshToken.toStdString();
    return QByteArray::fromStdString(answer.dump());
}

} // namespace corvalis::auth

#include "moc_emulator_google_identity.cpp"
