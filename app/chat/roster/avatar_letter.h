#pragma once

#include <QString>
#include <QStringView>

namespace corvalis {

// The letter an avatar circle shows when there is no picture: the first user-perceived character
// (grapheme cluster) of the name, upper-cased, so a flag, an accented letter or a joined emoji stays whole;
// "?" for an empty name.
QString avatarLetter(QStringView name);

} // namespace corvalis
