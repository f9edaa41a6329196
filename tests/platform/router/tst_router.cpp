/*
 * Checks page routing in a Qt window from the outside: each test sends a Router to text locations
 * or pushes pages onto it, then looks at the location, the signals and the widget RouterView
 * shows. Fixture builds a signed-in app with a shell of four branches, and the tests steer it
 * through its public fields. Page names carry the path and video they were built for, so a name
 * tells which builder ran, while QPointers tell whether an old page was kept or deleted. Deletions
 * and layout updates are posted events, so the tests deliver them by hand before checking their
 * results.
 */
#include "platform/router/route_location.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace corvalis;

namespace {

// A page that shows where it was built for and holds some state a person could type.
class Page : public QWidget {
public:
    // The object name is what the tests compare to tell pages apart. The label and the field are
    // children of the page, so they are deleted with it, and text left in `edit` shows that the
    // very same page came back.
    explicit Page(const QString& name)
    {
        setObjectName(name);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(name, this));
        edit = new QLineEdit(this);
        layout->addWidget(edit);
    }
    QLineEdit* edit = nullptr;
};

// A page with a wide form and a narrow one, as the Watch page has: it needs 900 px in its wide form and takes
// the narrow one below 800.
class ResponsivePage : public Page {
public:
    // The fixed name replaces the usual path:video form, so this page is recognised by its type or
    // pointer rather than by `shown()`.
    ResponsivePage()
        : Page(QStringLiteral("responsive"))
    {
    }
    // The width depends on the form taken at the last resize, so a page still in its wide form
    // asks for 900 px even when the window has since become narrower. The height is left to the
    // base class.
    QSize minimumSizeHint() const override
    {
        return QSize(wide_ ? 900 : 300, Page::minimumSizeHint().height());
    }

protected:
    // Picks the form from the width just given. Resized from 1000 to 500, the page turns narrow
    // and its hint falls from 900 to 300. The change is announced with updateGeometry, since
    // layouts keep the old hint until told; doing so only when the form flips avoids a new layout
    // round on each resize.
    void resizeEvent(QResizeEvent* event) override
    {
        Page::resizeEvent(event);
        const bool wide = width() >= 800;
        if (wide != wide_) {
            wide_ = wide;
            updateGeometry();
        }
    }

private:
    // Starts wide, so the page asks for 900 px until its first resize to less than 800.
    bool wide_ = true;
};

// The app's own table: two routes outside the shell, four branches, sign-in redirects.
struct Fixture {
    // The fields from here to `frame` come before `router` because its initialiser hands out
    // callbacks that use them through `this`; members are initialised in declaration order. In
    // reverse order at the end, `window` goes first and takes the view and its pages with it while
    // the router they refer to still exists.
    bool responsive = false;
    bool signedIn = true;
    int redirectCalls = 0;
    QStringList frameCalls;
    // Set by the frame builder, and null again once that frame is deleted, which is how a test
    // sees that the shell is gone.
    QPointer<QWidget> frame;
    Router router;
    QWidget window;
    RouterView* view = nullptr;

    // `responsiveWatch`: the Watch branch's page has a wide form and a narrow one.
    explicit Fixture(QString initial = QStringLiteral("/"), bool responsiveWatch = false)
        : responsive(responsiveWatch)
        , router(config(std::move(initial)))
    {
        window.resize(800, 600);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the page can have the full width of the window, so page and window
        // widths can be compared directly.
        layout->setContentsMargins(0, 0, 0, 0);
        view = new RouterView(router, &window);
        layout->addWidget(view);
        // The tests check `isVisible()`, which holds for a child only when its window is shown
        // too.
        window.show();
    }

