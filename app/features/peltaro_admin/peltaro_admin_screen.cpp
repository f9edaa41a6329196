/*
 * Draws the administrator's console for live alerts: a list of catalogue channels, a list of
 * requests, and the sheets and dialogs that change them. load() fetches both lists and the quota
 * into the screen's fields, and rebuild() turns those fields into widgets, so a change is made by
 * setting a field and then calling rebuild(). Card callbacks start coroutines that ask the
 * administrator where needed, call the service through failureOf(), and then either reload
 * everything or replace a single record. The screen may close while a coroutine waits, so after a
 * wait its members are touched only behind a guarded pointer to it. Notices go through a host
 * looked up before the request starts, which lets a result be reported even when the screen has
 * gone.
 */
#include "app/features/peltaro_admin/peltaro_admin_screen.h"

#include "app/core/api/user_facing_error.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/peltaro_admin/channel_donations_screen.h"
#include "app/features/peltaro_admin/channel_pattern_screen.h"
#include "app/features/peltaro_admin/peltaro_console_cards.h"
#include "hollin_design/hollin_surface_card.h"
#include "hollin_design/hollin_themes.h"
#include "hollin_yt_patterns/histogram_localise.h"
#include "platform/icons/material_icons.h"
#include "platform/router/router.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvalis {

namespace {

using hollin::role;
using hollin::scheme;

// Runs `step`, turning any failure into its text. The step is taken by reference and must be a named local
// of the caller: a temporary inside a co_await expression is destroyed twice by this compiler.
template <typename Step> QCoro::Task<std::optional<QString>> failureOf(const Step& step)
{
    // An exception from the step becomes a return value here, which lets callers handle failure in
    // straight-line code and continue to use co_await afterwards; co_await is not allowed inside a
    // catch block.
    try {
        co_await step();
    } catch (const std::exception& error) {
        co_return errorText(error);
    } catch (...) {
        // Catches what does not derive from std::exception, so that nothing thrown by the step
        // escapes into a coroutine whose task the caller has dropped.
        co_return QStringLiteral("Unknown error");
    }
    // No value means success. Callers test the optional itself, so a failure with an empty text
    // would still count as a failure.
    co_return std::nullopt;
}

// A channel without a title is named by its id, so headings, questions and notices have something
// to show.
QString channelName(const PeltaAdminChannel& channel) { return channel.title.value_or(channel.channelId); }

// Order of the requests list: what still needs a decision comes first, settled requests after it.
int statusRank(const QString& status)
{
    if (status == QLatin1String("pending"))
        return 0;
    if (status == QLatin1String("held"))
        return 1;
    if (status == QLatin1String("approved"))
        return 2;
    if (status == QLatin1String("refused"))
        return 3;
    // A status this console does not know sorts below the four known ones instead of being
    // dropped; the gap after 3 has no effect, since the ranks are only compared.
    return 9;
}

// Builds the grey line shown in place of an empty list. The colour is read from the scheme at the
// time of the call, which is one reason a palette change has to rebuild the lists.
QLabel* centredText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    hollin::setTextColour(label, role(scheme().onSurfaceVariant));
    return label;
}

// The room the list leaves below its last card, so that the floating button covers nothing.
constexpr int kRoomForAddButton = 88;

// The sheet of refresh rates: a tick on the pinned one; a tap closes the sheet with the choice's index.
class CadenceSheet : public QWidget {
public:
    CadenceSheet(const PeltaAdminChannel& channel)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 16);
        column->setSpacing(0);
        auto* heading = new QLabel(QStringLiteral("Refresh rate — ") + channelName(channel), this);
        // The heading contains a channel title from the service. Plain text makes a title with
        // angle brackets appear as written rather than be read as markup.
        heading->setTextFormat(Qt::PlainText);
        heading->setWordWrap(true);
        QFont font = heading->font();
        font.setPixelSize(16);
        font.setBold(true);
        heading->setFont(font);
        heading->setContentsMargins(16, 8, 16, 12);
        column->addWidget(heading);
        const auto& choices = PeltaroAdminScreen::cadenceChoices();
        for (qsizetype i = 0; i < choices.size(); ++i) {
            // Two optionals are compared, so a channel with no override ticks the first row, whose
            // milliseconds are also unset. An override of 120000 ticks "2 min"; one of 600000
            // matches no row and leaves the sheet without a tick.
            const bool ticked = choices[i].milliseconds == channel.adminOverrideMs;
            auto* row = new QPushButton(
                ticked ? MaterialIcons::icon(QStringLiteral("check")) : QIcon(), choices[i].label, this);
            row->setObjectName(QStringLiteral("cadenceChoice"));
            row->setFlat(true);
            // Exposes the tick as a property too, so the state of a row can be read without
            // examining its icon.
            row->setProperty("ticked", ticked);
            row->setIconSize(QSize(20, 20));
            row->setMinimumHeight(48);
            row->setStyleSheet(QString()); // keep the look's own
            // The loop index is captured by value and is the sheet's whole answer. editCadence()
            // looks it up in cadenceChoices() again, so rows must be added in the order of that
            // list, with none skipped.
            connect(row, &QPushButton::clicked, this, [this, i] {
                // The sheet that hosts this widget is looked up at the click, because the widget
                // is constructed before showBottomSheet() receives it.
                if (BottomSheet* sheet = BottomSheet::of(this))
                    sheet->finish(QVariant(int(i)));
            });
            column->addWidget(row);
        }
    }
};

