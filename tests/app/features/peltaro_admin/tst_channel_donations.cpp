/*
 * Checks the screen that lists a channel's donations grouped by supporter, covering both its
 * static text helpers and the live widget. The widget tests build a Fixture, queue scripted
 * answers on its fake server, then show the window and wait until loading ends before they read
 * labels or click. Answers are used up in the order they are queued, so a test has to queue one
 * for each request it expects.
 */
#include "app/core/widgets/title_bar.h"
#include "app/features/peltaro_admin/channel_donations_screen.h"
#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "hollin_design/hollin_themes.h"
#include "tests/support/fake_http_server.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// The first donor has one entry with both amounts; the unnamed second one has an entry with only a
// pound value and another with only a pound text. That donor claims 6 donations but lists 2, so a
// summary of 7 can't come from counting entries.
const QByteArray kDonations = R"({"grandCount":7,"grandTotalGbp":42.1,"donors":[
    {"name":"élodie","count":1,"totalGbp":3.95,"entries":[{"text":"Merci !","paidAmount":"$5.00","paidAmountGbp":"£3.95","paidGbpValue":3.95}]},
    {"name":"","count":6,"totalGbp":38.15,"entries":[{"text":"","paidGbpValue":1234.5},{"paidAmountGbp":"£2.00"}]}]})";

// Members are destroyed in reverse order, so the window deletes its child screen first, while the
// client handed to that screen and the server still exist.
struct Fixture {
    // The channel id holds a space, which must show up as %20 in the request path. Pass nullopt
    // for a channel without a title.
    Fixture(std::optional<QString> title = QStringLiteral("Night Owl Live"))
    {
        server.listen();
        PeltaroAdminClientOptions options;
        options.baseUrl = server.baseUrl();
        client = std::make_unique<PeltaroAdminClient>(options);
        PeltaAdminChannel channel;
        channel.channelId = QStringLiteral("UC owl");
        channel.title = std::move(title);
        window.resize(700, 900);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new ChannelDonationsScreen(*client, channel, &window);
        layout->addWidget(screen);
    }
    // Queue an answer first, since this also waits for the load. False means the window was not
    // exposed or the load outlasted settle().
    bool open()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window) && settle();
    }
    // A failed load counts as settled too, so callers check for an error or for content
    // themselves.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !screen->isLoading(); }, 10'000);
    }

    FakeHttpServer server;
    std::unique_ptr<PeltaroAdminClient> client;
    QWidget window;
    ChannelDonationsScreen* screen = nullptr;
};

} // namespace

