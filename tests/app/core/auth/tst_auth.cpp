/*
 * Runs the desktop sign-in over real loopback sockets, with FakeGoogle as consent page and token
 * endpoint and ScriptedBrowser as the person's browser. A typical test queues token answers,
 * builds a config from the two fakes, starts a sign-in or token call through capture and then
 * checks the outcome, the recorded requests and the last page shown. The fakes and the code under
 * test share one thread, so they only move on while QCoro::waitFor or a QTRY macro spins the event
 * loop. Timeouts and expiry are stepped through a ManualClock instead of waiting. Answers must be
 * queued before the request that consumes them, since an empty queue answers 500.
 */
#include "app/core/auth/admin_check.h"
#include "app/core/auth/desktop_oauth_chooser.h"
#include "app/core/auth/fallback_sign_in_client.h"
#include "app/core/auth/google_auth.h"
#include "app/core/auth/pkce.h"
#include "app/core/auth/redirect_listener.h"
#include "app/core/auth/secret_redaction.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "tests/app/core/auth/auth_test_support.h"

// Comparing JSON values with QCOMPARE weighs every conversion they offer, to qfloat16 among them.
#include <QFloat16>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#if CORVALIS_EMULATOR_SIGN_IN
#include "app/core/auth/emulator_google_identity.h"
#include "plugins/cloud_auth/rest_cloud_auth.h"
#include "plugins/cloud_core/rest_cloud_core.h"
#include "tests/support/emulators.h"
#endif

using namespace corvalis;
using namespace corvalis::auth;
using namespace corvalis::testing;
using namespace std::chrono_literals;