// The field for a new catalogue channel; Enter or "Add" closes the sheet with the text trimmed.
class AddChannelSheet : public QWidget {
public:
    AddChannelSheet()
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 8, 24, 24);
        column->setSpacing(12);
        auto* heading = new QLabel(QStringLiteral("Add channel to defaults"), this);
        QFont font = heading->font();
        font.setPixelSize(16);
        font.setBold(true);
        heading->setFont(font);
        column->addWidget(heading);
        auto* label = new QLabel(QStringLiteral("Channel"), this);
        QFont small = label->font();
        small.setPixelSize(12);
        label->setFont(small);
        column->addWidget(label);
        field_ = new QLineEdit(this);
        field_->setObjectName(QStringLiteral("addChannelField"));
        field_->setPlaceholderText(QStringLiteral("@handle, channel URL, or channel id"));
        label->setBuddy(field_);
        column->addWidget(field_);
        auto* add = new QPushButton(QStringLiteral("Add"), this);
        MaterialIcons::setButtonIcon(add, QStringLiteral("add"));
        add->setObjectName(QStringLiteral("addChannelButton"));
        add->setProperty("variant", QStringLiteral("filled"));
        column->addWidget(add, 0, Qt::AlignRight);
        connect(field_, &QLineEdit::returnPressed, this, &AddChannelSheet::submit);
        connect(add, &QPushButton::clicked, this, &AddChannelSheet::submit);
        // Focus is requested from the event loop, since the field is not yet on screen while this
        // constructor runs. Passing the field as the timer's context cancels the call if the field
        // is destroyed first.
        QTimer::singleShot(0, field_, [field = field_] { field->setFocus(); });
    }

private:
    void submit()
    {
        // Enter and the button both arrive here. Empty text is passed on as it is; addChannel() is
        // where it is turned away.
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->finish(QVariant(field_->text().trimmed()));
    }
    QLineEdit* field_ = nullptr;
};

} // namespace

// ---- pure parts ---------------------------------------------------------------------------------------

const QList<PeltaroAdminScreen::CadenceChoice>& PeltaroAdminScreen::cadenceChoices()
{
    // The position of an entry is its identity: CadenceSheet answers with an index and
    // editCadence() reads this list with it. The entry without milliseconds stands for removing
    // the override. The list is built once and never changed, so references to it stay valid.
    static const QList<CadenceChoice> choices {
        { QStringLiteral("Default (learned / 5 min)"), std::nullopt },
        { QStringLiteral("1 min"), 60000 },
        { QStringLiteral("2 min"), 120000 },
        { QStringLiteral("5 min"), 300000 },
        { QStringLiteral("15 min"), 900000 },
        { QStringLiteral("30 min"), 1800000 },
    };
    return choices;
}

QString PeltaroAdminScreen::cadenceLabel(const PeltaAdminChannel& channel)
{
    // The pinned rate wins over the rate in effect, and the word in brackets tells which of the
    // two is shown.
    const qint64 ms = channel.adminOverrideMs.value_or(channel.effectiveBaseMs);
    // Whole minutes are printed without a decimal and others with one: 300000 gives "every 5 min",
    // while 90000 leaves a remainder of 30000 and gives "every 1.5 min".
    const QString minutes
        = ms % 60000 == 0 ? QString::number(ms / 60000) : QString::number(double(ms) / 60000.0, 'f', 1);
    return QStringLiteral("every ") + minutes + QStringLiteral(" min (")
        + (channel.adminOverrideMs ? QStringLiteral("override") : QStringLiteral("auto"))
        + QStringLiteral(")");
}

QList<PeltaRequest> PeltaroAdminScreen::sortedRequests(const QList<PeltaRequest>& requests)
{
    // Sorts a copy, so the caller's list keeps the order in which the service sent it. The sort is
    // stable, which preserves that order within a status: held A, pending B, pending C becomes B,
    // C, A.
    QList<PeltaRequest> sorted = requests;
    std::stable_sort(sorted.begin(), sorted.end(), [](const PeltaRequest& a, const PeltaRequest& b) {
        return statusRank(a.status) < statusRank(b.status);
    });
    return sorted;
}

int PeltaroAdminScreen::pendingCount(const QList<PeltaRequest>& requests)
{
    // Held requests are left out of this count, so the badge on the tab falls when a request is
    // put on hold, although the request stays in the list.
    return int(std::count_if(requests.begin(), requests.end(),
        [](const PeltaRequest& r) { return r.status == QLatin1String("pending"); }));
}

std::optional<QString> PeltaroAdminScreen::chooseTarget(
    const std::optional<QString>& current, const QList<PeltaAdminChannel>& channels)
{
    // A choice already made survives a reload as long as its channel is still listed; otherwise
    // the first channel that is live is taken, and failing that the first in the list. With A
    // offline and B live, a current choice of A stays A, while no choice gives B.
    if (current) {
        for (const PeltaAdminChannel& channel : channels) {
            if (channel.channelId == *current)
                return current;
        }
    }
    for (const PeltaAdminChannel& channel : channels) {
        if (channel.liveStatus == QLatin1String("live"))
            return channel.channelId;
    }
    if (!channels.isEmpty())
        return channels.first().channelId;
    // Reached only with an empty list. fireTestAlert() then has no target and does nothing.
    return std::nullopt;
}

