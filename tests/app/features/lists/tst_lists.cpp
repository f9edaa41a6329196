/*
 * Drives the list screens and the plain rule functions behind them with Qt Test. Rule cases are
 * table-driven: a slot ending in _data fills rows, and the slot of the same name runs once for
 * each row. Screen cases build a Fixture, put one screen in its window, click and type as a user
 * would, then compare both the store and the rows on show. Prompts and confirmations are answered
 * through hooks set on the dialog classes, which cleanup resets after each run. Setup waits for
 * the store's coroutines with QCoro::waitFor, while checks that follow a click poll with the QTRY_
 * macros, because the write may finish after the click returns.
 */
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_client.h"
#include "app/features/lists/favourites_screen.h"
#include "app/features/lists/hidden_users_screen.h"
#include "app/features/lists/layout_presets_screen.h"
#include "app/features/lists/list_page.h"
#include "app/features/lists/list_rules.h"
#include "app/features/lists/scheduled_messages_screen.h"
#include "app/features/lists/watch_lists_screen.h"
#include "app/features/peltaro_admin/peltaro_alert_consumer.h"
#include "hollin_design/hollin_switch.h"
#include "hollin_design/hollin_themes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/text_prompt_dialog.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_http_server.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTask>

using namespace corvalis;
using namespace corvalis::testing;

