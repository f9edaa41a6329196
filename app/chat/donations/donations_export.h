#pragma once

#include "app/chat/donations/donations_report.h"

#include <QString>

#include <optional>

namespace corvalis {

// The two texts the donations sheet copies: a CSV table for a spreadsheet and a plain-text summary.
// Line ends are "\n"; money has exactly two decimals.
class DonationsExport {
public:
    // A header line, then one line per event: supporters in report order, each supporter's events oldest
    // first. Every line, the header included, ends with "\n".
    static QString toCsv(const DonationsReport& report);
    // The headline, the annual estimate for `livesPerWeek` (when anything was paid or gifted) and one
    // block per supporter. `title` follows the first line when given.
    static QString toSummary(
        const DonationsReport& report, int livesPerWeek, const std::optional<QString>& title);

    // "12.50", "0.00", "108824.04": fixed point without grouping, on screen and in the exports alike.
    static QString money(double pounds);
    // A text field of the CSV (csv::field). The names and texts come from any chatter, so whatever a
    // spreadsheet would run as a formula is kept as text, and a field that would split into several cells
    // is quoted.
    static QString csvField(const QString& text);
};

} // namespace corvalis
