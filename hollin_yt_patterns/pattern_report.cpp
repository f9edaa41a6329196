/*
 * Builds the report on when a channel goes live, uploads and announces, with its status tiles and
 * recent activity. PatternReportPlan::make settles which counts to show and shifts them to local
 * time; rebuild then turns the plan and the stored pattern into a fresh widget tree under
 * content_, worded by the static text helpers. The constructor, setData and a palette change all
 * end in rebuild, so content is replaced rather than updated in place. The query methods at the
 * end read the tree back largely by object names and dynamic properties, which must therefore
 * match what rebuild sets.
 */
#include "hollin_yt_patterns/pattern_report.h"

#include "hollin_design/hollin_themes.h"
#include "hollin_yt_patterns/histogram_localise.h"
#include "hollin_yt_patterns/live_heatmap.h"
#include "hollin_yt_patterns/pattern_palette.h"
#include "hollin_yt_patterns/pattern_widgets.h"
#include "platform/icons/material_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvalis::patterns {

namespace {

using hollin::HollinTheme;
using hollin::HollinThemes;

QColor role(QRgb value) { return HollinTheme::colour(value); }
const hollin::GeneratedScheme& scheme() { return HollinThemes::current().colours; }

QString plural(qint64 count, const char* word)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(word) + (count == 1 ? "" : "s");
}

// The label starts without a parent and is owned by the content once a layout takes it.
// sectionTitles() finds it by its object name, and the learning heading, made here too, therefore
// appears in that list.
QLabel* sectionTitle(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("reportTitle"));
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(16);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// The text colour is read from the scheme once, here, so the label keeps it until rebuild makes a
// new one. A caller that gives the label another object name takes it out of what notes() returns.
QLabel* note(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("reportNote"));
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->setWordWrap(true);
    hollin::setTextColour(label, role(scheme().onSurfaceVariant));
    return label;
}

struct EventKind {
    const char* icon;
    QRgb dark;
    QRgb light;
    const char* title;
};

// Any kind other than "scheduled" and "upload" is shown as a live stream, including texts this
// code doesn't know.
EventKind eventKind(const PatternEvent& event)
{
    if (event.isScheduled())
        return { "schedule", 0xFFD97706, 0xFFD97706, "Scheduled stream" };
    if (event.isUpload())
        return { "upload", 0xFF3B82F6, 0xFF2563EB, "Upload" };
    return { "sensors", 0xFFEF4444, 0xFFDC2626, "Live stream" };
}

} // namespace

// ---- the plan ---------------------------------------------------------------------------------------

QString PatternReportPlan::liveTitle() const
{
    // Follows usesRecent and not the chosen window, so the title matches the counts drawn when the
    // report falls back to all time.
    return usesRecent ? QStringLiteral("When they go live — last 30 days")
                      : QStringLiteral("When they go live — all time");
}

QList<SlotClass> PatternReportPlan::legendClasses() const
{
    QList<SlotClass> keys { SlotClass::tight };
    // Its key appears only when some slot has this class, while the other four are listed
    // regardless; unknown has no key.
    if (localCadence && localCadence->contains(SlotClass::upload))
        keys.append(SlotClass::upload);
    keys.append({ SlotClass::defaultRate, SlotClass::relaxed, SlotClass::asleep });
    return keys;
}

