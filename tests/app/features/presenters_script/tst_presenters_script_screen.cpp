/*
 * Drives the script screen through real mouse clicks and key presses, and calls the import flow
 * and the matching helpers directly where no screen is needed. Tests with a window build a new
 * App, so picker answers, stored scripts and notices don't carry over from one to the next. A
 * picker answer has to be queued before the click or call that uses it; with none queued the pick
 * counts as cancelled. Time is advanced by hand, so the search delay can be checked to the
 * millisecond. Results are read back from the notice, the list's model, the preferences store and
 * the clipboard.
 */
#include "app/chat/prefs/recent_script.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/presenters_script/presenters_script_import_flow.h"
#include "app/features/presenters_script/presenters_script_screen.h"
#include "app/features/presenters_script/script_cue_list.h"
#include "app/features/presenters_script/script_help_sheet.h"
#include "hollin_design/hollin_themes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_file_picker.h"
#include "tests/support/proc_status.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTask>

#include <cstring>

using namespace corvalis;
using namespace std::chrono_literals;
using corvalis::testing::FakeFilePicker;
using corvalis::testing::MemoryFirestore;

// Lets a list of pieces travel through a QVariant, which is how QTest passes a data column to
// QFETCH in highlight().
Q_DECLARE_METATYPE(QList<HighlightPiece>)

namespace {

const QString kUid = QStringLiteral("uid-presenter");

// The path stays empty, so the content comes from the bytes in memory. The size test does the
// reverse, with a path and no bytes.
FilePickResult file(const QString& name, const QByteArray& bytes)
{
    return FilePickResult::picked(PickedFile { name, bytes, {} });
}

QByteArray srtOf(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        // Always even, so s % 60 is at most 58 and the end second at most 59. That is why the end
        // time can reuse the start's minute, with %1 filling both places.
        const int s = i * 2;
        text += QByteArray::number(i + 1) + "\n"
            + QStringLiteral("00:%1:%2,000 --> 00:%1:%3,500\n")
                  .arg(s / 60, 2, 10, QLatin1Char('0'))
                  .arg(s % 60, 2, 10, QLatin1Char('0'))
                  .arg(s % 60 + 1, 2, 10, QLatin1Char('0'))
                  .toUtf8()
            + "Line number " + QByteArray::number(i + 1) + "\n\n";
    }
    return text;
}

// Two of the lines contain "hello" in different letter case and the third doesn't, which the
// search test needs. The third starts at 65 seconds, so its label must roll over to [1:05].
const QByteArray kThreeLines = "1\n00:00:01,000 --> 00:00:02,000\nHello there\n\n"
                               "2\n00:00:03,000 --> 00:00:04,000\nthe WORLD says hello\n\n"
                               "3\n00:01:05,000 --> 00:01:06,000\nGoodbye\n";

