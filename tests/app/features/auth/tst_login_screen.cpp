#include "app/core/auth/desktop_oauth_chooser.h"
#include "app/features/auth/login_screen.h"
#include "hollin_design/hollin_about_footer.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/progress_ring.h"
#include "plugins/cloud_api/cloud_error.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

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

} // namespace

class TstLoginScreen : public QObject {
    Q_OBJECT

    Gate googleGate_;
    std::optional<auth::GoogleSignInResult> googleResult_;
    std::optional<QString> googleError_;
    std::optional<QString> cloudError_;
    QList<auth::GoogleSignInResult> cloudCalls_;

    QCoro::Task<std::optional<auth::GoogleSignInResult>> google()
    {
        co_await qCoro(&googleGate_, &Gate::opened);
        if (googleError_)
            throw auth::OAuthError(*googleError_);
        co_return std::optional<auth::GoogleSignInResult>(googleResult_);
    }

    QCoro::Task<void> cloud(auth::GoogleSignInResult credential)
    {
        cloudCalls_.append(credential);
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (cloudError_)
            throw cloud::CloudError(
                QStringLiteral("INVALID_IDP_RESPONSE"), QStringLiteral("The credential was refused."), 400);
    }

    std::unique_ptr<LoginScreen> makeScreen()
    {
        LoginScreen::Actions actions;
        actions.googleSignIn = [this] { return google(); };
        actions.cloudSignIn
            = [this](auth::GoogleSignInResult credential) { return cloud(std::move(credential)); };
        auto screen = std::make_unique<LoginScreen>(actions);
        screen->resize(1000, 700);
        screen->show();
        return screen;
    }

    static QString buttonText(LoginScreen& screen)
    {
        return screen.findChild<QLabel*>(QStringLiteral("loginButtonText"))->text();
    }
    static QPushButton* button(LoginScreen& screen)
    {
        return screen.findChild<QPushButton*>(QStringLiteral("loginButton"));
    }
    static QLabel* errorLine(LoginScreen& screen)
    {
        return screen.findChild<QLabel*>(QStringLiteral("loginError"));
    }
    static bool ringShown(LoginScreen& screen)
    {
        const auto* ring = button(screen)->findChild<ProgressRing*>();
        return ring && ring->isVisible();
    }

private slots:
    void init()
    {
        googleResult_.reset();
        googleError_.reset();
        cloudError_.reset();
        cloudCalls_.clear();
    }

    void idleLayout()
    {
        auto screen = makeScreen();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        QCOMPARE(
            screen->findChild<QLabel*>(QStringLiteral("loginTitle"))->text(), QStringLiteral("Corvalis"));
        const QString tagline = screen->findChild<QLabel*>(QStringLiteral("loginTagline"))->text();
        QVERIFY(tagline.contains(QLatin1String("YouTube live chat")));
        QVERIFY(tagline.endsWith(QStringLiteral("— filter questions, hide spam, follow the conversation.")));
        QCOMPARE(buttonText(*screen), QStringLiteral("Sign in with Google"));
        QVERIFY(button(*screen)->isEnabled());
        QVERIFY(!ringShown(*screen));
        // The label is drawn in the colour for text on the primary colour, not the page's text colour.
        const auto* label = screen->findChild<QLabel*>(QStringLiteral("loginButtonText"));
        QCOMPARE(label->palette().color(label->foregroundRole()),
            hollin::HollinTheme::colour(hollin::HollinThemes::current().colours.onPrimary));
        QVERIFY(!errorLine(*screen)->isVisible());
        QVERIFY(!screen->findChild<QLabel*>(QStringLiteral("loginIcon"))->pixmap().isNull());
        const auto* footer = screen->findChild<hollin::HollinAboutFooter*>();
        QVERIFY(footer && footer->isVisible());
        QCOMPARE(footer->appNameLabel()->text(), QStringLiteral("Corvalis"));
        QCOMPARE(footer->companyLabel()->text(), QStringLiteral("Hollin App Development"));
        QVERIFY(button(*screen)->width() <= 420 - 2 * 24);
        // Centred in the window.
        const QPoint centre = button(*screen)->mapTo(screen.get(), button(*screen)->rect().center());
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
        QCOMPARE(cloudCalls_.size(), 1);
        QCOMPARE(cloudCalls_[0].idToken, QStringLiteral("id-1"));
        QCOMPARE(cloudCalls_[0].accessToken, QStringLiteral("access-1"));
        QVERIFY(!screen->errorText());
        QCOMPARE(buttonText(*screen), QStringLiteral("Sign in with Google"));
        QVERIFY(button(*screen)->isEnabled());
    }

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
        googleResult_.reset();
        QTest::mouseClick(button(*screen), Qt::LeftButton);
        QVERIFY(!errorLine(*screen)->isVisible());
        emit googleGate_.opened();
        QTRY_VERIFY(!screen->isBusy());
        QVERIFY(!screen->errorText());
    }

    void screenGoneWhileSigningIn()
    {
        auto screen = makeScreen();
        googleError_ = QStringLiteral("late failure");
        QTest::mouseClick(button(*screen), Qt::LeftButton);
        screen.reset();
        emit googleGate_.opened(); // resumes a sign-in whose screen is gone: nothing may touch it
        QTest::qWait(20);
    }
};

QTEST_MAIN(TstLoginScreen)
#include "tst_login_screen.moc"
