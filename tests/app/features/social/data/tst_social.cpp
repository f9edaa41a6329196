/*
 * Checks the friend, presence and shared-comment repositories on two levels. The first tests run
 * them on an in-memory database that logs its operations, so they can compare the exact order of
 * reads and writes, make a chosen operation fail, or hold one halfway. The later ones sign real
 * clients in to a database emulator with the access rules loaded, and show that the repositories'
 * own writes pass while the same writes by others are refused. Those tests first wipe the
 * emulator, then load the rules, then sign in. Two admin helpers go past the rules to plant or
 * inspect documents.
 */
#include "app/features/social/data/presence_repository.h"
#include "app/features/social/data/shared_comments_repository.h"
#include "app/features/social/data/social_repository.h"
#include "plugins/cloud_api/field_value.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/plugins/cloud/cloud_test_stack.h"
#include "tests/support/emulators.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>

using namespace corvalis;
using namespace corvalis::testing;
using cloud::CollectionPath;

namespace {

// A document as the database holds it, read past the rules.
QJsonObject storedFields(const QString& path)
{
    // The database's REST form wraps each value in its type, for example
    // {"displayName":{"stringValue":"Bob"}}, which is why callers unpack "stringValue" or look for
    // "nullValue". A reply without fields gives an empty object and not an error.
    const QJsonObject doc = QJsonDocument::fromJson(adminGet(rulesProjectId(), path)).object();
    return doc.value("fields").toObject();
}

// Writes a document past the rules, as an earlier user of a colliding code would have.
bool adminPut(const QString& path, const QString& uid)
{
    // The path goes into the address as it is, so it must consist of characters that need no
    // escaping. Uids and friend codes do.
    const QByteArray url = QStringLiteral("http://%1/v1/projects/%2/databases/(default)/documents/%3")
                               .arg(Emulators::firestoreHost(), rulesProjectId(), path)
                               .toUtf8();
    // The document gets one field, uid, written in the typed form that the REST interface expects.
    const QJsonObject body { { "fields",
        QJsonObject { { "uid", QJsonObject { { "stringValue", uid } } } } } };
    // The emulator treats the token "owner" as an administrator, which is what bypasses the rules.
    // PATCH creates the document if it is missing. Any status other than 200 gives false.
    return SyncHttp::send("PATCH", QUrl::fromEncoded(url), QJsonDocument(body).toJson(QJsonDocument::Compact),
               "application/json", "owner")
               .status
        == 200;
}

// The in-memory database whose document reads wait until released, counting how many wait at once.
class HeldFirestore : public MemoryFirestore {
    Q_OBJECT
public:
    // Read when an operation enters the gate. Setting it back to false does not wake operations
    // that are already waiting; release() does both.
    bool holding = false;
    // Operations that have entered the gate and not yet left it. Tests wait for 1 to know that an
    // operation has reached the database, and for 0 to know that it has gone on.
    int waiting = 0;
    // The highest value of waiting so far. A value of 1 proves that the operations came one after
    // another and not in parallel.
    int mostAtOnce = 0;

    void release()
    {
        // Cleared before the signal goes out, so that whatever a woken operation starts next
        // passes the gate instead of waiting for another release().
        holding = false;
        emit released();
    }

    // The gate stands before the call to the base class, so a held operation is neither logged nor
    // carried out until release(). The path is taken by value because the caller's copy may be
    // gone when the coroutine resumes. Change listeners are not overridden, so changes are still
    // delivered while reads wait.
    QCoro::Task<cloud::DocumentSnapshot> get(cloud::DocumentPath path) override
    {
        co_await gate();
        co_return co_await MemoryFirestore::get(std::move(path));
    }
    QCoro::Task<void> set(cloud::DocumentPath path, Json data, cloud::SetMode mode) override
    {
        co_await gate();
        co_await MemoryFirestore::set(std::move(path), std::move(data), mode);
    }
    QCoro::Task<void> remove(cloud::DocumentPath path) override
    {
        co_await gate();
        co_await MemoryFirestore::remove(std::move(path));
    }
    // A batch passes the gate once as a whole, however many writes it holds.
    QCoro::Task<void> commit(cloud::WriteBatch batch) override
    {
        co_await gate();
        co_await MemoryFirestore::commit(std::move(batch));
    }

signals:
    // Wakes the waiting operations together; there is no way to let a single one through.
    void released();

private:
    // Counts the caller in before it may suspend and out after it resumes. With one read held,
    // waiting is 1; when nothing is held, it goes up and down again without a pause.
    QCoro::Task<void> gate()
    {
        ++waiting;
        mostAtOnce = std::max(mostAtOnce, waiting);
        if (holding)
            co_await qCoro(this, &HeldFirestore::released);
        --waiting;
    }
};

// How a task that nobody awaits ended: not yet, without error, or with the error's code.
struct Ending {
    // Set last, after the error code, so a test that sees it true can read a complete result.
    bool done = false;
    // Empty for success. Errors other than CloudError leave their text here instead of a code.
    QString errorCode;
};

// A QCoro task starts at once and runs on even if its handle is dropped, so tests call this
// without keeping the result. The coroutine owns the task it follows, and the shared Ending stays
// alive for whichever of the two sides finishes last.
QCoro::Task<void> follow(QCoro::Task<void> task, std::shared_ptr<Ending> ending)
{
    try {
        co_await std::move(task);
    } catch (const cloud::CloudError& error) {
        ending->errorCode = error.code();
    } catch (const std::exception& error) {
        ending->errorCode = QString::fromUtf8(error.what());
    }
    ending->done = true;
}

// Drops the value, so that tasks with different results can all be passed to follow(). An
// exception still comes through the co_await.
template <typename T> QCoro::Task<void> discard(QCoro::Task<T> task) { co_await std::move(task); }

// One user's side of a friendship. Direction "in" means that the owner of the document received
// the request, "out" that they sent it. The fixed time lets a test see that accepting does not
// remove it.
Json relation(const char* status, const char* direction)
{
    return Json({ { "status", status }, { "direction", direction },
        { "since", cloud::FieldValue::timestamp(QStringLiteral("2026-01-01T00:00:00Z")) } });
}

// The chat id is derived from the video, so "vid1" gives "chat-vid1" and a test can tell the two
// fields apart.
ChatResolution resolution(const QString& videoId = QStringLiteral("vid1"))
{
    ChatResolution r;
    r.liveChatId = QStringLiteral("chat-") + videoId;
    r.videoId = videoId;
    r.title = QStringLiteral("The stream");
    r.channelTitle = QStringLiteral("The channel");
    return r;
}

ChatMessage message(const QString& id, const QString& author = QStringLiteral("Ann"),
    const QString& text = QStringLiteral("hello"))
{
    ChatMessage m;
    m.id = id;
    m.authorName = author;
    m.text = text;
    return m;
}

// Puts each friend in one line, such as "a:Ann:accepted:out", so that a whole list with its order
// can be compared at once.
QStringList names(const QList<Friend>& friends)
{
    QStringList out;
    for (const Friend& f : friends)
        out.append(f.uid + QLatin1Char(':') + f.displayName + QLatin1Char(':') + f.status + QLatin1Char(':')
            + f.direction);
    return out;
}

} // namespace

cloud::CollectionPath friendsOf(const QString& uid)
{
    return CollectionPath("crvUsers").doc(uid).collection("friends");
}
// A friendship consists of two documents. relationPath(a, b) is a's view of b, at
// crvUsers/a/friends/b, and relationPath(b, a) is b's view of a. Swapping the arguments therefore
// addresses the other person's data.
cloud::DocumentPath relationPath(const QString& owner, const QString& other)
{
    return friendsOf(owner).doc(other);
}

// A display document as the Watch screen writes it.
struct DisplayWriter {
    // Held by reference, so the database must outlive the writer. It also decides as whom the
    // rules see the write.
    cloud::CloudFirestore& db;
    QCoro::Task<void> push(QString uid)
    {
        Json messages = Json::array();
        messages.push_back(Json({ { "id", "m1" }, { "authorName", "Ann" }, { "text", "hi" },
            { "publishedAt", "2026-01-01T00:00:00.000Z" } }));
        // The server puts in its own time when it stores the document; the client sends only a
        // marker.
        Json fields { { "messages", messages }, { "source", "Flagged messages" }, { "visible", true },
            { "updatedAt", cloud::FieldValue::serverTimestamp() } };
        co_await db.set(CollectionPath("crvDisplays").doc(uid), fields);
    }
};

// Three signed-in users on the emulator with the rules, each with their repositories and profile.
struct Trio {
    struct User {
        // Each user has a secure store of their own, so the three sign-ins do not replace one
        // another, while the shared project id puts them in the same database.
        CloudStack stack { std::make_shared<InMemorySecureStore>(), rulesProjectId() };
        // The repositories refer to the database inside stack. They are declared after it so that
        // they are destroyed before it.
        std::unique_ptr<SocialRepository> socialRepo;
        std::unique_ptr<PresenceRepository> presenceRepo;
        std::unique_ptr<SharedCommentsRepository> sharedRepo;
    };
    User a, b, c;
    // There is no code for C, because no test sends C a request.
    QString aUid, bUid, cUid, aCode, bCode;

