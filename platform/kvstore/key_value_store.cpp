/*
 * Keeps typed settings in one SQLite table and mirrors them in memory, so lookups never touch the
 * database. Opening checks the file, creates the table and takes in the earlier JSON file when the
 * schema version is 0, prepares the write statements and then loads the rows into values_ and
 * order_. Writes go through commit(), which changes the database first and the memory only after
 * that succeeded. A damaged file goes to setAside(), and if it cannot be moved, blocked_ makes
 * every later write fail. The connection is opened without SQLite's mutex and the maps have no
 * lock, so calls on one store must not overlap between threads.
 */
#include "platform/kvstore/key_value_store.h"

#include "platform/files/private_files.h"
#include "platform/json/json.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace corvalis {

namespace {

using nlohmann::ordered_json;

// The kinds of value, as the database's type column holds them. Never renumber: stored rows keep them.
enum class Kind : int { text = 0, boolean = 1, integer = 2, real = 3, textList = 4 };

// Must stay above 0: SQLite reports 0 for a database that was never stamped, and openDatabase()
// takes that as the sign to create the table and import.
constexpr int kSchemaVersion = 1;

// A stored text that begins with U+FEFF keeps it.
QString fromUtf8(std::string_view text) { return json::utf8Text(text); }

// An empty array passes, so an empty list survives as "[]". A failed parse yields a discarded
// value, which is not an array, and readEntry() relies on getting false for it.
bool isStringList(const ordered_json& value)
{
    if (!value.is_array())
        return false;
    for (const auto& item : value)
        if (!item.is_string())
            return false;
    return true;
}

// The earlier JSON file kept only the five kinds of value the store offers.
bool isStorable(const ordered_json& value)
{
    // Tested first because is_number_integer() is also true for unsigned numbers.
    // 9223372036854775807 is kept, while 9223372036854775808 is refused here instead of turning
    // negative in fromLegacyJson().
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max());
    return value.is_string() || value.is_boolean() || value.is_number_integer() || value.is_number_float()
        || isStringList(value);
}

// Call only after isStringList() accepted the value; get_ref throws on an element that is not a
// string.
QStringList textListFromJson(const ordered_json& value)
{
    QStringList list;
    list.reserve(qsizetype(value.size()));
    for (const auto& item : value)
        list.append(fromUtf8(item.get_ref<const std::string&>()));
    return list;
}

// Expects a value that isStorable() accepted: whatever is left after the scalar tests is taken to
// be a list of strings.
KeyValueStore::Value fromLegacyJson(const ordered_json& value)
{
    if (value.is_string())
        return fromUtf8(value.get_ref<const std::string&>());
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_float())
        return value.get<double>();
    if (value.is_number_integer()) // signed or unsigned; unsigned ones beyond qint64 are dropped
        return qint64(value.get<std::int64_t>());
    return textListFromJson(value);
}

// The list is stored as compact JSON in the value column, for example ["a","b"], and readEntry()
// parses it back. toStdString() gives UTF-8, the encoding dump() requires.
QByteArray textListText(const QStringList& list)
{
    ordered_json array = ordered_json::array();
    for (const QString& item : list)
        array.push_back(item.toStdString());
    return QByteArray::fromStdString(array.dump());
}