namespace {

// Shared by the message handler and the tests, because a Qt message handler is a plain function
// and cannot carry state. Its content is meaningful only while a LogCapture is alive.
QStringList g_log;

// The message type is dropped, so debug output and warnings count alike when a test expects
// exactly one line.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) { g_log.append(message); }

// Redirects Qt's log into g_log for one scope. The previous handler is put back in the destructor,
// which matters because a failing QVERIFY or QCOMPARE returns from the test early.
struct LogCapture {
    LogCapture()
    {
        // Lines left by an earlier test would break the checks on the number of lines and on the
        // first one, so the list is emptied before the handler goes in.
        g_log.clear();
        previous = qInstallMessageHandler(captureLog);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

// Percent escapes are undone, but a plus sign stays a plus sign. A missing key and an empty value
// both give an empty string.
QString queryValue(const QUrl& url, const char* key)
{
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// Returns the first field with that name. Since a missing field gives an empty string, comparing
// with a non-empty expected value also proves that the field was sent.
QString fieldValue(const QList<QPair<QString, QString>>& fields, const QString& key)
{
    for (const auto& [name, value] : fields) {
        if (name == key)
            return value;
    }
    return {};
}

bool canConnect(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

// A socket bound to the port but not listening: connects are refused, and binding the port fails.
struct BoundSocket {
    // Asks the system directly because QTcpServer would listen as well as bind. The descriptor
    // belongs to this object and is closed with it, which frees the port again.
    explicit BoundSocket(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The result is kept for the test to check, since a constructor cannot report it. If no
        // socket could be made, fd is -1, the bind fails too and bound stays false.
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() { ::close(fd); }
    int fd = -1;
    bool bound = false;
};

// The lifetime is a fraction on purpose: the sign-in test expects 3599 seconds from 3599.9, so it
// is cut and not rounded up to 3600.
const QByteArray kTokens
    = R"({"access_token":"at-1","id_token":"idt-1","refresh_token":"rt-1","expires_in":3599.9,
"scope":"openid","token_type":"Bearer"})";

// The text with every encoding a server might have used undone, as far as it goes: percent-encoding (twice),
// JSON escapes and HTML character references. A secret that survives in `text` shows up in this.
QString decodedEverywhere(QString text)
{
    // Two rounds undo double encoding: "%252F" becomes "%2F" and then "/".
    for (int round = 0; round < 2; ++round)
        text = QUrl::fromPercentEncoding(text.toUtf8());
    static const QRegularExpression unicodeEscape(QStringLiteral("\\\\u([0-9a-fA-F]{4})"));
    for (auto match = unicodeEscape.match(text); match.hasMatch(); match = unicodeEscape.match(text))
        text.replace(
            match.capturedStart(), match.capturedLength(), QChar(match.captured(1).toUShort(nullptr, 16)));
    // Group 1 is the optional "x" and picks the base: "&#47;" is read as decimal 47 and "&#x2f;"
    // as hexadecimal 2f, and both give "/".
    static const QRegularExpression reference(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    for (auto match = reference.match(text); match.hasMatch(); match = reference.match(text))
        text.replace(match.capturedStart(), match.capturedLength(),
            QChar(match.captured(2).toUShort(nullptr, match.captured(1).isEmpty() ? 10 : 16)));
    // Backslashes go last, since the unicode escapes above are recognised by theirs. This turns
    // "\/\/" into "//".
    text.remove(QLatin1Char('\\'));
    return text;
}

// Encodes even the letters and digits that QUrl::toPercentEncoding leaves alone, so "s3" becomes
// "%73%33". Changing the case of the whole result is harmless because it holds nothing but percent
// signs and hex digits.
QString percentEverything(const QString& text, bool lower)
{
    QString out;
    // In "%%1" the first percent sign is literal and "%1" is the place marker. The cast through
    // uchar keeps bytes above 0x7f from turning into huge numbers by sign extension.
    for (const char byte : text.toUtf8())
        out += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
    return lower ? out : out.toUpper();
}

} // namespace

// QTest runs the private slots as test functions and takes a slot ending in _data as the table of
// rows for the slot of the same name. The helpers therefore sit in the plain private section,
// where they are not run as tests.
class TstAuth : public QObject {
    Q_OBJECT

private:
    // Points both base addresses at the one fake server, which tells consent and token requests
    // apart by path. The browser opener captures the browser's address, so the browser must
    // outlive whatever uses the config. Tests that don't step time pass a null clock.
    DesktopOAuthConfig configFor(
        FakeGoogle& google, ScriptedBrowser& browser, QList<quint16> ports, Clock* clock)
    {
        DesktopOAuthConfig config;
        config.clientId = QStringLiteral("client-123.apps");
        config.clientSecret = QStringLiteral("s3cret-value");
        config.authBaseUrl = google.baseUrl();
        config.tokenBaseUrl = google.baseUrl();
        config.ports = std::move(ports);
        config.openBrowser = browser.opener();
        config.clock = clock;
        return config;
    }

    // Builds a GoogleAuth setup with a main chooser and a fallback client on separate ports, so
    // that the listener of one cannot block the other. Both talk to the same fake and take answers
    // from the same queue, in the order in which their requests arrive.
    GoogleAuth::Options authOptions(
        FakeGoogle& google, ScriptedBrowser& browser, ManualClock& clock, InMemorySecureStore& store)
    {
        const QList<quint16> ports = freePorts(2);
        DesktopOAuthConfig config = configFor(google, browser, { ports.value(0) }, &clock);
        DesktopOAuthConfig fallback = configFor(google, browser, { ports.value(1) }, &clock);
        // Shorter than the main flow's wait, as in the options the app builds;
        // fallbackSourceUsesPort8000AndAShorterWait checks that value.
        fallback.redirectWait = 60s;
        GoogleAuth::Options options;
        // The factories run after this function has returned, so the configs are captured by
        // value. The store is captured by reference below and has to outlive the GoogleAuth; the
        // tests declare it first for that reason.
        options.makeChooser = [config] { return std::make_unique<DesktopOAuthChooser>(config); };
        options.makeFallback
            = [fallback, &store] { return std::make_shared<FallbackSignInClient>(fallback, store); };
        options.clock = &clock;
        return options;
    }

#if CORVALIS_EMULATOR_SIGN_IN
    // The person fills in the stand-in page with the address and presses Continue.
    static std::function<void(const QUrl&, const QByteArray&)> fillInStandInPage(
        ScriptedBrowser& browser, const QString* email)
    {
        // Meant for afterPage, which runs after each page the browser shows. The address is read
        // through the pointer at that moment, so a test can change its variable between two
        // sign-ins and the next one uses the new person.
        return [&browser, email](const QUrl& url, const QByteArray& page) {
            const QByteArray marker = "name=\"flow\" value=\"";
            // Only the form page carries this field. The page shown after the decision lacks it
            // and ends the chain here; without this check each loaded page would trigger another
            // load.
            const qsizetype at = page.indexOf(marker);
            if (at < 0)
                return;
            // The flow value runs from the end of the marker to the next double quote.
            const qsizetype start = at + marker.size();
            const QString flow = QString::fromUtf8(page.mid(start, page.indexOf('"', start) - start));
            QUrl decide = url.resolved(QUrl(QStringLiteral("/o/oauth2/v2/decide")));
            // Both values go in with a single arg call, so a percent sign inside the first is not
            // mistaken for the place marker of the second. The address needs its own encoding, "@"
            // becoming "%40", while the plus sign in the name stands for a space.
            decide.setQuery(QStringLiteral("flow=%1&email=%2&name=Alice+Example&action=allow")
                                .arg(flow, QString::fromLatin1(QUrl::toPercentEncoding(*email))));
            browser.load(decide);
        };
    }
#endif

private slots:
    // Follows one successful sign-in through its stages: the address opened in the browser, the
    // form sent to the token endpoint, the page shown at the end and the closing of the listener.
    void signInRunsTheLoopbackFlowWithProofKey()
    {
        FakeGoogle google;
        google.tokenAnswers.push_back(FakeGoogle::tokens(kTokens));
        ScriptedBrowser browser;
        const quint16 port = freePorts(1).value(0);
        DesktopOAuthChooser chooser(configFor(google, browser, { port }, nullptr));

        // waitFor spins the event loop until the task ends, and that loop is what lets the fake
        // server, the browser and the redirect listener answer each other. capture turns a thrown
        // error into a value, which waitFor needs to return at all.
        const auto outcome = QCoro::waitFor(capture(chooser.signInWithChooser()));

        QVERIFY(!outcome.threw());
        // Two levels of optional: the outer one is set when the task returned without throwing,
        // the inner one when it brought tokens. A cancelled sign-in has the outer one set and the
        // inner one empty.
        QVERIFY(outcome.value && *outcome.value);
        const DesktopTokens tokens = **outcome.value;
        QCOMPARE(tokens.accessToken, QStringLiteral("at-1"));
        QCOMPARE(tokens.idToken, QStringLiteral("idt-1"));
        QCOMPARE(tokens.refreshToken, QStringLiteral("rt-1"));
        QCOMPARE(tokens.expiresIn, 3599);

        QCOMPARE(browser.opened.size(), 1);
        const QUrl consent = browser.opened.first();
        QCOMPARE(consent.path(), QStringLiteral("/o/oauth2/v2/auth"));
        const QString redirect = QStringLiteral("http://127.0.0.1:%1").arg(port);
        QCOMPARE(queryValue(consent, "client_id"), QStringLiteral("client-123.apps"));
        QCOMPARE(queryValue(consent, "response_type"), QStringLiteral("code"));
        QCOMPARE(queryValue(consent, "redirect_uri"), redirect);
        QCOMPARE(queryValue(consent, "scope"),
            QStringLiteral("openid email profile https://www.googleapis.com/auth/youtube.readonly "
                           "https://www.googleapis.com/auth/youtube.force-ssl"));
        QCOMPARE(queryValue(consent, "access_type"), QStringLiteral("offline"));
        QCOMPARE(queryValue(consent, "prompt"), QStringLiteral("select_account consent"));
        QCOMPARE(queryValue(consent, "code_challenge_method"), QStringLiteral("S256"));
        const QString state = queryValue(consent, "state");
        // 32 random bytes in unpadded base64url take 43 characters, since 256 bits divided by 6
        // rounds up to 43.
        QVERIFY(state.size() >= 43);
        // The consent address ends up in the browser's history, so the client secret may appear
        // only in the token request.
        QVERIFY(!consent.toString().contains(QLatin1String("s3cret")));

        QCOMPARE(google.tokenRequests().size(), 1);
        const auto form = formFields(google.tokenRequests().first().body);
        QStringList names;
        for (const auto& field : form)
            names.append(field.first);
        // The order of the fields is compared too, not only their presence.
        QCOMPARE(names,
            QStringList(
                { "client_id", "client_secret", "code", "grant_type", "redirect_uri", "code_verifier" }));
        QCOMPARE(fieldValue(form, "client_id"), QStringLiteral("client-123.apps"));
        QCOMPARE(fieldValue(form, "client_secret"), QStringLiteral("s3cret-value"));
        // The code holds a slash and a plus sign to test the encoding both ways. formFields reads
        // a bare plus sign as a space, so a body that sent it unencoded would fail here.
        QCOMPARE(fieldValue(form, "code"), QStringLiteral("code-4/0Ab+x"));
        QCOMPARE(fieldValue(form, "grant_type"), QStringLiteral("authorization_code"));
        QCOMPARE(fieldValue(form, "redirect_uri"), redirect);
        // Ties the two halves together: hashing the verifier from the token request must give the
        // challenge that went out with the consent address.
        QCOMPARE(
            Pkce::challengeFor(fieldValue(form, "code_verifier")), queryValue(consent, "code_challenge"));

        // The tokens can arrive before the browser has finished reading its page, so this waits
        // for the page and does not assume it.
        QTRY_COMPARE(browser.pagesShown, 1);
        QVERIFY(browser.lastPage.contains("<h2>Signed in — you can close this tab.</h2>"));
        QVERIFY(browser.lastPage.contains("<p>Return to Corvalis.</p>"));
        QVERIFY(!canConnect(port)); // the listener is gone
    }

    void proofKeyChallengeIsTheStandardOne()
    {
        // The example pair of the PKCE standard.
        QCOMPARE(Pkce::challengeFor(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
            QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        // Two generated pairs must differ, and the verifier has to use the URL-safe alphabet,
        // which puts "-" and "_" in place of "+" and "/".
        const Pkce a = Pkce::generate();
        const Pkce b = Pkce::generate();
        QCOMPARE(a.verifier.size(), 43);
        QVERIFY(a.verifier != b.verifier);
        QVERIFY(!a.verifier.contains(QLatin1Char('+')) && !a.verifier.contains(QLatin1Char('/')));
    }

    void portChoice_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::newRow("something listens on 127.0.0.1") << "ipv4";
        QTest::newRow("something listens on ::1 only") << "ipv6";
        QTest::newRow("free for connects, refused for binding") << "bound";
    }

    // Blocks the first of two ports and expects the sign-in to go through on the second. freePorts
    // has checked both loopback addresses, so the chosen blocker is the reason for the move.
    void portChoice()
    {
        QFETCH(QString, blocker);
        const QList<quint16> ports = freePorts(2);
        QTcpServer other;
        std::unique_ptr<BoundSocket> bound;
        if (blocker == QLatin1String("ipv4"))
            QVERIFY(other.listen(QHostAddress::LocalHost, ports[0]));
        else if (blocker == QLatin1String("ipv6"))
            QVERIFY(other.listen(QHostAddress::LocalHostIPv6, ports[0]));
        else {
            bound = std::make_unique<BoundSocket>(ports[0]);
            QVERIFY(bound->bound);
            // Confirms the premise of this case: a connection attempt alone would report the port
            // as free.
            QVERIFY(!canConnect(ports[0]));
        }

        FakeGoogle google;
        google.tokenAnswers.push_back(FakeGoogle::tokens(kTokens));
        ScriptedBrowser browser;
        DesktopOAuthChooser chooser(configFor(google, browser, ports, nullptr));
        const auto outcome = QCoro::waitFor(capture(chooser.signInWithChooser()));

        QVERIFY2(!outcome.threw(), qPrintable(outcome.error.value_or(QString())));
        QVERIFY(outcome.value && *outcome.value);
        // The redirect address must name the port really bound, not the first in the list, or the
        // browser would deliver the code to whatever holds that one.
        QCOMPARE(chooser.boundPort(), ports[1]);
        QCOMPARE(queryValue(browser.opened.value(0), "redirect_uri"),
            QStringLiteral("http://127.0.0.1:%1").arg(ports[1]));
    }

    // Checks the message once as literal text with the default ports, then provokes the failure
    // with ports held by the test, so the result does not depend on what runs on the machine.
    void allPortsBusy()
    {
        QCOMPARE(DesktopOAuthConfig::defaultPorts(), QList<quint16>({ 8000, 8471, 8562, 8673 }));
        QCOMPARE(DesktopOAuthChooser::allPortsBusyMessage(DesktopOAuthConfig::defaultPorts()),
            QStringLiteral(
                "Could not start the sign-in listener — all ports (8000, 8471, 8562, 8673) are in use. "
                "Close whatever is using them (e.g. Docker, or a local web server) and try signing in "
                "again."));

        const QList<quint16> ports = freePorts(4);
        // The servers are kept in a vector because each one frees its port when it is destroyed.
        std::vector<std::unique_ptr<QTcpServer>> holders;
        for (quint16 port : ports) {
            holders.push_back(std::make_unique<QTcpServer>());
            QVERIFY(holders.back()->listen(QHostAddress::LocalHost, port));
        }
        FakeGoogle google;
        ScriptedBrowser browser;
        DesktopOAuthChooser chooser(configFor(google, browser, ports, nullptr));
        const auto outcome = QCoro::waitFor(capture(chooser.signInWithChooser()));

        QCOMPARE(outcome.error, DesktopOAuthChooser::allPortsBusyMessage(ports));
        // The listener comes before the browser: with no port to redirect to, no consent page may
        // open.
        QVERIFY(browser.opened.isEmpty());
    }

    // A refusal by the person is a normal outcome with no tokens, not an error. A token answer is
    // queued although none should be used, so an exchange made by mistake would succeed and show
    // up in the checks.
    void cancelledOnTheConsentPage()
    {
        FakeGoogle google;
        google.error = QStringLiteral("access_denied");
        google.tokenAnswers.push_back(FakeGoogle::tokens(kTokens));
        ScriptedBrowser browser;
        const quint16 port = freePorts(1).value(0);
        DesktopOAuthChooser chooser(configFor(google, browser, { port }, nullptr));

        const auto outcome = QCoro::waitFor(capture(chooser.signInWithChooser()));

        QVERIFY(!outcome.threw());
        QVERIFY(outcome.value && !*outcome.value);
        QVERIFY(google.tokenRequests().isEmpty());
        QTRY_COMPARE(browser.pagesShown, 1);
        QVERIFY(browser.lastPage.contains("<h2>Sign-in cancelled.</h2>"));
        QVERIFY(!canConnect(port));
    }

    void redirectWithAnotherStateKeepsWaiting_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error");
        QTest::newRow("state of another sign-in") << "forged-state"
                                                  << "";
        QTest::newRow("empty state") << ""
                                     << "";
        QTest::newRow("a cancel with another state") << "forged-state"
                                                     << "access_denied";
    }

    // A redirect whose state does not match must neither finish nor cancel the sign-in, whether it
    // carries a code or an error. The listener answers it with 404 and goes on waiting until its
    // time runs out.
    void redirectWithAnotherStateKeepsWaiting()
    {
        QFETCH(QString, state);
        QFETCH(QString, error);
        FakeGoogle google;
        // An empty string still counts as set, so in that row the fake sends "state=" instead of
        // falling back to the real state.
        google.stateOverride = state;
        // FakeGoogle looks at whether error is set, not at its text. Assigning the empty string
        // would make it send an error redirect in the rows meant to carry a code.
        if (!error.isEmpty())
            google.error = error;
        google.tokenAnswers.push_back(FakeGoogle::tokens(kTokens));
        ScriptedBrowser browser;
        ManualClock clock;
        const quint16 port = freePorts(1).value(0);
        DesktopOAuthChooser chooser(configFor(google, browser, { port }, &clock));

        // The task is started but not awaited, which leaves the test free to look at the page and
        // the port while the sign-in is still pending.
        auto task = capture(chooser.signInWithChooser());
        QTRY_COMPARE(browser.pagesShown, 1);
        QCOMPARE(browser.lastStatus, 404);
        QVERIFY(browser.lastPage.contains("<h2>Sign-in not completed.</h2>"));
        QVERIFY(!browser.lastPage.contains("Signed in"));
        QVERIFY(!browser.lastPage.contains("Sign-in cancelled."));
        QVERIFY(!task.isReady());
        QVERIFY(canConnect(port)); // still waiting for the real redirect

        // Steps over the whole default wait of 180 seconds at once. Running out of time gives no
        // tokens and no error, the same outcome as a cancel.
        clock.advance(180s);
        const auto outcome = QCoro::waitFor(std::move(task));
        QVERIFY(!outcome.threw());
        QVERIFY(outcome.value && !*outcome.value);
        QVERIFY(google.tokenRequests().isEmpty());
        QVERIFY(!canConnect(port));
    }

    // The path is judged before the state: the icon and "/done" get "Not found" even with the
    // right state. On the root path a missing state gives "Not found" and a wrong one "Sign-in not
    // completed."; an empty but present state counts as wrong, as the test above shows.
    void strayRequestsBeforeTheRedirectChangeNothing_data()
    {
        QTest::addColumn<QString>("target"); // @STATE@ is this sign-in's state
        QTest::addColumn<QByteArray>("page");
        const QByteArray notFound = "Not found";
        const QByteArray notCompleted = "<h2>Sign-in not completed.</h2>";
        QTest::newRow("page icon") << "/favicon.ico" << notFound;
        QTest::newRow("page icon with this state") << "/favicon.ico?code=evil&state=@STATE@" << notFound;
        QTest::newRow("another path with this state") << "/done?code=evil&state=@STATE@" << notFound;
        QTest::newRow("no state") << "/?code=evil" << notFound;
        QTest::newRow("another state") << "/?code=evil&state=forged" << notCompleted;
        QTest::newRow("a cancel with another state") << "/?error=access_denied&state=forged" << notCompleted;
        QTest::newRow("a cancel without state") << "/?error=access_denied" << notFound;
    }

    void strayRequestsBeforeTheRedirectChangeNothing()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, page);
        FakeGoogle google;
        google.tokenAnswers.push_back(FakeGoogle::tokens(kTokens));
        ScriptedBrowser browser;
        browser.visit = false; // the person is still on the consent page
        ManualClock clock;
        const quint16 port = freePorts(1).value(0);
        DesktopOAuthChooser chooser(configFor(google, browser, { port }, &clock));

        auto task = capture(chooser.signInWithChooser());
        QTRY_COMPARE(browser.opened.size(), 1);
        // The state is made anew for each sign-in, so the rows that need the right one can be
        // filled in only after the consent address has been opened.
        const QString state = queryValue(browser.opened.first(), "state");
        // A second browser makes the stray request, so the page count of the first still shows
        // exactly one page at the end, the one from the real redirect.
        ScriptedBrowser other;
        other.load(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)
            + QString(target).replace(QLatin1String("@STATE@"), state)));
        QTRY_COMPARE(other.pagesShown, 1);
        QCOMPARE(other.lastStatus, 404);
        QVERIFY2(other.lastPage.contains(page), other.lastPage.constData());
        QVERIFY(!other.lastPage.contains("Signed in"));
        QVERIFY(!task.isReady());