    bool start()
    {
        QString* uids[] = { &aUid, &bUid, &cUid };
        User* users[] = { &a, &b, &c };
        const char* names[] = { "a", "b", "c" };
        for (int i = 0; i < 3; ++i) {
            User& u = *users[i];
            if (!u.stack.initialise())
                return false;
            *uids[i] = u.stack.signIn(
                QStringLiteral("g-user-") + names[i], QStringLiteral("%1@example.com").arg(names[i]));
            if (uids[i]->isEmpty())
                return false;
            u.socialRepo = std::make_unique<SocialRepository>(*u.stack.firestore);
            u.presenceRepo = std::make_unique<PresenceRepository>(*u.stack.firestore, *u.socialRepo);
            u.sharedRepo = std::make_unique<SharedCommentsRepository>(*u.stack.firestore);
            std::optional<QString> code;
            // Two things can go wrong here: resultOf() gives a text when the call failed, and code
            // stays empty when the call succeeded but the code belongs to someone else. Either
            // would make the friend requests below meaningless.
            if (resultOf(u.socialRepo->ensureProfile(
                             *uids[i], QString::fromLatin1(names[i]).toUpper(), std::nullopt),
                    code)
                || !code)
                return false;
        }
        aCode = friendCodeForUid(aUid);
        bCode = friendCodeForUid(bUid);
        return true;
    }

    // Folds three outcomes into one value: empty when the request was sent, the refusal text when
    // the repository declined, and "failed: " with the error when the call threw. Comparing with
    // std::nullopt therefore excludes both kinds of failure.
    std::optional<QString> add(SocialRepository& social, const QString& me, const QString& code)
    {
        std::optional<QString> result = QStringLiteral("failed");
        if (const auto failure = resultOf(social.addFriendByCode(me, code), result))
            return QStringLiteral("failed: ") + *failure;
        return result;
    }

    // "<status>/<direction>" of one side as its owner reads it, or empty when it does not exist.
    QString side(cloud::CloudFirestore& db, const QString& owner, const QString& other)
    {
        // The read goes through the given client and is subject to its rights. A refused read
        // gives a text starting with "unreadable: ", so it cannot pass for a relation that does
        // not exist.
        const auto read = await(db.get(relationPath(owner, other)));
        if (!read.ok())
            return QStringLiteral("unreadable: ") + read.errorText();
        if (!read.value->exists)
            return {};
        // A missing field counts as empty text, so a document without either field would give "/"
        // and still differ from no document.
        return QString::fromStdString(read.value->data.value("status", "")) + QLatin1Char('/')
            + QString::fromStdString(read.value->data.value("direction", ""));
    }
};

