/*
 * Exercises the shared widgets in shown windows: notices, sheets, dialogs, busy buttons, the
 * progress ring, icons and bounded text. Most tests build a Window, begin an awaitable with
 * start(), drive the widgets with synthetic events while the task is suspended, then wait until
 * the shared Outcome is done and check its value. Notice times run on the manual clock and move
 * only through advance(), while layout, animation and deferred deletion need the real event loop.
 * Test hooks and the application style sheet are process-wide: cleanup() clears the hooks, and
 * each test that applies a theme resets the style sheet itself.
 */
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/bounded_text_layout.h"
#include "platform/ui/busy_button.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/modal_overlay.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"
#include "platform/ui/text_prompt_dialog.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace corvalis;
using namespace std::chrono_literals;

namespace {

// Keeps what an awaited task gave, so that a test can drive the widgets while the task waits.
template <typename T> struct Outcome {
    // Set after value, so a test that sees done can read the result.
    bool done = false;
    T value {};
};

// Both parameters are taken by value, so the coroutine frame owns them while it is suspended.
// References would dangle as soon as start() returned.
template <typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    outcome->value = co_await std::move(task);
    outcome->done = true;
}

// A QCoro task runs at once up to its first suspension, so on return the sheet or dialog is
// already open, or done is already true if nothing had to wait. Dropping the returned Task<> does
// not cancel the coroutine, and the shared Outcome lives on until both the test and the coroutine
// let go of it.
template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    capture(std::move(task), outcome);
    return outcome;
}

// The clock is declared before the widget because members are destroyed in reverse order: the
// widget and its children, the notice host among them, go while the clock they point to still
// exists.
struct Window {
    ManualClock clock;
    QWidget widget;
    // The widget owns both objects as children. notices stays null in a window built without a
    // host, so such a test must not use it.
    QWidget* page = nullptr;
    NoticeHost* notices = nullptr;

    explicit Window(bool withNotices = true)
    {
        // The geometry numbers in the tests are worked out from this 800 by 600 size. Changing it
        // breaks them.
        widget.resize(800, 600);
        auto* layout = new QVBoxLayout(&widget);
        page = new QWidget(&widget);
        layout->addWidget(page);
        if (withNotices)
            notices = new NoticeHost(&widget, &clock);
        widget.show();
        widget.activateWindow();
        // Key events and focus checks need an active window. textPrompt(), for one, compares
        // QApplication::focusWidget() with the dialog's field.
        QVERIFY(QTest::qWaitForWindowActive(&widget));
    }

    // Looked up by object name at each call, so it gives null when no such child exists. The names
    // must match those that the notice host sets.
    QLabel* noticeText() const { return widget.findChild<QLabel*>(QStringLiteral("noticeText")); }
    QFrame* bar() const { return widget.findChild<QFrame*>(QStringLiteral("noticeBar")); }
    // What a person reads at the foot of the window, or nothing.
    QString visibleNotice() const
    {
        return bar() && bar()->isVisible() ? noticeText()->text() : QStringLiteral("<none>");
    }
    // Null when nothing is open over the window. findChild gives a single match, so the tests
    // finish one overlay before asking for the next.
    ModalOverlay* overlay() const { return widget.findChild<ModalOverlay*>(); }
};

// Made without a parent, for showBottomSheet() to take over; sheetCloses() checks that content is
// deleted along with its sheet. The fixed height makes the height of the panel predictable.
QWidget* fixedContent(int height)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("content"));
    content->setFixedHeight(height);
    return content;
}

// Presses at the middle of the handle, moves once by dy and releases. A negative dy goes up and
// makes a sheet taller. sendEvent() delivers synchronously, so a caller can check the panel's
// height straight after.
void drag(QWidget* handle, int dy)
{
    const QPoint from = handle->rect().center();
    const QPoint to = from + QPoint(0, dy);
    QMouseEvent press(QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    // A move names no button as its cause but reports the left one as held, which is how Qt tells
    // a drag from a plain hover. The release below is the reverse: left as the cause, none held
    // any more.
    QMouseEvent move(
        QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

// pixelColor() gives unpremultiplied values in whatever format the image has, so a test can judge
// alpha and colour separately. Callers mostly compare the count with a low threshold, since
// antialiasing blends the edges of thin shapes.
int countPixels(const QImage& image, const std::function<bool(QColor)>& test)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    }
    return n;
}

// Carries out what deleteLater() has queued for all objects of this thread. processEvents() alone
// may leave those deletions waiting, and checks that an object is gone would then fail.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

// QtTest runs the private slots in the order declared here. A slot with the suffix _data fills the
// table for the slot of the same name, which then runs once per row.
class TestUi : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void noticeShowsAtTheFootForFourSeconds();
    void noticeReadsInEveryLook_data();
    void noticeReadsInEveryLook();
    void laterNoticeWaitsItsTurnUnlessItReplaces();
    void actionNoticeStaysUntilActedOn_data();
    void actionNoticeStaysUntilActedOn();
    void noticeThroughHostTakenBeforeSheetClosed();
    void noticeStaysAboveLaterSheet();
    void windowWithoutHostHasNoNotices();
    void aScreensNoticeGoesWithTheScreen_data();
    void aScreensNoticeGoesWithTheScreen();

    void sheetOpensAtItsFractionAndDragsWithinBounds();
    void sheetFitsItsContent();
    void sheetIsOpaqueWithRoundedTopAndHandle();
    void dialogCardOnTheHighSurface();
    void sheetCloses_data();
    void sheetCloses();
    void sheetEndsWhenItsWindowGoes();

    void confirmDialog_data();
    void confirmDialog();
    void destructiveConfirmIsRed();
    void confirmHookAnswersWithoutShowing();
    void textPrompt_data();
    void textPrompt();
    void passwordPromptShowsAndMasks();
    void promptHookAnswersWithoutShowing();

    void ringSpinsWhileShown();
    void busyButtonShowsRingInsteadOfIconAndText();

    void isShownFollowsWidgetAndWindow();

    void shownPartCutsBetweenCharacters_data();
    void shownPartCutsBetweenCharacters();
    void longRunLaidOutInBoundedLines();

    void iconNamesMatchFontGlyphs_data();
    void iconNamesMatchFontGlyphs();
    void iconPaintsInItsColour();
    void buttonIconFollowsTheButtonsOwnTextColour();
    void unknownIconIsEmptyAndLogged();
};