// The handle is null when SQLite could not allocate a connection, hence the fixed text. Otherwise
// the message describes the latest call on that connection.
QString sqliteText(sqlite3* db) { return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"); }

bool isCorruption(int code)
{
    // Extended result codes carry the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) &
    // 0xff gives 11, SQLITE_CORRUPT. Other failures, such as a lock or a missing permission, do
    // not count as damage, so the file stays where it is.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Writes one entry through the prepared upsert; the SQLite result code.
int storeEntry(sqlite3_stmt* upsert, const QString& key, const KeyValueStore::Value& value)
{
    // SQLITE_STATIC tells SQLite not to copy the bytes, so both arrays must outlive the step. That
    // is why textBytes is declared out here and not inside the visitor.
    const QByteArray keyBytes = key.toUtf8();
    QByteArray textBytes;
    sqlite3_reset(upsert);
    sqlite3_clear_bindings(upsert);
    sqlite3_bind_text(upsert, 1, keyBytes.constData(), int(keyBytes.size()), SQLITE_STATIC);
    // Kind and value are bound together, so a row can change its type when a key is overwritten.
    // The last branch takes double, the one alternative left; a new alternative in Value needs a
    // branch of its own and a new Kind.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>) {
                textBytes = v.toUtf8();
                sqlite3_bind_int(upsert, 2, int(Kind::text));
                sqlite3_bind_text(upsert, 3, textBytes.constData(), int(textBytes.size()), SQLITE_STATIC);
            } else if constexpr (std::is_same_v<T, QStringList>) {
                textBytes = textListText(v);
                sqlite3_bind_int(upsert, 2, int(Kind::textList));
                sqlite3_bind_text(upsert, 3, textBytes.constData(), int(textBytes.size()), SQLITE_STATIC);
            } else if constexpr (std::is_same_v<T, bool>) {
                sqlite3_bind_int(upsert, 2, int(Kind::boolean));
                sqlite3_bind_int(upsert, 3, v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, qint64>) {
                sqlite3_bind_int(upsert, 2, int(Kind::integer));
                sqlite3_bind_int64(upsert, 3, sqlite3_int64(v));
            } else {
                sqlite3_bind_int(upsert, 2, int(Kind::real));
                sqlite3_bind_double(upsert, 3, v);
            }
        },
        value);
    // A finished write reports SQLITE_DONE, which is turned into SQLITE_OK so that callers compare
    // with one success code. Clearing the bindings drops the pointers to the local arrays before
    // they go away.
    const int code = sqlite3_step(upsert);
    sqlite3_reset(upsert);
    sqlite3_clear_bindings(upsert);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// Erasing a key that has no row also counts as success, since the statement still runs to
// SQLITE_DONE.
int eraseEntry(sqlite3_stmt* erase, const QString& key)
{
    const QByteArray keyBytes = key.toUtf8();
    sqlite3_reset(erase);
    sqlite3_bind_text(erase, 1, keyBytes.constData(), int(keyBytes.size()), SQLITE_STATIC);
    const int code = sqlite3_step(erase);
    sqlite3_reset(erase);
    sqlite3_clear_bindings(erase);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// The view points into SQLite's own memory and ends with the next step, reset or finalize of the
// statement, so callers must copy it at once. The text is fetched before its length so that the
// length is that of the UTF-8 form; a NULL column gives an empty view.
std::string_view columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(statement, column)))
                : std::string_view();
}

// One stored row as a value, or nullopt for a kind this version does not know.
std::optional<KeyValueStore::Value> readEntry(sqlite3_stmt* row)
{
    // A number outside the enum matches no case and falls through to nullopt at the end.
    switch (Kind(sqlite3_column_int(row, 1))) {
    case Kind::text:
        return fromUtf8(columnText(row, 2));
    case Kind::boolean:
        return sqlite3_column_int(row, 2) != 0;
    case Kind::integer:
        return qint64(sqlite3_column_int64(row, 2));
    case Kind::real:
        return sqlite3_column_double(row, 2);
    case Kind::textList: {
        const std::string_view text = columnText(row, 2);
        // With exceptions turned off, malformed text gives a discarded value that isStringList()
        // rejects, so one bad list costs only its own row and not the whole load.
        const ordered_json parsed = ordered_json::parse(text.begin(), text.end(), nullptr, false);
        if (!isStringList(parsed))
            return std::nullopt;
        return textListFromJson(parsed);
    }
    }
    return std::nullopt;
}

// The conflict branch updates the row in place, so its id stays and loading by id gives the order
// of first storing. INSERT OR REPLACE would give the row a new id and move the key to the end
// after a restart.
constexpr auto kUpsertSql = "INSERT INTO entries (key, kind, value) VALUES (?1, ?2, ?3) "
                            "ON CONFLICT (key) DO UPDATE SET kind = excluded.kind, value = excluded.value";

// Absent and of another type look the same to the caller. Nothing is converted: a stored integer
// 300 gives nullopt when asked for as a double.
template <typename T> std::optional<T> typed(const std::optional<KeyValueStore::Value>& value)
{
    if (!value || !std::holds_alternative<T>(*value))
        return std::nullopt;
    return std::get<T>(*value);
}

} // namespace

