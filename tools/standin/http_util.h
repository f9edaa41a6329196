#pragma once

// What every stand-in service does with a request before it looks at it: the path split into its decoded
// segments, the query read strictly, bodies checked, answers built in the shapes the real services use.

#include "platform/json/json.h"
#include "tests/support/fake_http_server.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvalis::standin {

using testing::RecordedRequest;
using testing::ScriptedResponse;
using QueryItems = QList<QPair<QString, QString>>;

// The request target as the client sent it. `error` says what was malformed (then nothing else is set).
struct Target {
    QStringList segments; // decoded, one per path segment ("/a/b" gives "a", "b")
    QueryItems query; // decoded, in order
    QString error;

    bool ok() const { return error.isEmpty(); }
    // The value of a key, none when absent.
    std::optional<QString> value(const QString& key) const;
    // Why the query breaks the rule "only these keys, each at most once, the required ones present";
    // empty when it keeps it.
    QString checkKeys(const QStringList& allowed, const QStringList& required = {}) const;
};

// Strict: every "%" starts a valid escape, a "+" in the query is refused (it reads as a blank on some
// servers and as a plus on others, so a client must send %2B or %20).
Target parseTarget(const QByteArray& target);

ScriptedResponse jsonAnswer(int status, const Json& body);
// {"message": text}, the error shape of the backend and of the alert service.
ScriptedResponse messageAnswer(int status, const QString& message);
// The video service's error object, with one reason.
ScriptedResponse youtubeError(int status, const QString& reason, const QString& message);
ScriptedResponse htmlAnswer(int status, const QString& title, const QString& text);
ScriptedResponse noContent();

// The JSON object of a request body; an error text when the body is not one or the content type is not
// JSON.
struct JsonBody {
    Json value;
    QString error;
};
JsonBody readJsonBody(const RecordedRequest& request);
// Why an object's keys are not a subset of `allowed` (names the first stranger), or empty.
QString checkObjectKeys(const Json& object, const QStringList& allowed);

// application/x-www-form-urlencoded, where "+" is a blank.
QueryItems readForm(const QByteArray& body);
std::optional<QString> formValue(const QueryItems& form, const QString& key);

// The payload of a JSON Web Token ("a.b.c", any signature); none when it is not one.
// An ID token as the cloud identity would hand one out for `email`, unsigned: the stand-in reads who is
// asking from a token's payload and checks no signature. For tests and tools that talk to it directly.
QByteArray unsignedIdToken(const QString& email);
std::optional<Json> jwtPayload(const QByteArray& token);

// Standard base64 with "/" and "+", which a client must encode inside a path segment.
QString stableBase64(const QByteArray& seed, int length);
// URL-safe base64 characters only, as the video service's own ids use.
QString stableId(const QByteArray& seed, int length);
quint64 stableHash(const QByteArray& seed);

} // namespace corvalis::standin
