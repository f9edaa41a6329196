/*
 * Checks the donations report as a viewer meets it: first the texts alone, then the sheet that
 * shows them. Chat events built by the helper calls go through DonationsReport::fromMessages, and
 * the result is compared with exact header, supporter and projection strings. The sheet tests open
 * a real sheet over a small window, look its widgets up by object name, click them and read
 * labels, clipboard and notices back. Opening a sheet starts a coroutine that ends when the sheet
 * closes, so most of these tests keep a flag from follow(), finish the sheet and wait for the flag
 * before the window goes. The last test takes its messages from a ChatController instead of a
 * plain list.
 */
#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/donations/donations_export.h"
#include "app/features/watch/donations/donations_sheet.h"
#include "app/features/watch/donations/donations_sheet_text.h"
#include "hollin_design/hollin_themes.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"
#include "tests/app/chat/donations/donation_events.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

using Events = QList<ChatMessage>;

// A stream with a bit of everything, as the report test has it.
Events mixedStream()
{
    // The figures used below come from here: £5.00 + £4.75 = £9.75 converted, a "+" because the
    // ¥500 has no converted value, and 5 gifts estimated at £19.95. The plain chat from Eve adds
    // no supporter. Both of Ann's payments share the channel UCann, so they merge into one row
    // under her later name, "Ann B".
    return {
        superChat("sc1", "Ann").channel("UCann").at(0).paid("£5.00", "GBP", 5.0).text("Hi"),
        member("g1", "Bob", MembershipType::gift).channel("UCbob").at(1).gifts(5).giftLevel("Gold"),
        chat("t1", "Eve").channel("UCeve").at(1),
        superChat("sc2", "Ann B").channel("UCann").at(2).paid("$6.00", "USD", 4.75),
        sticker("st1", "Cy").at(3).paid("¥500", "JPY", std::nullopt),
        member("r1", "Dee", MembershipType::giftReceived).channel("UCdee").at(4).level("Gold"),
    };
}

// Stands in for the app window. The sheet is opened from the page but looked up from the window,
// so it is found wherever under the window it is attached.
struct Window {
    QWidget widget;
    QWidget* page = nullptr;
    NoticeHost* notices = nullptr;

    Window()
    {
        widget.resize(800, 600);
        auto* layout = new QVBoxLayout(&widget);
        page = new QWidget(&widget);
        layout->addWidget(page);
        // The notice host is a child of the window and stays out of the layout, so the page keeps
        // the whole area.
        notices = new NoticeHost(&widget);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }
    // Null until a sheet has been opened, which is why the tests check it or wait on it before
    // going further.
    DonationsSheet* sheet() const { return widget.findChild<DonationsSheet*>(); }
    QString notice() const
    {
        return notices->isShowing() ? notices->currentText() : QStringLiteral("<none>");
    }
};

// Searches the whole subtree and gives the first match, or null. Names such as "donorSubtitle"
// recur in each row, so those lookups must start from the tile and not from the sheet.
template <typename T> T* child(const QWidget* in, const char* name)
{
    return in->findChild<T*>(QString::fromLatin1(name));
}

// A label that isn't there yields "<missing>", so the comparison fails with a readable text
// instead of a null dereference.
QString labelText(const QWidget* in, const char* name)
{
    const auto* label = child<QLabel>(in, name);
    return label ? label->text() : QStringLiteral("<missing>");
}

// isVisible() also needs the ancestors to be shown, so this is true just for widgets in a window
// that is on screen. A missing widget counts as not visible.
bool visible(const QWidget* in, const char* name)
{
    const auto* widget = child<QWidget>(in, name);
    return widget && widget->isVisible();
}

// What each supporter row reads: "name | subtitle | trailing figure".
QStringList rows(const DonationsSheet* sheet)
{
    QStringList out;
    for (const QWidget* tile : sheet->findChildren<QWidget*>(QStringLiteral("donorTile"))) {
        // The name is taken from the label's "fullText" property rather than from its text, so the
        // comparison doesn't rest on what the label itself displays. The tile must have a
        // "donorName" label, as the result isn't checked for null.
        out.append(child<QLabel>(tile, "donorName")->property("fullText").toString() + " | "
            + labelText(tile, "donorSubtitle") + " | " + labelText(tile, "donorTrailing"));
    }
    return out;
}