        // The person agrees; the real redirect still signs in.
        browser.load(browser.opened.first());
        const auto outcome = QCoro::waitFor(std::move(task));
        QVERIFY2(!outcome.threw(), qPrintable(outcome.error.value_or(QString())));
        QVERIFY(outcome.value && *outcome.value);
        QCOMPARE((*outcome.value)->accessToken, QStringLiteral("at-1"));
        // One request with the real code proves that the "evil" code of the stray request was
        // never exchanged.
        QCOMPARE(google.tokenRequests().size(), 1);
        QCOMPARE(fieldValue(formFields(google.tokenRequests().first().body), "code"),
            QStringLiteral("code-4/0Ab+x"));
        QTRY_COMPARE(browser.pagesShown, 1);
        QCOMPARE(browser.lastStatus, 200);
        QVERIFY(browser.lastPage.contains("<h2>Signed in — you can close this tab.</h2>"));
    }

    // Uses the listener without the chooser, which would close it after the first redirect. Later
    // redirects still get the page that fits them, but the result stays with the first: "first",
    // neither the cancel nor "second".
    void onlyTheFirstRedirectDecides()
    {
        ManualClock clock;
        RedirectListener listener(QStringLiteral("right"), clock);
        // Port 0 lets the system pick a free port, which is then read back through port().
        QVERIFY(listener.listen(0));
        auto waiting = capture(listener.waitForCode(180s));
        ScriptedBrowser browser;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(listener.port());
        browser.load(QUrl(base + QStringLiteral("/?code=first&state=right")));
        QTRY_COMPARE(browser.pagesShown, 1);
        browser.load(QUrl(base + QStringLiteral("/?error=access_denied&state=right")));
        QTRY_COMPARE(browser.pagesShown, 2);
        QVERIFY(browser.lastPage.contains("Sign-in cancelled."));
        browser.load(QUrl(base + QStringLiteral("/?code=second&state=right")));
        QTRY_COMPARE(browser.pagesShown, 3);
        QVERIFY(browser.lastPage.contains("Signed in — you can close this tab."));
        browser.load(QUrl(base + QStringLiteral("/favicon.ico")));
        QTRY_COMPARE(browser.pagesShown, 4);
        QCOMPARE(browser.lastStatus, 404);

        const auto outcome = QCoro::waitFor(std::move(waiting));
        // The outer optional says that the task returned, the inner one that a code came in.
        QCOMPARE(outcome.value, std::optional<std::optional<QString>>(QStringLiteral("first")));
    }

