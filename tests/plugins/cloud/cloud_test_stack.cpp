/*
 * Helpers that let tests run asynchronous cloud calls as plain blocking ones against emulators. A
 * task is wrapped so that its exception becomes data, then waited for, and the stack's start-up
 * and sign-in reduce that outcome to a bool or a uid. Initialisation has to come before sign-in on
 * a stack. The administrative helpers bypass the stack and send HTTP requests straight to the
 * Firestore emulator.
 */
#include "tests/plugins/cloud/cloud_test_stack.h"

#include "tests/support/emulators.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvalis::testing {

QCoro::Task<Outcome<Done>> captureVoid(QCoro::Task<void> task)
{
    Outcome<Done> outcome;
    try {
        co_await std::move(task);
        // A void task yields nothing to store, so an empty Done marks success and keeps the value
        // set whenever the error is not.
        outcome.value = Done {};
    } catch (const cloud::CloudError& error) {
        outcome.error = error;
    } catch (const std::exception& error) {
        outcome.error = cloud::CloudError(QStringLiteral("TEST_UNEXPECTED"), QString::fromUtf8(error.what()));
    }
    co_return outcome;
}

Outcome<Done> await(QCoro::Task<void> task) { return QCoro::waitFor(captureVoid(std::move(task))); }

namespace {
QByteArray base64Url(const QByteArray& bytes)
{
    // JWT segments use the URL alphabet without padding, so no '+', '/' or '=' may appear in them.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
} // namespace

QString fakeGoogleIdToken(
    const QString& sub, const QString& email, const QString& name, const QString& picture)
{
    QJsonObject claims { { "iss", "https://accounts.google.com" }, { "sub", sub } };
    // Empty arguments leave their claim out altogether, so the token carries no blank email, name
    // or picture.
    if (!email.isEmpty())
        claims.insert("email", email);
    if (!name.isEmpty())
        claims.insert("name", name);
    if (!picture.isEmpty())
        claims.insert("picture", picture);
    const QByteArray header = base64Url(R"({"alg":"none","typ":"JWT"})");
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    // The trailing dot leaves an empty third segment: the token keeps the header.payload.signature
    // shape without being signed.
    return QString::fromLatin1(header + '.' + payload + '.');
}

QJsonObject jwtPayload(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    // The payload is the second segment; a token without a dot gives an empty object, as does a
    // payload that is not a JSON object.
    if (parts.size() < 2)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding))
        .object();
}

CloudStack::CloudStack(std::shared_ptr<InMemorySecureStore> store_, QString projectId)
    : store(std::move(store_))
    , core(std::make_unique<cloud::rest::RestCloudCore>())
    , auth(std::make_unique<cloud::rest::RestCloudAuth>(store))
    , firestore(std::make_unique<cloud::rest::RestFirestore>())
{
    options.apiKey = QStringLiteral("test-api-key");
    options.projectId = projectId.isEmpty() ? Emulators::projectId() : projectId;
    options.appId = QStringLiteral("1:0:web:0");
    // The core gets raw pointers while this struct keeps ownership. Members are destroyed in
    // reverse order of declaration, so firestore and auth go before core.
    core->attach(firestore.get());
    core->attach(auth.get());
}

bool CloudStack::initialise(std::optional<cloud::rest::CloudEndpoints> endpoints)
{
    // Endpoints must be in place before initializeApp starts; without an argument the core keeps
    // those it already has.
    if (endpoints)
        core->setEndpoints(*endpoints);
    const auto outcome = await(core->initializeApp(options));
    if (!outcome.ok())
        qWarning().noquote() << "initialisation failed:" << outcome.error->toString();
    return outcome.ok();
}

QString CloudStack::signIn(const QString& googleSub, const QString& email)
{
    const auto outcome
        = await(auth->signInWithGoogleCredential(fakeGoogleIdToken(googleSub, email), std::nullopt));
    if (!outcome.ok()) {
        qWarning().noquote() << "sign-in failed:" << outcome.error->toString();
        return {};
    }
    return outcome.value->uid;
}

QString rulesProjectId() { return Emulators::projectId() + QStringLiteral("-rules"); }

bool loadAccessRules()
{
    QFile file(QStringLiteral(CORVALIS_FIRESTORE_RULES));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject body { { "rules",
        QJsonObject { { "files",
            QJsonArray { QJsonObject {
                { "name", "firestore.rules" }, { "content", QString::fromUtf8(file.readAll()) } } } } } } };
    const auto answer = SyncHttp::send("PUT",
        QUrl(QStringLiteral("http://%1/emulator/v1/projects/%2:securityRules")
                 .arg(Emulators::firestoreHost(), rulesProjectId())),
        QJsonDocument(body).toJson(QJsonDocument::Compact));
    // A missing rules file returns false silently above, while a refused upload also logs the
    // emulator's answer.
    if (answer.status != 200)
        qWarning().noquote() << "loading the access rules failed:" << answer.status << answer.body;
    return answer.status == 200;
}

bool wipeAll()
{
    // If this first wipe fails, the documents of the rules project are left untouched.
    if (!Emulators::wipe())
        return false;
    const auto documents = SyncHttp::send("DELETE",
        QUrl(QStringLiteral("http://%1/emulator/v1/projects/%2/databases/(default)/documents")
                 .arg(Emulators::firestoreHost(), rulesProjectId())));
    return documents.status == 200;
}

QByteArray adminGet(const QString& projectId, const QString& documentPath)
{
    // The path is appended as it stands and parsed as already encoded, so callers must
    // percent-encode special characters themselves. Only the body is returned: an HTTP error shows
    // up in its text, not as a status.
    const QByteArray url = QStringLiteral("http://%1/v1/projects/%2/databases/(default)/documents/")
                               .arg(Emulators::firestoreHost(), projectId)
                               .toUtf8()
        + documentPath.toUtf8();
    return SyncHttp::send("GET", QUrl::fromEncoded(url), {}, "application/json", "owner").body;
}

} // namespace corvalis::testing