// The key is the supporter's channel ID in these tests. Null means that no row has been made for
// it, which can also happen when the list hasn't scrolled that far.
QWidget* tileOf(const DonationsSheet* sheet, const QString& key)
{
    for (QWidget* tile : sheet->findChildren<QWidget*>(QStringLiteral("donorTile"))) {
        if (tile->property("donorKey").toString() == key)
            return tile;
    }
    return nullptr;
}

// Reads the donation lines inside one tile, in widget order. The estimate and the message are
// joined on when their labels exist, so a gift reads "Gifted 5 · Gold | est. £19.95" and a payment
// with no message stays "$6.00 (≈£4.75)".
QStringList lineLabels(const QWidget* tile)
{
    QStringList out;
    for (const QWidget* line : tile->findChildren<QWidget*>(QStringLiteral("donationLine"))) {
        QString text = labelText(line, "donationLabel");
        if (const auto* estimate = child<QLabel>(line, "giftEstimate"))
            text += " | " + estimate->text();
        if (const auto* message = child<QLabel>(line, "donationText"))
            text += " | " + message->text();
        out.append(text);
    }
    return out;
}

// Follows an opened sheet until it has closed.
std::shared_ptr<bool> follow(QCoro::Task<void> task)
{
    auto done = std::make_shared<bool>(false);
    // The lambda captures nothing on purpose. The lambda object dies at the end of this statement
    // while the coroutine is still suspended, so captures would dangle; parameters are kept in the
    // coroutine's own frame. The shared flag likewise outlives whichever side finishes first.
    [](QCoro::Task<void> inner, std::shared_ptr<bool> out) -> QCoro::Task<void> {
        co_await std::move(inner);
        *out = true;
    }(std::move(task), done);
    return done;
}

// Gives the controller something to be built with. Each call completes at once with an empty
// result, so a replay loaded straight into the controller gets no data from here.
class FakeBackend : public ChatSessionBackend {
public:
    QCoro::Task<ChatResolution> resolve(QString, bool) override { co_return ChatResolution {}; }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override { co_return ChatPage {}; }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }
};

// Accepts what the controller wants remembered and drops it, so nothing carries over between
// tests.
class NoAuthorMemory : public ChatAuthorMemory {
public:
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

} // namespace

// Lets a test data column hold a list of messages. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Events)