    // A connection that never completes its request is dropped at its own deadline, while the
    // sign-in it interrupted carries on with its longer wait.
    void halfSentRequestIsClosedAtItsDeadline()
    {
        QVERIFY(LoopbackHttpServer::kRequestDeadline <= 10s); // a few seconds, not the whole sign-in
        ManualClock clock;
        RedirectListener listener(QStringLiteral("right"), clock);
        QVERIFY(listener.listen(0));
        auto waiting = capture(listener.waitForCode(180s));
        const Timestamp start = clock.now();

        QTcpSocket slow;
        slow.connectToHost(QHostAddress::LocalHost, listener.port());
        QVERIFY(slow.waitForConnected(1000));
        // The blank line that ends the headers is left out, so the request is never complete. Its
        // code and state would be accepted otherwise, which shows that a partial request decides
        // nothing.
        slow.write("GET /?code=slow&state=right HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTRY_COMPARE(listener.waitingConnections(), 1);
        // Waits until the deadline is set on the manual clock, counted from start. Advancing
        // earlier would let it count from a later time, and the millisecond checks below would be
        // off.
        QTRY_COMPARE(
            clock.nextDue(), std::optional(start.addMillis(LoopbackHttpServer::kRequestDeadline.count())));

        // Checks both sides of the limit: one millisecond before it the connection is still held,
        // exactly at it the connection is gone.
        clock.advance(LoopbackHttpServer::kRequestDeadline - 1ms);
        QCOMPARE(listener.waitingConnections(), 1);
        clock.advance(1ms);
        QCOMPARE(listener.waitingConnections(), 0);
        // The server side is dropped as soon as the clock moves, but the client socket learns of
        // it only through the event loop, hence the QTRY form.
        QTRY_COMPARE(slow.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!waiting.isReady());

        // The sign-in goes on: the browser's redirect still decides it.
        ScriptedBrowser browser;
        browser.load(QUrl(QStringLiteral("http://127.0.0.1:%1/?code=real&state=right").arg(listener.port())));
        const auto outcome = QCoro::waitFor(std::move(waiting));
        QCOMPARE(outcome.value, std::optional<std::optional<QString>>(QStringLiteral("real")));
    }

    // Fills the listener with silent connections up to its cap and opens one more. The oldest has
    // to give way, so that idle connections cannot keep the browser's redirect out.
    void connectionsBeyondTheCapCloseTheOldest()
    {
        ManualClock clock;
        RedirectListener listener(QStringLiteral("right"), clock);
        QVERIFY(listener.listen(0));
        auto waiting = capture(listener.waitForCode(180s));

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // Returns a bool so that the check can stay in the test itself: QVERIFY leaves its
        // function with a plain return, which a lambda returning bool does not allow.
        const auto openIdle = [&] {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, listener.port());
            return idle.back()->waitForConnected(1000);
        };
        for (int i = 0; i < LoopbackHttpServer::kMaxConnections; ++i)
            QVERIFY(openIdle());
        // The full number must be accepted before the extra connection opens, or the cap would not
        // yet be reached and nothing would be closed.
        QTRY_COMPARE(listener.waitingConnections(), LoopbackHttpServer::kMaxConnections);
        QVERIFY(openIdle());
        QTRY_COMPARE(idle.front()->state(), QAbstractSocket::UnconnectedState);
        // One out, one in: the count stays at the cap and the newest connection stays open.
        QCOMPARE(listener.waitingConnections(), LoopbackHttpServer::kMaxConnections);
        QCOMPARE(idle.back()->state(), QAbstractSocket::ConnectedState);
        QVERIFY(!waiting.isReady());

        // The browser's own connection arrives while the listener is full again, and its redirect
        // still decides the sign-in.
        ScriptedBrowser browser;
        browser.load(QUrl(QStringLiteral("http://127.0.0.1:%1/?code=real&state=right").arg(listener.port())));
        const auto outcome = QCoro::waitFor(std::move(waiting));
        QCOMPARE(outcome.value, std::optional<std::optional<QString>>(QStringLiteral("real")));
        QVERIFY(listener.waitingConnections() <= LoopbackHttpServer::kMaxConnections);
    }

    // The default wait is 180 seconds: the port is still open after 179 and closed one second
    // later, with neither tokens nor an error as the result.
    void redirectWaitRunsOut()
    {
        FakeGoogle google;
        ScriptedBrowser browser;
        browser.visit = false; // the person never finishes
        ManualClock clock;
        const quint16 port = freePorts(1).value(0);
        DesktopOAuthChooser chooser(configFor(google, browser, { port }, &clock));

        auto task = capture(chooser.signInWithChooser());
        QTRY_COMPARE(browser.opened.size(), 1);
        QVERIFY(canConnect(port));
        clock.advance(179s);
        QVERIFY(canConnect(port)); // still waiting
        clock.advance(1s);
        const auto outcome = QCoro::waitFor(std::move(task));

        QVERIFY(!outcome.threw());
        QVERIFY(outcome.value && !*outcome.value);
        QVERIFY(!canConnect(port));
    }

    // Here the listener is already open when the browser refuses, so the check on the port shows
    // that the failure path closes it too.
    void browserCannotOpen()
    {
        FakeGoogle google;
        ScriptedBrowser browser;
        browser.refuse = true;
        const quint16 port = freePorts(1).value(0);
        DesktopOAuthChooser chooser(configFor(google, browser, { port }, nullptr));

        const auto outcome = QCoro::waitFor(capture(chooser.signInWithChooser()));

        QCOMPARE(outcome.error, QStringLiteral("Could not open the browser for sign-in."));
        QVERIFY(!canConnect(port));
    }

    // A refused exchange gives an empty result and one log line, unlike an unreachable endpoint,
    // which throws. The answer repeats the code both plain and percent-encoded, and the fragment
    // "0Ab" occurs in both forms, so one check covers them.
    void codeExchangeRefusedIsLoggedWithoutSecrets()
    {
        LogCapture log;
        FakeGoogle google;
        // A misbehaving endpoint that echoes what it was sent.
        google.tokenAnswers.push_back(ScriptedResponse::json(
            400, R"({"error":"invalid_grant","echo":"s3cret-value code-4/0Ab+x code-4%2F0Ab%2Bx"})"));
        ScriptedBrowser browser;
        DesktopOAuthChooser chooser(configFor(google, browser, freePorts(1), nullptr));

        const auto outcome = QCoro::waitFor(capture(chooser.signInWithChooser()));

        QVERIFY(!outcome.threw());
        QVERIFY(outcome.value && !*outcome.value);
        QCOMPARE(g_log.size(), 1);
        QVERIFY(g_log.first().startsWith(QLatin1String("[desktop-oauth] token exchange failed: 400 {")));
        QVERIFY(g_log.first().contains(QLatin1String("invalid_grant")));
        QVERIFY(!g_log.first().contains(QLatin1String("s3cret")));
        QVERIFY(!g_log.first().contains(QLatin1String("0Ab")));
    }

