/*
 * Cuts the first grapheme cluster off a name and upper-cases it, which can lengthen it: "ß"
 * becomes "SS".
 */
#include "app/chat/roster/avatar_letter.h"

#include <QTextBoundaryFinder>

namespace corvalis {

QString avatarLetter(QStringView name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name.constData(), name.size());
    const qsizetype end = finder.toNextBoundary();
    // toNextBoundary() gives -1 when it finds no boundary; the whole name is taken then.
    const qsizetype length = end > 0 ? end : name.size();
    return name.first(length).toString().toUpper();
}

} // namespace corvalis
