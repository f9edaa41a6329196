/*
 * Runs LoginScreen against two fake actions and checks what it shows while idle, busy, failed and
 * cancelled. A click starts google(), which reports on the SignInProgress it was given and then
 * waits until googleGate_ opens or the progress is cancelled. It reads the outcome from the
 * optionals of the test object only after that wait, so a test may set them up to the moment it
 * emits opened(). A credential then goes on to cloud(), which records it and may refuse it. The
 * gate's signal is not remembered, so the click has to come before the emit.
 */
#include "app/core/auth/desktop_oauth_chooser.h"
#include "app/core/auth/sign_in_progress.h"
#include "app/features/auth/login_screen.h"
#include "hollin_design/hollin_about_footer.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "plugins/cloud_api/cloud_error.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>

using namespace corvalis;

namespace {

// Holds a step of the sign-in until the test lets it finish.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Merges two signals into one that a coroutine can await, since qCoro() waits for one signal of
// one object. The flag tells which of the two came first.
class Either : public QObject {
    Q_OBJECT
signals:
    // With a single argument, co_await on this signal yields the bool itself.
    void done(bool cancelled);
};

} // namespace

// One object runs all the slots, so its fields carry over from test to test unless init() resets
// them.
class TstLoginScreen : public QObject {
    Q_OBJECT

    Gate googleGate_;
    // Left unset, google() answers with an empty optional, the same answer as after a cancel.
    std::optional<auth::GoogleSignInResult> googleResult_;
    // Takes precedence over googleResult_, because google() looks at it first and throws.
    std::optional<QString> googleError_;
    // Only whether it is set counts: cloud() throws a fixed error, and the text held here is not
    // shown.
    std::optional<QString> cloudError_;
    // Filled on entry to cloud(), before its delay and its possible failure, so the size counts
    // attempts and not successes.
    QList<auth::GoogleSignInResult> cloudCalls_;

    // What the fake browser does when the sign-in starts.
    bool browserMissing_ = false;
    // Turns null if the object is destroyed, which lets the cancel test accept either a vanished
    // progress or a cancelled one.
    QPointer<auth::SignInProgress> progress_;

    // Stands in for the Google step: it tells the screen how the browser fared, suspends, and then
    // gives an empty optional, an OAuthError or the prepared credential.
    QCoro::Task<std::optional<auth::GoogleSignInResult>> google(auth::SignInProgress* progress)
    {
        progress_ = progress;
        // The test without a browser expects exactly this text in the address field, so change
        // both together.
        const QUrl address(QStringLiteral("https://accounts.test/o/oauth2/v2/auth?client_id=c&state=s"));
        if (browserMissing_)
            emit progress->browserUnavailable(address);
        else
            emit progress->browserOpened(address);
        // Finished by the test, or by the person cancelling the wait.
        Either either;
        // Passing either as the context object ends both connections when the coroutine's local
        // goes away, so a later opened() cannot call into a dead object.
        connect(&googleGate_, &Gate::opened, &either, [&either] { emit either.done(false); });
        connect(progress, &auth::SignInProgress::cancelled, &either, [&either] { emit either.done(true); });
        const bool cancelled = co_await qCoro(&either, &Either::done);
        if (cancelled)
            co_return std::nullopt;
        // Read after the wait, so the error in force when the gate opens is the one thrown.
        if (googleError_)
            throw auth::OAuthError(*googleError_);
        co_return std::optional<auth::GoogleSignInResult>(googleResult_);
    }

    // Stands in for the cloud step. The 5 ms sleep keeps it from finishing inside the emit that
    // released google(), so tests have to turn the event loop with QTRY_VERIFY before they look at
    // the result.
    QCoro::Task<void> cloud(auth::GoogleSignInResult credential)
    {
        cloudCalls_.append(credential);
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (cloudError_)
            throw cloud::CloudError(
                QStringLiteral("INVALID_IDP_RESPONSE"), QStringLiteral("The credential was refused."), 400);
    }