// A window with notices, the preferences store of a signed-in user, and one script screen over a fake
// picker and the driven clock.
struct App {
    App()
    {
        kv = std::make_unique<KeyValueStore>(dataDir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        // Runs the event loop until the load has finished, so the screen is built on a store that
        // already has its user.
        QCoro::waitFor(store->loadForUser(kUid));
        window.resize(900, 700);
        notices = new NoticeHost(&window);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        PresentersScriptScreen::Options options;
        options.picker = &picker;
        options.clock = &clock;
        screen = new PresentersScriptScreen(*store, options);
        layout->addWidget(screen);
        // isVisible() is false for a child of a window that isn't shown, and the clicks and row
        // positions need a laid-out window, so this must come before any test step.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // An empty string means that no notice is showing, which lets tests compare against QString()
    // to prove silence.
    QString notice() const { return notices->isShowing() ? notices->currentText() : QString(); }
    void clearNotices()
    {
        // Goes on until nothing shows, so a notice that follows a hidden one is cleared too.
        while (notices->isShowing())
            notices->hideCurrent();
    }
    // Returns the sheet that is still open, or null. A finished sheet can still be among the
    // window's children for a while, so being found isn't enough; its holder must be unfinished.
    ScriptHelpSheet* sheet() const
    {
        const auto found = window.findChildren<ScriptHelpSheet*>();
        for (ScriptHelpSheet* sheet : found) {
            if (BottomSheet* holder = BottomSheet::of(sheet); holder && !holder->isFinished())
                return sheet;
        }
        return nullptr;
    }
    // Imports through the screen's button, the help sheet's "Choose file…" and the picker's next answer.
    bool importThrough(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        ScriptHelpSheet* open = sheet();
        if (!open)
            return false;
        QTest::mouseClick(open->chooseFileButton(), Qt::LeftButton);
        // True means that the sheet has closed, not that a file was imported: the pick and the
        // parse may still be under way. load() waits for those itself.
        return QTest::qWaitFor([this] { return !sheet(); });
    }
    bool load(const QString& name, const QByteArray& bytes)
    {
        // Queued before the click, because the picker asks for its answer as soon as the sheet's
        // button lets the flow go on.
        picker.answers.append(file(name, bytes));
        // The idle page and a loaded script each have their own import button. The cast gives both
        // branches of the conditional one pointer type.
        QAbstractButton* button = screen->state() == PresentersScriptScreen::State::idle
            ? static_cast<QAbstractButton*>(screen->importButton())
            : screen->importAnotherButton();
        // If a script of the same name is already loaded, the name check alone would pass at once;
        // the rise in the call count shows that the picker was reached again.
        const int before = picker.calls;
        return importThrough(button) && QTest::qWaitFor([&] { return picker.calls > before; })
            && QTest::qWaitFor([&] { return screen->fileName() == name; });
    }
    // Enters text by key events, as a user would. The old text is selected first so that typing
    // replaces it; an empty text has no keys to send, so Backspace deletes the selection instead.
    void type(const QString& text)
    {
        screen->searchBox()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(screen->searchBox(), Qt::Key_Backspace);
        else
            QTest::keyClicks(screen->searchBox(), text);
    }

    // Declaration order matters, since members are destroyed in reverse. The window goes first and
    // takes the screen with it while the picker, store and clock that the screen was given still
    // exist; the store goes before the key-value store, and that before its directory.
    QTemporaryDir dataDir;
    // Stands still until a test calls advance(), so import times can be compared exactly and
    // delays need no real waiting.
    ManualClock clock { Timestamp::fromMillis(1'718'000'000'000) };
    MemoryFirestore firestore;
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    FakeFilePicker picker;
    QWidget window;
    // This and the two pointers below are owned by the window through Qt's parent-child tree. A
    // test that deletes the screen itself sets the pointer to null.
    NoticeHost* notices = nullptr;
    QVBoxLayout* layout = nullptr;
    PresentersScriptScreen* screen = nullptr;
};

// Reads the display text from the model behind the visible list, so a filter in force shows in the
// result.
QStringList rowsOf(const PresentersScriptScreen* screen)
{
    QStringList rows;
    const QAbstractItemModel* model = screen->cueList()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows.append(model->index(row, 0).data().toString());
    return rows;
}

// pickAndParse waited for, with the notice it left.
struct PickOutcome {
    // Empty when nothing was imported: a cancelled or failed pick, a file that is too large, or
    // one without any lines.
    std::optional<ScriptImport> imported;
    QString notice;
};

// Runs the flow without the button and the help sheet. Old notices are cleared first, so the one
// reported can only come from this pick. A lower workerThreshold lets a small file take the worker
// path.
PickOutcome pickWith(App& app, qsizetype workerThreshold = PresentersScriptImportFlow::kWorkerThreshold)
{
    app.clearNotices();
    PickOutcome outcome;
    outcome.imported
        = QCoro::waitFor(PresentersScriptImportFlow::pickAndParse(app.screen, app.picker, workerThreshold));
    outcome.notice = app.notice();
    return outcome;
}

} // namespace

// QTest runs each private slot as a test; a slot with the suffix _data supplies the rows for the
// slot of the same name and isn't run as a test itself.
class TestPresentersScriptScreen : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this once before the first test, so the theme is in place before any widget is
    // made.
    void initTestCase()
    {
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    }

    // ---- the import flow

