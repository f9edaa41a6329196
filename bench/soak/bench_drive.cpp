// The real app driven as a busy user drives it, for as long as asked: the host's window with its plug-ins
// and the app library from data/, signed in, against the stand-in services. Every step it does what a person
// can do with what is on screen: a click on a control that the pointer can reach (nothing under a sheet or
// a dialog), an item of an open menu, a right-click on a message, the wheel over a list, a few words typed
// into a field, Escape, the mouse's back button; every so often it pastes the next demo video into the
// Watch screen's address bar, goes to the next destination of the rail, and moves or closes a window of its
// own (the player). Looks and zoom change as it presses their controls. File pickers are answered with a
// sample replay or caption script, or cancelled.
//
//   bench_drive [minutes=60] [seed=1] [samples folder=.]
//   bench_drive --samples FOLDER      writes the sample files only
//
// Its choices come from the seed (what is on screen at each step still depends on timing). Every step is
// written to drive.log in the samples folder before it is taken; a minute's line goes to stdout. It stops
// with a stack (and the core file the machine keeps) on the one warning that says an object owned by a shared
// pointer was deleted, and when the window thread has not come back for 30 s. Exit status 0: the time ran out
// with the app still answering.
//
// It needs what bench/soak/run-drive sets up: a virtual display, the emulators, the stand-in services on the
// build's addresses and a signed-in user kept in a private keyring.
#include "host/main_window.h"
#include "tests/support/proc_status.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

// Controls the driver leaves alone: they end the session or leave the app (sign-out, quitting, installing
// an update, the system browser or mail program), which no step could come back from.
const QStringList kLeaveAlone {
    QStringLiteral("sign out"),
    QStringLiteral("sign in"),
    QStringLiteral("switch account"),
    QStringLiteral("delete account"),
    QStringLiteral("delete my account"),
    QStringLiteral("quit"),
    QStringLiteral("exit"),
    QStringLiteral("install"),
    QStringLiteral("restart"),
    QStringLiteral("update now"),
    QStringLiteral("browser"),
    QStringLiteral("e-mail"),
    QStringLiteral("email"),
    QStringLiteral("mail"),
    QStringLiteral("support"),
    QStringLiteral("privacy"),
    QStringLiteral("terms"),
};

const QStringList kVideos {
    QStringLiteral("demo-busy-1"),
    QStringLiteral("demo-ends-5"),
    QStringLiteral("demo-vod-01"),
    QStringLiteral("demo-replay"),
    QStringLiteral("demo-vod-2k"),
    QStringLiteral("demo-offair"),
    QStringLiteral("dQw4w9WgXcQ"),
};

const QStringList kWords {
    QStringLiteral("hello"),
    QStringLiteral("why is it?"),
    QStringLiteral("ann"),
    QStringLiteral("gg 🎉"),
    QStringLiteral("12"),
    QStringLiteral("https://example.com"),
    QStringLiteral("&amp; “quoted”"),
};

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When the window thread last took a step (steady clock, ms); 0 before the first.
std::atomic<qint64> lastStep { 0 };
std::atomic<bool> running { true };
QFile* stepLog = nullptr;

void stackAndAbort(const char* why)
{
    std::fprintf(stderr, "\n*** %s\n", why);
    if (__sanitizer_print_stack_trace)
        __sanitizer_print_stack_trace();
    std::fflush(stderr);
    std::abort();
}

QtMessageHandler previousHandler = nullptr;
std::mutex warningsLock;
std::map<QString, int> warnings;

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String("shared QObject was deleted directly"))) {
        if (previousHandler)
            previousHandler(type, context, text);
        stackAndAbort("An object that a shared pointer owns was deleted directly: the stack that deleted it");
    }
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        const std::lock_guard lock(warningsLock);
        ++warnings[text.left(120)];
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

double residentMiB() { return double(std::max<qint64>(0, corvalis::testing::procStatus("VmRSS:"))) / 1024.0; }

QString describe(const QWidget* widget)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    if (text.isEmpty())
        text = widget->accessibleName();
    if (text.isEmpty())
        text = widget->toolTip();
    QString where;
    for (const QWidget* up = widget->parentWidget(); up && where.isEmpty(); up = up->parentWidget()) {
        if (!up->objectName().isEmpty())
            where = up->objectName();
    }
    return QStringLiteral("%1 %2 “%3” in %4")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
            text.simplified().left(60), where);
}