KeyValueStore::KeyValueStore(const QString& folder, WriteCheck writeCheck)
    : folder_(folder)
    , path_(QDir(folder).filePath(QString::fromLatin1(fileName)))
    , writeCheck_(std::move(writeCheck))
{
    // Files written by earlier versions were readable by every local user; they are closed off at start.
    if (QFileInfo(folder).isDir())
        files::ensurePrivateFolder(folder);
    for (const QString& path : { path_, QDir(folder).filePath(QString::fromLatin1(legacyFileName)) })
        if (!files::makePrivate(path))
            qWarning().noquote() << "[kvstore] could not make" << path << "private";
    // A failed open throws nothing: db_ stays null, the store is empty, and commit() tries again
    // at the next write unless blocked_ is set.
    open();
}

KeyValueStore::~KeyValueStore() { close(); }

// Qt builds this path from the organization and application names, so those must be set before the
// call.
QString KeyValueStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void KeyValueStore::close()
{
    // Statements go first because sqlite3_close refuses while one is still alive. Finalizing null
    // does nothing, so this also works on a half-opened store and when called twice.
    sqlite3_finalize(upsert_);
    sqlite3_finalize(erase_);
    upsert_ = erase_ = nullptr;
    // The last connection to close folds the log back into the database and removes it.
    if (db_ && sqlite3_close(db_) != SQLITE_OK)
        qWarning().noquote() << "[kvstore] could not close" << path_ << ":" << sqliteText(db_);
    db_ = nullptr;
}

// Returns null on failure, with the reason still readable through sqlite3_errcode. The caller owns
// the statement; upsert_ and erase_ are finalized in close(), the others where they are used.
sqlite3_stmt* KeyValueStore::prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    return statement;
}

// Makes at most two attempts: the second runs only after a damaged database was moved away, and so
// starts from a new file.
void KeyValueStore::open()
{
    const QFileInfo info(path_);
    if (info.exists() && !info.isFile())
        setAside(path_, QStringLiteral("settings database"), QStringLiteral("is not a file"));
    if (blocked_)
        return;
    QString problem;
    bool corrupt = false;
    if (openDatabase(problem, corrupt))
        return;
    // A failed attempt can leave a connection or a statement behind. Clearing them matters because
    // commit() takes a non-null db_ to mean a store that is ready.
    close();
    if (!corrupt) {
        qWarning().noquote() << "[kvstore] could not open" << path_ << ":" << problem;
        return;
    }
    setAside(path_, QStringLiteral("settings database"), problem);
    if (!blocked_ && !openDatabase(problem, corrupt)) {
        close();
        qWarning().noquote() << "[kvstore] could not open" << path_ << ":" << problem;
    }
}

