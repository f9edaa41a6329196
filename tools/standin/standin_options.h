#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvalis::standin {

// How the stand-in runs, from its command line (see usage()).
struct StandInOptions {
    QString runDir; // the only folder it reads or writes
    quint64 seed = 1;
    double messagesPerSecond = 3.0;
    double busyMessagesPerSecond = 200.0; // the busy demo video
    int streamSeconds = 4 * 3600; // how long a live stream runs after its first resolve
    int shortStreamSeconds = 5 * 60; // the demo video that ends
    int pollIntervalMs = 2000;
    double spamShare = 0.02; // share of messages a moderator deletes a few seconds after they appear
    QString replayFile; // inside runDir; served as the live chat of the replay demo video
    QStringList adminEmails; // empty: every signed-in user may use the administrator endpoints
    QString oauthClientId; // empty: any client id is accepted
    QString oauthClientSecret; // empty: not checked
    bool quotaExceeded = false;
    bool manualClock = false; // time stands still until the control endpoint advances it
    QStringList faults; // ENDPOINT=FAULT
    quint16 backendPort = 0, youtubePort = 0, oauthPort = 0, peltaroPort = 0, mediaPort = 0, controlPort = 0;

    // None with `error` set when an argument is unknown or malformed.
    static std::optional<StandInOptions> parse(const QStringList& arguments, QString* error);
    static QString usage();
};

} // namespace corvalis::standin
