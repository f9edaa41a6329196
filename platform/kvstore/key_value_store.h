#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace corvalis {

// A write that did not reach the disk. The store's contents are then as they were before the call.
struct KeyValueStoreError : std::runtime_error {
    using runtime_error::runtime_error;
};

// The local preference store: typed values under text keys, kept in an SQLite database in write-ahead-log
// mode, one row per key, so a change costs one small transaction rather than a rewrite of every setting.
// Reads are served from memory. A commit survives the app being killed at once; only a crash of the whole
// machine may lose the last moments, never the database itself (the log is made durable at each
// checkpoint and when the store closes).
//
// Types survive a restart: a real that happens to be whole (300.0) stays a real, an integer stays an
// integer.
//
// The JSON file of earlier versions is read into the new database once, when the database is first made,
// and then renamed to "<file>.imported"; it is never deleted. Entries of JSON types this store never
// wrote are dropped then, with a warning.
//
// A database (or earlier file) that cannot be read is not overwritten: it is renamed to "<file>.corrupt"
// (or ".corrupt.1", ".corrupt.2"… when that exists), the store starts empty and openProblem() says what
// happened. If it cannot even be set aside, every write fails instead of replacing it.
class KeyValueStore {
public:
    using Value = std::variant<QString, bool, qint64, double, QStringList>;
    using Entries = QList<std::pair<QString, Value>>;
    // Runs before every write; throwing KeyValueStoreError makes that write fail. Injectable for tests.
    using WriteCheck = std::function<void()>;

    static constexpr auto fileName = "preferences.sqlite";
    static constexpr auto legacyFileName = "preferences.json";

    explicit KeyValueStore(const QString& folder, WriteCheck writeCheck = {});
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // The app-data folder of the running application.
    static QString defaultFolder();

    QString filePath() const { return path_; }
    // Why the stored data could not be used, or nullopt when it was read (or did not exist yet).
    std::optional<QString> openProblem() const { return openProblem_; }
    // The file found unreadable at open, and where it was kept (nullopt when it could not be moved; it
    // is then still where it was).
    std::optional<QString> damagedFile() const { return damagedFile_; }
    std::optional<QString> damagedFileKeptAs() const { return keptAs_; }
    // True when the unreadable database could not be set aside: every write fails rather than replace it.
    bool cannotSave() const { return blocked_; }

    std::optional<Value> get(const QString& key) const;
    // nullopt when the key is absent or holds another type (no conversions: an integer is not a real).
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    bool contains(const QString& key) const;
    QStringList keys() const; // in the order they were first stored

    // All of these throw KeyValueStoreError when the database could not be written; nothing changes then.
    // A real that is not finite cannot be stored and is refused the same way.
    void set(const QString& key, const Value& value);
    // Stores every entry in one transaction: all of them or, on failure, none.
    void set(const Entries& entries);
    void remove(const QString& key); // an absent key is no change and writes nothing

private:
    void open();
    void close();
    bool openDatabase(QString& problem, bool& corrupt);
    bool importLegacyFile(Entries& imported); // false when there was none to import
    void setAside(const QString& path, const QString& what, const QString& reason);
    void commit(const Entries& entries, const QStringList& removals);
    sqlite3_stmt* prepare(const char* sql);

    QString folder_;
    QString path_;
    WriteCheck writeCheck_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* erase_ = nullptr;
    QHash<QString, Value> values_;
    QStringList order_;
    std::optional<QString> openProblem_;
    std::optional<QString> damagedFile_;
    std::optional<QString> keptAs_;
    bool blocked_ = false; // an unreadable database that could not be set aside
};

} // namespace corvalis