// A press and its release, as QTest's click but never touching a widget the press deleted (a sheet's close,
// a row that removes itself): a real release then goes to whatever is under the pointer.
void click(QWidget* widget, Qt::MouseButton button, QPoint at)
{
    QPointer<QWidget> guard(widget);
    QTest::mousePress(widget, button, {}, at);
    if (guard)
        QTest::mouseRelease(widget, button, {}, at);
}

void pressKey(QWidget* widget, Qt::Key key)
{
    QPointer<QWidget> guard(widget);
    QTest::keyPress(widget, key);
    if (guard)
        QTest::keyRelease(widget, key);
}

// Types as a keyboard does, a character a key: QTest's own typing knows only ASCII keys.
void typeInto(QWidget* widget, const QString& text)
{
    QPointer<QWidget> guard(widget);
    for (qsizetype i = 0; i < text.size() && guard; ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        i += length - 1;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &press);
        if (!guard)
            return;
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &release);
    }
}

bool leftAlone(const QString& text)
{
    const QString lower = text.toLower();
    for (const QString& word : kLeaveAlone) {
        if (lower.contains(word))
            return true;
    }
    return false;
}

bool leftAlone(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (leftAlone(button->text()))
            return true;
    }
    return leftAlone(widget->accessibleName()) || leftAlone(widget->toolTip());
}

// A control a person can press: shown, enabled, and the widget under its centre is itself or its child
// (nothing covers it).
bool reachable(QWidget* widget)
{
    if (!widget->isVisible() || !widget->isEnabled() || widget->visibleRegion().isEmpty())
        return false;
    QWidget* window = widget->window();
    const QPoint centre = widget->mapTo(window, widget->rect().center());
    QWidget* under = window->childAt(centre);
    if (!under)
        return widget == window;
    return under == widget || widget->isAncestorOf(under);
}

// The widgets of type T under `root` that `wanted` accepts, as `Out` (a base of T), in the order Qt finds
// them.
template <typename T, typename Out = T, typename Wanted>
QList<Out*> childrenWhere(QWidget* root, Wanted wanted)
{
    QList<Out*> found;
    for (T* child : root->findChildren<T*>()) {
        if (wanted(child))
            found.append(child);
    }
    return found;
}

class Driver : public QObject {
public:
    Driver(int minutes, quint32 seed, QString samples)
        : minutes_(minutes)
        , random_(seed)
        , samples_(std::move(samples))
    {
        clock_.start();
        // A step that opens a menu or dialog by exec() runs a nested loop until it closes, and a timer never
        // fires again while its own slot runs: each step is its own queued call, so the next one comes in
        // that loop as a person's next click would.
        connect(&timer_, &QTimer::timeout, this,
            [this] { QMetaObject::invokeMethod(this, &Driver::step, Qt::QueuedConnection); });
    }

    void start() { timer_.start(200); }

private:
    void log(const QString& what)
    {
        const QString line = QStringLiteral("%1 %2 %3\n")
                                 .arg(double(clock_.elapsed()) / 1000.0, 8, 'f', 1)
                                 .arg(steps_)
                                 .arg(what);
        if (stepLog) {
            stepLog->write(line.toUtf8());
            stepLog->flush();
        }
        ++kinds_[what.section(QLatin1Char(' '), 0, 0)];
    }

    int pick(int size) { return size > 0 ? int(random_.bounded(quint32(size))) : 0; }
    // One of a non-empty list, as the seed picks.
    template <typename T> const T& any(const QList<T>& list) { return list.at(pick(int(list.size()))); }
    bool chance(int percent) { return int(random_.bounded(100u)) < percent; }