class TstSocial : public QObject {
    Q_OBJECT

private slots:
    // The expected codes are written out and not computed, because profiles store them and people
    // pass them on: a change to the calculation would give users another code than the one already
    // known. Even the empty uid has a code of eight characters.
    void friendCode_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("code");
        QTest::newRow("abc") << "abc"
                             << "MP6BE999";
        QTest::newRow("empty") << ""
                               << "FNBKFCDB";
        // UTF-16 code units, not UTF-8 bytes: é is one unit, the emoji two.
        QTest::newRow("accent") << QStringLiteral("é") << "EA5MX6RZ";
        QTest::newRow("surrogate pair") << QStringLiteral("😀x") << "AUZ42VMX";
        QTest::newRow("long uid") << "Xy9Q3kLmN0pQrStUvWxYz12345a"
                                  << "2MM49Z4P";
    }
    void friendCode()
    {
        QFETCH(QString, uid);
        QFETCH(QString, code);
        QCOMPARE(friendCodeForUid(uid), code);
    }

    // The profile names the code, so the code has to be secured first. The expected log spells
    // that out: look up who holds it, claim it, then write the profile.
    void ensureProfileClaimsTheCodeThenWritesTheProfile()
    {
        MemoryFirestore db;
        SocialRepository social(db);
        std::optional<QString> code;
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("Alice"),
                              QStringLiteral("https://img/a.png")),
                     code),
            std::nullopt);
        // The value is also what the caller receives, so it can show the code without reading the
        // profile back.
        QCOMPARE(code, QStringLiteral("MP6BE999"));
        QCOMPARE(db.log,
            QStringList(
                { "get crvFriendCodes/MP6BE999", "merge crvFriendCodes/MP6BE999", "merge crvUsers/abc" }));
        // value() returns a copy, which the reference keeps alive. It shows the document as it was
        // at this moment and does not follow later writes.
        const Json& profile = db.documents.value(QStringLiteral("crvUsers/abc"));
        QCOMPARE(profile["displayName"].get<std::string>(), "Alice");
        QCOMPARE(profile["photoUrl"].get<std::string>(), "https://img/a.png");
        QCOMPARE(profile["friendCode"].get<std::string>(), "MP6BE999");
        QVERIFY(cloud::FieldValue::isTimestamp(profile["updatedAt"]));
        // The whole document is compared because the access rules refuse a code document with
        // anything besides the owner.
        QVERIFY(db.documents.value(QStringLiteral("crvFriendCodes/MP6BE999")) == Json({ { "uid", "abc" } }));
        QVERIFY(!social.friendCodeBelongsToAnotherUser(QStringLiteral("abc")));
    }

    // The profile is merged into the existing document, so a field the repository does not know
    // survives. A missing photo is written as null, because leaving it out of a merge would keep
    // an earlier photo.
    void ensureProfileKeepsOtherFieldsAndWritesANullPhoto()
    {
        MemoryFirestore db;
        db.documents.insert(
            QStringLiteral("crvUsers/abc"), Json({ { "displayName", "Old" }, { "extra", 1 } }));
        SocialRepository social(db);
        std::optional<QString> code;
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("Alice"), std::nullopt),
                     code),
            std::nullopt);
        const Json& profile = db.documents.value(QStringLiteral("crvUsers/abc"));
        QCOMPARE(profile["extra"].get<int>(), 1);
        QCOMPARE(profile["displayName"].get<std::string>(), "Alice");
        QVERIFY(profile["photoUrl"].is_null());
    }

    // The repository adapts values before writing, within the limits that rulesValidateProfiles
    // checks on the emulator. Names are cut to 200 UTF-16 units, and photo addresses that do not
    // fit are replaced by null, while the rest of the profile is still written.
    void profileValuesFitTheRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("storedPhoto"); // empty: null
        const QString n200 = QString(200, u'n');
        QTest::newRow("as they are") << "Ann"
                                     << "https://lh3.example.com/a/photo=s96"
                                     << "Ann"
                                     << "https://lh3.example.com/a/photo=s96";
        QTest::newRow("plain http photo") << "Ann"
                                          << "http://img.example.com/a.png"
                                          << "Ann"
                                          << "http://img.example.com/a.png";
        QTest::newRow("name at the limit") << n200 << "" << n200 << "";
        // 203 units go in and the first 200 are stored.
        QTest::newRow("name too long") << n200 + "xyz"
                                       << "" << n200 << "";
        // A pair of UTF-16 units is never split.
        QTest::newRow("cut before a pair")
            << QString(199, u'n') + QStringLiteral("😀") << "" << QString(199, u'n') << "";
        // Of the schemes tried here, http and https are kept and script, file and data addresses
        // become null.
        QTest::newRow("script address") << "Ann"
                                        << "javascript:alert(1)"
                                        << "Ann"
                                        << "";
        QTest::newRow("file address") << "Ann"
                                      << "file:///etc/passwd"
                                      << "Ann"
                                      << "";
        QTest::newRow("data address") << "Ann"
                                      << "data:image/png;base64,AAAA"
                                      << "Ann"
                                      << "";
        QTest::newRow("address with a blank") << "Ann"
                                              << "https://a.example.com/x y"
                                              << "Ann"
                                              << "";
        // The address has 22 + 2040 = 2062 characters. It is dropped as a whole and not cut, since
        // a shortened address would be a different one.
        QTest::newRow("address too long")
            << "Ann" << QStringLiteral("https://a.example.com/") + QString(2040, u'p') << "Ann"
            << "";
    }

    void profileValuesFitTheRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, photo);
        QFETCH(QString, storedName);
        QFETCH(QString, storedPhoto);
        MemoryFirestore db;
        SocialRepository social(db);
        std::optional<QString> code;
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), name,
                              photo.isEmpty() ? std::nullopt : std::optional<QString>(photo)),
                     code),
            std::nullopt);
        const Json& profile = db.documents.value(QStringLiteral("crvUsers/abc"));
        QCOMPARE(QString::fromStdString(profile["displayName"].get<std::string>()), storedName);
        if (storedPhoto.isEmpty())
            QVERIFY(profile["photoUrl"].is_null());
        else
            QCOMPARE(QString::fromStdString(profile["photoUrl"].get<std::string>()), storedPhoto);
    }

    void aCodeOfAnotherUserIsNeitherStoredNorShown()
    {
        MemoryFirestore db;
        // Someone else holds the code that "abc" computes, and "abc" had stored it earlier.
        db.documents.insert(QStringLiteral("crvFriendCodes/MP6BE999"), Json({ { "uid", "first" } }));
        db.documents.insert(QStringLiteral("crvUsers/abc"), Json({ { "friendCode", "MP6BE999" } }));
        SocialRepository social(db);
        // Set before the call that produces it. Qt Test fails the test if the announced message
        // does not come, so this also proves that the case is logged.
        QTest::ignoreMessage(QtDebugMsg,
            "[social] friend code MP6BE999 already belongs to another user; it is left out of this user's "
            "profile");
        // Starts with a value so that the empty result below must have been assigned by the call.
        std::optional<QString> code = QStringLiteral("unset");
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("Alice"), std::nullopt),
                     code),
            std::nullopt);
        QCOMPARE(code, std::nullopt);
        QVERIFY(social.friendCodeBelongsToAnotherUser(QStringLiteral("abc")));
        QVERIFY(
            db.documents.value(QStringLiteral("crvFriendCodes/MP6BE999")) == Json({ { "uid", "first" } }));
        const Json& profile = db.documents.value(QStringLiteral("crvUsers/abc"));
        // The earlier profile still named the code. Null overwrites it, so the user does not hand
        // out a code that leads to somebody else.
        QVERIFY(profile["friendCode"].is_null());
        QCOMPARE(profile["displayName"].get<std::string>(), "Alice");
        // The claim is not even attempted once the lookup has shown another owner.
        QVERIFY(!db.log.contains(QStringLiteral("merge crvFriendCodes/MP6BE999")));

        // Once the code is free again it is claimed and shown.
        db.documents.remove(QStringLiteral("crvFriendCodes/MP6BE999"));
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("Alice"), std::nullopt),
                     code),
            std::nullopt);
        QCOMPARE(code, QStringLiteral("MP6BE999"));
        // The same repository object is used again, so its note about the conflict must be cleared
        // by a successful claim.
        QVERIFY(!social.friendCodeBelongsToAnotherUser(QStringLiteral("abc")));
        QCOMPARE(
            db.documents.value(QStringLiteral("crvUsers/abc"))["friendCode"].get<std::string>(), "MP6BE999");
    }

    // A code document whose uid is null counts as free, and the claim fills in the owner.
    void aCodeDocumentWithoutOwnerIsClaimed()
    {
        MemoryFirestore db;
        db.documents.insert(QStringLiteral("crvFriendCodes/MP6BE999"), Json({ { "uid", nullptr } }));
        SocialRepository social(db);
        std::optional<QString> code;
        QCOMPARE(
            resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("A"), std::nullopt), code),
            std::nullopt);
        QVERIFY(db.documents.value(QStringLiteral("crvFriendCodes/MP6BE999")) == Json({ { "uid", "abc" } }));
    }

    void failuresReachTheCaller()
    {
        MemoryFirestore db;
        db.failure = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("offline"));
        // The failure applies to operations whose log text starts with this prefix. The lookup
        // before the claim still succeeds.
        db.failOnlyPrefix = QStringLiteral("merge crvFriendCodes");
        SocialRepository social(db);
        std::optional<QString> code;
        // Failures are reported as the message followed by the code in brackets.
        QCOMPARE(
            resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("A"), std::nullopt), code),
            QStringLiteral("offline (UNAVAILABLE)"));
        // The code could not be claimed, so the profile does not name it.
        QVERIFY(!db.documents.contains(QStringLiteral("crvUsers/abc")));

        // A profile write that fails after the claim reaches the caller too.
        db.failOnlyPrefix = QStringLiteral("merge crvUsers");
        QCOMPARE(
            resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("A"), std::nullopt), code),
            QStringLiteral("offline (UNAVAILABLE)"));
        // The claim came before the failing write and is not undone. It names this user, so a
        // later attempt finds the code already theirs.
        QVERIFY(db.documents.contains(QStringLiteral("crvFriendCodes/MP6BE999")));

        // A uid that cannot name a document fails before anything is written.
        MemoryFirestore fresh;
        SocialRepository other(fresh);
        QVERIFY(
            resultOf(other.ensureProfile(QStringLiteral("a/b"), QStringLiteral("A"), std::nullopt), code));
        // Not even the lookup of the code is in the log, so the uid is checked before the database
        // is used. The slash in "a/b" would split it into two parts of a path.
        QVERIFY(fresh.log.isEmpty());
    }

    // ---- friend requests ------------------------------------------------------------------------------

    void addFriendByCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal"); // empty: sent
        // The exact database log for the row. It shows how far a request gets before it is
        // refused, and an empty list means that the text was judged without asking the database.
        QTest::addColumn<QStringList>("operations");
        const QString noOne = SocialRepository::kNoOneFound;
        const QStringList none;
        QTest::newRow("empty") << "" << SocialRepository::kEnterCode << none;
        QTest::newRow("blank") << "   " << SocialRepository::kEnterCode << none;
        // Blanks at the ends are removed and letters raised before the lookup. Then my own side is
        // read to see whether a relation exists, and the two sides are written, mine first.
        QTest::newRow("lower case with blanks")
            << "  mp6be999 "
            << ""
            << QStringList({ "get crvFriendCodes/MP6BE999", "get crvUsers/me/friends/abc",
                   "set crvUsers/me/friends/abc", "set crvUsers/abc/friends/me" });
        // A text that cannot be a code is never used as a document id.
        QTest::newRow("seven characters") << "MP6BE99" << noOne << none;
        QTest::newRow("nine characters") << "MP6BE9999" << noOne << none;
        QTest::newRow("a path") << "MP6B/999" << noOne << none;
        QTest::newRow("a parent path") << "..MP6BE9" << noOne << none;
        // The letter O and the digit 1 do not occur in codes, so eight characters alone are not
        // enough.
        QTest::newRow("letter O") << "MP6BE99O" << noOne << none;
        QTest::newRow("digit 1") << "MP6BE991" << noOne << none;
        QTest::newRow("an accented letter") << QStringLiteral("MP6BÉ999") << noOne << none;
        QTest::newRow("inner blank") << "MP6B E99" << noOne << none;
        // The form is right, so one lookup is needed to learn that nobody holds it. The answer is
        // the same text as for a malformed code.
        QTest::newRow("nobody has it")
            << "ZZZZZZZZ" << noOne << QStringList({ "get crvFriendCodes/ZZZZZZZZ" });
        // From here on the code document exists but its uid is missing, null, a number or a text
        // with a slash. All four are treated as if nobody held the code, and no friend document is
        // read or written.
        QTest::newRow("a code without uid")
            << "AAAAAAAA" << noOne << QStringList({ "get crvFriendCodes/AAAAAAAA" });
        QTest::newRow("a null uid") << "BBBBBBBB" << noOne << QStringList({ "get crvFriendCodes/BBBBBBBB" });
        QTest::newRow("a uid that is no text")
            << "CCCCCCCC" << noOne << QStringList({ "get crvFriendCodes/CCCCCCCC" });
        QTest::newRow("a uid that names no document")
            << "DDDDDDDD" << noOne << QStringList({ "get crvFriendCodes/DDDDDDDD" });
        // Recognised after the lookup, by comparing the owner found with the caller.
        QTest::newRow("my own code") << friendCodeForUid(QStringLiteral("me")) << SocialRepository::kOwnCode
                                     << QStringList({ "get crvFriendCodes/" + friendCodeForUid("me") });
        // They already asked me: I accept instead.
        QTest::newRow("already connected")
            << "EEEEEEEE" << SocialRepository::kAlreadyConnected
            << QStringList({ "get crvFriendCodes/EEEEEEEE", "get crvUsers/me/friends/them" });
    }

    void addFriendByCode()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(QStringList, operations);
        MemoryFirestore db;
        db.documents.insert("crvFriendCodes/MP6BE999", Json({ { "uid", "abc" } }));
        db.documents.insert("crvFriendCodes/AAAAAAAA", Json::object());
        db.documents.insert("crvFriendCodes/BBBBBBBB", Json({ { "uid", nullptr } }));
        db.documents.insert("crvFriendCodes/CCCCCCCC", Json({ { "uid", 7 } }));
        db.documents.insert("crvFriendCodes/DDDDDDDD", Json({ { "uid", "x/y" } }));
        db.documents.insert("crvFriendCodes/EEEEEEEE", Json({ { "uid", "them" } }));
        db.documents.insert("crvFriendCodes/" + friendCodeForUid("me"), Json({ { "uid", "me" } }));
        db.documents.insert("crvUsers/me/friends/them", relation("pending", "in"));
        // A copy of the whole database, so that a refused request can be shown to have changed
        // nothing anywhere.
        const auto before = db.documents;
        SocialRepository social(db);

        std::optional<QString> result = QStringLiteral("unset");
        QCOMPARE(resultOf(social.addFriendByCode(QStringLiteral("me"), typed), result), std::nullopt);
        // An empty optional means that the request was sent and becomes an empty text here, which
        // matches the empty column.
        QCOMPARE(result.value_or(QString()), refusal);
        QCOMPARE(db.log, operations);
        if (!refusal.isEmpty()) {
            QVERIFY(db.documents == before);
            return;
        }
        // The two documents mirror each other: both are pending, but mine says "out" and theirs
        // says "in".
        const Json mine = db.documents.value("crvUsers/me/friends/abc");
        const Json theirs = db.documents.value("crvUsers/abc/friends/me");
        QCOMPARE(mine["status"].get<std::string>(), "pending");
        QCOMPARE(mine["direction"].get<std::string>(), "out");
        QCOMPARE(theirs["status"].get<std::string>(), "pending");
        QCOMPARE(theirs["direction"].get<std::string>(), "in");
        QVERIFY(cloud::FieldValue::isTimestamp(mine["since"]));
        QVERIFY(cloud::FieldValue::isTimestamp(theirs["since"]));
    }

    // The two sides are written separately and not in one batch, so an error in the second leaves
    // the first in place. The caller learns of it through the error.
    void aFailedSecondWriteLeavesTheFirst()
    {
        MemoryFirestore db;
        db.documents.insert("crvFriendCodes/MP6BE999", Json({ { "uid", "abc" } }));
        db.failure = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("offline"));
        db.failOnlyPrefix = QStringLiteral("set crvUsers/abc");
        SocialRepository social(db);
        std::optional<QString> result;
        QCOMPARE(resultOf(social.addFriendByCode("me", "MP6BE999"), result),
            QStringLiteral("offline (UNAVAILABLE)"));
        QVERIFY(db.documents.contains("crvUsers/me/friends/abc"));
        QVERIFY(!db.documents.contains("crvUsers/abc/friends/me"));
    }

    // Only a pending, incoming request can be accepted. Missing fields count as pending and
    // incoming, so a side without fields passes, just as the friends stream lists such a document
    // as "pending:in".
    void acceptFriend_data()
    {
        QTest::addColumn<QString>("mySide"); // JSON, empty: no document
        QTest::addColumn<bool>("accepted");
        QTest::newRow("an incoming request") << R"({"status":"pending","direction":"in"})" << true;
        QTest::newRow("a side without fields") << "{}" << true;
        QTest::newRow("my own request") << R"({"status":"pending","direction":"out"})" << false;
        QTest::newRow("already friends") << R"({"status":"accepted","direction":"in"})" << false;
        QTest::newRow("an unknown status") << R"({"status":"blocked","direction":"in"})" << false;
        QTest::newRow("no request") << "" << false;
    }

    void acceptFriend()
    {
        QFETCH(QString, mySide);
        QFETCH(bool, accepted);
        MemoryFirestore db;
        if (!mySide.isEmpty())
            db.documents.insert("crvUsers/me/friends/o", Json::parse(mySide.toStdString()));
        db.documents.insert("crvUsers/o/friends/me", relation("pending", "out"));
        SocialRepository social(db);
        // Starts with the opposite of the expected value, so the check would fail if the call did
        // not set it.
        bool done = !accepted;
        QCOMPARE(resultOf(social.acceptFriend("me", "o"), done), std::nullopt);
        QCOMPARE(done, accepted);
        if (!accepted) {
            // One read of my own side is enough to decide, and a refusal writes nothing.
            QCOMPARE(db.log, QStringList({ "get crvUsers/me/friends/o" }));
            return;
        }
        // My side first, then theirs, both as merges. A full write would lose the direction and
        // the time of the request.
        QCOMPARE(db.log,
            QStringList({ "get crvUsers/me/friends/o", "merge crvUsers/me/friends/o",
                "merge crvUsers/o/friends/me" }));
        QCOMPARE(db.documents.value("crvUsers/me/friends/o")["status"].get<std::string>(), "accepted");
        const Json theirs = db.documents.value("crvUsers/o/friends/me");
        QCOMPARE(theirs["status"].get<std::string>(), "accepted");
        // Direction and time of the request stay.
        QCOMPARE(theirs["direction"].get<std::string>(), "out");
        QVERIFY(cloud::FieldValue::isTimestamp(theirs["since"]));
    }

    // Deletes both documents, my own first. Nothing is read beforehand, so the same call serves to
    // unfriend, to decline and to cancel.
    void removeFriendDeletesMySideThenTheirs()
    {
        MemoryFirestore db;
        db.documents.insert("crvUsers/me/friends/o", relation("accepted", "in"));
        db.documents.insert("crvUsers/o/friends/me", relation("accepted", "out"));
        SocialRepository social(db);
        QCOMPARE(failureOf(social.removeFriend("me", "o")), std::nullopt);
        QCOMPARE(db.log, QStringList({ "delete crvUsers/me/friends/o", "delete crvUsers/o/friends/me" }));
        QVERIFY(db.documents.isEmpty());
    }

    // ---- the friends stream ---------------------------------------------------------------------------

    void streamFriendsMakesOneListPerChangeInOrder()
    {
        // The held database makes the first list wait on a profile read, so that the next changes
        // arrive while it is still being put together.
        HeldFirestore db;
        db.documents.insert("crvUsers/me/friends/a", relation("accepted", "out"));
        db.documents.insert(
            "crvUsers/a", Json({ { "displayName", "Ann" }, { "photoUrl", "https://img/a.png" } }));
        // No fields and no profile: an incoming request from "Friend".
        db.documents.insert("crvUsers/me/friends/b", Json::object());
        db.documents.insert(
            "crvUsers/c", Json({ { "displayName", "Cy" }, { "photoUrl", "https://img/c.png" } }));
        // A name that is a number is not usable and is replaced by "Friend", like a missing
        // profile.
        db.documents.insert("crvUsers/d", Json({ { "displayName", 42 } }));
        SocialRepository social(db);
        db.holding = true;
        // The repository becomes the parent of the stream, so the stream goes with it unless it is
        // deleted earlier, as happens below.
        FriendsStream* stream = social.streamFriends("me", &social);
        QSignalSpy lists(stream, &FriendsStream::friendsChanged);

        // The first list waits on a profile read while two more changes come.
        QTRY_COMPARE(db.waiting, 1);
        // put() passes no gate, so it works while reads are held. The event loop runs after each
        // one so that the two changes arrive separately and not as one.
        db.put("crvUsers/me/friends/c", relation("pending", "out"));
        QCoreApplication::processEvents();
        db.put("crvUsers/me/friends/d", relation("pending", "in"));
        QCoreApplication::processEvents();
        QCOMPARE(lists.count(), 0);
        // Set before the release, so the lists that contain c meet the failing read. The first
        // list does not contain c.
        db.failure = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("offline"));
        db.failOnlyPrefix = QStringLiteral("get crvUsers/c");
        db.release();

        // Three changes give three lists, none skipped or merged: a and b, then with c, then with
        // d as well.
        QTRY_COMPARE(lists.count(), 3);
        // Profiles are read one at a time. Parallel reads, or a second list begun before the first
        // was finished, would have raised this number.
        QCOMPARE(db.mostAtOnce, 1);
        const QStringList first { "a:Ann:accepted:out", "b:Friend:pending:in" };
        QCOMPARE(names(lists[0][0].value<QList<Friend>>()), first);
        // The profile of c exists with the name "Cy", but its read fails, so c appears as
        // "Friend". One unreadable profile does not spoil the list.
        QCOMPARE(names(lists[1][0].value<QList<Friend>>()), first + QStringList({ "c:Friend:pending:out" }));
        QCOMPARE(names(lists[2][0].value<QList<Friend>>()),
            first + QStringList({ "c:Friend:pending:out", "d:Friend:pending:in" }));
        const QList<Friend> last = lists[2][0].value<QList<Friend>>();
        QCOMPARE(last[0].photoUrl, std::optional<QString>("https://img/a.png"));
        // A profile that could not be read gives no photo.
        QCOMPARE(last[2].photoUrl, std::nullopt);
        // A reader who comes late gets the last list from latest() without waiting for the next
        // change.
        QCOMPARE(stream->latest().value(), last);
        // Each list read every profile again, one after another.
        QCOMPARE(db.log.filter("get ").size(), 2 + 3 + 4);

        // A stream deleted while it reads stops quietly.
        db.holding = true;
        db.put("crvUsers/me/friends/e", relation("pending", "in"));
        QTRY_COMPARE(db.waiting, 1);
        // Deleted while its read is still held. After the release the waiting coroutine resumes
        // without its stream and has to end without touching it.
        delete stream;
        db.release();
        QTRY_COMPARE(db.waiting, 0);
    }

    // ---- repositories that go away while they wait ----------------------------------------------------

    void operationsSurviveTheirRepository_data()
    {
        QTest::addColumn<QString>("operation");
        // The one operation that is allowed to reach the database in that row, since the
        // repository is deleted while it waits.
        QTest::addColumn<QString>("firstStep");
        QTest::newRow("ensureProfile") << "ensureProfile"
                                       << "get crvFriendCodes/MP6BE999";
        QTest::newRow("addFriendByCode") << "addFriendByCode"
                                         << "get crvFriendCodes/MP6BE999";
        QTest::newRow("acceptFriend") << "acceptFriend"
                                      << "get crvUsers/abc/friends/o";
        QTest::newRow("removeFriend") << "removeFriend"
                                      << "delete crvUsers/abc/friends/o";
        QTest::newRow("share") << "share"
                               << "set crvPresence/abc";
        QTest::newRow("stopSharing") << "stopSharing"
                                     << "merge crvPresence/abc";
        // The session document is written before the comments, so cancelling here means that no
        // batch follows.
        QTest::newRow("shareAll") << "shareAll"
                                  << "merge crvSharedComments/abc__vid1";
    }

    void operationsSurviveTheirRepository()
    {
        QFETCH(QString, operation);
        QFETCH(QString, firstStep);
        HeldFirestore db;
        db.documents.insert("crvFriendCodes/MP6BE999", Json({ { "uid", "abc" } }));
        db.documents.insert("crvUsers/abc/friends/o", relation("pending", "in"));
        // Created with new so that the test can choose the moment of deletion. The database is a
        // local variable and outlives all three.
        auto* social = new SocialRepository(db);
        auto* presence = new PresenceRepository(db, *social);
        auto* shared = new SharedCommentsRepository(db);
        db.holding = true;
        // Shared with the running coroutine, which writes its result here when it ends.
        auto ending = std::make_shared<Ending>();
        // Starts one operation and keeps no handle. It runs up to its first database call and
        // stops in the gate.
        if (operation == "ensureProfile")
            follow(discard(social->ensureProfile("abc", "Ann", std::nullopt)), ending);
        else if (operation == "addFriendByCode")
            follow(discard(social->addFriendByCode("abc", "MP6BE999")), ending);
        else if (operation == "acceptFriend")
            follow(discard(social->acceptFriend("abc", "o")), ending);
        else if (operation == "removeFriend")
            follow(social->removeFriend("abc", "o"), ending);
        else if (operation == "share")
            follow(presence->share("abc", resolution()), ending);
        else if (operation == "stopSharing")
            follow(presence->stopSharing("abc"), ending);
        else if (operation == "shareAll")
            follow(shared->shareAll("abc", resolution(), { message("m1") }), ending);
        QTRY_COMPARE(db.waiting, 1);
        // As when the app restarts while start-up's profile write is on its way.
        delete shared;
        // The presence repository was built on the social one, so it goes first.
        delete presence;
        delete social;
        db.release();
        QTRY_VERIFY(ending->done);
        // The operation ends with the code for cancelled and not with success, so a caller can
        // tell that later steps did not happen.
        QCOMPARE(ending->errorCode, QString::fromLatin1(cloud::errc::kCancelled));
        // The step under way finished; nothing came after it.
        QCOMPARE(db.log, QStringList({ firstStep }));
    }

    // ---- presence ------------------------------------------------------------------------------------

    void shareAndStopSharing()
    {
        MemoryFirestore db;
        SocialRepository social(db);
        PresenceRepository presence(db, social);
        ChatResolution r = resolution();
        // Without a channel title the field is written as null instead of being left out.
        r.channelTitle.reset();
        QCOMPARE(failureOf(presence.share("me", r)), std::nullopt);
        Json doc = db.documents.value("crvPresence/me");
        QCOMPARE(doc["sharing"].get<bool>(), true);
        QCOMPARE(doc["videoId"].get<std::string>(), "vid1");
        QCOMPARE(doc["liveChatId"].get<std::string>(), "chat-vid1");
        QCOMPARE(doc["title"].get<std::string>(), "The stream");
        QVERIFY(doc["channelTitle"].is_null());
        QVERIFY(cloud::FieldValue::isTimestamp(doc["updatedAt"]));
        QCOMPARE(failureOf(presence.stopSharing("me")), std::nullopt);
        doc = db.documents.value("crvPresence/me");
        QCOMPARE(doc["sharing"].get<bool>(), false);
        // The last video stays in the document.
        QCOMPARE(doc["videoId"].get<std::string>(), "vid1");
        // Sharing replaces the whole document, so nothing of an earlier video remains. Stopping
        // merges, which is why the video is still there afterwards.
        QCOMPARE(db.log, QStringList({ "set crvPresence/me", "merge crvPresence/me" }));
        db.failure = cloud::CloudError(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("no"));
        QCOMPARE(failureOf(presence.stopSharing("me")), QStringLiteral("no (PERMISSION_DENIED)"));
    }

    // A friend is listed when the relation is accepted, sharing is the boolean true and the video
    // id is a non-empty text. Titles may be missing, but a title of the wrong type makes the whole
    // document unusable.
    void presenceListedOrNot_data()
    {
        QTest::addColumn<QString>("status"); // of the friend's relation
        QTest::addColumn<QString>("presence"); // JSON, empty: no document
        QTest::addColumn<bool>("listed");
        const QString sharing
            = R"({"sharing":true,"videoId":"v1","liveChatId":"c1","title":"T","channelTitle":"C"})";
        QTest::newRow("sharing") << "accepted" << sharing << true;
        QTest::newRow("without titles") << "accepted"
                                        << R"({"sharing":true,"videoId":"v1"})" << true;
        QTest::newRow("stopped") << "accepted"
                                 << R"({"sharing":false,"videoId":"v1"})" << false;
        QTest::newRow("no document") << "accepted"
                                     << "" << false;
        QTest::newRow("no video") << "accepted"
                                  << R"({"sharing":true})" << false;
        QTest::newRow("a null video") << "accepted"
                                      << R"({"sharing":true,"videoId":null})" << false;
        // It would open a Watch page without a video.
        QTest::newRow("an empty video") << "accepted"
                                        << R"({"sharing":true,"videoId":""})" << false;
        QTest::newRow("sharing as text") << "accepted"
                                         << R"({"sharing":"true","videoId":"v1"})" << false;
        QTest::newRow("a title of the wrong type") << "accepted"
                                                   << R"({"sharing":true,"videoId":"v1","title":5})" << false;
        QTest::newRow("only a request") << "pending" << sharing << false;
    }

    void presenceListedOrNot()
    {
        QFETCH(QString, status);
        QFETCH(QString, presence);
        QFETCH(bool, listed);
        MemoryFirestore db;
        // status arrives as a QString while relation() takes a C string. The temporary bytes live
        // until the end of this statement, which is long enough.
        db.documents.insert("crvUsers/me/friends/f", relation(status.toUtf8().constData(), "in"));
        db.documents.insert(
            "crvUsers/f", Json({ { "displayName", "Fay" }, { "photoUrl", "https://img/f.png" } }));
        if (!presence.isEmpty())
            db.documents.insert("crvPresence/f", Json::parse(presence.toStdString()));
        // A friend after them who always shares: one friend's presence decides only about that friend.
        db.documents.insert("crvUsers/me/friends/z", relation("accepted", "out"));
        db.documents.insert("crvUsers/z", Json({ { "displayName", "Zed" } }));
        db.documents.insert("crvPresence/z", Json({ { "sharing", true }, { "videoId", "vz" } }));
        SocialRepository social(db);
        PresenceRepository repository(db, social);
        LiveFriendsStream* stream = repository.streamFriendsLive("me", &repository);
        QSignalSpy lists(stream, &LiveFriendsStream::liveFriendsChanged);
        // The list is sent after the presences have been read, so one signal carries the complete
        // result.
        QTRY_COMPARE(lists.count(), 1);
        const QList<LiveFriend> live = lists[0][0].value<QList<LiveFriend>>();
        // Zed is listed in each row, so the size is 2 with Fay and 1 without. Waiting for a list
        // also works in the rows where Fay is absent.
        QCOMPARE(live.size(), listed ? 2 : 1);
        QCOMPARE(live.last().displayName, QStringLiteral("Zed"));
        QCOMPARE(live.last().videoId, QStringLiteral("vz"));
        if (listed) {
            QCOMPARE(live.first().displayName, QStringLiteral("Fay"));
            QCOMPARE(live.first().photoUrl, std::optional<QString>("https://img/f.png"));
            QCOMPARE(live.first().videoId, QStringLiteral("v1"));
        }
        // Only accepted friends' presences are read.
        QCOMPARE(db.log.contains("get crvPresence/f"), status == "accepted");
    }

    // Both friends are sharing, but the read for a fails. The list still arrives and contains b
    // alone, so one error neither stops the stream nor holds back the others.
    void aFailedPresenceReadSkipsThatFriendOnly()
    {
        MemoryFirestore db;
        for (const char* uid : { "a", "b" }) {
            db.documents.insert(QStringLiteral("crvUsers/me/friends/") + uid, relation("accepted", "in"));
            db.documents.insert(
                QStringLiteral("crvPresence/") + uid, Json({ { "sharing", true }, { "videoId", uid } }));
        }
        db.failure = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("offline"));
        db.failOnlyPrefix = QStringLiteral("get crvPresence/a");
        SocialRepository social(db);
        PresenceRepository repository(db, social);
        LiveFriendsStream* stream = repository.streamFriendsLive("me", &repository);
        QSignalSpy lists(stream, &LiveFriendsStream::liveFriendsChanged);
        QTRY_COMPARE(lists.count(), 1);
        const QList<LiveFriend> live = lists[0][0].value<QList<LiveFriend>>();
        QCOMPARE(live.size(), 1);
        QCOMPARE(live[0].videoId, QStringLiteral("b"));
    }

    // ---- shared comments -----------------------------------------------------------------------------

    void shareAll_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        // 500 is the largest share that is accepted; shareAllWritesNothingItCannotFinish shows
        // that 501 is refused.
        QTest::newRow("a full batch") << 500;
    }

    void shareAll()
    {
        QFETCH(int, count);
        MemoryFirestore db;
        SharedCommentsRepository shared(db);
        QList<ChatMessage> messages;
        for (int i = 0; i < count; ++i)
            messages.append(
                message(QStringLiteral("m%1").arg(i), QStringLiteral("Ann"), QStringLiteral("t%1").arg(i)));
        QCOMPARE(failureOf(shared.shareAll("me", resolution(), messages)), std::nullopt);
        // The session document comes first, then the comments in a single batch. With no messages
        // the batch is still sent, with 0 writes.
        QCOMPARE(db.log,
            QStringList({ "merge crvSharedComments/me__vid1", QStringLiteral("commit %1").arg(count) }));
        const Json session = db.documents.value("crvSharedComments/me__vid1");
        QCOMPARE(session["sharerUid"].get<std::string>(), "me");
        QCOMPARE(session["videoId"].get<std::string>(), "vid1");
        QCOMPARE(session["title"].get<std::string>(), "The stream");
        QCOMPARE(session["channelTitle"].get<std::string>(), "The channel");
        // One document per message and one for the session, so 500 messages give 501.
        QCOMPARE(db.documents.size(), count + 1);
        if (count == 0)
            return;
        // Message ids serve as document ids, and the last index is one less than the count: "m499"
        // for 500.
        const Json last
            = db.documents.value(QStringLiteral("crvSharedComments/me__vid1/comments/m%1").arg(count - 1));
        QCOMPARE(last["authorName"].get<std::string>(), "Ann");
        QCOMPARE(
            QString::fromStdString(last["text"].get<std::string>()), QStringLiteral("t%1").arg(count - 1));
        QCOMPARE(last["byUid"].get<std::string>(), "me");
        QVERIFY(cloud::FieldValue::isTimestamp(last["at"]));
        // Exactly the four fields compared above, so an additional field would be noticed here.
        QCOMPARE(last.size(), 4u);

        // Sharing a message again replaces its document, with the new time.
        db.serverTime = QStringLiteral("2026-02-02T00:00:00.000000Z");
        QCOMPARE(failureOf(shared.shareAll("me", resolution(), { messages.first() })), std::nullopt);
        QCOMPARE(cloud::FieldValue::timestampText(
                     db.documents.value("crvSharedComments/me__vid1/comments/m0")["at"]),
            std::optional<QString>(db.serverTime));
    }

    void shareAllWritesNothingItCannotFinish()
    {
        MemoryFirestore db;
        SharedCommentsRepository shared(db);
        QList<ChatMessage> many;
        for (int i = 0; i < 501; ++i)
            many.append(message(QStringLiteral("m%1").arg(i)));
        // 501 is one too many. The share is refused as a whole and not split into batches, since a
        // failure between two batches would leave part of it behind.
        QVERIFY(failureOf(shared.shareAll("me", resolution(), many)));
        // An id that cannot name a document.
        QVERIFY(failureOf(shared.shareAll("me", resolution(), { message("ok"), message("a/b") })));
        QVERIFY(db.log.isEmpty());
        // The session could not be written: no comments either.
        db.failure = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("offline"));
        // Hits the write of the session document, the first step of a share.
        db.failOnlyPrefix = QStringLiteral("merge");
        QCOMPARE(failureOf(shared.shareAll("me", resolution(), { message("m1") })),
            QStringLiteral("offline (UNAVAILABLE)"));
        // The attempt is logged, and no commit follows it.
        QCOMPARE(db.log, QStringList({ "merge crvSharedComments/me__vid1" }));
        // The sharer and the video joined by two underscores, which gives each sharer one session
        // per video.
        QCOMPARE(SharedCommentsRepository::sessionId("u", "v"), QStringLiteral("u__v"));
    }

    // ---- the access rules, on the database emulator
    // ---------------------------------------------------------

    void rulesLetEachUserWriteOnlyTheirOwnProfileAndCode()
    {
        // Accounts and documents from an earlier test would change the outcome, so each test on
        // the emulator begins empty and loads the rules before anyone signs in.
        QVERIFY(wipeAll());
        QVERIFY(loadAccessRules());
        CloudStack alice(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        CloudStack bob(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        QVERIFY(alice.initialise());
        QVERIFY(bob.initialise());
        const QString aliceUid = alice.signIn(QStringLiteral("g-alice"), QStringLiteral("alice@example.com"));
        const QString bobUid = bob.signIn(QStringLiteral("g-bob"), QStringLiteral("bob@example.com"));
        QVERIFY(!aliceUid.isEmpty() && !bobUid.isEmpty());

        SocialRepository aliceSocial(*alice.firestore);
        SocialRepository bobSocial(*bob.firestore);
        std::optional<QString> code;
        QCOMPARE(resultOf(aliceSocial.ensureProfile(aliceUid, QStringLiteral("Alice"), std::nullopt), code),
            std::nullopt);
        QCOMPARE(code, friendCodeForUid(aliceUid));
        // A copy, because code is used again for the results of later calls.
        const QString aliceCode = *code;
        // A second run refreshes both documents.
        QCOMPARE(resultOf(aliceSocial.ensureProfile(aliceUid, QStringLiteral("Alice B"), std::nullopt), code),
            std::nullopt);
        // Read past the rules, so the test sees what is stored and not what a client is allowed to
        // see.
        QCOMPARE(storedFields("crvUsers/" + aliceUid).value("displayName").toObject().value("stringValue"),
            QStringLiteral("Alice B"));

        // Bob reads Alice's profile and code, and changes neither.
        const auto read = await(bob.firestore->get(CollectionPath("crvUsers").doc(aliceUid)));
        QVERIFY(read.ok());
        QVERIFY(read.value->exists);
        QVERIFY(await(bob.firestore->get(CollectionPath("crvFriendCodes").doc(aliceCode))).ok());
        const QString denied = QString::fromLatin1(cloud::errc::kPermissionDenied);
        // Bob writes directly to the database and not through the repository, which has no call
        // for changing another user's profile. The refusal must come from the rules.
        QCOMPARE(await(bob.firestore->set(CollectionPath("crvUsers").doc(aliceUid),
                           { { "displayName", "Mallory" } }, cloud::SetMode::Merge))
                     .errorCode(),
            denied);
        QCOMPARE(await(bob.firestore->set(CollectionPath("crvFriendCodes").doc(aliceCode),
                           { { "uid", bobUid.toStdString() } }, cloud::SetMode::Merge))
                     .errorCode(),
            denied);
        // Nor a code document that names someone else, nor one with more than the owner in it.
        QCOMPARE(await(bob.firestore->set(CollectionPath("crvFriendCodes").doc("ZZZZZZZZ"),
                           { { "uid", aliceUid.toStdString() } }))
                     .errorCode(),
            denied);
        // Here the owner is correct, so only the additional field can be the reason for the
        // refusal.
        QCOMPARE(await(bob.firestore->set(CollectionPath("crvFriendCodes").doc("ZZZZZZZZ"),
                           { { "uid", bobUid.toStdString() }, { "extra", 1 } }))
                     .errorCode(),
            denied);
        // Deleting is refused as well, since Bob could otherwise free the code and claim it for
        // himself.
        QCOMPARE(await(bob.firestore->remove(CollectionPath("crvFriendCodes").doc(aliceCode))).errorCode(),
            denied);
        // The refusals above are answers to the client. This shows that the document really is
        // unchanged.
        QCOMPARE(storedFields("crvFriendCodes/" + aliceCode).value("uid").toObject().value("stringValue"),
            aliceUid);

        // A code that coincides with one already claimed: Bob's start-up succeeds, the code stays Alice's
        // and Bob's profile does not name it.
        const QString bobCode = friendCodeForUid(bobUid);
        // A code follows from the uid, so two users with the same one cannot simply be arranged.
        // The test plants the conflict by giving Bob's code to Alice.
        QVERIFY(adminPut("crvFriendCodes/" + bobCode, aliceUid));
        QCOMPARE(resultOf(bobSocial.ensureProfile(bobUid, QStringLiteral("Bob"), std::nullopt), code),
            std::nullopt);
        QCOMPARE(code, std::nullopt);
        QCOMPARE(
            storedFields("crvFriendCodes/" + bobCode).value("uid").toObject().value("stringValue"), aliceUid);
        // Null is stored and not left out, which is visible in the typed form as a "nullValue"
        // key.
        QVERIFY(storedFields("crvUsers/" + bobUid).value("friendCode").toObject().contains("nullValue"));
    }

    // The database's rules treat fetching one document and running a query as separate rights.
    // Here signed-in users may fetch a profile or code whose path they know, but may not list the
    // collection, which would reveal all users and codes.
    void rulesAllowGetsButNoListing()
    {
        QVERIFY(wipeAll());
        QVERIFY(loadAccessRules());
        CloudStack alice(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        CloudStack bob(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        QVERIFY(alice.initialise());
        QVERIFY(bob.initialise());
        const QString aliceUid = alice.signIn(QStringLiteral("g-alice"), QStringLiteral("alice@example.com"));
        QVERIFY(!bob.signIn(QStringLiteral("g-bob"), QStringLiteral("bob@example.com")).isEmpty());
        SocialRepository aliceSocial(*alice.firestore);
        std::optional<QString> code;
        QCOMPARE(resultOf(aliceSocial.ensureProfile(aliceUid, QStringLiteral("Alice"), std::nullopt), code),
            std::nullopt);

        const QString denied = QString::fromLatin1(cloud::errc::kPermissionDenied);
        for (const char* collection : { "crvUsers", "crvFriendCodes" }) {
            const auto listed = await(bob.firestore->runQuery(cloud::Query(CollectionPath(collection))));
            QCOMPARE(listed.errorCode(), denied);
            // A limit of one is still a query, so it does not get round the rule.
            const auto limited
                = await(bob.firestore->runQuery(cloud::Query(CollectionPath(collection)).limit(1)));
            QCOMPARE(limited.errorCode(), denied);
        }
        // Even a user's own profile is reached by its path, not by listing.
        QCOMPARE(
            await(alice.firestore->runQuery(cloud::Query(CollectionPath("crvUsers")))).errorCode(), denied);
        const auto profile = await(bob.firestore->get(CollectionPath("crvUsers").doc(aliceUid)));
        QVERIFY(profile.ok() && profile.value->exists);
        // This is what addFriendByCode depends on: another user can look up a code that was given
        // to them.
        const auto codeDoc = await(bob.firestore->get(CollectionPath("crvFriendCodes").doc(*code)));
        QVERIFY(codeDoc.ok() && codeDoc.value->exists);
    }

    void rulesValidateProfiles_data()
    {
        // Each row names one field and a replacement value. An empty field leaves the valid
        // profile as it is.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("valueJson"); // the field's value as JSON; "@ts" is the server's time
        QTest::addColumn<bool>("allowed");
        QTest::newRow("a valid profile") << ""
                                         << "" << true;
        QTest::newRow("an unknown key") << "isAdmin"
                                        << "true" << false;
        QTest::newRow("a name that is no text") << "displayName"
                                                << "42" << false;
        // The quotes belong to the value because the column is parsed as JSON. 201 letters are
        // refused and the 200 of the next row pass, the same limit to which the repository cuts
        // names.
        QTest::newRow("a name too long")
            << "displayName" << QString("\"%1\"").arg(QString(201, u'n')) << false;
        QTest::newRow("a name at the limit")
            << "displayName" << QString("\"%1\"").arg(QString(200, u'n')) << true;
        QTest::newRow("a script photo") << "photoUrl"
                                        << "\"javascript:alert(1)\"" << false;
        QTest::newRow("a file photo") << "photoUrl"
                                      << "\"file:///etc/passwd\"" << false;
        QTest::newRow("a photo that is no text") << "photoUrl"
                                                 << "{\"a\":1}" << false;
        QTest::newRow("an http photo") << "photoUrl"
                                       << "\"http://img.example.com/a.png\"" << true;
        QTest::newRow("no photo") << "photoUrl"
                                  << "null" << true;
        QTest::newRow("a malformed code") << "friendCode"
                                          << "\"abc\"" << false;
        QTest::newRow("no code") << "friendCode"
                                 << "null" << true;
        // A time supplied by the client is refused; the field must carry the server's time.
        QTest::newRow("a time of the client's") << "updatedAt"
                                                << "\"2020-01-01\"" << false;
    }

    void rulesValidateProfiles()
    {
        QFETCH(QString, field);
        QFETCH(QString, valueJson);
        QFETCH(bool, allowed);
        QVERIFY(wipeAll());
        QVERIFY(loadAccessRules());
        CloudStack alice(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        QVERIFY(alice.initialise());
        const QString uid = alice.signIn(QStringLiteral("g-alice"), QStringLiteral("alice@example.com"));
        QVERIFY(!uid.isEmpty());

        Json profile = Json::object();
        // A complete profile that passes, so a refusal can be put down to the one field changed
        // below. The code document is not claimed first, and the profile is accepted all the same.
        profile["displayName"] = "Alice";
        profile["photoUrl"] = "https://img.example.com/a.png";
        profile["friendCode"] = friendCodeForUid(uid).toStdString();
        profile["updatedAt"] = cloud::FieldValue::serverTimestamp();
        if (!field.isEmpty())
            profile[field.toStdString()] = Json::parse(valueJson.toStdString());
        const auto written = await(
            alice.firestore->set(CollectionPath("crvUsers").doc(uid), profile, cloud::SetMode::Merge));
        // A refused row must fail with the code for denied permission. Any other error, such as a
        // lost connection, would not count as a refusal by the rules.
        if (allowed)
            CLOUD_VERIFY_OK(written);
        else
            QCOMPARE(written.errorCode(), QString::fromLatin1(cloud::errc::kPermissionDenied));
    }

    void preClaimedCodeIsNeverShown()
    {
        QVERIFY(wipeAll());
        QVERIFY(loadAccessRules());
        CloudStack bob(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        CloudStack mallory(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        QVERIFY(bob.initialise());
        QVERIFY(mallory.initialise());
        const QString bobUid = bob.signIn(QStringLiteral("g-bob"), QStringLiteral("bob@example.com"));
        const QString malloryUid
            = mallory.signIn(QStringLiteral("g-mallory"), QStringLiteral("m@example.com"));
        QVERIFY(!bobUid.isEmpty() && !malloryUid.isEmpty());
        // The code can be worked out from the uid alone, before Bob has written anything.
        const QString bobCode = friendCodeForUid(bobUid);

        // Mallory cannot make Bob's code name Bob's rival, but she can claim it for herself before Bob's
        // first start.
        const QString denied = QString::fromLatin1(cloud::errc::kPermissionDenied);
        QCOMPARE(await(mallory.firestore->set(CollectionPath("crvFriendCodes").doc(bobCode),
                           { { "uid", bobUid.toStdString() } }))
                     .errorCode(),
            denied);
        // Allowed because the document names its writer. The first user to claim a code holds it.
        CLOUD_VERIFY_OK(await(mallory.firestore->set(
            CollectionPath("crvFriendCodes").doc(bobCode), { { "uid", malloryUid.toStdString() } })));

        SocialRepository bobSocial(*bob.firestore);
        std::optional<QString> code = QStringLiteral("unset");
        // The text is built at run time because the uid, and with it the code, comes from the
        // sign-in.
        QTest::ignoreMessage(QtDebugMsg,
            qPrintable(
                QStringLiteral("[social] friend code %1 already belongs to another user; it is left out "
                               "of this user's profile")
                    .arg(bobCode)));
        QCOMPARE(resultOf(bobSocial.ensureProfile(bobUid, QStringLiteral("Bob"), std::nullopt), code),
            std::nullopt);
        // No error, but no code either: Bob can start and use the app, and is shown no code
        // because his would lead to another account.
        QCOMPARE(code, std::nullopt);
        QVERIFY(bobSocial.friendCodeBelongsToAnotherUser(bobUid));
        const QJsonObject profile = storedFields("crvUsers/" + bobUid);
        QCOMPARE(profile.value("displayName").toObject().value("stringValue"), QStringLiteral("Bob"));
        QVERIFY(profile.value("friendCode").toObject().contains("nullValue"));
        // Bob's start did not take the code over, and its owner is still the user who claimed it.
        QCOMPARE(storedFields("crvFriendCodes/" + bobCode).value("uid").toObject().value("stringValue"),
            malloryUid);
    }

    // ---- friends, presence, display and shared comments under the access rules -------------------------

    void rulesCarryARequestThroughAcceptDeclineCancelAndRemove()
    {
        // Follows one friendship through its whole life, and each part depends on the state the
        // part before it left behind.
        QVERIFY(wipeAll());
        QVERIFY(loadAccessRules());
        Trio t;
        QVERIFY(t.start());
        const QString denied = QString::fromLatin1(cloud::errc::kPermissionDenied);

        // Request and accept.
        QCOMPARE(t.add(*t.a.socialRepo, t.aUid, t.bCode), std::nullopt);
        QCOMPARE(t.side(*t.b.stack.firestore, t.bUid, t.aUid), QStringLiteral("pending/in"));
        QCOMPARE(t.side(*t.a.stack.firestore, t.aUid, t.bUid), QStringLiteral("pending/out"));
        // The sender cannot accept their own request.
        bool accepted = true;
        // Refused by the repository and not by the rules: A's side says "out", so the call ends
        // normally with false.
        QCOMPARE(resultOf(t.a.socialRepo->acceptFriend(t.aUid, t.bUid), accepted), std::nullopt);
        QVERIFY(!accepted);
        QCOMPARE(resultOf(t.b.socialRepo->acceptFriend(t.bUid, t.aUid), accepted), std::nullopt);
        QVERIFY(accepted);
        // Accepting changes the status on both sides. The direction still tells who asked.
        QCOMPARE(t.side(*t.a.stack.firestore, t.aUid, t.bUid), QStringLiteral("accepted/out"));
        QCOMPARE(t.side(*t.b.stack.firestore, t.bUid, t.aUid), QStringLiteral("accepted/in"));
        // Each lists their own side only.
        QVERIFY(await(t.a.stack.firestore->runQuery(cloud::Query(friendsOf(t.aUid)))).ok());
        QCOMPARE(await(t.a.stack.firestore->runQuery(cloud::Query(friendsOf(t.bUid)))).errorCode(), denied);

        // Friends see each other's presence; nobody else does.
        CLOUD_VERIFY_OK(await(t.b.presenceRepo->share(t.bUid, resolution())));
        const auto seen = await(t.a.stack.firestore->get(CollectionPath("crvPresence").doc(t.bUid)));
        QVERIFY(seen.ok() && seen.value->exists);
        QCOMPARE(
            await(t.c.stack.firestore->get(CollectionPath("crvPresence").doc(t.bUid))).errorCode(), denied);
        CLOUD_VERIFY_OK(await(t.b.presenceRepo->stopSharing(t.bUid)));

        // Remove: both sides go, and a new request can follow.
        CLOUD_VERIFY_OK(await(t.a.socialRepo->removeFriend(t.aUid, t.bUid)));
        QCOMPARE(t.side(*t.a.stack.firestore, t.aUid, t.bUid), QString());
        QCOMPARE(t.side(*t.b.stack.firestore, t.bUid, t.aUid), QString());
        // B's document still exists, since stopSharing only switches a field. The refusal
        // therefore comes from the ended friendship, which also ends the right to read.
        QCOMPARE(
            await(t.a.stack.firestore->get(CollectionPath("crvPresence").doc(t.bUid))).errorCode(), denied);

        // Decline by the receiver.
        QCOMPARE(t.add(*t.a.socialRepo, t.aUid, t.bCode), std::nullopt);
        // Declining is the same call as removing, made by the receiver. It clears the sender's
        // side too, which the rules must allow.
        CLOUD_VERIFY_OK(await(t.b.socialRepo->removeFriend(t.bUid, t.aUid)));
        QCOMPARE(t.side(*t.a.stack.firestore, t.aUid, t.bUid), QString());
        QCOMPARE(t.side(*t.b.stack.firestore, t.bUid, t.aUid), QString());

        // Cancel by the sender.
        QCOMPARE(t.add(*t.a.socialRepo, t.aUid, t.bCode), std::nullopt);
        // While A's request is open, B's own attempt finds the existing relation and is turned
        // away, so no second request crosses the first.
        QCOMPARE(t.add(*t.b.socialRepo, t.bUid, t.aCode), SocialRepository::kAlreadyConnected);
        CLOUD_VERIFY_OK(await(t.a.socialRepo->removeFriend(t.aUid, t.bUid)));
        QCOMPARE(t.side(*t.b.stack.firestore, t.bUid, t.aUid), QString());
    }

    void rulesRefuseWhatIsNotTheCallersToWrite()
    {
        QVERIFY(wipeAll());
        QVERIFY(loadAccessRules());
        Trio t;
        QVERIFY(t.start());
        const QString denied = QString::fromLatin1(cloud::errc::kPermissionDenied);
        // The direct writes and reads below go through C's client, so the rules judge them as C. C
        // is a friend of nobody in this test.
        cloud::CloudFirestore& c = *t.c.stack.firestore;
        const auto ts = cloud::FieldValue::serverTimestamp();
        // Sent as a merge, it changes the status and leaves the other fields of the request as
        // they are.
        const Json accepted { { "status", "accepted" } };

        // C asks A; C cannot turn it into a friendship on either side.
        QCOMPARE(t.add(*t.c.socialRepo, t.cUid, t.aCode), std::nullopt);
        QCOMPARE(
            await(c.set(relationPath(t.cUid, t.aUid), accepted, cloud::SetMode::Merge)).errorCode(), denied);
        QCOMPARE(
            await(c.set(relationPath(t.aUid, t.cUid), accepted, cloud::SetMode::Merge)).errorCode(), denied);
        // The same attempt with a complete document, so that the refusal does not depend on the
        // merge leaving fields out.
        QCOMPARE(await(c.set(relationPath(t.aUid, t.cUid),
                           { { "status", "accepted" }, { "direction", "in" }, { "since", ts } }))
                     .errorCode(),
            denied);
        // A's side still shows the plain request after the three attempts.
        QCOMPARE(t.side(*t.a.stack.firestore, t.aUid, t.cUid), QStringLiteral("pending/in"));
        // Nor plant a request without sending one, nor one that says B sent it.
        QCOMPARE(await(c.set(relationPath(t.bUid, t.cUid),
                           { { "status", "pending" }, { "direction", "in" }, { "since", ts } }))
                     .errorCode(),
            denied);
        // This is C's own list, but "in" would claim that B had asked, and C could then accept it
        // alone.
        QCOMPARE(await(c.set(relationPath(t.cUid, t.bUid),
                           { { "status", "pending" }, { "direction", "in" }, { "since", ts } }))
                     .errorCode(),
            denied);
        // Status, direction and time are those of a proper request. The extra field alone makes it
        // fail.
        QCOMPARE(
            await(c.set(relationPath(t.cUid, t.bUid),
                      { { "status", "pending" }, { "direction", "out" }, { "since", ts }, { "extra", 1 } }))
                .errorCode(),
            denied);
        // Nor touch a relation between others, nor list anyone's friends.
        QCOMPARE(t.add(*t.a.socialRepo, t.aUid, t.bCode), std::nullopt);
        QCOMPARE(await(c.remove(relationPath(t.aUid, t.bUid))).errorCode(), denied);
        QCOMPARE(await(c.runQuery(cloud::Query(friendsOf(t.aUid)))).errorCode(), denied);

        // B's presence: only B writes it, only B (and B's friends) read it, nobody lists them.
        CLOUD_VERIFY_OK(await(t.b.presenceRepo->share(t.bUid, resolution())));
        QCOMPARE(await(c.get(CollectionPath("crvPresence").doc(t.bUid))).errorCode(), denied);
        // The time is the server's, so the wrong user is what remains as the reason for the
        // refusal.
        QCOMPARE(await(c.set(CollectionPath("crvPresence").doc(t.bUid),
                           { { "sharing", false }, { "updatedAt", ts } }, cloud::SetMode::Merge))
                     .errorCode(),
            denied);
        QCOMPARE(await(c.runQuery(cloud::Query(CollectionPath("crvPresence")))).errorCode(), denied);
        // A pending request does not show A's presence to C either.
        CLOUD_VERIFY_OK(await(t.a.presenceRepo->share(t.aUid, resolution())));
        // A has a request from C that is still open. Asking is not enough; the presence opens only
        // after acceptance.
        QCOMPARE(await(c.get(CollectionPath("crvPresence").doc(t.aUid))).errorCode(), denied);

        // B's display: B's own windows only.
        DisplayWriter bDisplay { *t.b.stack.firestore };
        // The owner's write has to succeed first, so that the refusals below concern an existing
        // document.
        CLOUD_VERIFY_OK(await(bDisplay.push(t.bUid)));
        QVERIFY(await(t.b.stack.firestore->get(CollectionPath("crvDisplays").doc(t.bUid))).ok());
        DisplayWriter cDisplay { c };
        // The same writer with the same fields, but run through C's client on B's document.
        QCOMPARE(await(cDisplay.push(t.bUid)).errorCode(), denied);
        QCOMPARE(await(c.set(CollectionPath("crvDisplays").doc(t.bUid), { { "visible", false } },
                           cloud::SetMode::Merge))
                     .errorCode(),
            denied);
        QCOMPARE(await(c.get(CollectionPath("crvDisplays").doc(t.bUid))).errorCode(), denied);

        // B's shared comments: C cannot write into B's session, nor open one in B's name.
        CLOUD_VERIFY_OK(await(t.b.sharedRepo->shareAll(t.bUid, resolution(), { message("m1") })));
        const QString bSession = SharedCommentsRepository::sessionId(t.bUid, "vid1");
        // The comment names C truthfully as its author. It is refused because the session belongs
        // to B.
        QCOMPARE(
            await(c.set(CollectionPath("crvSharedComments").doc(bSession).collection("comments").doc("m2"),
                      { { "authorName", "C" }, { "text", "spam" }, { "byUid", t.cUid.toStdString() },
                          { "at", ts } }))
                .errorCode(),
            denied);
        // Goes through C's own repository, which passes the uid on as given. It is the rules that
        // stop a session in another user's name.
        QCOMPARE(await(t.c.sharedRepo->ensureSession(t.bUid, resolution("vid2"))).errorCode(), denied);
        QCOMPARE(await(c.get(CollectionPath("crvSharedComments").doc(bSession))).errorCode(), denied);
    }

    void rulesLetAFullShareThrough()
    {
        QVERIFY(wipeAll());
        QVERIFY(loadAccessRules());
        Trio t;
        QVERIFY(t.start());
        QList<ChatMessage> messages;
        // The largest permitted share must also pass the rules, which are applied to each write of
        // the batch.
        for (int i = 0; i < SharedCommentsRepository::kMaxMessagesPerShare; ++i)
            messages.append(message(QStringLiteral("m%1").arg(i)));
        CLOUD_VERIFY_OK(await(t.b.sharedRepo->shareAll(t.bUid, resolution(), messages)));
        // An empty share on the existing session is accepted too and leaves the comments from
        // before in place.
        CLOUD_VERIFY_OK(await(t.b.sharedRepo->shareAll(t.bUid, resolution(), {})));
        // m499 is the last of 500 messages. A batch is stored completely or not at all, so finding
        // its last document shows that the whole share arrived.
        const QJsonObject last = storedFields(
            "crvSharedComments/" + SharedCommentsRepository::sessionId(t.bUid, "vid1") + "/comments/m499");
        QCOMPARE(last.value("byUid").toObject().value("stringValue").toString(), t.bUid);
    }
};

// Creates an application object without a user interface, since these tests have an event loop but
// no windows. The moc file below covers both classes with Q_OBJECT in this source file.
QTEST_GUILESS_MAIN(TstSocial)
#include "tst_social.moc"