    // Runs in the constructor's initialiser list, before `window` and `view` exist, so it must not
    // touch them. The callbacks it returns capture `this` and stay valid only as long as the
    // Fixture.
    RouterConfig config(QString initial)
    {
        // Returns a builder that names its page after the path and video: `/watch?video=abc` gives
        // `/watch:abc`, and `/watch` alone gives `/watch:watch` through the fallback. The inner
        // lambda holds its own copy of `fallback`, because it is called long after `page(...)` has
        // returned.
        auto page = [this](QString fallback) {
            return [this, fallback](const RouteLocation& location) -> QWidget* {
                if (responsive && location.path == u"/watch")
                    return new ResponsivePage;
                return new Page(location.path + u':' + location.queryValue(u"video").value_or(fallback));
            };
        };
        // Gives the text that decides whether a branch's page still fits a location. It follows
        // the same video-or-fallback rule as the page name, so a changed key and a changed name go
        // together: `abc` to `xyz` means a new page, `abc` to `abc` the old one.
        auto videoKey = [](QString fallback) {
            return [fallback](const RouteLocation& location) {
                return location.queryValue(u"video").value_or(fallback);
            };
        };
        RouterConfig config;
        // These routes lie outside `shell`, so going to one of them takes the frame and the branch
        // pages away.
        config.routes = { { QStringLiteral("/login"), page(QStringLiteral("login")), {} },
            { QStringLiteral("/display"), page(QStringLiteral("display")), {} } };
        // The first two branches have a key function and get a new page when the video changes.
        // The last two have none and keep their page whatever the query says.
        config.shell.branches = {
            { QStringLiteral("/watch"), page(QStringLiteral("watch")), videoKey(QStringLiteral("watch")) },
            { QStringLiteral("/comments"), page(QStringLiteral("comments")),
                videoKey(QStringLiteral("comments")) },
            { QStringLiteral("/script"), page(QStringLiteral("script")), {} },
            { QStringLiteral("/profile"), page(QStringLiteral("profile")), {} },
        };
        // Builds the widget around the branches. Adding `branches` to the layout makes it a child
        // of the frame, so deleting the frame takes the branch pages with it.
        config.shell.frame = [this](QWidget* branches, Router& router) -> QWidget* {
            auto* shellFrame = new QWidget;
            shellFrame->setObjectName(QStringLiteral("frame"));
            auto* layout = new QVBoxLayout(shellFrame);
            auto* path = new QLabel(router.currentLocation().path, shellFrame);
            path->setObjectName(QStringLiteral("framePath"));
            layout->addWidget(path);
            layout->addWidget(branches);
            // The label is the context object of the connection, so the connection ends when the
            // frame and its label are deleted; the router lives on and emits again after that.
            QObject::connect(&router, &Router::locationChanged, path,
                [path](const RouteLocation& location) { path->setText(location.path); });
            // One entry per frame built, so the size of the list tells how often the shell was
            // created and the text tells which path it was created for.
            frameCalls.append(router.currentLocation().path);
            frame = shellFrame;
            return shellFrame;
        };
        // The two rules cannot chase each other while `signedIn` stays the same: signed out,
        // `/login` itself is let through; signed in, `/login` leads to `/watch`, which is let
        // through.
        config.redirect = [this](const RouteLocation& location) -> std::optional<QString> {
            ++redirectCalls;
            const bool onLogin = location.path == u"/login";
            if (!signedIn && !onLogin)
                return QStringLiteral("/login");
            if (signedIn && onLogin)
                return QStringLiteral("/watch");
            return std::nullopt;
        };
        config.initialLocation = std::move(initial);
        config.defaultPath = QStringLiteral("/watch");
        return config;
    }

    // Null when nothing is shown and also when the current page is of another type, such as the
    // error page or a PushedPage. Use `shown()` where those are possible.
    Page* page() const { return dynamic_cast<Page*>(view->currentPage()); }
    QString shown() const { return view->currentPage() ? view->currentPage()->objectName() : QString(); }
};

// Deletes what was handed to deleteLater. The tests run without returning to an event loop, so
// such objects would otherwise stay alive and a null check on a QPointer would fail. Calling it
// before checking that a page was kept matters as well: a page wrongly due for deletion would
// still look alive.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A field that keeps Escape for itself, as an editor that Escape cancels does.
class EscapeField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Lets a test prove that the key reached this field, and not merely that nothing happened.
    int escapes = 0;

protected:
    // Accepting Escape and returning keeps it from travelling on to the parent widgets. Other keys
    // go to the base class, so typing still works.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            ++escapes;
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// A pushed page as the app builds one: a back control, a field, a list that takes every press, a label, and
// a field of its own for Escape. `asks` makes the back control ask instead of leaving.
class PushedPage : public QWidget {
public:
    // Keeps a reference to the router inside the click handler, so the router must outlive the
    // page. The handler has the page as its context and goes away with it.
    PushedPage(Router& router, bool asks)
    {
        auto* layout = new QVBoxLayout(this);
        back = new QPushButton(QStringLiteral("Back"), this);
        // Marks this button as the page's way back. The tests with `asks` count one press of it
        // after Escape or the mouse's back button, so leaving goes through this control and not
        // past it.
        back->setProperty(Router::kBackControlProperty, true);
        // The press is counted before anything else. With `asks` set the page stays, and the count
        // is then the only trace that the control was used.
        QObject::connect(back, &QPushButton::clicked, this, [this, &router, asks] {
            ++backPresses;
            if (!asks)
                router.pop();
        });
        layout->addWidget(back);
        field = new QLineEdit(this);
        layout->addWidget(field);
        list = new QListWidget(this);
        list->addItems({ QStringLiteral("one"), QStringLiteral("two") });
        layout->addWidget(list);
        label = new QLabel(QStringLiteral("words"), this);
        layout->addWidget(label);
        escapeField = new EscapeField(this);
        layout->addWidget(escapeField);
    }
    QPushButton* back = nullptr;
    QLineEdit* field = nullptr;
    QListWidget* list = nullptr;
    QLabel* label = nullptr;
    EscapeField* escapeField = nullptr;
    int backPresses = 0;
};

} // namespace

