#pragma once

#include "app/features/chat/replay/replay_import_result.h"

#include <QByteArrayView>
#include <QString>

namespace corvalis {

// Reads a chat replay that the user saved with yt-dlp (JSON lines of raw chat actions) or with
// chat-downloader (one JSON array of simplified items) into chat messages. It never fails on bad content:
// whatever cannot be used is counted in `skipped`.
//
// Pure and free of shared state, so a large file can be read on a worker thread. A large file of JSON lines
// is itself read in parts on several threads, which share nothing but the caller's bytes.
class ReplayImporter {
public:
    // The file's bytes as UTF-8, read in place: only the last line and, for the array form, the array are
    // copied. Lines end with "\n", "\r\n" or "\r".
    static ReplayImportResult parse(QByteArrayView utf8);
    static ReplayImportResult parse(const QString& text);
};

} // namespace corvalis