QString PeltaroAdminScreen::testAlertNotice(const QString& kindSent, const PeltaTestAlertResult& result)
{
    // A call that succeeded may still have reached nobody, so both counts at zero get an
    // explanation in place of a success message.
    if (result.sentToTokens + result.wroteEvents == 0)
        return QStringLiteral(
            "No test-mode devices are registered for this channel — nothing sent. (Turn on “Receive test "
            "builds”, and make sure the channel is enabled for a signed-in test device.)");
    // Only the routes that delivered something are named. With kind "live", 2 tokens and 1 event
    // the notice reads: Test "live" alert sent — 2 push device(s) + 1 in-app (incl. Windows). With
    // no events the part after the plus sign, and the plus itself, disappear.
    QStringList parts;
    if (result.sentToTokens > 0)
        parts.append(QString::number(result.sentToTokens) + QStringLiteral(" push device(s)"));
    if (result.wroteEvents > 0)
        parts.append(QString::number(result.wroteEvents) + QStringLiteral(" in-app (incl. Windows)"));
    return QStringLiteral("Test \"") + kindSent + QStringLiteral("\" alert sent — ")
        + parts.join(QStringLiteral(" + ")) + QStringLiteral(".");
}

QString PeltaroAdminScreen::removeQuestion(const PeltaAdminChannel& channel)
{
    return QStringLiteral("Remove \"") + channelName(channel)
        + QStringLiteral(
            "\" from the default catalogue? Users will no longer see it in the shared defaults.");
}

// ---- the screen ---------------------------------------------------------------------------------------

PeltaroAdminScreen::PeltaroAdminScreen(
    SavedPrefsStore& prefs, PeltaroAdminClientOptions clientOptions, Options options, QWidget* parent)
    : QWidget(parent)
    , prefs_(prefs)
    , client_(std::make_unique<PeltaroAdminClient>(std::move(clientOptions)))
    , options_(std::move(options))
{
    const QString title = QStringLiteral("Admin — live alerts");
    const PushedPageFrame frame = framePushedPage(this, title);
    auto* column = frame.column;
    titleBar_ = frame.titleBar;
    addAction_ = titleBar_->addIconAction(QStringLiteral("add"), QStringLiteral("Add channel"));
    // A lambda is used because addChannel() is a coroutine that returns a task; the click has no
    // use for it and lets it go. The floating button below starts the same coroutine.
    connect(addAction_, &QToolButton::clicked, this, [this] { addChannel(); });
    helpAction_
        = titleBar_->addIconAction(QStringLiteral("help_outline"), QStringLiteral("What the numbers mean"));
    connect(helpAction_, &QToolButton::clicked, this, &PeltaroAdminScreen::showHelp);
    refreshAction_ = titleBar_->addIconAction(QStringLiteral("refresh"), QStringLiteral("Refresh"));
    connect(refreshAction_, &QToolButton::clicked, this, &PeltaroAdminScreen::startLoad);

    tabBar_ = new QTabBar(this);
    // Tabs as wide as their labels, so that the requests count follows "Requests" in its tab rather than
    // standing at the far end of a tab stretched over half the window.
    tabBar_->setExpanding(false);
    tabBar_->setDrawBase(true);
    // The order of the tabs must match both the tab constants used elsewhere and the order of the
    // pages in tabs_, because followTab() passes the tab's index straight to that stack.
    tabBar_->addTab(QStringLiteral("Channels"));
    tabBar_->addTab(QStringLiteral("Requests"));
    // Connected after the tabs are added on purpose: adding the first tab to a QTabBar already
    // emits currentChanged, and followTab() uses the page stack and the floating button, which are
    // created further down.
    connect(tabBar_, &QTabBar::currentChanged, this, &PeltaroAdminScreen::followTab);
    column->addWidget(tabBar_);

    body_ = new QStackedWidget(this);
    column->addWidget(body_, 1);
    // The body has three pages, namely progress, error and the tabs, and rebuild() chooses between
    // them from loading_ and error_.
    progress_ = new QWidget(body_);
    auto* progressLayout = new QVBoxLayout(progress_);
    progressLayout->addWidget(new ProgressRing(progress_, 36), 0, Qt::AlignCenter);
    body_->addWidget(progress_);

    errorView_ = new QWidget(body_);
    auto* errorColumn = new QVBoxLayout(errorView_);
    errorColumn->setContentsMargins(24, 24, 24, 24);
    errorColumn->setSpacing(12);
    errorColumn->addStretch(1);
    auto* errorIcon = new QLabel(errorView_);
    // rebuild() finds this label by its object name to give it a pixmap in the current error
    // colour, so the name has to be the same in both places.
    errorIcon->setObjectName(QStringLiteral("consoleErrorIcon"));
    errorColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
    errorLabel_ = new QLabel(errorView_);
    // The label shows the text of a failure, which can come from the transport, so it is kept from
    // being read as markup.
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    errorColumn->addWidget(errorLabel_);
    retryButton_ = new QPushButton(QStringLiteral("Retry"), errorView_);
    MaterialIcons::setButtonIcon(retryButton_, QStringLiteral("refresh"));
    retryButton_->setProperty("variant", QStringLiteral("filled"));
    connect(retryButton_, &QPushButton::clicked, this, &PeltaroAdminScreen::startLoad);
    errorColumn->addWidget(retryButton_, 0, Qt::AlignHCenter);
    errorColumn->addStretch(2);
    body_->addWidget(errorView_);

    tabs_ = new QStackedWidget(body_);
    // Each tab has a scroll area of its own, but pulling down either one runs the same load, which
    // renews both lists together.
    channelsArea_ = new PullToRefreshArea(tabs_);
    requestsArea_ = new PullToRefreshArea(tabs_);
    connect(channelsArea_, &PullToRefreshArea::refreshRequested, this, &PeltaroAdminScreen::startLoad);
    connect(requestsArea_, &PullToRefreshArea::refreshRequested, this, &PeltaroAdminScreen::startLoad);
    tabs_->addWidget(channelsArea_);
    tabs_->addWidget(requestsArea_);
    body_->addWidget(tabs_);

    // The button is a child of the screen and belongs to no layout, since it floats over the list.
    // placeAddButton() therefore has to set its size and position by hand.
    fab_ = new QPushButton(QStringLiteral("Add channel"), this);
    MaterialIcons::setButtonIcon(fab_, QStringLiteral("add"));
    fab_->setObjectName(QStringLiteral("addChannelFab"));
    fab_->setProperty("variant", QStringLiteral("fab"));
    fab_->setIconSize(QSize(24, 24));
    fab_->setMinimumHeight(56);
    connect(fab_, &QPushButton::clicked, this, [this] { addChannel(); });

    // The keyboard's refresh, where a pointer would pull the list down.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, &PeltaroAdminScreen::startLoad);

    // Brings the page, the badge and the floating button into line with the fields before the
    // first showing. No request is sent from the constructor; that waits for showEvent().
    rebuild();
}