// Qt Test runs the private slots as tests in the order declared here. A slot ending in `_data` is
// not a test: it fills the table for the slot of the same name, which then runs once per row.
class TestRouter : public QObject {
    Q_OBJECT
private slots:
    void locationText_data();
    void locationText();
    void locationRoundTrip();
    void initialLocation_data();
    void initialLocation();
    void redirectLimit_data();
    void redirectLimit();
    void redirectLoopIsAnError();
    void unknownLocationShowsErrorPage();
    void identityKeyKeepsOrReplacesPage();
    void branchesKeepTheirStateWhenSwitching();
    void leavingTheShellDropsItsPages();
    void pushAndPopOverTheShell();
    void goClosesPushedPages();
    void refreshRedirectsOnAuthenticationChange();
    void frameSeesCurrentPath();
    void aBranchComesBackWhereItWasLeft();
    void backKeysLeaveAPushedPage_data();
    void backKeysLeaveAPushedPage();
    void onlyTheShownPageSetsTheWindowsMinimum();
    void aKeptPageTakesTheWindowsWidthWhenShownAgain();
};

// Each row gives a text, one key to look up in it, and the form `toString()` must write back. The
// canonical column differs from the text wherever several spellings mean the same location.
void TestRouter::locationText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // "<absent>" when the key is absent
    QTest::addColumn<QString>("canonical");

    QTest::newRow("plain") << "/watch?video=abc"
                           << "/watch"
                           << "video"
                           << "abc"
                           << "/watch?video=abc";
    QTest::newRow("no query") << "/profile"
                              << "/profile"
                              << "video"
                              << "<absent>"
                              << "/profile";
    // `%26` becomes an ampersand inside the value and has to be written as `%26` again; a bare one
    // would split the item in two.
    QTest::newRow("percent") << "/watch?video=a%20b%26c"
                             << "/watch"
                             << "video"
                             << "a b&c"
                             << "/watch?video=a%20b%26c";
    // Reading accepts both spellings of a space, but writing uses `%20`. The next row is the
    // counterpart: a real plus must stay `%2B`, or it would be read back as a space.
    QTest::newRow("plus is a space") << "/x?q=a+b"
                                     << "/x"
                                     << "q"
                                     << "a b"
                                     << "/x?q=a%20b";
    QTest::newRow("encoded plus") << "/x?q=a%2Bb"
                                  << "/x"
                                  << "q"
                                  << "a+b"
                                  << "/x?q=a%2Bb";
    QTest::newRow("empty value") << "/watch?video="
                                 << "/watch"
                                 << "video"
                                 << ""
                                 << "/watch?video=";
    // A key without an equals sign counts as present with an empty value, and gains the sign when
    // written.
    QTest::newRow("key alone") << "/x?flag"
                               << "/x"
                               << "flag"
                               << ""
                               << "/x?flag=";
    // Looking up a repeated key gives the first value, yet both items survive in the canonical
    // text, in order.
    QTest::newRow("first of two") << "/x?a=1&a=2"
                                  << "/x"
                                  << "a"
                                  << "1"
                                  << "/x?a=1&a=2";
    // Nothing between two ampersands is no item at all, so `&a=1&&` holds just one.
    QTest::newRow("empty items") << "/x?&a=1&&"
                                 << "/x"
                                 << "a"
                                 << "1"
                                 << "/x?a=1";
    QTest::newRow("unicode") << "/x?n=%C3%A9t%C3%A9"
                             << "/x"
                             << "n"
                             << "été"
                             << "/x?n=%C3%A9t%C3%A9";
    QTest::newRow("fragment dropped") << "/watch?video=abc#top"
                                      << "/watch"
                                      << "video"
                                      << "abc"
                                      << "/watch?video=abc";
    QTest::newRow("empty") << ""
                           << ""
                           << "video"
                           << "<absent>"
                           << "";
}

void TestRouter::locationText()
{
    QFETCH(QString, text);
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, canonical);

    const RouteLocation location = RouteLocation::parse(text);
    QCOMPARE(location.path, path);
    // The marker keeps two cases apart: `/watch?video=` must give an empty value, while `/profile`
    // must give none.
    QCOMPARE(location.queryValue(key).value_or(QStringLiteral("<absent>")), value);
    QCOMPARE(location.toString(), canonical);
}

// Goes the other way from the table: it starts from parts and not from text. The value holds the
// characters that separate parts of a location, plus a space and a non-ASCII letter, and the
// second key holds a space, so both keys and values must be encoded for the parsed result to equal
// the original.
void TestRouter::locationRoundTrip()
{
    RouteLocation location { QStringLiteral("/watch"),
        { { QStringLiteral("video"), QStringLiteral("a=b&c d+é?#") },
            { QStringLiteral("k y"), QString() } } };
    QCOMPARE(RouteLocation::parse(location.toString()), location);
}