    QWidget* mainWindow() const
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->findChild<QWidget*>(QStringLiteral("corvalisApp")))
                return top;
        }
        return nullptr;
    }

    template <typename T> T* shown(const QString& name) const
    {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (widget->objectName() == name && widget->isVisible()) {
                if (auto* found = qobject_cast<T*>(widget))
                    return found;
            }
        }
        return nullptr;
    }

    // The sheet or dialog of the app's own lying over the main window (the last one opened is on top).
    QWidget* overlay() const
    {
        QWidget* main = mainWindow();
        if (!main)
            return nullptr;
        QWidget* top = nullptr;
        for (QWidget* child : main->findChildren<QWidget*>()) {
            if (child->inherits("corvalis::ModalOverlay") && child->isVisible())
                top = child;
        }
        return top;
    }

    // Where the next step acts: an open menu, else a modal dialog, else a sheet over the window, else a
    // window shown.
    QWidget* stage()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup;
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal;
        if (QWidget* sheet = overlay())
            return sheet;
        QList<QWidget*> windows;
        QWidget* main = mainWindow();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && !qobject_cast<QMenu*>(top))
                windows.append(top);
        }
        // Mostly the main window, as a person's attention is.
        if (main && (windows.size() <= 1 || chance(85)))
            return main;
        return windows.isEmpty() ? nullptr : any(windows);
    }

    void step()
    {
        lastStep = nowMs();
        ++steps_;
        const qint64 minute = clock_.elapsed() / 60'000;
        if (minute > reported_) {
            reported_ = minute;
            std::printf("minute %3lld  steps %6d  resident %7.1f MiB  windows seen %zu  dialogs and sheets "
                        "seen %zu\n",
                static_cast<long long>(minute), steps_, residentMiB(), pagesSeen_.size(), sheetsSeen_.size());
            std::fflush(stdout);
            if (minute >= minutes_) {
                finish();
                return;
            }
        }
        if (!mainWindow()) {
            if (clock_.elapsed() > 90'000 && steps_ > 100) {
                std::fprintf(stderr, "the main window is gone\n");
                QCoreApplication::exit(2);
            }
            return;
        }
        noteWhatIsShown();

        if (QWidget* popup = QApplication::activePopupWidget()) {
            actInMenu(popup);
            return;
        }
        if (auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            answerPicker(picker);
            return;
        }
        if (!signedIn()) {
            // The Watch screen shows once the kept sign-in is read; nothing else is driven before it.
            // Generous: a sanitized start on a busy two-core machine takes its time.
            if (clock_.elapsed() > 180'000 && !everSignedIn_) {
                std::fprintf(stderr, "no Watch screen within three minutes (is the user signed in?)\n");
                QCoreApplication::exit(1);
            }
            return;
        }
        everSignedIn_ = true;

        // A person closes a sheet after a while.
        QWidget* sheet = overlay();
        sheetSteps_ = sheet ? sheetSteps_ + 1 : 0;
        if (sheet)
            ++stepsUnderSheets_;
        if (sheet && sheetSteps_ > 12 + pick(20)) {
            key(Qt::Key_Escape);
            return;
        }

        // The steps of a round: a paste now and then, a destination now and then, mostly what is on screen.
        const int roll = pick(1000);
        if (roll < 30)
            pasteNextVideo();
        else if (roll < 80)
            nextDestination();
        else if (roll < 95)
            key(Qt::Key_Escape);
        else if (roll < 102)
            backButton();
        else if (roll < 140)
            wheel();
        else if (roll < 175)
            rightClick();
        else if (roll < 205)
            type();
        else if (roll < 220)
            moveOrCloseAWindow();
        else
            clickSomething();
    }

    bool signedIn() const
    {
        if (shown<QLineEdit>(QStringLiteral("watchUrlField")))
            return true;
        // Signed in but elsewhere: the rail is there.
        return everSignedIn_;
    }

    void noteWhatIsShown()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            pagesSeen_.insert(QString::fromLatin1(top->metaObject()->className()));
            if (qobject_cast<QDialog*>(top))
                sheetsSeen_.insert(QString::fromLatin1(top->metaObject()->className()));
        }
        if (steps_ % 25 != 0)
            return;
        for (QWidget* widget : QApplication::allWidgets()) {
            const QString name = QString::fromLatin1(widget->metaObject()->className());
            if (widget->isVisible()
                && (name.endsWith(QLatin1String("Sheet")) || name.endsWith(QLatin1String("Dialog"))
                    || name.endsWith(QLatin1String("Screen")) || name.endsWith(QLatin1String("Page"))))
                sheetsSeen_.insert(name);
        }
    }

    QList<QAbstractButton*> pressable(QWidget* root)
    {
        return childrenWhere<QAbstractButton>(
            root, [](QAbstractButton* button) { return reachable(button) && !leftAlone(button); });
    }

    void clickSomething()
    {
        QWidget* root = stage();
        if (!root)
            return;
        if (chance(8)) {
            clickAnywhere(root);
            return;
        }
        const QList<QAbstractButton*> buttons = pressable(root);
        if (buttons.isEmpty()) {
            key(Qt::Key_Escape);
            return;
        }
        QAbstractButton* button = any(buttons);
        log(QStringLiteral("click ") + describe(button));
        QPointer<QAbstractButton> guard(button);
        click(button, Qt::LeftButton, button->rect().center());
    }

    // A click on whatever is under a point of the window: a sheet's scrim, a list's row, empty canvas.
    void clickAnywhere(QWidget* root)
    {
        const QPoint at(pick(root->width()), pick(root->height()));
        QWidget* under = root->childAt(at);
        QWidget* target = under ? under : root;
        if (leftAlone(target))
            return;
        const QPoint local = target->mapFrom(root, at);
        log(QStringLiteral("click at %1,%2 on ").arg(at.x()).arg(at.y()) + describe(target));
        click(target, Qt::LeftButton, local);
    }

    void actInMenu(QWidget* popup)
    {
        auto* menu = qobject_cast<QMenu*>(popup);
        QList<QAction*> actions;
        if (menu) {
            for (QAction* action : menu->actions()) {
                if (action->isVisible() && action->isEnabled() && !action->isSeparator() && !action->menu()
                    && !leftAlone(action->text()))
                    actions.append(action);
            }
        }
        if (actions.isEmpty() || chance(20)) {
            log(QStringLiteral("escape the menu"));
            pressKey(popup, Qt::Key_Escape);
            return;
        }
        QAction* action = any(actions);
        log(QStringLiteral("menu “") + action->text() + QStringLiteral("”"));
        const QRect where = menu->actionGeometry(action);
        click(menu, Qt::LeftButton, where.center());
    }

    void answerPicker(QFileDialog* picker)
    {
        const QString filters = picker->nameFilters().join(QLatin1Char(' '));
        QString file;
        if (filters.contains(QLatin1String("*.json")))
            file = samples_ + QStringLiteral("/replay.json");
        else if (filters.contains(QLatin1String("*.srt")))
            file = samples_ + QStringLiteral("/script.srt");
        else if (filters.contains(QLatin1String("*.vtt")))
            file = samples_ + QStringLiteral("/script.vtt");
        if (file.isEmpty() || chance(25)) {
            log(QStringLiteral("cancel the picker ") + filters);
            picker->reject();
            return;
        }
        log(QStringLiteral("pick ") + file);
        picker->selectFile(file);
        static_cast<QDialog*>(picker)->accept(); // QFileDialog's own, as its Open button does
    }

    void pasteNextVideo()
    {
        auto* field = shown<QLineEdit>(QStringLiteral("watchUrlField"));
        auto* watch = shown<QAbstractButton>(QStringLiteral("watchButton"));
        if (!field || !watch || !reachable(field)) {
            nextDestination(QStringLiteral("Watch"));
            return;
        }
        const QString video = kVideos.at(video_++ % kVideos.size());
        log(QStringLiteral("paste ") + video);
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        typeInto(field, video);
        if (chance(50) && reachable(watch))
            click(watch, Qt::LeftButton, watch->rect().center());
        else
            pressKey(field, Qt::Key_Return);
    }

    // The rail's (or at 700 px the drawer's) destinations in turn, or one by name.
    void nextDestination(const QString& named = {})
    {
        QWidget* main = mainWindow();
        if (!main)
            return;
        QList<QAbstractButton*> tiles;
        for (QAbstractButton* button : main->findChildren<QAbstractButton*>()) {
            const QString type = QString::fromLatin1(button->metaObject()->className());
            if (type == QLatin1String("corvalis::RailSectionHeader") && named.isEmpty() && reachable(button)
                && chance(5)) {
                log(QStringLiteral("section ") + describe(button));
                click(button, Qt::LeftButton, button->rect().center());
                return;
            }
            const bool destination = type == QLatin1String("corvalis::RailTile")
                || type == QLatin1String("corvalis::DrawerEntry");
            if (destination && reachable(button) && !leftAlone(button)
                && (named.isEmpty() || button->text() == named))
                tiles.append(button);
        }
        // A person who means to go elsewhere closes what lies over the window first (the open drawer is
        // where the destinations are, so it is found above).
        if (tiles.isEmpty() && (QApplication::activeModalWidget() || overlay())) {
            key(Qt::Key_Escape);
            return;
        }
        if (tiles.isEmpty()) {
            // At 700 px the destinations are in the drawer: open it, and the next step finds them there.
            for (QAbstractButton* button : main->findChildren<QAbstractButton*>()) {
                if (button->objectName() == QLatin1String("titleBarLeading")
                    && button->toolTip() == QLatin1String("Open navigation menu") && reachable(button)) {
                    log(QStringLiteral("open the drawer"));
                    click(button, Qt::LeftButton, button->rect().center());
                    return;
                }
            }
            clickSomething();
            return;
        }
        QAbstractButton* tile = tiles.first();
        if (named.isEmpty()) {
            for (QAbstractButton* candidate : tiles) {
                if (visits_[candidate->text()] < visits_[tile->text()])
                    tile = candidate;
            }
            ++visits_[tile->text()];
        }
        log(QStringLiteral("destination ") + describe(tile));
        click(tile, Qt::LeftButton, tile->rect().center());
    }

    QWidget* focusOrMain()
    {
        QWidget* focused = QApplication::focusWidget();
        return focused ? focused : mainWindow();
    }

    // Keys go where a keyboard's go: the focus of the active window. On a display without a window manager
    // nothing activates the window as a click on it would.
    void activateMainWindow()
    {
        QWidget* main = mainWindow();
        if (main && !QApplication::activeModalWidget() && QApplication::activeWindow() != main) {
            main->activateWindow();
            QApplication::setActiveWindow(main);
        }
    }

    void key(Qt::Key which)
    {
        activateMainWindow();
        QWidget* target = QApplication::activeModalWidget();
        if (!target)
            target = focusOrMain();
        // The sheet takes the keys when the focus is not inside it (a sheet opened from a menu).
        if (QWidget* sheet = overlay(); sheet && target && !sheet->isAncestorOf(target) && target != sheet)
            target = sheet;
        if (!target)
            return;
        log(QStringLiteral("key %1 to %2").arg(QKeySequence(which).toString(), describe(target)));
        pressKey(target, which);
    }

    void backButton()
    {
        QWidget* main = mainWindow();
        if (!main || QApplication::activeModalWidget())
            return;
        QWidget* under = main->childAt(main->rect().center());
        QWidget* target = under ? under : main;
        log(QStringLiteral("back button over ") + describe(target));
        click(target, Qt::BackButton, target->mapFrom(main, main->rect().center()));
    }

    QList<QAbstractScrollArea*> scrollAreas(QWidget* root)
    {
        return childrenWhere<QAbstractScrollArea>(root, [](QAbstractScrollArea* area) {
            return reachable(area->viewport()) && area->viewport()->width() > 20
                && area->viewport()->height() > 20;
        });
    }

    void wheel()
    {
        QWidget* root = stage();
        if (!root)
            return;
        const QList<QAbstractScrollArea*> areas = scrollAreas(root);
        if (areas.isEmpty())
            return;
        QWidget* viewport = any(areas)->viewport();
        const QPoint at(pick(viewport->width()), pick(viewport->height()));
        const int notches = (chance(50) ? 1 : -1) * (1 + pick(6));
        const Qt::KeyboardModifiers modifiers = chance(10) ? Qt::ControlModifier : Qt::NoModifier;
        log(QStringLiteral("wheel %1%2 over ")
                .arg(notches)
                .arg(modifiers ? QStringLiteral(" with Ctrl") : QString())
            + describe(viewport));
        QWheelEvent event(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, notches * 120),
            Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }

    void rightClick()
    {
        QWidget* root = stage();
        if (!root)
            return;
        QList<QWidget*> targets;
        for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
            if (reachable(view->viewport()) && view->model() && view->model()->rowCount() > 0)
                targets.append(view->viewport());
        }
        // Lists first, which is where a right-click does something; any other widget now and then.
        if (targets.isEmpty() || chance(10)) {
            for (QAbstractScrollArea* area : scrollAreas(root))
                targets.append(area->viewport());
        }
        if (targets.isEmpty())
            return;
        QWidget* viewport = any(targets);
        const QPoint at(pick(viewport->width()), pick(std::max(1, viewport->height())));
        log(QStringLiteral("right-click at %1,%2 on ").arg(at.x()).arg(at.y()) + describe(viewport));
        QPointer<QWidget> guard(viewport);
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        if (guard)
            QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        if (guard) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &event);
        }
    }

    void type()
    {
        QWidget* root = stage();
        if (!root)
            return;
        QList<QWidget*> fields = childrenWhere<QLineEdit, QWidget>(
            root, [](QLineEdit* field) { return reachable(field) && !field->isReadOnly(); });
        fields += childrenWhere<QPlainTextEdit, QWidget>(
            root, [](QPlainTextEdit* field) { return reachable(field->viewport()) && !field->isReadOnly(); });
        if (fields.isEmpty()) {
            clickSomething();
            return;
        }
        QWidget* field = any(fields);
        const QString words = any(kWords);
        log(QStringLiteral("type “") + words + QStringLiteral("” into ") + describe(field));
        QPointer<QWidget> guard(field);
        field->setFocus(Qt::MouseFocusReason);
        typeInto(field, words);
        if (guard && chance(50))
            pressKey(field, Qt::Key_Return);
    }

    // The player and any other window of the app's own: moved as a window manager moves it, or closed by
    // its title bar's close.
    void moveOrCloseAWindow()
    {
        QWidget* main = mainWindow();
        QList<QWidget*> others;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != main && top->isVisible() && !qobject_cast<QMenu*>(top) && !qobject_cast<QDialog*>(top)
                && top->width() > 50)
                others.append(top);
        }
        if (main && (others.isEmpty() || chance(20))) {
            // The two widths the screens are made for, as a person drags the window's edge.
            const int width = main->width() > 990 ? 700 : 1280;
            log(QStringLiteral("resize the main window to %1 px").arg(width));
            main->resize(width, main->height());
            return;
        }
        if (others.isEmpty())
            return;
        QWidget* window = any(others);
        if (chance(25)) {
            log(QStringLiteral("close window ") + describe(window));
            window->close();
            return;
        }
        const QPoint to(40 + pick(600), 40 + pick(300));
        log(QStringLiteral("move window to %1,%2 ").arg(to.x()).arg(to.y()) + describe(window));
        window->move(to);
        if (chance(30))
            window->resize(320 + pick(600), 200 + pick(400));
    }

    void finish()
    {
        timer_.stop();
        running = false;
        std::printf("done: %d steps in %.1f min; resident %.1f MiB\n", steps_,
            double(clock_.elapsed()) / 60'000.0, residentMiB());
        std::printf("steps with a sheet or dialog over the window: %d\n", stepsUnderSheets_);
        std::printf("steps by kind:");
        for (const auto& [kind, count] : kinds_)
            std::printf(" %s %d", qPrintable(kind), count);
        std::printf("\nwindows, screens, pages, sheets and dialogs seen (%zu):",
            pagesSeen_.size() + sheetsSeen_.size());
        std::set<QString> all(pagesSeen_.begin(), pagesSeen_.end());
        all.insert(sheetsSeen_.begin(), sheetsSeen_.end());
        for (const QString& name : all)
            std::printf(" %s", qPrintable(QString(name).remove(QStringLiteral("corvalis::"))));
        std::printf("\nwarnings (the most frequent):\n");
        std::vector<std::pair<int, QString>> sorted;
        const std::lock_guard lock(warningsLock);
        for (const auto& [text, count] : warnings)
            sorted.emplace_back(count, text);
        std::sort(sorted.rbegin(), sorted.rend());
        for (std::size_t i = 0; i < sorted.size() && i < 12; ++i)
            std::printf("  %6d  %s\n", sorted[i].first, qPrintable(sorted[i].second));
        std::fflush(stdout);
        QCoreApplication::quit();
    }

    int minutes_;
    QRandomGenerator random_;
    QString samples_;
    QElapsedTimer clock_;
    QTimer timer_;
    int steps_ = 0;
    qint64 reported_ = 0;
    int video_ = 0;
    int sheetSteps_ = 0;
    int stepsUnderSheets_ = 0;
    std::map<QString, int> visits_;
    bool everSignedIn_ = false;
    std::map<QString, int> kinds_;
    std::set<QString> pagesSeen_;
    std::set<QString> sheetsSeen_;
};

