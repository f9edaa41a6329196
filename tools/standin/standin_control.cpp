#include "tools/standin/standin.h"

#include "platform/time/manual_clock.h"

namespace corvalis::standin {

// The switches a test or a person trying the screens flips while the stand-in runs:
//   GET    /state                             what the writes did, the quota spent, the faults on
//   POST   /faults {"endpoint", "fault"}      switches a fault on (the --fault syntax)
//   DELETE /faults[?endpoint=NAME]            switches faults off
//   POST   /quota {"exceeded": bool}          the "quota used up" state
//   POST   /rate {"messagesPerSecond": n}     the chat rate from now on
//   POST   /clock {"advanceMs": n}            moves a manual clock on
ScriptedResponse StandIn::control(const RecordedRequest& request, const Target& target)
{
    const QStringList& s = target.segments;
    const QByteArray& m = request.method;
    auto body = [&]() { return readJsonBody(request); };
    if (m == "GET" && s == QStringList { "state" })
        return jsonAnswer(200, state());
    if (m == "POST" && s == QStringList { "faults" }) {
        const JsonBody b = body();
        if (!b.error.isEmpty())
            return messageAnswer(400, b.error);
        QString error;
        if (!faults_.set(json::stringOr(b.value, "endpoint"), json::stringOr(b.value, "fault"), &error))
            return messageAnswer(400, error);
        return jsonAnswer(200, faults_.toJson());
    }
    if (m == "DELETE" && s == QStringList { "faults" }) {
        if (const auto endpoint = target.value(QStringLiteral("endpoint")))
            faults_.clear(*endpoint);
        else
            faults_.clear();
        return jsonAnswer(200, faults_.toJson());
    }
    if (m == "POST" && s == QStringList { "quota" }) {
        const JsonBody b = body();
        if (!b.error.isEmpty() || !b.value.contains("exceeded") || !b.value["exceeded"].is_boolean())
            return messageAnswer(400, QStringLiteral("Send {\"exceeded\": true or false}."));
        quotaExceeded_ = b.value["exceeded"].get<bool>();
        return jsonAnswer(200, Json { { "quotaExceeded", quotaExceeded_ } });
    }
    if (m == "POST" && s == QStringList { "rate" }) {
        const JsonBody b = body();
        if (!b.error.isEmpty() || !b.value.contains("messagesPerSecond")
            || !b.value["messagesPerSecond"].is_number() || b.value["messagesPerSecond"].get<double>() <= 0
            || b.value["messagesPerSecond"].get<double>() > 2000)
            return messageAnswer(
                400, QStringLiteral("Send {\"messagesPerSecond\": a number above 0, at most 2000}."));
        setMessagesPerSecond(b.value["messagesPerSecond"].get<double>());
        return jsonAnswer(200, Json { { "messagesPerSecond", options_.messagesPerSecond } });
    }
    if (m == "POST" && s == QStringList { "clock" }) {
        if (!drivable_)
            return messageAnswer(
                409, QStringLiteral("The clock is the real one; start with --manual-clock to drive it."));
        const JsonBody b = body();
        if (!b.error.isEmpty() || !b.value.contains("advanceMs") || !b.value["advanceMs"].is_number_integer()
            || b.value["advanceMs"].get<qint64>() < 0)
            return messageAnswer(400, QStringLiteral("Send {\"advanceMs\": a whole number of at least 0}."));
        drivable_->advance(std::chrono::milliseconds(b.value["advanceMs"].get<qint64>()));
        return jsonAnswer(200, Json { { "now", now().toIso().toStdString() } });
    }
    return messageAnswer(404, QStringLiteral("No such control."));
}

} // namespace corvalis::standin