void TestRouter::initialLocation_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("expected");
    QTest::newRow("slash") << "/"
                           << "/watch";
    QTest::newRow("empty") << ""
                           << "/watch";
    // Only the path is replaced by the default one; the query of the starting location is carried
    // over, so `/?video=abc` opens that video.
    QTest::newRow("query kept") << "/?video=abc"
                                << "/watch?video=abc";
    QTest::newRow("other path kept") << "/comments?video=x"
                                     << "/comments?video=x";
}

// The Fixture is signed in by default and none of the rows is `/login`, so what is compared is the
// handling of the starting location, with no redirect in between.
void TestRouter::initialLocation()
{
    QFETCH(QString, initial);
    QFETCH(QString, expected);
    Fixture f(initial);
    QCOMPARE(f.router.currentLocation().toString(), expected);
    QVERIFY(f.router.errorText().isEmpty());
    QVERIFY(f.page());
    QVERIFY(f.page()->isVisible());
}

// The rows sit on both sides of the limit of five; the last has a chain far longer than the routes
// that exist.
void TestRouter::redirectLimit_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("fails");
    QTest::newRow("five redirects arrive") << 5 << false;
    QTest::newRow("six redirects fail") << 6 << true;
    QTest::newRow("endless chain fails") << 1000 << true;
}

// /rN redirects to /r(N+1) while N < hops, so going to /r0 takes exactly `hops` redirects in a row.
void TestRouter::redirectLimit()
{
    QFETCH(int, hops);
    QFETCH(bool, fails);

    // Shared by reference with the redirect callback, so it must outlive the router.
    int calls = 0;
    RouterConfig config;
    // Makes `/r0` to `/r10`, enough for the chains of five and six to have a real page at their
    // end. The row of 1000 must fail on the limit before it could run out of routes.
    for (int i = 0; i <= 10; ++i) {
        const QString name = QStringLiteral("/r%1").arg(i);
        config.routes.append({ name, [name](const RouteLocation&) { return new Page(name); }, {} });
    }
    config.redirect = [&calls, hops](const RouteLocation& location) -> std::optional<QString> {
        ++calls;
        // Skips the two characters `/r`, so `/r3` gives 3 and, with hops above 3, leads to `/r4`.
        const int n = location.path.mid(2).toInt();
        if (n < hops)
            return QStringLiteral("/r%1").arg(n + 1);
        return std::nullopt;
    };
    config.initialLocation = QStringLiteral("/r%1").arg(hops); // no redirect at start
    Router router(config);
    RouterView view(router);
    // Forgets the calls made while starting up, so the counts below belong to the one `go`.
    calls = 0;

    router.go(QStringLiteral("/r0"));
    if (fails) {
        QVERIFY2(router.errorText().startsWith(u"Too many redirects (more than 5)"),
            qPrintable(router.errorText()));
        QCOMPARE(view.currentPage()->objectName(), QStringLiteral("routerErrorPage"));
        // After a failed chain the location is the one asked for, not the last one reached.
        QCOMPARE(router.currentLocation().path, QStringLiteral("/r0"));
        auto* label = view.currentPage()->findChild<QLabel*>();
        QVERIFY(label->text().contains(u"/r0 → /r1 → /r2"));
        // `/r0` to `/r5` are each asked once and each redirects; the sixth redirect is one too
        // many, so `/r6` is not asked about.
        QCOMPARE(calls, 6);
    } else {
        QVERIFY2(router.errorText().isEmpty(), qPrintable(router.errorText()));
        QCOMPARE(router.currentLocation().path, QStringLiteral("/r%1").arg(hops));
        QCOMPARE(view.currentPage()->objectName(), QStringLiteral("/r%1").arg(hops));
        // With five hops, `/r0` to `/r4` redirect and `/r5` answers with no redirect: six calls,
        // the last of which confirms the arrival.
        QCOMPARE(calls, hops + 1);
    }
}

void TestRouter::redirectLoopIsAnError()
{
    RouterConfig config;
    // The routes need no page builders, because the two locations send each other on and neither
    // is ever arrived at.
    config.routes = { { QStringLiteral("/a"), {}, {} }, { QStringLiteral("/b"), {}, {} } };
    int calls = 0;
    config.redirect = [&calls](const RouteLocation& location) -> std::optional<QString> {
        ++calls;
        return location.path == u"/a" ? QStringLiteral("/b") : QStringLiteral("/a");
    };
    config.initialLocation = QStringLiteral("/a");
    Router router(config);
    RouterView view(router);
    QVERIFY2(router.errorText().contains(u"loop"), qPrintable(router.errorText()));
    QCOMPARE(view.currentPage()->objectName(), QStringLiteral("routerErrorPage"));
    // The loop has to be noticed when a location comes round again: `/a`, `/b`, `/a`. Running on
    // to the limit of five redirects would take six calls.
    QVERIFY(calls <= 3);
}