    // Each row has the server repeat the secrets in another encoding. Some rows mix upper and
    // lower case within one text, such as "%2f%2F", so replacing a few fixed spellings is not
    // enough.
    void tokenFailureLogsAreRedacted_data()
    {
        // The refresh token and the client secret hold characters that every encoding changes.
        const QString token = QStringLiteral("1//0gAb+c/d=e f");
        const QString secret = QStringLiteral("s3cret-value");
        QTest::addColumn<QByteArray>("body");
        const auto json = [](const QString& echo) {
            return QByteArray(R"({"error":"invalid_grant","error_description":"echo: )") + echo.toUtf8()
                + "\"}";
        };
        QTest::newRow("as sent") << json(token + " " + secret);
        QTest::newRow("percent-encoded, upper case")
            << json(QString::fromLatin1(QUrl::toPercentEncoding(token)));
        QTest::newRow("percent-encoded, lower case")
            << json(QString::fromLatin1(QUrl::toPercentEncoding(token)).toLower());
        // Form encoding writes the space as a plus sign, while the token's own plus sign becomes
        // "%2B".
        QTest::newRow("form-encoded echo")
            << json(QStringLiteral("refresh_token=1%2f%2F0gAb%2Bc%2fd%3de+f&client_secret=s3cret-value"));
        QTest::newRow("every byte encoded")
            << json(percentEverything(token, true) + percentEverything(secret, false));
        // Here the percent signs are encoded as well: "/" became "%2F" and then "%252F".
        QTest::newRow("encoded twice") << json(QStringLiteral("1%252F%252F0gAb%252Bc%252Fd%253De%2520f"));
        QTest::newRow("JSON-escaped slashes") << json(QStringLiteral("1\\/\\/0gAb+c\\/d=e f"));
        QTest::newRow("JSON unicode escapes")
            << json(QStringLiteral("1\\u002f\\u002F0gAb\\u002bc/d\\u003De\\u0020f s3cret\\u002dvalue"));
        QTest::newRow("HTML references") << QByteArray("<p>1&#47;&#x2f;0gAb&#43;c/d=e f s3cret-value</p>");
        QTest::newRow("plain text") << QByteArray(
            "bad request: client_secret=s3cret-value refresh_token=1//0gAb+c/d=e f");
    }

    void tokenFailureLogsAreRedacted()
    {
        QFETCH(QByteArray, body);
        // Must stay equal to the token in the data function, because the rows are built from that
        // text.
        const QString token = QStringLiteral("1//0gAb+c/d=e f");
        LogCapture log;
        FakeGoogle google;
        google.tokenAnswers.push_back(ScriptedResponse::text(400, body, "application/json"));
        ScriptedBrowser browser;
        DesktopOAuthChooser chooser(configFor(google, browser, freePorts(1), nullptr));

        const auto outcome = QCoro::waitFor(capture(chooser.refreshAccessToken(token)));

        QVERIFY(!outcome.threw());
        QCOMPARE(g_log.size(), 1);
        const QString line = g_log.first();
        QVERIFY(line.startsWith(QLatin1String("[desktop-oauth] token refresh failed: 400 ")));
        QVERIFY2(line.contains(QLatin1String("[redacted]")), qPrintable(line));
        // The line is searched after undoing the encodings, so a secret that stayed in some
        // encoded spelling is found as well. The fragment "0gAb+c" also catches a token that was
        // only partly replaced.
        const QString plain = decodedEverywhere(line);
        for (const QString& kept : { token, QStringLiteral("0gAb+c"), QStringLiteral("s3cret-value") })
            QVERIFY2(!plain.contains(kept, Qt::CaseInsensitive), qPrintable(line));
        // What the server said about the failure is still there.
        if (body.contains("invalid_grant"))
            QVERIFY(line.contains(QLatin1String("invalid_grant")));
    }

    // An empty secret in the list must be skipped, since an empty search text matches at every
    // position.
    void redactionLeavesOtherTextAlone()
    {
        QCOMPARE(redactSecrets(QStringLiteral("a=x/y&b=other"), { QStringLiteral("x/y"), QString() }),
            QStringLiteral("a=[redacted]&b=other"));
        // The longer secret is replaced whole, not around the shorter one inside it.
        QCOMPARE(
            redactSecrets(QStringLiteral("t=abc123"), { QStringLiteral("abc"), QStringLiteral("abc123") }),
            QStringLiteral("t=[redacted]"));
        // Without a match the text comes back unchanged.
        QCOMPARE(redactSecrets(QStringLiteral("nothing here"), { QStringLiteral("s3cret") }),
            QStringLiteral("nothing here"));
    }