    // The actions capture this, so the screen must not outlive the test object. It is shown at
    // once because isVisible() is false for children of a hidden window, and many checks rest on
    // it.
    std::unique_ptr<LoginScreen> makeScreen()
    {
        LoginScreen::Actions actions;
        actions.googleSignIn = [this](auth::SignInProgress* progress) { return google(progress); };
        actions.cloudSignIn
            = [this](auth::GoogleSignInResult credential) { return cloud(std::move(credential)); };
        auto screen = std::make_unique<LoginScreen>(actions);
        screen->resize(1000, 700);
        screen->show();
        return screen;
    }

    static QString buttonText(LoginScreen& screen) { return button(screen)->text(); }
    // Finds the button by object name and gives null when there is none. Callers use the result
    // unchecked, so renaming the widget breaks nearly every test here.
    static QPushButton* button(LoginScreen& screen)
    {
        return screen.findChild<QPushButton*>(QStringLiteral("loginButton"));
    }
    static QLabel* errorLine(LoginScreen& screen)
    {
        return screen.findChild<QLabel*>(QStringLiteral("loginError"));
    }
    // A missing ring counts as not shown, so the idle check passes whether the ring is hidden or
    // not yet created.
    static bool ringShown(LoginScreen& screen)
    {
        const auto* ring = button(screen)->findChild<ProgressRing*>(QStringLiteral("loginButtonRing"));
        return ring && ring->isVisible();
    }

private slots:
    // Qt Test calls this before each test and each data row. Without it the one entry that
    // successfulSignIn() leaves in cloudCalls_ would fail the isEmpty() check of the next test.
    void init()
    {
        googleResult_.reset();
        googleError_.reset();
        cloudError_.reset();
        cloudCalls_.clear();
        browserMissing_ = false;
    }

