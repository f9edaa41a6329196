/*
 * Draws the channel analytics screen from a handful of state fields: window, rank, view flag,
 * loading flag, error and result. Setters and run() change those fields and then call refresh(),
 * which asks body() for the one view that applies and points the nested page stacks at it. A run
 * goes from startRun() to run(), which suspends on the repository's fetch and stores either an
 * answer or an error. The table and the charts are built lazily from the held result, and serial
 * numbers tell them when theirs is out of date. The widgets must exist before the first refresh(),
 * so the constructor builds them first.
 */
#include "app/features/analytics/channel_analytics_screen.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/core/api/api_client.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/analytics/analytics_charts.h"
#include "app/features/analytics/analytics_format.h"
#include "app/features/analytics/flow_layout.h"
#include "app/features/analytics/video_stats_analytics.h"
#include "app/features/analytics/video_stats_csv.h"
#include "app/features/analytics/video_table.h"
#include "hollin_design/hollin_dropdown.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/router/router.h"
#include "platform/time/clock.h"
#include "platform/ui/busy_button.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QDebug>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// The header's controls in a flow: they ask for one line's width, and wrap only when given less.
class AnalyticsHeaderControls : public QWidget {
public:
    using QWidget::QWidget;

    // Hidden children are left out, so the hint shrinks when refresh() hides the rank row for the
    // charts view. isHidden() is asked rather than isVisible(), because children of a window not
    // yet on screen are not visible but still need their room.
    QSize sizeHint() const override
    {
        int width = 0;
        int height = 0;
        // Direct children only: the label and dropdown inside the rank row are already part of
        // that row's own hint and would be counted twice.
        const QList<QWidget*> shown = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (const QWidget* child : shown) {
            if (child->isHidden())
                continue;
            // The gap is added from the second shown child on: widths 70, 80 and 200 give 70 + 8 +
            // 80 + 8 + 200 = 366.
            width += child->sizeHint().width() + (width > 0 ? 8 : 0);
            height = std::max(height, child->sizeHint().height());
        }
        return { width, height };
    }
};

using analytics_format::fixed;
using analytics_format::groupedInt;
using analytics_format::roundHalfAway;

// The width in pixels at which a favourite's name is cut on its chip.
constexpr int kChipTextWidth = 180;

using hollin::role;
using hollin::scheme;

using analytics_format::pixelFont;

// The label belongs to `parent`. It gets no colour here: a tone is marked by mute() or warn() and
// painted by applyTones().
QLabel* text(const QString& content, int pixels, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(content, parent);
    label->setFont(pixelFont(pixels, weight));
    return label;
}

// Texts in a muted or an error colour; they take the theme's colour again when the look changes.
void mute(QLabel* label) { label->setProperty("analyticsTone", QStringLiteral("muted")); }
// Like mute(), this only records the tone. No colour changes until applyTones() runs over an
// ancestor of the label, so labels made later need a pass of their own, as in showCharts().
void warn(QLabel* label) { label->setProperty("analyticsTone", QStringLiteral("error")); }

// Searches all descendants of `root`, not `root` itself. A label without the property reads as an
// empty tone and keeps its colour. The colours are taken from the scheme at the time of the call,
// so a theme change needs another call.
void applyTones(QWidget* root)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QString tone = label->property("analyticsTone").toString();
        if (tone == u"muted")
            hollin::setTextColour(label, role(scheme().onSurfaceVariant));
        else if (tone == u"error")
            hollin::setTextColour(label, role(scheme().error));
    }
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("hollinDivider"));
    line->setFixedHeight(1);
    return line;
}

QPushButton* chip(const QString& label, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QStringLiteral("analyticsChip"));
    button->setMinimumHeight(32);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A choice chip or segment: the selected one carries a check mark, whatever the look.
QPushButton* choiceChip(const QString& label, QWidget* parent)
{
    QPushButton* button = chip(label, parent);
    button->setCheckable(true);
    // Connected before any caller checks the button, so an initial setChecked(true) also brings
    // the check mark. An unchecked button is given an empty icon name.
    QObject::connect(button, &QPushButton::toggled, button, [button](bool checked) {
        MaterialIcons::setButtonIcon(button, checked ? QStringLiteral("check") : QString());
    });
    return button;
}

