/*
 * Saves and loads chats through SavedChatStore, which is built on a SavedChatBlobStore, and then
 * looks at the disk directly for the bytes, permissions and leftover files. The store's calls are
 * coroutines; capture and captureVoid turn a SavedChatFileError into text, and QCoro::waitFor runs
 * them to the end, so the tests read as plain sequential code. A load has three results that the
 * tests keep apart: a list, no saved chat, and a failure with a text. Fresh stores and a fresh
 * temporary folder are made before each test and each data row.
 */
#include "app/chat/saved_chats/saved_chat_blob_store.h"
#include "app/chat/saved_chats/saved_chat_store.h"

#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace corvalis;

namespace {

// A call's value, or the text of what it threw (so a failing call cannot hang the test).
template <typename T> struct Outcome {
    // Stays empty when the call threw, since the assignment in capture is then never reached.
    std::optional<T> value;
    QString failure;
};

// Takes the task by value, so the coroutine frame owns it for as long as it is awaited. Only
// SavedChatFileError becomes text; another exception type passes on to the caller.
template <typename T> QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await task;
    } catch (const SavedChatFileError& e) {
        outcome.failure = e.message();
    }
    co_return outcome;
}

// Separate from capture because std::optional cannot hold void. An empty text means success.
QCoro::Task<QString> captureVoid(QCoro::Task<void> task)
{
    QString failure;
    try {
        co_await task;
    } catch (const SavedChatFileError& e) {
        failure = e.message();
    }
    co_return failure;
}

// Leaves publishedAt at its default, which the saved form shows as 1970-01-01T00:00:00.000Z.
ChatMessage message(const QString& id, const QString& text = QStringLiteral("hi"))
{
    ChatMessage m;
    m.id = id;
    m.authorName = QStringLiteral("Ana");
    m.text = text;
    return m;
}

QStringList ids(const QList<ChatMessage>& messages)
{
    QStringList list;
    for (const ChatMessage& m : messages)
        list.append(m.id);
    return list;
}

// Puts a file in place without going through the store. The parent folders are made first because
// QFile does not create them, and the file is flushed and closed when it goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file and an empty one both give empty bytes, so compare with real content when the
// file must exist.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

class TstSavedChats : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Members are destroyed in reverse order: the store goes before the blob store it was built
    // on, and the temporary folder goes last.
    std::unique_ptr<SavedChatBlobStore> blobs_;
    std::unique_ptr<SavedChatStore> store_;

    // QTemporaryDir makes only its own folder. "support" and "saved_chats" below it must come from
    // the code under test or from writeFile, which lets tests see whether and how they are made.
    QString base() const { return dir_->path() + QStringLiteral("/support"); }
    QString folder() const { return base() + QStringLiteral("/saved_chats"); }

    // Folds two levels of optional into one: the outer is empty when the call threw, the inner
    // when there is no saved chat. Both end up as no value, so check failure to tell them apart.
    Outcome<QList<ChatMessage>> load(const QString& id)
    {
        Outcome<std::optional<QList<ChatMessage>>> raw = QCoro::waitFor(capture(store_->load(id)));
        return { raw.value ? *raw.value : std::nullopt, raw.failure };
    }
    QString save(const QString& id, const QList<ChatMessage>& messages)
    {
        return QCoro::waitFor(captureVoid(store_->save(id, messages)));
    }