PeltaroAdminScreen::~PeltaroAdminScreen() = default;

int PeltaroAdminScreen::offsetNow() const
{
    // A supplied function takes the place of the system's UTC offset. buildChannels() asks again
    // at each redraw, so new cards follow a change of offset while the screen is open.
    return options_.offsetMinutes ? options_.offsetMinutes() : patterns::currentUtcOffsetMinutes();
}

QPointer<NoticeHost> PeltaroAdminScreen::noticeHost() const { return NoticeHost::of(this); }

void PeltaroAdminScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget is shown again after being hidden, for instance when another page is closed. The
    // flag limits the automatic load to the first showing; later ones keep the data at hand.
    if (!started_) {
        started_ = true;
        startLoad();
    }
}

void PeltaroAdminScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void PeltaroAdminScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new look: the parts that took their colours when they were made are made again.
    if (event->type() == QEvent::PaletteChange && body_)
        rebuild();
}

void PeltaroAdminScreen::placeAddButton()
{
    // The height is raised to at least 56 and the button is set 16 pixels from the right and
    // bottom edges. In a window of 400 by 800, a button of 160 by 56 goes to x = 224, y = 728.
    const QSize size = fab_->sizeHint().expandedTo(QSize(0, 56));
    fab_->resize(size);
    fab_->move(width() - size.width() - 16, height() - size.height() - 16);
    // Siblings created or shown later could otherwise cover the button.
    fab_->raise();
}

void PeltaroAdminScreen::followTab()
{
    // Runs on a change of tab and at the end of rebuild(), because what may be visible depends on
    // the tab as well as on loading_ and error_. The title bar's add action follows the tab alone,
    // while the floating button also disappears during a load and behind an error.
    const bool channelsShown = tabBar_->currentIndex() == channelsTab;
    tabs_->setCurrentIndex(tabBar_->currentIndex());
    addAction_->setVisible(channelsShown);
    fab_->setVisible(channelsShown && !loading_ && !error_);
    placeAddButton();
}

// A plain void function for signals and showEvent() to call; it starts the coroutine and drops its
// task. Code that has to wait for the fresh lists awaits load() instead.
void PeltaroAdminScreen::startLoad() { load(); }

QCoro::Task<void> PeltaroAdminScreen::load()
{
    // Becomes null when the screen is destroyed. Everything fetched below goes into locals first,
    // so an answer that arrives late never writes to a screen that has gone.
    QPointer<PeltaroAdminScreen> self(this);
    // The flag is set and the old error cleared before the redraw, so a retry replaces the error
    // page with the progress ring at once.
    loading_ = true;
    error_.reset();
    rebuild();
    PeltaroAdminClient& client = *client_;
    QList<PeltaAdminChannel> channels;
    QList<PeltaRequest> requests;
    // The client goes with the screen: nothing more is asked of it once the screen has closed.
    const auto fetch = [&]() -> QCoro::Task<void> {
        // The two lists are fetched one after the other, and the lambda may hold the locals by
        // reference because this coroutine's frame outlives the wait. If either call throws,
        // neither list is taken over.
        channels = co_await client.listChannels();
        if (self)
            requests = co_await client.requests();
    };
    const std::optional<QString> failure = co_await failureOf(fetch);
    std::optional<PeltaQuota> quota;
    if (!failure && isShown(self)) {
        // The quota is a nicety: without it the console works on, just without its card.
        try {
            // Asked only after both lists have arrived, and caught here instead of through
            // failureOf(), so a failed quota call does not bring up the error page.
            quota = co_await client.quota();
        } catch (...) {
            quota.reset();
        }
    }
    if (!isShown(self))
        co_return;
    loading_ = false;
    if (failure) {
        // The lists from an earlier load are left in their fields. The error page hides them, but
        // the badge is still counted from the old requests.
        error_ = failure;
        rebuild();
        co_return;
    }
    // The fields are replaced together with no wait in between, so a redraw can't see new channels
    // beside old requests.
    channels_ = std::move(channels);
    requests_ = std::move(requests);
    quota_ = std::move(quota);
    // Has to follow the assignment of channels_, because the previous target is checked against
    // the new list.
    target_ = chooseTarget(target_, channels_);
    rebuild();
}

