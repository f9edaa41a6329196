/*
 * Turns short fault texts into settings, keeps them per endpoint and applies them to answers.
 * add() and set() check a text through Fault::parse() before storing it, so the table holds only
 * known endpoints and well-formed faults. For a request, take() hands out the endpoint's fault and
 * counts it down, and applyFault() then reshapes the answer that would have been sent. The
 * functions that report errors write through the `error` pointer without testing it, so it must
 * not be null.
 */
#include "tools/standin/faults.h"

#include <algorithm>

namespace corvalis::standin {

// “delay:2000+429*3” splits at the last “*” into a count of 3 and the parts “delay:2000” and
// “429”. Without a “*” times stays at -1. When two parts set the same value the later one wins, so
// “500+404” gives 404.
std::optional<Fault> Fault::parse(const QString& spec, QString* error)
{
    Fault fault;
    QString body = spec.trimmed();
    const qsizetype star = body.lastIndexOf(QLatin1Char('*'));
    if (star >= 0) {
        bool ok = false;
        fault.times = body.mid(star + 1).toInt(&ok);
        if (!ok || fault.times < 1) {
            *error
                = QStringLiteral("“%1”: the count after “*” must be a whole number of at least 1.").arg(spec);
            return std::nullopt;
        }
        body = body.left(star);
    }
    if (body.isEmpty()) {
        *error = QStringLiteral("An empty fault.");
        return std::nullopt;
    }
    // An empty part, as in “500+”, reaches the number branch, fails to convert and is refused.
    for (const QString& part : body.split(QLatin1Char('+'))) {
        bool ok = false;
        if (part == QLatin1String("drop")) {
            fault.drop = true;
        } else if (part == QLatin1String("silent")) {
            fault.silent = true;
        } else if (part == QLatin1String("html")) {
            fault.html = true;
        } else if (part.startsWith(QLatin1String("html:"))) {
            fault.html = true;
            fault.status = part.mid(5).toInt(&ok);
        } else if (part.startsWith(QLatin1String("delay:"))) {
            fault.delayMs = part.mid(6).toInt(&ok);
            ok = ok && fault.delayMs >= 0;
        } else {
            fault.status = part.toInt(&ok);
        }
        // These three words carry no number, so nothing above has set ok for them.
        if (part == QLatin1String("drop") || part == QLatin1String("silent") || part == QLatin1String("html"))
            ok = true;
        // The status is checked whichever part set it, so “html:200” is refused just like “200”. A
        // plain “html” leaves it unset, and 500 is filled in later.
        if (!ok || (fault.status && (*fault.status < 400 || *fault.status > 599))) {
            *error
                = QStringLiteral("“%1”: a fault is an error status (400–599), delay:MS, drop, silent, html "
                                 "or html:STATUS, joined with “+”.")
                      .arg(part);
            return std::nullopt;
        }
    }
    return fault;
}

// Writes the parts in a fixed order, not as they were typed: “delay:2000+429*3” comes back as
// “429+delay:2000*3”. For a fault in the table the count is what remains, since take() lowers it.
QString Fault::describe() const
{
    QStringList parts;
    if (html)
        parts.append(QStringLiteral("html:%1").arg(status.value_or(500)));
    else if (status)
        parts.append(QString::number(*status));
    if (delayMs > 0)
        parts.append(QStringLiteral("delay:%1").arg(delayMs));
    if (drop)
        parts.append(QStringLiteral("drop"));
    if (silent)
        parts.append(QStringLiteral("silent"));
    QString text = parts.join(QLatin1Char('+'));
    if (times > 0)
        text += QStringLiteral("*%1").arg(times);
    return text;
}

// These are the names set() accepts, compared exactly, and its error message lists them in this
// order.
const QStringList& FaultTable::endpointNames()
{
    static const QStringList names {
        // the maker's backend
        QStringLiteral("resolve"),
        QStringLiteral("messages"),
        QStringLiteral("quota"),
        QStringLiteral("convert"),
        QStringLiteral("channel-videos"),
        QStringLiteral("channel-info"),
        QStringLiteral("channel-live"),
        QStringLiteral("video-stats"),
        QStringLiteral("admin-users"),
        QStringLiteral("admin-summary"),
        // the video service's data API
        QStringLiteral("yt-my-channel"),
        QStringLiteral("yt-subscriptions"),
        QStringLiteral("yt-subscribe"),
        QStringLiteral("yt-unsubscribe"),
        QStringLiteral("yt-post-message"),
        QStringLiteral("yt-delete-message"),
        QStringLiteral("yt-ban"),
        QStringLiteral("yt-rate"),
        QStringLiteral("yt-reply"),
        // the alert service
        QStringLiteral("peltaro-channels"),
        QStringLiteral("peltaro-quota"),
        QStringLiteral("peltaro-requests"),
        QStringLiteral("peltaro-request-action"),
        QStringLiteral("peltaro-list-channels"),
        QStringLiteral("peltaro-add-channel"),
        QStringLiteral("peltaro-update-channel"),
        QStringLiteral("peltaro-remove-channel"),
        QStringLiteral("peltaro-test-alert"),
        QStringLiteral("peltaro-donations"),
        QStringLiteral("peltaro-pattern"),
        // sign-in
        QStringLiteral("oauth-consent"),
        QStringLiteral("oauth-token"),
    };
    return names;
}

bool FaultTable::add(const QString& assignment, QString* error)
{
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    // Covers both a missing “=” and one with no name before it.
    if (equals <= 0) {
        *error = QStringLiteral("“%1”: a fault is given as ENDPOINT=FAULT.").arg(assignment);
        return false;
    }
    return set(assignment.left(equals).trimmed(), assignment.mid(equals + 1), error);
}

// A new fault replaces the endpoint's earlier one together with its remaining count; a refused one
// leaves the earlier fault in place.
bool FaultTable::set(const QString& endpoint, const QString& spec, QString* error)
{
    if (!endpointNames().contains(endpoint)) {
        *error = QStringLiteral("Unknown endpoint “%1”; the endpoints are: %2.")
                     .arg(endpoint, endpointNames().join(QStringLiteral(", ")));
        return false;
    }
    const auto fault = Fault::parse(spec, error);
    if (!fault)
        return false;
    faults_.insert(endpoint, *fault);
    return true;
}

// With “*2” the first request gets the fault and leaves 1, the second gets it and removes the
// entry, and the third gets nothing. A count of -1 is never lowered.
std::optional<Fault> FaultTable::take(const QString& endpoint)
{
    const auto it = faults_.find(endpoint);
    if (it == faults_.end())
        return std::nullopt;
    // Copied before the countdown, because erasing the entry would leave nothing to return.
    const Fault fault = it.value();
    if (it->times > 0 && --it->times == 0)
        faults_.erase(it);
    return fault;
}

Json FaultTable::toJson() const
{
    Json out = Json::object();
    QStringList keys = faults_.keys();
    // QHash has no fixed order, so the keys are sorted to give the same output each time.
    std::sort(keys.begin(), keys.end());
    for (const QString& key : keys)
        out[key.toStdString()] = faults_.value(key).describe().toStdString();
    return out;
}

// An HTML page takes precedence over the service's own error body, and either one replaces the
// answer entirely. With only a delay, drop or silent the answer's content is kept. errorBody is
// called only for a status without html.
ScriptedResponse applyFault(
    const Fault& fault, ScriptedResponse answer, const std::function<ScriptedResponse(int status)>& errorBody)
{
    ScriptedResponse out = std::move(answer);
    if (fault.html) {
        const int status = fault.status.value_or(500);
        out = htmlAnswer(status, QStringLiteral("%1 Server Error").arg(status),
            QStringLiteral("The server encountered an error and could not complete your request."));
    } else if (fault.status) {
        out = errorBody(*fault.status);
    }
    // Set after the content is chosen, since the branches above replace the whole response. A
    // delay the answer already had is overwritten, even by 0.
    out.delay = std::chrono::milliseconds(fault.delayMs);
    out.dropConnection = fault.drop;
    out.neverAnswer = fault.silent;
    return out;
}

} // namespace corvalis::standin
