#pragma once

#include "plugins/cloud_api/cloud_core.h"
#include "plugins/cloud_core/cloud_component.h"
#include "plugins/cloud_core/cloud_endpoints.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace corvalis::cloud::rest {

class RestTransport;

// The default cloud app over the REST services. It brings up the attached plug-ins (authentication,
// document database) when it is initialised.
class RestCloudCore final : public CloudCore {
    Q_OBJECT
public:
    explicit RestCloudCore(QObject* parent = nullptr);
    ~RestCloudCore() override;

    // A plug-in to start on initialisation; objects that are no CloudComponent, and repeats, are ignored.
    void attach(QObject* plugin);
    // Replaces the emulator variables of the environment (tests with local fakes).
    void setEndpoints(CloudEndpoints endpoints);
    // The endpoints in use; valid once initialised.
    const CloudEndpoints& endpoints() const { return endpoints_; }

    QCoro::Task<void> initializeApp(CloudOptions options) override;
    bool isInitialized() const override { return initialized_; }
    CloudOptions options() const override { return initialized_ ? options_ : CloudOptions {}; }

    // Null when the options can serve, else why not.
    static std::optional<QString> optionsProblem(const CloudOptions& options);

private:
    std::shared_ptr<RestTransport> transport_;
    std::vector<QPointer<QObject>> plugins_;
    std::optional<CloudEndpoints> endpointsOverride_;
    CloudEndpoints endpoints_;
    CloudOptions options_;
    bool initialized_ = false;
    bool initializing_ = false;
};

} // namespace corvalis::cloud::rest
