#pragma once

#include "platform/json/json_fwd.h"
#include "platform/time/timestamp.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvalis {

// The backend's answers about the app's own accounts. A present key of the wrong JSON type fails the whole
// answer with json::FormatError; a missing or null one takes its default.

// One account of the app.
struct AdminUser {
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
    std::optional<Timestamp> createdAt; // absent also when the text is empty or does not parse
    std::optional<Timestamp> lastSignInAt;

    static AdminUser fromJson(const Json& object);

    // The name shown everywhere: the trimmed display name, else the part of the e-mail before its first
    // "@", else the uid.
    QString label() const;
};

// One page of the user list; a page token asks for the page after it.
struct AdminUsersPage {
    QList<AdminUser> users;
    std::optional<QString> nextPageToken;

    static AdminUsersPage fromJson(const Json& object);
};

// How many accounts there are and how many were active lately.
struct AdminSummary {
    qint64 total = 0;
    qint64 active24h = 0;
    qint64 active7d = 0;
    qint64 active30d = 0;

    static AdminSummary fromJson(const Json& object);
};

} // namespace corvalis