private slots:
    // Qt Test calls this before each test function and each data row, so no row sees files left by
    // another. Replacing dir_ also deletes the previous folder.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        blobs_ = std::make_unique<SavedChatBlobStore>(base());
        store_ = std::make_unique<SavedChatStore>(*blobs_);
    }

    // The rows expect lower case, one dash for a run of other characters, no dash at the ends, and
    // then "-" and the number. In "Café Olé" both accented letters act as separators, and the last
    // one is trimmed away, giving "caf-ol-9". When nothing is left, "chat" takes the place of the
    // title.
    void newId_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("id");
        QTest::newRow("words") << "My Stream: Day 2!" << qint64(5) << "my-stream-day-2-5";
        QTest::newRow("runs and ends") << "  --Hello,   World--  " << qint64(17) << "hello-world-17";
        QTest::newRow("video id") << "dQw4w9WgXcQ" << qint64(1700000000000) << "dqw4w9wgxcq-1700000000000";
        QTest::newRow("accents separate") << "Café Olé" << qint64(9) << "caf-ol-9";
        QTest::newRow("nothing left") << "¡¿ — !?" << qint64(3) << "chat-3";
        QTest::newRow("empty") << "" << qint64(1) << "chat-1";
    }

    void newId()
    {
        QFETCH(QString, title);
        QFETCH(qint64, number);
        QFETCH(QString, id);
        QCOMPARE(SavedChatStore::newId(title, number), id);
        // Ids that newId makes must pass the blob store's own check, or a new chat could not be
        // saved.
        QVERIFY(SavedChatBlobStore::isValidId(id));
    }

    // A valid id has at least two runs of lower-case ASCII letters or digits, joined by single
    // dashes, and the last run is a number. So "con-1" passes, "abc123" has only one run, and
    // "a--1" has an empty run in the middle.
    void idsOutsideTheNewIdFormAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("newId form") << "my-stream-1700000000000" << true;
        QTest::newRow("two runs") << "abc-123" << true;
        QTest::newRow("device name in front") << "con-1" << true;
        // Ids end in "-" and a number, which keeps out the names Windows reserves for devices.
        QTest::newRow("one run") << "abc123" << false;
        QTest::newRow("no number at the end") << "my-stream" << false;
        QTest::newRow("number alone") << "1700000000000" << false;
        QTest::newRow("con") << "con" << false;
        QTest::newRow("nul") << "nul" << false;
        QTest::newRow("com1") << "com1" << false;
        QTest::newRow("lpt9") << "lpt9" << false;
        QTest::newRow("aux") << "aux" << false;
        QTest::newRow("prn") << "prn" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("parent") << "../x" << false;
        QTest::newRow("dots") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("absolute") << "<base>/abs" << false;
        QTest::newRow("capitals") << "Chat-1" << false;
        QTest::newRow("double dash") << "a--1" << false;
        QTest::newRow("leading dash") << "-a" << false;
        QTest::newRow("trailing dash") << "a-" << false;
        QTest::newRow("extension") << "x.json" << false;
        QTest::newRow("space") << "a b" << false;
        QTest::newRow("non-ASCII") << "café-1" << false;
    }

    void idsOutsideTheNewIdFormAreRefused()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        // Qt Test fills the table before init() makes this row's folder, so the row carries a
        // placeholder and the real path goes in here.
        id.replace(QStringLiteral("<base>"), base());

        // A chat file one level up, where "../x" would reach.
        const QByteArray planted = R"({"v":1,"messages":[{"id":"planted"}]})";
        // The content is a valid chat, so a load that escaped the folder would return a value and
        // fail the check below.
        writeFile(base() + QStringLiteral("/x.json"), planted);

        QCOMPARE(SavedChatBlobStore::isValidId(id), valid);
        const QString failure = save(id, { message(QStringLiteral("a")) });
        const Outcome<QList<ChatMessage>> loaded = load(id);
        if (valid) {
            QCOMPARE(failure, QString());
            QCOMPARE(ids(*loaded.value), QStringList { "a" });
            QVERIFY(QFile::exists(folder() + QLatin1Char('/') + id + QStringLiteral(".json")));
        } else {
            QVERIFY(!failure.isEmpty());
            // A refused id fails a save with a text, but a load treats it as a chat that does not
            // exist and reports no failure.
            QCOMPARE(loaded.failure, QString());
            QVERIFY(!loaded.value);
        }
        // Nothing was written outside the saved-chats folder, and the planted file is untouched.
        QCOMPARE(readFile(base() + QStringLiteral("/x.json")), planted);
        // QDir::Files leaves out the saved_chats folder itself, so x.json is the only entry
        // expected.
        QCOMPARE(QDir(base()).entryList(QDir::Files), QStringList { "x.json" });
    }

    void saveWritesTheVersionedFormCompactly()
    {
        ChatMessage paid = message(QStringLiteral("p"), QStringLiteral("thanks “all”"));
        paid.eventKind = ChatEventKind::superChat;
        paid.paidAmount = QStringLiteral("£5.00");
        QCOMPARE(save(QStringLiteral("chat-1"), { message(QStringLiteral("a")), paid }), QString());

        // Compares exact bytes: the key order is fixed, there is no white space between tokens,
        // and non-ASCII text is written as UTF-8 rather than escaped. The first message has no
        // eventKind or paidAmount key, so fields at their defaults are left out.
        QCOMPARE(readFile(folder() + QStringLiteral("/chat-1.json")),
            QByteArray(
                R"({"v":1,"messages":[{"id":"a","authorName":"Ana","text":"hi","publishedAt":)"
                R"("1970-01-01T00:00:00.000Z"},{"id":"p","authorName":"Ana","text":"thanks “all”",)"
                R"("publishedAt":"1970-01-01T00:00:00.000Z","eventKind":"superChat","paidAmount":"£5.00"}]})"));
        const Outcome<QList<ChatMessage>> loaded = load(QStringLiteral("chat-1"));
        QCOMPARE(ids(*loaded.value), (QStringList { "a", "p" }));
        QCOMPARE(loaded.value->at(1).text, QStringLiteral("thanks “all”"));
        QCOMPARE(loaded.value->at(1).eventKind, ChatEventKind::superChat);
    }

    void savingAgainReplacesTheFile()
    {
        QCOMPARE(
            save(QStringLiteral("chat-1"), { message(QStringLiteral("a")), message(QStringLiteral("b")) }),
            QString());
        QCOMPARE(save(QStringLiteral("chat-1"), { message(QStringLiteral("c")) }), QString());
        QCOMPARE(ids(*load(QStringLiteral("chat-1")).value), QStringList { "c" });
        // No temporary file is left beside it.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList { "chat-1.json" });
    }

