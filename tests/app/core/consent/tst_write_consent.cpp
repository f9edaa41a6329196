/*
 * Runs the write-consent gate against a SavedPrefsStore built over a temporary folder, and checks
 * both what the gate answers and what it leaves stored. The user's answer comes by one of three
 * ways: a fake ask function, the dialog's test hook, or the real dialog driven by mouse and key
 * events over a shown window. Each way ends in capture(), which turns the gate's result or
 * exception into an Answer that a test can compare. init() builds all objects afresh before a
 * test, and cleanup() takes the store down and then requires that no cloud call was counted.
 */
#include "app/chat/prefs/prefs_keys.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/core/consent/write_consent_dialog.h"
#include "app/core/consent/write_consent_gate.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "plugins/cloud_api/cloud_error.h"
#include "plugins/cloud_api/cloud_firestore.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace corvalis;

namespace {

// The opt-in is a device-local setting: nothing here may reach the cloud.
class OfflineFirestore : public cloud::CloudFirestore {
public:
    // fail() throws, so the co_return below is never reached, but it is what makes this function a
    // coroutine. The exception is therefore kept in the returned task and comes out at the
    // caller's co_await, not at the call itself. The other Task overrides rely on the same thing.
    QCoro::Task<cloud::DocumentSnapshot> get(cloud::DocumentPath path) override
    {
        fail();
        co_return cloud::DocumentSnapshot(path);
    }
    QCoro::Task<void> set(cloud::DocumentPath, Json, cloud::SetMode) override
    {
        fail();
        co_return;
    }
    QCoro::Task<void> update(cloud::DocumentPath, Json) override
    {
        fail();
        co_return;
    }
    QCoro::Task<void> remove(cloud::DocumentPath) override
    {
        fail();
        co_return;
    }
    QCoro::Task<cloud::QuerySnapshot> runQuery(cloud::Query) override
    {
        fail();
        co_return cloud::QuerySnapshot {};
    }
    QCoro::Task<void> commit(cloud::WriteBatch) override
    {
        fail();
        co_return;
    }
    // Listening yields no listener and is not counted, so `calls` covers the reads and writes
    // above only.
    cloud::DocumentListener* listenDocument(cloud::DocumentPath, QObject*) override { return nullptr; }
    cloud::QueryListener* listenQuery(cloud::Query, QObject*) override { return nullptr; }

    // Raised before fail() throws, so a call shows up in cleanup() even when the code that made it
    // swallows the CloudError.
    int calls = 0;

private:
    void fail()
    {
        ++calls;
        throw cloud::CloudError(QStringLiteral("unavailable"), QStringLiteral("offline"));
    }
};

// Outcome of one gate run: capture() fills `value` when the task returns and `error` when it
// throws. Both stay empty when throughDialog() gives up early, and comparing such a `value` with
// true or false then fails the test.
struct Answer {
    std::optional<bool> value;
    std::optional<QString> error;
};

// Takes the task by value so that this coroutine's frame owns it while it is suspended; the
// callers pass temporaries. Only exceptions derived from std::exception become an `error`; others
// travel on to whoever awaits this task.
QCoro::Task<Answer> capture(QCoro::Task<bool> task)
{
    Answer answer;
    try {
        answer.value = co_await std::move(task);
    } catch (const std::exception& e) {
        answer.error = QString::fromUtf8(e.what());
    }
    co_return answer;
}

} // namespace

class TestWriteConsent : public QObject {
    Q_OBJECT

private:
    // Each object is declared after the ones it is built on. Members are destroyed in reverse, so
    // the store goes before its key-value store, and the folder goes last.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ManualClock> clock_;
    std::unique_ptr<InMemorySecureStore> secure_;
    std::unique_ptr<OfflineFirestore> db_;
    std::unique_ptr<UserDataSyncRepository> sync_;
    std::unique_ptr<KeyValueStore> kv_;
    std::unique_ptr<SavedPrefsStore> store_;
    // Looked at by the callback that init() gives to kv_, so setting it to true in the middle of a
    // test makes the writes from then on throw "disk full".
    bool failWrites_ = false;

