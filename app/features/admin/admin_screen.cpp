/*
 * Shows the app's accounts with their activity counts, and lets a person search, sort and reload
 * them. The constructor builds all the views at once, stacked on each other; the first show starts
 * load(), which fills the state fields and hands the users to the model. body() derives from those
 * fields which view applies, and redraw() brings the widgets in line with it, so a change of state
 * has to be followed by redraw(). Searching and sorting go through the model alone and ask the
 * backend for nothing.
 */
#include "app/features/admin/admin_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/widgets/header_actions.h"
#include "app/core/widgets/title_bar.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/router/router.h"
#include "platform/time/clock.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QActionGroup>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

using hollin::role;
using hollin::scheme;

// The menu is filled in this order, and setSort() relies on it: sortActions_[i] belongs to
// kSorts[i].
constexpr AdminSort kSorts[] = { AdminSort::lastSignIn, AdminSort::created, AdminSort::name };

// The shared form of the centred views: a large icon above a centred text, and a button when there is one.
QWidget* centredMessage(QWidget* parent, QLabel** icon, QLabel** text)
{
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // This stretch is item 0 of the column; the constructor changes it by that index for the
    // no-match view.
    column->addStretch(1);
    *icon = new QLabel(view);
    column->addWidget(*icon, 0, Qt::AlignHCenter);
    *text = new QLabel(view);
    (*text)->setAlignment(Qt::AlignCenter);
    (*text)->setWordWrap(true);
    (*text)->setTextFormat(Qt::PlainText);
    (*text)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(*text);
    return view;
}

} // namespace

const QString AdminScreen::kForbiddenText
    = QStringLiteral("You’re not authorised to view app users on this account.");

AdminScreen::AdminScreen(ApiClient& api, SavedPrefsStore& prefs, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , repository_(api)
    , prefs_(prefs)
    , clock_(clock)
{
    const PushedPageFrame frame = framePushedPage(this, QStringLiteral("App users"));
    auto* column = frame.column;
    titleBar_ = frame.titleBar;
    refreshButton_ = titleBar_->addIconAction(QStringLiteral("refresh"), QStringLiteral("Refresh"));
    connect(refreshButton_, &QToolButton::clicked, this, &AdminScreen::startLoad);
    titleBar_->addAction(new HeaderActions(prefs_, titleBar_));

    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);

    progress_ = new QWidget(stack_);
    auto* progressLayout = new QVBoxLayout(progress_);
    progressLayout->addWidget(new ProgressRing(progress_, 36), 0, Qt::AlignCenter);
    stack_->addWidget(progress_);

    message_ = centredMessage(stack_, &messageIcon_, &messageText_);
    tryAgain_ = new QPushButton(QStringLiteral("Try again"), message_);
    MaterialIcons::setButtonIcon(tryAgain_, QStringLiteral("refresh"));
    tryAgain_->setProperty("variant", QStringLiteral("filled"));
    connect(tryAgain_, &QPushButton::clicked, this, &AdminScreen::startLoad);
    // The cast holds because centredMessage() gives its view a QVBoxLayout.
    auto* messageColumn = static_cast<QVBoxLayout*>(message_->layout());
    messageColumn->addWidget(tryAgain_, 0, Qt::AlignHCenter);
    // Twice the stretch above the icon, so the message sits higher than the middle: of 300 spare
    // pixels, 100 go above and 200 below.
    messageColumn->addStretch(2);
    stack_->addWidget(message_);

    listPage_ = new QWidget(stack_);
    auto* page = new QVBoxLayout(listPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    summaryHeader_ = new QWidget(listPage_);
    auto* summaryRow = new QHBoxLayout(summaryHeader_);
    summaryRow->setContentsMargins(16, 16, 16, 8);
    // redraw() fills the numbers by position, so these captions and its counts array must keep the
    // same order.
    for (const char* caption : { "Total", "Active 24h", "Active 7d", "Active 30d" }) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(2);
        auto* number = new QLabel(summaryHeader_);
        QFont big = number->font();
        big.setPixelSize(24);
        big.setBold(true);
        number->setFont(big);
        number->setAlignment(Qt::AlignCenter);
        auto* label = new QLabel(QString::fromUtf8(caption), summaryHeader_);
        QFont small = label->font();
        small.setPixelSize(12);
        label->setFont(small);
        label->setAlignment(Qt::AlignCenter);
        cell->addWidget(number);
        cell->addWidget(label);
        summaryRow->addLayout(cell, 1);
        summaryNumbers_.append(number);
        summaryCaptions_.append(label);
    }
    page->addWidget(summaryHeader_);

    auto* filterBar = new QWidget(listPage_);
    auto* filterRow = new QHBoxLayout(filterBar);
    filterRow->setContentsMargins(16, 8, 8, 8);
    filterRow->setSpacing(8);
    search_ = new QLineEdit(filterBar);
    search_->setPlaceholderText(QStringLiteral("Search name or email"));
    search_->addAction(MaterialIcons::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(false);
    connect(search_, &QLineEdit::textChanged, this, &AdminScreen::setQuery);
    filterRow->addWidget(search_, 1);
    sortButton_ = new QToolButton(filterBar);
    sortButton_->setIcon(MaterialIcons::icon(QStringLiteral("sort")));
    sortButton_->setIconSize(QSize(24, 24));
    sortButton_->setToolTip(QStringLiteral("Sort"));
    sortButton_->setAutoRaise(true);
    sortButton_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(sortButton_);
    // An action group is exclusive unless told otherwise, so choosing one order unticks the one
    // before.
    auto* group = new QActionGroup(menu);
    for (AdminSort sort : kSorts) {
        QAction* action = menu->addAction(adminSortLabel(sort));
        action->setCheckable(true);
        action->setChecked(sort == sort_);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, sort] { setSort(sort); });
        sortActions_.append(action);
    }
    sortButton_->setMenu(menu);
    filterRow->addWidget(sortButton_);
    page->addWidget(filterBar);

    auto* divider = new QFrame(listPage_);
    divider->setObjectName(QStringLiteral("hollinDivider"));
    divider->setFixedHeight(1);
    page->addWidget(divider);

    results_ = new QStackedWidget(listPage_);
    list_ = new AdminUserListView(results_);
    model_ = new AdminUserListModel(list_);
    // The model takes its time from the screen's clock, so "last seen" is measured against the
    // clock the screen was given.
    model_->setNow([this] { return clock_.now(); });
    list_->setModel(model_);
    list_->setItemDelegate(new AdminUserDelegate(list_));
    connect(list_, &AdminUserListView::refreshRequested, this, &AdminScreen::startLoad);
    results_->addWidget(list_);
    noMatchView_ = centredMessage(results_, &noMatchIcon_, &noMatch_);
    // Some space above the empty result, so it sits under the search field rather than mid-page.
    static_cast<QVBoxLayout*>(noMatchView_->layout())->setStretch(0, 0);
    // Item 0 was the upper stretch, now set to zero; a fixed 48 pixels goes in before it, and the
    // stretch added last takes the spare height below.
    static_cast<QVBoxLayout*>(noMatchView_->layout())->insertSpacing(0, 48);
    static_cast<QVBoxLayout*>(noMatchView_->layout())->addStretch(1);
    results_->addWidget(noMatchView_);
    page->addWidget(results_, 1);
    stack_->addWidget(listPage_);

    // The keyboard's refresh, where a pointer would pull the list down.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, [this] {
        // Disabling the refresh button does not stop the shortcut, so it checks for itself that no
        // load is running; a second one would write to the same fields.
        if (!loading_)
            startLoad();
    });

    // No message has been shown yet, so recolour() leaves the message icon alone. loading_ starts
    // out true, so redraw() shows the progress ring until the first load ends.
    recolour();
    redraw();
}

