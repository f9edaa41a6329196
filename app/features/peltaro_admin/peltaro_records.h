#pragma once

#include "platform/json/json_fwd.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvalis {

// The alert service's answers to its administrators. Each reader takes any JSON number for an integer
// (truncated toward zero) or a real; an absent or null key takes its default; a value of the wrong JSON
// type, also in a key that is read and then ignored, fails the whole read with json::FormatError.

// The state of the service's own pool of video-service API keys.
struct PeltaQuota {
    qint64 used = 0;
    qint64 total = 0;
    qint64 remaining = 0;
    qint64 keys = 0;
    qint64 keysExhausted = 0;
    std::optional<QString> resetsAt; // shown as sent

    static PeltaQuota fromJson(const Json& object);
};

// A user's request to add a channel to the default catalogue.
struct PeltaRequest {
    QString id; // required
    QString status = QStringLiteral("pending"); // "pending", "held", "approved", "refused" or as sent
    QString channelInput;
    std::optional<QString> resolvedTitle;
    std::optional<QString> resolvedHandle;
    std::optional<QString> resolvedThumbnailUrl;
    std::optional<QString> requestedByEmail;
    qint64 requestCount = 1;

    static PeltaRequest fromJson(const Json& object);
};

// One channel of the default catalogue with its alert and polling state.
struct PeltaAdminChannel {
    QString channelId; // required
    std::optional<QString> title;
    std::optional<QString> handle;
    std::optional<QString> thumbnailUrl;
    qint64 enabledCount = 0;
    qint64 followerCount = 0;
    QString liveStatus = QStringLiteral("none");
    bool vetted = false;
    std::optional<qint64> adminOverrideMs; // none: the service chooses
    qint64 effectiveBaseMs = 0;
    qint64 liveObservations = 0;
    QList<qint64> liveHistogram; // 168 UTC slots
    bool donationMonitor = false;

    static PeltaAdminChannel fromJson(const Json& object);
};

// One captured donation.
struct PeltaDonationEntry {
    QString text;
    std::optional<QString> paidAmount; // as paid, ready to show
    std::optional<QString> paidAmountGbp; // in pounds, ready to show
    std::optional<double> paidGbpValue;

    static PeltaDonationEntry fromJson(const Json& object);
};

// One donor's share of a channel's donations.
struct PeltaDonor {
    QString name = QStringLiteral("Someone");
    qint64 count = 0;
    double totalGbp = 0.0;
    QList<PeltaDonationEntry> entries;

    static PeltaDonor fromJson(const Json& object);
};

// The donations the service captured for one channel.
struct PeltaChannelDonations {
    qint64 grandCount = 0;
    double grandTotalGbp = 0.0;
    QList<PeltaDonor> donors;

    static PeltaChannelDonations fromJson(const Json& object);
};

// The answer of a test alert: push devices sent to, and in-app alert events written.
struct PeltaTestAlertResult {
    qint64 sentToTokens = 0;
    qint64 wroteEvents = 0;

    static PeltaTestAlertResult fromJson(const Json& object);
    bool operator==(const PeltaTestAlertResult&) const = default;
};

} // namespace corvalis