    // The action texts in the order they were asked about, filled by fakeDialog() and by the hook
    // in screensAnswerThroughTheTestHook(). An empty list means that nobody was asked.
    QStringList asked_;
    bool agree_ = false;

    // Stands in for the dialog. agree_ is read when the gate asks, not when the fake is made, so a
    // test may change it in between. The body never suspends and so finishes within the call,
    // while the lambda that holds `this` is still alive.
    WriteConsentAsk fakeDialog()
    {
        return [this](QWidget*, QString action) -> QCoro::Task<bool> {
            asked_.append(action);
            co_return agree_;
        };
    }

    // Runs the gate to its end and blocks until then. The context may stay null because neither
    // the fake nor the test hook needs a window. An empty `ask` leaves the question to
    // WriteConsentDialog.
    Answer gate(const QString& action, WriteConsentAsk ask, QWidget* context = nullptr)
    {
        return QCoro::waitFor(capture(ensureWriteFeaturesConsent(context, *store_, action, std::move(ask))));
    }

    // Opens a second KeyValueStore on the same folder, so the value is what was really written and
    // not what store_ holds in memory. nullopt means the key was never written, which is different
    // from a stored false.
    std::optional<bool> storedOptIn() const
    {
        KeyValueStore reread(dir_->path());
        return reread.getBool(store_->keyFor(prefs_keys::writeFeatures));
    }

