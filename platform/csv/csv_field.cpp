#include "platform/csv/csv_field.h"

namespace corvalis::csv {

namespace {

bool startsFormula(QChar c) { return c == u'=' || c == u'+' || c == u'-' || c == u'@'; }

// Where a spreadsheet may start a new cell: at a ";" (where it splits on them), at a tab (pasted text)
// and at a line end (a pasted line that becomes a row of its own).
bool isCellBreak(QChar c) { return c == u';' || c == u'\t' || c == u'\n' || c == u'\r'; }

} // namespace

QString neutraliseFormulas(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    // Whether the next character begins a cell of its own.
    bool cellStart = true;
    for (const QChar c : text) {
        if (cellStart && (startsFormula(c) || c == u'\t' || c == u'\r'))
            out.append(u'\'');
        out.append(c);
        cellStart = isCellBreak(c);
    }
    return out;
}

QString field(const QString& text)
{
    QString out = neutraliseFormulas(text);
    const bool quote = out.contains(u',') || out.contains(u'"') || out.contains(u'\n') || out.contains(u'\r')
        || out.contains(u';');
    if (!quote)
        return out;
    out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

} // namespace corvalis::csv