// QtTest calls this after each test function and after each data row, also when a check failed.
// The hooks are static and one of them captures a test's locals by reference, so they must not
// stay set once that test has returned.
void TestUi::cleanup()
{
    ConfirmDialog::setTestHook({});
    TextPromptDialog::setTestHook({});
    flushDeletes();
}

void TestUi::noticeShowsAtTheFootForFourSeconds()
{
    Window w;
    auto* nested = new QLineEdit(w.page);
    // The field sits two levels below the window, so the host must be found from deep inside it
    // and not just from a direct child.
    QCOMPARE(NoticeHost::of(nested), w.notices);

    w.notices->show(QStringLiteral("Channel id copied"));
    QCOMPARE(w.visibleNotice(), QStringLiteral("Channel id copied"));
    // A card inset 16 from the window's foot, centred, at most 560 wide.
    QCOMPARE(w.bar()->geometry().bottom(), w.widget.height() - 1 - 16);
    // 800 less the two insets of 16 leaves 768, more than the cap, so the card is 560 wide and
    // starts at x = 120. QRect::bottom() is the last row inside the rectangle, which is why the
    // foot is at 600 - 1 - 16 = 583.
    QCOMPARE(w.bar()->width(), 560);
    QCOMPARE(w.bar()->x(), (800 - 560) / 2);
    QVERIFY(w.bar()->height() >= 48);
    // A notice without an action offers neither button, since it goes away by itself.
    QVERIFY(!w.widget.findChild<QPushButton*>(QStringLiteral("noticeAction"))->isVisible());
    QVERIFY(!w.widget.findChild<QAbstractButton*>(QStringLiteral("noticeClose"))->isVisible());

    w.widget.resize(400, 500);
    // 400 - 32 = 368 is under the cap, so the card now spans the window between its insets. The
    // check retries because the new geometry may arrive only with later events.
    QTRY_COMPARE(w.bar()->width(), 400 - 2 * 16);
    QCOMPARE(w.bar()->geometry().bottom(), 499 - 16);

    // The two steps pin the boundary: still shown at 3999 ms, gone at exactly 4000 ms. No duration
    // was passed to show(), so this is the default one.
    w.clock.advance(3999ms);
    QCOMPARE(w.visibleNotice(), QStringLiteral("Channel id copied"));
    w.clock.advance(1ms);
    QCOMPARE(w.visibleNotice(), QStringLiteral("<none>"));
    QVERIFY(!w.notices->isShowing());
}

void TestUi::noticeReadsInEveryLook_data()
{
    // The mode travels as an int and is cast back in the test, which spares registering the enum
    // as a metatype.
    QTest::addColumn<int>("mode");
    for (auto mode : { hollin::HollinThemeMode::light, hollin::HollinThemeMode::dark,
             hollin::HollinThemeMode::classic, hollin::HollinThemeMode::highContrast })
        QTest::newRow(qPrintable(hollin::modeName(mode))) << int(mode);
}

// Renders the window and takes the best contrast with the card colour found within the label. Most
// pixels there are background or blended edges, so only the maximum says how well the strokes
// stand out.
void TestUi::noticeReadsInEveryLook()
{
    QFETCH(int, mode);
    // Under the application style sheet, as in the app.
    hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode(mode)));
    Window w;
    w.notices->show(QStringLiteral("Could not post: The live chat has ended."));
    QCoreApplication::processEvents();
    QImage frame(w.widget.size(), QImage::Format_RGB32);
    w.widget.render(&frame);
    const QColor card = hollin::role(hollin::ColourRole::inverseSurface);
    // The label's geometry is relative to the bar, so it is moved by the bar's position to match
    // the coordinates of the rendered frame.
    const QRect text = w.noticeText()->geometry().translated(w.bar()->pos());
    // 1 is the lowest ratio there is, that of two equal colours, so an invisible text ends at 1
    // and fails.
    double best = 1;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            best = std::max(best, hollin::contrastRatio(frame.pixelColor(x, y), card));
    // Reset before the check, because a failing QVERIFY2 returns from the function and would leave
    // the theme on for later tests.
    qApp->setStyleSheet(QString());
    QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("the notice's text reaches only %1:1").arg(best)));
}

void TestUi::laterNoticeWaitsItsTurnUnlessItReplaces()
{
    Window w;
    w.notices->show(QStringLiteral("first"), 150ms);
    w.notices->show(QStringLiteral("second"), 150ms);
    QCOMPARE(w.visibleNotice(), QStringLiteral("first"));
    // Only waiting notices are counted: "first" is on show, so the queue holds one.
    QCOMPARE(w.notices->queuedCount(), 1);
    // The queued notice starts its own 150 ms when its turn comes. Had its time run from the call
    // to show(), it would be over together with the first.
    w.clock.advance(150ms);
    QCOMPARE(w.visibleNotice(), QStringLiteral("second"));
    w.clock.advance(150ms);
    QCOMPARE(w.visibleNotice(), QStringLiteral("<none>"));

    w.notices->show(QStringLiteral("2 more taps…"), 900ms);
    w.notices->show(QStringLiteral("queued"), 900ms);
    w.clock.advance(500ms);
    // 500 of the 900 ms have gone by here. If the new text took over the remaining time it would
    // vanish after 400 ms, and the check at 899 ms would catch that.
    w.notices->replace(QStringLiteral("1 more tap…"), 900ms);
    QCOMPARE(w.visibleNotice(), QStringLiteral("1 more tap…"));
    QCOMPARE(w.notices->queuedCount(), 1); // the waiting one keeps its turn
    // The replacing notice has its own full time.
    w.clock.advance(899ms);
    QCOMPARE(w.visibleNotice(), QStringLiteral("1 more tap…"));
    // Hiding by hand brings on the next notice at once, without any move of the clock.
    w.notices->hideCurrent();
    QCOMPARE(w.visibleNotice(), QStringLiteral("queued"));
}

void TestUi::actionNoticeStaysUntilActedOn_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("actions");
    QTest::addColumn<QString>("after");
    QTest::newRow("action") << "noticeAction" << 1 << "<none>";
    QTest::newRow("close") << "noticeClose" << 0 << "<none>";
    // The action itself puts up a notice. Dismissing the pressed one must not take the new one
    // with it, so "Saved" has to be what remains.
    QTest::newRow("action shows a notice") << "noticeAction" << 1 << "Saved “Stream”";
}

