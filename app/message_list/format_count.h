#pragma once

#include <QString>

namespace corvalis {

// A like count as the tiles show it: 999, 1K, 1.2K, 12.5K, 150K, 2M, 1.3M.
QString formatCount(qint64 count);

} // namespace corvalis