void PeltaroAdminScreen::rebuild()
{
    refreshAction_->setEnabled(true);
    const int pending = pendingCount(requests_);
    // The badge goes with the tab bar's own button slot; a new one each time keeps its count honest.
    tabBar_->setTabButton(requestsTab, QTabBar::RightSide, nullptr);
    if (badge_) {
        // Later, not now: a new look rebuilds from inside the toolkit's pass over every widget, which
        // would come to a badge deleted under it.
        badge_->hide();
        badge_->deleteLater();
        badge_ = nullptr;
    }
    // No badge is shown during a load, when the count would be that of the previous answer, nor
    // when nothing is pending.
    if (!loading_ && pending > 0) {
        badge_ = new CountBadge(pending, tabBar_);
        tabBar_->setTabButton(requestsTab, QTabBar::RightSide, badge_);
    }
    if (loading_) {
        body_->setCurrentWidget(progress_);
    } else if (error_) {
        // The pixmap is drawn again each time because its colour is fixed when it is made; after a
        // palette change the old one would keep the former error colour.
        errorView_->findChild<QLabel*>(QStringLiteral("consoleErrorIcon"))
            ->setPixmap(
                MaterialIcons::icon(QStringLiteral("error_outline"), role(scheme().error)).pixmap(40, 40));
        errorLabel_->setText(*error_);
        body_->setCurrentWidget(errorView_);
    } else {
        // Both lists are remade even if only one is visible, since switching tabs does not
        // rebuild. During a load or behind an error the old cards are left alone.
        buildChannels();
        buildRequests();
        body_->setCurrentWidget(tabs_);
    }
    // Comes last, as the visibility of the floating button depends on the loading and error state
    // just shown.
    followTab();
}

void PeltaroAdminScreen::buildChannels()
{
    // Must be read before the old content is taken out, because a scroll area without content
    // loses its range and with it the position.
    const int scrolled = channelsArea_->verticalScrollBar()->value();
    // These pointers refer to widgets inside the content about to be discarded. They are cleared
    // first and set again only for the parts that are built this time.
    testAlertCard_ = nullptr;
    quotaCard_ = nullptr;
    noChannels_ = nullptr;
    channelCards_.clear();
    if (QWidget* old = channelsArea_->takeWidget())
        old->deleteLater(); // it may hold the control whose click led here

    // Has no parent at first; setWidget() below hands it to the scroll area, which owns it from
    // then on.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // The bottom margin of 88 is the floating button's 56, its distance of 16 from the edge, and
    // another 16 of space between it and the last card at the end of the list.
    column->setContentsMargins(16, 16, 16, kRoomForAddButton);
    column->setSpacing(12);
    if (!channels_.isEmpty()) {
        // The card receives firing_ and target_ as they are now and does not follow the fields
        // later, which is why setTarget() and fireTestAlert() rebuild after changing them.
        testAlertCard_ = new TestAlertCard(
            channels_, target_, firing_, [this](const QString& id) { setTarget(id); },
            [this](TestAlertKind kind) { fireTestAlert(kind); });
        column->addWidget(new hollin::HollinSurfaceCard(testAlertCard_, content));
    }
    if (quota_) {
        quotaCard_ = new QuotaCard(*quota_);
        column->addWidget(new hollin::HollinSurfaceCard(quotaCard_, content));
    }
    if (channels_.isEmpty()) {
        noChannels_ = centredText(QStringLiteral("No channels in the default catalogue yet."), content);
        noChannels_->setContentsMargins(0, 32, 0, 0);
        column->addWidget(noChannels_);
    }
    const int offset = offsetNow();
    for (const PeltaAdminChannel& channel : std::as_const(channels_)) {
        ChannelCardActions actions;
        // Callbacks that change a channel hold its id and look the record up when they run.
        // channels_ can be replaced while a card is on screen, so a reference to an element could
        // dangle.
        const QString id = channel.channelId;
        actions.refreshRate = [this, id] { editCadence(id); };
        actions.vet = [this, id] { toggleVet(id); };
        actions.remove = [this, id] { removeChannel(id); };
        // The two callbacks that open another screen carry a copy of the whole record, because the
        // functions they call take the record and not an id.
        actions.viewPattern = [this, channel] { openPattern(channel); };
        actions.donationMonitor = [this, id] { toggleDonationMonitor(id); };
        actions.viewDonations = [this, channel] { openDonations(channel); };
        auto* card = new ChannelCard(channel, cadenceLabel(channel), std::move(actions), offset);
        channelCards_.append(card);
        column->addWidget(new hollin::HollinSurfaceCard(card, content));
    }
    column->addStretch(1);
    channelsArea_->setWidget(content);
    // A redraw after an update keeps the administrator's place in the list.
    QPointer<QScrollBar> bar(channelsArea_->verticalScrollBar());
    // Restored from the event loop, after the new content has been laid out; until then the bar's
    // range may be too small and setValue() would clamp. If the list has become shorter, the clamp
    // leaves it at the new end.
    QTimer::singleShot(0, this, [bar, scrolled] {
        if (bar)
            bar->setValue(scrolled);
    });
}