void TestUi::actionNoticeStaysUntilActedOn()
{
    QFETCH(QString, press);
    QFETCH(int, actions);
    QFETCH(QString, after);

    Window w;
    int ran = 0;
    const bool follows = after != u"<none>";
    // An action label turns this into a notice that waits for a press, and the 100 ms are then not
    // applied. The handler captures locals by reference, which holds because the click comes while
    // the test is still running.
    w.notices->show(Notice { QStringLiteral("This stream has ended. Save its chat to reopen later?"), 100ms,
        QStringLiteral("Save"), [&] {
            ++ran;
            if (follows)
                w.notices->replace(QStringLiteral("Saved “Stream”"));
        } });
    auto* action = w.widget.findChild<QPushButton*>(QStringLiteral("noticeAction"));
    QVERIFY(action->isVisible());
    QCOMPARE(action->text(), QStringLiteral("Save"));
    QVERIFY(w.widget.findChild<QAbstractButton*>(QStringLiteral("noticeClose"))->isVisible());

    w.clock.advance(std::chrono::minutes(10)); // well past its duration
    QCOMPARE(w.visibleNotice(), QStringLiteral("This stream has ended. Save its chat to reopen later?"));

    // In the "close" row the notice goes away but the handler must not run, so ran stays 0.
    QTest::mouseClick(w.widget.findChild<QAbstractButton*>(press), Qt::LeftButton);
    QCOMPARE(ran, actions);
    QCOMPARE(w.visibleNotice(), after);
}

// Content that closes its own sheet and then reports success has to fetch the host first, since
// afterwards it is no longer inside the window and NoticeHost::of() gives null.
void TestUi::noticeThroughHostTakenBeforeSheetClosed()
{
    Window w;
    auto* content = new QPushButton(QStringLiteral("Subscribe"));
    auto outcome = start(showBottomSheet(w.page, content));
    // A QPointer turns null if the host is destroyed, so code that holds one across a wait can
    // tell.
    QPointer<NoticeHost> notices = NoticeHost::of(content); // taken before the sheet closes
    QCOMPARE(notices.data(), w.notices);

    BottomSheet::of(content)->finish(QStringLiteral("subscribed"));
    QCOMPARE(NoticeHost::of(content), nullptr); // the closed sheet's content has left the window
    notices->show(QStringLiteral("Subscribed to Channel"));
    QTRY_VERIFY(outcome->done);
    // Carries out the sheet's deferred deletion before the last check, to show that the notice
    // does not go away with it.
    flushDeletes();
    QCOMPARE(w.visibleNotice(), QStringLiteral("Subscribed to Channel"));
}

void TestUi::noticeStaysAboveLaterSheet()
{
    Window w;
    w.notices->show(QStringLiteral("Summary copied to the clipboard"));
    auto outcome = start(showBottomSheet(w.page, fixedContent(400)));
    // Lets pending events run, so that the stacking order is settled before it is examined.
    QTest::qWait(20);
    const QPoint centre = w.bar()->geometry().center();
    // childAt() gives the topmost visible widget at the point, which may be the bar itself or a
    // label or button within it. Anything of the sheet here would mean that the notice is covered.
    QWidget* top = w.widget.childAt(centre);
    QVERIFY(top == w.bar() || w.bar()->isAncestorOf(top));
    w.overlay()->finish();
    QTRY_VERIFY(outcome->done);
}

void TestUi::windowWithoutHostHasNoNotices()
{
    Window w(false);
    QCOMPARE(NoticeHost::of(w.page), nullptr);
    // A null widget is accepted and gives a null host, so callers may pass a pointer that has
    // already been cleared.
    QCOMPARE(NoticeHost::of(nullptr), nullptr);
}

void TestUi::aScreensNoticeGoesWithTheScreen_data()
{
    // Each row does one thing to the screen that owns the notice "Ended". "short" waits behind it,
    // so seeing "short" afterwards means that the owner's notice was withdrawn, and seeing "Ended"
    // means that it was left alone.
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("after");
    QTest::newRow("the screen stays") << "nothing"
                                      << "Ended";
    QTest::newRow("the screen is left") << "hide"
                                        << "short";
    QTest::newRow("the screen goes") << "delete"
                                     << "short";
    QTest::newRow("a sheet opens over it") << "sheet"
                                           << "short";
    QTest::newRow("the screen takes it back") << "withdraw"
                                              << "short";
    QTest::newRow("another screen takes its own back") << "withdraw other"
                                                       << "Ended";
}

void TestUi::aScreensNoticeGoesWithTheScreen()
{
    QFETCH(QString, then);
    QFETCH(QString, after);

    Window w;
    auto* screen = new QWidget(w.page);
    auto* other = new QWidget(w.page);
    auto* column = new QVBoxLayout(w.page);
    column->addWidget(screen);
    column->addWidget(other);
    // Children added to a window that is already visible stay hidden until shown, and a hidden
    // screen would get no notice.
    screen->show();
    other->show();
    // The action keeps this notice up without a time limit, so within this test only an event on
    // the screen can remove it.
    w.notices->showFor(screen, Notice { QStringLiteral("Ended"), 100ms, QStringLiteral("Save"), [] {} });
    w.notices->show(QStringLiteral("short"), 100ms);
    QCOMPARE(w.visibleNotice(), QStringLiteral("Ended"));

    // Filled only in the "sheet" row. Null otherwise, which later tells whether there is an
    // overlay to finish.
    std::shared_ptr<Outcome<std::optional<QVariant>>> sheet;
    if (then == u"hide")
        screen->hide();
    else if (then == u"delete")
        delete screen;
    else if (then == u"sheet")
        sheet = start(showBottomSheet(w.page, fixedContent(200)));
    else if (then == u"withdraw")
        w.notices->withdraw(screen);
    else if (then == u"withdraw other")
        w.notices->withdraw(other);
    // Gives the host real time to react through the event loop. The manual clock stands still
    // meanwhile, so the 100 ms of "short" are not used up.
    QTest::qWait(20);
    // The notice waiting behind it follows, above the sheet as ever.
    QCOMPARE(w.visibleNotice(), after);
    if (sheet) {
        w.overlay()->finish();
        QTRY_VERIFY(sheet->done);
    }

    // A screen's notice asked for while the screen is away, or under a sheet, is never shown.
    while (w.notices->isShowing())
        w.notices->hideCurrent();
    // Never shown and not in the layout, so this screen is hidden although its parent is visible.
    auto* away = new QWidget(w.page);
    w.notices->showFor(away, Notice { QStringLiteral("hidden"), 100ms, QStringLiteral("Save"), [] {} });
    QCOMPARE(w.visibleNotice(), QStringLiteral("<none>"));
    auto* covered = new QWidget(w.page);
    column->addWidget(covered);
    covered->show();
    auto outcome = start(showBottomSheet(w.page, fixedContent(200)));
    QTest::qWait(20);
    // The order matters: the sheet is already open when the notice is asked for. The screen itself
    // is visible here, so only the sheet over it can be the reason for refusing.
    w.notices->showFor(covered, Notice { QStringLiteral("covered"), 100ms, QStringLiteral("Save"), [] {} });
    QCOMPARE(w.visibleNotice(), QStringLiteral("<none>"));
    w.overlay()->finish();
    QTRY_VERIFY(outcome->done);
}