    void importNotices_data()
    {
        // Each row must stream its values in this column order and with these exact types, which
        // is why the contents are wrapped in QByteArray even when empty.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("lines"); // -1: nothing imported
        // The x in the second timing makes that one entry unreadable. It is skipped and counted,
        // and the entries before and after it still load: 2 lines, 1 skipped.
        QTest::newRow("SubRip with one unreadable timing")
            << "talk.srt"
            << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:0x:03,000 --> 00:00:04,000\nBad\n\n"
                          "3\n00:00:05,000 --> 00:00:06,000\nThree\n")
            << "Loaded 2 lines from SubRip (.srt) (1 entries skipped)." << 2;
        // Neither the three mark bytes before the brace nor the \r\n inside the JSON may keep the
        // format from being recognised.
        QTest::newRow("json3 with a byte-order mark and Windows line ends")
            << "talk.en.json3"
            << QByteArray("\xEF\xBB\xBF{\r\n\"events\":[{\"tStartMs\":0,\"dDurationMs\":900,\r\n"
                          "\"segs\":[{\"utf8\":\"Hi\"}]}]}\r\n")
            << "Loaded 1 lines from YouTube json3." << 1;
        // The extension says nothing about the format here, so it has to be recognised from the
        // content.
        QTest::newRow("WebVTT in a txt file")
            << "captions.txt" << QByteArray("WEBVTT\n\n00:01.000 --> 00:02.000\nHello\n")
            << "Loaded 1 lines from WebVTT." << 1;
        QTest::newRow("a WebVTT header only") << "only-header.vtt" << QByteArray("WEBVTT\n\n")
                                              << "No lines found in \"only-header.vtt\". Make sure it’s a "
                                                 "subtitle file from yt-dlp (json3, srv3, "
                                                 ".vtt or .srt)."
                                              << -1;
        QTest::newRow("JSON that is not json3, skipped count not reported")
            << "data.json" << QByteArray("{\"items\":[]}")
            << "No lines found in \"data.json\". Make sure it’s a subtitle file from yt-dlp (json3, srv3, "
               ".vtt or .srt)."
            << -1;
        // No bytes at all gives the same notice as a file with no lines, not a read error.
        QTest::newRow("an empty file")
            << "empty.srt" << QByteArray()
            << "No lines found in \"empty.srt\". Make sure it’s a subtitle file from yt-dlp (json3, srv3, "
               ".vtt or .srt)."
            << -1;
    }
    void importNotices()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, notice);
        QFETCH(int, lines);
        App app;
        app.picker.answers.append(file(name, bytes));
        const PickOutcome outcome = pickWith(app);
        QCOMPARE(outcome.notice, notice);
        QCOMPARE(app.picker.lastTitle, QStringLiteral("Choose a downloaded subtitle / captions file"));
        QCOMPARE(app.picker.lastExtensions,
            (QStringList { "json", "json3", "srv3", "srv2", "srv1", "vtt", "srt", "xml", "txt" }));
        // Rows with -1 end here: the notice has been checked and there is no import to look into.
        if (lines < 0) {
            QVERIFY(!outcome.imported);
            return;
        }
        QVERIFY(outcome.imported);
        QCOMPARE(outcome.imported->cues.size(), lines);
        QCOMPARE(outcome.imported->fileName, name);
    }

    // A file larger than any caption file is refused from its size, before any of it is read; one at the
    // limit is read.
    void refusesAFileTooLargeToBeACaptionFile_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("notice");
        // Sizes are shown in decimal units: 1 << 30 is 1,073,741,824 bytes, which reads as 1.1 GB.
        // The limit of 64 MB is likewise 64,000,000 bytes.
        QTest::newRow("1 GiB") << (qint64(1)
            << 30) << "\"huge.srt\" is too large to be a caption file (1.1 GB; the most it can be is 64 MB).";
        // One byte is 0.000001 MB, so six decimals are needed here. Rounded to fewer, the notice
        // would say that 64 MB is more than 64 MB.
        QTest::newRow("a byte over")
            << qint64(64'000'001)
            << "\"huge.srt\" is too large to be a caption file (64.000001 MB; the most it "
               "can be is 64 MB).";
        QTest::newRow("a tenth of a megabyte over")
            << qint64(64'100'000)
            << "\"huge.srt\" is too large to be a caption file (64.1 MB; the most it can be is 64 MB).";
        // The limit itself is allowed: the file is read and parsed, and the notice is then about
        // its content, which is all zero bytes.
        QTest::newRow("at the limit")
            << qint64(64'000'000)
            << "No lines found in \"huge.srt\". Make sure it’s a subtitle file from "
               "yt-dlp (json3, srv3, .vtt or .srt).";
    }
    void refusesAFileTooLargeToBeACaptionFile()
    {
        QFETCH(qint64, size);
        QFETCH(QString, notice);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("huge.srt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // sparse: it takes no room on the disk
        file.close();
        App app;
        // With the bytes left empty and a path given, the flow has to look at the file on disk
        // itself, so it can learn the size without loading the content.
        app.picker.answers.append(
            FilePickResult::picked(PickedFile { QStringLiteral("huge.srt"), {}, path }));
#if defined(Q_OS_LINUX)
        // Writing 5 to this file resets the process's peak resident size to its present size.
        // Otherwise a higher peak left by an earlier test would count as growth here.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        QVERIFY(clear.open(QIODevice::WriteOnly));
        clear.write("5"); // the peak is measured from here on
        // QFile buffers the write, so closing is what hands it to the kernel; it must happen
        // before the baseline is read.
        clear.close();
        const qint64 before = testing::procStatus("VmRSS:");
#endif
        const PickOutcome outcome = pickWith(app);
        QVERIFY(!outcome.imported);
        QCOMPARE(outcome.notice, notice);
#if defined(Q_OS_LINUX)
        // Refused unread, the memory stays where it was.
        const qint64 grown = testing::procStatus("VmHWM:") - before;
        // The row at the limit is read in full, so it is left out. For the others 16 << 10 is
        // 16,384 KiB, far less than the roughly 62,500 KiB that reading even the smallest of them
        // would take.
        if (size > 64'000'000)
            QVERIFY2(grown < (16 << 10), qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grown)));
