#pragma once

// A fake Google (consent page and token endpoint) and a scripted browser for the sign-in tests.

#include "app/core/api/user_facing_error.h"
#include "app/core/auth/desktop_oauth_chooser.h"
#include "tests/support/fake_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QUrlQuery>

#include <QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace corvalis::testing {

// The consent page answers with a redirect to the app's listener, as Google's does once the person agreed;
// the token endpoint answers from a queue.
class FakeGoogle {
public:
    FakeGoogle()
    {
        server.listen();
        server.setHandler([this](const RecordedRequest& request) { return answer(request); });
    }

    QUrl baseUrl() const { return server.baseUrl(); }

    QList<RecordedRequest> tokenRequests() const
    {
        QList<RecordedRequest> found;
        for (const auto& request : server.requests()) {
            if (request.path == QLatin1String("/token"))
                found.append(request);
        }
        return found;
    }

    // What the redirect carries.
    QString code = QStringLiteral("code-4/0Ab+x");
    std::optional<QString> stateOverride;
    std::optional<QString> error;
    std::deque<ScriptedResponse> tokenAnswers;
    QUrlQuery lastConsentQuery;

    static ScriptedResponse tokens(const QByteArray& json) { return ScriptedResponse::json(200, json); }

    FakeHttpServer server;

private:
    ScriptedResponse answer(const RecordedRequest& request)
    {
        if (request.path == QLatin1String("/o/oauth2/v2/auth")) {
            lastConsentQuery = request.query;
            const QString redirect
                = request.query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
            const QString state = stateOverride.value_or(
                request.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
            QUrlQuery back;
            if (error)
                back.addQueryItem(QStringLiteral("error"), *error);
            else
                back.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
            back.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
            ScriptedResponse response = ScriptedResponse::text(302, "");
            response.headers.append(
                { "Location", (redirect + QLatin1Char('?') + back.query(QUrl::FullyEncoded)).toUtf8() });
            return response;
        }
        if (request.path == QLatin1String("/token")) {
            if (tokenAnswers.empty())
                return ScriptedResponse::json(500, R"({"error":"no scripted answer"})");
            ScriptedResponse next = tokenAnswers.front();
            tokenAnswers.pop_front();
            return next;
        }
        return ScriptedResponse::text(404, "not found");
    }
};

// Opens addresses as a person's browser would: it loads the page, follows redirects and keeps what it
// showed last.
class ScriptedBrowser : public QObject {
    Q_OBJECT
public:
    bool open(const QUrl& url)
    {
        opened.append(url);
        if (refuse)
            return false;
        if (visit)
            QTimer::singleShot(0, this, [this, url] { load(url); });
        return true;
    }

    std::function<bool(const QUrl&)> opener()
    {
        return [this](const QUrl& url) { return open(url); };
    }

    void load(const QUrl& url)
    {
        QNetworkReply* reply = nam_.get(QNetworkRequest(url));
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            lastUrl = reply->url();
            lastStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            lastPage = reply->readAll();
            ++pagesShown;
            if (afterPage)
                afterPage(lastUrl, lastPage);
        });
    }

    bool refuse = false;
    bool visit = true;
    QList<QUrl> opened;
    QUrl lastUrl;
    int lastStatus = 0;
    QByteArray lastPage;
    int pagesShown = 0;
    std::function<void(const QUrl&, const QByteArray&)> afterPage;

private:
    QNetworkAccessManager nam_;
};

// The outcome of a task that may throw, as a value: QCoro::waitFor never returns from a task that throws.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::optional<QString> error; // the message of a thrown error

    bool threw() const { return error.has_value(); }
};

template <typename T> QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const UserFacingError& error) {
        outcome.error = error.message();
    } catch (const std::exception& error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

inline QCoro::Task<std::optional<QString>> captureVoid(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

// Ports that were free a moment ago on both loopback addresses.
inline QList<quint16> freePorts(int count)
{
    std::vector<std::unique_ptr<QTcpServer>> servers;
    QList<quint16> ports;
    while (ports.size() < count) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, 0))
            break;
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHostIPv6, server->serverPort())) {
            ports.append(server->serverPort());
            servers.push_back(std::move(server));
        }
    }
    return ports;
}

// A form body as its fields, in order.
inline QList<QPair<QString, QString>> formFields(const QByteArray& body)
{
    QByteArray encoded = body;
    encoded.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(encoded)).queryItems(QUrl::FullyDecoded);
}

} // namespace corvalis::testing