void TestRouter::unknownLocationShowsErrorPage()
{
    Fixture f;
    QPointer<Page> watch = f.page();
    QSignalSpy changed(&f.router, &Router::locationChanged);
    f.router.go(QStringLiteral("/nowhere?x=1"));
    // An unknown location is still a move: it is announced once and becomes the current location,
    // with the error page shown for it.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.router.currentLocation().path, QStringLiteral("/nowhere"));
    QCOMPARE(f.shown(), QStringLiteral("routerErrorPage"));
    auto* label = f.view->currentPage()->findChild<QLabel*>();
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("Page not found: /nowhere?x=1"));

    // The error does not stick. The next good location clears the text and brings back a normal
    // page.
    f.router.go(QStringLiteral("/watch"));
    QVERIFY(f.router.errorText().isEmpty());
    QCOMPARE(f.shown(), QStringLiteral("/watch:watch"));
}

void TestRouter::identityKeyKeepsOrReplacesPage()
{
    // Starts on another branch, so that the first Watch page is the one built for `abc`.
    Fixture f(QStringLiteral("/comments"));
    f.router.go(QStringLiteral("/watch?video=abc"));
    QPointer<Page> abc = f.page();
    QVERIFY(abc);
    QCOMPARE(abc->objectName(), QStringLiteral("/watch:abc"));
    abc->edit->setText(QStringLiteral("typed"));

    // The same key must leave the page alone. Delivering pending deletions first makes sure it was
    // not replaced or marked for deletion behind the same name.
    f.router.go(QStringLiteral("/watch?video=abc"));
    flushDeletes();
    QCOMPARE(f.page(), abc.data());
    QCOMPARE(abc->edit->text(), QStringLiteral("typed"));

    f.router.go(QStringLiteral("/watch?video=xyz"));
    QCOMPARE(f.shown(), QStringLiteral("/watch:xyz"));
    QVERIFY(abc && !abc->isVisible()); // gone from the window before it is deleted
    flushDeletes();
    QVERIFY(!abc);
    QPointer<Page> xyz = f.page();

    // Without a video the key falls back to `watch`, which differs from `xyz`, so this replaces
    // the page too.
    f.router.go(QStringLiteral("/watch"));
    flushDeletes();
    QVERIFY(!xyz);
    QCOMPARE(f.shown(), QStringLiteral("/watch:watch"));

    // A branch without a key function keeps its page whatever the query.
    f.router.go(QStringLiteral("/script"));
    QPointer<Page> script = f.page();
    f.router.go(QStringLiteral("/script?x=1"));
    flushDeletes();
    QCOMPARE(f.page(), script.data());
}

void TestRouter::branchesKeepTheirStateWhenSwitching()
{
    Fixture f;
    QPointer<Page> watch = f.page();
    // Typed through key events, so the text is state that exists only in the widget; neither the
    // location nor the key holds it.
    QTest::keyClicks(watch->edit, QStringLiteral("hello"));

    f.router.go(QStringLiteral("/comments?video=c1"));
    QPointer<Page> comments = f.page();
    QCOMPARE(comments->objectName(), QStringLiteral("/comments:c1"));
    QVERIFY(comments->isVisible());
    QVERIFY(watch && !watch->isVisible());
    QTest::keyClicks(comments->edit, QStringLiteral("there"));

    f.router.go(QStringLiteral("/profile"));
    f.router.go(QStringLiteral("/watch"));
    flushDeletes();
    QCOMPARE(f.page(), watch.data());
    QVERIFY(watch->isVisible());
    QCOMPARE(watch->edit->text(), QStringLiteral("hello"));
    QVERIFY(comments);
    QCOMPARE(comments->edit->text(), QStringLiteral("there"));
    QCOMPARE(f.frameCalls.size(), 1); // one frame for the whole time in the shell
}

void TestRouter::leavingTheShellDropsItsPages()
{
    Fixture f;
    QPointer<Page> watch = f.page();
    QPointer<QWidget> frame = f.frame;
    f.router.go(QStringLiteral("/display"));
    QCOMPARE(f.shown(), QStringLiteral("/display:display"));
    QVERIFY(!watch->isVisible());
    // The old shell must be taken out of the window at once, though its deletion comes later;
    // otherwise it could still take part in the window's layout until then.
    QVERIFY(watch->window() != &f.window); // no longer part of the window
    flushDeletes();
    QVERIFY(!watch);
    QVERIFY(!frame);

    f.router.go(QStringLiteral("/watch"));
    // Coming back builds a second frame, and the Watch page starts anew.
    QCOMPARE(f.frameCalls.size(), 2);
    QCOMPARE(f.shown(), QStringLiteral("/watch:watch"));
}