void writeSamples(const QString& folder)
{
    QDir().mkpath(folder);
    QFile replay(folder + QStringLiteral("/replay.json"));
    if (replay.open(QIODevice::WriteOnly)) {
        for (int i = 0; i < 300; ++i) {
            const QString kind = i % 40 == 7 ? QStringLiteral("liveChatPaidMessageRenderer")
                                             : QStringLiteral("liveChatTextMessageRenderer");
            const QString paid = i % 40 == 7
                ? QStringLiteral(", \"purchaseAmountText\": {\"simpleText\": \"£5.00\"}")
                : QString();
            replay.write(QStringLiteral(
                "{\"replayChatItemAction\": {\"actions\": [{\"addChatItemAction\": "
                "{\"item\": {\"%1\": {\"id\": \"r%2\", \"message\": {\"simpleText\": "
                "\"replay line %2 why?\"}, \"authorName\": {\"simpleText\": \"Viewer %3\"}, "
                "\"authorExternalChannelId\": \"UCviewer%3\", \"timestampUsec\": \"%4\"%5}}}}], "
                "\"videoOffsetTimeMsec\": \"%6\"}}\n")
                             .arg(kind)
                             .arg(i)
                             .arg(i % 17)
                             .arg(1'700'000'000'000'000LL + qint64(i) * 1'000'000)
                             .arg(paid)
                             .arg(qint64(i) * 1000)
                             .toUtf8());
        }
    }
    QFile script(folder + QStringLiteral("/script.srt"));
    if (script.open(QIODevice::WriteOnly)) {
        for (int i = 0; i < 120; ++i) {
            script.write(
                QStringLiteral("%1\n00:%2:%3,000 --> 00:%2:%4,500\nLine %1 of the script, said aloud.\n\n")
                    .arg(i + 1)
                    .arg(i / 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .toUtf8());
        }
    }
    QFile vtt(folder + QStringLiteral("/script.vtt"));
    if (vtt.open(QIODevice::WriteOnly))
        vtt.write(
            "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\nHello and welcome.\n\n00:00:04.000 --> 00:00:06.000\n"
            "Today we talk about the show.\n");
}

} // namespace

int main(int argc, char** argv)
{
    // As the host's own main does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvalis"));
    if (argc > 2 && qstrcmp(argv[1], "--samples") == 0) {
        writeSamples(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    const int minutes = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 60;
    const quint32 seed = argc > 2 ? QString::fromLocal8Bit(argv[2]).toUInt() : 1;
    const QString samples
        = QDir(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(".")).absolutePath();
    writeSamples(samples);
    QFile log(samples + QStringLiteral("/drive.log"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        stepLog = &log;
    previousHandler = qInstallMessageHandler(onMessage);

    // A window thread that stops answering is a frozen window: its stack says where.
    std::thread watchdog([] {
        while (running) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const qint64 last = lastStep;
            if (last > 0 && nowMs() - last > 30'000 && running) {
                std::fprintf(stderr,
                    "\n*** The window thread has not answered for 30 s (step log: drive.log); "
                    "the core file holds every thread's stack.\n");
                std::fflush(stderr);
                std::abort();
            }
        }
    });

    corvalis::host::MainWindow window(
        corvalis::host::projectFromFolder(QApplication::applicationDirPath(), {}));
    if (!window.openWindow(QStringLiteral("Corvalis"), QPoint(0, 0), QSize(1280, 760))) {
        std::fprintf(stderr, "the app did not start\n");
        running = false;
        watchdog.join();
        return 1;
    }
    std::printf("Driving the app for %d minutes, seed %u; its steps in %s\n", minutes, seed,
        qPrintable(log.fileName()));
    std::fflush(stdout);
    Driver driver(minutes, seed, samples);
    driver.start();
    const int status = application.exec();
    running = false;
    watchdog.join();
    return status;
}