// One line of text, cut with an ellipsis to the width it is given; the whole text is its tooltip.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Use this instead of setText(): the label's own text is only the cut form, and the next
    // resize would overwrite a text set directly.
    void setFullText(const QString& full)
    {
        full_ = full;
        setToolTip(full);
        elide();
    }

protected:
    // Cuts again from the whole text, so letters that were lost in a narrow window come back when
    // it widens.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // The width is held at 1 or more, so that a label not yet laid out never asks for a cut to
    // zero or less.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(1, width()))); }

    QString full_;
};

// The card of the charts view that is no chart: a surface with 16 of space inside.
class StatsCard : public QFrame {
public:
    explicit StatsCard(QWidget* parent)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("analyticsStatsCard"));
    }

protected:
    void paintEvent(QPaintEvent*) override { paintCardBackground(this); }
};

// Builds a fixed picture of one analysis: nothing in it updates afterwards, and showCharts() makes
// a new panel for a new result. Every label is a child of the card, so deleting the card frees
// them all.
QWidget* summaryPanel(const ChannelAnalytics& a, QWidget* parent)
{
    auto* card = new StatsCard(parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    column->addWidget(text(QStringLiteral("Key stats"), 16, QFont::Medium, card));
    column->addSpacing(4);

    // Each value is formatted here, once. The top share is a fraction: 0.425 becomes 42.5 and is
    // shown as "42.5%". A median of 1234.5 rounds away from zero to 1235 and is shown as "1,235".
    QList<QPair<QString, QString>> rows {
        { QStringLiteral("Median views"), groupedInt(roundHalfAway(a.medianViews)) },
        { QStringLiteral("Top 10% share of views"), fixed(a.topShare * 100, 1) + u'%' },
        { QStringLiteral("Avg videos / week"), fixed(a.videosPerWeek, 1) },
        { QStringLiteral("Corr: duration ↔ views"), fixed(a.corrDurationViews, 2) },
        { QStringLiteral("Corr: views ↔ likes"), fixed(a.corrViewsLikes, 2) },
        { QStringLiteral("Corr: views ↔ comments"), fixed(a.corrViewsComments, 2) },
        { QStringLiteral("Corr: publish date ↔ views"), fixed(a.corrDateViews, 2) },
    };
    // Without a top video the row is left out altogether rather than shown empty.
    if (a.topVideo)
        rows.append({ QStringLiteral("Top video"),
            a.topVideo->title + QStringLiteral(" · ") + groupedInt(a.topVideo->viewCount) });
    for (const auto& [name, value] : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* nameLabel = text(name, 12, QFont::Normal, card);
        nameLabel->setObjectName(QStringLiteral("statLabel"));
        // Every row is a layout of its own, so only this fixed width lines the values up in a
        // column. A long title wraps beside its name, which stays at the top.
        nameLabel->setFixedWidth(180);
        QLabel* valueLabel = text(value, 14, QFont::DemiBold, card);
        valueLabel->setObjectName(QStringLiteral("statValue"));
        valueLabel->setWordWrap(true);
        row->addWidget(nameLabel, 0, Qt::AlignTop);
        row->addWidget(valueLabel, 1);
        column->addLayout(row);
    }

    column->addSpacing(12);
    column->addWidget(text(QStringLiteral("Length vs performance"), 16, QFont::Medium, card));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    const QStringList headers { QStringLiteral("Length"), QStringLiteral("Videos"),
        QStringLiteral("Avg views"), QStringLiteral("Likes/1k") };
    for (int c = 0; c < headers.size(); ++c) {
        QLabel* header = text(headers[c], 12, QFont::Bold, card);
        header->setObjectName(QStringLiteral("lengthHeader"));
        mute(header);
        grid->addWidget(header, 0, c);
    }
    grid->addWidget(divider(card), 1, 0, 1, 4);
    // Row 0 holds the headers and row 1 the divider across all four columns, so the buckets start
    // at row 2.
    int r = 2;
    for (const LengthBucket& bucket : a.lengthBuckets) {
        const QStringList cells { bucket.label, QString::number(bucket.count),
            groupedInt(roundHalfAway(bucket.avgViews)), fixed(bucket.likesPer1k, 1) };
        for (int c = 0; c < cells.size(); ++c) {
            QLabel* cell = text(cells[c], 13, QFont::Normal, card);
            cell->setObjectName(QStringLiteral("lengthCell"));
            grid->addWidget(cell, r, c);
        }
        ++r;
    }
    // Even columns stretch by 2 and odd ones by 1, so the four share the width as 2:1:2:1, with
    // more room for the length and average views than for the two short numbers.
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, c % 2 == 0 ? 2 : 1);
    column->addLayout(grid);
    return card;
}

} // namespace