// The three options are the opening, lowest and highest height as fractions of the window's
// height.
void TestUi::sheetOpensAtItsFractionAndDragsWithinBounds()
{
    Window w;
    auto outcome = start(showBottomSheet(w.page, fixedContent(50), SheetOptions { 0.7, 0.4, 0.95 }));
    auto* sheet = qobject_cast<BottomSheet*>(w.overlay());
    QVERIFY(sheet);
    QWidget* panel = sheet->panel();
    // 0.7 of 600 is 420, set against the foot. The width stops at 640, which leaves (800 - 640) /
    // 2 = 80 on each side.
    QCOMPARE(panel->geometry(), QRect(80, 600 - 420, 640, 420));
    QVERIFY(sheet->dragHandle()->isVisible());
    QCOMPARE(sheet->dragHandle()->y(), 0);

    drag(sheet->dragHandle(), -60);
    QCOMPARE(panel->height(), 480);
    // 480 + 500 would be 980, so the height is held at 0.95 × 600 = 570. The long drag down is
    // held at 0.4 × 600 = 240 in the same way and does not dismiss the sheet.
    drag(sheet->dragHandle(), -500);
    QCOMPARE(panel->height(), 570); // 0.95
    drag(sheet->dragHandle(), 1000);
    QCOMPARE(panel->height(), 240); // 0.4, and still open
    QVERIFY(!outcome->done);

    // The sheet keeps its fraction and not its pixels: 240 of 600 is 0.4, which becomes 400 of
    // 1000. With 500 to spare the 640 cap no longer applies, so it fills the width.
    w.widget.resize(500, 1000);
    QTRY_COMPARE(panel->height(), 400);
    QCOMPARE(panel->geometry(), QRect(0, 600, 500, 400));
    sheet->finish();
    QTRY_VERIFY(outcome->done);
}

void TestUi::sheetFitsItsContent()
{
    Window w;
    auto outcome = start(showBottomSheet(w.page, fixedContent(150)));
    QWidget* panel = w.overlay()->panel();
    // The sheet adds 48 to the height of its content, which agrees with a handle 4 high that has
    // 22 above and below it.
    QCOMPARE(panel->height(), 150 + 48);
    QCOMPARE(panel->geometry().bottom(), 599);
    drag(qobject_cast<BottomSheet*>(w.overlay())->dragHandle(), -200);
    QCOMPARE(panel->height(), 150 + 48); // only a sheet opened at a fraction resizes

    w.overlay()->finish();
    // Without an opening fraction the content decides the height, up to the maximum: 2000 is cut
    // to 0.9 × 600 = 540. The first sheet was finished just before, and overlay() must already
    // find this new one.
    auto tall = start(showBottomSheet(w.page, fixedContent(2000), SheetOptions { std::nullopt, 0, 0.9 }));
    QCOMPARE(w.overlay()->panel()->height(), 540);
    w.overlay()->finish();
    QTRY_VERIFY(outcome->done && tall->done);
}

// Samples the rendered window instead of trusting the palette, since a panel that paints no
// background would let the page show through.
void TestUi::sheetIsOpaqueWithRoundedTopAndHandle()
{
    hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::dark));
    Window w;
    // Something loud behind the sheet, as the profile's rows are behind the help sheet.
    w.page->setAutoFillBackground(true);
    QPalette loud = w.page->palette();
    loud.setColor(QPalette::Window, Qt::red);
    w.page->setPalette(loud);
    auto outcome = start(showBottomSheet(w.page, fixedContent(50), SheetOptions { 0.7, 0.4, 0.95 }));
    QCoreApplication::processEvents();
    QImage frame(w.widget.size(), QImage::Format_RGB32);
    w.widget.render(&frame);
    // The panel's geometry is relative to the overlay. It serves as window coordinates because the
    // overlay starts at the window's origin.
    const QRect panel = w.overlay()->panel()->geometry();
    const QColor surface = hollin::role(hollin::ColourRole::surfaceContainerLow);
    // The samples start 30 below the top, which clears both the rounded corners and the handle,
    // and they run close to both sides and to the foot.
    for (int y : { panel.top() + 30, panel.top() + 40, panel.center().y(), panel.bottom() - 2 })
        for (int x : { panel.left() + 2, panel.center().x() + 40, panel.right() - 2 })
            QVERIFY2(frame.pixelColor(x, y) == surface,
                qPrintable(QStringLiteral("see-through at %1,%2: %3")
                               .arg(x)
                               .arg(y)
                               .arg(frame.pixelColor(x, y).name())));
    // Rounded top corners: the very corner shows the scrim over the page, not the sheet.
    QVERIFY(frame.pixelColor(panel.topLeft()) != surface);
    // The handle: 32 × 4, centred, 22 below the top edge.
    const QColor handle = frame.pixelColor(panel.center().x(), panel.top() + 23);
    // The handle covers rows 22 to 25 below the edge, so row 23 in the middle must hit it. Its
    // half width is 16, so 20 to the right must show the plain surface again.
    QVERIFY(handle != surface);
    QCOMPARE(frame.pixelColor(panel.center().x() + 20, panel.top() + 23), surface);
    w.overlay()->finish();
    QTRY_VERIFY(outcome->done);
    qApp->setStyleSheet(QString());
}

