#pragma once

#include <QString>

#include <optional>

namespace corvalis {

// One automatic post as the scheduler saw it end.
struct AutoPostLogEntry {
    QString text;
    bool ok = true; // the post action returned no error
    std::optional<QString> error; // what the post action returned

    bool operator==(const AutoPostLogEntry&) const = default;
};

} // namespace corvalis
