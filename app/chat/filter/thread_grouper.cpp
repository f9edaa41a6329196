#include "app/chat/filter/thread_grouper.h"

#include <QRegularExpression>

namespace corvalis {

QSet<QString> ThreadGrouper::mentionsIn(QStringView text)
{
    QSet<QString> handles;
    if (!text.contains(u'@'))
        return handles;
    // Without UseUnicodePropertiesOption \w is [A-Za-z0-9_], which is what handles are made of.
    static const QRegularExpression mention(QStringLiteral("@([A-Za-z0-9_][\\w.-]{0,40})"));
    auto matches = mention.globalMatch(text);
    while (matches.hasNext()) {
        const QString handle = matches.next().capturedView(1).trimmed().toString().toLower();
        if (!handle.isEmpty())
            handles.insert(handle);
    }
    return handles;
}

} // namespace corvalis