// On false, problem holds the reason and corrupt tells open() whether to set the file aside or
// leave it. The caller must then call close(), since the connection may still be open.
bool KeyValueStore::openDatabase(QString& problem, bool& corrupt)
{
    corrupt = false;
    values_.clear();
    order_.clear();
    if (!files::ensurePrivateFolder(folder_)) {
        problem = QStringLiteral("the folder %1 could not be created").arg(folder_);
        return false;
    }
    // A store made from nothing holds nothing a crash could lose: see below.
    const bool brandNew = !QFileInfo::exists(path_)
        && !QFileInfo::exists(QDir(folder_).filePath(QString::fromLatin1(legacyFileName)));
    // This must come after brandNew is worked out, because the file exists from here on. SQLite
    // accepts an empty file as a new database with version 0.
    if (!QFileInfo::exists(path_)) {
        // Made private before the database engine opens it; its log files take the same mode.
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(files::kPrivateFile)) {
            problem = file.errorString();
            return false;
        }
    }

    const QByteArray path = QFile::encodeName(path_);
    int code = sqlite3_open_v2(
        path.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Must run before close(), as the message is read from the live connection.
    const auto failed = [&](int result) {
        problem = QStringLiteral("could not be read (%1)").arg(sqliteText(db_));
        corrupt = isCorruption(result);
        return false;
    };
    if (code != SQLITE_OK)
        return failed(code);
    sqlite3_extended_result_codes(db_, 1);
    // Another copy of the app holds its write lock only for one short transaction.
    sqlite3_busy_timeout(db_, 250);

    // In write-ahead-log mode a commit appends to the log without waiting for the disk, which keeps a
    // write far below a frame; the log is synced at each checkpoint, so the database stays whole.
    // Making a brand-new database (switching it to the log, the table, the version) would wait for the disk
    // six times, on a first start, while the first screen waits for the store. It is written without those
    // waits instead: should the machine stop before the disk has it, the next start finds the file empty
    // (and makes it again) or damaged (and sets it aside and starts empty), and an empty store is all it
    // held. Once made, it is synced like any other. A store that imports an earlier file is made with every
    // wait, since that file's settings are in it.
    const auto exec = [&](const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); };
    if (brandNew && (code = exec("PRAGMA synchronous=OFF")) != SQLITE_OK)
        return failed(code);
    // Opening alone does not read the file, so one that is not a database usually shows itself
    // only at these first statements. SQLITE_OK is 0, so the last test, without a comparison,
    // means the same as the others.
    if ((code = exec("PRAGMA journal_mode=WAL")) != SQLITE_OK
        || (!brandNew && (code = exec("PRAGMA synchronous=NORMAL")) != SQLITE_OK)
        || (code = exec("PRAGMA foreign_keys=OFF")))
        return failed(code);

    // A database with a damaged page still opens; the check finds it before anything reads half of it.
    sqlite3_stmt* check = prepare("PRAGMA quick_check");
    if (!check)
        return failed(sqlite3_errcode(db_));
    QString verdict;
    // A sound database gives the single row "ok", a damaged one gives a row per problem. The first
    // is kept for the message, and the loop runs on so that the final code tells whether the check
    // itself completed.
    while ((code = sqlite3_step(check)) == SQLITE_ROW)
        if (verdict.isEmpty())
            verdict = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
    sqlite3_finalize(check);
    if (code != SQLITE_DONE)
        return failed(code);
    // The statements themselves succeeded here, so no result code signals the damage and corrupt
    // is set by hand.
    if (verdict != u"ok") {
        problem = QStringLiteral("is damaged (%1)").arg(verdict);
        corrupt = true;
        return false;
    }

    int version = 0;
    if (sqlite3_stmt* statement = prepare("PRAGMA user_version")) {
        if (sqlite3_step(statement) == SQLITE_ROW)
            version = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    bool importedLegacy = false;
    if (version == 0) {
        // The table and the earlier file's settings arrive together or not at all, so an interrupted
        // first start reads the file again next time.
        Entries imported;
        // Read before BEGIN, so the write lock is held only for the inserts and not while a file
        // is parsed.
        importedLegacy = importLegacyFile(imported);
        if ((code = exec("BEGIN IMMEDIATE")) != SQLITE_OK)
            return failed(code);
        code = exec("CREATE TABLE IF NOT EXISTS entries (id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, "
                    "kind INTEGER NOT NULL, value)");
        // This can only be prepared once the table exists, which on a first start is inside this
        // transaction. The same statement is kept for later writes.
        if (code == SQLITE_OK && !(upsert_ = prepare(kUpsertSql)))
            code = sqlite3_errcode(db_);
        for (qsizetype i = 0; code == SQLITE_OK && i < imported.size(); ++i)
            code = storeEntry(upsert_, imported[i].first, imported[i].second);
        const QByteArray stampVersion = "PRAGMA user_version=" + QByteArray::number(kSchemaVersion);
        if (code == SQLITE_OK)
            code = exec(stampVersion.constData());
        if (code == SQLITE_OK)
            code = exec("COMMIT");
        if (code != SQLITE_OK) {
            exec("ROLLBACK");
            return failed(code);
        }
    }
    // Has to wait until the transaction is over, since SQLite does not change this setting inside
    // one.
    if (brandNew && (code = exec("PRAGMA synchronous=NORMAL")) != SQLITE_OK)
        return failed(code);

    if (!upsert_ && !(upsert_ = prepare(kUpsertSql)))
        return failed(sqlite3_errcode(db_));
    if (!(erase_ = prepare("DELETE FROM entries WHERE key = ?1")))
        return failed(sqlite3_errcode(db_));
    sqlite3_stmt* rows = prepare("SELECT key, kind, value FROM entries ORDER BY id");
    if (!rows)
        return failed(sqlite3_errcode(db_));
    while ((code = sqlite3_step(rows)) == SQLITE_ROW) {
        const QString key = fromUtf8(columnText(rows, 0));
        // A skipped row stays in the database but is unknown to get() and keys(). remove() does
        // nothing for its key, while set() overwrites the row.
        if (auto value = readEntry(rows)) {
            values_.insert(key, std::move(*value));
            order_.append(key);
        } else {
            qWarning().noquote() << "[kvstore] skipped" << key << "of unknown kind"
                                 << sqlite3_column_int(rows, 1) << "in" << path_;
        }
    }
    // Finalized before the result is judged, so no path leaves a statement that would keep the
    // connection from closing.
    sqlite3_finalize(rows);
    if (code != SQLITE_DONE) {
        // Rows read before the failure are dropped, so the store never offers part of its
        // settings.
        values_.clear();
        order_.clear();
        return failed(code);
    }

    // Comes after the commit and the load, so a failure before this point leaves the earlier file
    // under its own name. If the rename fails, the stamped version still prevents a second import.
    if (importedLegacy) {
        // Kept beside the database, so whatever it held can still be recovered by hand.
        const QString legacy = QDir(folder_).filePath(QString::fromLatin1(legacyFileName));
        QString target = legacy + QStringLiteral(".imported");
        for (int n = 1; QFileInfo::exists(target); ++n)
            target = legacy + QStringLiteral(".imported.%1").arg(n);
        if (!QFile::rename(legacy, target))
            qWarning().noquote() << "[kvstore] imported" << legacy << "but could not rename it to" << target;
    }
    return true;
}