void TestRouter::pushAndPopOverTheShell()
{
    Fixture f;
    QPointer<Page> watch = f.page();
    QVERIFY(!f.router.canPop());

    // The router takes over the pushed widget: `pop` removes it and it is deleted with the next
    // deferred deletions, so the test holds it by QPointer and does not delete it.
    QPointer<Page> pushed = new Page(QStringLiteral("favourites"));
    f.router.push(pushed);
    QVERIFY(f.router.canPop());
    QCOMPARE(f.view->currentPage(), pushed.data());
    QVERIFY(pushed->isVisible());
    QVERIFY(!f.frame->isVisible()); // the whole shell, rail included, is covered
    // Starts from the field inside the page, so the lookup must work from a nested widget and not
    // just from the page itself.
    QCOMPARE(Router::of(pushed->edit), &f.router);
    // A pushed page has no location of its own; the router still reports the branch beneath it.
    QCOMPARE(f.router.currentLocation().path, QStringLiteral("/watch"));

    QPointer<Page> second = new Page(QStringLiteral("discover"));
    f.router.push(second);
    f.router.pop();
    QCOMPARE(f.view->currentPage(), pushed.data());
    flushDeletes();
    QVERIFY(!second);

    f.router.pop();
    QVERIFY(!f.router.canPop());
    QCOMPARE(f.page(), watch.data());
    QVERIFY(watch->isVisible());
    flushDeletes();
    QVERIFY(!pushed);

    f.router.pop(); // nothing left to pop
    QCOMPARE(f.page(), watch.data());
}

void TestRouter::goClosesPushedPages()
{
    Fixture f;
    QPointer<Page> pushed = new Page(QStringLiteral("favourites"));
    f.router.push(pushed);
    // Going somewhere closes the pushed page even though the target lies in the same branch, and
    // the new video replaces the page beneath as well.
    f.router.go(QStringLiteral("/watch?video=live1"));
    QVERIFY(!f.router.canPop());
    QCOMPARE(f.shown(), QStringLiteral("/watch:live1"));
    flushDeletes();
    QVERIFY(!pushed);
}

void TestRouter::refreshRedirectsOnAuthenticationChange()
{
    Fixture f;
    // Changing the flag tells the router nothing by itself. The redirect rule is asked again at
    // the next `go` or `refresh`.
    f.signedIn = false;
    QPointer<Page> profile;
    f.router.go(QStringLiteral("/profile"));
    QCOMPARE(f.router.currentLocation().path, QStringLiteral("/login")); // redirected on the way
    f.signedIn = true;
    f.router.refresh();
    QCOMPARE(f.router.currentLocation().path, QStringLiteral("/watch"));
    f.router.go(QStringLiteral("/profile"));
    profile = f.page();
    QCOMPARE(profile->objectName(), QStringLiteral("/profile:profile"));
    f.router.push(new Page(QStringLiteral("pushed")));

    QSignalSpy changed(&f.router, &Router::locationChanged);
    // A refresh that leads to no redirect must be invisible: no signal, and the pushed page stays
    // open.
    f.router.refresh(); // still signed in: nothing moves
    QCOMPARE(changed.count(), 0);
    QVERIFY(f.router.canPop());

    f.signedIn = false;
    f.router.refresh();
    QCOMPARE(changed.count(), 1);
    // The signal carries the location reached after the redirect, not the one that was left.
    QCOMPARE(changed.at(0).at(0).value<RouteLocation>().path, QStringLiteral("/login"));
    QCOMPARE(f.shown(), QStringLiteral("/login:login"));
    QVERIFY(!f.router.canPop());
    flushDeletes();
    QVERIFY(!profile); // the signed-out user's screens are gone

    f.signedIn = true;
    f.router.refresh();
    QCOMPARE(f.shown(), QStringLiteral("/watch:watch"));
}

void TestRouter::frameSeesCurrentPath()
{
    Fixture f(QStringLiteral("/?video=v1"));
    // The starting location is already settled when the frame is built, so the frame sees `/watch`
    // and not the `/` that was asked for.
    QCOMPARE(f.frameCalls, QStringList { QStringLiteral("/watch") });
    auto* path = f.frame->findChild<QLabel*>(QStringLiteral("framePath"));
    QCOMPARE(path->text(), QStringLiteral("/watch"));
    f.router.go(QStringLiteral("/comments"));
    QCOMPARE(path->text(), QStringLiteral("/comments"));
}