// The number of recent lives alone decides the source for all three histograms, so uploads and
// announcements switch to recent figures together with the lives. With one live fewer than
// kMinObservations inside the window, recent30 falls back to the service's all-time figures and
// sets recentTooFew, which rebuild explains above the heatmap.
PatternReportPlan PatternReportPlan::make(
    const ChannelPattern& pattern, PatternWindow window, const Timestamp& now, int offsetMinutes)
{
    PatternReportPlan plan;
    // The cast widens the count before the multiplication, which brings it to microseconds in 64
    // bits.
    const Timestamp since = now.addMicros(-qint64(kRecentWindow.count()) * 1'000'000);
    const qint64 recentLive = recentLiveCount(pattern.events, since);
    plan.usesRecent = window == PatternWindow::recent30 && recentLive >= kMinObservations;
    plan.recentTooFew = window == PatternWindow::recent30 && !plan.usesRecent;
    if (plan.usesRecent) {
        plan.liveCounts = toLocalHistogram(recentLiveHistogramUtc(pattern.events, since), offsetMinutes);
        plan.liveCount = recentLive;
        plan.uploadCounts = toLocalHistogram(recentUploadHistogramUtc(pattern.events, since), offsetMinutes);
        plan.uploadCount = recentUploadCount(pattern.events, since);
        plan.scheduledCounts
            = toLocalHistogram(recentScheduledHistogramUtc(pattern.events, since), offsetMinutes);
        plan.scheduledCount = recentScheduledCount(pattern.events, since);
    } else {
        plan.liveCounts = toLocalHistogram(pattern.liveHistogram, offsetMinutes);
        plan.liveCount = pattern.liveObservations;
        plan.uploadCounts = toLocalHistogram(pattern.uploadHistogram, offsetMinutes);
        plan.uploadCount = pattern.uploadObservations;
        plan.scheduledCounts = toLocalHistogram(pattern.scheduledHistogram, offsetMinutes);
        plan.scheduledCount = pattern.scheduledObservations;
    }
    // The cadence comes from the service and does not depend on the window. It is left unset when
    // none was sent, so localCadence tells "no cadence" from a list of unknown slots.
    if (!pattern.slotCadence.isEmpty())
        plan.localCadence = permuteSlotsToLocal(pattern.slotCadence, offsetMinutes, SlotClass::unknown);
    return plan;
}

// ---- texts ------------------------------------------------------------------------------------------

QString PatternReport::intervalText(qint64 milliseconds)
{
    // Rounding to whole minutes comes first and decides the unit: 90,000 ms shows as "2 min",
    // 3,599,000 ms rounds to 60 and shows as "1 h", and 5,400,000 ms is 90 minutes, shown as "1.5
    // h".
    const qint64 minutes = qint64(std::round(double(milliseconds) / 60000.0));
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    if (minutes % 60 == 0)
        return QString::number(minutes / 60) + QStringLiteral(" h");
    return QString::number(double(minutes) / 60.0, 'f', 1) + QStringLiteral(" h");
}

QString PatternReport::ago(const Timestamp& then, const Timestamp& now)
{
    // Each division drops the remainder, so an age is not rounded up: 119 minutes reads "1h ago"
    // and 1,439 minutes "23h ago", while 1,440 gives "1d ago".
    const qint64 minutes = (now.micros() - then.micros()) / 60'000'000;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("m ago");
    const qint64 hours = minutes / 60;
    if (hours > 23)
        return QString::number(hours / 24) + QStringLiteral("d ago");
    return QString::number(hours) + QStringLiteral("h ago");
}

QString PatternReport::driftLabel(std::chrono::milliseconds drift)
{
    // The cast cuts towards zero, so anything less than five minutes off in either direction
    // counts as on time, 4 min 59 s included. A drift of −95 minutes splits into 1 and 35 and
    // reads "−1h 35m early"; 60 minutes reads "+1h 0m late".
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(drift).count();
    if (minutes >= -4 && minutes <= 4)
        return QStringLiteral("on time");
    const bool late = minutes > 0;
    const qint64 m = late ? minutes : -minutes;
    const qint64 h = m / 60;
    const qint64 r = m % 60;
    const QString amount = h == 0
        ? QString::number(r) + QLatin1Char('m')
        : QString::number(h) + QStringLiteral("h ") + QString::number(r) + QLatin1Char('m');
    return (late ? QStringLiteral("+") : QStringLiteral("−")) + amount
        + (late ? QStringLiteral(" late") : QStringLiteral(" early"));
}

// Missing and unreadable times both give a dash, so callers can put the result into a sentence
// unchecked.
QString PatternReport::clockTime(const std::optional<QString>& iso)
{
    if (!iso)
        return QStringLiteral("—");
    const std::optional<Timestamp> moment = Timestamp::parseIso(*iso);
    if (!moment)
        return QStringLiteral("—");
    return moment->toLocal().toQDateTime().toString(QStringLiteral("HH:mm"));
}

