#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>

#include <nlohmann/json.hpp>

namespace corvalis {

// A write that did not reach the disk. The store's contents are then as they were before the call.
struct KeyValueStoreError : std::runtime_error {
    using runtime_error::runtime_error;
};

// The local preference store: typed values under text keys, kept in one JSON file that is read once when
// the store is made and rewritten whole, atomically, on every change (a crash or a full disk leaves the
// previous file in place). Reads are served from memory.
//
// Types survive a restart: a real that happens to be whole (300.0) stays a real, an integer stays an
// integer. Entries of other JSON types (which this store never writes) are dropped at open, with a warning.
//
// A file that cannot be read or is not a JSON object is not overwritten: it is renamed to
// "<file>.corrupt" (or ".corrupt.1", ".corrupt.2"… when that exists), the store starts empty and
// openProblem() says what happened. If it cannot even be set aside, every write fails instead of replacing
// it.
class KeyValueStore {
public:
    using Value = std::variant<QString, bool, qint64, double, QStringList>;
    // Replaces the file at `path` with `bytes` or throws KeyValueStoreError. Injectable for tests.
    using WriteFile = std::function<void(const QString& path, const QByteArray& bytes)>;

    static constexpr auto fileName = "preferences.json";

    explicit KeyValueStore(const QString& folder, WriteFile writeFile = {});

    // The app-data folder of the running application.
    static QString defaultFolder();

    QString filePath() const { return path_; }
    // Why the stored file could not be used, or nullopt when it was read (or did not exist yet).
    std::optional<QString> openProblem() const { return openProblem_; }

    std::optional<Value> get(const QString& key) const;
    // nullopt when the key is absent or holds another type (no conversions: an integer is not a real).
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    bool contains(const QString& key) const;
    QStringList keys() const; // in the order they were first stored

    // Both throw KeyValueStoreError when the file could not be written; nothing changes then.
    // A real that is not finite cannot be stored in the file and is refused the same way.
    void set(const QString& key, const Value& value);
    void remove(const QString& key); // an absent key is no change and writes nothing

    // The default WriteFile: QSaveFile, creating the folder when missing.
    static void writeFileAtomically(const QString& path, const QByteArray& bytes);

private:
    void load();
    void setAside(const QString& reason);
    void commit(nlohmann::ordered_json next);

    QString path_;
    WriteFile writeFile_;
    nlohmann::ordered_json data_ = nlohmann::ordered_json::object();
    std::optional<QString> openProblem_;
    bool writable_ = true;
};

} // namespace corvalis