class TstDonationsSheet : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this after each test function and data row. Widgets released with deleteLater()
    // would otherwise wait for an event loop, and could still be around when the next test opens
    // its window.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // ---- texts ---------------------------------------------------------------------------------------

    void headerSummary_data()
    {
        QTest::addColumn<Events>("events");
        QTest::addColumn<QString>("summary");

        // Receiving a gift is neither a donation nor a membership bought, so there is nothing to
        // sum up and the header text is empty.
        QTest::newRow("only received gifts")
            << Events { member("r1", "Rae", MembershipType::giftReceived).channel("UCr").at(0) } << "";
        // With no payments the summary starts at the memberships, and the supporter count moves to
        // the end.
        QTest::newRow("two new members")
            << Events { member("m1", "Al", MembershipType::newMember).channel("UCa").at(0),
                   member("m2", "Bo", MembershipType::newMember).channel("UCb").at(1) }
            << "2 memberships · 2 supporters";
        // The count is of purchases, not of gifts: five gifts bought together are 1 membership.
        // The estimate does use the number of gifts, 5 × £3.99 = £19.95.
        QTest::newRow("one gift purchase of five")
            << Events { member("g1", "Gus", MembershipType::gift).channel("UCg").at(0).gifts(5) }
            << "1 membership (est. £19.95) · 1 supporter";
        // An amount with no converted value still counts as a donation. It adds 0 to the total,
        // and the "+" marks that total as a minimum.
        QTest::newRow("unconverted Super Chat")
            << Events { superChat("s1", "Ann").channel("UCa").at(0).paid("₩5,000", "KRW", std::nullopt) }
            << "1 from 1 supporter · ≈£0.00+";
        // The 3 counts the two Super Chats and the sticker, while the 4 also takes in Bob and Dee,
        // who have memberships but no payments.
        QTest::newRow("mixed stream")
            << mixedStream() << "3 from 4 supporters · ≈£9.75+ · 1 membership (est. £19.95)";
        // 100000.00 + 8824.04 = 108824.04, with two decimals and no thousands separator. Both
        // payments come from one channel, hence 1 supporter.
        QTest::newRow("a large total, fixed point without grouping")
            << Events { superChat("b1", "Big").channel("UCb").at(0).paid("£100,000.00", "GBP", 100000.0),
                   superChat("b2", "Big").channel("UCb").at(1).paid("£8,824.04", "GBP", 8824.04) }
            << "2 from 1 supporter · ≈£108824.04";
    }

    void headerSummary()
    {
        QFETCH(Events, events);
        QFETCH(QString, summary);
        QCOMPARE(DonationsSheetText::headerSummary(DonationsReport::fromMessages(events)), summary);
    }

    // These events set no channel, yet events under the same author name must still end up as a
    // single donor.
    void donorTexts_data()
    {
        QTest::addColumn<Events>("events");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("trailing");

        // Someone who just received a gift is called "Member" and, having no purchase to count,
        // gets the money figure at zero.
        QTest::newRow("only received gifts")
            << Events { member("r1", "Rae", MembershipType::giftReceived).at(0) } << "Member"
            << "≈£0.00";
        // With memberships and no payments, the trailing figure counts members instead of showing
        // £0.00.
        QTest::newRow("one new membership")
            << Events { member("m1", "Al", MembershipType::newMember).at(0) } << "1 membership"
            << "1 member";
        // Two purchases of 5 and 1 gifts make 6 × £3.99 = £23.94, while both counts stay at the 2
        // purchases.
        QTest::newRow("gift purchase") << Events { member("g1", "Gus", MembershipType::gift).at(0).gifts(5),
            member("g2", "Gus", MembershipType::gift).at(1).gifts(1) }
                                       << "2 memberships (est. £23.94)"
                                       << "2 members";
        // The subtitle lists what was paid per currency, in the order it came in, and the trailing
        // figure adds the conversions: 9.40 + 4.30 = 13.70. The milestone counts as a membership
        // but brings no estimate.
        QTest::newRow("amounts as paid") << Events { superChat("a", "Ann").at(0).paid("$12.00", "USD", 9.4),
            superChat("b", "Ann").at(1).paid("5,00 €", "EUR", 4.3),
            member("c", "Ann", MembershipType::milestone).at(2) }
                                         << "2 donations · 1 membership · 12.00 USD + 5.00 EUR"
                                         << "≈£13.70";
        // The rupees are listed as paid but can't be added, so the total stays at 4.20 and gets
        // the "+".
        QTest::newRow("one unconverted") << Events { superChat("a", "Ann").at(0).paid("£4.20", "GBP", 4.2),
            sticker("b", "Ann").at(1).paid("₹100", "INR", std::nullopt) }
                                         << "2 donations · 4.20 GBP + 100.00 INR"
                                         << "≈£4.20+";
        // Payments in one currency are summed into one part, 150000 + 50000 = 200000.00 JPY, and
        // the conversions give 780.50 + 260.25 = 1040.75.
        QTest::newRow("originals in fixed point without grouping")
            << Events { superChat("a", "Ann").at(0).paid("¥150000", "JPY", 780.5),
                   superChat("b", "Ann").at(1).paid("¥50000", "JPY", 260.25) }
            << "2 donations · 200000.00 JPY"
            << "≈£1040.75";
    }

    void donorTexts()
    {
        QFETCH(Events, events);
        QFETCH(QString, subtitle);
        QFETCH(QString, trailing);
        const DonationsReport report = DonationsReport::fromMessages(events);
        // Has to come before the texts: constFirst() needs a list that isn't empty, and a second
        // donor would mean that the events weren't merged.
        QCOMPARE(report.donors.size(), 1);
        QCOMPARE(DonationsSheetText::donorSubtitle(report.donors.constFirst()), subtitle);
        QCOMPARE(DonationsSheetText::donorTrailing(report.donors.constFirst()), trailing);
    }

    void projectionTexts()
    {
        // One purchase of five gifts at three lives a week gives 19.95 × 3 × 52 = 3112.20.
        const DonationsReport gifts
            = DonationsReport::fromMessages({ member("g1", "Gus", MembershipType::gift).at(0).gifts(5) });
        QCOMPARE(DonationsSheetText::projectionHeadline(gifts, 3),
            QStringLiteral("Est. annual income ≈ £3112.20"));
        QCOMPARE(DonationsSheetText::projectionBasis(gifts, 3),
            QStringLiteral(
                "£19.95 this live (£0.00 Super Chats + est. £19.95 memberships) × 3/week × 52. A rough "
                "guide — assumes this live is typical of the channel."));
        // With no memberships there is nothing to split, so the basis leaves out the bracketed
        // breakdown and gives the £10.00 alone.
        const DonationsReport paid
            = DonationsReport::fromMessages({ superChat("s", "Ann").at(0).paid("£10.00", "GBP", 10.0) });
        QCOMPARE(DonationsSheetText::projectionBasis(paid, 21),
            QStringLiteral("£10.00 this live × 21/week × 52. A rough guide — assumes this live is typical of "
                           "the channel."));
    }

    // ---- the sheet -----------------------------------------------------------------------------------

    void emptySheet()
    {
        Window w;
        // A plain chat message makes no supporter, so the sheet has messages to work from and
        // still nothing to report.
        const auto closed
            = follow(showStoredDonationsSheet(w.page, { chat("t1", "Ann").at(0) }, QStringLiteral("Title")));
        DonationsSheet* sheet = w.sheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(labelText(sheet, "donationsTitle"), QStringLiteral("Donations & members"));
        // These widgets must not exist at all in an empty sheet; a hidden one would fail here,
        // since the lookup ignores visibility.
        QVERIFY(!child<QWidget>(sheet, "donationsHeaderSummary"));
        QVERIFY(!child<QWidget>(sheet, "copySummaryButton"));
        QVERIFY(!child<QWidget>(sheet, "copyCsvButton"));
        QVERIFY(!child<QWidget>(sheet, "unconvertedNote"));
        QVERIFY(!child<QWidget>(sheet, "annualProjection"));
        QVERIFY(visible(sheet, "emptyState"));
        // Gathers the text of each label that has some, so an extra or missing line in the empty
        // state fails as well as a changed one.
        QStringList texts;
        for (const QLabel* label : child<QWidget>(sheet, "emptyState")->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        QCOMPARE(texts,
            (QStringList { "No donations or members yet",
                "Super Chats, Super Stickers and new/gifted/milestone memberships will appear here, grouped "
                "by "
                "supporter, as they arrive." }));
        // Finishing the sheet ends the task that opened it, but the flag may turn true later, from
        // the event loop, so the next line waits for it.
        BottomSheet::of(sheet)->finish();
        QTRY_VERIFY(*closed);
    }

    // The estimate and the membership lines in green read at 4.5:1 in every look, on the sheet and on the
    // projection's green-tinted panel (the green itself read 2.82:1 on the classic look's panel).
    void greenTextsReadInEveryLook()
    {
        for (hollin::HollinThemeMode mode : { hollin::HollinThemeMode::light, hollin::HollinThemeMode::dark,
                 hollin::HollinThemeMode::classic, hollin::HollinThemeMode::highContrast }) {
            // The theme is global, so it is applied before the window and the sheet are built and
            // they take their colours from it.
            hollin::HollinThemes::apply(hollin::HollinThemes::forMode(mode));
            Window w;
            follow(showStoredDonationsSheet(w.page, mixedStream(), QStringLiteral("Evening stream")));
            DonationsSheet* sheet = w.sheet();
            QVERIFY(sheet);
            QTRY_VERIFY(sheet->isVisible());
            auto* panel = child<QWidget>(sheet, "annualProjection");
            auto* headline = child<QLabel>(sheet, "projectionHeadline");
            QVERIFY(panel && headline);
            // The background is read from a picture of the window because the tint is what ends up
            // on screen after the layers are drawn over each other. The sample point is two pixels
            // below the panel's top edge, halfway across.
            const QImage picture = panel->window()->grab().toImage();
            const QColor behind
                = picture.pixelColor(panel->mapTo(panel->window(), QPoint(panel->width() / 2, 2)));
            // The text colour comes from the palette: pixels of drawn letters are blended at their
            // edges and would give a wrong ratio.
            const QColor ink = headline->palette().color(headline->foregroundRole());
            QVERIFY2(hollin::contrastRatio(ink, behind) >= 4.5,
                qPrintable(hollin::modeName(mode) + QStringLiteral(": ") + ink.name() + QStringLiteral(" on ")
                    + behind.name()));
            BottomSheet::of(sheet)->finish();
        }
        // Puts the light theme back, as the tests that follow share the same global theme.
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    }

    void sheetShowsSupporters()
    {
        Window w;
        const auto closed
            = follow(showStoredDonationsSheet(w.page, mixedStream(), QStringLiteral("Evening stream")));
        DonationsSheet* sheet = w.sheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        BottomSheet* bottom = BottomSheet::of(sheet);
        // The sheet opens at 70% of the height and can be dragged between 40% and 95%.
        QVERIFY(qFuzzyCompare(bottom->heightFraction(), 0.7));
        QCOMPARE(bottom->options().minFraction, 0.4);
        QCOMPARE(bottom->options().maxFraction, 0.95);

        QCOMPARE(labelText(sheet, "donationsHeaderSummary"),
            QStringLiteral("3 from 4 supporters · ≈£9.75+ · 1 membership (est. £19.95)"));
        QVERIFY(visible(sheet, "copySummaryButton"));
        QCOMPARE(child<QToolButton>(sheet, "copySummaryButton")->toolTip(), QStringLiteral("Copy summary"));
        QCOMPARE(child<QToolButton>(sheet, "copyCsvButton")->toolTip(),
            QStringLiteral("Copy as CSV (for a spreadsheet)"));
        // Shown because of the ¥500 sticker, the one payment in the stream with no converted
        // amount.
        QCOMPARE(labelText(sheet, "unconvertedNote"),
            QStringLiteral(
                "Some amounts were in a currency we couldn’t convert, so the £ totals are a minimum."));
        // Ann leads with £9.75. The other three have no converted total: Cy's payment ranks above
        // Bob's membership although Bob came earlier in the stream, and Dee, who just received a
        // gift, is last.
        QCOMPARE(rows(sheet),
            (QStringList { "Ann B | 2 donations · 5.00 GBP + 6.00 USD | ≈£9.75",
                "Cy | 1 donation · 500.00 JPY | ≈£0.00+", "Bob | 1 membership (est. £19.95) | 1 member",
                "Dee | Member | ≈£0.00" }));

        // A tap opens a supporter's lines, newest first; another tap closes them.
        QWidget* ann = tileOf(sheet, "UCann");
        QVERIFY(!visible(ann, "donorLines"));
        QTest::mouseClick(child<QAbstractButton>(ann, "donorRow"), Qt::LeftButton);
        QVERIFY(sheet->isExpanded("UCann"));
        QVERIFY(visible(ann, "donorLines"));
        // Each line gives the amount as it was paid with the converted value in brackets. The
        // message follows if there was one, so "Hi" belongs to the first and older payment.
        QCOMPARE(lineLabels(ann), (QStringList { "$6.00 (≈£4.75)", "£5.00 (≈£5.00) | Hi" }));
        QCOMPARE(child<QLabel>(ann, "donorArrow")->property("open").toBool(), true);
        QWidget* bob = tileOf(sheet, "UCbob");
        QTest::mouseClick(child<QAbstractButton>(bob, "donorRow"), Qt::LeftButton);
        QCOMPARE(lineLabels(bob), QStringList { "Gifted 5 · Gold | est. £19.95" });
        // Closing Ann's lines must leave Bob's open: rows open and close independently of each
        // other.
        QTest::mouseClick(child<QAbstractButton>(ann, "donorRow"), Qt::LeftButton);
        QVERIFY(!visible(ann, "donorLines"));
        QVERIFY(sheet->isExpanded("UCbob"));
        QWidget* dee = tileOf(sheet, "UCdee");
        QTest::mouseClick(child<QAbstractButton>(dee, "donorRow"), Qt::LeftButton);
        QCOMPARE(lineLabels(dee), QStringList { "Gift received (Gold)" });

        // Lives per week stay within 1..21 and drive the estimate.
        QCOMPARE(labelText(sheet, "projectionHeadline"), QStringLiteral("Est. annual income ≈ £4633.20"));
        // The sheet starts at 3 lives a week, so the headline above is (9.75 + 19.95) × 3 × 52 =
        // 4633.20.
        QCOMPARE(labelText(sheet, "livesPerWeekValue"), QStringLiteral("3"));
        auto* fewer = child<QToolButton>(sheet, "fewerLivesButton");
        auto* more = child<QToolButton>(sheet, "moreLivesButton");
        QCOMPARE(fewer->toolTip(), QStringLiteral("Fewer lives per week"));
        QCOMPARE(more->toolTip(), QStringLiteral("More lives per week"));
        // Two clicks go from 3 to 1, the lower limit, where the button turns itself off.
        QTest::mouseClick(fewer, Qt::LeftButton);
        QTest::mouseClick(fewer, Qt::LeftButton);
        QCOMPARE(labelText(sheet, "livesPerWeekValue"), QStringLiteral("1"));
        QVERIFY(!fewer->isEnabled());
        // A click on the disabled button must change nothing; going on to 0 would make the whole
        // estimate zero.
        QTest::mouseClick(fewer, Qt::LeftButton);
        QCOMPARE(sheet->livesPerWeek(), 1);
        // 29.70 × 1 × 52 = 1544.40, so the headline has followed the stepper.
        QCOMPARE(labelText(sheet, "projectionHeadline"), QStringLiteral("Est. annual income ≈ £1544.40"));
        // Starting from 1, twenty clicks reach 21 and the other five land on a disabled button.
        for (int i = 0; i < 25; ++i)
            QTest::mouseClick(more, Qt::LeftButton);
        QCOMPARE(sheet->livesPerWeek(), 21);
        QVERIFY(!more->isEnabled());
        QVERIFY(fewer->isEnabled());
        QCOMPARE(labelText(sheet, "projectionBasis"),
            QStringLiteral(
                "£29.70 this live (£9.75 Super Chats + est. £19.95 memberships) × 21/week × 52. A rough "
                "guide — assumes this live is typical of the channel."));
        bottom->finish();
        QTRY_VERIFY(*closed);
    }

    void copyActions()
    {
        Window w;
        const auto closed
            = follow(showStoredDonationsSheet(w.page, mixedStream(), QStringLiteral("Evening stream")));
        DonationsSheet* sheet = w.sheet();
        QTRY_VERIFY(sheet->isVisible());
        // Built separately from the same messages, so the clipboard is compared with the
        // exporter's own output and not with something read from the sheet.
        const DonationsReport report = DonationsReport::fromMessages(mixedStream());

        // Moves the stepper from 3 to 4 first, to show that the summary uses the number on screen
        // and not the starting value.
        QTest::mouseClick(child<QToolButton>(sheet, "moreLivesButton"), Qt::LeftButton);
        QTest::mouseClick(child<QToolButton>(sheet, "copySummaryButton"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(),
            DonationsExport::toSummary(report, 4, QStringLiteral("Evening stream")));
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(
            QStringLiteral("Donations & members report — Evening stream\n")));
        QCOMPARE(w.notice(), QStringLiteral("Summary copied to the clipboard"));

        // Clears the summary's notice, so the next one read can just be from the CSV button.
        w.notices->hideCurrent();
        QTest::mouseClick(child<QToolButton>(sheet, "copyCsvButton"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), DonationsExport::toCsv(report));
        QCOMPARE(w.notice(), QStringLiteral("CSV copied to the clipboard"));

        // Copying as the sheet closes still fills the clipboard, but no notice follows.
        w.notices->hideCurrent();
        // The same CSV is already on the clipboard from the step above; without clearing it the
        // check below would pass even if nothing were copied.
        QGuiApplication::clipboard()->clear();
        BottomSheet::of(sheet)->finish();
        // Called directly, because the sheet is already on its way out. The pointer is still good
        // here: the event loop hasn't run since finish().
        sheet->copyCsv();
        QCOMPARE(QGuiApplication::clipboard()->text(), DonationsExport::toCsv(report));
        QCOMPARE(w.notice(), QStringLiteral("<none>"));
        QTRY_VERIFY(*closed);
    }

    void rowsAreMadeAsTheListScrolls()
    {
        Events events;
        // The paid text is £1.00 for each fan and just the converted value falls, from 100.0 for
        // fan 0 to 1.0 for fan 99, so the order of the rows rests on the converted totals.
        for (int i = 0; i < 100; ++i) // £100 down to £1, so row i is supporter i
            events.append(superChat(QStringLiteral("s%1").arg(i), QStringLiteral("Fan %1").arg(i))
                              .channel(QStringLiteral("UC%1").arg(i))
                              .at(i)
                              .paid("£1.00", "GBP", 100.0 - i));
        Window w;
        const auto closed = follow(showStoredDonationsSheet(w.page, events));
        DonationsSheet* sheet = w.sheet();
        QTRY_VERIFY(sheet->isVisible());
        // Gives the sheet time to make more rows on its own, so the count below shows that it
        // stops after the first step until the list is scrolled.
        QTest::qWait(50);
        QCOMPARE(sheet->rowCount(), DonationsSheet::kRowsPerStep);
        QScrollBar* bar = child<QScrollArea>(sheet, "donorList")->verticalScrollBar();
        // Going to the end brings in another batch, which moves the end further down, so the jump
        // is repeated. The limit of ten rounds lets the test fail instead of looping for ever.
        for (int i = 0; i < 10 && sheet->rowCount() < 100; ++i) {
            bar->setValue(bar->maximum());
            QTest::qWait(20);
        }
        QCOMPARE(sheet->rowCount(), 100);
        QCOMPARE(rows(sheet).constLast(), QStringLiteral("Fan 99 | 1 donation · 1.00 GBP | ≈£1.00"));
        BottomSheet::of(sheet)->finish();
        QTRY_VERIFY(*closed);
    }

    void chatSheetShowsTheSessionsDonations()
    {
        ManualClock clock;
        FakeBackend backend;
        NoAuthorMemory authors;
        // Backend, author memory and clock are handed to the controller and declared before it, so
        // they are still alive when it is destroyed.
        ChatController controller(backend, authors, nullptr, clock);
        controller.loadReplay(mixedStream(), QStringLiteral("replay"));

        Window w;
        // This way of opening takes the messages from the controller's session; the four rows
        // below are the supporters of the replay loaded above.
        const auto closed = follow(showDonationsSheet(w.page, controller, QStringLiteral("Saturday live")));
        DonationsSheet* sheet = w.sheet();
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(rows(sheet).size(), 4);
        sheet->copySummary();
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(
            QStringLiteral("Donations & members report — Saturday live\n")));
        BottomSheet::of(sheet)->finish();
        QTRY_VERIFY(*closed);
    }
};

// Makes a main() with a QApplication, which widgets need. The include below brings in the
// meta-object code, since the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TstDonationsSheet)
#include "tst_donations_sheet.moc"
