/*
 * Finds the gRPC library in the plugin folder and turns its one exported entry into a factory for
 * wires, reporting a reason when either step fails.
 */
#include "plugins/cloud_firestore/listen_wire.h"

#include "plugins/registry/plugin_folder.h"

#include <QDir>
#include <QLibrary>

#include <mutex>

namespace corvalis::cloud::rest {

std::unique_ptr<ListenWire> ListenWire::load(Options options, QString* error)
{
    // Loaded once and kept: gRPC cannot be unloaded safely once it has started its threads.
    static std::once_flag loaded;
    static ListenWireEntry entry = nullptr;
    static QString failure;
    // Concurrent first callers wait here for the one attempt, and its outcome stands for the life
    // of the process: after a failure, later calls get the same message without another try.
    std::call_once(loaded, [] {
        const QString folder = plugins::pluginFolder();
        QLibrary library(QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
                             .filePath(QString::fromLatin1(kListenWireLibrary)));
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (library.load())
            entry = reinterpret_cast<ListenWireEntry>(library.resolve(kListenWireEntryName));
        if (!entry)
            failure = QStringLiteral("the gRPC library is not available: ") + library.errorString();
    });
    ListenWire* wire = entry ? entry(&options) : nullptr;
    if (!wire && error)
        *error = entry ? QStringLiteral("the gRPC library made no stream") : failure;
    return std::unique_ptr<ListenWire>(wire);
}

} // namespace corvalis::cloud::rest
