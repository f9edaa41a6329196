#include "platform/kvstore/key_value_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using corvalis::KeyValueStore;
using corvalis::KeyValueStoreError;
using Value = KeyValueStore::Value;
using nlohmann::ordered_json;

Q_DECLARE_METATYPE(KeyValueStore::Value)

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A writer that goes to disk until told to fail, and counts what reached it.
struct FlakyWriter {
    bool fail = false;
    int writes = 0;
    KeyValueStore::WriteFile function()
    {
        return [this](const QString& path, const QByteArray& bytes) {
            ++writes;
            if (fail)
                throw KeyValueStoreError("disk full");
            KeyValueStore::writeFileAtomically(path, bytes);
        };
    }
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
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("org/app"));
        const QString file = QDir(folder).filePath(QString::fromLatin1(KeyValueStore::fileName));
        if (earlierFile) {
            QVERIFY(QDir().mkpath(folder));
            writeRaw(file, R"({"watched":"x"})");
            QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7755)));
            QVERIFY(QFile::setPermissions(file, QFile::Permissions(0x6644)));
        }

        KeyValueStore store(folder);
        if (earlierFile) {
            // Closed off at start, before anything is written.
            QCOMPARE(QFileInfo(folder).permissions() & others, QFile::Permissions());
            QCOMPARE(QFileInfo(file).permissions() & others, QFile::Permissions());
            QCOMPARE(store.getString(QStringLiteral("watched")), QStringLiteral("x"));
        }
        store.set(QStringLiteral("k"), QStringLiteral("v"));
        store.set(QStringLiteral("k"), QStringLiteral("w"));
        QCOMPARE(QFileInfo(folder).permissions() & others, QFile::Permissions());
        QVERIFY(QFileInfo(folder).permissions().testFlag(QFile::ExeOwner));
        QCOMPARE(QFileInfo(file).permissions() & (others | QFile::ExeOwner), QFile::Permissions());

        // A file set aside as unreadable keeps the settings it held, so it is private too.
        writeRaw(file, "not json");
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
        QTest::newRow("text that looks like a number") << Value(QStringLiteral("42"));
        QTest::newRow("true") << Value(true);
        QTest::newRow("false") << Value(false);
        QTest::newRow("zero") << Value(qint64(0));
        QTest::newRow("integer") << Value(qint64(1700000000123));
        QTest::newRow("negative integer") << Value(qint64(-7));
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
        QCOMPARE(back->index(), value.index());
        QVERIFY(*back == value);
    }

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

        // The file itself keeps a whole real as a real, so any reader of it sees the type.
        const auto json = ordered_json::parse(readAll(reopened.filePath()).toStdString());
        QVERIFY(json.at("b").is_number_float());
        reopened.set("whole", 300.0);
        QVERIFY(
            ordered_json::parse(readAll(reopened.filePath()).toStdString()).at("whole").is_number_float());
    }

    void failedWriteChangesNothing()
    {
        QTemporaryDir dir;
        FlakyWriter writer;
        KeyValueStore store(dir.path(), writer.function());
        store.set("kept", QStringLiteral("before"));
        store.set("other", true);
        const QByteArray fileBefore = readAll(store.filePath());

        writer.fail = true;
        QVERIFY_THROWS_EXCEPTION(KeyValueStoreError, store.set("kept", QStringLiteral("after")));
        QVERIFY_THROWS_EXCEPTION(KeyValueStoreError, store.set("new", qint64(1)));
        QVERIFY_THROWS_EXCEPTION(KeyValueStoreError, store.remove("other"));

        QCOMPARE(store.getString("kept"), QStringLiteral("before"));
        QVERIFY(!store.contains("new"));
        QCOMPARE(store.getBool("other"), true);
        QCOMPARE(store.keys(), (QStringList { "kept", "other" }));
        QCOMPARE(readAll(store.filePath()), fileBefore);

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
        KeyValueStore store(dir.filePath("blocker/app"));
        QCOMPARE(store.openProblem(), std::nullopt);
        try {
            store.set("k", true);
            QFAIL("the write was reported as stored");
        } catch (const KeyValueStoreError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("blocker"), e.what());
        }
        QVERIFY(!store.contains("k"));
    }

    void nonFiniteRealsAreRefused()
    {
        QTemporaryDir dir;
        KeyValueStore store(dir.path());
        QVERIFY_THROWS_EXCEPTION(KeyValueStoreError, store.set("zoom", std::nan("")));
        QVERIFY_THROWS_EXCEPTION(
            KeyValueStoreError, store.set("zoom", std::numeric_limits<double>::infinity()));
        QVERIFY(!store.contains("zoom"));
    }

    void badFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("not json at all");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray("{\"crv_zoom__u\": 1.5, \"crv_watch");
        QTest::newRow("array") << QByteArray("[\"a\", \"b\"]");
        QTest::newRow("bad utf-8") << QByteArray("{\"k\": \"\xff\xfe\"}");
    }

    void badFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(KeyValueStore::fileName);
        writeRaw(path, content);

        {
            KeyValueStore store(dir.path());
            QVERIFY(store.openProblem().has_value());
            QVERIFY2(store.openProblem()->contains(path + ".corrupt"), qPrintable(*store.openProblem()));
            QVERIFY(store.keys().isEmpty());
            QCOMPARE(readAll(path + ".corrupt"), content); // the user's data is still there to recover
            store.set("fresh", true);
        }
        KeyValueStore reopened(dir.path());
        QCOMPARE(reopened.openProblem(), std::nullopt);
        QCOMPARE(reopened.getBool("fresh"), true);

        // A second bad file does not replace the first one set aside.
        writeRaw(path, "again");
        KeyValueStore third(dir.path());
        QVERIFY(third.openProblem().has_value());
        QCOMPARE(readAll(path + ".corrupt"), content);
        QCOMPARE(readAll(path + ".corrupt.1"), QByteArray("again"));
    }

    void unreadableFileIsSetAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(KeyValueStore::fileName);
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be
        KeyValueStore store(dir.path());
        QVERIFY(store.openProblem().has_value());
        QVERIFY(QFileInfo(path + ".corrupt").isDir());
        store.set("k", qint64(1));
        QCOMPARE(KeyValueStore(dir.path()).getInt("k"), qint64(1));
    }

    void unsupportedEntriesAreDropped()
    {
        QTemporaryDir dir;
        writeRaw(dir.filePath(KeyValueStore::fileName),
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