    // Runs the gate with the real dialog over a shown window and hands the dialog to `act`.
    Answer throughDialog(const QString& action, const std::function<void(WriteConsentDialog*)>& act)
    {
        // Gives up with an empty Answer where a test slot would use QVERIFY, since that macro
        // returns without a value and cannot be used in a function that returns one.
        QWidget window;
        window.resize(800, 600);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {};
        // A QCoro task starts at once and runs to its first suspension. When this line returns,
        // the dialog is already open under the window and the gate waits for an answer.
        QCoro::Task<Answer> running = capture(ensureWriteFeaturesConsent(&window, *store_, action));
        WriteConsentDialog* dialog = window.findChild<WriteConsentDialog*>();
        if (!dialog || !dialog->isVisible())
            return {};
        act(dialog);
        // `act` has given the answer by now; waiting runs the event loop so that the suspended
        // gate can resume and store it.
        return QCoro::waitFor(std::move(running));
    }

private slots:
    // Runs before every test and every data row, so no opt-in carries over from one to the next.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        clock_ = std::make_unique<ManualClock>();
        secure_ = std::make_unique<InMemorySecureStore>();
        db_ = std::make_unique<OfflineFirestore>();
        sync_ = std::make_unique<UserDataSyncRepository>(*db_);
        failWrites_ = false;
        kv_ = std::make_unique<KeyValueStore>(dir_->path(), [this] {
            if (failWrites_)
                throw KeyValueStoreError("disk full");
        });
        store_ = std::make_unique<SavedPrefsStore>(*sync_, *secure_, *kv_, *clock_);
        QCoro::waitFor(store_->init());
        asked_.clear();
        agree_ = false;
        // The hook is static and outlives the test object's other state, so it is cleared here and
        // again in cleanup(). A leftover hook would answer in place of the real dialog.
        WriteConsentDialog::setTestHook({});
    }

    // Users go before what they use. db_ is kept until the end so that calls made while the store
    // is being torn down are counted too.
    void cleanup()
    {
        WriteConsentDialog::setTestHook({});
        store_.reset();
        kv_.reset();
        sync_.reset();
        QCOMPARE(db_->calls, 0);
    }

    // agree_ is false here, so a true answer can only come from the stored opt-in.
    void alreadyOptedInAsksNothing()
    {
        // capture() accepts only Task<bool>, hence the wrapper that returns true after the setter.
        // The temporary lambda holds `this` for the coroutine and lives until the full expression
        // ends, which is after waitFor() has returned.
        QVERIFY(!QCoro::waitFor(capture([this]() -> QCoro::Task<bool> {
            co_await store_->setWriteFeaturesEnabled(true);
            co_return true;
        }()))
                     .error);
        const Answer answer = gate(QStringLiteral("reply"), fakeDialog());
        QCOMPARE(answer.value, std::optional(true));
        QVERIFY(asked_.isEmpty());
    }

    void agreeingTurnsTheOptInOn()
    {
        agree_ = true;
        const Answer answer = gate(QStringLiteral("moderate chat"), fakeDialog());
        QCOMPARE(answer.value, std::optional(true));
        QCOMPARE(asked_, QStringList { "moderate chat" });
        QVERIFY(store_->writeFeaturesEnabled());
        // The line above checks the value in memory, this one the value on disk.
        QCOMPARE(storedOptIn(), std::optional(true));

        // From now on the gate lets every write through without asking.
        agree_ = false;
        // The fake would now decline, so true proves that the gate went by the stored opt-in.
        QCOMPARE(gate(QStringLiteral("subscribe"), fakeDialog()).value, std::optional(true));
        QCOMPARE(asked_.size(), 1);
    }

    // Declining is an ordinary false, not an error. It leaves the key absent instead of writing
    // false, and the next write asks again with its own action text.
    void decliningChangesNothingAndAsksAgain()
    {
        const Answer first = gate(QStringLiteral("like this video"), fakeDialog());
        QCOMPARE(first.value, std::optional(false));
        QVERIFY(!first.error);
        QVERIFY(!store_->writeFeaturesEnabled());
        QCOMPARE(storedOptIn(), std::nullopt);

        QCOMPARE(gate(QStringLiteral("auto-post messages"), fakeDialog()).value, std::optional(false));
        QCOMPARE(asked_, (QStringList { "like this video", "auto-post messages" }));
    }

    void failedStoreReachesTheCaller()
    {
        agree_ = true;
        // Set only after init() has finished, so the store loads normally and it is saving the
        // agreed opt-in that fails.
        failWrites_ = true;
        const Answer answer = gate(QStringLiteral("reply"), fakeDialog());
        QVERIFY(answer.error);
        QVERIFY(answer.error->contains(QStringLiteral("disk full")));
    }

    void screensAnswerThroughTheTestHook()
    {
        WriteConsentDialog::setTestHook([this](const QString& action) {
            asked_.append(action);
            return true;
        });
        // With no ask function and no context, the hook alone supplies the answer; agreeing
        // through it stores the opt-in just as the dialog does.
        QCOMPARE(gate(QStringLiteral("unsubscribe"), {}).value, std::optional(true));
        QCOMPARE(asked_, QStringList { "unsubscribe" });
        QVERIFY(store_->writeFeaturesEnabled());
    }

    void dialogTexts()
    {
        // The action is spliced into the introduction: "moderate chat" gives "To moderate chat,
        // Corvalis needs permission…". The dialog needs neither a parent nor to be shown for its
        // texts to be read.
        WriteConsentDialog dialog(QStringLiteral("moderate chat"));
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("Enable posting & moderation"));
        QCOMPARE(dialog.introLabel()->text(),
            QStringLiteral(
                "To moderate chat, Corvalis needs permission to act on YouTube as you. Here’s exactly "
                "how that permission is used:"));
        QStringList icons;
        QStringList texts;
        // Icons and texts are separate lists matched by position, so a use that is added or moved
        // has to change in both. The pixmap check catches an icon name that draws nothing.
        for (QLabel* icon : dialog.useIcons()) {
            icons.append(icon->objectName());
            QVERIFY(!icon->pixmap().isNull());
        }
        for (QLabel* text : dialog.useLabels())
            texts.append(text->text());
        QCOMPARE(icons, (QStringList { "reply", "shield", "thumb_up", "subscriptions", "schedule_send" }));
        QCOMPARE(texts,
            (QStringList {
                QStringLiteral("Reply — post a chat message as you."),
                QStringLiteral(
                    "Moderate — delete a message, or time out / ban a user, but only on streams where "
                    "you’re the owner or a moderator."),
                QStringLiteral(
                    "Like — like (or un-like) the video you’re watching, including auto-like if you "
                    "switch it on."),
                QStringLiteral("Subscribe — subscribe to or unsubscribe from a channel."),
                QStringLiteral("Auto-post — post your scheduled messages during a live, only while you’re "
                               "watching and only when you arm it."),
            }));
        QCOMPARE(dialog.scopeNoteLabel()->text(),
            QStringLiteral(
                "Google will show a broad “manage your YouTube account” request. That’s because "
                "YouTube provides no narrower permission for posting, rating or subscribing — it’s "
                "the only scope that allows them. Corvalis only ever uses it for the actions above, "
                "always started by you, and never touches your videos, playlists or account "
                "settings."));
        QCOMPARE(dialog.revokeLabel()->text(),
            QStringLiteral(
                "You can turn this off anytime in Profile, and revoke access in your Google Account."));
        QCOMPARE(dialog.notNowButton()->text(), QStringLiteral("Not now"));
        // As shown: a button's "&&" is one "&" on screen.
        QCOMPARE(dialog.enableButton()->text(), QStringLiteral("Enable && continue"));
    }

    void dialogAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("agreed");
        // Only the enable button agrees; every other way of closing the dialog counts as
        // declining.
        QTest::newRow("Enable & continue") << "enable" << true;
        QTest::newRow("Not now") << "notNow" << false;
        QTest::newRow("click outside") << "outside" << false;
        QTest::newRow("Escape") << "escape" << false;
    }

    void dialogAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, agreed);
        const Answer answer = throughDialog(QStringLiteral("reply"), [&](WriteConsentDialog* dialog) {
            if (how == QLatin1String("enable")) {
                QTest::mouseClick(dialog->enableButton(), Qt::LeftButton);
            } else if (how == QLatin1String("notNow")) {
                QTest::mouseClick(dialog->notNowButton(), Qt::LeftButton);
            } else if (how == QLatin1String("outside")) {
                // The dialog's parent is the overlay that covers the window. A click at (2, 2)
                // lands in its top left corner, away from the card.
                QWidget* overlay = dialog->parentWidget();
                QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(2, 2));
            } else {
                // Any `how` not named above ends here, so a new data row needs its own branch.
                QTest::keyClick(dialog->parentWidget(), Qt::Key_Escape);
            }
        });
        QCOMPARE(answer.value, std::optional(agreed));
        // A declined row must leave the opt-in off, as well as answer false.
        QCOMPARE(store_->writeFeaturesEnabled(), agreed);
    }

    // The card fits a short window: the uses scroll instead of running off the screen.
    void dialogFitsAShortWindow()
    {
        QWidget window;
        window.resize(500, 260);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoro::Task<Answer> running
            = capture(ensureWriteFeaturesConsent(&window, *store_, QStringLiteral("reply")));
        auto* dialog = window.findChild<WriteConsentDialog*>();
        QVERIFY(dialog);
        // The geometry is relative to the parent overlay, and bottom() is y + height - 1, so in a
        // window 260 high the largest value that passes is 259.
        QVERIFY(dialog->geometry().bottom() < window.height());
        QVERIFY(dialog->enableButton()->isVisible());
        // The content must be taller than the visible part, or the window was not short enough to
        // test scrolling at all.
        QVERIFY(dialog->scrollArea()->widget()->height() > dialog->scrollArea()->viewport()->height());
        // Answering lets the suspended gate finish before the window and the store go away.
        QTest::mouseClick(dialog->notNowButton(), Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(std::move(running)).value, std::optional(false));
    }
};

QTEST_MAIN(TestWriteConsent)
#include "tst_write_consent.moc"