// Test tables keep their cells by metatype, so the optional types are declared here. The macro
// specialises a Qt template and has to stand outside any namespace, ahead of the first use as a
// column.
Q_DECLARE_METATYPE(std::optional<ScheduledMessage>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Builds a rule with a fixed id and text, so two rules made from the same numbers compare equal
// and the dialog rows can type "Hello" to leave the text as it was. Both times are set whatever
// the kind, which lets a row show that the time of the other kind is ignored or replaced.
ScheduledMessage rule(ScheduleKind kind, qint64 every, qint64 at, bool enabled = true)
{
    ScheduledMessage message;
    message.id = QStringLiteral("hello");
    message.text = QStringLiteral("Hello");
    message.kind = kind;
    message.everySeconds = every;
    message.atElapsedSeconds = at;
    message.enabled = enabled;
    return message;
}

// The channel id is derived from the title, so channels with different titles get different ids.
// With an empty subscriptionId the field keeps its default, which is how the "No id" entry of the
// unsubscribe case is made.
SubscribedChannel channel(const QString& title, const QString& subscriptionId = {})
{
    SubscribedChannel c;
    c.channelId = QStringLiteral("UC-") + title;
    c.title = title;
    if (!subscriptionId.isEmpty())
        c.subscriptionId = subscriptionId;
    return c;
}

// Keeps the order of the list, so one comparison checks both which channels are left and how they
// are sorted.
QStringList titles(const QList<SubscribedChannel>& channels)
{
    QStringList out;
    for (const SubscribedChannel& c : channels)
        out.append(c.title);
    return out;
}

// Returns the first visible match in the object tree, or null when there is none. The tooltip is
// compared as well because an icon button may carry its name there. The window must already be
// shown, since isVisible is false for any widget under a hidden parent. Where several rows have
// the same button, the callers expect the one in the first row.
template <typename T> T* findButton(QWidget* in, const QString& text)
{
    for (T* button : in->findChildren<T*>()) {
        if (button->isVisible() && (button->text() == text || button->toolTip() == text))
            return button;
    }
    return nullptr;
}

// Titles come in the order of the object tree, not by position on screen. isVisibleTo asks whether
// a row would show if the given widget were shown, so rows that are hidden themselves are left out
// without the window having to be open.
QStringList rowTitles(QWidget* in)
{
    QStringList out;
    for (ListRow* row : in->findChildren<ListRow*>()) {
        if (row->isVisibleTo(in))
            out.append(row->titleLabel()->text());
    }
    return out;
}

// Matches the start of a label, so callers can leave out a tail that varies. Labels at any depth
// count, including those inside rows.
bool showsText(QWidget* in, const QString& start)
{
    for (QLabel* label : in->findChildren<QLabel*>()) {
        if (label->isVisibleTo(in) && label->text().startsWith(start))
            return true;
    }
    return false;
}

// A signed-in user's store and a window to show a screen in.
struct Fixture {
    // The directory is a member and so exists before this body runs, which lets the key-value
    // store open in it. Waiting for the load means a case starts with user u1's data in place and
    // can call the store at once.
    Fixture()
    {
        kv = std::make_unique<KeyValueStore>(dir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        QCoro::waitFor(store->loadForUser(QStringLiteral("u1")));
    }

    // The layout makes the window the parent of the screen, so the window deletes it and the
    // returned reference holds as long as the fixture does. Call it once per fixture: a widget
    // takes one layout.
    template <typename Screen> Screen& show(Screen* screen)
    {
        window.resize(700, 900);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        window.show();
        return *screen;
    }

    // Members are destroyed from the bottom up. The window goes first, with the screen it owns,
    // then the store the screen was given, then the key-value store, and the directory last, after
    // its user is gone. Moving a member up or down can leave a reference to something already
    // destroyed.
    QTemporaryDir dir;
    ManualClock clock;
    MemoryFirestore firestore;
    // Takes a reference to the Firestore fake, so it has to be declared after it.
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    QWidget window;
};

} // namespace

// Qt Test runs the private slots in the order they are declared. Its own hooks are the exception:
// initTestCase runs once before the others, and init and cleanup run around each row of a table,
// not just around each function.
class TstLists : public QObject {
    Q_OBJECT

private slots:
    // In the kit's look, whose fonts are sized in pixels: a screen that scaled a font by its point size
    // would set a size of -1 and keep the default one.
    void initTestCase()
    {
        // The look is shared by the whole process, so the cases that follow run in the light one.
        // aRowIconFollowsTheLook switches to dark and puts light back at its end.
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    }

    // Warning patterns are dropped when a test function ends, so the pattern is set again here
    // before each run instead of once in initTestCase.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("Point size <= 0"))); }

    // A row's leading icon takes the new look's text colour when the look changes, as the row's texts do.
    void aRowIconFollowsTheLook()
    {
        using hollin::HollinThemeMode;
        using hollin::HollinThemes;
        // The label is made without a parent, so the test has to own it.
        std::unique_ptr<QLabel> icon(rowIcon(QStringLiteral("repeat")));
        // Reads the icon's colour from its most opaque pixel, as the soft edges of a drawn shape
        // are partly transparent. The isValid test lets the first pixel in: an unset QColor
        // already reports alpha 255, so nothing could exceed it. The pixmap is read anew on each
        // call, which is what shows a change of look.
        const auto inkOf = [&icon] {
            const QImage picture = icon->pixmap().toImage();
            QColor ink;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (const QColor c = picture.pixelColor(x, y); c.alpha() > ink.alpha() || !ink.isValid())
                        ink = c;
            // rgb() drops the alpha, so a pixel that is not fully opaque still compares by its
            // colour alone.
            return QColor(ink.rgb());
        };
        const QColor lightInk = hollin::role(hollin::ColourRole::onSurface);
        QCOMPARE(inkOf().name(), lightInk.name());
        HollinThemes::apply(HollinThemes::forMode(HollinThemeMode::dark));
        const QColor darkInk = hollin::role(hollin::ColourRole::onSurface);
        // If both looks had the same text colour, the next check would pass for an icon that was
        // not recoloured at all.
        QVERIFY(darkInk != lightInk);
        QCOMPARE(inkOf().name(), darkInk.name());
        HollinThemes::apply(HollinThemes::forMode(HollinThemeMode::light));
        QCOMPARE(inkOf().name(), lightInk.name());
    }

    void cleanup()
    {
        // The hooks belong to the classes and outlive the case that set them, while their lambdas
        // hold references to that case's local variables. Emptying them here, which happens after
        // a failed check too, keeps a later case from calling into variables that are gone.
        ConfirmDialog::setTestHook({});
        TextPromptDialog::setTestHook({});
    }

    void describeReadsTheSchedule_data()
    {
        // A once rule is read from its elapsed time and a repeat rule from its interval, so the
        // other number in each row must not appear in the text. For example, 125 with an interval
        // of 600 reads 2m 05s, as 2 × 60 + 5 = 125.
        QTest::addColumn<ScheduledMessage>("rule");
        QTest::addColumn<QString>("expected");
        QTest::newRow("once, seconds padded")
            << rule(ScheduleKind::once, 600, 125) << QStringLiteral("Once at 2m 05s into the stream");
        QTest::newRow("once at the start")
            << rule(ScheduleKind::once, 600, 0) << QStringLiteral("Once at 0m 00s into the stream");
        // 59 × 60 + 59 = 3599, the last second before a full hour.
        QTest::newRow("once, two-digit seconds")
            << rule(ScheduleKind::once, 600, 3599) << QStringLiteral("Once at 59m 59s into the stream");
        // An interval of whole minutes is written short: 600 / 60 leaves no remainder, so it reads
        // "10 min". With a remainder both parts are written, and unlike the once form the seconds
        // get no leading zero: 65 gives "1m 5s".
        QTest::newRow("repeat, whole minutes")
            << rule(ScheduleKind::repeat, 600, 300) << QStringLiteral("Every 10 min while live");
        QTest::newRow("repeat, one minute")
            << rule(ScheduleKind::repeat, 60, 300) << QStringLiteral("Every 1 min while live");
        QTest::newRow("repeat, seconds unpadded")
            << rule(ScheduleKind::repeat, 65, 300) << QStringLiteral("Every 1m 5s while live");
        QTest::newRow("repeat, half minutes")
            << rule(ScheduleKind::repeat, 90, 300) << QStringLiteral("Every 1m 30s while live");
    }

    void describeReadsTheSchedule()
    {
        QFETCH(ScheduledMessage, rule);
        QFETCH(QString, expected);
        QCOMPARE(describeSchedule(rule), expected);
    }

    void ruleDialogMapsItsStateToTheRule_data()
    {
        QTest::addColumn<std::optional<ScheduledMessage>>("original");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind"); // -1 keeps the opening kind
        QTest::addColumn<QString>("minutes"); // empty keeps the opening value
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<std::optional<ScheduledMessage>>("expected");
        QTest::addColumn<bool>("floorWarning");

        // Sets just the id and the text. The other fields keep the defaults of ScheduledMessage,
        // so the row also checks that an untouched dialog gives those same defaults. The id "new"
        // is a placeholder: the screen case below checks that the stored rule has another one.
        ScheduledMessage fresh;
        fresh.id = QStringLiteral("new");
        fresh.text = QStringLiteral("Like!");
        // The typed text has spaces on both sides and the expected text has none, so the draft's
        // text is trimmed.
        QTest::newRow("new rule unchanged")
            << std::optional<ScheduledMessage>() << QStringLiteral("  Like! ") << -1 << QString() << QString()
            << std::optional<ScheduledMessage>(fresh) << false;
        // Trimming leaves nothing, and the result is an empty optional instead of a rule with no
        // text.
        QTest::newRow("blank text cannot be saved")
            << std::optional<ScheduledMessage>() << QStringLiteral("   ") << -1 << QString() << QString()
            << std::optional<ScheduledMessage>() << false;

        // Typing 2 and 0 gives 2 × 60 + 0 = 120 as the elapsed time. The interval is expected to
        // be 600, not the 90 of the original rule, so a change of kind does not carry the old
        // interval along.
        ScheduledMessage toOnce = rule(ScheduleKind::once, 600, 120);
        QTest::newRow("repeat switched to once at 2 minutes")
            << std::optional<ScheduledMessage>(rule(ScheduleKind::repeat, 90, 45)) << QStringLiteral("Hello")
            << int(ScheduleKind::once) << QStringLiteral("2") << QStringLiteral("0")
            << std::optional<ScheduledMessage>(toOnce) << false;

        // Nothing is changed in the dialog, so this also checks the round trip of the time: 125
        // opens as 2 and 5 and is put together as 125 again.
        ScheduledMessage off = rule(ScheduleKind::once, 600, 125, false);
        QTest::newRow("a switched-off rule stays off")
            << std::optional<ScheduledMessage>(off) << QStringLiteral("Hello") << -1 << QString() << QString()
            << std::optional<ScheduledMessage>(off) << false;

        // "ten" counts as 0 minutes, so the interval is 0 × 60 + 30 = 30. That brings up the floor
        // warning, yet a rule still comes out: the warning does not block the result. The elapsed
        // time of 300 is kept from the original.
        ScheduledMessage garbled = rule(ScheduleKind::repeat, 30, 300);
        QTest::newRow("minutes that do not parse count as 0")
            << std::optional<ScheduledMessage>(rule(ScheduleKind::repeat, 600, 300))
            << QStringLiteral("Hello") << -1 << QStringLiteral("ten") << QStringLiteral("30")
            << std::optional<ScheduledMessage>(garbled) << true;
    }

    void ruleDialogMapsItsStateToTheRule()
    {
        QFETCH(std::optional<ScheduledMessage>, original);
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, minutes);
        QFETCH(QString, seconds);
        QFETCH(std::optional<ScheduledMessage>, expected);
        QFETCH(bool, floorWarning);

        QWidget window;
        window.resize(600, 800);
        // Both the window and the dialog are shown because the warning is checked with isVisible,
        // which would be false under a hidden parent whatever its own state.
        window.show();
        EditRuleDialog dialog(original, &window);
        dialog.show();
        // Selecting the opening text first makes the typed text replace it instead of adding to
        // it.
        dialog.messageField()->selectAll();
        QTest::keyClicks(dialog.messageField(), text);
        // Just the switch to once is ever clicked. The value -1 leaves the kind the dialog opened
        // with.
        if (kind == int(ScheduleKind::once))
            QTest::mouseClick(dialog.onceButton(), Qt::LeftButton);
        // Empty means the field is left alone, which is how the rows test the opening values. A
        // field that is filled has to be cleared first, or the digits would join those already
        // there.
        if (!minutes.isEmpty()) {
            dialog.minutesField()->clear();
            QTest::keyClicks(dialog.minutesField(), minutes);
        }
        if (!seconds.isEmpty()) {
            dialog.secondsField()->clear();
            QTest::keyClicks(dialog.secondsField(), seconds);
        }
        QCOMPARE(dialog.floorWarningLabel()->isVisible(), floorWarning);
        // Goes through the draft instead of the save button, so the blank-text row can be compared
        // too: there the result is an empty optional.
        QCOMPARE(ruleFromDraft(original, dialog.draft()), expected);
    }

    void ruleDialogOpensFromTheRule_data()
    {
        QTest::addColumn<std::optional<ScheduledMessage>>("original");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QString>("prompt");
        // With no original the dialog opens as a repeat rule of 10 minutes and 0 seconds, which is
        // the 600 that the other rows use as an interval.
        QTest::newRow("new rule: every 10 minutes")
            << std::optional<ScheduledMessage>() << QStringLiteral("10") << QStringLiteral("0")
            << QStringLiteral("Post every…");
        // The fields come from the elapsed time for once and from the interval for repeat. Here
        // 125 splits into 2 and 5, and the interval of 600 must not show. In the next row 90
        // splits into 1 and 30, and the elapsed time of 7 must not show. The fields hold seconds
        // without a leading zero.
        QTest::newRow("once at 125 s")
            << std::optional<ScheduledMessage>(rule(ScheduleKind::once, 600, 125)) << QStringLiteral("2")
            << QStringLiteral("5") << QStringLiteral("Post once, this long after the stream connects…");
        QTest::newRow("repeat every 90 s")
            << std::optional<ScheduledMessage>(rule(ScheduleKind::repeat, 90, 7)) << QStringLiteral("1")
            << QStringLiteral("30") << QStringLiteral("Post every…");
    }

    void ruleDialogOpensFromTheRule()
    {
        QFETCH(std::optional<ScheduledMessage>, original);
        QFETCH(QString, minutes);
        QFETCH(QString, seconds);
        QFETCH(QString, prompt);
        // The dialog is not shown, as reading texts does not depend on visibility.
        EditRuleDialog dialog(original);
        QCOMPARE(dialog.minutesField()->text(), minutes);
        QCOMPARE(dialog.secondsField()->text(), seconds);
        QCOMPARE(dialog.promptLabel()->text(), prompt);
        // Relies on the heading being the first label that findChild comes to. A label placed
        // ahead of it in the dialog would break this check.
        QCOMPARE(dialog.findChild<QLabel*>()->text(),
            original ? QStringLiteral("Edit message") : QStringLiteral("Add message"));
    }

    void scheduledMessagesScreenAddsSwitchesAndRemoves()
    {
        Fixture f;
        auto& screen = f.show(new ScheduledMessagesScreen(*f.store));
        QVERIFY(showsText(&screen, QStringLiteral("No scheduled messages yet.")));

        QTest::mouseClick(screen.floatingButton(), Qt::LeftButton);
        // The click returns while the dialog is still open, so it can be looked up under the
        // window and filled in.
        auto* dialog = f.window.findChild<EditRuleDialog*>();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->messageField(), QStringLiteral("Remember to like!"));
        // The minutes stay at the opening 10, so the saved interval is 10 × 60 + 30 = 630.
        dialog->secondsField()->clear();
        QTest::keyClicks(dialog->secondsField(), QStringLiteral("30"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(f.store->scheduledMessages().size(), 1);
        const ScheduledMessage stored = f.store->scheduledMessages().first();
        QCOMPARE(stored.everySeconds, 630);
        // The dialog's placeholder id must be replaced on saving, or two new rules would share one
        // id.
        QVERIFY(stored.id != QStringLiteral("new"));
        QTRY_VERIFY(showsText(&screen, QStringLiteral("Every 10m 30s while live")));

        auto* enabled = screen.body()->findChild<hollin::HollinSwitch*>();
        QVERIFY(enabled && enabled->isChecked());
        QTest::mouseClick(enabled, Qt::LeftButton);
        QTRY_VERIFY(!f.store->scheduledMessages().first().enabled);
        // Switching a rule off has to update the stored one. A count of 2 would mean it had been
        // added again.
        QCOMPARE(f.store->scheduledMessages().size(), 1);

        // The button is looked up afresh after the change of the store, not kept from before, as
        // the list may have been rebuilt in between.
        QTRY_VERIFY(findButton<QToolButton>(screen.body(), QStringLiteral("Remove")));
        QTest::mouseClick(findButton<QToolButton>(screen.body(), QStringLiteral("Remove")), Qt::LeftButton);
        QTRY_VERIFY(f.store->scheduledMessages().isEmpty());
        QTRY_VERIFY(showsText(&screen, QStringLiteral("No scheduled messages yet.")));
    }

    void hiddenUsersAreSortedAndUnhidden()
    {
        Fixture f;
        // The names go in out of order, with a capital in one and spaces around the other. The
        // rows below show them trimmed, in lower case and sorted.
        QCoro::waitFor(f.store->hideAuthor(QStringLiteral("Zed")));
        QCoro::waitFor(f.store->hideAuthor(QStringLiteral(" amy ")));
        auto& screen = f.show(new HiddenUsersScreen(*f.store));
        QCOMPARE(rowTitles(screen.body()), (QStringList { QStringLiteral("amy"), QStringLiteral("zed") }));
        // The first Unhide button belongs to the first row, so amy goes and zed stays.
        QTest::mouseClick(findButton<QPushButton>(screen.body(), QStringLiteral("Unhide")), Qt::LeftButton);
        QTRY_COMPARE(rowTitles(screen.body()), QStringList { QStringLiteral("zed") });
        QTest::mouseClick(findButton<QPushButton>(screen.body(), QStringLiteral("Unhide")), Qt::LeftButton);
        QTRY_VERIFY(showsText(&screen, QStringLiteral("No one’s hidden.")));
    }

    void ignoredWordsAreAddedTrimmedAndRemoved()
    {
        Fixture f;
        auto& screen = f.show(new IgnoredWordsScreen(*f.store));
        QVERIFY(showsText(&screen, QStringLiteral("No ignored words yet.")));
        QPushButton* add = findButton<QPushButton>(&screen, QStringLiteral("Add"));
        QTest::mouseClick(add, Qt::LeftButton); // blank: nothing
        QVERIFY(f.store->ignoredTopics().isEmpty());

        QTest::keyClicks(screen.wordField(), QStringLiteral("  Zebra "));
        QTest::mouseClick(add, Qt::LeftButton);
        // The emptied field is the sign that the word was taken. Typing the next word before that
        // could mix it with the old text or have it cleared away.
        QTRY_COMPARE(screen.wordField()->text(), QString());
        QTest::keyClicks(screen.wordField(), QStringLiteral("apple"));
        // Return has to do the same as the Add button.
        QTest::keyClick(screen.wordField(), Qt::Key_Return);
        QTRY_COMPARE(
            rowTitles(screen.body()), (QStringList { QStringLiteral("apple"), QStringLiteral("zebra") }));

        // The same word in capitals is a duplicate. The field is emptied as after any other word,
        // but the store stays at two, so an empty field alone does not prove that something was
        // added.
        QTest::keyClicks(screen.wordField(), QStringLiteral("APPLE"));
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_COMPARE(screen.wordField()->text(), QString());
        QCOMPARE(f.store->ignoredTopics().size(), 2);

        QTest::mouseClick(findButton<QPushButton>(screen.body(), QStringLiteral("Remove")), Qt::LeftButton);
        QTRY_COMPARE(rowTitles(screen.body()), QStringList { QStringLiteral("zebra") });
    }

    void layoutPresetsSaveApplyRenameAndDelete()
    {
        Fixture f;
        auto& screen = f.show(new LayoutPresetsScreen(*f.store));
        QVERIFY(showsText(&screen, QStringLiteral("No saved layouts yet.")));

        QStringList asked;
        std::optional<QString> answer = QStringLiteral("   ");
        // The hook captures by reference, so setting the answer later changes what the next prompt
        // returns without setting the hook again. The titles are collected to tell the save prompt
        // from the rename prompt.
        TextPromptDialog::setTestHook([&](const TextPromptRequest& request) {
            asked.append(request.title);
            return answer;
        });
        QTest::mouseClick(screen.floatingButton(), Qt::LeftButton);
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first(), QStringLiteral("Save current dashboard"));
        QVERIFY(f.store->layoutPresets().isEmpty()); // blank name: nothing saved

        answer = QStringLiteral(" Q&A view ");
        QTest::mouseClick(screen.floatingButton(), Qt::LeftButton);
        QTRY_COMPARE(f.store->layoutPresets().size(), 1);
        // The name is stored trimmed, and its ampersand must come through to the row unchanged
        // rather than be taken as a shortcut mark.
        QCOMPARE(f.store->layoutPresets().first().name, QStringLiteral("Q&A view"));
        QTRY_COMPARE(rowTitles(screen.body()), QStringList { QStringLiteral("Q&A view") });

        // Finds the menu entry by its data, not its label, and searches afresh on each call
        // because the rows can change after each store update. A preset must be on show, since the
        // menu is reached through its Options button. Returns null when no entry has that value.
        auto menuAction = [&](const QString& value) -> QAction* {
            QToolButton* more = findButton<QToolButton>(screen.body(), QStringLiteral("Options"));
            for (QAction* action : more->menu()->actions())
                if (action->data().toString() == value)
                    return action;
            return nullptr;
        };
        answer = QStringLiteral("Mods");
        menuAction(QStringLiteral("rename"))->trigger();
        QTRY_COMPARE(f.store->layoutPresets().first().name, QStringLiteral("Mods"));
        QCOMPARE(asked.last(), QStringLiteral("Rename layout"));

        QList<ConfirmRequest> confirms;
        // The first delete is refused and the second accepted, so the case covers both answers
        // with one hook.
        bool yes = false;
        ConfirmDialog::setTestHook([&](const ConfirmRequest& request) {
            confirms.append(request);
            return yes;
        });
        QTRY_VERIFY(menuAction(QStringLiteral("delete")));
        menuAction(QStringLiteral("delete"))->trigger();
        QCOMPARE(confirms.size(), 1);
        QCOMPARE(confirms.first().title, QStringLiteral("Delete “Mods”?"));
        // A refused confirmation must leave the preset in the store.
        QCOMPARE(f.store->layoutPresets().size(), 1);
        yes = true;
        menuAction(QStringLiteral("delete"))->trigger();
        QTRY_VERIFY(f.store->layoutPresets().isEmpty());
        QTRY_VERIFY(showsText(&screen, QStringLiteral("No saved layouts yet.")));
    }

    void suggestionsKeepTwentyNonMembersMatchingTheQuery_data()
    {
        QTest::addColumn<QStringList>("cache");
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QStringList many;
        for (int i = 0; i < 25; ++i)
            many.append(QStringLiteral("Channel %1").arg(i));
        // Of the 25 titles, Channel 0 to Channel 19 are expected. They keep the cache's order and
        // are not sorted by name.
        QTest::newRow("at most 20, in cache order") << many << QStringList() << QString() << many.mid(0, 20);
        QTest::newRow("members are left out whatever their case")
            << QStringList { QStringLiteral("Abba Live"), QStringLiteral("Crab") }
            << QStringList { QStringLiteral("abba live") } << QString()
            << QStringList { QStringLiteral("Crab") };
        // The query becomes "ab" after trimming and is found in "Abba Live" and inside "Crab
        // Shack". "A B C" is left out because its spaces count.
        QTest::newRow("query matches inside, any case, trimmed")
            << QStringList { QStringLiteral("Abba Live"), QStringLiteral("Crab Shack"),
                   QStringLiteral("A B C") }
            << QStringList() << QStringLiteral(" AB ")
            << QStringList { QStringLiteral("Abba Live"), QStringLiteral("Crab Shack") };
        // Members are dropped before the limit is applied: with channels 0 and 1 gone, the result
        // is the 20 titles from Channel 2 to Channel 21. Cutting to 20 first would leave 18.
        QStringList withMembers = many;
        QTest::newRow("members do not count toward the 20")
            << withMembers << QStringList { QStringLiteral("channel 0"), QStringLiteral("channel 1") }
            << QString() << many.mid(2, 20);
    }

    void suggestionsKeepTwentyNonMembersMatchingTheQuery()
    {
        QFETCH(QStringList, cache);
        QFETCH(QStringList, members);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QList<SubscribedChannel> channels;
        for (const QString& title : cache)
            channels.append(channel(title));
        NamedWatchList list;
        list.members = members;
        QCOMPARE(titles(peopleSuggestions(channels, query, list)), expected);
    }

    void visibleSearchesAndSorts_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        // A query of spaces counts as no query. The cache in the test below is unsorted, so the
        // expected order has to come from the function.
        QTest::newRow("blank query keeps all, A–Z")
            << QStringLiteral("   ") << true << QStringList { "A B C", "Abba Live", "Crab Shack" };
        QTest::newRow("Z–A") << QString() << false << QStringList { "Crab Shack", "Abba Live", "A B C" };
        QTest::newRow("inside a title, any case")
            << QStringLiteral("AB") << true << QStringList { "Abba Live", "Crab Shack" };
        QTest::newRow("nothing matches") << QStringLiteral("zz") << true << QStringList {};
    }

    void visibleSearchesAndSorts()
    {
        QFETCH(QString, query);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        const QList<SubscribedChannel> cached { channel(QStringLiteral("Crab Shack")),
            channel(QStringLiteral("A B C")), channel(QStringLiteral("Abba Live")) };
        QCOMPARE(titles(visibleSubscriptions(cached, query, ascending)), expected);
    }

    void unsubscribingPrunesEveryEntryOfThatSubscription()
    {
        // Two entries share s1 and both have to go. The entry without a subscription id must stay,
        // so an unset id may not be taken for a match.
        const QList<SubscribedChannel> cached { channel(QStringLiteral("A"), QStringLiteral("s1")),
            channel(QStringLiteral("B"), QStringLiteral("s2")),
            channel(QStringLiteral("A again"), QStringLiteral("s1")), channel(QStringLiteral("No id")) };
        QCOMPARE(titles(withoutSubscription(cached, QStringLiteral("s1"))), (QStringList { "B", "No id" }));
    }

    void bannerNamesTheOwnChannel_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("start");
        QTest::newRow("one") << 1 << std::optional<QString>(QStringLiteral("X"))
                             << QStringLiteral("1 subscription for “X”. Fewer");
        QTest::newRow("many") << 3 << std::optional<QString>(QStringLiteral("X"))
                              << QStringLiteral("3 subscriptions for “X”. Fewer");
        // With no title to name, whether the optional is unset or holds an empty string, there is
        // no banner at all, even though the count is 3.
        QTest::newRow("no own channel") << 3 << std::optional<QString>() << QString();
        QTest::newRow("empty title") << 3 << std::optional<QString>(QString()) << QString();
    }

    void bannerNamesTheOwnChannel()
    {
        QFETCH(int, count);
        QFETCH(std::optional<QString>, title);
        QFETCH(QString, start);
        const QString text = subsSourceBannerText(count, title);
        // An empty start stands for no banner. It needs its own check, because startsWith is true
        // for any text when given an empty string.
        QVERIFY2(start.isEmpty() ? text.isEmpty() : text.startsWith(start), qPrintable(text));
    }

    void watchedChannelsFollowTheEntryRules_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("expected"); // "handleOrId|name"
        QTest::addColumn<bool>("fails");
        QTest::newRow("trimmed name and handle")
            << QByteArray(R"([{"enabled":true,"channelId":"UC1","name":"  Ann  ","handle":"@ann"}])")
            << QStringList { "@ann|Ann" } << false;
        // Just a JSON true counts as enabled. The text "true" and an entry without the key are
        // passed over quietly, without failing the read.
        QTest::newRow("enabled as text or missing is skipped")
            << QByteArray(R"([{"enabled":"true","channelId":"UC1"},{"channelId":"UC2"}])") << QStringList {}
            << false;
        QTest::newRow("no name or handle gives the id")
            << QByteArray(R"([{"enabled":true,"channelId":"UC1"}])") << QStringList { "UC1|UC1" } << false;
        // The fallbacks run in steps: a blank handle gives way to the id, and a blank name then
        // gives way to whatever that step chose. Here that is @h for both parts.
        QTest::newRow("blank name gives the handle")
            << QByteArray(R"([{"enabled":true,"channelId":"UC1","name":"  ","handle":"@h"}])")
            << QStringList { "@h|@h" } << false;
        QTest::newRow("blank handle gives the id")
            << QByteArray(R"([{"enabled":true,"channelId":"UC1","handle":"  "}])")
            << QStringList { "UC1|UC1" } << false;
        QTest::newRow("empty id skipped")
            << QByteArray(R"([{"enabled":true,"channelId":""}])") << QStringList {} << false;
        // An id of the wrong type fails the whole list, even though the first entry is good, while
        // the empty id in the row above just drops its own entry.
        QTest::newRow("numeric id fails the read")
            << QByteArray(R"([{"enabled":true,"channelId":"UC1"},{"enabled":true,"channelId":5}])")
            << QStringList {} << true;
        QTest::newRow("a number among objects fails the read")
            << QByteArray(R"([{"enabled":true,"channelId":"UC1"},3])") << QStringList {} << true;
        // A null answer is read as an empty list, but an object in its place is a format error.
        QTest::newRow("null is empty") << QByteArray("null") << QStringList {} << false;
        QTest::newRow("an object is no list") << QByteArray("{}") << QStringList {} << true;
    }

    void watchedChannelsFollowTheEntryRules()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, expected);
        QFETCH(bool, fails);
        // A row passes in one of two ways. If parsing returns, the row must not be marked as
        // failing and the names must match. If it throws FormatError, the row must be marked as
        // failing, and the expected list is not looked at.
        try {
            QStringList got;
            for (const WatchedChannel& c : PeltaroAlertConsumer::parseWatchedChannels(json::parse(answer)))
                got.append(c.handleOrId + QLatin1Char('|') + c.name);
            QVERIFY(!fails);
            QCOMPARE(got, expected);
        } catch (const json::FormatError&) {
            QVERIFY(fails);
        }
    }

    void favouritesImportFromPeltaro_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("favourites");
        // The test starts with one favourite, @known. The first entry matches it apart from case
        // and is skipped, and UC2 is listed twice but added once, so the notice says 1 and the
        // store ends with 1 + 1 = 2.
        QTest::newRow("adds new ones once, skipping known targets in any case")
            << 200
            << QByteArray(
                   R"([{"enabled":true,"channelId":"UC1","handle":"@KNOWN"},{"enabled":true,"channelId":"UC2","name":"New"},{"enabled":true,"channelId":"UC2","name":"New"}])")
            << QStringLiteral("Added 1 channel from Peltaro.") << 2;
        QTest::newRow("all known") << 200
                                   << QByteArray(R"([{"enabled":true,"channelId":"UC1","handle":"@known"}])")
                                   << QStringLiteral("Your watched channels are already favourites.") << 1;
        QTest::newRow("empty list") << 200 << QByteArray("[]")
                                    << QStringLiteral(
                                           "No watched channels found in Peltaro (or none enabled).")
                                    << 1;
        // Just the start of the notice is compared, since the reason follows the colon. The
        // favourite that was there before must survive the failed import.
        QTest::newRow("service down is told apart") << 503 << QByteArray(R"({"error":"down"})")
                                                    << QStringLiteral("Could not import from Peltaro: ") << 1;
    }

    void favouritesImportFromPeltaro()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, notice);
        QFETCH(int, favourites);
        Fixture f;
        FakeHttpServer peltaro;
        QVERIFY(peltaro.listen());
        peltaro.enqueue(ScriptedResponse::json(status, body));
        // This is the one favourite that the last column of each row counts, and the target that
        // "known" in the row names refers to.
        QCoro::waitFor(f.store->addFavourite(QStringLiteral("Known"), QStringLiteral("@known")));
        ChannelListServices services;
        services.peltaro.baseUrl = peltaro.baseUrl();
        // Declared after the fixture so that it is destroyed first and takes itself off the
        // window. A window destroyed earlier would try to delete this stack object as its child.
        NoticeHost notices(&f.window);
        auto& screen = f.show(new FavouritesScreen(services, *f.store));
        QTest::mouseClick(screen.importButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen.isImporting());
        // The count is one for the 503 row as well, so a failed import is not tried again.
        QCOMPARE(peltaro.requests().size(), 1);
        QCOMPARE(peltaro.requests().first().path, QStringLiteral("/channels"));
        QVERIFY2(notices.currentText().startsWith(notice), qPrintable(notices.currentText()));
        QCOMPARE(f.store->favourites().size(), favourites);
    }

    void favouritesCheckWhoIsLive()
    {
        Fixture f;
        FakeHttpServer backend;
        QVERIFY(backend.listen());
        // Answers by the channel asked for, not by turn, so the case does not depend on the order
        // of the requests. The value is fully decoded because the @ may arrive percent-encoded.
        backend.setHandler([](const RecordedRequest& request) {
            const QString target
                = request.query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded);
            if (target == QLatin1String("@live"))
                return ScriptedResponse::json(200, R"({"videoId":"v1"})");
            if (target == QLatin1String("@off"))
                return ScriptedResponse::json(404, R"({"error":"not live"})");
            return ScriptedResponse::json(403, R"({"error":"quota"})");
        });
        ApiClientOptions options;
        options.baseUrl = backend.baseUrl();
        ApiClient api(options);
        ChatRepository repository(api);
        // The name is the target without its @, so "@live" is stored with the name "live". The
        // order of adding matters: the checks at the end read the stored favourites by position.
        for (const char* target : { "@live", "@off", "@quota" })
            QCoro::waitFor(
                f.store->addFavourite(QString::fromLatin1(target).mid(1), QString::fromLatin1(target)));
        ChannelListServices services;
        services.repository = &repository;
        services.api = &api;
        auto& screen = f.show(new FavouritesScreen(services, *f.store));

        bool yes = false;
        QString asked;
        ConfirmDialog::setTestHook([&](const ConfirmRequest& request) {
            asked = request.text;
            return yes;
        });
        QTest::mouseClick(screen.checkButton(), Qt::LeftButton);
        // The text names the number of favourites, 3, before anything is sent, so the user can
        // tell how much a check will ask for.
        QVERIFY(asked.startsWith(QStringLiteral("This checks each of your 3 favourite channel(s)")));
        QCOMPARE(backend.requests().size(), 0); // refused: nothing sent
        yes = true;
        QTest::mouseClick(screen.checkButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen.isChecking());
        // One request for each favourite: the 404 for the second does not end the run.
        QCOMPARE(backend.requests().size(), 3);
        const QList<FavouriteChannel> stored = f.store->favourites();
        QCOMPARE(screen.liveState(stored[0].id), std::optional<bool>(true));
        QCOMPARE(screen.liveState(stored[1].id), std::optional<bool>(false));
        // The 403 answer is stored as not live, the same as the 404. The optional holds false and
        // is not left unset.
        QCOMPARE(screen.liveState(stored[2].id), std::optional<bool>(false));
        QVERIFY(showsText(&screen, QStringLiteral("LIVE now — tap ▶ to join")));
    }

    void watchListsCreateAddPeopleAndDelete()
    {
        Fixture f;
        // These cached subscriptions are what the add-people sheet offers as suggestions further
        // down.
        QCoro::waitFor(f.store->saveSubscriptions(
            { channel(QStringLiteral("Abba Live")), channel(QStringLiteral("Crab")) }));
        auto& screen = f.show(new WatchListsScreen(*f.store));
        // A user who has made no list still sees one, empty and with the default name. That is why
        // the counts below go from 1 to 2.
        QCOMPARE(rowTitles(screen.body()), QStringList { QStringLiteral("Watch list") });
        QVERIFY(showsText(&screen, QStringLiteral("0 people")));

        // An unset answer stands for a cancelled prompt. The hook holds it by reference, so giving
        // it a value later makes the next prompt succeed.
        std::optional<QString> answer;
        TextPromptDialog::setTestHook([&](const TextPromptRequest&) { return answer; });
        QTest::mouseClick(screen.floatingButton(), Qt::LeftButton); // cancelled
        QCOMPARE(f.store->watchLists().size(), 1);
        answer = QStringLiteral(" Regulars ");
        QTest::mouseClick(screen.floatingButton(), Qt::LeftButton);
        QTRY_COMPARE(f.store->watchLists().size(), 2);
        // Takes a copy for its id. The members are read from the store again by that id below, as
        // this copy does not follow later changes.
        const NamedWatchList regulars = f.store->watchLists().last();
        QCOMPARE(regulars.name, QStringLiteral("Regulars"));

        // Expand the new list and open its add-people sheet.
        QTRY_VERIFY(screen.body()->findChild<ListRow*>(QStringLiteral("list:") + regulars.id));
        auto* row = screen.body()->findChild<ListRow*>(QStringLiteral("list:") + regulars.id);
        QTest::mouseClick(row, Qt::LeftButton);
        QVERIFY(showsText(&screen, QStringLiteral("No one yet")));
        QTest::mouseClick(
            findButton<QPushButton>(screen.body(), QStringLiteral("Add people")), Qt::LeftButton);
        auto* sheet = f.window.findChild<AddPeopleSheet*>();
        QVERIFY(sheet);
        QCOMPARE(rowTitles(sheet->rowsWidget()),
            (QStringList { QStringLiteral("Abba Live"), QStringLiteral("Crab") }));
        // The suggestion rows share one object name, so findChild gives the first, "Abba Live".
        QTest::mouseClick(
            sheet->rowsWidget()->findChild<ListRow*>(QStringLiteral("suggestion")), Qt::LeftButton);
        // The member is stored in lower case, though the suggestion was shown with capitals. Once
        // it is a member, the sheet stops suggesting it, which leaves Crab.
        QTRY_COMPARE(f.store->listById(regulars.id)->members, QStringList { QStringLiteral("abba live") });
        QTRY_COMPARE(rowTitles(sheet->rowsWidget()), QStringList { QStringLiteral("Crab") });

        // Typing a member's name in other case offers no row to add it.
        QTest::keyClicks(sheet->field(), QStringLiteral("ABBA LIVE"));
        QVERIFY(!sheet->rowsWidget()->findChild<ListRow*>(QStringLiteral("addTyped")));
        sheet->field()->clear();
        QTest::keyClicks(sheet->field(), QStringLiteral("  Bob "));
        // Return adds the typed name trimmed and in lower case, so "  Bob " becomes "bob".
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        QTRY_COMPARE(f.store->listById(regulars.id)->members.size(), 2);
        QVERIFY(f.store->listById(regulars.id)->members.contains(QStringLiteral("bob")));
        QCOMPARE(sheet->field()->text(), QString());
        // The guarded pointer turns null when the sheet is deleted, which gives the test something
        // to wait for before it goes back to the screen behind.
        QPointer<BottomSheet> open = BottomSheet::of(sheet);
        open->finish();
        QTRY_VERIFY(!open);
        // The two are "abba live" from the suggestion and "bob" from typing.
        QTRY_VERIFY(showsText(&screen, QStringLiteral("2 people")));

        // Deleting every list brings back the default one.
        ConfirmDialog::setTestHook([](const ConfirmRequest& request) {
            return request.title.startsWith(QStringLiteral("Delete \""));
        });
        for (const NamedWatchList& list : f.store->watchLists())
            QCoro::waitFor(f.store->deleteList(list.id));
        QTRY_COMPARE(rowTitles(screen.body()), QStringList { QStringLiteral("Watch list") });
    }
};

// Makes a main function with a QApplication, which the widgets need, and runs the class. The moc
// file is included below because a Q_OBJECT class defined in a .cpp needs its generated code in
// the same translation unit.
QTEST_MAIN(TstLists)
#include "tst_lists.moc"
