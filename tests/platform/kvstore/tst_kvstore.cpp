/*
 * Checks that settings written to a store in a SQLite file are there, with their types, after a
 * restart, and that a failed write or a damaged file does not destroy what was held. Most tests
 * work in a temporary folder, let a store go out of scope to close it, and open a second one there
 * to see what reached the disk. Failures come from a throwing write hook, files damaged by hand
 * and folders that cannot be written. Two helpers look behind the store: one queries the database
 * directly, the other stands in for SQLite's file layer to count syncs.
 */
#include "platform/kvstore/key_value_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

using corvalis::KeyValueStore;
using corvalis::KeyValueStoreError;
using Value = KeyValueStore::Value;
using nlohmann::ordered_json;

// Makes the variant usable as a column type in addColumn and QFETCH. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(KeyValueStore::Value)

namespace {

// A file that cannot be opened also gives empty bytes.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. A failed QVERIFY marks the test as failed but returns from this
// helper alone, so the caller carries on.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lets writes through to the disk until told to fail, and counts the writes it saw.
struct FlakyWriter {
    // Can be switched between writes, as the hook reads it on every call.
    bool fail = false;
    int writes = 0;
    // The hook points back at this object, which must therefore outlive the store it is given to;
    // the tests declare the writer first.
    KeyValueStore::WriteCheck function()
    {
        return [this] {
            ++writes;
            if (fail)
                throw KeyValueStoreError("disk full");
        };
    }
};

QString legacyPath(const QTemporaryDir& dir)
{
    return dir.filePath(QString::fromLatin1(KeyValueStore::legacyFileName));
}
QString databasePath(const QTemporaryDir& dir)
{
    return dir.filePath(QString::fromLatin1(KeyValueStore::fileName));
}

// What SQLite itself holds for a key: its storage class, read past the store.
QString storedClass(const QString& database, const QString& key)
{
    sqlite3* db = nullptr;
    QString result;
    // Read-only, so that looking at a missing database does not create one.
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT typeof(value) FROM entries WHERE key = ?1", -1, &statement, nullptr)
            == SQLITE_OK) {
            const QByteArray bytes = key.toUtf8();
            // SQLITE_STATIC means SQLite does not copy the key, so bytes has to stay alive while
            // the statement runs.
            sqlite3_bind_text(statement, 1, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
            if (sqlite3_step(statement) == SQLITE_ROW)
                result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        // Reached also when preparing failed; finalizing a null statement does nothing.
        sqlite3_finalize(statement);
    }
    // SQLite can hand out a connection even when opening fails, so it is closed on every path.
    sqlite3_close(db);
    return result;
}

// Counts how often SQLite waits for the disk (xSync) on the files it opens while this exists, by standing in
// front of the default file system layer and passing everything on to it.
class DiskWaitCounter {
public:
    // Fills in a layer whose calls go to the one that was the default, then makes it the new
    // default. Only connections opened after this point are counted, so a counter has to exist
    // before the store it watches.
    DiskWaitCounter()
        : real_(sqlite3_vfs_find(nullptr))
    {
        vfs_.iVersion = 2;
        // SQLite allocates this many bytes for every file it opens: room for our File and,
        // directly after it, for the real layer's own structure.
        vfs_.szOsFile = int(sizeof(File)) + real_->szOsFile;
        vfs_.mxPathname = real_->mxPathname;
        vfs_.zName = "corvalis-disk-wait-counter";
        // How the static callbacks find their way back to this object.
        vfs_.pAppData = this;
        vfs_.xOpen = &open;
        // Like the calls after it, this one hands on the real layer and not v, because that layer
        // expects its own structure.
        vfs_.xDelete = [](sqlite3_vfs* v, const char* name, int syncDir) {
            return self(v)->real_->xDelete(self(v)->real_, name, syncDir);
        };
        vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
            return self(v)->real_->xAccess(self(v)->real_, name, flags, out);
        };
        vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
            return self(v)->real_->xFullPathname(self(v)->real_, name, size, out);
        };
        vfs_.xRandomness = [](sqlite3_vfs* v, int size, char* out) {
            return self(v)->real_->xRandomness(self(v)->real_, size, out);
        };
        vfs_.xSleep
            = [](sqlite3_vfs* v, int micros) { return self(v)->real_->xSleep(self(v)->real_, micros); };
        vfs_.xCurrentTime
            = [](sqlite3_vfs* v, double* out) { return self(v)->real_->xCurrentTime(self(v)->real_, out); };
        vfs_.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
            return self(v)->real_->xGetLastError(self(v)->real_, size, out);
        };
        vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
            return self(v)->real_->xCurrentTimeInt64(self(v)->real_, out);
        };
        // The 1 makes this the default, so a connection that names no layer goes through it.
        sqlite3_vfs_register(&vfs_, 1);
    }
    // Puts the earlier default back. Stores opened under the counter must be closed by then, since
    // their files still call into this object.
    ~DiskWaitCounter()
    {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    // SQLite keeps the address of vfs_, and pAppData points at this object; a copy would still
    // lead to the first one.
    DiskWaitCounter(const DiskWaitCounter&) = delete;
    DiskWaitCounter& operator=(const DiskWaitCounter&) = delete;

    // Tests may set this back to 0 to count one stretch of work by itself.
    int waits = 0;

private:
    // Ours in front, the real layer's file right behind it in the same block.
    struct File {
        // Has to be first: SQLite knows the block as a sqlite3_file, and the callbacks cast that
        // pointer to File.
        sqlite3_file base;
        sqlite3_file* real;
        // File callbacks are given no layer, just the file, so each file carries its counter.
        DiskWaitCounter* counter;
    };

    static DiskWaitCounter* self(sqlite3_vfs* vfs) { return static_cast<DiskWaitCounter*>(vfs->pAppData); }
    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

    // A member function, not a lambda in the table below: the class is still incomplete there.
    static int sync(sqlite3_file* f, int flags)
    {
        // Counts the request before passing it on, so a sync that fails counts too.
        ++reinterpret_cast<File*>(f)->counter->waits;
        return real(f)->pMethods->xSync(real(f), flags);
    }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* ours = reinterpret_cast<File*>(file);
        // The first byte after our File, inside the block that szOsFile made large enough.
        ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
        ours->counter = self(vfs);
        const int code = self(vfs)->real_->xOpen(self(vfs)->real_, name, ours->real, flags, outFlags);
        // SQLite calls xClose whenever pMethods is set, even after a failed open. If the real
        // layer left it null there is nothing to close, so ours must be null as well.
        file->pMethods = ours->real->pMethods ? &methods : nullptr;
        return code;
    }

    // The entries follow the field order of sqlite3_io_methods, and the leading 3 tells SQLite
    // that those for shared memory and mapped reading are present. Apart from counting in sync and
    // clearing pMethods on close, each entry just swaps our file for the real one.
    static constexpr sqlite3_io_methods methods = {
        3,
        [](sqlite3_file* f) {
            const int code = real(f)->pMethods->xClose(real(f));
            f->pMethods = nullptr;
            return code;
        },
        [](sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
            return real(f)->pMethods->xRead(real(f), out, amount, offset);
        },
        [](sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
            return real(f)->pMethods->xWrite(real(f), in, amount, offset);
        },
        [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
        &sync,
        [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
        [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
        [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
        [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
        [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
        [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
            return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
            return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
        },
        [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
        [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); },
        [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
            return real(f)->pMethods->xFetch(real(f), offset, amount, out);
        },
        [](sqlite3_file* f, sqlite3_int64 offset, void* at) {
            return real(f)->pMethods->xUnfetch(real(f), offset, at);
        },
    };

    sqlite3_vfs* real_;
    // Starts out zeroed, so the entries the constructor does not set are null.
    sqlite3_vfs vfs_ {};
};

} // namespace

class TstKvStore : public QObject {
    Q_OBJECT

private slots:
#ifdef Q_OS_UNIX
    // What others on the machine may do with the folder or the file: nothing.
    void filesAreForThisUserOnly_data()
    {
        QTest::addColumn<bool>("earlierFile");
        QTest::newRow("made now") << false;
        QTest::newRow("left open by an earlier version") << true;
    }

    void filesAreForThisUserOnly()
    {
        QFETCH(bool, earlierFile);
        // The bits that must be clear; the results also carry owner bits, which are masked out
        // before comparing.
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("org/app"));
        const QString file = QDir(folder).filePath(QString::fromLatin1(KeyValueStore::fileName));
        const QString legacy = QDir(folder).filePath(QString::fromLatin1(KeyValueStore::legacyFileName));
        if (earlierFile) {
            QVERIFY(QDir().mkpath(folder));
            writeRaw(legacy, R"({"watched":"x"})");
            // Qt writes permissions in hex, one digit each for owner, user, group and others, so
            // 0x7755 is the usual 755 and 0x6644 below is 644.
            QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7755)));
            QVERIFY(QFile::setPermissions(legacy, QFile::Permissions(0x6644)));
        }

        {
            KeyValueStore store(folder);
            if (earlierFile) {
                // Closed off at start; what the old file held stays as private as what replaced it.
                QCOMPARE(QFileInfo(folder).permissions() & others, QFile::Permissions());
                QCOMPARE(QFileInfo(legacy + QStringLiteral(".imported")).permissions() & others,
                    QFile::Permissions());
                QCOMPARE(store.getString(QStringLiteral("watched")), QStringLiteral("x"));
            }
            store.set(QStringLiteral("k"), QStringLiteral("v"));
            store.set(QStringLiteral("k"), QStringLiteral("w"));
            QCOMPARE(QFileInfo(folder).permissions() & others, QFile::Permissions());
            // A folder needs this bit to be entered, so closing it to others must not take it from
            // the owner; the files in it must not have the bit at all.
            QVERIFY(QFileInfo(folder).permissions().testFlag(QFile::ExeOwner));
            // The database and its log, while the store is open.
            QDirIterator files(folder, QDir::Files);
            // Goes up by 1 for the database and for every file beside it whose name begins the
            // same way. Reaching 2 proves that a companion file was there to be checked, and not
            // the database alone.
            int seen = 0;
            while (files.hasNext()) {
                const QFileInfo info(files.next());
                QCOMPARE(info.permissions() & (others | QFile::ExeOwner), QFile::Permissions());
                seen += info.fileName().startsWith(QString::fromLatin1(KeyValueStore::fileName));
            }
            QVERIFY(seen >= 2);
        }

        // A database set aside as unreadable keeps the settings it held, so it is private too.
        writeRaw(file, QByteArray(4096, 'x'));
        // Opened to others on purpose: the file set aside must be closed off by the store and
        // cannot merely inherit the right permissions.
        QVERIFY(QFile::setPermissions(file, QFile::Permissions(0x6644)));
        KeyValueStore reopened(folder);
        QVERIFY(reopened.openProblem().has_value());
        QCOMPARE(QFileInfo(file + QStringLiteral(".corrupt")).permissions() & others, QFile::Permissions());
    }
#endif

    void typesSurviveARestart_data()
    {
        QTest::addColumn<Value>("value");
        QTest::newRow("text") << Value(QStringLiteral("It’s “quoted” — fine"));
        QTest::newRow("empty text") << Value(QString());
        // SQLite turns such text into a number in a column of numeric affinity; here it has to
        // stay text.
        QTest::newRow("text that looks like a number") << Value(QStringLiteral("42"));
        // SQLite has no boolean type of its own, yet true must not come back as the integer 1.
        QTest::newRow("true") << Value(true);
        QTest::newRow("false") << Value(false);
        QTest::newRow("zero") << Value(qint64(0));
        QTest::newRow("integer") << Value(qint64(1700000000123));
        QTest::newRow("negative integer") << Value(qint64(-7));
        // Passing through a double would lose this value: above 2^53 doubles no longer hold every
        // integer.
        QTest::newRow("largest integer") << Value(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest integer") << Value(std::numeric_limits<qint64>::min());
        QTest::newRow("whole real") << Value(300.0);
        QTest::newRow("real zero") << Value(0.0);
        QTest::newRow("fraction") << Value(0.1);
        QTest::newRow("huge real") << Value(1e300);
        QTest::newRow("empty list") << Value(QStringList());
        QTest::newRow("list") << Value(QStringList { "{\"id\":\"a\"}", "", "ünï" });
        QTest::newRow("text that begins with U+FEFF") << Value(QStringView(u"\uFEFFhello").toString());
        QTest::newRow("list of texts that begin with U+FEFF") << Value(
            QStringList { QStringView(u"\uFEFF").toString(), QStringView(u"\uFEFF\uFEFFa").toString() });
    }

    void typesSurviveARestart()
    {
        QFETCH(Value, value);
        QTemporaryDir dir;
        {
            KeyValueStore store(dir.path());
            store.set("crv_key__uid", value);
            QCOMPARE(store.get("crv_key__uid"), value);
        }
        KeyValueStore reopened(dir.path());
        QCOMPARE(reopened.openProblem(), std::nullopt);
        const auto back = reopened.get("crv_key__uid");
        QVERIFY(back.has_value());
        // The variant's index is its type. Comparing it first gives a failure message with two
        // numbers when, say, 300.0 came back as an integer.
        QCOMPARE(back->index(), value.index());
        QVERIFY(*back == value);
    }

    // A getter for another type answers nullopt, the same as for a missing key: the real 2.0 is
    // not given as the integer 2, nor the text "true" as a bool.
    void typedGettersDoNotConvert()
    {
        QTemporaryDir dir;
        KeyValueStore store(dir.path());
        store.set("real", 2.0);
        store.set("int", qint64(2));
        store.set("text", QStringLiteral("true"));
        store.set("list", QStringList { "a" });
        store.set("bool", true);

        QCOMPARE(store.getDouble("real"), 2.0);
        QCOMPARE(store.getInt("real"), std::nullopt);
        QCOMPARE(store.getInt("int"), qint64(2));
        QCOMPARE(store.getDouble("int"), std::nullopt);
        QCOMPARE(store.getString("text"), QStringLiteral("true"));
        QCOMPARE(store.getBool("text"), std::nullopt);
        QCOMPARE(store.getStringList("list"), QStringList { "a" });
        QCOMPARE(store.getString("list"), std::nullopt);
        QCOMPARE(store.getBool("bool"), true);
        QCOMPARE(store.getString("missing"), std::nullopt);
        QCOMPARE(store.get("missing"), std::nullopt);
    }

    void keysOverwriteAndRemove()
    {
        QTemporaryDir dir;
        FlakyWriter writer;
        KeyValueStore store(dir.path(), writer.function());
        store.set("b", qint64(1));
        store.set("a", QStringLiteral("x"));
        store.set("b", 1.5); // a key may change type
        // Overwriting keeps a key in its first place, so b stays before a even though it was
        // written last.
        QCOMPARE(store.keys(), (QStringList { "b", "a" }));
        QCOMPARE(store.getDouble("b"), 1.5);
        QVERIFY(store.contains("a"));

        store.remove("a");
        QVERIFY(!store.contains("a"));
        QCOMPARE(writer.writes, 4);
        store.remove("a");
        QCOMPARE(writer.writes, 4); // nothing to remove, nothing written

        KeyValueStore reopened(dir.path());
        QCOMPARE(reopened.keys(), QStringList { "b" });

        // The database itself keeps a whole real as a real, so any reader of it sees the type.
        reopened.set("whole", 300.0);
        // Same number, other type: the two keys must differ in the database's own storage class.
        reopened.set("count", qint64(300));
        QCOMPARE(storedClass(reopened.filePath(), "whole"), QStringLiteral("real"));
        QCOMPARE(storedClass(reopened.filePath(), "count"), QStringLiteral("integer"));
    }

    // Each kind of write is made to fail once: overwriting, adding, removing and storing a group.
    // Afterwards the open store, a second reader and a later write must all show the state from
    // before.
    void failedWriteChangesNothing()
    {
        QTemporaryDir dir;
        FlakyWriter writer;
        KeyValueStore store(dir.path(), writer.function());
        store.set("kept", QStringLiteral("before"));
        store.set("other", true);

        writer.fail = true;
        QVERIFY_THROWS_EXCEPTION(KeyValueStoreError, store.set("kept", QStringLiteral("after")));
        QVERIFY_THROWS_EXCEPTION(KeyValueStoreError, store.set("new", qint64(1)));
        QVERIFY_THROWS_EXCEPTION(KeyValueStoreError, store.remove("other"));
        QVERIFY_THROWS_EXCEPTION(KeyValueStoreError,
            store.set(KeyValueStore::Entries { { "kept", QStringLiteral("after") }, { "new", qint64(1) } }));

        QCOMPARE(store.getString("kept"), QStringLiteral("before"));
        QVERIFY(!store.contains("new"));
        QCOMPARE(store.getBool("other"), true);
        QCOMPARE(store.keys(), (QStringList { "kept", "other" }));
        {
            // What another reader of the database sees meanwhile.
            KeyValueStore reader(dir.path());
            QCOMPARE(reader.keys(), (QStringList { "kept", "other" }));
            QCOMPARE(reader.getString("kept"), QStringLiteral("before"));
        }

        // Once the disk recovers, the next write holds exactly what the caller has been told is stored.
        writer.fail = false;
        store.set("later", qint64(2));
        KeyValueStore reopened(dir.path());
        QCOMPARE(reopened.keys(), (QStringList { "kept", "other", "later" }));
        QCOMPARE(reopened.getString("kept"), QStringLiteral("before"));
    }

    void unwritableFolder()
    {
        // Tests run as root, so permissions stop nothing; a folder whose parent is a file cannot be made.
        QTemporaryDir dir;
        writeRaw(dir.filePath("blocker"), "x");
        // A folder that cannot be made is not an open problem; the failure shows at the first
        // write, as an exception.
        KeyValueStore store(dir.filePath("blocker/app"));
        QCOMPARE(store.openProblem(), std::nullopt);
        try {
            store.set("k", true);
            QFAIL("the write was reported as stored");
        } catch (const KeyValueStoreError& e) {
            // The message has to name the path that stands in the way.
            QVERIFY2(QString::fromUtf8(e.what()).contains("blocker"), e.what());
        }
        QVERIFY(!store.contains("k"));

        // Once the folder can be made, writes go through without a restart.
        QVERIFY(QFile::remove(dir.filePath("blocker")));
        store.set("k", true);
        QCOMPARE(KeyValueStore(dir.filePath("blocker/app")).getBool("k"), true);
    }

    void readOnlyFolder()
    {
        if (::geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        QTemporaryDir dir;
        {
            KeyValueStore store(dir.path());
            store.set("k", qint64(1));
        }
        // Files can still be read and the folder entered, but nothing can be created in it.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        KeyValueStore store(dir.path());
        QVERIFY_THROWS_EXCEPTION(KeyValueStoreError, store.set("k", qint64(2)));
        QCOMPARE(store.getInt("k"), qint64(1));
        // Given back so that the temporary folder can be emptied and deleted when dir goes out of
        // scope.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void entriesStoredTogetherOrNotAtAll()
    {
        QTemporaryDir dir;
        {
            KeyValueStore store(dir.path());
            store.set("a", qint64(1));
            store.set(KeyValueStore::Entries {
                { "b", QStringLiteral("x") }, { "a", qint64(2) }, { "c", QStringList { "y" } } });
            // The group was given as b, a, c, but a existed already and keeps its place.
            QCOMPARE(store.keys(), (QStringList { "a", "b", "c" }));
            // One bad entry refuses the whole set before anything is written.
            QVERIFY_THROWS_EXCEPTION(KeyValueStoreError,
                store.set(KeyValueStore::Entries { { "d", true }, { "zoom", std::nan("") } }));
            // d is valid and stands before the bad entry, so storing one by one would have let it
            // in.
            QVERIFY(!store.contains("d"));
        }
        KeyValueStore reopened(dir.path());
        QCOMPARE(reopened.keys(), (QStringList { "a", "b", "c" }));
        QCOMPARE(reopened.getInt("a"), qint64(2));
        QCOMPARE(reopened.getStringList("c"), QStringList { "y" });
    }

    void nonFiniteRealsAreRefused()
    {
        QTemporaryDir dir;
        KeyValueStore store(dir.path());
        // SQLite turns a bound NaN into NULL, so the value would be lost without an error.
        QVERIFY_THROWS_EXCEPTION(KeyValueStoreError, store.set("zoom", std::nan("")));
        QVERIFY_THROWS_EXCEPTION(
            KeyValueStoreError, store.set("zoom", std::numeric_limits<double>::infinity()));
        QVERIFY(!store.contains("zoom"));
    }

    void earlierFileIsImportedOnce()
    {
        QTemporaryDir dir;
        // Plain literals: the meta-object compiler misreads raw ones that hold escaped quotes.
        const QByteArray earlier = "{\"crv_zoom__u\": 1.5, \"crv_count__u\": 3, \"crv_whole__u\": 300.0, "
                                   "\"crv_on__u\": true, \"crv_name__u\": \"It’s “here”\", "
                                   "\"crv_lists__u\": [\"{\\\"id\\\":\\\"a\\\"}\", \"\"]}";
        writeRaw(legacyPath(dir), earlier);
        {
            KeyValueStore store(dir.path());
            QCOMPARE(store.openProblem(), std::nullopt);
            QCOMPARE(store.keys(),
                (QStringList { "crv_zoom__u", "crv_count__u", "crv_whole__u", "crv_on__u", "crv_name__u",
                    "crv_lists__u" }));
            QCOMPARE(store.getDouble("crv_zoom__u"), 1.5);
            QCOMPARE(store.getInt("crv_count__u"), qint64(3));
            // Types come from how the number is written: 300.0 stays a real, 3 is an integer.
            QCOMPARE(store.getDouble("crv_whole__u"), 300.0);
            QCOMPARE(store.getBool("crv_on__u"), true);
            QCOMPARE(store.getString("crv_name__u"), QStringLiteral("It’s “here”"));
            // The first element is text that happens to be JSON and must not be parsed any
            // further.
            QCOMPARE(store.getStringList("crv_lists__u"), (QStringList { "{\"id\":\"a\"}", "" }));
            // Kept aside unchanged, never deleted.
            QVERIFY(!QFileInfo::exists(legacyPath(dir)));
            QCOMPARE(readAll(legacyPath(dir) + ".imported"), earlier);
            // A value that is in neither file, so the check after reopening shows where it was
            // read from.
            store.set("crv_zoom__u", 0.75);
        }

        // A file of that name appearing later is not read again: the database holds the settings now.
        writeRaw(legacyPath(dir), R"({"crv_zoom__u": 2.0, "crv_new__u": true})");
        KeyValueStore reopened(dir.path());
        QCOMPARE(reopened.openProblem(), std::nullopt);
        QCOMPARE(reopened.getDouble("crv_zoom__u"), 0.75);
        QVERIFY(!reopened.contains("crv_new__u"));
        QCOMPARE(reopened.keys().size(), 6);
    }

    // A first start does not wait for the disk to make an empty store; every other one that holds settings
    // is made with every wait, and once made each store is made durable when it closes.
    void madeWithoutWaitingOnlyWhenEmpty_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("waitsWhileOpening");
        QTest::newRow("nothing there") << "" << false;
        QTest::newRow("an earlier file to import") << "legacy" << true;
        // A database file of zero bytes already exists, so this is not a first start, though it
        // holds no settings.
        QTest::newRow("a database left empty by an interrupted start") << "empty" << true;
    }

    void madeWithoutWaitingOnlyWhenEmpty()
    {
        QFETCH(QString, before);
        QFETCH(bool, waitsWhileOpening);
        QTemporaryDir dir;
        if (before == u"legacy")
            writeRaw(legacyPath(dir), R"({"crv_zoom__u": 1.5})");
        else if (before == u"empty")
            writeRaw(databasePath(dir), {});
        // Registered before the store opens and destroyed after both stores, since locals go in
        // reverse order.
        DiskWaitCounter counter;
        {
            KeyValueStore store(dir.path());
            QCOMPARE(store.openProblem(), std::nullopt);
            QCOMPARE(counter.waits > 0, waitsWhileOpening);
            // Leaves out the syncs of opening, so the check after the block covers the write and
            // the close.
            counter.waits = 0;
            store.set("crv_name__u", QStringLiteral("kept"));
        }
        QVERIFY(counter.waits > 0);
        KeyValueStore reopened(dir.path());
        QCOMPARE(reopened.getString("crv_name__u"), QStringLiteral("kept"));
        QCOMPARE(reopened.getDouble("crv_zoom__u").has_value(), before == u"legacy");
    }

    void badEarlierFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("not json at all");
        // Zero bytes are not JSON, so this is damage and not an empty set of settings.
        QTest::newRow("empty") << QByteArray();
        // The first entry is whole, but nothing is rescued from a file that does not parse to its
        // end.
        QTest::newRow("cut short") << QByteArray("{\"crv_zoom__u\": 1.5, \"crv_watch");
        QTest::newRow("array") << QByteArray("[\"a\", \"b\"]");
        QTest::newRow("bad utf-8") << QByteArray("{\"k\": \"\xff\xfe\"}");
    }

    void badEarlierFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = legacyPath(dir);
        writeRaw(path, content);

        {
            KeyValueStore store(dir.path());
            QVERIFY(store.openProblem().has_value());
            QVERIFY2(store.openProblem()->contains(path + ".corrupt"), qPrintable(*store.openProblem()));
            QVERIFY(store.keys().isEmpty());
            QCOMPARE(readAll(path + ".corrupt"), content); // the user's data is still there to recover
            QCOMPARE(store.damagedFile(), path);
            QCOMPARE(store.damagedFileKeptAs(), path + ".corrupt");
            // The bad file is out of the way, so the store can save as usual.
            QVERIFY(!store.cannotSave());
            store.set("fresh", true);
        }
        KeyValueStore reopened(dir.path());
        // The problem is reported once: the new database is read now, and the file set aside is
        // left alone.
        QCOMPARE(reopened.openProblem(), std::nullopt);
        QCOMPARE(reopened.damagedFile(), std::nullopt);
        QCOMPARE(reopened.getBool("fresh"), true);
    }

    void corruptDatabaseIsSetAside_data()
    {
        QTest::addColumn<bool>("damagedPages");
        QTest::newRow("not a database") << false;
        QTest::newRow("a database with damaged pages") << true;
    }

    void corruptDatabaseIsSetAside()
    {
        QFETCH(bool, damagedPages);
        QTemporaryDir dir;
        const QString path = databasePath(dir);
        if (damagedPages) {
            {
                KeyValueStore store(dir.path());
                // 400 texts of 200 letters are at least 80,000 bytes, well over the three pages of
                // 4096 that the damage below needs.
                for (int i = 0; i < 400; ++i)
                    store.set(QStringLiteral("crv_key_%1__u").arg(i), QString(200, QChar(u'a' + i % 26)));
            }
            // The header stays valid; the pages after it do not.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 3 * 4096);
            // Skips the first 4096 bytes, which hold SQLite's 100-byte header, and overwrites the
            // 8192 after them.
            file.seek(4096);
            file.write(QByteArray(2 * 4096, '\x5a'));
        } else {
            writeRaw(path, QByteArray("these are not the settings you are looking for").repeated(100));
        }
        const QByteArray content = readAll(path);

        {
            KeyValueStore store(dir.path());
            QVERIFY(store.openProblem().has_value());
            QVERIFY2(store.openProblem()->contains(path + ".corrupt"), qPrintable(*store.openProblem()));
            QVERIFY(store.keys().isEmpty());
            QCOMPARE(readAll(path + ".corrupt"), content);
            store.set("fresh", true);
        }
        {
            KeyValueStore reopened(dir.path());
            QCOMPARE(reopened.openProblem(), std::nullopt);
            QCOMPARE(reopened.getBool("fresh"), true);
        }

        // A second bad database does not replace the first one set aside.
        writeRaw(path, QByteArray(4096, 'y'));
        // The name with .corrupt is taken, so a number is added. The letter y tells this file from
        // the first.
        KeyValueStore third(dir.path());
        QVERIFY(third.openProblem().has_value());
        QCOMPARE(readAll(path + ".corrupt"), content);
        QCOMPARE(readAll(path + ".corrupt.1"), QByteArray(4096, 'y'));
        QCOMPARE(third.damagedFile(), path);
        QCOMPARE(third.damagedFileKeptAs(), path + ".corrupt.1");
    }

    void unreadableFileIsSetAside()
    {
        QTemporaryDir dir;
        const QString path = databasePath(dir);
        QVERIFY(QDir().mkpath(path)); // a folder where the database should be
        KeyValueStore store(dir.path());
        QVERIFY(store.openProblem().has_value());
        QVERIFY(QFileInfo(path + ".corrupt").isDir());
        store.set("k", qint64(1));
        QCOMPARE(KeyValueStore(dir.path()).getInt("k"), qint64(1));
    }

    void unsupportedEntriesAreDropped()
    {
        QTemporaryDir dir;
        // Five entries no value type can hold: null, an object, a list of numbers, a mixed list
        // and an integer above the largest qint64. They are left out without a problem being
        // reported.
        writeRaw(legacyPath(dir),
            R"({"null": null, "object": {"x": 1}, "numbers": [1, 2], "mixed": ["a", 1],
                "too big": 18446744073709551615, "int": 5, "text": "t"})");
        KeyValueStore store(dir.path());
        QCOMPARE(store.openProblem(), std::nullopt);
        QCOMPARE(store.keys(), (QStringList { "int", "text" }));
        QCOMPARE(store.getInt("int"), qint64(5)); // a plain non-negative number in the file is an integer
    }
};

QTEST_GUILESS_MAIN(TstKvStore)
#include "tst_kvstore.moc"