void PeltaroAdminScreen::buildRequests()
{
    // Same order as for the channels: forget the card pointers, release the old content, then
    // build anew. The old content is deleted later because one of its buttons may be the one whose
    // click is still being handled.
    requestCards_.clear();
    noRequests_ = nullptr;
    if (QWidget* old = requestsArea_->takeWidget())
        old->deleteLater();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    if (requests_.isEmpty()) {
        noRequests_ = centredText(QStringLiteral("No requests."), content);
        noRequests_->setContentsMargins(0, 32, 0, 0);
        column->addWidget(noRequests_);
    }
    // Sorting happens for display only; requests_ keeps the order of the service, which the stable
    // sort relies on for requests of equal status.
    for (const PeltaRequest& request : sortedRequests(requests_)) {
        const QString id = request.id;
        auto* card = new RequestCard(
            request, [this, id] { approveRequest(id); }, [this, id] { holdRequest(id); },
            [this, id] { refuseRequest(id); });
        requestCards_.append(card);
        column->addWidget(new hollin::HollinSurfaceCard(card, content));
    }
    column->addStretch(1);
    requestsArea_->setWidget(content);
}

void PeltaroAdminScreen::setTarget(const QString& channelId)
{
    // The choice is stored before the redraw, since the new test-alert card takes its selection
    // from target_. A later load keeps it for as long as the channel is listed.
    target_ = channelId;
    rebuild();
}

// ---- request actions ----------------------------------------------------------------------------------

QCoro::Task<void> PeltaroAdminScreen::approveRequest(QString requestId)
{
    // The callable and the verb are named locals, not temporaries in the co_await expression, for
    // the reason given at failureOf(). The same holds for the hold and refuse actions below.
    PeltaroAdminClient& client = *client_;
    const QString id = requestId;
    const Call call = [&client, id] { return client.approveRequest(id); };
    const QString verb = QStringLiteral("Approved");
    co_await requestAction(verb, call);
}

QCoro::Task<void> PeltaroAdminScreen::holdRequest(QString requestId)
{
    PeltaroAdminClient& client = *client_;
    const QString id = requestId;
    const Call call = [&client, id] { return client.holdRequest(id); };
    const QString verb = QStringLiteral("Held");
    co_await requestAction(verb, call);
}

QCoro::Task<void> PeltaroAdminScreen::refuseRequest(QString requestId)
{
    PeltaroAdminClient& client = *client_;
    const QString id = requestId;
    const Call call = [&client, id] { return client.refuseRequest(id); };
    const QString verb = QStringLiteral("Refused");
    co_await requestAction(verb, call);
}

QCoro::Task<void> PeltaroAdminScreen::requestAction(QString verb, Call call)
{
    QPointer<PeltaroAdminScreen> self(this);
    // Looked up before the wait, because finding the host needs a living screen. The guarded
    // pointer covers the case in which the host itself disappears meanwhile.
    const QPointer<NoticeHost> notices = noticeHost();
    const std::optional<QString> failure = co_await failureOf(call);
    if (failure) {
        // The verb serves both notices: "Held" gives "held failed: ..." here and "Held request" on
        // success.
        if (notices)
            notices->show(verb.toLower() + QStringLiteral(" failed: ") + *failure);
        co_return;
    }
    // A full reload is used because a decision can affect both tabs: an approved request may bring
    // a channel into the catalogue. It is awaited so that the notice appears over the renewed
    // lists. A failure of the reload shows on the error page and does not alter the notice, which
    // speaks of the action itself.
    if (isShown(self))
        co_await self->load();
    if (notices)
        notices->show(verb + QStringLiteral(" request"));
}

// ---- channel updates ----------------------------------------------------------------------------------

QCoro::Task<void> PeltaroAdminScreen::update(QString channelId, PeltaChannelUpdate change)
{
    // The common path for changes to a single channel. The parameters are taken by value and so
    // live in the coroutine's frame, where the lambda can refer to them throughout the wait.
    QPointer<PeltaroAdminScreen> self(this);
    const QPointer<NoticeHost> notices = noticeHost();
    PeltaroAdminClient& client = *client_;
    std::optional<PeltaAdminChannel> updated;
    const auto send = [&]() -> QCoro::Task<void> {
        // Moving the change out is fine because failureOf() runs the step once; a step that could
        // be repeated would send an empty update the second time.
        updated = co_await client.updateChannel(channelId, std::move(change));
    };
    const std::optional<QString> failure = co_await failureOf(send);
    if (failure) {
        if (notices)
            notices->show(QStringLiteral("Update failed: ") + *failure);
        co_return;
    }
    // The answer is the channel as the service now has it, so one record is swapped in with no
    // reload and no progress ring. Having no failure guarantees that the optional is filled.
    if (isShown(self))
        self->replaceChannel(*updated);
}