QString PatternReport::driftLine(const PatternEvent& event)
{
    if (!event.drift)
        return {};
    // The event's own time stands in only when no actual start was sent; one that is sent but
    // can't be parsed shows a dash.
    const QString actual = event.actualStartTime
        ? clockTime(event.actualStartTime)
        : event.at.toLocal().toQDateTime().toString(QStringLiteral("HH:mm"));
    return QStringLiteral("scheduled ") + clockTime(event.scheduledStartTime) + QStringLiteral(" → live ")
        + actual + QStringLiteral(" (") + driftLabel(*event.drift) + QLatin1Char(')');
}

// The figures are taken from the pattern and not from the plan, so the tiles stay the same
// whichever window is chosen. There are six tiles when a median drift is known and five otherwise.
QList<QPair<QString, QString>> PatternReport::statusTiles(const ChannelPattern& pattern, const Timestamp& now)
{
    QList<QPair<QString, QString>> tiles;
    tiles.append({ QStringLiteral("State"),
        pattern.liveStatus == QLatin1String("live") ? QStringLiteral("Live now")
                                                    : QStringLiteral("Not live") });
    tiles.append({ QStringLiteral("Poll interval"),
        intervalText(pattern.effectiveBaseMs)
            + (pattern.adminOverrideMs ? QStringLiteral(" (override)") : QString()) });
    tiles.append({ QStringLiteral("Last live"),
        pattern.lastEdgeAt ? ago(*pattern.lastEdgeAt, now) : QStringLiteral("—") });
    tiles.append({ QStringLiteral("Go-lives"), QString::number(pattern.liveObservations) });
    if (pattern.medianDrift) {
        tiles.append({ QStringLiteral("Vs schedule"),
            driftLabel(*pattern.medianDrift) + QStringLiteral(" (n=") + QString::number(pattern.sampleCount)
                + QLatin1Char(')') });
    }
    // Up to 2 go-lives is Learning, 3 to 5 is Medium, 6 or more is High.
    const QString confidence = pattern.liveObservations < 3 ? QStringLiteral("Learning")
        : pattern.liveObservations < 6                      ? QStringLiteral("Medium")
                                                            : QStringLiteral("High");
    tiles.append({ QStringLiteral("Confidence"), confidence });
    return tiles;
}

QString PatternReport::learningText(qint64 liveCount)
{
    if (liveCount > 0)
        return plural(liveCount, "live")
            + QStringLiteral(" seen so far — the pattern sharpens after a few more.");
    return QStringLiteral(
        "No live streams seen yet. The weekly pattern appears once a few have been observed.");
}

// ---- the view ---------------------------------------------------------------------------------------

