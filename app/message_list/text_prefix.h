#pragma once

#include <QString>

namespace corvalis {

// How many UTF-16 units of `text`, at most `limit`, make whole user-perceived characters: the place to cut a
// text that is only shown in part (laying out a run without break opportunities costs Qt about the square
// of its length). Looks only at a window around the limit, never at the whole text.
qsizetype wholeCharacterPrefix(const QString& text, qsizetype limit);

} // namespace corvalis