void TestRouter::aBranchComesBackWhereItWasLeft()
{
    Fixture f;
    f.router.go(QStringLiteral("/watch?video=abc"));
    QPointer<Page> abc = f.page();
    abc->edit->setText(QStringLiteral("typed"));

    // Unlike `go`, `goToBranch` names a branch and returns to the location it was last at, query
    // included.
    f.router.goToBranch(QStringLiteral("/profile"));
    QCOMPARE(f.shown(), QStringLiteral("/profile:profile"));
    // A branch not shown yet opens at its own path.
    f.router.goToBranch(QStringLiteral("/comments"));
    QCOMPARE(f.router.currentLocation().toString(), QStringLiteral("/comments"));
    f.router.go(QStringLiteral("/comments?video=c1"));
    QPointer<Page> c1 = f.page();

    f.router.goToBranch(QStringLiteral("/watch"));
    flushDeletes();
    // Asked for just `/watch`, the router restores `/watch?video=abc`. Its key matches the kept
    // page, which is why the typed text is still there.
    QCOMPARE(f.router.currentLocation().toString(), QStringLiteral("/watch?video=abc"));
    QCOMPARE(f.page(), abc.data());
    QCOMPARE(abc->edit->text(), QStringLiteral("typed"));
    f.router.goToBranch(QStringLiteral("/comments"));
    flushDeletes();
    QCOMPARE(f.page(), c1.data());

    // The branch shown: nothing moves; only a page pushed over it closes.
    QSignalSpy moves(&f.router, &Router::locationChanged);
    f.router.push(new Page(QStringLiteral("pushed")));
    f.router.goToBranch(QStringLiteral("/comments"));
    QCOMPARE(moves.count(), 0);
    QVERIFY(!f.router.canPop());
    QCOMPARE(f.page(), c1.data());

    // Going on with a video in the location still replaces the page, and the branch remembers that one.
    f.router.go(QStringLiteral("/watch?video=xyz"));
    f.router.goToBranch(QStringLiteral("/script"));
    f.router.goToBranch(QStringLiteral("/watch"));
    QCOMPARE(f.shown(), QStringLiteral("/watch:xyz"));

    // Leaving the shell drops its pages, and with them the places they were at.
    f.router.go(QStringLiteral("/display"));
    f.router.goToBranch(QStringLiteral("/watch"));
    QCOMPARE(f.router.currentLocation().toString(), QStringLiteral("/watch"));
    QCOMPARE(f.shown(), QStringLiteral("/watch:watch"));

    // Signed out, the redirect rule still holds.
    f.signedIn = false;
    f.router.goToBranch(QStringLiteral("/comments"));
    QCOMPARE(f.shown(), QStringLiteral("/login:login"));
}

// `input` names the action that the test carries out, `asks` is passed to the PushedPage, and
// `leaves` says whether that page must be gone afterwards.
void TestRouter::backKeysLeaveAPushedPage_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("leaves");
    QTest::newRow("Escape in a field") << "escape field" << false << true;
    QTest::newRow("Escape with the focus nowhere") << "escape nowhere" << false << true;
    QTest::newRow("Escape a field keeps for itself") << "escape own field" << false << false;
    QTest::newRow("Escape in a sheet over the page") << "escape sheet" << false << false;
    QTest::newRow("back button on a label") << "back label" << false << true;
    QTest::newRow("back button on a list that takes every press") << "back list" << false << true;
    QTest::newRow("a back control that asks, Escape") << "escape field" << true << false;
    QTest::newRow("a back control that asks, back button") << "back list" << true << false;
}

void TestRouter::backKeysLeaveAPushedPage()
{
    QFETCH(QString, input);
    QFETCH(bool, asks);
    QFETCH(bool, leaves);

    Fixture f;
    // Keyboard focus needs an active window; without it `setFocus` would not make the field the
    // application's focus widget.
    QApplication::setActiveWindow(&f.window);
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QPointer<Page> watch = f.page();
    // With a second page under the tested one, a single step back leaves a count of 1. Closing
    // everything, or popping twice, would show as 0.
    f.router.push(new Page(QStringLiteral("under")));
    QPointer<PushedPage> page = new PushedPage(f.router, asks);
    f.router.push(page);
    // A sheet lies over the window beside the view, and holds the focus while it is open.
    auto* sheet = new QLineEdit(&f.window);
    sheet->hide();

    if (input == u"escape field") {
        page->field->setFocus();
        QTest::keyClick(page->field, Qt::Key_Escape);
    } else if (input == u"escape nowhere") {
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        QCOMPARE(QApplication::focusWidget(), nullptr);
        // With no focus widget the key goes to the window itself, above the view, and must still
        // find the page's back control.
        QTest::keyClick(&f.window, Qt::Key_Escape);
    } else if (input == u"escape own field") {
        page->escapeField->setFocus();
        QTest::keyClick(page->escapeField, Qt::Key_Escape);
        QCOMPARE(page->escapeField->escapes, 1);
    } else if (input == u"escape sheet") {
        sheet->show();
        sheet->raise();
        sheet->setFocus();
        QTest::keyClick(sheet, Qt::Key_Escape);
    } else if (input == u"back label") {
        QTest::mouseClick(page->label, Qt::BackButton);
    } else if (input == u"back list") {
        // A list receives its mouse presses in its viewport, so the click goes there and not to
        // the list widget.
        QTest::mouseClick(page->list->viewport(), Qt::BackButton, {}, QPoint(10, 10));
    }
    // A popped page is deleted later, so `page` turns null only after this.
    flushDeletes();

    QCOMPARE(page.isNull(), leaves);
    QCOMPARE(f.view->pushedCount(), leaves ? 1 : 2);
    // When the page stays, the count tells why: 1 if the back control was pressed and asked, 0 if
    // Escape was kept by the field or the sheet and did not reach it.
    if (page)
        QCOMPARE(page->backPresses, asks ? 1 : 0);
    QVERIFY(watch); // one page left at a time, never the shell beneath
}

