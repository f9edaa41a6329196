#pragma once

#include "platform/json/json_fwd.h"
#include "platform/time/timestamp.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace corvalis::patterns {

// How often the alert service polls a channel in one hourly slot, fastest first. The order matters:
// lists and comparisons by position follow it.
enum class SlotClass { tight, upload, defaultRate, relaxed, asleep, unknown };

// The service's finding for one slot of a saved polling proposal.
enum class SlotConflict { ok, underPoll, overPoll };

// Which data the pattern report shows.
enum class PatternWindow { allTime, recent30 };

// Exact, case-sensitive: "tight", "upload", "default", "relaxed", "asleep"; anything else (none included)
// is unknown.
SlotClass slotClassFromWire(const std::optional<QString>& code);
// The app never sends "upload" (that class is the service's own) nor an unknown: both travel as "default".
QString slotClassToWire(SlotClass slotClass);
// "underPoll" and "overPoll"; anything else is ok.
SlotConflict slotConflictFromWire(const std::optional<QString>& code);

// One entry of a channel's recent activity.
struct PatternEvent {
    QString kind = QStringLiteral("live"); // "live", "upload", "scheduled", or another text kept as sent
    std::optional<QString> title;
    Timestamp at = Timestamp::fromMillis(0, false); // local
    std::optional<QString> actualStartTime; // ISO-8601 as sent
    std::optional<QString> scheduledStartTime; // ISO-8601 as sent
    std::optional<std::chrono::milliseconds> drift; // positive: later than scheduled

    bool isUpload() const { return kind == QLatin1String("upload"); }
    bool isScheduled() const { return kind == QLatin1String("scheduled"); }

    // Throws json::FormatError on a value of the wrong type.
    static PatternEvent fromJson(const Json& object);
};

// What the alert service has learnt about one channel's week. Every slot list is indexed by the weekly
// UTC slot and kept at the length the service sent.
struct ChannelPattern {
    QList<qint64> liveHistogram;
    QList<qint64> uploadHistogram;
    QList<qint64> scheduledHistogram;
    qint64 liveObservations = 0;
    qint64 uploadObservations = 0;
    qint64 scheduledObservations = 0;
    std::optional<std::chrono::milliseconds> medianDrift;
    qint64 sampleCount = 0;
    QList<SlotClass> slotCadence;
    QList<SlotClass> pollingProposal; // empty: no proposal saved
    QList<SlotConflict> proposalConflicts;
    QString liveStatus = QStringLiteral("none");
    std::optional<qint64> adminOverrideMs;
    qint64 effectiveBaseMs = 0; // the poll interval in effect
    std::optional<Timestamp> lastEdgeAt; // local
    bool allowQuietHours = false;
    QList<PatternEvent> events;

    // The answer of the service's pattern endpoint. A value of the wrong type anywhere (a histogram entry
    // that is not a number, a wire code that is not text, an event that is not an object) fails the whole
    // read with json::FormatError.
    static ChannelPattern fromJson(const Json& object);
};

} // namespace corvalis::patterns