// False covers a missing file and an unusable one. An unusable file has then been set aside with
// its reason recorded, and the database is made empty. Entries are added only after the whole file
// has parsed, so false always leaves imported untouched.
bool KeyValueStore::importLegacyFile(Entries& imported)
{
    const QString path = QDir(folder_).filePath(QString::fromLatin1(legacyFileName));
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const QString what = QStringLiteral("settings file");
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        setAside(path, what,
            QStringLiteral("could not be read (%1)")
                .arg(info.isFile() ? file.errorString() : QStringLiteral("not a file")));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() reports no failure itself and returns what it got, so this test is what tells a
    // read that broke off from a short file.
    if (file.error() != QFileDevice::NoError) {
        setAside(path, what, QStringLiteral("could not be read (%1)").arg(file.errorString()));
        return false;
    }
    file.close();

    ordered_json parsed;
    try {
        // Parsed with exceptions so that the recorded reason can carry the parser's message. An
        // empty file fails here too.
        parsed = ordered_json::parse(bytes.begin(), bytes.end());
    } catch (const ordered_json::exception& e) {
        setAside(path, what, QStringLiteral("is not valid JSON (%1)").arg(QString::fromUtf8(e.what())));
        return false;
    }
    if (!parsed.is_object()) {
        setAside(path, what, QStringLiteral("does not hold a JSON object"));
        return false;
    }
    for (const auto& [key, value] : parsed.items()) {
        // Only the one entry is lost: a null or a nested object is skipped and the rest of the
        // file is still imported.
        if (!isStorable(value)) {
            qWarning().noquote() << "[kvstore] dropped" << fromUtf8(key) << "of unsupported type"
                                 << value.type_name() << "from" << path;
            continue;
        }
        // Entries come in file order and are inserted in that order, so keys() lists them as the
        // JSON file did.
        imported.append({ fromUtf8(key), fromLegacyJson(value) });
    }
    return true;
}

void KeyValueStore::setAside(const QString& path, const QString& what, const QString& reason)
{
    // The database has to be closed before it is renamed. For the earlier JSON file the connection
    // must stay open, because openDatabase() is still using it.
    if (path == path_)
        close();
    QString target = path + QStringLiteral(".corrupt");
    // Looks for a free name, so earlier copies are not overwritten: ".corrupt", then ".corrupt.1",
    // then ".corrupt.2".
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt.%1").arg(n);
    // These fields describe one file only; a later call replaces what an earlier one recorded.
    damagedFile_ = path;
    keptAs_.reset();
    if (QFile::rename(path, target)) {
        keptAs_ = target;
        files::makePrivate(target, QFileInfo(target).isDir() ? files::kPrivateFolder : files::kPrivateFile);
        // The log may hold the newest commits; it stays with the database it belongs to.
        for (const char* suffix : { "-wal", "-shm" })
            if (QFileInfo::exists(path + QLatin1String(suffix)))
                QFile::rename(path + QLatin1String(suffix), target + QLatin1String(suffix));
        openProblem_ = QStringLiteral("The %1 %2 %3; it was kept as %4 and the settings start empty.")
                           .arg(what, path, reason, target);
    } else if (path == path_) {
        blocked_ = true;
        openProblem_ = QStringLiteral("The %1 %2 %3 and could not be set aside; settings cannot be saved "
                                      "until it is removed.")
                           .arg(what, path, reason);
    } else {
        openProblem_ = QStringLiteral("The %1 %2 %3 and could not be set aside; it is left as it is and "
                                      "the settings start empty.")
                           .arg(what, path, reason);
    }
    qWarning().noquote() << "[kvstore]" << *openProblem_;
}

