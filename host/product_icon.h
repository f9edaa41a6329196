#pragma once

#include <QIcon>

namespace corvalis::host {

// The product's icon at every size the build drew it in (the same pictures as the desktop's icon theme and
// the Windows executable's icon).
QIcon productIcon();

} // namespace corvalis::host
