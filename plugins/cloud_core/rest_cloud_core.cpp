/*
 * Brings up the default cloud app: it checks the options, chooses the endpoints, probes the
 * emulators in use and then starts the attached plug-ins one after another. The plug-ins are
 * collected after the probes, so one attached later than that is not started. initializing_
 * refuses overlapping calls, and initialized_ is set after the last start has finished, so a
 * failed attempt can be repeated. The object may be destroyed during a wait, so initializeApp
 * checks for that before it touches a member again.
 */
#include "plugins/cloud_core/rest_cloud_core.h"

#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_error.h"
#include "plugins/cloud_core/rest_transport.h"

#include <algorithm>

namespace corvalis::cloud::rest {

using namespace std::chrono_literals;

namespace {

CloudError invalid(const QString& message)
{
    return CloudError(QString::fromLatin1(errc::kInvalidArgument), message);
}

// The parameters are taken by value so that they live in the coroutine's frame during the wait. An
// HTTP error status still counts as an answer; just a failure to get one becomes UNAVAILABLE.
QCoro::Task<void> checkEmulator(std::shared_ptr<RestTransport> transport, QString hostPort, QString what)
{
    const auto problem = co_await transport->probe(QUrl(QStringLiteral("http://%1/").arg(hostPort)), 3s);
    if (problem) {
        throw CloudError(QString::fromLatin1(errc::kUnavailable),
            QStringLiteral("The %1 emulator at %2 does not answer: %3").arg(what, hostPort, *problem));
    }
}

} // namespace

RestCloudCore::RestCloudCore(QObject* parent)
    : CloudCore(parent)
    , transport_(std::make_shared<RestTransport>())
{
}

RestCloudCore::~RestCloudCore() = default;

void RestCloudCore::attach(QObject* plugin)
{
    // initializeApp dereferences the same cast without a check, so nothing else may enter
    // plugins_.
    if (!plugin || !dynamic_cast<CloudComponent*>(plugin))
        return;
    for (const auto& attached : plugins_) {
        if (attached == plugin)
            return;
    }
    plugins_.emplace_back(plugin);
}

void RestCloudCore::setEndpoints(CloudEndpoints endpoints) { endpointsOverride_ = std::move(endpoints); }

std::optional<QString> RestCloudCore::optionsProblem(const CloudOptions& options)
{
    // Checked a character at a time: a regular expression is compiled on the start path, and its
    // anchors let a trailing line break through.
    const auto idCharacter
        = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'; };
    // Printable ASCII without the blank, so a key pasted with a space or line break is refused.
    const auto keyCharacter = [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7e; };
    if (options.projectId.isEmpty())
        return QStringLiteral("The cloud project options have no project id.");
    // The id becomes part of resource names and addresses without further encoding. "my-app-1"
    // passes; "-app" and "My_app" do not. front() needs the check for an empty id above.
    if (options.projectId.front() == u'-'
        || !std::all_of(options.projectId.cbegin(), options.projectId.cend(), idCharacter))
        return QStringLiteral("The cloud project id \"%1\" is not valid: it may hold only lower-case "
                              "letters, digits and hyphens.")
            .arg(options.projectId);
    if (options.apiKey.isEmpty())
        return QStringLiteral("The cloud project options have no web API key.");
    // The key is a secret: never repeat it.
    if (!std::all_of(options.apiKey.cbegin(), options.apiKey.cend(), keyCharacter))
        return QStringLiteral("The cloud project's web API key holds characters that no key has.");
    return std::nullopt;
}

QCoro::Task<void> RestCloudCore::initializeApp(CloudOptions options)
{
    QPointer self(this);
    if (initialized_) {
        if (options == options_)
            co_return;
        throw CloudError(QString::fromLatin1(errc::kAlreadyExists),
            QStringLiteral("The default cloud app is already initialised with other options."));
    }
    if (initializing_)
        throw CloudError(QString::fromLatin1(errc::kFailedPrecondition),
            QStringLiteral("The default cloud app is being initialised already."));
    if (const auto problem = optionsProblem(options))
        throw invalid(*problem);

    // Read before initializing_ is set: a malformed emulator variable throws here, outside the try
    // block, and would otherwise leave the flag set.
    const CloudEndpoints endpoints
        = endpointsOverride_ ? *endpointsOverride_ : CloudEndpoints::fromEnvironment();
    initializing_ = true;
    try {
        auto transport = transport_;
        if (!endpoints.firestoreEmulatorHost.isEmpty())
            co_await checkEmulator(
                transport, endpoints.firestoreEmulatorHost, QStringLiteral("document database"));
        if (!self)
            co_return;
        if (!endpoints.authEmulatorHost.isEmpty())
            co_await checkEmulator(transport, endpoints.authEmulatorHost, QStringLiteral("authentication"));
        if (!self)
            co_return;

        CloudContext context { options, endpoints, nullptr };
        // The loop that starts the plug-ins waits between them, so it walks a copy that a call of
        // attach in the meantime cannot change.
        std::vector<QPointer<QObject>> plugins;
        for (const auto& plugin : plugins_) {
            if (!plugin)
                continue;
            plugins.push_back(plugin);
            // The first attached CloudAuth wins. It is looked up before the first start, so a
            // database attached ahead of it still receives it.
            if (!context.auth)
                context.auth = qobject_cast<CloudAuth*>(plugin.data());
        }
        for (const auto& plugin : plugins) {
            // A plug-in may have been deleted while an earlier one was starting.
            if (!plugin)
                continue;
            co_await dynamic_cast<CloudComponent*>(plugin.data())->start(context);
            if (!self)
                co_return;
        }
    } catch (...) {
        // The exception may arrive after this object is gone; then there is no flag left to reset,
        // but the caller still gets the error.
        if (self)
            self->initializing_ = false;
        throw;
    }
    initializing_ = false;
    endpoints_ = endpoints;
    options_ = std::move(options);
    initialized_ = true;
}

} // namespace corvalis::cloud::rest

#include "moc_rest_cloud_core.cpp"