// Callers pass either entries or removals. Any exception leaves before the memory is touched, so
// values_ and order_ keep matching the table.
void KeyValueStore::commit(const Entries& entries, const QStringList& removals)
{
    if (writeCheck_)
        writeCheck_();
    if (blocked_)
        throw KeyValueStoreError(
            QStringLiteral("Could not save settings: %1 could not be read and is left as it is.")
                .arg(path_)
                .toStdString());
    if (!db_) {
        // The folder may have become writable since the start.
        open();
        // Tested again because open() reports nothing back; this also catches a database that
        // became blocked_ during the retry.
        if (!db_)
            throw KeyValueStoreError(QStringLiteral("Could not save settings to %1: it could not be opened.")
                                         .arg(path_)
                                         .toStdString());
    }
    // A single statement is already a transaction of its own, so one entry skips BEGIN and COMMIT
    // while two use them. IMMEDIATE takes the write lock at the start, so waiting for another
    // process happens before anything is written.
    const bool batch = entries.size() + removals.size() > 1;
    int code = batch ? sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) : SQLITE_OK;
    for (qsizetype i = 0; code == SQLITE_OK && i < entries.size(); ++i)
        code = storeEntry(upsert_, entries[i].first, entries[i].second);
    for (qsizetype i = 0; code == SQLITE_OK && i < removals.size(); ++i)
        code = eraseEntry(erase_, removals[i]);
    if (code == SQLITE_OK && batch)
        code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        // Read before the rollback, which would replace the message.
        const QString problem = sqliteText(db_);
        // If BEGIN itself failed there is nothing to undo, and the error from ROLLBACK is ignored.
        if (batch || sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw KeyValueStoreError(
            QStringLiteral("Could not save settings to %1: %2").arg(path_, problem).toStdString());
    }
    // An existing key keeps its place in order_, just as its row keeps its id. If a key occurs
    // twice in entries, the last value wins both here and in the table.
    for (const auto& [key, value] : entries) {
        auto it = values_.find(key);
        if (it == values_.end()) {
            values_.insert(key, value);
            order_.append(key);
        } else {
            *it = value;
        }
    }
    for (const QString& key : removals)
        if (values_.remove(key))
            order_.removeOne(key);
}

std::optional<KeyValueStore::Value> KeyValueStore::get(const QString& key) const
{
    const auto it = values_.constFind(key);
    if (it == values_.cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> KeyValueStore::getString(const QString& key) const { return typed<QString>(get(key)); }
std::optional<bool> KeyValueStore::getBool(const QString& key) const { return typed<bool>(get(key)); }
std::optional<qint64> KeyValueStore::getInt(const QString& key) const { return typed<qint64>(get(key)); }
std::optional<double> KeyValueStore::getDouble(const QString& key) const { return typed<double>(get(key)); }
std::optional<QStringList> KeyValueStore::getStringList(const QString& key) const
{
    return typed<QStringList>(get(key));
}

bool KeyValueStore::contains(const QString& key) const { return values_.contains(key); }

QStringList KeyValueStore::keys() const { return order_; }

// Goes through the list form so that the check for finite numbers covers single values too.
void KeyValueStore::set(const QString& key, const Value& value) { set(Entries { { key, value } }); }

void KeyValueStore::set(const Entries& entries)
{
    // The whole list is checked before anything is written, so one bad number refuses every entry.
    // SQLite would store NaN as NULL, which reads back as 0.0.
    for (const auto& [key, value] : entries)
        if (const double* real = std::get_if<double>(&value); real && !std::isfinite(*real))
            throw KeyValueStoreError(QStringLiteral("Could not save setting %1: %2 is not a finite number.")
                                         .arg(key)
                                         .arg(*real)
                                         .toStdString());
    // An empty list returns without running writeCheck_ or touching the database.
    if (!entries.isEmpty())
        commit(entries, {});
}

void KeyValueStore::remove(const QString& key)
{
    // Returns before commit(), so removing an absent key does not throw even when the store cannot
    // save.
    if (!contains(key))
        return;
    commit({}, { key });
}

} // namespace corvalis