AdminScreen::~AdminScreen() = default;

void AdminScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget is shown again each time it comes back into view, and only the first time may start
    // a load by itself.
    if (!started_) {
        started_ = true;
        startLoad();
    }
}

void AdminScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Until the constructor has made the summary header there is nothing to recolour; it calls
    // recolour() itself at its end, when all the views exist.
    if (event->type() == QEvent::PaletteChange && summaryHeader_)
        recolour();
}

void AdminScreen::recolour()
{
    for (QLabel* number : std::as_const(summaryNumbers_))
        hollin::setTextColour(number, role(scheme().primary));
    for (QLabel* caption : std::as_const(summaryCaptions_))
        hollin::setTextColour(caption, role(scheme().onSurfaceVariant));
    const QColor muted = role(scheme().onSurfaceVariant);
    if (!messageIconName_.isEmpty())
        messageIcon_->setPixmap(MaterialIcons::icon(messageIconName_, muted).pixmap(48, 48));
    noMatchIcon_->setPixmap(MaterialIcons::icon(QStringLiteral("search_off"), muted).pixmap(48, 48));
    // The delegate reads the scheme's colours as it paints, so a repaint is enough for the tiles.
    list_->viewport()->update();
}

// The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on without
// it. The failures are caught inside load(), so nothing is lost by not awaiting it.
void AdminScreen::startLoad() { load(); }