void TestUi::dialogCardOnTheHighSurface()
{
    hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    Window w;
    auto outcome = start(
        ConfirmDialog::ask(w.page, { QStringLiteral("Sign out?"), QString(), QStringLiteral("Sign out") }));
    QCoreApplication::processEvents();
    auto* dialog = w.widget.findChild<ConfirmDialog*>();
    QVERIFY(dialog);
    QImage frame(w.widget.size(), QImage::Format_RGB32);
    w.widget.render(&frame);
    const QRect card = w.overlay()->panel()->geometry();
    // The range holds the card to its narrowest and widest permitted width, whatever the length of
    // the text in the system's font.
    QVERIFY(card.width() >= 280 && card.width() <= 560);
    // 10 below the top edge on the centre line there is only background, as the title starts
    // lower.
    QCOMPARE(frame.pixelColor(card.center().x(), card.top() + 10),
        hollin::role(hollin::ColourRole::surfaceContainerHigh));
    // Two pixels in from the corner still lies outside the curve, so the scrim must show here. A
    // square card would show its own surface.
    QVERIFY(frame.pixelColor(card.topLeft() + QPoint(2, 2))
        != hollin::role(hollin::ColourRole::surfaceContainerHigh));
    // Text buttons at the bottom right, "Cancel" first.
    QVERIFY(dialog->cancelButton()->x() < dialog->confirmButton()->x());
    QVERIFY(dialog->confirmButton()->geometry().right() > dialog->width() - 40);
    QCOMPARE(dialog->confirmButton()->height(), 40);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(outcome->done);
    QVERIFY(outcome->value);
    qApp->setStyleSheet(QString());
}

void TestUi::sheetCloses_data()
{
    QTest::addColumn<QString>("how");
    // An invalid QVariant stands for a sheet that closed without a result, which the test expects
    // as an empty optional.
    QTest::addColumn<QVariant>("expected"); // invalid: no result
    QTest::newRow("scrim") << "scrim" << QVariant();
    QTest::newRow("escape") << "escape" << QVariant();
    // A click on the panel must not pass for one on the scrim around it. The sheet is then closed
    // through its content, to show that it still works.
    QTest::newRow("panel click keeps it open, then content") << "panel" << QVariant(42);
    QTest::newRow("content result") << "content" << QVariant(QStringLiteral("chosen"));
}

void TestUi::sheetCloses()
{
    QFETCH(QString, how);
    QFETCH(QVariant, expected);

    Window w;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* choose = new QPushButton(QStringLiteral("Their conversation"), content);
    layout->addWidget(choose);
    layout->addSpacing(200);
    // The content finds its own sheet through BottomSheet::of(). It is also the context object of
    // the connection, so the lambda cannot run after the content is destroyed.
    connect(choose, &QPushButton::clicked, content,
        [content, expected] { BottomSheet::of(content)->finish(expected); });
    // Becomes null once the content is deleted, which is how the end of the test sees that the
    // sheet owned it.
    QPointer<QWidget> guard(content);
    auto outcome = start(showBottomSheet(w.page, content, SheetOptions { 0.5, 0.25, 1.0 }));
    ModalOverlay* overlay = w.overlay();
    QVERIFY(isShown(guard));

    if (how == u"scrim") {
        // At 0.5 of 600 the panel begins at y = 300, so (10, 10) is on the scrim.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(10, 10));
    } else if (how == u"escape") {
        // Sent to a button inside the content and not to the overlay, so Escape has to reach the
        // sheet from the widget that has the key event.
        QTest::keyClick(choose, Qt::Key_Escape);
    } else {
        if (how == u"panel") {
            // Sent to the overlay itself, at a point 5 inside the panel's lower left corner. The
            // overlay therefore has to judge by position and not by which widget got the event.
            QTest::mouseClick(
                overlay, Qt::LeftButton, {}, overlay->panel()->geometry().bottomLeft() + QPoint(5, -5));
            QTest::qWait(20);
            QVERIFY(!outcome->done);
            QVERIFY(overlay->isVisible());
        }
        QTest::mouseClick(choose, Qt::LeftButton);
    }
    // Code that awaits something while its sheet closes asks isShown() before touching widgets, so
    // the answer must change with the closing and not with the later deletion.
    QVERIFY(!isShown(guard)); // at once, before the sheet is deleted
    QTRY_VERIFY(outcome->done);
    // Closing without a result and closing with one must stay distinguishable, hence the check of
    // has_value() before the value is read.
    QCOMPARE(outcome->value.has_value(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(*outcome->value, expected);
    // The content and the overlay go through deferred deletion, so this is needed before the
    // checks that both are gone.
    flushDeletes();
    QVERIFY(!guard);
    QVERIFY(!w.overlay());
}

// Deleting the window while the task waits must resume it with an empty result. Otherwise the
// awaiting coroutine would hang for good.
void TestUi::sheetEndsWhenItsWindowGoes()
{
    auto* window = new QWidget;
    window->resize(400, 400);
    window->show();
    auto outcome = start(showBottomSheet(window, fixedContent(100)));
    delete window;
    QTRY_VERIFY(outcome->done);
    QVERIFY(!outcome->value);
}

// Confirming is the one way to get true. Each way of dismissing the dialog counts as a refusal.
void TestUi::confirmDialog_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("expected");
    QTest::newRow("confirm") << "confirm" << true;
    QTest::newRow("cancel") << "cancel" << false;
    QTest::newRow("escape") << "escape" << false;
    QTest::newRow("scrim") << "scrim" << false;
}

void TestUi::confirmDialog()
{
    QFETCH(QString, how);
    QFETCH(bool, expected);

    Window w;
    auto outcome = start(ConfirmDialog::ask(w.page,
        { QStringLiteral("Check who’s live?"),
            QStringLiteral("This checks each of your 3 favourite channel(s)."), QStringLiteral("Check now"),
            false }));
    auto* dialog = w.widget.findChild<ConfirmDialog*>();
    // Can be checked without waiting, because the task has run up to its first suspension inside
    // start().
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Check who’s live?"));
    QVERIFY(dialog->textLabel()->isVisible());
    QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Check now"));
    // Centred over the window.
    QCOMPARE(dialog->geometry().center(), w.widget.rect().center());

    if (how == u"confirm")
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    else if (how == u"cancel")
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    else if (how == u"escape")
        QTest::keyClick(w.overlay(), Qt::Key_Escape);
    else
        QTest::mouseClick(w.overlay(), Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->value, expected);
}

void TestUi::destructiveConfirmIsRed()
{
    Window w;
    auto outcome = start(ConfirmDialog::ask(w.page,
        { QStringLiteral("Delete “Main”?"),
            QStringLiteral("The layout is removed, and any channels set to auto-load it will stop doing so."),
            QStringLiteral("Delete"), true }));
    auto* dialog = w.widget.findChild<ConfirmDialog*>();
    // The limits are loose because blended text edges and the theme shift the exact shade. A few
    // such pixels are enough for the confirm button, while the cancel button must have none.
    auto isRed = [](QColor c) { return c.red() > 180 && c.green() < 120 && c.blue() < 120; };
    QVERIFY(countPixels(dialog->confirmButton()->grab().toImage(), isRed) > 5);
    QCOMPARE(countPixels(dialog->cancelButton()->grab().toImage(), isRed), 0);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(outcome->done);
}

void TestUi::confirmHookAnswersWithoutShowing()
{
    Window w;
    QList<ConfirmRequest> asked;
    // Stands in for the person: it records what would have been asked and answers yes. It refers
    // to a local of this test, so it is good only until cleanup() removes it.
    ConfirmDialog::setTestHook([&](const ConfirmRequest& request) {
        asked.append(request);
        return true;
    });
    auto outcome
        = start(ConfirmDialog::ask(w.page, { QStringLiteral("Import?"), {}, QStringLiteral("Import") }));
    // Checked without running the event loop, so with a hook the task must finish without ever
    // suspending.
    QVERIFY(outcome->done);
    QVERIFY(outcome->value);
    QVERIFY(!w.overlay());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].confirmLabel, QStringLiteral("Import"));
}