#endif
    }

    void pickerCancelAndFailure()
    {
        App app;
        // No answer is queued, so this is the cancelled pick: no import and no notice. A failed
        // pick differs in that it reports the reason.
        PickOutcome outcome = pickWith(app);
        QVERIFY(!outcome.imported);
        QCOMPARE(outcome.notice, QString());

        app.picker.answers.append(FilePickResult::failed(QStringLiteral("Permission denied")));
        outcome = pickWith(app);
        QVERIFY(!outcome.imported);
        QCOMPARE(outcome.notice, QStringLiteral("Could not open file: Permission denied"));
    }

    void malformedUtf8Loads()
    {
        App app;
        // The cue has no number line above its timing and no blank line after its text, and is
        // still expected to load.
        app.picker.answers.append(file(QStringLiteral("bad.srt"),
            QByteArray("00:00:01,000 --> 00:00:02,000\nCaf\xC3 au lait \xFF\xFE ok\n")));
        const PickOutcome outcome = pickWith(app);
        QVERIFY(outcome.imported);
        // Each byte that can't be decoded becomes one U+FFFD. The lone \xC3 starts a two-byte
        // letter but is followed by a space, and that space must survive; \xFF and \xFE each give
        // their own mark.
        QCOMPARE(outcome.imported->cues.first().text, QStringLiteral("Caf\uFFFD au lait \uFFFD\uFFFD ok"));
    }

    // A large file is parsed on a worker thread; the outcome is the same.
    void largeFileOffTheUiThread()
    {
        App app;
        const QByteArray bytes = srtOf(300);
        app.picker.answers.append(file(QStringLiteral("big.srt"), bytes));
        // A threshold of 0 sends even this small file to the worker, so no truly large file is
        // needed. The second pick keeps the default threshold and gives the result to compare
        // with.
        const PickOutcome onWorker = pickWith(app, 0);
        app.picker.answers.append(file(QStringLiteral("big.srt"), bytes));
        const PickOutcome inline_ = pickWith(app);
        QVERIFY(onWorker.imported && inline_.imported);
        QCOMPARE(onWorker.imported->cues, inline_.imported->cues);
        QCOMPARE(onWorker.notice, QStringLiteral("Loaded 300 lines from SubRip (.srt)."));
    }

    void helpSheet()
    {
        App app;
        QTest::mouseClick(app.screen->importButton(), Qt::LeftButton);
        ScriptHelpSheet* sheet = app.sheet();
        QVERIFY(sheet);
        BottomSheet* holder = BottomSheet::of(sheet);
        // The sheet opens at 80% of the height available and can be dragged up to 95%.
        QCOMPARE(holder->options().initialFraction, std::optional(0.8));
        QCOMPARE(holder->options().maxFraction, 0.95);
        QVERIFY(holder->dragHandle());

        // The order is part of what is checked: first the command for automatic captions
        // (--write-auto-subs), then the one for captions supplied with the video (--write-subs).
        const QList<CommandBlock*> blocks = sheet->commandBlocks();
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(blocks[0]->command(),
            QStringLiteral("yt-dlp --write-auto-subs --sub-langs en --sub-format json3 --skip-download "
                           "\"https://www.youtube.com/watch?v=VIDEO_ID\""));
        QCOMPARE(blocks[1]->command(),
            QStringLiteral("yt-dlp --write-subs --sub-langs en --sub-format json3 --skip-download "
                           "\"https://www.youtube.com/watch?v=VIDEO_ID\""));
        QCOMPARE(blocks[1]->copyButton()->toolTip(), QStringLiteral("Copy"));
        QTest::mouseClick(blocks[1]->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), blocks[1]->command());
        QCOMPARE(app.notice(), QStringLiteral("Command copied"));

        // Closing the sheet any other way opens no picker and shows no notice.
        app.clearNotices();
        // Ends the sheet without pressing its "Choose file…" button, which is the sole way on to
        // the picker.
        holder->finish();
        QVERIFY(QTest::qWaitFor([&] { return !app.sheet(); }));
        // Gives the waiting import flow a chance to run on after the sheet has closed; without it,
        // a picker opened wrongly a moment later would go unnoticed.
        QCoreApplication::processEvents();
        QCOMPARE(app.picker.calls, 0);
        QCOMPARE(app.notice(), QString());
        QCOMPARE(app.screen->state(), PresentersScriptScreen::State::idle);
    }

    // ---- the screen

    void idleAndLoaded()
    {
        App app;
        PresentersScriptScreen* s = app.screen;
        QCOMPARE(s->title(), QStringLiteral("Presenter’s Script"));
        for (QToolButton* button :
            { s->searchButton(), s->copyButton(), s->importAnotherButton(), s->closeButton() })
            QVERIFY(!button->isVisible());
        QVERIFY(!s->recentHeading()->isVisible());

        QVERIFY(app.load(QStringLiteral("keynote.en.srt"), kThreeLines));
        QCOMPARE(s->state(), PresentersScriptScreen::State::loaded);
        QCOMPARE(s->title(), QStringLiteral("keynote.en.srt"));
        QCOMPARE(app.notice(), QStringLiteral("Loaded 3 lines from SubRip (.srt)."));
        QCOMPARE(s->summaryLabel()->text(), QStringLiteral("3 lines · SubRip (.srt)"));
        QCOMPARE(rowsOf(s),
            (QStringList { "[0:01] Hello there", "[0:03] the WORLD says hello", "[1:05] Goodbye" }));
        QCOMPARE(s->searchButton()->toolTip(), QStringLiteral("Search the script"));
        QCOMPARE(s->copyButton()->toolTip(), QStringLiteral("Copy the whole script"));
        QCOMPARE(s->importAnotherButton()->toolTip(), QStringLiteral("Import another"));
        QCOMPARE(s->closeButton()->toolTip(), QStringLiteral("Close this script"));
        for (QToolButton* button :
            { s->searchButton(), s->copyButton(), s->importAnotherButton(), s->closeButton() })
            QVERIFY(button->isVisible());

        // Importing also records the script, with its line count and the time of the injected
        // clock, in UTC as the final Z shows.
        const QList<RecentScript> recent = app.store->recentScripts();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent[0].name, QStringLiteral("keynote.en.srt"));
        QCOMPARE(recent[0].cueCount, 3);
        QCOMPARE(recent[0].importedAt, app.clock.now().toIso());
        QVERIFY(recent[0].importedAt.endsWith(u'Z'));

        // A cancelled "Import another" keeps the script; another file replaces it.
        QVERIFY(app.importThrough(s->importAnotherButton()));
        // The sheet is gone but the cancelled pick may not have been handled yet. Running the
        // pending events first makes the title check below mean something.
        QCoreApplication::processEvents();
        QCOMPARE(s->title(), QStringLiteral("keynote.en.srt"));
        QVERIFY(app.load(QStringLiteral("other.vtt"), "WEBVTT\n\n00:02.000 --> 00:03.000\nOther\n"));
        QCOMPARE(rowsOf(s), QStringList { "[0:02] Other" });
        QCOMPARE(s->summaryLabel()->text(), QStringLiteral("1 lines · WebVTT"));

        // The same name again moves to the top with its new count.
        app.clock.advance(60s);
        // The clock has moved on a minute, so a time kept from the first import would fail below.
        // The list must hold 2 entries, not 3: the old one of this name is replaced.
        QVERIFY(app.load(QStringLiteral("keynote.en.srt"), srtOf(5)));
        QCOMPARE(app.store->recentScripts().size(), 2);
        QCOMPARE(app.store->recentScripts()[0].name, QStringLiteral("keynote.en.srt"));
        QCOMPARE(app.store->recentScripts()[0].cueCount, 5);
        QCOMPARE(app.store->recentScripts()[0].importedAt, app.clock.now().toIso());

        // Closing the script has to clear everything that came with it, the format and the rows as
        // well as the title and buttons.
        QTest::mouseClick(s->closeButton(), Qt::LeftButton);
        QCOMPARE(s->state(), PresentersScriptScreen::State::idle);
        QCOMPARE(s->title(), QStringLiteral("Presenter’s Script"));
        QCOMPARE(s->format(), std::nullopt);
        QVERIFY(!s->closeButton()->isVisible());
        QCOMPARE(s->cueModel()->rowCount(), 0);
    }

    void recentScripts()
    {
        App app;
        PresentersScriptScreen* s = app.screen;
        // Half past eleven at night in UTC is already 6 March in time zones ahead by half an hour
        // or more, so a card that showed the UTC day would fail there.
        const QString stamp = QStringLiteral("2024-03-05T23:30:00.000Z");
        // "yesterday" can't be read as a date. The card must then show the line count alone, "4
        // lines", with no separator.
        QCoro::waitFor(app.store->recordRecentScript(
            RecentScript { QStringLiteral("older.srt"), 4, QStringLiteral("yesterday") }));
        QCoro::waitFor(
            app.store->recordRecentScript(RecentScript { QStringLiteral("newer.json3"), 120, stamp }));
        // The scripts were recorded straight into the store after the screen was built, so the
        // heading shows that the screen follows changes in the store.
        QVERIFY(s->recentHeading()->isVisible());
        const QList<RecentScriptCard*> cards = s->recentCards();
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards[0]->nameLabel()->text(), QStringLiteral("newer.json3"));
        // The expected day is worked out in the machine's own time zone, so the test holds
        // wherever it runs.
        const QString localDay = QDateTime::fromString(stamp, Qt::ISODateWithMs)
                                     .toLocalTime()
                                     .toString(QStringLiteral("dd/MM/yyyy"));
        QCOMPARE(cards[0]->detailLabel()->text(), QStringLiteral("120 lines · ") + localDay);
        QCOMPARE(cards[1]->detailLabel()->text(), QStringLiteral("4 lines"));
        QCOMPARE(cards[1]->forgetButton()->toolTip(), QStringLiteral("Forget"));

        // Tapping a card starts an import, as the button does.
        QTest::mouseClick(cards[1], Qt::LeftButton, {}, QPoint(40, 20));
        QVERIFY(app.sheet());
        BottomSheet::of(app.sheet())->finish();
        QVERIFY(QTest::qWaitFor([&] { return !app.sheet(); }));

        QTest::mouseClick(s->recentCards()[1]->forgetButton(), Qt::LeftButton);
        // Forgetting finishes some time after the click, so the test waits for the store before
        // counting cards.
        QVERIFY(QTest::qWaitFor([&] { return app.store->recentScripts().size() == 1; }));
        QCOMPARE(s->recentCards().size(), 1);
        // Asks the screen for its cards again, because the earlier list was taken before a card
        // was removed. The last one is now at index 0.
        QTest::mouseClick(s->recentCards()[0]->forgetButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return app.store->recentScripts().isEmpty(); }));
        QVERIFY(!s->recentHeading()->isVisible());
    }

    void search()
    {
        App app;
        PresentersScriptScreen* s = app.screen;
        QVERIFY(app.load(QStringLiteral("talk.srt"), kThreeLines));
        QVERIFY(!s->searchBox()->isVisible());
        QTest::mouseClick(s->searchButton(), Qt::LeftButton);
        QVERIFY(s->searchBox()->isVisible());
        QVERIFY(s->searchBox()->hasFocus());
        QCOMPARE(s->searchBox()->placeholderText(), QStringLiteral("Find in the script (min 3 letters)"));
        QVERIFY(!s->searchClearAction()->isVisible());

        // Two letters show every line; the third filters after 250 ms of quiet.
        app.type(QStringLiteral("HE"));
        // The clear button depends on the box having text, not on a query being in force, so it
        // shows from the first letter.
        QVERIFY(s->searchClearAction()->isVisible());
        // Longer than the 250 ms delay, so the unchanged rows are due to the query being too short
        // and not to a timer still running.
        app.clock.advance(300ms);
        QCOMPARE(rowsOf(s).size(), 3);
        QCOMPARE(s->summaryLabel()->text(), QStringLiteral("3 lines · SubRip (.srt)"));
        QTest::keyClicks(s->searchBox(), QStringLiteral("L"));
        // 249 ms and then 1 ms more test both sides of the delay: nothing may change before 250 ms
        // have passed since the last key.
        app.clock.advance(249ms);
        QCOMPARE(rowsOf(s).size(), 3);
        app.clock.advance(1ms);
        // The query keeps the case in which it was typed; only the comparison ignores case, so HEL
        // finds both "Hello" and "hello".
        QCOMPARE(s->query(), QStringLiteral("HEL"));
        QCOMPARE(rowsOf(s), (QStringList { "[0:01] Hello there", "[0:03] the WORLD says hello" }));
        QCOMPARE(s->summaryLabel()->text(), QStringLiteral("2 of 3 lines match"));
        QCOMPARE(s->copyButton()->toolTip(), QStringLiteral("Copy matching lines"));
        QCOMPARE(s->searchButton()->property("iconName").toString(), QStringLiteral("search_off"));

        // Nothing matches.
        app.type(QStringLiteral("xyz"));
        app.clock.advance(250ms);
        QCOMPARE(s->noMatchLabel()->text(), QStringLiteral("No lines match “xyz”."));
        QVERIFY(s->noMatchLabel()->isVisible());
        QVERIFY(!s->cueList()->isVisible());

        // Closing the search shows every line again, and the same text then filters again.
        QTest::mouseClick(s->searchButton(), Qt::LeftButton);
        QVERIFY(!s->searchBox()->isVisible());
        // Checked without advancing the clock: closing the search resets the query at once and not
        // through the delay.
        QCOMPARE(s->query(), QString());
        QCOMPARE(rowsOf(s).size(), 3);
        QCOMPARE(s->searchButton()->property("iconName").toString(), QStringLiteral("search"));
        QCOMPARE(s->copyButton()->toolTip(), QStringLiteral("Copy the whole script"));
        QTest::mouseClick(s->searchButton(), Qt::LeftButton);
        QCOMPARE(s->searchBox()->text(), QString());
        // Typing the text that was last searched for must work again. A delay that dropped
        // repeated text would leave the query empty here.
        app.type(QStringLiteral("xyz"));
        app.clock.advance(250ms);
        QCOMPARE(s->query(), QStringLiteral("xyz"));

        // The clear button empties box and query at once; the same text then filters again.
        s->searchClearAction()->trigger();
        QCOMPARE(s->searchBox()->text(), QString());
        QCOMPARE(s->query(), QString());
        QCOMPARE(rowsOf(s).size(), 3);
        app.type(QStringLiteral("xyz"));
        app.clock.advance(250ms);
        QCOMPARE(s->query(), QStringLiteral("xyz"));

        // A query still pending when the search closes never arrives.
        app.type(QStringLiteral("good"));
        // The clock hasn't moved since "good" was typed, so its timer is still pending. Closing
        // must cancel it, and 500 ms is twice the time it would need to fire.
        QTest::mouseClick(s->searchButton(), Qt::LeftButton);
        app.clock.advance(500ms);
        QCOMPARE(s->query(), QString());
        QCOMPARE(rowsOf(s).size(), 3);
    }

    void closingTheScreenDropsAPendingQuery()
    {
        App app;
        QVERIFY(app.load(QStringLiteral("talk.srt"), kThreeLines));
        QTest::mouseClick(app.screen->searchButton(), Qt::LeftButton);
        app.type(QStringLiteral("hello"));
        // Five keys leave one timer, not five: each key restarts the wait.
        QCOMPARE(app.clock.pendingTimers(), 1);
        // Deleting the screen has to cancel its timer on the clock, which outlives it.
        delete app.screen;
        app.screen = nullptr;
        QCOMPARE(app.clock.pendingTimers(), 0);
        app.clock.advance(500ms); // would reach the deleted screen
    }

    void copying()
    {
        App app;
        PresentersScriptScreen* s = app.screen;
        QVERIFY(app.load(QStringLiteral("long.srt"), srtOf(120)));
        // Removes the notice from loading, so the next one read is from the copy.
        app.clearNotices();
        QTest::mouseClick(s->copyButton(), Qt::LeftButton);
        const QString all = QGuiApplication::clipboard()->text();
        // Every line ends in a newline, the last included, so the count equals the number of
        // lines.
        QCOMPARE(all.count(u'\n'), 120);
        QVERIFY(all.endsWith(QStringLiteral("] Line number 120\n")));
        QVERIFY(all.startsWith(QStringLiteral("[0:00] Line number 1\n[0:02] Line number 2\n")));
        QCOMPARE(app.notice(), QStringLiteral("Copied 120 lines (script)."));

        QTest::mouseClick(s->searchButton(), Qt::LeftButton);
        app.type(QStringLiteral("number 11"));
        app.clock.advance(250ms);
        app.clearNotices();
        QTest::mouseClick(s->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(),
            QStringLiteral("[0:20] Line number 11\n[3:38] Line number 110\n[3:40] Line number 111\n"
                           "[3:42] Line number 112\n[3:44] Line number 113\n[3:46] Line number 114\n"
                           "[3:48] Line number 115\n[3:50] Line number 116\n[3:52] Line number 117\n"
                           "[3:54] Line number 118\n[3:56] Line number 119\n"));
        QCOMPARE(app.notice(), QStringLiteral("Copied 11 lines (matching lines)."));

        // A tap on a row copies that line.
        app.clearNotices();
        QListView* list = s->cueList();
        QVERIFY(QTest::qWaitFor([&] { return list->visualRect(list->model()->index(1, 0)).isValid(); }));
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        // A single copied line has no newline at its end, unlike the copy of several.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("[3:38] Line number 110"));
        QCOMPARE(app.notice(), QStringLiteral("Line copied"));
    }

    // ---- visible lines and highlights

    void highlight_data()
    {
        // Joined together, the pieces of a row give back its text unchanged, in its own letter
        // case; the flag marks the parts that match.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<HighlightPiece>>("pieces");
        QTest::newRow("no query") << "Hello"
                                  << "" << QList<HighlightPiece> { { "Hello", false } };
        QTest::newRow("upper-case query, own case kept")
            << "Hello hello"
            << "HEL"
            << QList<HighlightPiece> { { "Hel", true }, { "lo ", false }, { "hel", true }, { "lo", false } };
        // Two matches side by side stay two pieces and aren't merged into one.
        QTest::newRow("four equal letters, two occurrences")
            << "aaaa"
            << "aa" << QList<HighlightPiece> { { "aa", true }, { "aa", true } };
        // The search goes on after the end of a match, so occurrences don't overlap: the first
        // takes letters 0 and 1, and the single "a" left can't match.
        QTest::newRow("three equal letters")
            << "aaa"
            << "aa" << QList<HighlightPiece> { { "aa", true }, { "a", false } };
        QTest::newRow("no occurrence") << "Goodbye"
                                       << "hel" << QList<HighlightPiece> { { "Goodbye", false } };
        // "İ" lower-cases to two characters: positions found in a lower-cased copy would cut the text
        // wrongly.
        QTest::newRow("letters that lower-case longer")
            << QString::fromUtf8("İİ Tomato") << "tom"
            << QList<HighlightPiece> { { QString::fromUtf8("İİ "), false }, { "Tom", true },
                   { "ato", false } };
        // Lower-casing, not case folding: a long s and the micro sign stay apart from "s" and mu.
        QTest::newRow("long s is not s") << QString::fromUtf8("ſun") << "s"
                                         << QList<HighlightPiece> { { QString::fromUtf8("ſun"), false } };
        QTest::newRow("s does not find long s")
            << "sun" << QString::fromUtf8("ſ") << QList<HighlightPiece> { { "sun", false } };
        // The text has U+00B5, the query the Greek letter U+03BC. They look alike, but
        // lower-casing leaves both as they are.
        QTest::newRow("micro sign is not mu")
            << QString::fromUtf8("5 µs") << QString::fromUtf8("μ")
            << QList<HighlightPiece> { { QString::fromUtf8("5 µs"), false } };
        // The query is the Greek capital U+039C, which lower-cases to the U+03BC in the text.
        QTest::newRow("upper-case mu finds mu")
            << QString::fromUtf8("5 μs") << QString::fromUtf8("Μ")
            << QList<HighlightPiece> { { "5 ", false }, { QString::fromUtf8("μ"), true }, { "s", false } };
        // The query lower-cases to i followed by a combining dot. It must find the single letter İ
        // as well as text already written as those two characters, and each piece must keep its
        // original length.
        QTest::newRow("a query that lower-cases longer")
            << QString::fromUtf8("xİy i̇") << QString::fromUtf8("İ")
            << QList<HighlightPiece> { { "x", false }, { QString::fromUtf8("İ"), true }, { "y ", false },
                   { QString::fromUtf8("i̇"), true } };
    }
    void highlight()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QList<HighlightPiece>, pieces);
        QCOMPARE(highlightPieces(text, query), pieces);
        ScriptCue cue { {}, {}, text };
        // Ties the filter to the highlighting: a line is shown when the query is empty or some
        // piece matches. Text without a match comes back as one unmarked piece, so more than one
        // piece means a match; a single piece counts if it is marked, as when the query is the
        // whole text. Rows with a one-letter query show that the three-letter minimum isn't
        // applied here.
        QCOMPARE(cueMatches(cue, query), query.isEmpty() || pieces.size() > 1 || pieces.first().match);
    }

    void visibleLines()
    {
        const QList<ScriptCue> cues { { 0ms, 1s, QStringLiteral("Alpha beta") },
            { 1s, 2s, QStringLiteral("GAMMA") }, { 2s, 3s, QStringLiteral("beta gamma") } };
        // An empty query keeps every cue. Otherwise the matching ones stay in script order,
        // whatever their letter case.
        QCOMPARE(visibleCues(cues, QString()), cues);
        QCOMPARE(visibleCues(cues, QStringLiteral("Gam")), (QList<ScriptCue> { cues[1], cues[2] }));
        // The labels come from each cue's own start time, so dropping the middle line doesn't
        // renumber the rest: [0:00] is followed by [0:02].
        QCOMPARE(copyAllText(visibleCues(cues, QStringLiteral("BETA"))),
            QStringLiteral("[0:00] Alpha beta\n[0:02] beta gamma\n"));
    }
};

// Supplies main() with an application object, which the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPresentersScriptScreen)
#include "tst_presenters_script_screen.moc"
