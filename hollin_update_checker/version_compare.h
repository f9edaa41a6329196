#pragma once

#include <QStringView>

namespace corvalis::update {

// Compares two dot-separated versions part by part as whole numbers: 1 when `a` is greater, -1 when it is
// smaller, 0 when equal. A part that is not a number counts 0 and a missing part counts 0, so "1.2" equals
// "1.2.0", "1.10" is greater than "1.9" and "2.0-beta" equals "2".
int compareVersions(QStringView a, QStringView b);

} // namespace corvalis::update
