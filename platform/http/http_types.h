#pragma once

// The values that travel through HttpClient: what to send, what came back, and how it failed.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace corvalis::http {

enum class Method { Get, Post, Patch, Delete };

using HeaderList = QList<QPair<QByteArray, QByteArray>>;
using FormFields = QList<QPair<QString, QString>>;

struct HttpRequest {
    Method method = Method::Get;
    // Each entry is one path segment in plain (decoded) form; the client encodes it so that "/", "?", "#",
    // "%" and the like stay inside the segment. They are appended to the base address's path.
    QStringList pathSegments;
    // Used instead of base address + segments when valid. Its own query is kept and `query` is added to it.
    QUrl absoluteUrl;
    // Plain keys and values; each becomes exactly one encoded query key and value ("+" and "&" included).
    QList<QPair<QString, QString>> query;
    HeaderList headers;
    // Sent as compact JSON with its keys in their stored order, Content-Type application/json.
    // When both bodies are set the JSON body is sent.
    std::optional<nlohmann::ordered_json> jsonBody;
    // Sent as application/x-www-form-urlencoded, each key and value encoded as one field.
    std::optional<FormFields> formBody;
    // Replace the client's receive time-out, total time-out and answer limit for this request only.
    std::optional<std::chrono::milliseconds> receiveTimeout;
    std::optional<std::chrono::milliseconds> totalTimeout;
    std::optional<qint64> maxAnswerBytes;

    // Sets a header, replacing any header of that name (names compare case-insensitively).
    void setHeader(const QByteArray& name, const QByteArray& value);
    // The first header of that name, or an empty array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

struct HttpResponse {
    int status = 0;
    HeaderList headers;
    QByteArray body;

    // The first header of that name (case-insensitive), or an empty array.
    QByteArray header(const QByteArray& name) const;
};

struct HttpError {
    enum class Kind {
        Timeout, // the connect, the receive or the total time-out ran out (see timeoutPhase)
        Connection, // the server could not be reached: refused, unknown host, no network
        // any other failure without a usable answer, among them an answer larger than its limit
        // (answerTooLarge) and a body that could not be decompressed; `description` says what
        Transport,
        Status, // an answer arrived with a status outside 200-299; `status` and `body` hold it
        Cancelled, // cancelled by the caller, or the client was destroyed while the request ran
    };
    enum class TimeoutPhase { Connect, Receive, Total };

    Kind kind = Kind::Transport;
    int status = 0;
    QByteArray body;
    // The transport's own description of the failure; it never contains request headers or the query.
    QString description;
    // Which time-out ran out; set only for Kind::Timeout.
    std::optional<TimeoutPhase> timeoutPhase;
    // For Kind::Timeout: the answer had begun (its status line had come) and did not end in time.
    bool answerBegan = false;
    // A Kind::Transport failure because the answer was larger than the request's limit.
    bool answerTooLarge = false;
};

struct HttpResult {
    std::optional<HttpError> error;
    // Filled whenever an answer arrived, also for a Status error.
    HttpResponse response;

    bool ok() const { return !error.has_value(); }
};

} // namespace corvalis::http
