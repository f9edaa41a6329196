#pragma once

#include "app/chat/replay/replay_import_result.h"

#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <functional>

namespace corvalis {

// What a caller may ask of a long import: to hear how far it got, and to stop it.
struct ReplayImportControl {
    // Set from any thread to stop the import. It is checked between chunks of about a megabyte, so an
    // import stops within a few milliseconds of it.
    const std::atomic<bool>* cancel = nullptr;
    // Called with the bytes read so far and the size of the whole text, after each chunk and once at the
    // end with both equal. It is called on whichever reading thread finished the chunk (never the UI
    // thread unless the import runs there), one call at a time, with values that never go down.
    std::function<void(qint64 done, qint64 total)> progress;
};

// How an import from a file ended.
struct ReplayFileImport {
    enum class Outcome {
        read, // `result` holds what the file gave (which may be nothing)
        cancelled, // stopped through the control's flag; `result` is empty
        unreadable, // the file could not be opened or mapped; `error` says why
    };
    Outcome outcome = Outcome::read;
    ReplayImportResult result;
    QString error;
};

// Reads a chat replay that the user saved with yt-dlp (JSON lines of raw chat actions) or with
// chat-downloader (one JSON array of simplified items) into chat messages. It never fails on bad content:
// whatever cannot be used is counted in `skipped`. Lines end with "\n", "\r\n" or "\r". Bytes that are not
// UTF-8 become U+FFFD, in the line or array item that holds them, which is read all the same.
//
// Pure and free of shared state, so a large file can be read on a worker thread. A large file of JSON lines
// is itself read in chunks on several threads, which share nothing but the bytes, which they only read.
class ReplayImporter {
public:
    // A line or array item longer than this is counted as skipped without being read: a real chat action
    // is at most tens of kilobytes, and one entry of hundreds of megabytes (a damaged or hostile file)
    // would otherwise take gigabytes to parse. A file's line that runs on past it is never read whole.
    static constexpr size_t maximumEntryBytes = size_t(1) << 20;

    // The replay import flow's entry point; it blocks until the whole file is read, so call it off the UI
    // thread and deliver the value back (the control's progress tells how far it got meanwhile).
    //
    // The file is never read into memory as a whole, so that the process holds little more than the
    // messages: JSON lines are read from it a chunk of about a megabyte at a time on each reading thread
    // (on Unix; elsewhere from a mapping of it), and an array is mapped and read in place, the parts
    // already read handed back to the system as the import goes. A file that cannot be read part way
    // through is `unreadable`. On Unix another program that shortens a mapped file while it is being read
    // makes the process fail (the mapped bytes are gone); saving a new file under the same name, as
    // download tools do, is harmless.
    static ReplayFileImport parseFile(const QString& path, const ReplayImportControl& control = {});

    // The file's bytes, read in place in the same way (the caller's memory is never handed back). With a
    // control that cancels, the result is empty.
    static ReplayImportResult parse(QByteArrayView utf8, const ReplayImportControl& control = {});
    static ReplayImportResult parse(const QString& text);

    // Gives the messages' texts storage of their own. An import keeps its texts in a few large blocks, each
    // freed with the last text in it: the few messages kept from a long import (a feed's newest, the
    // donations) would otherwise hold on to nearly all of them once the rest is gone.
    static void ownTexts(QList<ChatMessage>& messages);
};

} // namespace corvalis