QString ChannelAnalyticsScreen::label(Window window)
{
    switch (window) {
    case Window::m1:
        return QStringLiteral("1 month");
    case Window::m3:
        return QStringLiteral("3 months");
    case Window::m6:
        return QStringLiteral("6 months");
    case Window::m12:
        return QStringLiteral("12 months");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new window is not handled.
    return {};
}

// Windows are fixed numbers of days counted back from the present instant, not calendar months: m3
// is 92 days whatever the month. A new window needs a case here, one in label() and a place in the
// chip list of buildControls().
int ChannelAnalyticsScreen::days(Window window)
{
    switch (window) {
    case Window::m1:
        return 31;
    case Window::m3:
        return 92;
    case Window::m6:
        return 183;
    case Window::m12:
        return 366;
    }
    // A value outside the enum counts as three months, the same as the screen's initial window.
    return 92;
}

ChannelAnalyticsScreen::ChannelAnalyticsScreen(
    ApiClient& api, SavedPrefsStore* prefs, Clock& clock, QWidget* parent)
    : ChannelAnalyticsScreen(api, prefs, clock, Options(), parent)
{
}

ChannelAnalyticsScreen::ChannelAnalyticsScreen(
    ApiClient& api, SavedPrefsStore* prefs, Clock& clock, Options options, QWidget* parent)
    : QWidget(parent)
    , api_(api)
    , prefs_(prefs)
    , clock_(clock)
    , options_(options)
{
    // Must come first: rebuildFavourites() and refresh() use the widgets made here without
    // checking for null.
    build();
    if (prefs_)
        connect(
            prefs_, &SavedPrefsStore::favouritesChanged, this, &ChannelAnalyticsScreen::rebuildFavourites);
    rebuildFavourites();
    refresh();
}

ChannelAnalyticsScreen::~ChannelAnalyticsScreen() = default;

void ChannelAnalyticsScreen::build()
{
    const PushedPageFrame frame = framePushedPage(this, QStringLiteral("Channel analytics"));
    auto* column = frame.column;
    titleBar_ = frame.titleBar;
    copyCsv_ = titleBar_->addIconAction(QStringLiteral("content_copy"), QStringLiteral("Copy CSV"));
    copyCsv_->setObjectName(QStringLiteral("copyCsvButton"));
    // copyCsv() never suspends, so the copy is finished by the time the click returns and the task
    // can be dropped.
    connect(copyCsv_, &QToolButton::clicked, this, [this] { copyCsv(); });

    column->addWidget(buildControls());
    column->addWidget(divider(this));
    column->addWidget(buildBody(), 1);
    // Runs last, since it reaches only labels that are already somewhere under this screen.
    applyTones(this);
}

QWidget* ChannelAnalyticsScreen::buildControls()
{
    auto* controls = new QWidget(this);
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    field_ = new QLineEdit(controls);
    field_->setObjectName(QStringLiteral("channelField"));
    field_->setPlaceholderText(QStringLiteral("Channel @handle, URL or id"));
    field_->setMinimumHeight(40);
    // Enter, the Run button and Retry all lead to startRun(), and run() itself turns away a second
    // start while one is loading.
    connect(field_, &QLineEdit::returnPressed, this, &ChannelAnalyticsScreen::startRun);
    row->addWidget(field_, 1);
    runButton_ = new QPushButton(QStringLiteral("Run"), controls);
    runButton_->setObjectName(QStringLiteral("runButton"));
    runButton_->setMinimumHeight(40);
    // In a dialog, an auto-default button would be clicked by Enter on top of the field's own
    // returnPressed.
    runButton_->setDefault(false);
    runButton_->setAutoDefault(false);
    connect(runButton_, &QPushButton::clicked, this, &ChannelAnalyticsScreen::startRun);
    row->addWidget(runButton_);
    column->addLayout(row);

    progress_ = new QProgressBar(controls);
    progress_->setObjectName(QStringLiteral("runProgress"));
    // An empty range makes the bar a moving busy indicator, as no share of the fetch is known in
    // advance.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    column->addWidget(progress_);

    auto* windows = new QHBoxLayout;
    windows->setSpacing(8);
    windows->addWidget(text(QStringLiteral("Window:"), 14, QFont::Normal, controls));
    windowGroup_ = new QButtonGroup(controls);
    windowGroup_->setExclusive(true);
    for (const Window w : { Window::m1, Window::m3, Window::m6, Window::m12 }) {
        QPushButton* button = choiceChip(label(w), controls);
        button->setChecked(w == window_);
        // The button's id is the enum's value, which lets the click handler turn the id back into
        // a Window and setTimeWindow() find the button.
        windowGroup_->addButton(button, int(w));
        windowChips_.append(button);
        windows->addWidget(button);
    }
    // idClicked comes from a person's click and not from setChecked(), so setTimeWindow() can
    // check the button without calling itself again.
    connect(windowGroup_, &QButtonGroup::idClicked, this, [this](int id) { setTimeWindow(Window(id)); });
    windows->addStretch(1);
    column->addLayout(windows);

    favourites_ = new QWidget(controls);
    auto* favouritesColumn = new QVBoxLayout(favourites_);
    favouritesColumn->setContentsMargins(0, 0, 0, 0);
    favouritesColumn->setSpacing(4);
    favouritesHeading_ = text(QStringLiteral("Favourite channels"), 12, QFont::Medium, favourites_);
    mute(favouritesHeading_);
    favouritesColumn->addWidget(favouritesHeading_);
    favouriteChipsBox_ = new QWidget(favourites_);
    // The layout attaches itself to the box; rebuildFavourites() later reaches it through the
    // box's layout().
    new FlowLayout(favouriteChipsBox_, 8);
    favouritesColumn->addWidget(favouriteChipsBox_);
    column->addWidget(favourites_);
    return controls;
}

// Makes three pages: loading, one centred page shared by the error, idle and empty bodies, and the
// result. The result page holds a second stack with the table, the charts and the note that there
// is nothing to chart. refresh() fills in and chooses between them.
QWidget* ChannelAnalyticsScreen::buildBody()
{
    bodyStack_ = new QStackedWidget(this);

    loadingPage_ = new QWidget(bodyStack_);
    auto* loading = new QVBoxLayout(loadingPage_);
    loading->addStretch(1);
    auto* ring = new ProgressRing(loadingPage_, 32);
    loading->addWidget(ring, 0, Qt::AlignHCenter);
    loading->addSpacing(12);
    QLabel* fetching = text(QStringLiteral("Fetching videos + stats…"), 14, QFont::Normal, loadingPage_);
    fetching->setObjectName(QStringLiteral("loadingText"));
    loading->addWidget(fetching, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    bodyStack_->addWidget(loadingPage_);

    centredPage_ = new QWidget(bodyStack_);
    auto* centred = new QVBoxLayout(centredPage_);
    centred->setContentsMargins(32, 24, 32, 24);
    centred->addStretch(1);
    icon_ = new QLabel(centredPage_);
    icon_->setAlignment(Qt::AlignCenter);
    centred->addWidget(icon_, 0, Qt::AlignHCenter);
    centred->addSpacing(12);
    message_ = text(QString(), 14, QFont::Normal, centredPage_);
    message_->setObjectName(QStringLiteral("bodyMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setMaximumWidth(520);
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred between two stretches rather than by an alignment: an aligned wrapped label gets the height
    // of its first guess at a width and is cut off.
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    // The weight of 100 against 1 on either side gives the message nearly all the width until its
    // maximum of 520; beyond that the sides take the rest. With 1000 pixels free it gets 520 and
    // each side 240.
    messageRow->addWidget(message_, 100);
    messageRow->addStretch(1);
    centred->addLayout(messageRow);
    centred->addSpacing(12);
    retry_ = new QPushButton(QStringLiteral("Retry"), centredPage_);
    retry_->setObjectName(QStringLiteral("retryButton"));
    retry_->setMinimumHeight(40);
    connect(retry_, &QPushButton::clicked, this, &ChannelAnalyticsScreen::startRun);
    centred->addWidget(retry_, 0, Qt::AlignHCenter);
    centred->addStretch(1);
    bodyStack_->addWidget(centredPage_);

    resultPage_ = new QWidget(bodyStack_);
    auto* result = new QVBoxLayout(resultPage_);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(0);
    auto* header = new QWidget(resultPage_);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 8, 16, 8);
    headerColumn->setSpacing(6);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    countLine_ = new ElidingLabel(header);
    countLine_->setFont(pixelFont(14, QFont::Medium));
    countLine_->setObjectName(QStringLiteral("countLine"));
    // The label's size hint follows its text, which would keep the row from getting narrower than
    // the line. Ignoring it leaves the width to the layout, and the text is cut to fit.
    countLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(countLine_, 1);
    // The view's segments and the rank picker flow onto a second line where the window is too narrow
    // for them beside the count, rather than squeezing the picker's choice to a few letters.
    auto* controls = new AnalyticsHeaderControls(header);
    // This 8 and the 8 in AnalyticsHeaderControls::sizeHint() belong together: changed alone, the
    // width asked for would no longer match one line of the flow.
    auto* controlsFlow = new FlowLayout(controls, 8);
    // A button group is exclusive by default, so exactly one of the two segments stays checked.
    auto* segments = new QButtonGroup(header);
    tableButton_ = choiceChip(QStringLiteral("Table"), controls);
    chartsButton_ = choiceChip(QStringLiteral("Charts"), controls);
    for (QPushButton* segment : { tableButton_, chartsButton_ }) {
        segments->addButton(segment);
        controlsFlow->addWidget(segment);
    }
    tableButton_->setChecked(true);
    // Listens to clicked, not toggled, so that refresh() can set the checked state from charts_
    // without coming back here.
    connect(tableButton_, &QPushButton::clicked, this, [this] { setChartsView(false); });
    connect(chartsButton_, &QPushButton::clicked, this, [this] { setChartsView(true); });
    // Holds the caption and the dropdown together, so hiding this one widget removes both from the
    // flow.
    rankRow_ = new QWidget(controls);
    auto* rankLayout = new QHBoxLayout(rankRow_);
    rankLayout->setContentsMargins(8, 0, 0, 0);
    rankLayout->setSpacing(6);
    rankLayout->addWidget(text(QStringLiteral("Rank by:"), 13, QFont::Normal, rankRow_));
    rankBox_ = new hollin::HollinDropdown(rankRow_);
    rankBox_->setObjectName(QStringLiteral("rankBox"));
    rankBox_->setAccessibleName(QStringLiteral("Rank by"));
    // As wide as its longest choice: the row's other pieces give way first.
    rankBox_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    for (const VideoRank r : VideoRankX::all)
        rankBox_->addItem(VideoRankX::label(r), int(r));
    connect(rankBox_, &hollin::HollinDropdown::activated, this, [this](int index) {
        // A negative index means no item and falls back to views per day, the rank the screen
        // starts with.
        setRank(index < 0 ? VideoRank::viewsPerDay : VideoRank(rankBox_->itemData(index).toInt()));
    });
    rankLayout->addWidget(rankBox_);
    controlsFlow->addWidget(rankRow_);
    headerRow->addWidget(controls, 0, Qt::AlignVCenter);
    headerColumn->addLayout(headerRow);
    truncatedNote_
        = text(QStringLiteral("Note: hit the fetch cap — the oldest videos in the window may be missing."),
            12, QFont::Normal, header);
    truncatedNote_->setObjectName(QStringLiteral("truncatedNote"));
    truncatedNote_->setWordWrap(true);
    warn(truncatedNote_);
    headerColumn->addWidget(truncatedNote_);
    result->addWidget(header);

    viewStack_ = new QStackedWidget(resultPage_);
    table_ = new QListView(viewStack_);
    table_->setObjectName(QStringLiteral("videoTable"));
    model_ = new VideoTableModel(table_);
    table_->setModel(model_);
    // A view does not own its delegate; the parent given here is what frees it.
    table_->setItemDelegate(new VideoRowDelegate(table_));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setUniformItemSizes(false);
    table_->setResizeMode(QListView::Adjust);
    // Thousands of rows are laid out a batch at a time, so the screen stays responsive.
    table_->setLayoutMode(QListView::Batched);
    table_->setBatchSize(200);
    table_->setMouseTracking(true);
    // The list paints no ground of its own, so what lies behind it shows through.
    table_->viewport()->setAutoFillBackground(false);
    viewStack_->addWidget(table_);

    chartsScroll_ = new QScrollArea(viewStack_);
    chartsScroll_->setObjectName(QStringLiteral("chartsScroll"));
    chartsScroll_->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the scroll area. The area stays empty until
    // showCharts() gives it a widget.
    chartsScroll_->setWidgetResizable(true);
    viewStack_->addWidget(chartsScroll_);

    noChartData_ = new QWidget(viewStack_);
    auto* none = new QVBoxLayout(noChartData_);
    none->addStretch(1);
    noChartIcon_ = new QLabel(noChartData_);
    // The colour is fixed into the pixmap when it is made, so changeEvent() has to make it again
    // for a new theme.
    noChartIcon_->setPixmap(
        MaterialIcons::icon(QStringLiteral("visibility_off"), role(scheme().onSurfaceVariant))
            .pixmap(48, 48));
    none->addWidget(noChartIcon_, 0, Qt::AlignHCenter);
    none->addSpacing(12);
    QLabel* noneText = text(QStringLiteral("No view data to chart (this channel hides its view counts)."), 14,
        QFont::Normal, noChartData_);
    noneText->setObjectName(QStringLiteral("noChartData"));
    noneText->setAlignment(Qt::AlignCenter);
    noneText->setWordWrap(true);
    none->addWidget(noneText, 0, Qt::AlignHCenter);
    none->addStretch(1);
    viewStack_->addWidget(noChartData_);
    result->addWidget(viewStack_, 1);
    bodyStack_->addWidget(resultPage_);
    return bodyStack_;
}

// Throws away all chips and makes them anew. Deleting a button also takes it out of the flow
// layout. Without a store, or after the store is gone, the list is empty and the whole section is
// hidden.
void ChannelAnalyticsScreen::rebuildFavourites()
{
    for (QPushButton* old : std::as_const(favouriteChips_))
        delete old;
    favouriteChips_.clear();
    const QList<FavouriteChannel> favourites = prefs_ ? prefs_->favourites() : QList<FavouriteChannel>();
    favourites_->setVisible(!favourites.isEmpty());
    for (const FavouriteChannel& favourite : favourites) {
        QPushButton* button = chip(QString(), favouriteChipsBox_);
        // The name is measured in the button's own font, which is why the chip is first made
        // without text. The tooltip keeps the full name.
        button->setText(button->fontMetrics().elidedText(favourite.name, Qt::ElideRight, kChipTextWidth));
        button->setToolTip(favourite.name);
        // Copied for the handler, because the list of favourites is gone by the time someone
        // clicks.
        const QString target = favourite.handleOrUrl;
        connect(button, &QPushButton::clicked, this, [this, target] {
            // Keeps the field showing the channel being fetched, since run() would refuse the new
            // one anyway.
            if (loading_)
                return;
            field_->setText(target);
            startRun();
        });
        favouriteChipsBox_->layout()->addWidget(button);
        favouriteChips_.append(button);
    }
    // New chips start enabled; this disables them when the store changes during a run.
    refresh();
}

// The order of the checks matters. A new run or a failed one leaves the earlier result held, so
// loading and error have to be asked before it. Error goes away when the next run starts.
ChannelAnalyticsScreen::Body ChannelAnalyticsScreen::body() const
{
    if (loading_)
        return Body::loading;
    if (error_)
        return Body::error;
    if (!result_)
        return Body::idle;
    if (result_->videos.isEmpty())
        return Body::empty;
    if (!charts_)
        return Body::table;
    // One video with a view count is enough for the charts; only when none has one does the note
    // take their place.
    for (const VideoStat& video : result_->videos) {
        if (video.viewCount)
            return Body::charts;
    }
    return Body::noChartData;
}

// Fetches nothing: the held result stays as it is, and the next run reads window_ for its starting
// time.
void ChannelAnalyticsScreen::setTimeWindow(Window window)
{
    window_ = window;
    if (QAbstractButton* button = windowGroup_->button(int(window)))
        button->setChecked(true);
    refresh();
}

// Orders the held videos anew without fetching: showTable() sees that tableRank_ differs.
// copyCsv() uses the same rank.
void ChannelAnalyticsScreen::setRank(VideoRank rank)
{
    rank_ = rank;
    refresh();
}

void ChannelAnalyticsScreen::setChartsView(bool charts)
{
    charts_ = charts;
    refresh();
}

// Brings every widget in line with the state and may be called at any time after build(), as often
// as wanted. Bodies that need no videos return from the switch; the code after it reads result_
// freely because the remaining three bodies occur only with a result that has videos.
void ChannelAnalyticsScreen::refresh()
{
    const bool hasVideos = result_ && !result_->videos.isEmpty();
    copyCsv_->setVisible(hasVideos);
    setBusy(runButton_, loading_);
    progress_->setVisible(loading_);
    for (QPushButton* button : std::as_const(favouriteChips_))
        button->setEnabled(!loading_);

    const Body state = body();
    const auto centred = [this](const QString& iconName, const QString& content, bool retry) {
        icon_->setPixmap(MaterialIcons::icon(iconName, role(scheme().onSurfaceVariant)).pixmap(48, 48));
        message_->setText(content);
        retry_->setVisible(retry);
        bodyStack_->setCurrentWidget(centredPage_);
    };
    switch (state) {
    case Body::loading:
        bodyStack_->setCurrentWidget(loadingPage_);
        return;
    case Body::error:
        // body() answers error only while error_ holds a text, so it can be read here.
        centred(QStringLiteral("error_outline"), *error_, true);
        return;
    case Body::idle:
        centred(QStringLiteral("query_stats"),
            QStringLiteral("Enter a channel and tap Run to rank its best-performing videos over the chosen "
                           "window, then copy the CSV for a spreadsheet."),
            false);
        return;
    case Body::empty:
        centred(QStringLiteral("search_off"),
            QStringLiteral("No videos found for ")
                + result_->channelTitle.value_or(QStringLiteral("that channel"))
                + QStringLiteral(" in the last ") + label(window_) + u'.',
            false);
        return;
    case Body::table:
    case Body::charts:
    case Body::noChartData:
        break;
    }

    QString count = QString::number(result_->videos.size()) + QStringLiteral(" videos");
    if (result_->channelTitle)
        count += QStringLiteral(" · ") + *result_->channelTitle;
    // countLine_ is declared as a QLabel because ElidingLabel is known only in this file;
    // buildBody() always makes it an ElidingLabel, which the cast depends on.
    static_cast<ElidingLabel*>(countLine_)->setFullText(count);
    tableButton_->setChecked(!charts_);
    chartsButton_->setChecked(charts_);
    // The rank orders the table alone, so the charts view has no use for the picker.
    rankRow_->setVisible(!charts_);
    rankBox_->setCurrentIndex(rankBox_->findData(int(rank_)));
    truncatedNote_->setVisible(result_->truncated);
    bodyStack_->setCurrentWidget(resultPage_);
    if (state == Body::table)
        showTable();
    else if (state == Body::charts)
        showCharts();
    else
        viewStack_->setCurrentWidget(noChartData_);
}

void ChannelAnalyticsScreen::showTable()
{
    // Sorts only for a new result or another rank. Serials start at 0 and the first result gets 1,
    // so the first table is always filled. Switching to the charts and back changes neither, and
    // the model is left alone.
    if (tableSerial_ != resultSerial_ || tableRank_ != rank_) {
        model_->setVideos(VideoRankX::sort(rank_, result_->videos, clock_.now()), clock_.now());
        tableSerial_ = resultSerial_;
        tableRank_ = rank_;
    }
    viewStack_->setCurrentWidget(table_);
}

void ChannelAnalyticsScreen::showCharts()
{
    // Made again from the held videos each time the charts come into view, and for every new result.
    if (chartsSerial_ != resultSerial_ || viewStack_->currentWidget() != chartsScroll_) {
        const ChannelAnalytics analysis = VideoStatsAnalytics::analyse(result_->videos);
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("chartsContent"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(16, 12, 16, 16);
        column->setSpacing(12);
        column->addWidget(summaryPanel(analysis, content));
        column->addWidget(new WeeklyViewsChart(analysis.weeks, content));
        column->addWidget(new CadenceChart(analysis.weeks, content));
        column->addWidget(
            new ViewsScatterChart(analysis.points, VideoStatsAnalytics::kMovingAverageWindow, content));
        column->addWidget(new EngagementChart(analysis.weeks, content));
        column->addStretch(1);
        // The pass made by build() ran before these labels existed, so they get their colours
        // here.
        applyTones(content);
        // takeWidget() hands the old content back to the caller, who has to delete it. The first
        // time it is null, which delete accepts. chartsContent_ is set again just below, so it
        // does not keep pointing at the deleted widget.
        delete chartsScroll_->takeWidget();
        chartsScroll_->setWidget(content);
        chartsContent_ = content;
        chartsSerial_ = resultSerial_;
    }
    viewStack_->setCurrentWidget(chartsScroll_);
}

void ChannelAnalyticsScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Muted and error texts and the icons carry the theme's colours of their own: they follow a new look.
    const bool newLook
        = event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
    // A palette event that arrives while the colours are being set is ignored, so the handler
    // cannot set itself off again.
    if (newLook && !retinting_) {
        retinting_ = true;
        applyTones(this);
        noChartIcon_->setPixmap(
            MaterialIcons::icon(QStringLiteral("visibility_off"), role(scheme().onSurfaceVariant))
                .pixmap(48, 48));
        // The centred page's icon is made in refresh(), so this call gives it the new colour.
        refresh();
        retinting_ = false;
    }
}

// Gives signals a plain slot and drops the task. The coroutine goes on by itself, and run() turns
// failures into state, so no exception is lost with the task.
void ChannelAnalyticsScreen::startRun() { run(); }

void ChannelAnalyticsScreen::notify(const QString& content)
{
    if (NoticeHost* host = NoticeHost::of(this))
        host->show(content);
}

// Runs up to the fetch at once, then returns to the event loop and resumes with the answer.
// Exactly one of an error or a new result is stored, and refresh() is called before any notice is
// shown.
QCoro::Task<void> ChannelAnalyticsScreen::run()
{
    const QString channel = field_->text().trimmed();
    // Nothing suspends between this check and setting loading_, so two starts can never both get
    // through.
    if (channel.isEmpty() || loading_)
        co_return;
    // Made at the first run and kept for later ones.
    if (!repository_)
        repository_ = std::make_shared<VideoStatsRepository>(api_, options_.receiveTimeout);
    field_->clearFocus();
    loading_ = true;
    error_.reset();
    // Must come before the wait: it is what shows the loading page and disables the chips while
    // the fetch is under way.
    refresh();

    // The screen may be destroyed during the wait. This pointer then becomes null, while `this`
    // would dangle.
    QPointer<ChannelAnalyticsScreen> self(this);
    // Kept by this run, so that a screen closed meanwhile takes nothing with it that the fetch still uses.
    const std::shared_ptr<VideoStatsRepository> repository = repository_;
    // For three months this is 92 × 86,400,000,000 = 7,948,800,000,000 microseconds back, far
    // beyond 32 bits, hence the cast before multiplying.
    const Timestamp since = clock_.now().addMicros(-qint64(days(window_)) * kMicrosPerDay);
    std::optional<ChannelVideoStats> answer;
    QString failure;
    // The handlers write only to locals, because the screen may already be gone when the fetch
    // throws. They are tried in order, so an ApiException gives its own message to the user and
    // its fuller text to the log.
    try {
        answer = co_await repository->fetch(channel, since);
    } catch (const ApiException& error) {
        qDebug().noquote() << QStringLiteral("Channel analytics failed: ") + error.toString();
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        qDebug().noquote() << QStringLiteral("Channel analytics failed: ") + failure;
    } catch (...) {
        failure = QStringLiteral("Unknown error");
        qDebug().noquote() << QStringLiteral("Channel analytics failed: ") + failure;
    }
    // Has to stand before the first use of a member after the wait.
    if (!isShown(self))
        co_return;
    loading_ = false;
    if (!answer) {
        error_ = failure;
        refresh();
        notify(QStringLiteral("Analytics failed: ") + failure);
        co_return;
    }
    result_ = std::move(answer);
    // Goes with every change of result_: without it showTable() and showCharts() would take the
    // old views for current ones.
    ++resultSerial_;
    refresh();
    if (result_->videos.isEmpty())
        notify(QStringLiteral("No videos found for that channel in the last ") + label(window_) + u'.');
}

// Works from the state and not from the table, so it gives the same list while the charts are
// showing. The rank and the present time go into the build, so rows follow the chosen order even
// if the table was never drawn in it.
QCoro::Task<void> ChannelAnalyticsScreen::copyCsv()
{
    if (!result_ || result_->videos.isEmpty())
        co_return;
    const QString csv = VideoStatsCsv::build(result_->videos, rank_, clock_.now());
    QGuiApplication::clipboard()->setText(csv);
    if (isShown(this))
        notify(QStringLiteral("CSV copied — paste into Excel or Google Sheets"));
}

} // namespace corvalis

#include "moc_channel_analytics_screen.cpp"