    void tokenEndpointUnreachable()
    {
        FakeGoogle google;
        ScriptedBrowser browser;
        DesktopOAuthConfig config = configFor(google, browser, freePorts(1), nullptr);
        // The port was free a moment ago and nothing listens on it, so the connection is refused.
        // The consent step still works because it keeps using the fake.
        config.tokenBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePorts(1).value(0)));
        DesktopOAuthChooser chooser(config);

        const auto outcome = QCoro::waitFor(capture(chooser.signInWithChooser()));

        QVERIFY(outcome.threw());
        QVERIFY(!outcome.error->isEmpty());
    }

    // The last column is the refresh token expected afterwards. A missing one and a null one both
    // keep "rt-old"; only a new string replaces it.
    void refresh_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("gotTokens");
        QTest::addColumn<QString>("refreshToken");
        QTest::newRow("answer without a refresh token")
            << QByteArray(R"({"access_token":"at-2","expires_in":3600})") << 200 << true << "rt-old";
        QTest::newRow("refresh token null")
            << QByteArray(R"({"access_token":"at-2","refresh_token":null})") << 200 << true << "rt-old";
        QTest::newRow("a new refresh token")
            << QByteArray(R"({"access_token":"at-2","refresh_token":"rt-new"})") << 200 << true << "rt-new";
        QTest::newRow("refused") << QByteArray(R"({"error":"invalid_grant"})") << 400 << false << "";
    }

    void refresh()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(bool, gotTokens);
        QFETCH(QString, refreshToken);
        LogCapture log;
        FakeGoogle google;
        google.tokenAnswers.push_back(ScriptedResponse::json(status, answer));
        ScriptedBrowser browser;
        DesktopOAuthChooser chooser(configFor(google, browser, freePorts(1), nullptr));

        const auto outcome = QCoro::waitFor(capture(chooser.refreshAccessToken(QStringLiteral("rt-old"))));

        QVERIFY(!outcome.threw());
        const auto form = formFields(google.tokenRequests().value(0).body);
        // The whole form is compared in order, so an extra field such as a redirect address would
        // fail too.
        QCOMPARE(form,
            (QList<QPair<QString, QString>> { { "client_id", "client-123.apps" },
                { "client_secret", "s3cret-value" }, { "refresh_token", "rt-old" },
                { "grant_type", "refresh_token" } }));
        QCOMPARE(outcome.value->has_value(), gotTokens);
        if (gotTokens) {
            QCOMPARE((*outcome.value)->accessToken, QStringLiteral("at-2"));
            QCOMPARE((*outcome.value)->refreshToken, refreshToken);
        } else {
            // The answer holds no secret, so it must appear in the log word for word.
            QCOMPARE(g_log.value(0),
                QStringLiteral("[desktop-oauth] token refresh failed: 400 {\"error\":\"invalid_grant\"}"));
        }
    }

    // The token runs out at 12:00:00. It is still used with exactly 60 seconds left, at 11:59:00,
    // and refreshed with 59 left, at 11:59:01.
    void tokenForScopesRefreshesAMinuteBeforeExpiry_data()
    {
        QTest::addColumn<QString>("callAt");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("11:58:59 uses the held token") << "2024-05-01T11:58:59Z" << false;
        QTest::newRow("11:59:00 uses the held token") << "2024-05-01T11:59:00Z" << false;
        QTest::newRow("11:59:01 refreshes first") << "2024-05-01T11:59:01Z" << true;
    }

    // Signs in at 11:00:00 with a lifetime of 3600 seconds, moves the clock to the row's time and
    // asks for a token. The second queued answer is used only in the row that refreshes.
    void tokenForScopesRefreshesAMinuteBeforeExpiry()
    {
        QFETCH(QString, callAt);
        QFETCH(bool, refreshes);
        FakeGoogle google;
        google.tokenAnswers.push_back(FakeGoogle::tokens(
            R"({"access_token":"at-1","id_token":"idt-1","refresh_token":"rt-1","expires_in":3600})"));
        google.tokenAnswers.push_back(FakeGoogle::tokens(R"({"access_token":"at-2","expires_in":3600})"));
        ScriptedBrowser browser;
        ManualClock clock(*Timestamp::parseIso(u"2024-05-01T11:00:00Z"));
        InMemorySecureStore store;
        GoogleAuth auth(authOptions(google, browser, clock, store));

        const auto signedIn = QCoro::waitFor(capture(auth.signIn()));
        QVERIFY(signedIn.value && *signedIn.value);
        QCOMPARE((*signedIn.value)->idToken, QStringLiteral("idt-1"));
        QCOMPARE((*signedIn.value)->accessToken, QStringLiteral("at-1"));
        QCOMPARE(auth.expiry(), Timestamp::parseIso(u"2024-05-01T12:00:00Z"));

        clock.setNow(*Timestamp::parseIso(callAt));
        const auto token
            = QCoro::waitFor(capture(auth.tokenForScopes({ QStringLiteral("youtube.readonly") })));

        // The sign-in made one request, so a second one means that a refresh took place.
        QCOMPARE(google.tokenRequests().size(), refreshes ? 2 : 1);
        QCOMPARE(*token.value, refreshes ? QStringLiteral("at-2") : QStringLiteral("at-1"));
        if (refreshes) {
            // The refresh keeps the ID token and the refresh token, and the expiry starts again from now.
            QCOMPARE(auth.desktopTokens()->idToken, QStringLiteral("idt-1"));
            QCOMPARE(auth.desktopTokens()->refreshToken, QStringLiteral("rt-1"));
            QCOMPARE(auth.expiry(), clock.now().addMillis(3600'000));
        }
    }

    // Without expires_in there is no telling how long the token lasts, so each call asks for a new
    // one. The queue serves the sign-in, two refreshes that succeed and one that is refused.
    void tokensWithoutLifetimeRefreshOnEveryCall()
    {
        FakeGoogle google;
        google.tokenAnswers.push_back(
            FakeGoogle::tokens(R"({"access_token":"at-1","refresh_token":"rt-1"})"));
        google.tokenAnswers.push_back(FakeGoogle::tokens(R"({"access_token":"at-2"})"));
        google.tokenAnswers.push_back(
            FakeGoogle::tokens(R"({"access_token":"at-3","refresh_token":"rt-3"})"));
        google.tokenAnswers.push_back(ScriptedResponse::json(400, R"({"error":"invalid_grant"})"));
        ScriptedBrowser browser;
        ManualClock clock;
        InMemorySecureStore store;
        GoogleAuth auth(authOptions(google, browser, clock, store));
        QVERIFY(QCoro::waitFor(capture(auth.signIn())).value);

        QCOMPARE(*QCoro::waitFor(capture(auth.tokenForScopes())).value, QStringLiteral("at-2"));
        QCOMPARE(*QCoro::waitFor(capture(auth.tokenForScopes())).value, QStringLiteral("at-3"));
        // A refused refresh keeps the token held so far.
        QCOMPARE(*QCoro::waitFor(capture(auth.tokenForScopes())).value, QStringLiteral("at-3"));

        const auto requests = google.tokenRequests();
        // One request from the sign-in and three from the refreshes, so index 1 is the first
        // refresh.
        QCOMPARE(requests.size(), 4);
        QCOMPARE(fieldValue(formFields(requests[1].body), "refresh_token"), QStringLiteral("rt-1"));
        // The answer without a refresh token kept the old one for the next refresh.
        QCOMPARE(fieldValue(formFields(requests[2].body), "refresh_token"), QStringLiteral("rt-1"));
        QCOMPARE(fieldValue(formFields(requests[3].body), "refresh_token"), QStringLiteral("rt-3"));
    }

    void cancelledSignInKeepsTheHeldTokens()
    {
        FakeGoogle google;
        google.tokenAnswers.push_back(FakeGoogle::tokens(kTokens));
        ScriptedBrowser browser;
        ManualClock clock;
        InMemorySecureStore store;
        GoogleAuth auth(authOptions(google, browser, clock, store));
        QVERIFY(QCoro::waitFor(capture(auth.signIn())).value);

        // Set only after the first sign-in, so the second consent page redirects with an error and
        // no token request follows.
        google.error = QStringLiteral("access_denied");
        const auto again = QCoro::waitFor(capture(auth.signIn()));
        QVERIFY(again.value && !*again.value);
        QCOMPARE(auth.desktopTokens()->accessToken, QStringLiteral("at-1"));
    }

    // Signs out while a refresh is on its way and checks that the late answer does not bring the
    // tokens back.
    void signOutDuringARefreshDropsItsResult()
    {
        FakeGoogle google;
        google.tokenAnswers.push_back(
            FakeGoogle::tokens(R"({"access_token":"at-1","refresh_token":"rt-1"})"));
        ScriptedResponse slow = FakeGoogle::tokens(R"({"access_token":"at-2"})");
        // Keeps the answer back long enough for the sign-out to run between the request and its
        // answer.
        slow.delay = 300ms;
        google.tokenAnswers.push_back(slow);
        ScriptedBrowser browser;
        ManualClock clock;
        InMemorySecureStore store;
        GoogleAuth auth(authOptions(google, browser, clock, store));
        QVERIFY(QCoro::waitFor(capture(auth.signIn())).value);

        auto refreshing = capture(auth.tokenForScopes());
        // Waits until the refresh has reached the server; signing out earlier would not test the
        // overlap.
        QTRY_COMPARE(google.tokenRequests().size(), 2);
        QCOMPARE(QCoro::waitFor(captureVoid(auth.signOut())), std::nullopt);
        // The refresh must end before the check below, otherwise the tokens could still be written
        // after it.
        QCoro::waitFor(std::move(refreshing));

        QVERIFY(!auth.desktopTokens());
    }

    // The inner scope stands for one run of the app and the second GoogleAuth for the next; the
    // store is all that they share. The fallback client keeps its refresh token there, under
    // kStorageKey.
    void fallbackSourceSurvivesARestart()
    {
        FakeGoogle google;
        google.tokenAnswers.push_back(
            FakeGoogle::tokens(R"({"access_token":"fb-1","refresh_token":"fb-rt","expires_in":3600})"));
        google.tokenAnswers.push_back(FakeGoogle::tokens(R"({"access_token":"fb-2","expires_in":3600})"));
        ScriptedBrowser browser;
        ManualClock clock;
        InMemorySecureStore store;

        {
            // No desktop tokens in this run: the fallback source runs its own browser flow.
            GoogleAuth auth(authOptions(google, browser, clock, store));
            QCOMPARE(*QCoro::waitFor(capture(auth.tokenForScopes())).value, QStringLiteral("fb-1"));
            QCOMPARE(browser.opened.size(), 1);
            QCOMPARE(store.entries().value(QString::fromLatin1(FallbackSignInClient::kStorageKey)),
                QStringLiteral("fb-rt"));
            // Held and not due: no new request.
            QCOMPARE(*QCoro::waitFor(capture(auth.tokenForScopes())).value, QStringLiteral("fb-1"));
            QCOMPARE(google.tokenRequests().size(), 1);
        }

        // The next run gets its token from the stored grant, without the browser.
        GoogleAuth restarted(authOptions(google, browser, clock, store));
        // Only the refresh answer carries "fb-2", and the number of opened addresses stays at 1,
        // so this token came from the stored grant.
        QCOMPARE(*QCoro::waitFor(capture(restarted.tokenForScopes())).value, QStringLiteral("fb-2"));
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(fieldValue(formFields(google.tokenRequests().value(1).body), "refresh_token"),
            QStringLiteral("fb-rt"));

        QCOMPARE(QCoro::waitFor(captureVoid(restarted.signOut())), std::nullopt);
        QVERIFY(store.entries().isEmpty());
    }

    // The main sign-in's grant is handed to the fallback client only when the answer shows that
    // the video scopes were granted. An answer that doesn't name its scopes counts as not enough.
    void mainSignInSeedsTheFallbackGrant_data()
    {
        QTest::addColumn<QByteArray>("scope");
        QTest::addColumn<bool>("seeded");
        // The address scope comes back under its long name, userinfo.email, and profile is not
        // listed at all; this still has to count as a full grant.
        QTest::newRow("every scope granted")
            << QByteArray("openid https://www.googleapis.com/auth/userinfo.email "
                          "https://www.googleapis.com/auth/youtube.readonly "
                          "https://www.googleapis.com/auth/youtube.force-ssl")
            << true;
        QTest::newRow("posting unticked on the consent page")
            << QByteArray("openid https://www.googleapis.com/auth/youtube.readonly") << false;
        QTest::newRow("granted scopes not told") << QByteArray() << false;
    }

    void mainSignInSeedsTheFallbackGrant()
    {
        QFETCH(QByteArray, scope);
        QFETCH(bool, seeded);
        FakeGoogle google;
        // The closing brace is added further down, so that the scope field can be put in or left
        // out entirely.
        QByteArray answer
            = R"({"access_token":"at-1","id_token":"idt-1","refresh_token":"rt-1","expires_in":3600)";
        if (!scope.isEmpty())
            answer += ",\"scope\":\"" + scope + '"';
        answer += '}';
        google.tokenAnswers.push_back(FakeGoogle::tokens(answer));
        google.tokenAnswers.push_back(FakeGoogle::tokens(R"({"access_token":"at-2","expires_in":3600})"));
        ScriptedBrowser browser;
        ManualClock clock;
        InMemorySecureStore store;
        {
            GoogleAuth auth(authOptions(google, browser, clock, store));
            QVERIFY(QCoro::waitFor(capture(auth.signIn())).value);
            QCOMPARE(browser.opened.size(), 1);
        }

        // After a restart no desktop tokens are held: the video service's first call renews the seeded
        // grant, or else asks the user again.
        GoogleAuth restarted(authOptions(google, browser, clock, store));
        QCOMPARE(*QCoro::waitFor(capture(restarted.tokenForScopes())).value, QStringLiteral("at-2"));
        // The answer "at-2" fits either way of getting a token, so the route shows only here and
        // in the grant type: no second browser visit when seeded, one more when not.
        QCOMPARE(browser.opened.size(), seeded ? 1 : 2);
        const auto form = formFields(google.tokenRequests().value(1).body);
        QCOMPARE(fieldValue(form, "grant_type"),
            seeded ? QStringLiteral("refresh_token") : QStringLiteral("authorization_code"));
        if (seeded)
            QCOMPARE(fieldValue(form, "refresh_token"), QStringLiteral("rt-1"));
    }

    // Looks only at the options built for the app, and nothing is started. The last check shows
    // that the fallback's shorter wait was set on a copy and left the main config at 180 seconds.
    void fallbackSourceUsesPort8000AndAShorterWait()
    {
        InMemorySecureStore store;
        GoogleAuth::SignInSetup setup {
            DesktopOAuthConfig::fromBuildSettings([](const QUrl&) { return true; }), nullptr
        };
        const GoogleAuth::Options options = GoogleAuth::optionsFor(setup, store);
        const auto fallback = options.makeFallback();
        QCOMPARE(fallback->config().ports, QList<quint16>({ 8000 }));
        QCOMPARE(fallback->config().redirectWait, std::chrono::milliseconds(60s));
        QCOMPARE(fallback->config().scopes, DesktopOAuthConfig::defaultScopes());
        QCOMPARE(setup.config.redirectWait, std::chrono::milliseconds(180s));
    }

    void fallbackTokenIsRenewedWhenItRunsOut()
    {
        FakeGoogle google;
        google.tokenAnswers.push_back(
            FakeGoogle::tokens(R"({"access_token":"fb-1","refresh_token":"fb-rt","expires_in":3600})"));
        google.tokenAnswers.push_back(FakeGoogle::tokens(R"({"access_token":"fb-2","expires_in":3600})"));
        ScriptedBrowser browser;
        ManualClock clock;
        InMemorySecureStore store;
        GoogleAuth auth(authOptions(google, browser, clock, store));
        QCOMPARE(*QCoro::waitFor(capture(auth.tokenForScopes())).value, QStringLiteral("fb-1"));

        // 3600 seconds minus 59 leaves 59 seconds of life, which is inside the minute in which a
        // token is renewed early.
        clock.setNow(clock.now().addMillis(3600'000 - 59'000));
        QCOMPARE(*QCoro::waitFor(capture(auth.tokenForScopes())).value, QStringLiteral("fb-2"));
        QCOMPARE(browser.opened.size(), 1);
    }

    // Both calls start before the event loop runs, so the second finds the first unfinished and
    // has to share its result. Only one answer is queued, so a second exchange would get the
    // fake's 500.
    void overlappingCallsOpenOneBrowserTab()
    {
        FakeGoogle google;
        google.tokenAnswers.push_back(
            FakeGoogle::tokens(R"({"access_token":"fb-1","refresh_token":"fb-rt","expires_in":3600})"));
        ScriptedBrowser browser;
        ManualClock clock;
        InMemorySecureStore store;
        GoogleAuth auth(authOptions(google, browser, clock, store));

        auto first = capture(auth.tokenForScopes());
        auto second = capture(auth.tokenForScopes());
        QCOMPARE(*QCoro::waitFor(std::move(first)).value, QStringLiteral("fb-1"));
        QCOMPARE(*QCoro::waitFor(std::move(second)).value, QStringLiteral("fb-1"));
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(google.tokenRequests().size(), 1);
    }

    // Starts from a fallback grant in the store and then signs in as somebody else. The old grant
    // must go, or a later run would fetch tokens for the previous account.
    void switchAccountReplacesTokensAndForgetsTheStoredGrant()
    {
        FakeGoogle google;
        google.tokenAnswers.push_back(
            FakeGoogle::tokens(R"({"access_token":"fb-1","refresh_token":"fb-rt"})"));
        google.tokenAnswers.push_back(
            FakeGoogle::tokens(R"({"access_token":"other-1","refresh_token":"other-rt","expires_in":3600})"));
        ScriptedBrowser browser;
        ManualClock clock;
        InMemorySecureStore store;
        GoogleAuth auth(authOptions(google, browser, clock, store));
        QCOMPARE(*QCoro::waitFor(capture(auth.tokenForScopes())).value, QStringLiteral("fb-1"));
        QVERIFY(!store.entries().isEmpty());

        QCOMPARE(QCoro::waitFor(captureVoid(auth.switchAccount())), std::nullopt);

        // The new answer names no scopes, so it seeds no grant either and the store stays empty.
        QVERIFY(store.entries().isEmpty());
        QCOMPARE(auth.desktopTokens()->accessToken, QStringLiteral("other-1"));
        // The queue is empty by now, so this token can only be the one held from the new sign-in.
        QCOMPARE(*QCoro::waitFor(capture(auth.tokenForScopes())).value, QStringLiteral("other-1"));
    }

    // Both parts fail at once, the store and the browser, and the call still ends without an error
    // and without tokens.
    void switchAccountNeverFails()
    {
        FakeGoogle google;
        ScriptedBrowser browser;
        browser.refuse = true;
        ManualClock clock;
        InMemorySecureStore store;
        store.setUnavailable(true);
        GoogleAuth auth(authOptions(google, browser, clock, store));
        QCOMPARE(QCoro::waitFor(captureVoid(auth.switchAccount())), std::nullopt);
        QVERIFY(!auth.desktopTokens());
    }

    // No token was asked for before signing out, so the grant left in the store by an earlier run
    // has to be removed all the same.
    void signOutWithoutAFallbackClientStillForgetsTheStoredGrant()
    {
        FakeGoogle google;
        ScriptedBrowser browser;
        ManualClock clock;
        InMemorySecureStore store;
        QCoro::waitFor(
            store.write(QString::fromLatin1(FallbackSignInClient::kStorageKey), QStringLiteral("old")));
        GoogleAuth auth(authOptions(google, browser, clock, store));
        QCOMPARE(QCoro::waitFor(captureVoid(auth.signOut())), std::nullopt);
        QVERIFY(store.entries().isEmpty());

        // When the store cannot be reached, signOut passes its error on, unlike switchAccount,
        // because the grant may still be there.
        store.setUnavailable(true, QStringLiteral("locked"));
        QCOMPARE(QCoro::waitFor(captureVoid(auth.signOut())), QStringLiteral("locked"));
    }

    // The list is split at semicolons, blanks around an address are ignored and case does not
    // matter. Neither a missing address nor an empty list makes anyone an admin.
    void adminCheck_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("admin");
        QTest::newRow("listed") << "a@example.com;b@example.com"
                                << "b@example.com" << true;
        QTest::newRow("mixed case matches") << "a@example.com"
                                            << "A@Example.COM" << true;
        QTest::newRow("blanks in the setting") << " a@example.com ; "
                                               << "a@example.com" << true;
        QTest::newRow("not listed") << "a@example.com"
                                    << "c@example.com" << false;
        QTest::newRow("no address") << "a@example.com"
                                    << "" << false;
        QTest::newRow("empty list") << ""
                                    << "" << false;
    }

    void adminCheck()
    {
        QFETCH(QString, list);
        QFETCH(QString, email);
        QFETCH(bool, admin);
        const QSet<QString> allowList = parseAdminAllowList(list);
        QCOMPARE(
            isAdminUser(email.isEmpty() ? std::nullopt : std::optional<QString>(email), allowList), admin);
        // The cast selects the overload that takes the cloud account; without one, nobody is an
        // admin.
        QCOMPARE(isAdminUser(static_cast<const cloud::CloudAuth*>(nullptr), allowList), false);
    }

#if CORVALIS_EMULATOR_SIGN_IN
    // Joins the Google sign-in to the cloud account: the tokens of the first become the credential
    // of the second, with the emulators behind it. The same address must lead to the same account
    // again, another address to a different one.
    void localRunSignsInAndOutAgainstTheEmulators()
    {
        // Accounts left by an earlier run could change the result, so the emulators are emptied
        // first.
        QVERIFY(Emulators::wipe());
        ScriptedBrowser browser;
        QString email = QStringLiteral("Ada@Example.com");
        browser.afterPage = fillInStandInPage(browser, &email);
        auto store = std::make_shared<InMemorySecureStore>();

        // With the Auth emulator configured, this build's sign-in goes to the local stand-in page.
        GoogleAuth::SignInSetup setup = GoogleAuth::signInSetupForThisBuild(browser.opener());
        QVERIFY(setup.keepAlive);
        QCOMPARE(setup.config.authBaseUrl.host(), QStringLiteral("127.0.0.1"));
        // Free ports replace the default ones, so the test does not depend on what else is running
        // on the machine.
        setup.config.ports = freePorts(1);
        GoogleAuth google(GoogleAuth::optionsFor(setup, *store));

        cloud::rest::RestCloudCore core;
        cloud::rest::RestCloudAuth cloudAuth(store);
        core.attach(&cloudAuth);
        cloud::CloudOptions options;
        options.apiKey = QStringLiteral("local-key");
        options.appId = QStringLiteral("1:0:web:0");
        options.projectId = Emulators::projectId();
        QCOMPARE(QCoro::waitFor(captureVoid(core.initializeApp(options))), std::nullopt);

        const auto signInOnce = [&]() -> std::optional<cloud::CloudUser> {
            const auto credential = QCoro::waitFor(capture(google.signIn()));
            if (!credential.value || !*credential.value)
                return std::nullopt;
            const auto user = QCoro::waitFor(capture(cloudAuth.signInWithGoogleCredential(
                (*credential.value)->idToken, (*credential.value)->accessToken)));
            if (user.threw())
                qWarning().noquote() << *user.error;
            return user.value;
        };
        const auto first = signInOnce();
        QVERIFY(first);
        QCOMPARE(first->email.value_or(QString()).toLower(), QStringLiteral("ada@example.com"));
        QCOMPARE(cloudAuth.currentUser()->uid, first->uid);
        QVERIFY(isAdminUser(&cloudAuth, parseAdminAllowList(QStringLiteral("ada@example.com"))));
        QVERIFY(QCoro::waitFor(capture(cloudAuth.idToken())).value);

        // Signing out of both, then in again with the same address, gives the same account.
        QCOMPARE(QCoro::waitFor(captureVoid(google.signOut())), std::nullopt);
        QCOMPARE(QCoro::waitFor(captureVoid(cloudAuth.signOut())), std::nullopt);
        QVERIFY(!cloudAuth.currentUser());
        QVERIFY(!isAdminUser(&cloudAuth, parseAdminAllowList(QStringLiteral("ada@example.com"))));
        browser.lastPage.clear();
        const auto again = signInOnce();
        QVERIFY(again);
        QCOMPARE(again->uid, first->uid);
        // The page filler holds a pointer to this variable, so the next round signs in with the
        // new address.
        email = QStringLiteral("bob@example.com");
        const auto other = signInOnce();
        QVERIFY(other && other->uid != first->uid);
    }

    void emulatorIdentityRunsTheSameFlow()
    {
        EmulatorGoogleIdentity identity;
        QVERIFY(identity.start());
        ScriptedBrowser browser;
        QString email = QStringLiteral("Alice@Example.com");
        browser.afterPage = fillInStandInPage(browser, &email);
        DesktopOAuthConfig config;
        config.clientId = QStringLiteral("local");
        config.authBaseUrl = identity.baseUrl();
        config.tokenBaseUrl = identity.baseUrl();
        config.ports = freePorts(1);
        config.openBrowser = browser.opener();
        DesktopOAuthChooser chooser(config);

        const auto outcome = QCoro::waitFor(capture(chooser.signInWithChooser()));

        QVERIFY2(!outcome.threw(), qPrintable(outcome.error.value_or(QString())));
        QVERIFY(outcome.value && *outcome.value);
        const DesktopTokens tokens = **outcome.value;
        QVERIFY(tokens.accessToken && tokens.refreshToken);
        // An ID token has three parts joined by dots; the middle one holds the claims as
        // base64url-encoded JSON.
        const QList<QByteArray> parts = tokens.idToken->toLatin1().split('.');
        QCOMPARE(parts.size(), 3);
        const auto claims = nlohmann::json::parse(
            QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString());
        QCOMPARE(claims["email"], "Alice@Example.com");
        QCOMPARE(claims["name"], "Alice Example");
        // The claim keeps the address as it was typed, but the subject matches the lower-case
        // form, so typing it differently leads to the same account.
        QCOMPARE(QString::fromStdString(claims["sub"]),
            EmulatorGoogleIdentity::subjectFor(QStringLiteral("alice@example.com")));
        QTRY_VERIFY(browser.lastPage.contains("Signed in — you can close this tab."));

        // Its refresh works like Google's.
        const auto refreshed = QCoro::waitFor(capture(chooser.refreshAccessToken(*tokens.refreshToken)));
        QVERIFY(refreshed.value && *refreshed.value && (*refreshed.value)->accessToken);
    }

    // The request is complete apart from a redirect address that is not on the loopback interface.
    // It must end on a page that says so, not in a redirect carrying a code.
    void emulatorIdentityRefusesUnsafeRequests()
    {
        EmulatorGoogleIdentity identity;
        QVERIFY(identity.start());
        ScriptedBrowser browser;
        const Pkce pkce = Pkce::generate();
        QUrl consent = identity.baseUrl().resolved(QUrl(QStringLiteral("/o/oauth2/v2/auth")));
        // arg replaces only the lowest-numbered place marker, "%1", so the "%2F" and "%3A" in the
        // encoded address stay as they are.
        consent.setQuery(
            QStringLiteral("client_id=local&response_type=code&state=s&code_challenge_method=S256"
                           "&code_challenge=%1&redirect_uri=http%3A%2F%2Fevil.example%3A80")
                .arg(pkce.challenge));
        browser.load(consent);
        QTRY_COMPARE(browser.pagesShown, 1);
        QVERIFY(browser.lastPage.contains("not one this page serves"));
    }
#endif
};

// Starts the tests with a QCoreApplication, which supplies the event loop without needing a
// display. The moc output is included below because a Q_OBJECT class defined in a source file
// needs its generated code in the same unit.
QTEST_GUILESS_MAIN(TstAuth)
#include "tst_auth.moc"