void TestUi::textPrompt_data()
{
    QTest::addColumn<QString>("how");
    // An absent answer differs from an empty text, so it gets a marker that no row could type.
    QTest::addColumn<QString>("expected"); // "<none>" for no answer
    QTest::newRow("enter") << "enter"
                           << "Main layout 2";
    QTest::newRow("confirm button") << "confirm"
                                    << "Main layout 2";
    QTest::newRow("cancel") << "cancel"
                            << "<none>";
    QTest::newRow("escape") << "escape"
                            << "<none>";
}

void TestUi::textPrompt()
{
    QFETCH(QString, how);
    QFETCH(QString, expected);

    Window w;
    auto outcome = start(TextPromptDialog::ask(w.page,
        { QStringLiteral("Rename layout"), QStringLiteral("Name"), QStringLiteral("Main layout"),
            QStringLiteral("Save") }));
    auto* dialog = w.widget.findChild<TextPromptDialog*>();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Rename layout"));
    QCOMPARE(dialog->field()->placeholderText(), QStringLiteral("Name"));
    QCOMPARE(dialog->field()->text(), QStringLiteral("Main layout"));
    QCOMPARE(dialog->field()->echoMode(), QLineEdit::Normal);
    QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Save"));
    QCOMPARE(QApplication::focusWidget(), dialog->field());
    // Typed at the end of the initial text, giving "Main layout 2". If the dialog opened with the
    // text selected, these keys would replace it.
    QTest::keyClicks(dialog->field(), QStringLiteral(" 2"));

    if (how == u"enter")
        QTest::keyClick(dialog->field(), Qt::Key_Return);
    else if (how == u"confirm")
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    else if (how == u"cancel")
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    else
        QTest::keyClick(dialog->field(), Qt::Key_Escape);
    QTRY_VERIFY(outcome->done);
    // Maps an empty optional to the marker of the table, so that one comparison covers both
    // accepted and dismissed rows.
    QCOMPARE(outcome->value.value_or(QStringLiteral("<none>")), expected);
}

void TestUi::passwordPromptShowsAndMasks()
{
    Window w;
    // The last member, true, asks for masked input. The empty second one leaves the field without
    // a placeholder.
    TextPromptRequest request { QStringLiteral("Key"), {}, QStringLiteral("secret"), QStringLiteral("Save"),
        true };
    auto outcome = start(TextPromptDialog::ask(w.page, request));
    auto* dialog = w.widget.findChild<TextPromptDialog*>();
    QCOMPARE(dialog->field()->echoMode(), QLineEdit::Password);
    QAction* toggle = dialog->showTextAction();
    QVERIFY(toggle);
    QCOMPARE(toggle->toolTip(), QStringLiteral("Show"));
    QVERIFY(!toggle->icon().isNull());
    // The tooltip names what the next press will do, so it reads "Hide" while the text is visible.
    // Triggering twice shows that the toggle comes back to its first state.
    toggle->trigger();
    QCOMPARE(dialog->field()->echoMode(), QLineEdit::Normal);
    QCOMPARE(toggle->toolTip(), QStringLiteral("Hide"));
    toggle->trigger();
    QCOMPARE(dialog->field()->echoMode(), QLineEdit::Password);
    // The Enter of the numeric pad, which Qt reports as a different key from the Return used in
    // textPrompt(). Both must accept the dialog.
    QTest::keyClick(dialog->field(), Qt::Key_Enter);
    QTRY_VERIFY(outcome->done);
    QCOMPARE(outcome->value, QStringLiteral("secret"));
}

void TestUi::promptHookAnswersWithoutShowing()
{
    Window w;
    // Builds the answer from the request, so the result "Mods!" proves both that the hook saw the
    // initial text and that its return value reached the caller.
    TextPromptDialog::setTestHook([](const TextPromptRequest& request) -> std::optional<QString> {
        return request.initialText + QStringLiteral("!");
    });
    auto outcome = start(
        TextPromptDialog::ask(w.page, { QStringLiteral("New watch list"), {}, QStringLiteral("Mods") }));
    QVERIFY(outcome->done);
    QCOMPARE(outcome->value, QStringLiteral("Mods!"));
    QVERIFY(!w.overlay());
}

