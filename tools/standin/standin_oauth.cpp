/*
 * Acts out an OAuth authorization-code sign-in with a proof key, from consent page to tokens. The
 * consent request is checked and parked in pending_ under a random id; the page's form posts that
 * id back, and the decision turns the parked request into a code kept in codes_. The app then
 * exchanges the code and its verifier for an access token, an unsigned id token and a refresh
 * token. Parked requests and codes are removed when used, while refreshTokens_ outlives them: it
 * is written to disk at each new sign-in and read back by loadGrants.
 */
#include "tools/standin/standin.h"

#include "tests/support/fake_http_server.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>

namespace corvalis::standin {

// A checked consent request, held between showing the page and receiving its form. The form
// carries only the id, so the redirect address, state and challenge used later are the ones that
// were checked.
struct StandIn::Pending {
    QString clientId;
    QString redirectUri;
    QString state;
    QString challenge;
    QStringList scopes;
};

// What an authorization code stands for until it is exchanged. The redirect address and challenge
// are copied from the consent request so that the token endpoint can compare them with what the
// app sends.
struct StandIn::Code {
    Grant grant;
    QString redirectUri;
    QString challenge;
    // Measured against now(), so moving a manual clock on can expire a code.
    qint64 expiresAtMicros = 0;
};

namespace {

const QStringList& knownScopes()
{
    static const QStringList scopes { "openid", "email", "profile",
        "https://www.googleapis.com/auth/youtube.readonly",
        "https://www.googleapis.com/auth/youtube.force-ssl" };
    return scopes;
}

// The empty result carries meaning: a scope without a label gets no checkbox and is granted
// without asking. A scope added to knownScopes that the person should be able to refuse therefore
// needs a label here.
QString scopeLabel(const QString& scope)
{
    if (scope.endsWith(QLatin1String("youtube.readonly")))
        return QStringLiteral("See your YouTube account (channel, subscriptions)");
    if (scope.endsWith(QLatin1String("youtube.force-ssl")))
        return QStringLiteral("Manage your YouTube account (post, moderate, like, subscribe)");
    return {};
}

// Base64url without padding, so the text fits a form field or a query as it is. 18 bytes give 24
// characters, 24 give 32 and 32 give 43.
QString randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// QUrl::port() is -1 when the address names no port, so the port must be written out. With port
// 5000, an empty path or "/" passes and "/callback" does not. Ruling out a query and a fragment
// lets redirect() simply append "?" and its items.
bool isLoopbackRedirect(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("http")
        && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"))
        && url.port() > 0 && (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery()
        && !url.hasFragment();
}

// The body goes in as raw HTML, so callers must escape any text that comes from a request.
ScriptedResponse page(int status, const QString& body)
{
    const QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sign in — local stand-in</title></head>"
        "<body style=\"font-family: system-ui, sans-serif; max-width: 460px; margin: 40px auto; line-height: "
        "1.4\">%1"
        "</body></html>\n")
                             .arg(body);
    return ScriptedResponse::text(status, html.toUtf8(), "text/html; charset=utf-8");
}

// Shows the error in the browser instead of sending it to the app, so a redirect address that
// failed its check is not followed.
ScriptedResponse problem(const QString& text)
{
    return page(400,
        QStringLiteral("<h2>This sign-in request cannot be served</h2><p>%1</p>").arg(text.toHtmlEscaped()));
}

// Values are percent-encoded but keys are not, so keys must be plain names. A state of "a b"
// arrives as state=a%20b. The no-store header matters because the address can hold a code.
ScriptedResponse redirect(const QString& redirectUri, const QList<QPair<QString, QString>>& items)
{
    QString location = redirectUri;
    QChar separator = QLatin1Char('?');
    for (const auto& [key, value] : items) {
        location += separator + key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
        separator = QLatin1Char('&');
    }
    ScriptedResponse response;
    response.status = 302;
    response.headers = { { "Location", location.toUtf8() }, { "Cache-Control", "no-store" } };
    return response;
}

ScriptedResponse tokenError(const char* error, const QString& description)
{
    return jsonAnswer(400, Json { { "error", error }, { "error_description", description.toStdString() } });
}

// The S256 transform of PKCE. The result is compared as text, so the alphabet and the missing
// padding must match what the client sent: 43 characters for the 32-byte digest.
QString challengeFor(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Derives the account id from the address alone, so it needs no storage and stays the same across
// runs. Trimming and lower-casing first keep a different spelling of the same address from
// becoming a second person.
QString subjectFor(const QString& email)
{
    return QStringLiteral("standin-")
        + QString::fromLatin1(
            QCryptographicHash::hash(email.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256)
                .toHex()
                .left(24));
}

} // namespace

// Paths must match segment for segment. The consent page and the token endpoint each hand guarded
// a builder for failure answers, because a browser needs HTML and the app needs JSON. The form
// post goes straight to oauthDecide.
ScriptedResponse StandIn::oauth(const RecordedRequest& request, const Target& target)
{
    const QStringList& s = target.segments;
    if (request.method == "GET" && s == QStringList { "o", "oauth2", "v2", "auth" })
        return guarded(
            QStringLiteral("oauth-consent"), request, target, &StandIn::oauthConsent, [](int status) {
                return page(status, QStringLiteral("<h2>Sign-in is unavailable (HTTP %1)</h2>").arg(status));
            });
    if (request.method == "POST" && s == QStringList { "o", "oauth2", "v2", "consent" })
        return oauthDecide(request, target);
    if (request.method == "POST" && s == QStringList { "token" })
        return guarded(QStringLiteral("oauth-token"), request, target, &StandIn::oauthToken, [](int status) {
            return jsonAnswer(status,
                Json {
                    { "error", "server_error" }, { "error_description", "The stand-in was told to fail." } });
        });
    return page(404, QStringLiteral("<h2>Not found</h2>"));
}

ScriptedResponse StandIn::oauthConsent(const RecordedRequest&, const Target& target)
{
    const QStringList allowed { "client_id", "response_type", "redirect_uri", "scope", "access_type",
        "prompt", "state", "code_challenge", "code_challenge_method", "login_hint",
        "include_granted_scopes" };
    // Must come before the flow is built, which dereferences the required values without testing
    // them.
    if (const QString error
        = target.checkKeys(allowed, { "client_id", "response_type", "redirect_uri", "scope" });
        !error.isEmpty())
        return problem(error);
    Pending flow { *target.value(QStringLiteral("client_id")), *target.value(QStringLiteral("redirect_uri")),
        target.value(QStringLiteral("state")).value_or(QString()),
        target.value(QStringLiteral("code_challenge")).value_or(QString()),
        target.value(QStringLiteral("scope"))->split(QLatin1Char(' '), Qt::SkipEmptyParts) };
    // An empty configured id accepts any client.
    if (!options_.oauthClientId.isEmpty() && flow.clientId != options_.oauthClientId)
        return problem(QStringLiteral("The client id is not this app's."));
    if (target.value(QStringLiteral("response_type")) != QLatin1String("code"))
        return problem(QStringLiteral("Only response_type=code is served."));
    if (!isLoopbackRedirect(flow.redirectUri))
        return problem(
            QStringLiteral("The redirect address must be http on 127.0.0.1 or localhost with a port."));
    // A challenge sent without a method is refused too, since an absent value does not equal
    // "S256".
    if (flow.challenge.isEmpty()
        || target.value(QStringLiteral("code_challenge_method")) != QLatin1String("S256"))
        return problem(QStringLiteral("A proof key (code_challenge with S256) is required."));
    if (flow.state.isEmpty())
        return problem(QStringLiteral("A state value is required."));
    for (const QString& scope : flow.scopes) {
        if (!knownScopes().contains(scope))
            return problem(QStringLiteral("Unknown scope “%1”.").arg(scope));
    }
    // Parked only after every check has passed, so a refused request leaves no entry behind.
    const QString id = randomToken(18);
    pending_.insert(id, std::make_shared<Pending>(flow));

    QString scopeRows;
    // Scopes without a label get no row here; oauthDecide adds them by the same test.
    for (const QString& scope : flow.scopes) {
        const QString label = scopeLabel(scope);
        if (label.isEmpty())
            continue;
        scopeRows += QStringLiteral(
            "<p><label><input type=\"checkbox\" name=\"scope\" value=\"%1\" checked> %2</label></p>")
                         .arg(scope.toHtmlEscaped(), label.toHtmlEscaped());
    }
    // The two-argument arg() fills both places in one pass, so a percent sign inside the rows is
    // not taken for a placeholder. On Cancel, formnovalidate lets the form go through even with an
    // unusable e-mail field.
    return page(200,
        QStringLiteral(
            "<h2>Sign in with Google</h2><p><b>Local stand-in:</b> no Google account is used and nothing "
            "leaves this machine. The same e-mail address always signs in as the same person.</p>"
            "<form method=\"post\" action=\"/o/oauth2/v2/consent\">"
            "<input type=\"hidden\" name=\"flow\" value=\"%1\">"
            "<p><label>E-mail<br><input name=\"email\" type=\"email\" required "
            "value=\"demo.viewer@example.com\"></label></p>"
            "<p><label>Name<br><input name=\"name\" value=\"Demo Viewer\"></label></p>"
            "<p>Corvalis would like to:</p>%2"
            "<p><button type=\"submit\" name=\"action\" value=\"allow\">Allow</button> "
            "<button type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel</button></p>"
            "</form>")
            .arg(id, scopeRows));
}

ScriptedResponse StandIn::oauthDecide(const RecordedRequest& request, const Target&)
{
    const QueryItems form = readForm(request.body);
    const QString id = formValue(form, QStringLiteral("flow")).value_or(QString());
    // take() removes the entry, so the first post spends the flow whatever it decides, and a
    // repeated or unknown id yields null.
    const auto flow = pending_.take(id);
    if (!flow)
        return problem(QStringLiteral("This sign-in has already finished. Start again from the app."));
    // Anything other than "allow", a missing action included, counts as a refusal. The state goes
    // back as well, so that the app can match the answer to its request.
    if (formValue(form, QStringLiteral("action")) != QLatin1String("allow"))
        return redirect(flow->redirectUri,
            { { QStringLiteral("error"), QStringLiteral("access_denied") },
                { QStringLiteral("state"), flow->state } });
    const QString email = formValue(form, QStringLiteral("email")).value_or(QString()).trimmed();
    // Asks only for something on both sides of the first "@": "a@b" passes, while "@b" (index 0)
    // and "a@" (index 1, the last) are refused.
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0 || at == email.size() - 1 || email.contains(QLatin1Char(' ')))
        return problem(QStringLiteral("Enter an e-mail address."));
    Grant grant { flow->clientId, email,
        formValue(form, QStringLiteral("name")).value_or(QString()).trimmed(), {} };
    // The person may leave out the data API scopes; the sign-in scopes always come with it.
    QStringList ticked;
    // The checkboxes share one field name, so all form items are walked to gather every value.
    for (const auto& [key, value] : form) {
        if (key == QLatin1String("scope"))
            ticked.append(value);
    }
    // Walks the requested scopes, not the ticked ones, so the form can narrow the grant but not
    // widen it. If openid, youtube.readonly and youtube.force-ssl were asked for and only the
    // second is ticked, the grant holds the first two.
    for (const QString& scope : flow->scopes) {
        if (scopeLabel(scope).isEmpty() || ticked.contains(scope))
            grant.scopes.append(scope);
    }
    const QString code = randomToken(24);
    // 600,000,000 microseconds is ten minutes.
    codes_.insert(code,
        std::make_shared<Code>(
            Code { grant, flow->redirectUri, flow->challenge, now().micros() + 600'000'000LL }));
    return redirect(
        flow->redirectUri, { { QStringLiteral("code"), code }, { QStringLiteral("state"), flow->state } });
}

ScriptedResponse StandIn::oauthToken(const RecordedRequest& request, const Target& target)
{
    if (!target.query.isEmpty())
        return tokenError(
            "invalid_request", QStringLiteral("The token endpoint takes its fields in the body."));
    // A prefix test, so a charset parameter after the type is accepted.
    if (!request.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded"))
        return tokenError(
            "invalid_request", QStringLiteral("The body must be application/x-www-form-urlencoded."));
    const QueryItems form = readForm(request.body);
    // A missing field reads as empty, so the checks below treat both alike.
    auto field
        = [&](const char* key) { return formValue(form, QString::fromLatin1(key)).value_or(QString()); };
    const QString grantType = field("grant_type");
    // Comes before a code is taken, so a wrong secret does not use one up.
    if (!options_.oauthClientSecret.isEmpty() && field("client_secret") != options_.oauthClientSecret)
        return jsonAnswer(
            401, Json { { "error", "invalid_client" }, { "error_description", "Unauthorized" } });
    if (grantType == QLatin1String("authorization_code")) {
        // An incomplete request is answered before the code is taken and leaves it usable.
        for (const char* key : { "code", "redirect_uri", "code_verifier" }) {
            if (field(key).isEmpty())
                return tokenError("invalid_request",
                    QStringLiteral("Missing required parameter: %1").arg(QLatin1String(key)));
        }
        // A code is good for one exchange, whatever its outcome.
        const auto code = codes_.take(field("code"));
        // The end is exclusive: a code issued at 0 still works at 599,999,999 microseconds and has
        // expired at 600,000,000.
        if (!code || code->expiresAtMicros <= now().micros())
            return tokenError("invalid_grant", QStringLiteral("Malformed auth code."));
        // An exact text comparison: the same address with and without a final slash differs.
        if (code->redirectUri != field("redirect_uri"))
            return tokenError("invalid_grant",
                QStringLiteral("Bad Request: the redirect address differs from the consent's."));
        if (code->grant.clientId != field("client_id"))
            return jsonAnswer(401,
                Json { { "error", "invalid_client" },
                    { "error_description", "The OAuth client was not found." } });
        if (challengeFor(field("code_verifier")) != code->challenge)
            return tokenError("invalid_grant", QStringLiteral("Invalid code verifier."));
        const QString refresh = QStringLiteral("1//") + randomToken(32);
        // Inserted before saving, because saveGrants writes the map as it stands.
        refreshTokens_.insert(refresh, code->grant);
        saveGrants();
        return jsonAnswer(200, tokenAnswer(code->grant, refresh));
    }
    if (grantType == QLatin1String("refresh_token")) {
        const auto it = refreshTokens_.constFind(field("refresh_token"));
        if (it == refreshTokens_.constEnd())
            return tokenError("invalid_grant", QStringLiteral("Token has been expired or revoked."));
        if (it->clientId != field("client_id"))
            return jsonAnswer(401,
                Json { { "error", "invalid_client" },
                    { "error_description", "The OAuth client was not found." } });
        // The refresh token stays valid and is not replaced; passing an empty one leaves the field
        // out of the answer.
        return jsonAnswer(200, tokenAnswer(it.value(), {}));
    }
    return tokenError(
        "unsupported_grant_type", QStringLiteral("Invalid grant_type: %1").arg(grantType.left(100)));
}

// Builds the answer for both grant types from the grant alone, so a refresh yields the same person
// and scopes as the first exchange.
Json StandIn::tokenAnswer(const Grant& grant, const QString& refreshToken)
{
    // JWT times are whole seconds: 12,999 ms becomes 12, and exp is then 3612.
    const qint64 issued = now().millis() / 1000;
    Json claims = { { "iss", "https://accounts.google.com" }, { "aud", grant.clientId.toStdString() },
        { "sub", subjectFor(grant.email).toStdString() }, { "email", grant.email.toStdString() },
        { "email_verified", true }, { "iat", issued }, { "exp", issued + 3600 } };
    if (!grant.name.isEmpty())
        claims["name"] = grant.name.toStdString();
    claims["picture"] = authorFor(grant).photoUrl.toStdString();
    // Unsigned, which the local authentication emulator accepts and any real service refuses.
    const QByteArray idToken = QByteArray(R"({"alg":"none","typ":"JWT"})")
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        + '.'
        + json::dumpUtf8(claims).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        + '.';
    const QString access = issueAccessToken(grant.email, grant.name, grant.scopes);
    // issueAccessToken is not given the client id, so it is added to the token's entry afterwards.
    accessTokens_[access].grant.clientId = grant.clientId;
    Json answer = { { "access_token", access.toStdString() }, { "expires_in", 3599 },
        { "scope", grant.scopes.join(QLatin1Char(' ')).toStdString() }, { "token_type", "Bearer" },
        { "id_token", idToken.toStdString() } };
    if (!refreshToken.isEmpty())
        answer["refresh_token"] = refreshToken.toStdString();
    return answer;
}

// A missing or malformed file is no error: the run then starts without earlier sign-ins.
void StandIn::loadGrants()
{
    QFile file(runPath(QStringLiteral("oauth-grants.json")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto stored = json::tryParse(file.readAll());
    if (!stored || !stored->is_object())
        return;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        const Json& g = it.value();
        if (!g.is_object())
            continue;
        Grant grant { json::stringOr(g, "clientId"), json::stringOr(g, "email"), json::stringOr(g, "name"),
            json::stringList(g, "scopes") };
        // The account id is derived from the address, so an entry without one is skipped.
        if (!grant.email.isEmpty())
            refreshTokens_.insert(QString::fromStdString(it.key()), grant);
    }
}

void StandIn::saveGrants() const
{
    // The refresh tokens of the local sign-ins, so that a sign-in is kept across runs; readable by the
    // owner only, like any stored credential.
    Json out = Json::object();
    for (auto it = refreshTokens_.constBegin(); it != refreshTokens_.constEnd(); ++it) {
        Json scopes = Json::array();
        for (const QString& scope : it->scopes)
            scopes.push_back(scope.toStdString());
        out[it.key().toStdString()] = { { "clientId", it->clientId.toStdString() },
            { "email", it->email.toStdString() }, { "name", it->name.toStdString() }, { "scopes", scopes } };
    }
    // QSaveFile replaces the old file only at commit, so an interrupted write keeps the earlier
    // grants. If opening fails, the tokens still work for this run.
    QSaveFile file(runPath(QStringLiteral("oauth-grants.json")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Set before writing, so the tokens do not first land in a file with wider access.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(json::dumpUtf8(out, 1));
    file.commit();
}

} // namespace corvalis::standin
