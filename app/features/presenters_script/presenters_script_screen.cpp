/*
 * Shows an imported caption file as a list of timed lines that can be searched and copied, or an
 * idle page with the import button and recent scripts. An import ends in apply(), which fills the
 * model, and clear() empties it; both set state_ and then call refresh(), which redraws the
 * widgets from state_, query_ and the model. Typed text goes through the debouncer to onSearch()
 * and on to the model, whose queryApplied signal calls refresh() again once the filter is in
 * place. Recent cards follow the store's change signal rather than the import itself.
 */
#include "app/features/presenters_script/presenters_script_screen.h"

#include "app/chat/prefs/recent_script.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/core/nav/app_nav_drawer.h"
#include "app/core/widgets/header_actions.h"
#include "app/core/widgets/search_debouncer.h"
#include "app/core/widgets/search_field.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/presenters_script/script_cue_list.h"
#include "app/features/presenters_script/script_cue_view.h"
#include "app/features/presenters_script/script_widgets.h"
#include "hollin_design/hollin_themes.h"
#include "platform/file_picker/file_picker.h"
#include "platform/icons/material_icons.h"
#include "platform/time/clock.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"

#include <QAction>
#include <QClipboard>
#include <QDebug>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

const QString kPath = QStringLiteral("/script");
const QString kScriptIcon = QStringLiteral("subject");
// The widest the idle page's column may grow, in pixels; on a narrower window it shrinks with the
// page.
constexpr int kIdleWidth = 520;

// Plain text format keeps Qt from guessing that a string holds markup, so characters such as <
// show as they are.
QLabel* wrappedLabel(const QString& text, int pixelSize, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

// A one-line label that cuts its text with an ellipsis to the width it is given.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A minimum width of zero lets a layout squeeze the label below the length of its text; the
    // height stays that of QLabel.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    // Asking for no width keeps a long name from widening its parent. The label therefore has to
    // sit where the layout gives it spare width, or nothing of it shows.
    QSize sizeHint() const override { return QSize(0, QLabel::sizeHint().height()); }

protected:
    // The text is cut at paint time to the current width, so text() keeps the full string and a
    // resize needs no recalculation. The base paint is not called, as it would draw the uncut text
    // over this one.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
            fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

// With a query, 3 matches in 120 lines give "3 of 120 lines match". Without one the visible count
// is ignored and the text is "120 lines · " followed by the format's label, or by nothing when
// there is no format.
QString summaryText(
    qsizetype visible, qsizetype all, const QString& query, std::optional<ScriptFormat> format)
{
    if (!query.isEmpty())
        return QStringLiteral("%1 of %2 lines match").arg(visible).arg(all);
    return QStringLiteral("%1 lines · %2").arg(all).arg(format ? scriptFormatLabel(*format) : QString());
}

// Does nothing when no notice host is found for the screen, so callers need not check for one.
void notify(QWidget* screen, const QString& text)
{
    if (NoticeHost* notices = NoticeHost::of(screen))
        notices->show(text);
}

// The store's write runs on its own; a failure is only logged, as nothing on screen depends on it.
QCoro::Task<void> recordRecent(SavedPrefsStore& store, RecentScript script)
{
    // The caller drops the returned task, so an exception has to end here: nobody awaits it. The
    // script is taken by value to live in the coroutine's frame across the wait, while the store
    // is only referenced and must outlive the write.
    try {
        co_await store.recordRecentScript(std::move(script));
    } catch (const std::exception& error) {
        qDebug().noquote() << "[script] could not remember the script:" << error.what();
    } catch (...) {
        qDebug().noquote() << "[script] could not remember the script";
    }
}

// The name is a copy for the same reason as in recordRecent(): the card and the connection that
// held it may be gone before the store has finished.
QCoro::Task<void> forgetRecent(SavedPrefsStore& store, QString name)
{
    try {
        co_await store.removeRecentScript(std::move(name));
    } catch (const std::exception& error) {
        qDebug().noquote() << "[script] could not forget the script:" << error.what();
    } catch (...) {
        qDebug().noquote() << "[script] could not forget the script";
    }
}

} // namespace

// ---- recent script card