void TestUi::ringSpinsWhileShown()
{
    Window w;
    auto* ring = new ProgressRing(w.page, 24);
    ring->setColour(Qt::blue);
    ring->show();
    QCOMPARE(ring->sizeHint(), QSize(24, 24));
    auto isBlue = [](QColor c) { return c.blue() > 150 && c.red() < 100; };
    const QImage first = ring->grab().toImage();
    QVERIFY(countPixels(first, isBlue) > 20);
    // The ring is given no clock, so real time has to pass for it to turn. Two grabs that differ
    // show the movement, and the pixel counts rule out that it merely vanished.
    QTest::qWait(150);
    const QImage later = ring->grab().toImage();
    QVERIFY(countPixels(later, isBlue) > 20);
    QVERIFY(first != later);
}

void TestUi::busyButtonShowsRingInsteadOfIconAndText()
{
    Window w;
    auto* layout = w.page->layout() ? w.page->layout() : new QVBoxLayout(w.page);
    auto* refresh = new QToolButton(w.page);
    refresh->setIcon(MaterialIcons::icon(QStringLiteral("verified")));
    refresh->setToolTip(QStringLiteral("Refresh channel"));
    auto* channel = new QPushButton(QStringLiteral("My channel"), w.page);
    auto* disabled = new QPushButton(QStringLiteral("Off"), w.page);
    // Disabled beforehand, to check that leaving the busy state restores the earlier enabled state
    // instead of simply enabling the button.
    disabled->setEnabled(false);
    layout->addWidget(refresh);
    layout->addWidget(channel);
    layout->addWidget(disabled);
    // Lets the layout give the buttons their final sizes before these are recorded for comparison.
    QTest::qWait(20);

    // The key identifies an icon's contents, so an equal key afterwards shows that the same icon
    // was put back.
    const qint64 iconKey = refresh->icon().cacheKey();
    const QSize toolSize = refresh->size();
    const QSize pushSize = channel->size();
    QSignalSpy clicked(channel, &QPushButton::clicked);

    // The casts give the list a single element type, since the two button classes have only the
    // base class in common.
    for (QAbstractButton* button : { static_cast<QAbstractButton*>(refresh),
             static_cast<QAbstractButton*>(channel), static_cast<QAbstractButton*>(disabled) })
        setBusy(button, true);
    // A second call must not save the state again: it would record the emptied text and the
    // disabled state as the original and lose "My channel".
    setBusy(channel, true); // twice is once
    QTest::qWait(20);

    QVERIFY(isBusy(refresh) && isBusy(channel));
    QVERIFY(!refresh->isEnabled() && !channel->isEnabled());
    QVERIFY(refresh->icon().isNull());
    QVERIFY(channel->text().isEmpty());
    // The sizes must hold although icon and text are gone, or the neighbouring widgets would jump
    // each time a button becomes busy.
    QCOMPARE(refresh->size(), toolSize);
    QCOMPARE(channel->size(), pushSize);
    auto* ring = channel->findChild<ProgressRing*>();
    QVERIFY(ring && ring->isVisible());
    QCOMPARE(ring->geometry().center(), channel->rect().center());
    QVERIFY(refresh->findChild<ProgressRing*>()->isVisible());
    QTest::mouseClick(channel, Qt::LeftButton);
    // A busy button is disabled, so the click gives no signal. This keeps a second press from
    // starting the work twice.
    QCOMPARE(clicked.count(), 0);

    for (QAbstractButton* button : { static_cast<QAbstractButton*>(refresh),
             static_cast<QAbstractButton*>(channel), static_cast<QAbstractButton*>(disabled) })
        setBusy(button, false);
    QVERIFY(!isBusy(refresh));
    QCOMPARE(refresh->icon().cacheKey(), iconKey);
    QVERIFY(refresh->isEnabled());
    QCOMPARE(channel->text(), QStringLiteral("My channel"));
    // The ring must be gone as soon as setBusy() returns, since no events are processed before
    // this check.
    QVERIFY(!channel->findChild<ProgressRing*>());
    QVERIFY(!disabled->isEnabled()); // it was disabled before
    QTest::mouseClick(channel, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void TestUi::isShownFollowsWidgetAndWindow()
{
    // Held on the heap so that the test can destroy the window halfway and look at the pointer
    // afterwards.
    auto window = std::make_unique<Window>();
    QPointer<QWidget> page = window->page;
    QVERIFY(isShown(page));
    page->hide(); // an inactive branch is hidden but still shown as far as its screen is concerned
    QVERIFY(isShown(page));
    page->show();

    // Closing hides the window without deleting it, so the page still exists but no longer counts
    // as shown, until the window is shown again.
    window->widget.close();
    QVERIFY(!isShown(page));
    window->widget.show();
    QVERIFY(isShown(page));

    window.reset();
    // The QPointer has cleared itself along with the window, and isShown() must take that null for
    // "not shown".
    QVERIFY(!page);
    QVERIFY(!isShown(page));
}

void TestUi::iconNamesMatchFontGlyphs_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name :
        { "favorite", "forum", "close", "push_pin", "keyboard_arrow_down", "volunteer_activism",
            // The first and the last name of the font's list.
            "10k", "zoom_out_map" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The code point taken from the name list must be the glyph the font itself gives that name (its ligature),
// and a glyph, not the name spelled out in letters.
void TestUi::iconNamesMatchFontGlyphs()
{
    QFETCH(QString, name);
    const std::optional<char32_t> codePoint = MaterialIcons::codePoint(name);
    QVERIFY(codePoint);
    const QFont font = MaterialIcons::font(48);
    // QFontInfo tells which family was really used. A font that failed to load would be replaced
    // silently and show up here.
    QCOMPARE(QFontInfo(font).family(), MaterialIcons::family());
    const QFontMetrics metrics(font);
    QVERIFY(metrics.inFontUcs4(*codePoint));
    // Converted from UCS-4, so that a code point beyond the 16-bit range would become a proper
    // surrogate pair.
    const QString glyph = QString::fromUcs4(&*codePoint, 1);
    // A glyph of this font is one em wide, so its advance at a size of 48 is 48.
    QCOMPARE(metrics.horizontalAdvance(glyph), 48);

    auto render = [&](const QString& text) {
        // Wide enough for a name spelled out in letters to leave visible marks, so a missing
        // ligature makes the two images differ. The baseline at 52 leaves the 48 high glyph room
        // within the 64 rows.
        QImage image(300, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(4, 52), text);
        return image;
    };
    const QImage byCodePoint = render(glyph);
    QVERIFY(countPixels(byCodePoint, [](QColor c) { return c.alpha() > 128; }) > 100);
    QCOMPARE(render(name), byCodePoint);

    const QPixmap pixmap = MaterialIcons::icon(name).pixmap(48, 48);
    QCOMPARE(pixmap.size(), QSize(48, 48));
    QVERIFY(countPixels(pixmap.toImage(), [](QColor c) { return c.alpha() > 128; }) > 100);
}

void TestUi::iconPaintsInItsColour()
{
    const QIcon icon = MaterialIcons::icon(QStringLiteral("favorite"), QColor(0xF4, 0x43, 0x36));
    auto red = [](QColor c) { return c.alpha() > 200 && c.red() > 200 && c.green() < 100; };
    QVERIFY(countPixels(icon.pixmap(32, 32).toImage(), red) > 50);
    // A disabled icon must lose its colour but remain visible. Its alpha limit is only 20 because
    // it may be painted faintly.
    QCOMPARE(countPixels(icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage(), red), 0);
    QVERIFY(countPixels(icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage(), [](QColor c) {
        return c.alpha() > 20;
    }) > 50);
}

// A filled button takes its text colour from a style sheet, not from the window's palette: its icon must be
// drawn in that colour, and again when the look changes, or it disappears into the fill.
void TestUi::buttonIconFollowsTheButtonsOwnTextColour()
{
    QWidget window;
    window.setStyleSheet(QStringLiteral("QPushButton { color: #ffffff; background: #000000; }"));
    auto* button = new QPushButton(QStringLiteral("Retry"), &window);
    MaterialIcons::setButtonIcon(button, QStringLiteral("refresh"));
    window.show();
    QCoreApplication::processEvents();
    auto white
        = [](QColor c) { return c.alpha() > 200 && c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    auto red = [](QColor c) { return c.alpha() > 200 && c.red() > 200 && c.green() < 100 && c.blue() < 100; };
    QVERIFY(countPixels(button->icon().pixmap(32, 32).toImage(), white) > 30);

    // setButtonIcon() is not called again here: the icon has to follow the change of style by
    // itself, and none of the old white may remain.
    window.setStyleSheet(QStringLiteral("QPushButton { color: #ff0000; background: #ffffff; }"));
    QCoreApplication::processEvents();
    QVERIFY(countPixels(button->icon().pixmap(32, 32).toImage(), red) > 30);
    QCOMPARE(countPixels(button->icon().pixmap(32, 32).toImage(), white), 0);

    // An empty name takes the icon off the button.
    MaterialIcons::setButtonIcon(button, QString());
    QVERIFY(button->icon().isNull());
}

void TestUi::unknownIconIsEmptyAndLogged()
{
    // Has to be registered before the call that logs. QtTest also fails the test if this exact
    // message never arrives, so the logging itself is checked.
    QTest::ignoreMessage(QtDebugMsg, "[icons] unknown Material icon name: subscriptions_outlined");
    QVERIFY(MaterialIcons::icon(QStringLiteral("subscriptions_outlined")).isNull());
    QVERIFY(!MaterialIcons::codePoint(QStringLiteral("subscriptions_outlined")));
}

// Lengths here are counts of UTF-16 units, as in QString::size(), so an emoji such as U+1F600
// takes two of them.
void TestUi::shownPartCutsBetweenCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<int>("shown");
    QTest::newRow("short enough") << "hello" << 5 << 5;
    QTest::newRow("cut") << "hello world" << 5 << 5;
    // U+1F600 is a surrogate pair: the cut moves before it, not between its halves.
    QTest::newRow("a pair across the cut") << QString::fromUtf8("ab\U0001F600cd") << 3 << 2;
    // "é" as e and a combining acute accent: the accent stays with its letter.
    QTest::newRow("a combining mark after the cut") << QString::fromUtf8("cafe\u0301s") << 4 << 3;
    // The letter and its 40 accents form a single character of 41 units. Cutting before it would
    // leave nothing, so in this case the cut falls inside, at the allowance of 10.
    QTest::newRow("one character longer than the allowance")
        << QStringLiteral("e") + QString(40, QChar(0x0301)) << 10 << 10;
    // A family joined into one picture is one character: cut before it, not between its people.
    QTest::newRow("inside a joined family") << QString::fromUtf8("a👨‍👩‍👧b") << 5 << 1;
    // The text has 5000 + 2 units, and 5001 falls between the halves of the pair, so the cut moves
    // back to 5000.
    QTest::newRow("far into a long text, inside a pair")
        << QString(5000, QLatin1Char('x')) + QString::fromUtf8("😀") << 5001 << 5000;
    QTest::newRow("nothing allowed") << "hello" << 0 << 0;
}

void TestUi::shownPartCutsBetweenCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(int, shown);
    QCOMPARE(shownPart(text, maxChars).size(), shown);
}

// A run without a break opportunity, as long as a message or cue can be, is laid out in the lines it may
// take and no more, elided; a text that fits is laid out whole.
void TestUi::longRunLaidOutInBoundedLines()
{
    // About a million characters without a space, so there is nowhere to wrap except in the middle
    // of the run.
    const QString run = QString(1 << 20, QLatin1Char('x'));
    // A view into run, which must stay alive and unchanged while the view is used. The layout
    // below gets its own copy through toString().
    const QStringView shown = shownPart(run, 2000);
    QTextLayout cut(shown.toString(), QFont());
    // The last argument says that the text was already shortened before layout, so an ellipsis is
    // due even if what is left should fit in the 20 lines.
    const BoundedLines lines = layOutBounded(cut, 300, 20, shown.size() < run.size());
    QVERIFY(lines.elided);
    QVERIFY(cut.lineCount() <= 20);
    // The ellipsis must start within the 300 wide column, or it would be drawn outside the text
    // area.
    QVERIFY(lines.ellipsisAt.x() <= 300);
    QCOMPARE(lines.height, cut.boundingRect().height());

    QTextLayout fits(QStringLiteral("a few words"), QFont());
    const BoundedLines whole = layOutBounded(fits, 300, 20, false);
    QVERIFY(!whole.elided);
    QCOMPARE(fits.lineCount(), 1);
    // All 11 characters of "a few words" are on the one line, so nothing was dropped.
    QCOMPARE(fits.lineAt(0).textLength(), 11);
}

// Provides main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUi)
#include "tst_ui.moc"