std::optional<PeltaAdminChannel> PeltaroAdminScreen::listed(const QString& channelId) const
{
    // Returns a copy, not a pointer into channels_. Callers hold it across dialogs and requests,
    // during which a load may replace the list.
    for (const PeltaAdminChannel& channel : channels_) {
        if (channel.channelId == channelId)
            return channel;
    }
    return std::nullopt;
}

void PeltaroAdminScreen::replaceChannel(const PeltaAdminChannel& updated)
{
    // An id that is no longer listed changes nothing and adds nothing; the redraw then shows the
    // list as it was.
    for (PeltaAdminChannel& channel : channels_) {
        if (channel.channelId == updated.channelId)
            channel = updated;
    }
    rebuild();
}

QCoro::Task<void> PeltaroAdminScreen::editCadence(QString channelId)
{
    QPointer<PeltaroAdminScreen> self(this);
    // The card may be older than the list, so an id that has since vanished ends the action
    // quietly.
    const std::optional<PeltaAdminChannel> channel = listed(channelId);
    if (!channel)
        co_return;
    // No value means the sheet was closed without a choice, and the rate stays as it is.
    const std::optional<QVariant> picked = co_await showBottomSheet(this, new CadenceSheet(*channel));
    if (!picked || !isShown(self))
        co_return;
    const int index = picked->toInt();
    // The answer travels as an untyped QVariant, so it is checked against the list before it is
    // used as an index.
    if (index < 0 || index >= cadenceChoices().size())
        co_return;
    PeltaChannelUpdate change;
    // Choice 3 sets overrideMs to 300000. Choice 0 has no milliseconds and needs the separate
    // flag: an unset overrideMs means "leave alone" and is not sent, so it could not ask for the
    // removal of an override.
    if (const std::optional<qint64> ms = cadenceChoices()[index].milliseconds)
        change.overrideMs = ms;
    else
        change.clearOverride = true;
    co_await self->update(channelId, std::move(change));
}

QCoro::Task<void> PeltaroAdminScreen::toggleVet(QString channelId)
{
    const std::optional<PeltaAdminChannel> channel = listed(channelId);
    if (!channel)
        co_return;
    PeltaChannelUpdate change;
    // The new value is the opposite of the record held now, not of what the card displayed when it
    // was made. The other fields stay unset and are therefore not sent.
    change.vetted = !channel->vetted;
    co_await update(channelId, std::move(change));
}

QCoro::Task<void> PeltaroAdminScreen::toggleDonationMonitor(QString channelId)
{
    QPointer<PeltaroAdminScreen> self(this);
    const std::optional<PeltaAdminChannel> channel = listed(channelId);
    if (!channel)
        co_return;
    const bool on = !channel->donationMonitor;
    // Only turning the monitor on asks for confirmation; turning it off goes straight to the
    // update.
    if (on) {
        ConfirmRequest question;
        question.title = QStringLiteral("Auto-capture donations?");
        question.text = QStringLiteral(
            "While this channel is live, the server will read its live chat and record every Super Chat — "
            "even "
            "when nobody is watching in the app.\n\nIt captures donations from the moment a stream goes live "
            "onward. It cannot recover Super Chats from before monitoring started, or from a stream that has "
            "already ended (YouTube provides no way to fetch a finished stream’s donations).");
        question.confirmLabel = QStringLiteral("Turn on");
        const bool confirmed = co_await ConfirmDialog::ask(this, question);
        // The dialog may outlast the screen, so an agreement given after it has closed starts no
        // request.
        if (!confirmed || !isShown(self))
            co_return;
    }
    PeltaChannelUpdate change;
    change.donationMonitor = on;
    co_await self->update(channelId, std::move(change));
}

// ---- removal and addition -----------------------------------------------------------------------------

QCoro::Task<void> PeltaroAdminScreen::removeChannel(QString channelId)
{
    QPointer<PeltaroAdminScreen> self(this);
    // This copy is also needed at the end: after the reload the channel is no longer in the list,
    // but the notice still names it.
    const std::optional<PeltaAdminChannel> channel = listed(channelId);
    if (!channel)
        co_return;
    ConfirmRequest question;
    question.title = QStringLiteral("Remove channel?");
    question.text = removeQuestion(*channel);
    question.confirmLabel = QStringLiteral("Remove");
    question.destructive = true;
    const bool confirmed = co_await ConfirmDialog::ask(this, question);
    if (!confirmed || !isShown(self))
        co_return;
    // Looked up after the dialog and before the request: the check above has just shown that the
    // screen exists, and the request may outlive it.
    const QPointer<NoticeHost> notices = noticeHost();
    PeltaroAdminClient& client = *client_;
    const QString id = channelId;
    const auto remove = [&client, &id]() -> QCoro::Task<void> { co_await client.removeDefault(id); };
    const std::optional<QString> failure = co_await failureOf(remove);
    if (failure) {
        if (notices)
            notices->show(QStringLiteral("Remove failed: ") + *failure);
        co_return;
    }
    if (isShown(self))
        co_await self->load();
    if (notices)
        notices->show(QStringLiteral("Removed ") + channelName(*channel));
}

