#pragma once

#include "tools/standin/http_util.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvalis::standin {

// A failure served instead of (or before) an endpoint's answer.
struct Fault {
    std::optional<int> status; // an error status with the service's own error body
    int delayMs = 0; // the answer (or the failure) comes this much later, on the stand-in's clock
    bool drop = false; // the connection is closed without an answer
    bool html = false; // an HTML error page (status 500 unless one is given)
    bool silent = false; // the connection stays open and nothing is ever answered
    int times = -1; // how many requests it hits; -1 for all until cleared

    // "500", "delay:1500", "drop", "html", "html:502", "silent", joined with "+", optionally followed by
    // "*N" for the next N requests only: "delay:2000+429*3". None (and `error` set) when malformed.
    static std::optional<Fault> parse(const QString& spec, QString* error);
    QString describe() const;
};

// The faults switched on, per endpoint name (see endpointNames()).
class FaultTable {
public:
    static const QStringList& endpointNames();

    // "endpoint=spec"; false with `error` set for an unknown endpoint or a malformed spec.
    bool add(const QString& assignment, QString* error);
    bool set(const QString& endpoint, const QString& spec, QString* error);
    void clear() { faults_.clear(); }
    void clear(const QString& endpoint) { faults_.remove(endpoint); }

    // The fault for this request of the endpoint, counting it down.
    std::optional<Fault> take(const QString& endpoint);
    Json toJson() const;

private:
    QHash<QString, Fault> faults_;
};

// The answer as the fault turns it; `errorBody` makes the service's error answer for a status.
ScriptedResponse applyFault(const Fault& fault, ScriptedResponse answer,
    const std::function<ScriptedResponse(int status)>& errorBody);

} // namespace corvalis::standin