RecentScriptCard::RecentScriptCard(const RecentScript& script, QWidget* parent)
    : QFrame(parent)
    , name_(script.name)
{
    setObjectName(QStringLiteral("recentScriptCard"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(16);
    row->addWidget(iconLabel(kScriptIcon, 24, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    nameLabel_ = new ElidedLabel(script.name, this);
    nameLabel_->setObjectName(QStringLiteral("recentScriptName"));
    QFont nameFont = nameLabel_->font();
    nameFont.setPixelSize(16);
    nameLabel_->setFont(nameFont);
    texts->addWidget(nameLabel_);
    detailLabel_ = new QLabel(detailText(script), this);
    detailLabel_->setObjectName(QStringLiteral("recentScriptDetail"));
    QFont detailFont = detailLabel_->font();
    detailFont.setPixelSize(14);
    detailLabel_->setFont(detailFont);
    texts->addWidget(detailLabel_);
    // The stretch hands the text column all the width the icon and button leave over, which the
    // name label depends on because its own size hint is zero wide.
    row->addLayout(texts, 1);
    forget_ = new QToolButton(this);
    forget_->setObjectName(QStringLiteral("recentScriptForget"));
    forget_->setAutoRaise(true);
    forget_->setToolTip(QStringLiteral("Forget"));
    forget_->setIcon(MaterialIcons::icon(QStringLiteral("close")));
    forget_->setIconSize(QSize(18, 18));
    row->addWidget(forget_);
    // A completed click on the button is accepted by the button and does not travel on to the
    // card's mouseReleaseEvent(), so forgetting a script does not also emit clicked().
    connect(forget_, &QToolButton::clicked, this, &RecentScriptCard::forgetClicked);
}

// Gives "42 lines · " and the day, month and year, or just "42 lines" when the stored time cannot
// be parsed. The time is stored in UTC and turned to local time first, so near midnight the day
// shown can differ from the stored one.
QString RecentScriptCard::detailText(const RecentScript& script)
{
    const QString count = QStringLiteral("%1 lines").arg(script.cueCount);
    const std::optional<Timestamp> at = Timestamp::parseIso(script.importedAt);
    if (!at)
        return count;
    return count + QStringLiteral(" · ") + at->toLocal().toQDateTime().toString(QStringLiteral("dd/MM/yyyy"));
}

void RecentScriptCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The release goes to where the press began, even if the pointer has moved away, so the
    // position test lets the user cancel by dragging off the card.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void RecentScriptCard::paintEvent(QPaintEvent*)
{
    // Colours are read at every paint, so a theme change needs no more than a repaint.
    const auto& colours = hollin::HollinThemes::current().colours;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the outline inside the
    // widget. On a card 200 wide the path runs from 0.5 to 199.5 and the stroke covers 0 to 200.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, QColor::fromRgba(colours.surfaceContainer));
    // The tint is a thin layer of the text colour over the fill. It goes down before the outline,
    // which would otherwise be tinted too.
    if (hovered_) {
        QColor hover = QColor::fromRgba(colours.onSurface);
        hover.setAlphaF(0.08);
        painter.fillPath(path, hover);
    }
    painter.setPen(QPen(QColor::fromRgba(colours.outlineVariant), 1));
    painter.drawPath(path);
}

void RecentScriptCard::enterEvent(QEnterEvent* event)
{
    // Moving on to a child such as the forget button sends the card no leave event, so the
    // highlight stays while the pointer is anywhere over the card.
    hovered_ = true;
    update();
    QFrame::enterEvent(event);
}

void RecentScriptCard::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QFrame::leaveEvent(event);
}

// ---- screen

PresentersScriptScreen::PresentersScriptScreen(SavedPrefsStore& store, QWidget* parent)
    : PresentersScriptScreen(store, Options(), parent)
{
}

// A picker or clock left null in the options falls back to the system one. Both are kept as plain
// pointers, so whatever is passed in must outlive the screen.
PresentersScriptScreen::PresentersScriptScreen(SavedPrefsStore& store, Options options, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , picker_(options.picker ? options.picker : &FilePicker::system())
    , clock_(options.clock ? options.clock : &Clock::system())
{
    setObjectName(QStringLiteral("corvalisPage"));
    setAttribute(Qt::WA_StyledBackground);
    setProperty("pageTitle", QStringLiteral("Presenter’s Script"));
    searchDebounce_ = std::make_unique<SearchDebouncer>([this](const QString& query) { onSearch(query); },
        clock_, SearchDebouncer::kMinChars, SearchDebouncer::kDelay);
    // The widgets must exist before the next calls: rebuildRecent() fills recentBox_ and refresh()
    // reads the model and the title bar.
    build();
    connect(&store_, &SavedPrefsStore::recentScriptsChanged, this, &PresentersScriptScreen::rebuildRecent);
    rebuildRecent();
    refresh();
}

PresentersScriptScreen::~PresentersScriptScreen()
{
    // A query still waiting for its pause must not arrive at a screen that is going.
    searchDebounce_->dispose();
}

void PresentersScriptScreen::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    titleBar_ = new TitleBar(QString(), this);
    QToolButton* menu
        = titleBar_->setLeadingButton(QStringLiteral("menu"), QStringLiteral("Open navigation menu"));
    connect(menu, &QToolButton::clicked, this, [this] { AppNavDrawer::open(this, kPath); });
    // The title may be a long file name. With no minimum width and an ignored size hint it cannot
    // push the window wider, and changing its text does not change its width, so updateTitle()
    // does not set off another resize.
    QLabel* title = titleBar_->titleLabel();
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->installEventFilter(this);

    searchButton_ = titleBar_->addIconAction(QStringLiteral("search"), QStringLiteral("Search the script"));
    searchButton_->setObjectName(QStringLiteral("scriptSearchButton"));
    connect(searchButton_, &QToolButton::clicked, this, &PresentersScriptScreen::toggleSearch);
    copyButton_
        = titleBar_->addIconAction(QStringLiteral("content_copy"), QStringLiteral("Copy the whole script"));
    copyButton_->setObjectName(QStringLiteral("scriptCopyButton"));
    connect(copyButton_, &QToolButton::clicked, this, &PresentersScriptScreen::copyAll);
    importAnotherButton_
        = titleBar_->addIconAction(QStringLiteral("file_open"), QStringLiteral("Import another"));
    importAnotherButton_->setObjectName(QStringLiteral("scriptImportAnotherButton"));
    connect(importAnotherButton_, &QToolButton::clicked, this, &PresentersScriptScreen::importScript);
    closeButton_ = titleBar_->addIconAction(QStringLiteral("close"), QStringLiteral("Close this script"));
    closeButton_->setObjectName(QStringLiteral("scriptCloseButton"));
    connect(closeButton_, &QToolButton::clicked, this, &PresentersScriptScreen::clear);
    titleBar_->addAction(new HeaderActions(store_, titleBar_));
    column->addWidget(titleBar_);

    // Both pages are built once and kept; refresh() merely switches between them.
    views_ = new QStackedWidget(this);
    idleView_ = buildIdleView();
    loadedView_ = buildLoadedView();
    views_->addWidget(idleView_);
    views_->addWidget(loadedView_);
    column->addWidget(views_, 1);
}

QWidget* PresentersScriptScreen::buildIdleView()
{
    // Created without a parent because the stacked widget takes ownership when build() adds the
    // page.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scriptIdleView"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(24, 32, 24, 32);
    auto* body = new QWidget(page);
    body->setMaximumWidth(kIdleWidth);
    centring->addStretch(1);
    // The large factor gives the body nearly all the width until it reaches its maximum, after
    // which the side stretches share the rest. Of 1200 pixels between the margins, the body takes
    // 520 and each side gets 340.
    centring->addWidget(body, 100);
    centring->addStretch(1);

    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(iconLabel(kScriptIcon, 64, body), 0, Qt::AlignHCenter);
    auto* heading = wrappedLabel(QStringLiteral("Presenter’s Script"), 24, body);
    heading->setObjectName(QStringLiteral("scriptIdleHeading"));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto* intro = wrappedLabel(
        QStringLiteral(
            "Read a video’s spoken words as a timestamped script you can scroll, search and copy. "
            "Download the captions yourself with yt-dlp, then load the file — it never leaves your "
            "device."),
        14, body);
    intro->setAlignment(Qt::AlignHCenter);
    column->addWidget(intro);
    column->addSpacing(8);
    importButton_ = new QPushButton(QStringLiteral("Import a script…"), body);
    MaterialIcons::setButtonIcon(importButton_, QStringLiteral("file_open"));
    importButton_->setObjectName(QStringLiteral("scriptImportButton"));
    importButton_->setMinimumHeight(40);
    connect(importButton_, &QPushButton::clicked, this, &PresentersScriptScreen::importScript);
    column->addWidget(importButton_, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    recentBox_ = new QWidget(body);
    recentColumn_ = new QVBoxLayout(recentBox_);
    recentColumn_->setContentsMargins(0, 0, 0, 0);
    recentColumn_->setSpacing(8);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addWidget(iconLabel(QStringLiteral("history"), 20, recentBox_));
    recentHeading_ = new QLabel(QStringLiteral("Recent scripts"), recentBox_);
    recentHeading_->setObjectName(QStringLiteral("scriptRecentHeading"));
    QFont headingFont = recentHeading_->font();
    headingFont.setPixelSize(16);
    headingFont.setWeight(QFont::Medium);
    recentHeading_->setFont(headingFont);
    headingRow->addWidget(recentHeading_, 1);
    // The heading stays on top because rebuildRecent() only appends its cards to this column.
    recentColumn_->addLayout(headingRow);
    column->addWidget(recentBox_);
    column->addStretch(1);

    scroll->setWidget(page);
    return scroll;
}

QWidget* PresentersScriptScreen::buildLoadedView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("scriptLoadedView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    searchRow_ = new QWidget(view);
    auto* searchLayout = new QHBoxLayout(searchRow_);
    searchLayout->setContentsMargins(16, 8, 16, 8);
    searchBox_ = new QLineEdit(searchRow_);
    searchBox_->setObjectName(QStringLiteral("scriptSearchBox"));
    searchBox_->setPlaceholderText(QStringLiteral("Find in the script (min 3 letters)"));
    searchBox_->setMinimumHeight(40);
    clearAction_ = addSearchFieldActions(searchBox_);
    connect(clearAction_, &QAction::triggered, this, &PresentersScriptScreen::clearSearchBox);
    // What the user types; the screen's own emptying of the box is no search.
    connect(searchBox_, &QLineEdit::textEdited, this,
        [this](const QString& text) { searchDebounce_->onChanged(text); });
    searchLayout->addWidget(searchBox_);
    searchRow_->hide();
    column->addWidget(searchRow_);

    auto* summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(16, 8, 16, 8);
    summaryRow->setSpacing(8);
    summaryRow->addWidget(iconLabel(kScriptIcon, 16, view));
    summary_ = new QLabel(view);
    summary_->setObjectName(QStringLiteral("scriptSummary"));
    QFont summaryFont = summary_->font();
    summaryFont.setPixelSize(12);
    summary_->setFont(summaryFont);
    summaryRow->addWidget(summary_, 1);
    column->addLayout(summaryRow);
    auto* divider = new QFrame(view);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setObjectName(QStringLiteral("hollinDivider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);

    lines_ = new QStackedWidget(view);
    model_ = new ScriptCueModel(this);
    // Filtering may finish after onSearch() has already redrawn, so the count and the no-match
    // page are brought up to date again when the model reports the query applied.
    connect(model_, &ScriptCueModel::queryApplied, this, &PresentersScriptScreen::refresh);
    // Measures only the rows it shows, so a script of any length shows and filters at once.
    list_ = new ScriptCueView(lines_);
    list_->setObjectName(QStringLiteral("scriptCueList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setModel(model_);
    delegate_ = new ScriptCueDelegate(list_);
    list_->setItemDelegate(delegate_);
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    connect(
        list_, &ScriptCueView::clicked, this, [this](const QModelIndex& index) { copyLine(index.row()); });
    lines_->addWidget(list_);
    noMatch_ = new QLabel(lines_);
    noMatch_->setObjectName(QStringLiteral("scriptNoMatch"));
    noMatch_->setAlignment(Qt::AlignCenter);
    noMatch_->setWordWrap(true);
    // The message quotes what the user typed, so a search for "<b>" has to show as those
    // characters and not as markup.
    noMatch_->setTextFormat(Qt::PlainText);
    lines_->addWidget(noMatch_);
    column->addWidget(lines_, 1);
    return view;
}

QString PresentersScriptScreen::title() const
{
    return state_ == State::loaded && fileName_ ? *fileName_ : QStringLiteral("Presenter’s Script");
}

// The label holds a shortened copy cut to its present width, so the full name is always taken from
// title() and offered as a tooltip while a script is loaded.
void PresentersScriptScreen::updateTitle()
{
    QLabel* label = titleBar_->titleLabel();
    const QString full = title();
    label->setToolTip(state_ == State::loaded ? full : QString());
    label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, label->width())));
}

bool PresentersScriptScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The label already has its new width when the resize event arrives, so the title can be cut
    // again here. The event is passed on and the label still handles it.
    if (watched == titleBar_->titleLabel() && event->type() == QEvent::Resize)
        updateTitle();
    return QWidget::eventFilter(watched, event);
}

void PresentersScriptScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A font change can arrive before build() has made the delegate, hence the test. Row heights
    // measured with the old font are dropped before the new layout asks for them.
    if (event->type() == QEvent::FontChange && delegate_) {
        delegate_->forgetHeights();
        list_->doItemsLayout();
    }
}

// Replaces every card with a fresh one from the store's present list and hides the whole section,
// heading included, when that list is empty.
void PresentersScriptScreen::rebuildRecent()
{
    for (RecentScriptCard* card : std::as_const(recentCards_))
        delete card;
    recentCards_.clear();
    const QList<RecentScript> scripts = store_.recentScripts();
    recentBox_->setVisible(!scripts.isEmpty());
    for (const RecentScript& script : scripts) {
        auto* card = new RecentScriptCard(script, recentBox_);
        // The list is local to this call, so the handler needs its own copy of the name.
        const QString name = script.name;
        // The store is given a name, a line count and a time, not the text, so choosing a recent
        // script starts the import again for the user to pick the file.
        connect(card, &RecentScriptCard::clicked, this, &PresentersScriptScreen::importScript);
        connect(card, &RecentScriptCard::forgetClicked, this, [this, name] { forgetRecent(store_, name); });
        recentColumn_->addWidget(card);
        recentCards_.append(card);
    }
}

// Changes none of the screen's own state, so it can be called after any change and as often as
// needed. Whoever changes state_, query_ or searchOpen_ has to call it afterwards.
void PresentersScriptScreen::refresh()
{
    const bool loaded = state_ == State::loaded;
    const bool searching = !query_.isEmpty();
    views_->setCurrentWidget(loaded ? loadedView_ : idleView_);
    for (QToolButton* button : { searchButton_, copyButton_, importAnotherButton_, closeButton_ })
        button->setVisible(loaded);
    const QString searchIcon = searching ? QStringLiteral("search_off") : QStringLiteral("search");
    titleBar_->setIconName(searchButton_, searchIcon);
    searchButton_->setProperty("iconName", searchIcon);
    copyButton_->setToolTip(
        searching ? QStringLiteral("Copy matching lines") : QStringLiteral("Copy the whole script"));
    searchRow_->setVisible(loaded && searchOpen_);
    // The lines shown are those of the model's query, which a search over a large script reaches a moment
    // after the query itself.
    const qsizetype visible = model_->rowCount();
    summary_->setText(summaryText(visible, model_->cues().size(), model_->query(), format_));
    noMatch_->setText(QStringLiteral("No lines match “%1”.").arg(model_->query()));
    // The cast gives both branches one type, as a label pointer and a view pointer do not convert
    // to each other.
    lines_->setCurrentWidget(visible == 0 ? static_cast<QWidget*>(noMatch_) : list_);
    updateTitle();
}

// ---- actions

QCoro::Task<void> PresentersScriptScreen::importScript()
{
    // The screen may be closed while the file picker is open. After the wait, no member is touched
    // until isShown(self) has passed, and the guarded pointer rather than this is what gets
    // tested.
    QPointer<PresentersScriptScreen> self(this);
    try {
        std::optional<ScriptImport> imported = co_await PresentersScriptImportFlow::run(this, *picker_);
        // A cancelled "Import another" leaves the script that is loaded as it was.
        if (!imported || !isShown(self))
            co_return;
        apply(std::move(*imported));
    } catch (const std::exception& error) {
        qDebug().noquote() << "[script] import failed:" << error.what();
    } catch (...) {
        qDebug().noquote() << "[script] import failed";
    }
}

void PresentersScriptScreen::apply(ScriptImport imported)
{
    // Counted first, because the cues are moved into the model below and the count is still needed
    // for the recent entry.
    const qsizetype count = imported.cues.size();
    state_ = State::loaded;
    fileName_ = imported.fileName;
    format_ = imported.format;
    // The old query and row heights belong to the previous script, so they go before the new cues
    // arrive; otherwise the new script would open filtered by the last search.
    closeSearch();
    delegate_->forgetHeights();
    model_->setCues(std::move(imported.cues));
    // A new script starts at its first line.
    list_->scrollToTop();
    refresh();
    // The task is not awaited, so the script is on screen whether or not the write succeeds. The
    // file name was copied above, not moved, and is still whole here.
    recordRecent(store_, RecentScript { imported.fileName, qint64(count), clock_->now().toUtc().toIso() });
}

// Returns to the idle page and empties the model; the list of recent scripts is left alone.
void PresentersScriptScreen::clear()
{
    state_ = State::idle;
    fileName_.reset();
    format_.reset();
    closeSearch();
    delegate_->forgetHeights();
    model_->setCues({});
    refresh();
}

void PresentersScriptScreen::toggleSearch()
{
    // Closing drops the query as well, so the full script comes back. Opening filters nothing
    // until the user types.
    if (searchOpen_) {
        closeSearch();
        refresh();
        return;
    }
    searchOpen_ = true;
    refresh();
    searchBox_->setFocus();
}

// Closing forgets the debouncer's last query too, so typing the same text after reopening filters again.
void PresentersScriptScreen::closeSearch()
{
    searchOpen_ = false;
    // Reset first, so that a query still waiting cannot arrive after the search is closed. Nothing
    // is redrawn by this method itself; its callers refresh once they have finished their own
    // changes.
    searchDebounce_->reset();
    searchBox_->clear();
    query_.clear();
    model_->setQuery(QString());
}

void PresentersScriptScreen::clearSearchBox()
{
    searchDebounce_->reset();
    searchBox_->clear();
    // Goes straight to onSearch() so the full script returns without the typing pause. The search
    // row stays open, unlike in closeSearch().
    onSearch(QString());
}

void PresentersScriptScreen::onSearch(const QString& query)
{
    // A null and an empty QString compare equal, so clearing a search that is already empty stops
    // here.
    if (query == query_)
        return;
    query_ = query;
    model_->setQuery(query_);
    // Updates the icon and tooltip from query_ at once, even if the model still shows the lines of
    // the previous query.
    refresh();
}

void PresentersScriptScreen::copyAll()
{
    const QList<ScriptCue> visible = model_->visibleCues();
    // Asks the model for its query instead of using query_, which may be ahead of it, so the
    // notice describes the lines that were really copied.
    const bool matching = !model_->query().isEmpty();
    QGuiApplication::clipboard()->setText(copyAllText(visible));
    if (!isShown(this))
        return;
    notify(this,
        QStringLiteral("Copied %1 lines (%2).")
            .arg(visible.size())
            .arg(matching ? QStringLiteral("matching lines") : QStringLiteral("script")));
}

void PresentersScriptScreen::copyLine(int row)
{
    // The row counts within the lines now shown, not within the whole script: with 5 matches, 0 to
    // 4 are valid. An invalid index has row -1 and is turned away here.
    if (row < 0 || row >= model_->rowCount())
        return;
    QGuiApplication::clipboard()->setText(model_->cueAt(row).copyText());
    notify(this, QStringLiteral("Line copied"));
}

} // namespace corvalis

#include "moc_presenters_script_screen.cpp"