QCoro::Task<void> PeltaroAdminScreen::addChannel()
{
    QPointer<PeltaroAdminScreen> self(this);
    SheetOptions options;
    options.dragHandle = true;
    const std::optional<QVariant> answer = co_await showBottomSheet(this, new AddChannelSheet, options);
    if (!answer || !isShown(self))
        co_return;
    // The sheet already trims its text; trimming again keeps the emptiness check independent of
    // that. Blank input ends without a request or a notice.
    const QString input = answer->toString().trimmed();
    if (input.isEmpty())
        co_return;
    const QPointer<NoticeHost> notices = noticeHost();
    PeltaroAdminClient& client = *client_;
    std::optional<PeltaAdminChannel> added;
    const auto add = [&]() -> QCoro::Task<void> { added = co_await client.addDefault(input); };
    const std::optional<QString> failure = co_await failureOf(add);
    if (failure) {
        if (notices)
            notices->show(QStringLiteral("Add failed: ") + *failure);
        co_return;
    }
    if (isShown(self))
        co_await self->load();
    // The name comes from the service's answer, not from the text typed, so entering a handle or
    // an address is confirmed with the channel's title, or its id if it has none.
    if (notices)
        notices->show(QStringLiteral("Added ") + channelName(*added));
}

// ---- other screens, help and test alerts ----------------------------------------------------------------

void PeltaroAdminScreen::openPattern(const PeltaAdminChannel& channel)
{
    // The client and the preferences are lent by reference; this screen keeps ownership of the
    // client, and the pattern screen sends its calls through the same one.
    openChannelPatternScreen(this, *client_, prefs_, channel);
}

void PeltaroAdminScreen::openDonations(const PeltaAdminChannel& channel)
{
    openChannelDonationsScreen(this, *client_, channel);
}

void PeltaroAdminScreen::showHelp()
{
    auto* content = new QScrollArea;
    content->setObjectName(QStringLiteral("consoleHelp"));
    content->setWidgetResizable(true);
    content->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("What the numbers mean"), inner);
    QFont font = heading->font();
    font.setPixelSize(18);
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);
    // The texts contain curly quotes and are held as UTF-8 bytes, hence fromUtf8() below, which
    // decodes them as such.
    const std::pair<const char*, const char*> rows[] = {
        { "N on",
            "How many people have switched this channel’s alerts ON. These are the users who’ll be notified "
            "when it "
            "goes live (the Channels list is sorted by this — most-wanted first)." },
        { "X live seen",
            "How many times the server has caught this channel going live. It’s used to learn each channel’s "
            "habits: "
            "the more often it’s seen live, the more closely it’s watched around its usual times (which is "
            "why a busy "
            "channel can show a tighter refresh like “every 2 min”)." },
        { "X follower(s)",
            "A legacy count from an earlier version — usually 0 now, and not used for alerts. Safe to "
            "ignore." },
        { "every N min (override)",
            "How often the server checks this channel for a live. “(override)” means you’ve pinned a fixed "
            "interval; "
            "tap it to change or clear it and let the server pick automatically based on “live seen”." },
        { "Vetted / Not vetted",
            "A review marker: “Vetted” means you’ve checked this channel is what it claims to be. Channels "
            "you add "
            "yourself start vetted; ones that arrive via an approved user request start un-vetted so you can "
            "give "
            "them a look. It’s informational — tap the chip to toggle it." },
    };
    for (const auto& [label, explanation] : rows)
        column->addWidget(new HelpRow(QString::fromUtf8(label), QString::fromUtf8(explanation), inner));
    column->addStretch(1);
    // Set once the column is complete; the scroll area then owns the rows, and the whole content
    // is handed to the sheet as one widget.
    content->setWidget(inner);
    SheetOptions options;
    // The sheet opens at 60 percent of the available height and can be extended to 90 percent;
    // longer text scrolls inside it.
    options.initialFraction = 0.6;
    options.maxFraction = 0.9;
    options.dragHandle = true;
    // The lambda is a coroutine and takes what it needs as parameters, which are copied into its
    // frame. Captures would live in the lambda object, a temporary destroyed at the end of this
    // statement while the sheet is still open.
    [](QPointer<QWidget> from, QWidget* content, SheetOptions options) -> QCoro::Task<void> {
        co_await showBottomSheet(from, content, options);
    }(this, content, options);
}

QCoro::Task<void> PeltaroAdminScreen::fireTestAlert(TestAlertKind kind)
{
    // Ignores a second press while a test alert is under way, and a press when no channel can be
    // the target.
    if (!target_ || firing_)
        co_return;
    QPointer<PeltaroAdminScreen> self(this);
    const QPointer<NoticeHost> notices = noticeHost();
    // Set before the redraw so that the new card is built knowing that an alert is being sent.
    firing_ = true;
    rebuild();
    PeltaroAdminClient& client = *client_;
    // Copied because the administrator can choose another target during the wait, and setTarget()
    // would then change the field under the request.
    const QString channelId = *target_;
    const QString kindSent = testAlertKindWire(kind);
    PeltaTestAlertResult result;
    const auto fire = [&]() -> QCoro::Task<void> { result = co_await client.fireTestAlert(channelId, kind); };
    const std::optional<QString> failure = co_await failureOf(fire);
    // The result is filled in only on success, so it is read only when there is no failure.
    if (notices)
        notices->show(failure ? QStringLiteral("Fire test alert failed: ") + *failure
                              : testAlertNotice(kindSent, result));
    // Success and failure both pass through here, so a failed alert does not leave the card in its
    // sending state.
    if (isShown(self)) {
        self->firing_ = false;
        self->rebuild();
    }
}

} // namespace corvalis

#include "moc_peltaro_admin_screen.cpp"
