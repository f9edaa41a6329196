/*
 * Runs the reads, commits and queries of one app as REST calls. Each builds its body with
 * FirestoreRequests, has call() add the user's token and send it through RestTransport, and
 * decodes the answer if it needs one. Errors from the token, the transport or the decoding pass to
 * the caller as exceptions.
 */
#include "plugins/cloud_firestore/firestore_session.h"

#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_core/rest_transport.h"
#include "plugins/cloud_firestore/firestore_requests.h"

namespace corvalis::cloud::rest {

using Json = nlohmann::ordered_json;

FirestoreSession::FirestoreSession(const CloudContext& context, std::shared_ptr<RestTransport> transport)
    : root_(FirestoreRequests::root(context.options.projectId))
    , base_(context.endpoints.firestore.toEncoded())
    , auth_(context.auth)
    , transport_(std::move(transport))
{
    // url() adds its own slash, so a base ending in "/v1/" would give a double one.
    while (base_.endsWith('/'))
        base_.chop(1);
}

QUrl FirestoreSession::url(const std::optional<DocumentPath>& path, const QString& verb) const
{
    // The project id is validated at initialisation; every document segment is encoded on its own, so
    // "/", "?", "#" and "%" inside an id stay inside that segment.
    QByteArray encoded = base_ + '/' + root_.toUtf8();
    // With the path users/a/b, where "a/b" is one id, and the verb runQuery, the address ends in
    // "/documents/users/a%2Fb:runQuery".
    if (path) {
        for (const QString& segment : path->segments())
            encoded += '/' + QUrl::toPercentEncoding(segment);
    }
    if (!verb.isEmpty())
        encoded += ':' + verb.toUtf8();
    // The text is already percent-encoded and is parsed as such, so "%2F" is not encoded again.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QCoro::Task<Json> FirestoreSession::call(http::Method method, QUrl url, std::optional<Json> body)
{
    RestTransport::Call request;
    request.method = method;
    request.url = std::move(url);
    request.json = std::move(body);
    // Signed out (or no authentication plug-in): no header, and the access rules decide.
    if (QPointer<CloudAuth> auth = auth_) {
        const std::optional<QString> token = co_await auth->idToken();
        if (token)
            request.headers.append({ QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8() });
    }
    // Read after the wait for the token, so the session must still be alive here. From this point
    // the local copy keeps the transport alive until the answer is in.
    auto transport = transport_;
    co_return co_await transport->send(std::move(request));
}

QCoro::Task<DocumentSnapshot> FirestoreSession::get(DocumentPath path)
{
    const Json answer = co_await call(http::Method::Post, url(std::nullopt, QStringLiteral("batchGet")),
        FirestoreRequests::batchGetBody(root_, path));
    co_return FirestoreRequests::batchGetAnswer(root_, path, answer);
}

QCoro::Task<void> FirestoreSession::commit(WriteBatch batch)
{
    Json body = FirestoreRequests::commitBody(root_, batch);
    // An empty batch succeeds without a request.
    if (batch.isEmpty())
        co_return;
    co_await call(http::Method::Post, url(std::nullopt, QStringLiteral("commit")), std::move(body));
}

QCoro::Task<QuerySnapshot> FirestoreSession::runQuery(Query query)
{
    const Json answer = co_await call(http::Method::Post,
        url(FirestoreRequests::queryParent(query), QStringLiteral("runQuery")),
        FirestoreRequests::queryBody(query));
    co_return FirestoreRequests::queryAnswer(root_, answer);
}

} // namespace corvalis::cloud::rest