PatternReport::PatternReport(Options options, QWidget* parent)
    : QWidget(parent)
    , options_(std::move(options))
{
    // outer_ lays out one content widget at a time. The first rebuild runs before any data
    // arrives, so the window buttons that chooseWindow uses exist from the start.
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Replaces pattern and window together and doesn't call onWindowChanged_, so an owner can answer
// that callback with setData without starting a loop.
void PatternReport::setData(ChannelPattern pattern, PatternWindow window)
{
    pattern_ = std::move(pattern);
    window_ = window;
    rebuild();
}

void PatternReport::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new look brings new colours for the icons, swatches and notes.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

// Asked again on every rebuild, so the report follows a change of offset only at its next rebuild.
// That one offset is applied to all slots of the week.
int PatternReport::offsetNow() const
{
    return options_.offsetMinutes ? options_.offsetMinutes() : currentUtcOffsetMinutes();
}

// A click has already toggled the checkable button when this runs, so both are set back first. The
// callback must stay last: it may call setData, whose rebuild points allTime_ and recent_ at new
// buttons.
void PatternReport::chooseWindow(PatternWindow window)
{
    // The buttons show the window the owner gave, not the click: the owner decides.
    allTime_->setChecked(window_ == PatternWindow::allTime);
    recent_->setChecked(window_ == PatternWindow::recent30);
    if (onWindowChanged_)
        onWindowChanged_(window);
}

// The clock is read once, so the plan, the tiles and the ages in the timeline all count from the
// same moment. The members content_, allTime_ and recent_ are repointed here, so pointers to
// earlier widgets should not be kept across a call.
void PatternReport::rebuild()
{
    Clock& clock = options_.clock ? *options_.clock : Clock::system();
    const Timestamp now = clock.now();
    const PatternReportPlan plan = PatternReportPlan::make(pattern_, window_, now, offsetNow());
    const PatternPalette palette = PatternPalette::of();

    // The old content may be the sender of the click that led here: it goes once the click is over.
    if (content_) {
        // Deletion waits for the event loop, so the old content must leave the layout and be
        // hidden now, or it would still show beside the new one.
        outer_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    auto* content = new QWidget(this);
    content_ = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    // 1. Status strip.
    auto* strip = new QWidget(content);
    auto* stripRow = new FlowLayout(strip, 8);
    for (const auto& [label, value] : statusTiles(pattern_, now)) {
        auto* tile = new RolePanel([] { return role(scheme().surfaceContainerHigh); }, 12, strip);
        tile->setObjectName(QStringLiteral("statusTile"));
        // shownTiles() reads the label and value from these properties, because the caption below
        // is upper-cased and no longer equals the label.
        tile->setProperty("label", label);
        tile->setProperty("value", value);
        auto* tileColumn = new QVBoxLayout(tile);
        tileColumn->setContentsMargins(12, 8, 12, 8);
        tileColumn->setSpacing(2);
        auto* caption = new QLabel(label.toUpper(), tile);
        QFont captionFont = caption->font();
        captionFont.setPixelSize(11);
        caption->setFont(captionFont);
        hollin::setTextColour(caption, role(scheme().onSurfaceVariant));
        auto* shown = new QLabel(value, tile);
        QFont valueFont = shown->font();
        valueFont.setBold(true);
        shown->setFont(valueFont);
        tileColumn->addWidget(caption);
        tileColumn->addWidget(shown);
        stripRow->addWidget(tile);
    }
    column->addWidget(strip);

    // 2. Window toggle.
    auto* toggle = new QWidget(content);
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 8, 0, 8);
    toggleRow->setSpacing(0);
    allTime_ = new QPushButton(QStringLiteral("All time"), toggle);
    recent_ = new QPushButton(QStringLiteral("Last 30 days"), toggle);
    for (QPushButton* segment : { allTime_, recent_ }) {
        segment->setObjectName(QStringLiteral("segment"));
        segment->setCheckable(true);
        // In a dialog, push buttons are auto-default unless told otherwise, and Enter could then
        // switch the window.
        segment->setAutoDefault(false);
        // The chosen window carries a check mark, whatever the look.
        connect(segment, &QPushButton::toggled, segment, [segment](bool checked) {
            MaterialIcons::setButtonIcon(segment, checked ? QStringLiteral("check") : QString());
        });
        toggleRow->addWidget(segment);
    }
    toggleRow->addStretch(1);
    // Set after toggled is connected, so the chosen button gets its check mark from the start.
    // setChecked emits toggled but not clicked, so chooseWindow isn't triggered by it.
    allTime_->setChecked(window_ == PatternWindow::allTime);
    recent_->setChecked(window_ == PatternWindow::recent30);
    connect(allTime_, &QPushButton::clicked, this, [this] { chooseWindow(PatternWindow::allTime); });
    connect(recent_, &QPushButton::clicked, this, [this] { chooseWindow(PatternWindow::recent30); });
    column->addWidget(toggle);

    auto addHeatmap
        = [&](const QList<qint64>& counts, std::optional<QList<SlotClass>> classes, bool showClasses) {
              // The closure captures locals by reference and may be used only inside this call.
              // The classes arrive by value, so moving them leaves plan.localCadence intact for
              // the legend.
              auto* heatmap = new LiveHeatmap(content, clock);
              heatmap->setData(counts, std::move(classes), showClasses);
              column->addWidget(heatmap);
          };

    // Only the weekly sections give way to the placeholder; the tiles and the toggle above and the
    // timeline below don't depend on this choice.
    if (!plan.showsLearning()) {
        // 3. The weekly sections.
        column->addWidget(sectionTitle(plan.liveTitle()));
        if (plan.recentTooFew) {
            column->addWidget(note(QStringLiteral("Not enough recent data yet — showing all-time. (Recent "
                                                  "activity is collected from now on.)")));
        }
        addHeatmap(plan.liveCounts, std::nullopt, false);

        auto* legend = new QWidget(content);
        auto* legendRow = new QHBoxLayout(legend);
        legendRow->setContentsMargins(0, 0, 0, 0);
        legendRow->setSpacing(4);
        legendRow->addWidget(note(QStringLiteral("Fewer")));
        // Entry 0 is skipped as no cell uses it; 6 is the last index of the ramp and must follow
        // kRampSize.
        for (int entry = 1; entry <= 6; ++entry)
            legendRow->addWidget(new Swatch(palette.rampEntry(entry), QSize(16, 10), 2, legend));
        legendRow->addWidget(note(QStringLiteral("More go-lives")));
        legendRow->addStretch(1);
        column->addWidget(legend);
        column->addWidget(note(QStringLiteral("Shown in your local time (current offset). Stored as UTC.")));

        if (plan.showsUploads()) {
            column->addWidget(sectionTitle(QStringLiteral("When they publish videos")));
            column->addWidget(note(QStringLiteral(
                "When this channel usually releases normal uploads (not lives). Collected from now on.")));
            addHeatmap(plan.uploadCounts, std::nullopt, false);
        }
        if (plan.showsScheduled()) {
            column->addWidget(sectionTitle(QStringLiteral("When they announce (scheduled)")));
            column->addWidget(
                note(QStringLiteral("When upcoming streams are announced — often earlier than the "
                                    "actual go-live. Collected from now on.")));
            addHeatmap(plan.scheduledCounts, std::nullopt, false);
        }
        if (plan.showsPolling()) {
            column->addWidget(sectionTitle(QStringLiteral("Recommended polling")));
            column->addWidget(note(QStringLiteral(
                "How often each hour would be checked. Tight around live windows, tightened a little around "
                "usual upload times (so new-video alerts land sooner), relaxed when quiet.")));
            addHeatmap(plan.liveCounts, plan.localCadence, true);

            auto* keys = new QWidget(content);
            auto* keyFlow = new FlowLayout(keys, 6);
            for (SlotClass key : plan.legendClasses()) {
                auto* item = new QWidget(keys);
                auto* itemRow = new QHBoxLayout(item);
                itemRow->setContentsMargins(0, 0, 8, 0);
                itemRow->setSpacing(6);
                itemRow->addWidget(new Swatch(palette.classColor(key), QSize(13, 13), 3, item));
                auto* label = new QLabel(slotClassLabel(key), item);
                label->setObjectName(QStringLiteral("legendKey"));
                itemRow->addWidget(label);
                keyFlow->addWidget(item);
            }
            column->addWidget(keys);
            // Within this section the note depends on the channel's setting alone, not on whether
            // a slot is classed as asleep.
            if (!pattern_.allowQuietHours) {
                column->addWidget(
                    note(QStringLiteral("The “asleep” band is a proposal — quiet-hours polling is off "
                                        "for this channel, so a live is never missed.")));
            }
        }
    } else {
        // 4. The learning placeholder.
        auto* panel = new RolePanel([] { return role(scheme().surfaceContainerHigh); }, 12, content);
        panel->setObjectName(QStringLiteral("learningPlaceholder"));
        auto* panelColumn = new QVBoxLayout(panel);
        panelColumn->setContentsMargins(16, 20, 16, 20);
        panelColumn->setSpacing(8);
        auto* icon = new QLabel(panel);
        icon->setPixmap(
            MaterialIcons::icon(QStringLiteral("timeline"), role(scheme().primary)).pixmap(32, 32));
        icon->setAlignment(Qt::AlignCenter);
        auto* heading = sectionTitle(QStringLiteral("Still learning this channel’s pattern"));
        heading->setAlignment(Qt::AlignCenter);
        auto* body = new QLabel(learningText(plan.liveCount), panel);
        body->setObjectName(QStringLiteral("learningText"));
        body->setAlignment(Qt::AlignCenter);
        body->setWordWrap(true);
        panelColumn->addWidget(icon);
        panelColumn->addWidget(heading);
        panelColumn->addWidget(body);
        column->addWidget(panel);
    }

    // 5. The timeline.
    if (!pattern_.events.isEmpty()) {
        column->addWidget(sectionTitle(QStringLiteral("Recent activity")));
        const qsizetype shown
            = std::min<qsizetype>(pattern_.events.size(), PatternReportPlan::kTimelineLimit);
        for (qsizetype i = 0; i < shown; ++i) {
            const PatternEvent& event = pattern_.events[i];
            const EventKind kind = eventKind(event);
            auto* row = new QWidget(content);
            row->setObjectName(QStringLiteral("timelineRow"));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 4, 0, 4);
            rowLayout->setSpacing(8);
            auto* icon = new QLabel(row);
            icon->setPixmap(MaterialIcons::icon(
                QString::fromLatin1(kind.icon), QColor::fromRgb(palette.isDark() ? kind.dark : kind.light))
                                .pixmap(15, 15));
            icon->setAlignment(Qt::AlignTop);
            rowLayout->addWidget(icon);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            // The generic title replaces a missing one only; an empty title sent by the service is
            // passed on as empty.
            auto* title = new ElidedLabel(event.title.value_or(QString::fromLatin1(kind.title)), row);
            title->setObjectName(QStringLiteral("timelineTitle"));
            texts->addWidget(title);
            const QString line = driftLine(event);
            // Stored even when empty, so timelineRows() can report the drift text without
            // searching for a label that may not exist.
            row->setProperty("driftLine", line);
            if (!line.isEmpty()) {
                QLabel* lineLabel = note(line);
                lineLabel->setParent(row);
                texts->addWidget(lineLabel);
            }
            rowLayout->addLayout(texts, 1);
            QLabel* age = note(ago(event.at, now));
            age->setParent(row);
            // Replaces the name note() gave, so ages don't appear in notes(); the drift line keeps
            // its name and does.
            age->setObjectName(QStringLiteral("timelineAge"));
            age->setWordWrap(false);
            rowLayout->addWidget(age, 0, Qt::AlignTop);
            column->addWidget(row);
        }
    }
    column->addStretch(1);
    outer_->addWidget(content);
}