class TstChannelDonations : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, even a failed one. The theme is shared by
    // the whole process, so without this the dark row of drawsInBothLooks() would leak into later
    // tests.
    void cleanup()
    {
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    }

    // An amount nobody knows reads as unknown, and a known pound text is never passed over.
    void entryTitle_data()
    {
        QTest::addColumn<QString>("paid"); // "-": absent
        QTest::addColumn<QString>("paidGbp");
        QTest::addColumn<double>("gbpValue"); // < 0: absent
        QTest::addColumn<QString>("title");
        QTest::newRow("both texts") << "$5.00"
                                    << "£3.95" << 3.95 << "$5.00 (≈£3.95)";
        QTest::newRow("paid only") << "¥500"
                                   << "-" << -1.0 << "¥500";
        // The value 1.0 disagrees with the text £3.95, so the expected title proves that the text
        // wins over the number.
        QTest::newRow("pound text only") << "-"
                                         << "£3.95" << 1.0 << "£3.95";
        QTest::newRow("pound value only") << "-"
                                          << "-" << 1234.5 << "£1234.50";
        // Zero is a known amount, unlike an absent one, which is why the marker for absent is
        // negative and the test below uses >= 0.
        QTest::newRow("zero pounds is known") << "-"
                                              << "-" << 0.0 << "£0.00";
        QTest::newRow("nothing at all") << "-"
                                        << "-" << -1.0 << "—";
    }
    void entryTitle()
    {
        QFETCH(QString, paid);
        QFETCH(QString, paidGbp);
        QFETCH(double, gbpValue);
        PeltaDonationEntry entry;
        if (paid != "-")
            entry.paidAmount = paid;
        if (paidGbp != "-")
            entry.paidAmountGbp = paidGbp;
        if (gbpValue >= 0)
            entry.paidGbpValue = gbpValue;
        QTEST(ChannelDonationsScreen::entryTitle(entry), "title");
    }

    void texts()
    {
        QCOMPARE(ChannelDonationsScreen::gbp(1234.5), QStringLiteral("£1234.50"));
        PeltaChannelDonations one;
        one.grandCount = 1;
        one.grandTotalGbp = 2;
        one.donors.append(PeltaDonor {});
        // The donation count decides the first plural and the number of donors the second: 1 and
        // one donor give two singulars, 7 and two donors give two plurals, while the total stays
        // £2.00.
        QCOMPARE(
            ChannelDonationsScreen::summaryLine(one), QStringLiteral("£2.00 · 1 donation · 1 supporter"));
        one.grandCount = 7;
        one.donors.append(PeltaDonor {});
        QCOMPARE(
            ChannelDonationsScreen::summaryLine(one), QStringLiteral("£2.00 · 7 donations · 2 supporters"));
        QCOMPARE(ChannelDonationsScreen::donationCount(1), QStringLiteral("1 donation"));
        QCOMPARE(ChannelDonationsScreen::avatarLetter(QStringLiteral("élodie")), QStringLiteral("É"));
        // Here the letter is an e followed by a combining accent, two code units that must stay
        // together. Taking the first unit alone would give a bare E.
        QCOMPARE(
            ChannelDonationsScreen::avatarLetter(QStringLiteral("e\u0301lo")), QStringLiteral("E\u0301"));
        QCOMPARE(ChannelDonationsScreen::avatarLetter(QString()), QStringLiteral("?"));
    }

    void listsDonors()
    {
        Fixture f;
        f.server.enqueue(ScriptedResponse::json(200, kDonations));
        QVERIFY(f.open());
        QCOMPARE(f.server.requests().first().target, QByteArray("/admin/channels/UC%20owl/donations"));
        QCOMPARE(f.screen->titleBar()->titleLabel()->text(), QStringLiteral("Night Owl Live"));
        QCOMPARE(f.screen->summaryLabel()->text(), QStringLiteral("£42.10 · 7 donations · 2 supporters"));
        QCOMPARE(f.screen->donorTiles().size(), 2);
        // Each donor's row is as high as what it holds: the whole avatar and both lines of text, with
        // room for their descenders ("Priya" was cut to "Priva").
        for (QAbstractButton* row : f.screen->donorTiles()) {
            // Heights mean something only once the layout has run, so the window must be exposed
            // and pending events handled first.
            QVERIFY(QTest::qWaitForWindowExposed(row->window()));
            QCoreApplication::processEvents();
            QWidget* avatar = nullptr;
            for (QWidget* child : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // The avatar is recognised by its size of 40 by 40, so changing that size makes
                // the check below fail.
                if (child->width() == 40 && child->height() == 40)
                    avatar = child;
            }
            QVERIFY(avatar);
            // QRect::bottom() is top + height - 1. An avatar at top 8 therefore ends at 47 and
            // fits a row of 56, the smallest height the next check accepts.
            QVERIFY(avatar->geometry().top() >= 0 && avatar->geometry().bottom() < row->height());
            QVERIFY(row->height() >= avatar->height() + 16);
            for (QLabel* text : row->findChildren<QLabel*>()) {
                if (!text->text().isEmpty())
                    QVERIFY2(text->height() >= text->fontMetrics().height()
                            && text->geometry().bottom() < row->height(),
                        qPrintable(text->text()));
            }
        }
        QVERIFY(!f.screen->donorEntries().first()->isVisible());
        QTest::mouseClick(f.screen->donorTiles().first(), Qt::LeftButton);
        QVERIFY(f.screen->donorEntries().first()->isVisible());
        QStringList titles;
        for (QLabel* l :
            f.screen->donorEntries().first()->findChildren<QLabel*>(QStringLiteral("donationEntryTitle")))
            titles << l->text();
        QCOMPARE(titles, QStringList { "$5.00 (≈£3.95)" });
        titles.clear();
        // The second donor was not expanded, yet its labels are found, because findChildren()
        // returns hidden widgets too.
        for (QLabel* l :
            f.screen->donorEntries().at(1)->findChildren<QLabel*>(QStringLiteral("donationEntryTitle")))
            titles << l->text();
        QCOMPARE(titles, (QStringList { "£1234.50", "£2.00" }));
        // An empty message leaves no subtitle.
        QCOMPARE(
            f.screen->donorEntries().at(1)->findChildren<QLabel*>(QStringLiteral("donationEntryText")).size(),
            0);
    }

    void emptyAndError()
    {
        Fixture f(std::nullopt);
        f.server.enqueue(ScriptedResponse::json(503, R"({"error":"down"})"));
        f.server.enqueue(ScriptedResponse::json(200, R"({"grandCount":3,"grandTotalGbp":9,"donors":[]})"));
        // The screen counts as loading before its window is even shown.
        QVERIFY(f.screen->isLoading());
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QVERIFY(!f.screen->refreshButton()->isEnabled());
        QVERIFY(f.settle());
        QCOMPARE(f.screen->titleBar()->titleLabel()->text(), QStringLiteral("Donations"));
        QVERIFY(f.screen->errorLabel()->isVisible());
        QVERIFY(!f.screen->errorLabel()->text().isEmpty());
        QVERIFY(f.screen->refreshButton()->isEnabled());
        QTest::mouseClick(f.screen->retryButton(), Qt::LeftButton);
        // The click starts loading at once, so the next settle() can't return on the old error
        // state.
        QVERIFY(f.screen->isLoading());
        QVERIFY(f.settle());
        // Donors decide, not the count.
        QCOMPARE(f.screen->emptyHeading()->text(), QStringLiteral("No donations captured yet"));
        QCOMPARE(f.screen->emptyLabel()->text(),
            QStringLiteral(
                "Super Chats will appear here after this channel next goes live with monitoring on. "
                "Capture is forward-only — it starts when a stream goes live."));
        // One request for the first load and one for the retry; showing the window adds none.
        QCOMPARE(f.server.requests().size(), 2);
    }

    void drawsInBothLooks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << int(hollin::HollinThemeMode::light);
        QTest::newRow("dark") << int(hollin::HollinThemeMode::dark);
    }
    void drawsInBothLooks()
    {
        QFETCH(int, mode);
        // Applied before the Fixture exists, so the widgets are built with this theme.
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode(mode)));
        Fixture f;
        f.server.enqueue(ScriptedResponse::json(200, kDonations));
        QVERIFY(f.open());
        QTest::mouseClick(f.screen->donorTiles().first(), Qt::LeftButton);
        const QImage image = f.window.grab().toImage();
        const QColor page = hollin::HollinThemes::current().pageBackground;
        // Three pixels in from the bottom right corner lies bare page, below the donor rows. The
        // mask drops the alpha byte, so only red, green and blue are compared.
        QCOMPARE(
            image.pixelColor(image.width() - 3, image.height() - 3).rgb() & 0xFFFFFF, page.rgb() & 0xFFFFFF);
    }
};

// Returns 0 when nothing failed. A QApplication must already exist, since the tests create widgets
// and none is made here.
int runChannelDonationsTests(int argc, char** argv)
{
    TstChannelDonations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_channel_donations.moc"