// The class with Q_OBJECT is defined in a .cpp, so the code moc generates for it has to be
// included here, after the definition.
QTEST_MAIN(TestRouter)
#include "tst_router.moc"

void TestRouter::onlyTheShownPageSetsTheWindowsMinimum()
{
    Fixture f;
    const auto windowMinimum = [&f] {
        // Each layout asks its parent's again once it is done, a level per round of events.
        for (int level = 0; level < 8; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The window's layout turns the minimum of its contents into the window's own, so this is
        // the width below which a person could not drag it.
        return f.window.minimumWidth();
    };
    QPointer<Page> watch = f.page();
    watch->setMinimumWidth(900); // a wide form, as the Watch page's with two columns side by side
    QVERIFY(windowMinimum() >= 900);

    // Kept while another branch is shown, or covered by a pushed page, it does not hold the window wide.
    f.router.goToBranch(QStringLiteral("/profile"));
    QVERIFY2(windowMinimum() < 400, qPrintable(QString::number(windowMinimum())));
    f.router.goToBranch(QStringLiteral("/watch"));
    QVERIFY(windowMinimum() >= 900);
    auto* pushed = new Page(QStringLiteral("favourites"));
    f.router.push(pushed);
    QVERIFY2(windowMinimum() < 400, qPrintable(QString::number(windowMinimum())));

    // A pushed page that needs the room gets it, and the page under it is still its own size once shown.
    pushed->setMinimumWidth(700);
    // The lower bound shows that the pushed page counts, the upper one that the covered Watch page
    // with its 900 px does not.
    QVERIFY(windowMinimum() >= 700 && windowMinimum() < 900);
    f.router.pop();
    QVERIFY(windowMinimum() >= 900);
    QCOMPARE(f.page(), watch.data());
}

void TestRouter::aKeptPageTakesTheWindowsWidthWhenShownAgain()
{
    Fixture f;
    const auto settle = [] {
        for (int level = 0; level < 8; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    // 1000 px leaves room for the wide form, so the page pushed next settles in it and asks for
    // 900.
    f.window.resize(1000, 600);
    settle();
    auto* wide = new ResponsivePage;
    f.router.push(wide);
    settle();
    QCOMPARE(f.window.width(), 1000);

    // Narrowed while another page covers it, it takes its narrow form once shown again, and the window keeps
    // the width the person gave it.
    f.router.push(new Page(QStringLiteral("over")));
    settle();
    // Possible only because the covered page's 900 px no longer bind the window; otherwise the
    // width would stop there.
    f.window.resize(500, 600);
    settle();
    QCOMPARE(f.window.width(), 500);
    f.router.pop();
    settle();
    QCOMPARE(f.view->currentPage(), wide);
    QCOMPARE(f.window.width(), 500);
    // The page must get the window's 500 px before its old hint counts. At 500 it turns narrow and
    // asks for 300, which fits; had the 900 been applied first, the window would have been forced
    // wide and the page would have stayed in its wide form.
    QVERIFY(wide->width() <= 500);

    // Likewise a kept branch, narrowed while another branch was shown.
    Fixture g(QStringLiteral("/watch"), true);
    g.window.resize(1000, 600);
    settle();
    QPointer<QWidget> watch = g.view->currentPage();
    // Confirms that the branch really built the page with two forms; with a plain Page the width
    // checks below would pass without testing anything.
    QVERIFY(dynamic_cast<ResponsivePage*>(watch.data()));
    g.router.goToBranch(QStringLiteral("/profile"));
    settle();
    g.window.resize(500, 600);
    settle();
    QCOMPARE(g.window.width(), 500);
    g.router.goToBranch(QStringLiteral("/watch"));
    settle();
    // The page must be the kept one: a fresh one would not carry the wide form over from before
    // the window was narrowed.
    QCOMPARE(g.view->currentPage(), watch.data());
    QCOMPARE(g.window.width(), 500);
    QVERIFY(watch->width() <= 500);
}