QList<QPair<QString, QString>> PatternReport::shownTiles() const
{
    QList<QPair<QString, QString>> tiles;
    if (!content_)
        return tiles;
    // The search starts at content_ and not at the report, so tiles of old content that still
    // waits for deletion are not counted. The other query methods rely on the same thing.
    for (const QWidget* tile : content_->findChildren<QWidget*>(QStringLiteral("statusTile")))
        tiles.append({ tile->property("label").toString(), tile->property("value").toString() });
    return tiles;
}

QStringList PatternReport::sectionTitles() const
{
    QStringList titles;
    if (content_) {
        for (const QLabel* label : content_->findChildren<QLabel*>(QStringLiteral("reportTitle")))
            titles.append(label->text());
    }
    return titles;
}

// Besides the explanations this includes the legend's "Fewer" and "More go-lives" and the drift
// lines, since they are all made by note().
QStringList PatternReport::notes() const
{
    QStringList texts;
    if (content_) {
        for (const QLabel* label : content_->findChildren<QLabel*>(QStringLiteral("reportNote")))
            texts.append(label->text());
    }
    return texts;
}

// Includes the polling heatmap, so when each section is shown the list runs live, uploads,
// scheduled, polling.
QList<LiveHeatmap*> PatternReport::heatmaps() const
{
    return content_ ? content_->findChildren<LiveHeatmap*>() : QList<LiveHeatmap*>();
}

QStringList PatternReport::classLegend() const
{
    QStringList keys;
    if (content_) {
        for (const QLabel* label : content_->findChildren<QLabel*>(QStringLiteral("legendKey")))
            keys.append(label->text());
    }
    return keys;
}

bool PatternReport::showsLearningPlaceholder() const
{
    return content_ && content_->findChild<QWidget*>(QStringLiteral("learningPlaceholder"));
}

QList<PatternReport::TimelineRow> PatternReport::timelineRows() const
{
    QList<TimelineRow> rows;
    if (!content_)
        return rows;
    for (const QWidget* row : content_->findChildren<QWidget*>(QStringLiteral("timelineRow"))) {
        const auto* title = row->findChild<ElidedLabel*>(QStringLiteral("timelineTitle"));
        const auto* age = row->findChild<QLabel*>(QStringLiteral("timelineAge"));
        // The names searched for must match those set in rebuild; a label that isn't found gives
        // an empty text instead of failing.
        rows.append({ title ? title->fullText() : QString(), row->property("driftLine").toString(),
            age ? age->text() : QString() });
    }
    return rows;
}

} // namespace corvalis::patterns

#include "moc_pattern_report.cpp"
