#include "plugins/cloud_api/cloud_error.h"

namespace corvalis::cloud {

CloudError::CloudError(QString code, QString message, int httpStatus)
    : code_(std::move(code))
    , message_(std::move(message))
    , httpStatus_(httpStatus)
    , what_(toString().toUtf8())
{
}

CloudError::~CloudError() = default;

QString CloudError::toString() const
{
    if (code_.isEmpty())
        return message_;
    if (message_.isEmpty())
        return code_;
    return QStringLiteral("%1 (%2)").arg(message_, code_);
}

const char* CloudError::what() const noexcept { return what_.constData(); }

} // namespace corvalis::cloud
