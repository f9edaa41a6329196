/*
 * Names a replay format as fixed, untranslated text.
 */
#include "app/chat/replay/replay_import_result.h"

namespace corvalis {

QString toString(ReplayFormat format)
{
    switch (format) {
    case ReplayFormat::ytDlp:
        return QStringLiteral("ReplayFormat.ytDlp");
    case ReplayFormat::chatDownloader:
        return QStringLiteral("ReplayFormat.chatDownloader");
    }
    // A value cast from outside the enumerators gives a null string.
    return {};
}

} // namespace corvalis