#ifdef Q_OS_UNIX
    void filesAreForThisUserOnly_data()
    {
        QTest::addColumn<bool>("earlierFiles");
        QTest::newRow("made now") << false;
        QTest::newRow("left open by an earlier version") << true;
    }

    void filesAreForThisUserOnly()
    {
        QFETCH(bool, earlierFiles);
        // The bits that must be clear: whatever group and others could be granted.
        const auto open = QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther
            | QFile::WriteGroup | QFile::WriteOther;
        const QString old = folder() + QStringLiteral("/old-1.json");
        if (earlierFiles) {
            // QFile::Permissions has one hex digit each for owner, current user, group and others.
            // 0x7755 therefore lets group and others list and enter the folders, and 0x6644 lets
            // them read the file; the save below has to take that away.
            writeFile(old, R"({"v":1,"messages":[]})");
            for (const QString& path : { base(), folder() })
                QVERIFY(QFile::setPermissions(path, QFile::Permissions(0x7755)));
            QVERIFY(QFile::setPermissions(old, QFile::Permissions(0x6644)));
        }

        QCOMPARE(save(QStringLiteral("chat-1"), { message(QStringLiteral("a")) }), QString());
        // The first save creates the file and the second replaces it; the replacement must be
        // private as well.
        QCOMPARE(save(QStringLiteral("chat-1"), { message(QStringLiteral("b")) }), QString());

        const QString saved = folder() + QStringLiteral("/chat-1.json");
        for (const QString& path : { base(), folder() }) {
            // A folder needs the owner's execute bit to be entered, while a saved file must not
            // have it.
            QCOMPARE(QFileInfo(path).permissions() & open, QFile::Permissions());
            QVERIFY(QFileInfo(path).permissions().testFlag(QFile::ExeOwner));
        }
        QCOMPARE(QFileInfo(saved).permissions() & (open | QFile::ExeOwner), QFile::Permissions());
        // No save names old-1.json, so its permissions must be tightened as a side effect of using
        // the folder.
        if (earlierFiles)
            QCOMPARE(QFileInfo(old).permissions() & (open | QFile::ExeOwner), QFile::Permissions());
    }