    void idleLayout()
    {
        auto screen = makeScreen();
        // Positions and sizes are compared below, so the window has to be laid out and on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        QCOMPARE(
            screen->findChild<QLabel*>(QStringLiteral("loginTitle"))->text(), QStringLiteral("Corvalis"));
        const QString tagline = screen->findChild<QLabel*>(QStringLiteral("loginTagline"))->text();
        QVERIFY(tagline.contains(QLatin1String("YouTube live chat")));
        QVERIFY(tagline.endsWith(QStringLiteral("— filter questions, hide spam, follow the conversation.")));
        QCOMPARE(buttonText(*screen), QStringLiteral("Sign in with Google"));
        QVERIFY(button(*screen)->isEnabled());
        QVERIFY(!ringShown(*screen));
        // A filled button: its label in the colour for text on the primary colour, on the primary colour.
        auto* filled = qobject_cast<hollin::HollinButton*>(button(*screen));
        QVERIFY(filled);
        QCOMPARE(filled->contentColour(), hollin::role(hollin::ColourRole::onPrimary));
        QCOMPARE(filled->containerColour(), hollin::role(hollin::ColourRole::primary));
        QCOMPARE(filled->height(), 40);
        QVERIFY(!errorLine(*screen)->isVisible());
        auto* icon = screen->findChild<hollin::HollinIcon*>(QStringLiteral("loginIcon"));
        QVERIFY(icon && icon->isVisible());
        QCOMPARE(icon->iconName(), QStringLiteral("forum"));
        QCOMPARE(icon->size(), QSize(64, 64));
        QVERIFY(!screen->cancelButton()->isVisible());
        const auto* footer = screen->findChild<hollin::HollinAboutFooter*>();
        QVERIFY(footer && footer->isVisible());
        QCOMPARE(footer->appNameLabel()->text(), QStringLiteral("Corvalis"));
        QCOMPARE(footer->companyLabel()->text(), QStringLiteral("Hollin App Development"));
        // The limit is 420 - 48 = 372 pixels, so a button stretched across the 1000 pixel window
        // fails.
        QVERIFY(button(*screen)->width() <= 420 - 2 * 24);
        // Centred in the window.
        const QPoint centre = button(*screen)->mapTo(screen.get(), button(*screen)->rect().center());
        // At a width of 1000 the centre may lie from 498 to 502, which leaves room for the
        // rounding of halved integers.
        QVERIFY(qAbs(centre.x() - screen->width() / 2) <= 2);
    }

    void successfulSignIn()
    {
        auto screen = makeScreen();
        googleResult_ = auth::GoogleSignInResult { QStringLiteral("id-1"), QStringLiteral("access-1") };
        QTest::mouseClick(button(*screen), Qt::LeftButton);

        QVERIFY(screen->isBusy());
        QVERIFY(!button(*screen)->isEnabled());
        QCOMPARE(buttonText(*screen), QStringLiteral("Signing in…"));
        QVERIFY(ringShown(*screen));
        QTest::mouseClick(button(*screen), Qt::LeftButton); // disabled: no second run

        emit googleGate_.opened();
        QTRY_VERIFY(!screen->isBusy());
        // A second run would have waited on the same gate and added a second call, so a size of 1
        // also proves that the extra click did nothing.
        QCOMPARE(cloudCalls_.size(), 1);
        QCOMPARE(cloudCalls_[0].idToken, QStringLiteral("id-1"));
        QCOMPARE(cloudCalls_[0].accessToken, QStringLiteral("access-1"));
        QVERIFY(!screen->errorText());
        QCOMPARE(buttonText(*screen), QStringLiteral("Sign in with Google"));
        QVERIFY(button(*screen)->isEnabled());
    }

    // googleResult_ stays unset here, so google() ends with an empty optional, and the screen must
    // neither call the cloud nor report an error.
    void cancelledSignInReturnsToIdleWithoutAMessage()
    {
        auto screen = makeScreen();
        QTest::mouseClick(button(*screen), Qt::LeftButton);
        QVERIFY(screen->isBusy());
        emit googleGate_.opened(); // no credential: cancelled or timed out
        QTRY_VERIFY(!screen->isBusy());
        QVERIFY(cloudCalls_.isEmpty());
        QVERIFY(!screen->errorText());
        QVERIFY(!errorLine(*screen)->isVisible());
    }

    // An empty googleError means that the Google step succeeds, so the second row gets as far as
    // cloud() and fails there.
    void failuresShowTheErrorLine_data()
    {
        QTest::addColumn<QString>("googleError");
        QTest::addColumn<bool>("cloudFails");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no browser") << "Could not open the browser for sign-in." << false
                                    << "Sign-in failed: Could not open the browser for sign-in.";
        QTest::newRow("the cloud refuses the credential")
            << "" << true << "Sign-in failed: The credential was refused. (INVALID_IDP_RESPONSE)";
    }

    void failuresShowTheErrorLine()
    {
        QFETCH(QString, googleError);
        QFETCH(bool, cloudFails);
        QFETCH(QString, shown);
        if (!googleError.isEmpty())
            googleError_ = googleError;
        else
            googleResult_ = auth::GoogleSignInResult { QStringLiteral("id-1"), std::nullopt };
        // Any value will do. The expected message and code come from the CloudError that cloud()
        // builds.
        if (cloudFails)
            cloudError_ = QStringLiteral("x");
        auto screen = makeScreen();

        QTest::mouseClick(button(*screen), Qt::LeftButton);
        emit googleGate_.opened();
        QTRY_VERIFY(!screen->isBusy());
        QCOMPARE(screen->errorText(), shown);
        QVERIFY(errorLine(*screen)->isVisible());
        QCOMPARE(errorLine(*screen)->text(), shown);
        QVERIFY(button(*screen)->isEnabled());

        // Pressing again clears the line while the new attempt runs.
        googleError_.reset();
        // With both optionals empty the second run ends like a cancel. It does not reach cloud(),
        // so the cloudError_ still set in the second row cannot bring the message back.
        googleResult_.reset();
        QTest::mouseClick(button(*screen), Qt::LeftButton);
        // Checked before the gate opens, so the line must go when the attempt starts and not when
        // it ends.
        QVERIFY(!errorLine(*screen)->isVisible());
        emit googleGate_.opened();
        QTRY_VERIFY(!screen->isBusy());
        QVERIFY(!screen->errorText());
    }

    void busyStateSaysToFinishInTheBrowserAndCancels()
    {
        auto screen = makeScreen();
        QTest::mouseClick(button(*screen), Qt::LeftButton);
        QVERIFY(screen->isBusy());
        auto* hint = screen->findChild<QLabel*>(QStringLiteral("loginHint"));
        QVERIFY(hint && hint->isVisible());
        QVERIFY(hint->text().contains(QStringLiteral("browser")));
        QVERIFY(screen->cancelButton()->isVisible());
        QVERIFY(!screen->addressField()->isVisible());
        QVERIFY(ringShown(*screen));

        // The gate stays shut, so google() can resume only through SignInProgress::cancelled.
        QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen->isBusy());
        QVERIFY(progress_.isNull() || progress_->isCancelled());
        QVERIFY(!screen->errorText());
        QVERIFY(!screen->cancelButton()->isVisible());
        QVERIFY(cloudCalls_.isEmpty());
        QCOMPARE(buttonText(*screen), QStringLiteral("Sign in with Google"));
    }

    void withoutABrowserTheAddressShowsAndTheWaitGoesOn()
    {
        browserMissing_ = true;
        QWidget window;
        // Sits on the same window as the screen, and the notice raised by the copy button is
        // expected to appear in it.
        auto* notices = new NoticeHost(&window);
        // release() gives up the unique_ptr before the window becomes the parent, otherwise the
        // screen would have two owners and be deleted twice.
        LoginScreen* screen = makeScreen().release();
        screen->setParent(&window); // the window owns it
        window.resize(1000, 700);
        // setParent() hides a widget that was already shown, so the window is shown afterwards to
        // bring the screen back into view.
        window.show();
        googleResult_ = auth::GoogleSignInResult { QStringLiteral("id-2"), QStringLiteral("access-2") };
        QTest::mouseClick(button(*screen), Qt::LeftButton);

        QVERIFY(screen->isBusy());
        QVERIFY(!screen->errorText()); // no failure: the sign-in still listens
        QVERIFY(screen->addressField()->isVisible());
        QCOMPARE(screen->addressField()->text(),
            QStringLiteral("https://accounts.test/o/oauth2/v2/auth?client_id=c&state=s"));
        QVERIFY(screen->addressField()->isReadOnly());
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("loginNoBrowser"))->text(),
            QStringLiteral("Could not open the browser for sign-in."));
        QTest::mouseClick(screen->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), screen->addressField()->text());
        QVERIFY(notices->isShowing());

        // The person opened it by hand: the redirect still arrives.
        emit googleGate_.opened();
        QTRY_VERIFY(!screen->isBusy());
        QCOMPARE(cloudCalls_.size(), 1);
        QCOMPARE(cloudCalls_[0].idToken, QStringLiteral("id-2"));
        QVERIFY(!screen->addressField()->isVisible());
    }

    void screenGoneWhileSigningIn()
    {
        auto screen = makeScreen();
        // Makes google() take its throwing path if it resumes, so a failure arrives when there is
        // no screen left to show it.
        googleError_ = QStringLiteral("late failure");
        QTest::mouseClick(button(*screen), Qt::LeftButton);
        screen.reset();
        emit googleGate_.opened(); // resumes a sign-in whose screen is gone: nothing may touch it
        // Turns the event loop for 20 ms so that late work runs inside this test. Passing means
        // getting through it without a crash.
        QTest::qWait(20);
    }
};

QTEST_MAIN(TstLoginScreen)
#include "tst_login_screen.moc"
