#pragma once

// One stand-in on a driven clock with the app's backend clients pointed at it, and a way to wait for a call
// of theirs as a value, for the tests that drive the app's clients against the stand-in.

#include "app/chat/repository/chat_repository.h"
#include "app/chat/youtube/youtube_api.h"
#include "app/core/api/api_client.h"
#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "platform/time/manual_clock.h"
#include "tools/standin/standin.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace corvalis::standin::testrig {

inline const QString kReadScope = QStringLiteral("https://www.googleapis.com/auth/youtube.readonly");
inline const QString kWriteScope = QStringLiteral("https://www.googleapis.com/auth/youtube.force-ssl");

// What a call gave: its value, or the failure as the client raised it.
template <typename T> struct Outcome {
    std::optional<T> value;
    bool failed = false;
    int status = -1; // ApiException's or PeltaroException's status, -1 for any other failure
    QString error;
};

template <typename T> QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T>* out, bool* done)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value = co_await std::move(task);
    } catch (const ApiException& error) {
        out->failed = true;
        out->status = error.statusCode();
        out->error = error.message();
    } catch (const PeltaroException& error) {
        out->failed = true;
        out->status = error.statusCode();
        out->error = error.message();
    } catch (const UserFacingError& error) {
        out->failed = true;
        out->error = error.message();
    } catch (const std::exception& error) {
        out->failed = true;
        out->error = QString::fromUtf8(error.what());
    }
    *done = true;
}

// Waits (pumping events; never on the stand-in's clock) until the call is answered. Errors come back as a
// value, so a failing call cannot hang the test.
template <typename T> auto await(QCoro::Task<T> task)
{
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    Outcome<Value> out;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        Outcome<T> raw;
        capture(std::move(task), &raw, &done);
        if (!QTest::qWaitFor([&] { return done; }, 20000))
            raw = { true, -2, QStringLiteral("no answer") };
        out.failed = raw.failed;
        out.status = raw.status;
        out.error = raw.error;
        if (!raw.failed)
            out.value = true;
    } else {
        capture(std::move(task), &out, &done);
        if (!QTest::qWaitFor([&] { return done; }, 20000)) {
            out.failed = true;
            out.error = QStringLiteral("no answer");
        }
    }
    return out;
}

template <> struct Outcome<void> {
    bool failed = false;
    int status = -1;
    QString error;
};

inline QByteArray fakeIdToken(const QString& email) { return unsignedIdToken(email); }

struct Rig {
    explicit Rig(std::function<void(StandInOptions&)> tweak = {})
    {
        StandInOptions options;
        options.runDir = dir.path();
        options.spamShare = 0;
        if (tweak)
            tweak(options);
        standin = std::make_unique<StandIn>(options, clock, &clock);
        QString error;
        started = standin->start(&error);
        if (!started)
            qWarning().noquote() << error;
        ApiClientOptions api;
        api.baseUrl = standin->backendUrl();
        api.idToken = [this]() -> QCoro::Task<std::optional<QString>> {
            if (signedInAs.isEmpty())
                co_return std::nullopt;
            co_return QString::fromLatin1(fakeIdToken(signedInAs));
        };
        client = std::make_unique<ApiClient>(api);
        repository = std::make_unique<ChatRepository>(*client);
    }

    YoutubeApiOptions youtube(const QStringList& scopes = { kReadScope, kWriteScope })
    {
        const QString token = standin->issueAccessToken(
            QStringLiteral("viewer@example.com"), QStringLiteral("Viewer"), scopes);
        YoutubeApiOptions options;
        options.baseUrl = standin->youtubeUrl();
        options.tokenForScopes
            = [token](QStringList) -> QCoro::Task<std::optional<QString>> { co_return token; };
        return options;
    }

    // The alert service's clients as they are made for the signed-in cloud user `email`; signed out
    // without one.
    PeltaroAdminClientOptions peltaro(const QString& email = QStringLiteral("admin@example.com"))
    {
        PeltaroAdminClientOptions options;
        options.baseUrl = standin->peltaroUrl();
        options.isSignedIn = [email] { return !email.isEmpty(); };
        options.idToken = [email]() -> QCoro::Task<std::optional<QString>> {
            co_return QString::fromLatin1(fakeIdToken(email));
        };
        return options;
    }

    // A raw request, to send what the app's clients never would.
    std::pair<int, QByteArray> raw(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
        const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        QNetworkRequest request(url);
        for (const auto& [k, v] : headers)
            request.setRawHeader(k, v);
        QNetworkReply* reply = network.sendCustomRequest(request, method, body);
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000))
            return { -1, {} };
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return { status, answer };
    }

    QTemporaryDir dir;
    ManualClock clock { Timestamp::fromMillis(1'765'000'000'000) };
    std::unique_ptr<StandIn> standin;
    bool started = false;
    QString signedInAs;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ChatRepository> repository;
    QNetworkAccessManager network;
};

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace corvalis::standin::testrig
