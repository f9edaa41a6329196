#pragma once

#include <QString>

#include <stdexcept>

namespace corvalis {

// An error whose message is written for the user and shown as it stands (in a notice, an error line or an
// error view). what() gives the same text in UTF-8.
class UserFacingError : public std::runtime_error {
public:
    explicit UserFacingError(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message)
    {
    }

    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// The text to show for an error: a user-facing error's message as it stands, else what() as UTF-8.
inline QString errorText(const std::exception& error)
{
    if (const auto* userFacing = dynamic_cast<const UserFacingError*>(&error))
        return userFacing->message();
    return QString::fromUtf8(error.what());
}

} // namespace corvalis