// Clears the outcome of the last load, collects the users into a list of its own, then asks for
// the summary, and only at the end writes the result to the screen. The model keeps its old rows
// until then. After a failure the pages already fetched are still stored, but body() puts the
// refusal or the error before the list. An earlier summary stays when no new one arrives.
QCoro::Task<void> AdminScreen::load()
{
    // The screen can be deleted during any co_await below. This pointer turns null then, and no
    // member may be touched after a suspension before it has been checked.
    QPointer<AdminScreen> self(this);
    loading_ = true;
    error_.reset();
    forbidden_ = false;
    redraw();

    users_.clear();
    std::optional<AdminSummary> summary;
    QList<AdminUser> fetched;
    // The load's own copy of the repository: the screen (and its member) can be gone when a page arrives,
    // and the next page or the summary must not be asked through freed memory.
    AdminRepository repository = repository_;
    try {
        std::function<bool()> wanted = [self] { return !self.isNull(); };
        // `fetched` lives in this coroutine's frame, not in the screen, so pages can still be
        // appended to it after the screen has gone.
        co_await repository.fetchAllUsers(fetched, std::move(wanted));
        // fetchAllUsers() also returns normally when `wanted` ends it early, so the summary must
        // not be asked for before this check.
        if (!self)
            co_return;
        summary = co_await repository.fetchSummary();
    } catch (const ApiException& failure) {
        if (self) {
            // A 403 is kept apart from the other failures because its view offers no "Try again".
            if (failure.statusCode() == 403)
                forbidden_ = true;
            else
                error_ = failure.message();
        }
    } catch (const std::exception& failure) {
        if (self)
            error_ = QStringLiteral("Could not load users: ") + QString::fromUtf8(failure.what());
    } catch (...) {
        if (self)
            error_ = QStringLiteral("Could not load users: unknown error");
    }
    // The catch blocks end up here too, so the screen is checked once more before its members are
    // written.
    if (!self)
        co_return;
    users_ = std::move(fetched);
    if (summary)
        summary_ = summary;
    model_->setUsers(users_);
    loading_ = false;
    redraw();
}

// Reads the rows back from the model, so the result matches the list on show, order included.
QList<AdminUser> AdminScreen::visible() const
{
    QList<AdminUser> shown;
    const AdminUserListModel& model = *model_;
    for (int row = 0; row < model.rowCount(); ++row)
        shown.append(model.userAt(row));
    return shown;
}

void AdminScreen::setQuery(const QString& text)
{
    query_ = text;
    // Needed when the query comes from code rather than from typing. The nested call finds the
    // field already equal to the text and goes no deeper; the outer call then filters once more
    // with the same result.
    if (search_->text() != text)
        search_->setText(text); // comes back here through textChanged
    model_->setFilter(query_, sort_);
    redraw();
}

void AdminScreen::setSort(AdminSort sort)
{
    sort_ = sort;
    // setChecked() does not emit triggered, so ticking the menu here does not lead back into
    // setSort().
    for (qsizetype i = 0; i < sortActions_.size(); ++i)
        sortActions_[i]->setChecked(kSorts[i] == sort);
    model_->setFilter(query_, sort_);
    redraw();
}

// The order of the checks matters. A failed load can leave some users behind, so the failures are
// tested before the list, and loading comes first because load() empties users_ while it runs.
AdminScreen::Body AdminScreen::body() const
{
    if (loading_)
        return Body::loading;
    if (forbidden_)
        return Body::forbidden;
    if (error_)
        return Body::error;
    if (users_.isEmpty())
        return Body::empty;
    return Body::list;
}

void AdminScreen::redraw()
{
    refreshButton_->setEnabled(!loading_);
    const Body shown = body();
    switch (shown) {
    // Returns at once: the message view and the list keep their old contents unseen until the load
    // ends.
    case Body::loading:
        stack_->setCurrentWidget(progress_);
        return;
    case Body::forbidden:
        messageIconName_ = QStringLiteral("lock");
        messageText_->setText(kForbiddenText);
        tryAgain_->hide();
        break;
    case Body::error:
        messageIconName_ = QStringLiteral("error_outline");
        messageText_->setText(*error_);
        tryAgain_->show();
        break;
    case Body::empty:
        messageIconName_ = QStringLiteral("group");
        messageText_->setText(QStringLiteral("No users yet."));
        tryAgain_->hide();
        break;
    case Body::list:
        break;
    }
    if (shown != Body::list) {
        messageIcon_->setPixmap(
            MaterialIcons::icon(messageIconName_, role(scheme().onSurfaceVariant)).pixmap(48, 48));
        stack_->setCurrentWidget(message_);
        return;
    }
    summaryHeader_->setVisible(summary_.has_value());
    if (summary_) {
        // The same order as the captions in the constructor.
        const qint64 counts[]
            = { summary_->total, summary_->active24h, summary_->active7d, summary_->active30d };
        for (int i = 0; i < 4; ++i)
            summaryNumbers_[i]->setText(QString::number(counts[i]));
    }
    // body() has already ruled out an empty users_, so no rows here means that the search let
    // nobody through.
    if (model_->rowCount() == 0) {
        // The query is quoted as typed, spaces included. The label is set to plain text, so "<b>"
        // appears as those three characters.
        noMatch_->setText(QStringLiteral("No users match “") + query_ + QStringLiteral("”."));
        results_->setCurrentWidget(noMatchView_);
    } else {
        results_->setCurrentWidget(list_);
    }
    stack_->setCurrentWidget(listPage_);
}

} // namespace corvalis

#include "moc_admin_screen.cpp"