#endif

    void failedSaveIsReportedAndKeepsWhatWasThere()
    {
        // A folder where the file should go: the write cannot take its place.
        QVERIFY(QDir().mkpath(folder() + QStringLiteral("/chat-1.json")));
        const QString failure = save(QStringLiteral("chat-1"), { message(QStringLiteral("a")) });
        QVERIFY2(failure.contains(QStringLiteral("chat-1.json")), qPrintable(failure));
        QVERIFY(QFileInfo(folder() + QStringLiteral("/chat-1.json")).isDir());
        // The folder named chat-1.json is not listed under QDir::Files, so an empty list means
        // that the failed write left no temporary file behind.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // An empty optional stands for "not a saved chat" and differs from an empty list, which is a
    // valid chat without messages. One bad element rejects the whole file: in
    // [{"id":"a"},{"id":2}] the second id is a number, so even "a" is not returned.
    void loadReadsWhatIsASavedChat_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<std::optional<QStringList>>("ids");
        using Ids = std::optional<QStringList>;
        QTest::newRow("versioned") << QByteArray(R"({"v":1,"messages":[{"id":"a"},{"id":"b"}]})")
                                   << Ids(QStringList { "a", "b" });
        QTest::newRow("other version is not examined")
            << QByteArray(R"({"v":7,"messages":[{"id":"a"}]})") << Ids(QStringList { "a" });
        QTest::newRow("bare list") << QByteArray(R"([{"id":"a"},{"id":"b"}])")
                                   << Ids(QStringList { "a", "b" });
        QTest::newRow("empty list") << QByteArray(R"({"v":1,"messages":[]})") << Ids(QStringList {});
        QTest::newRow("null messages") << QByteArray(R"({"v":1,"messages":null})") << Ids();
        QTest::newRow("no messages key") << QByteArray(R"({"v":1})") << Ids();
        QTest::newRow("messages not a list") << QByteArray(R"({"messages":{"id":"a"}})") << Ids();
        QTest::newRow("element not an object") << QByteArray(R"([{"id":"a"},"b"])") << Ids();
        QTest::newRow("one bad message") << QByteArray(R"([{"id":"a"},{"id":2}])") << Ids();
        QTest::newRow("wrong field type") << QByteArray(R"([{"id":"a","text":5}])") << Ids();
        QTest::newRow("top-level text") << QByteArray(R"("chat")") << Ids();
        QTest::newRow("not JSON") << QByteArray("{\"v\":1,") << Ids();
        QTest::newRow("empty file") << QByteArray() << Ids();
    }

    void loadReadsWhatIsASavedChat()
    {
        QFETCH(QByteArray, content);
        QFETCH(std::optional<QStringList>, ids);
        writeFile(folder() + QStringLiteral("/chat-1.json"), content);
        const Outcome<QList<ChatMessage>> loaded = load(QStringLiteral("chat-1"));
        // Unusable content is not an error: the failure text stays empty and only the value is
        // missing.
        QCOMPARE(loaded.failure, QString());
        QCOMPARE(loaded.value.has_value(), ids.has_value());
        // The fetched column ids hides the helper of the same name, hence the leading "::".
        if (ids)
            QCOMPARE(::ids(*loaded.value), *ids);
    }

    void missingFileReadsAsNoneAndMakesTheFolder()
    {
        // Shows that building the stores does not create the folder, so the load below must have
        // done it.
        QVERIFY(!QFileInfo::exists(folder()));
        const Outcome<QList<ChatMessage>> loaded = load(QStringLiteral("chat-1"));
        QCOMPARE(loaded.failure, QString());
        QVERIFY(!loaded.value);
        QVERIFY(QFileInfo(folder()).isDir());
    }

    void textThatIsNotUtf8FailsTheLoad()
    {
        // The bytes 0xFF and 0xFE never occur in UTF-8. Unlike the broken JSON above, which reads
        // as no chat, this must give a failure text.
        writeFile(folder() + QStringLiteral("/chat-1.json"), QByteArray("[{\"id\":\"\xff\xfe\"}]"));
        const Outcome<QList<ChatMessage>> loaded = load(QStringLiteral("chat-1"));
        QVERIFY(!loaded.failure.isEmpty());
    }
};

// QCoro::waitFor may have to run an event loop, which needs the application object that this main
// creates.
QTEST_GUILESS_MAIN(TstSavedChats)
#include "tst_saved_chats.moc"
