#include "host/product_icon.h"

#include <QDir>

namespace corvalis::host {

QIcon productIcon()
{
    QIcon icon;
    const QDir pictures(QStringLiteral(":/corvalis/icons"));
    for (const QString& name : pictures.entryList({ QStringLiteral("corvalis-*.png") }, QDir::Files)) {
        // The size is in the name, so no picture is decoded before the window system asks for one.
        const int size = name.section(QLatin1Char('-'), 1).section(QLatin1Char('.'), 0, 0).toInt();
        icon.addFile(pictures.filePath(name), QSize(size, size));
    }
    return icon;
}

} // namespace corvalis::host
