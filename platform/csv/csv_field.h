#pragma once

#include <QString>

namespace corvalis::csv {

// Text that came from other people (chat names, messages, video titles), made safe to open in a
// spreadsheet. A spreadsheet runs a cell that starts with "=", "+", "-" or "@" (or a tab or a carriage
// return before one) as a formula. A cell starts not only at the field's start: a spreadsheet that splits
// on ";" starts one after every ";", and pasted text is split at every tab and line end. So each such
// start gets a "'" in front, which spreadsheets read as "this is text": "=1+2" becomes "'=1+2",
// "Bob;=cmd" becomes "Bob;'=cmd", "Bob<tab>=1+1" becomes "Bob<tab>'=1+1". Nothing else changes.
QString neutraliseFormulas(const QString& text);

// One text field of a comma-separated file: neutraliseFormulas, then written between double quotes (with
// its double quotes doubled) when it holds a comma, a double quote, a line feed, a carriage return or a
// ";", so a spreadsheet that splits on ";" keeps it one cell.
QString field(const QString& text);

} // namespace corvalis::csv
