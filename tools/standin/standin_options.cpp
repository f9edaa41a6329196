/*
 * Turns the command line into a StandInOptions value and supplies the help text. parse walks the
 * arguments once from left to right, with small helpers that take an option's value and check its
 * range. The first problem ends the walk with a message in error and no options, so a caller does
 * not see a half-filled result.
 */
#include "tools/standin/standin_options.h"

#include "tools/standin/faults.h"

namespace corvalis::standin {

// The defaults in this text are written by hand, so a changed default or a new option in parse
// must be repeated here.
QString StandInOptions::usage()
{
    return QStringLiteral(
        "corvalis-standin --run-dir DIR [options]\n"
        "Local stand-ins for the maker's backend, the video service's data API, the alert service and the\n"
        "Google sign-in pages, on 127.0.0.1. Writes DIR/standin.env with their addresses when ready.\n"
        "\n"
        "  --seed N                 content seed (default 1)\n"
        "  --rate R                 chat messages a second (default 3)\n"
        "  --busy-rate R            messages a second of the demo video demo-busy-1 (default 200)\n"
        "  --stream-minutes M       a live stream ends M minutes after its first resolve (default 240)\n"
        "  --short-stream-minutes M the demo video demo-ends-5 ends after M minutes (default 5)\n"
        "  --poll-interval MS       the polling interval the chat pages suggest (default 2000)\n"
        "  --spam-share S           share of messages deleted by a moderator soon after (default 0.02)\n"
        "  --replay FILE            a chat replay inside DIR, served as the live chat of demo-replay\n"
        "  --admin-email ADDRESS    may use the administrator endpoints (repeatable; default: everyone)\n"
        "  --oauth-client-id ID     the only client id the sign-in accepts (default: any)\n"
        "  --oauth-client-secret S  the client secret the token endpoint requires (default: not checked)\n"
        "  --quota-exceeded         start with the daily quota used up\n"
        "  --manual-clock           time stands still until POST /clock on the control port\n"
        "  --fault ENDPOINT=FAULT   e.g. messages=500, resolve=delay:3000, channel-live=drop,\n"
        "                           video-stats=html, yt-post-message=403*2 (repeatable)\n"
        "  --backend-port P, --youtube-port P, --oauth-port P, --peltaro-port P, --media-port P,\n"
        "  --control-port P         fixed ports (default: free ones)\n");
}

// Needs a non-null error, which is written without a test. The list must not include the program
// name, as the walk starts at index 0 and refuses unknown words. When an option is repeated the
// last value wins, except for --admin-email and --fault, which collect.
std::optional<StandInOptions> StandInOptions::parse(const QStringList& arguments, QString* error)
{
    StandInOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // Bound to the option's own element, so messages still name the option after next has
        // moved i on to its value.
        const QString& name = arguments[i];
        // Takes the following argument whatever it looks like, even one that begins with dashes,
        // and moves i so that the loop does not read it again as an option.
        auto next = [&](QString* out) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value.").arg(name);
                return false;
            }
            *out = arguments[++i];
            return true;
        };
        // Both bounds are allowed values, and out is left alone on failure, so a default already
        // in options stays.
        auto number = [&](double low, double high, double* out) {
            QString text;
            if (!next(&text))
                return false;
            bool ok = false;
            const double value = text.toDouble(&ok);
            if (!ok || value < low || value > high) {
                *error = QStringLiteral("%1 takes a number from %2 to %3.").arg(name).arg(low).arg(high);
                return false;
            }
            *out = value;
            return true;
        };
        // Goes through a double, so a fraction is dropped: 8080.7 becomes 8080. The range check
        // makes the cast to 16 bits fit.
        auto port = [&](quint16* out) {
            double value = 0;
            if (!number(0, 65535, &value))
                return false;
            *out = quint16(value);
            return true;
        };
        // Fresh for each argument. After a failed helper value is still 0 and may be stored below,
        // but the test at the end of the round then discards options.
        double value = 0;
        QString text;
        bool ok = true;
        if (name == QLatin1String("--run-dir")) {
            ok = next(&options.runDir);
        } else if (name == QLatin1String("--seed")) {
            // The upper bound lies below 2^53, so a double holds each whole seed up to it exactly.
            ok = number(0, 1e15, &value);
            options.seed = quint64(value);
        } else if (name == QLatin1String("--rate")) {
            ok = number(0.01, 2000, &options.messagesPerSecond);
        } else if (name == QLatin1String("--busy-rate")) {
            ok = number(0.01, 2000, &options.busyMessagesPerSecond);
        } else if (name == QLatin1String("--stream-minutes")) {
            // Given in minutes, at most a week, and kept in whole seconds: 2.5 becomes 150.
            ok = number(0.1, 7 * 24 * 60, &value);
            options.streamSeconds = int(value * 60);
        } else if (name == QLatin1String("--short-stream-minutes")) {
            ok = number(0.1, 24 * 60, &value);
            options.shortStreamSeconds = int(value * 60);
        } else if (name == QLatin1String("--poll-interval")) {
            ok = number(0, 60000, &value);
            options.pollIntervalMs = int(value);
        } else if (name == QLatin1String("--spam-share")) {
            // A fraction, not a percentage: 0.02 means two messages in a hundred.
            ok = number(0, 0.5, &options.spamShare);
        } else if (name == QLatin1String("--replay")) {
            ok = next(&options.replayFile);
        } else if (name == QLatin1String("--admin-email")) {
            ok = next(&text);
            // Kept trimmed and in lower case, so an address compared with this list needs the same
            // form.
            options.adminEmails.append(text.trimmed().toLower());
        } else if (name == QLatin1String("--oauth-client-id")) {
            ok = next(&options.oauthClientId);
        } else if (name == QLatin1String("--oauth-client-secret")) {
            ok = next(&options.oauthClientSecret);
        } else if (name == QLatin1String("--quota-exceeded")) {
            options.quotaExceeded = true;
        } else if (name == QLatin1String("--manual-clock")) {
            options.manualClock = true;
        } else if (name == QLatin1String("--fault")) {
            ok = next(&text);
            if (ok) {
                // A throwaway table that only checks the syntax, so a mistyped fault stops the
                // start with its message. The options keep the text itself.
                FaultTable check;
                ok = check.add(text, error);
                options.faults.append(text);
            }
        } else if (name == QLatin1String("--backend-port")) {
            ok = port(&options.backendPort);
        } else if (name == QLatin1String("--youtube-port")) {
            ok = port(&options.youtubePort);
        } else if (name == QLatin1String("--oauth-port")) {
            ok = port(&options.oauthPort);
        } else if (name == QLatin1String("--peltaro-port")) {
            ok = port(&options.peltaroPort);
        } else if (name == QLatin1String("--media-port")) {
            ok = port(&options.mediaPort);
        } else if (name == QLatin1String("--control-port")) {
            ok = port(&options.controlPort);
        } else {
            *error = QStringLiteral("Unknown option “%1”.").arg(name);
            return std::nullopt;
        }
        if (!ok)
            return std::nullopt;
    }
    // Checked after the loop because the option may stand anywhere. An empty value counts as
    // missing.
    if (options.runDir.isEmpty()) {
        *error = QStringLiteral("--run-dir is required.");
        return std::nullopt;
    }
    return options;
}

} // namespace corvalis::standin
