#pragma once

#include "platform/secure_store/in_memory_secure_store.h"
#include "plugins/cloud_api/cloud_error.h"
#include "plugins/cloud_auth/rest_cloud_auth.h"
#include "plugins/cloud_core/rest_cloud_core.h"
#include "plugins/cloud_firestore/rest_firestore.h"

#include <QJsonObject>
#include <QString>
#include <QTest>

#include <QCoroTask>

#include <memory>
#include <optional>

// Fails the test with the error's text unless the outcome succeeded.
#define CLOUD_VERIFY_OK(outcomeExpression)                                                                   \
    do {                                                                                                     \
        const auto outcome_ = (outcomeExpression);                                                           \
        QVERIFY2(outcome_.ok(), qPrintable(outcome_.errorText()));                                           \
    } while (false)

namespace corvalis::testing {

// What a task gave: its value, or the error it threw. Tests wait for this form, never for the task itself
// (QCoro::waitFor does not return when a task throws).
template <typename T> struct Outcome {
    std::optional<T> value;
    std::optional<cloud::CloudError> error;
    bool ok() const { return !error.has_value(); }
    QString errorCode() const { return error ? error->code() : QString(); }
    QString errorText() const
    {
        return error ? QStringLiteral("%1, HTTP %2").arg(error->toString()).arg(error->httpStatus())
                     : QString();
    }
};
struct Done { };

template <typename T> QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const cloud::CloudError& error) {
        outcome.error = error;
    } catch (const std::exception& error) {
        outcome.error = cloud::CloudError(QStringLiteral("TEST_UNEXPECTED"), QString::fromUtf8(error.what()));
    }
    co_return outcome;
}

QCoro::Task<Outcome<Done>> captureVoid(QCoro::Task<void> task);

template <typename T> Outcome<T> await(QCoro::Task<T> task)
{
    return QCoro::waitFor(capture(std::move(task)));
}
Outcome<Done> await(QCoro::Task<void> task);

// An unsigned Google ID token of the kind the authentication emulator accepts.
QString fakeGoogleIdToken(
    const QString& sub, const QString& email = {}, const QString& name = {}, const QString& picture = {});
// The payload of a JWT (emulator tokens are unsigned).
QJsonObject jwtPayload(const QString& token);

// One device: the default cloud app with authentication and the document database on the emulators.
struct CloudStack {
    explicit CloudStack(std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>(),
        QString projectId = {});

    // Initialises the app against the emulators (or the given endpoints); true on success.
    bool initialise(std::optional<cloud::rest::CloudEndpoints> endpoints = std::nullopt);
    // Signs in with a fake Google account; the uid, or empty on failure.
    QString signIn(const QString& googleSub, const QString& email = {});

    cloud::CloudOptions options;
    std::shared_ptr<InMemorySecureStore> store;
    std::unique_ptr<cloud::rest::RestCloudCore> core;
    std::unique_ptr<cloud::rest::RestCloudAuth> auth;
    std::unique_ptr<cloud::rest::RestFirestore> firestore;
};

// The project the database tests use: their own, so the access rules they load touch no other test.
QString rulesProjectId();
// Loads the product's access rules (cloud/firestore.rules) into that project; true on success.
bool loadAccessRules();
// Wipes the emulators' accounts and the documents of both projects.
bool wipeAll();
// A blocking request to the database emulator with the administrator token, which the rules let through.
QByteArray adminGet(const QString& projectId, const QString& documentPath);

} // namespace corvalis::testing
