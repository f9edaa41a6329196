/*
 * Shows one channel's weekly pattern as a report and lets the user repaint its polling schedule.
 * loadTask() fills pattern_ or error_, and showView() picks the editor, the progress ring or a
 * freshly built view, in that order. startEditing() turns the pattern into draft_, held in
 * local-time slots; painting changes the draft alone, and refreshEditor() carries it to the
 * widgets. saveProposal() turns the draft back to UTC, and both it and clearProposal() go through
 * sendUpdate(), which on success leaves the editor and reloads.
 */
#include "app/features/peltaro_admin/channel_pattern_screen.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/core/api/user_facing_error.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "hollin_design/hollin_themes.h"
#include "hollin_yt_patterns/editable_cadence_heatmap.h"
#include "hollin_yt_patterns/histogram_localise.h"
#include "hollin_yt_patterns/pattern_palette.h"
#include "hollin_yt_patterns/pattern_report.h"
#include "hollin_yt_patterns/pattern_widgets.h"
#include "platform/icons/material_icons.h"
#include "platform/images/image_loader.h"
#include "platform/router/router.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace corvalis {

using patterns::ChannelPattern;
using patterns::SlotClass;
using patterns::SlotConflict;

namespace {

using hollin::role;
using hollin::scheme;

// Ties a brush to its button text; the label is UTF-8 and is converted when the button is made.
struct BrushChip {
    SlotClass slotClass;
    const char* label;
};

// The order matters: buildEditor() adds the buttons in this order and refreshEditor() matches
// button i to entry i. There is no chip for the upload class.
const BrushChip kBrushChips[] = {
    { SlotClass::tight, "Tight ~1m" },
    { SlotClass::defaultRate, "Default ~5m" },
    { SlotClass::relaxed, "Relaxed ~30m" },
    { SlotClass::asleep, "Asleep" },
};

QIcon swatchIcon(const QColor& colour, int radius)
{
    // The pixmap is as wide as the circle's diameter, so a radius of 5 gives 10 by 10 pixels. It
    // starts transparent to leave the corners clear.
    QPixmap pixmap(radius * 2, radius * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, radius * 2, radius * 2));
    return QIcon(pixmap);
}

// The channel's picture in a circle, or a TV glyph on the highest surface colour.
class ChannelAvatar : public QWidget {
public:
    explicit ChannelAvatar(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(ChannelPatternScreen::kAvatarRadius * 2, ChannelPatternScreen::kAvatarRadius * 2);
    }
    void setImage(const QImage& image)
    {
        // The picture may arrive long after the first paint, so a repaint is requested.
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        if (!image_.isNull()) {
            // The picture is stretched to the whole square and the clip cuts it to the circle; one
            // that is not square is therefore distorted, not cropped.
            painter.setClipPath(circle);
            painter.drawImage(QRectF(rect()), image_);
            return;
        }
        painter.fillPath(circle, role(scheme().surfaceContainerHighest));
        const QIcon tv = MaterialIcons::icon(QStringLiteral("tv"), role(scheme().onSurfaceVariant));
        // The glyph is inset by 12 pixels on each side to stay well within the circle.
        tv.paint(&painter, rect().adjusted(12, 12, -12, -12));
    }

private:
    QImage image_;
};

QLabel* mutedText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->setWordWrap(true);
    // The colour is taken once, so labels made here get a new theme's colour when their view is
    // rebuilt.
    hollin::setTextColour(label, role(scheme().onSurfaceVariant));
    return label;
}

} // namespace

// ---- pull to refresh --------------------------------------------------------------------------------

PullToRefreshArea::PullToRefreshArea(QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

void PullToRefreshArea::wheelEvent(QWheelEvent* event)
{
    // A pull counts just while the list stands at its top; when the content is too short to
    // scroll, that is the case throughout.
    const bool atTop = verticalScrollBar()->value() == verticalScrollBar()->minimum();
    const int delta = event->angleDelta().y();
    // Scrolling down, or any wheel movement away from the top, drops the pull gathered so far. Two
    // upward steps of 120 make 240, and one downward step sets it back to 0.
    if (!atTop || delta <= 0) {
        pulled_ = 0;
        QScrollArea::wheelEvent(event);
        return;
    }
    pulled_ += delta;
    if (pulled_ >= kPullDistance) {
        // Reset before the signal, so the next refresh needs a full pull again, whatever the
        // receiver does.
        pulled_ = 0;
        emit refreshRequested();
    }
    // Accepted so that the pull is not passed on to a parent widget.
    event->accept();
}

// ---- the screen -------------------------------------------------------------------------------------

QList<SlotClass> ChannelPatternScreen::editorBase(const ChannelPattern& pattern)
{
    QList<SlotClass> base;
    // A saved proposal comes first, then the learned cadence, then a week of default slots. A list
    // of the wrong length is skipped, because the editor needs one class for each slot of the
    // week.
    if (pattern.pollingProposal.size() == patterns::kSlotsPerWeek)
        base = pattern.pollingProposal;
    else if (pattern.slotCadence.size() == patterns::kSlotsPerWeek)
        base = pattern.slotCadence;
    else
        base = QList<SlotClass>(patterns::kSlotsPerWeek, SlotClass::defaultRate);
    // The upload class is the service's own; the app never sends it.
    for (SlotClass& slotClass : base) {
        // A week starting tight, upload, asleep thus opens in the editor as tight, default,
        // asleep.
        if (slotClass == SlotClass::upload)
            slotClass = SlotClass::defaultRate;
    }
    return base;
}

qsizetype ChannelPatternScreen::underPollCount(const QList<SlotConflict>& conflicts)
{
    // Counts slots, not stretches of time: three neighbouring under-polled slots give 3.
    return conflicts.count(SlotConflict::underPoll);
}

QString ChannelPatternScreen::underPollWarning(qsizetype count)
{
    return QString::number(count)
        + QStringLiteral(
            " hour(s) you marked relaxed/asleep have had live streams (ringed). Polling is floored to "
            "default there so nothing is missed — but consider tightening them.");
}

ChannelPatternScreen::ChannelPatternScreen(PeltaroAdminClient& client, SavedPrefsStore& prefs,
    PeltaAdminChannel channel, Options options, QWidget* parent)
    : QWidget(parent)
    , client_(client)
    , prefs_(prefs)
    , channel_(std::move(channel))
    , options_(std::move(options))
{
    // Read from the member, since the parameter was moved into it.
    const QString title = channel_.title.value_or(QStringLiteral("Channel pattern"));
    const PushedPageFrame frame = framePushedPage(this, title);
    auto* column = frame.column;
    titleBar_ = frame.titleBar;
    editButton_
        = titleBar_->addIconAction(QStringLiteral("edit_calendar"), QStringLiteral("Edit polling schedule"));
    // Hidden at first because there is nothing to edit yet; showView() reveals it once a pattern
    // has been loaded.
    editButton_->setVisible(false);
    connect(editButton_, &QToolButton::clicked, this, &ChannelPatternScreen::startEditing);

    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);

    progress_ = new QWidget(stack_);
    auto* progressLayout = new QVBoxLayout(progress_);
    progressLayout->addWidget(new ProgressRing(progress_, 36), 0, Qt::AlignCenter);
    stack_->addWidget(progress_);

    viewArea_ = new PullToRefreshArea(stack_);
    // load() returns nothing and so fits a signal, while loadTask() returns the coroutine's task.
    connect(viewArea_, &PullToRefreshArea::refreshRequested, this, &ChannelPatternScreen::load);
    stack_->addWidget(viewArea_);

    editArea_ = new QScrollArea(stack_);
    editArea_->setWidgetResizable(true);
    editArea_->setFrameShape(QFrame::NoFrame);
    stack_->addWidget(editArea_);

    // The keyboard's refresh, where a pointer would pull the list down.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, [this] {
        // A reload during editing would replace pattern_ while the draft made from the old one is
        // still open, so the key does nothing then.
        if (!editing_)
            load();
    });

    // The stored window can change from outside this screen too, so the report is given the same
    // pattern again with the new window and no request is made.
    connect(&prefs_, &SavedPrefsStore::patternRecentWindowChanged, this, [this] {
        if (report_ && pattern_)
            report_->setData(*pattern_, storedWindow());
    });
    showView();
}

ChannelPatternScreen::~ChannelPatternScreen() = default;

int ChannelPatternScreen::offsetNow() const
{
    // Asked anew on each call, because daylight saving can change the offset while the screen is
    // open. A function given in the options takes the place of the system's value.
    return options_.offsetMinutes ? options_.offsetMinutes() : patterns::currentUtcOffsetMinutes();
}

patterns::PatternWindow ChannelPatternScreen::storedWindow() const
{
    return prefs_.patternRecentWindow() ? patterns::PatternWindow::recent30
                                        : patterns::PatternWindow::allTime;
}

void ChannelPatternScreen::notify(const QString& text)
{
    // Without a notice host around the screen the text is dropped silently.
    if (NoticeHost* host = NoticeHost::of(this))
        host->show(text);
}

void ChannelPatternScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The widget gets a show event each time it reappears, and just the first may load by itself.
    if (!loadedOnce_) {
        loadedOnce_ = true;
        load();
    }
}

void ChannelPatternScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new look: the parts that took their colours when they were made are made again.
    if (event->type() != QEvent::PaletteChange || !stack_)
        return;
    // The editor is rebuilt from draft_, so slots painted but not saved survive a theme change.
    // During a load nothing is needed here, as loadTask() ends with showView().
    if (editing_)
        buildEditor();
    else if (!loading_)
        showView();
}

void ChannelPatternScreen::load() { loadTask(); }

QCoro::Task<void> ChannelPatternScreen::loadTask()
{
    // Turns null if the screen is destroyed while the request is under way.
    QPointer<ChannelPatternScreen> self(this);
    loading_ = true;
    error_.reset();
    // Switches to the ring, unless the editor is open, which showView() leaves in front.
    showView();
    std::optional<QString> failure;
    std::optional<ChannelPattern> loaded;
    try {
        loaded = co_await client_.channelPattern(channel_.channelId);
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // The wait may outlast the screen, so the members are left alone until this check has passed.
    if (!isShown(self))
        co_return;
    if (failure) {
        // A pattern loaded earlier stays, and so does the way into the editor.
        error_ = failure;
    } else {
        pattern_ = std::move(loaded);
    }
    // Has to precede showView(), which would stay on the ring otherwise.
    loading_ = false;
    showView();
}

void ChannelPatternScreen::showView()
{
    // Depends on pattern_ and not on error_ or loading_, so the button remains during a reload and
    // after a failed one.
    editButton_->setVisible(!editing_ && pattern_.has_value());
    // Editing is tested before loading, so a load in progress never hides a draft.
    if (editing_) {
        stack_->setCurrentWidget(editArea_);
        return;
    }
    if (loading_) {
        stack_->setCurrentWidget(progress_);
        return;
    }
    buildView();
    stack_->setCurrentWidget(viewArea_);
}

void ChannelPatternScreen::buildView()
{
    // These point into the old content, so they are cleared before it goes. Whichever view is
    // built below sets just its own ones.
    errorLabel_ = nullptr;
    retryButton_ = nullptr;
    report_ = nullptr;
    headerTitle_ = nullptr;
    headerHandle_ = nullptr;
    // Taking the widget out first matters, since setWidget() would delete it immediately.
    if (QWidget* old = viewArea_->takeWidget())
        old->deleteLater(); // it may hold the button whose click led here

    auto* content = new QWidget;
    viewContent_ = content;
    auto* column = new QVBoxLayout(content);
    // An error takes the whole view, even when pattern_ still holds an earlier result; a retry
    // clears it.
    if (error_) {
        column->setContentsMargins(24, 24, 24, 24);
        column->addStretch(1);
        auto* icon = new QLabel(content);
        icon->setPixmap(MaterialIcons::icon(QStringLiteral("error"), role(scheme().error)).pixmap(40, 40));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        errorLabel_ = new QLabel(QStringLiteral("Couldn’t load the pattern.\n") + *error_, content);
        errorLabel_->setObjectName(QStringLiteral("patternError"));
        errorLabel_->setAlignment(Qt::AlignCenter);
        errorLabel_->setWordWrap(true);
        QFont small = errorLabel_->font();
        small.setPixelSize(12);
        errorLabel_->setFont(small);
        column->addWidget(errorLabel_);
        retryButton_ = new QPushButton(QStringLiteral("Retry"), content);
        retryButton_->setProperty("variant", QStringLiteral("tonal"));
        connect(retryButton_, &QPushButton::clicked, this, &ChannelPatternScreen::load);
        column->addWidget(retryButton_, 0, Qt::AlignHCenter);
        column->addStretch(2);
        viewArea_->setWidget(content);
        return;
    }

    column->setContentsMargins(0, 16, 0, 16);
    // The header.
    auto* header = new QWidget(content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->setSpacing(12);
    auto* avatar = new ChannelAvatar(header);
    headerRow->addWidget(avatar);
    if (channel_.thumbnailUrl && !channel_.thumbnailUrl->isEmpty()) {
        const QUrl url(*channel_.thumbnailUrl);
        // A picture already in the cache is set before the first paint, so the TV glyph does not
        // flash up.
        if (auto cached = ImageLoader::instance().cached(url)) {
            avatar->setImage(*cached);
        } else {
            // A rebuild can delete this avatar while its picture is loading, and the guarded
            // pointer is then null.
            QPointer<QWidget> target(avatar);
            // The lambda captures nothing on purpose: parameters are copied into the coroutine's
            // frame, while captures would die with the temporary lambda at the end of this
            // statement.
            [](QPointer<QWidget> target, QUrl url) -> QCoro::Task<void> {
                const QImage image = co_await ImageLoader::instance().load(url);
                // A null image leaves the glyph in place.
                if (target && !image.isNull())
                    static_cast<ChannelAvatar*>(target.data())->setImage(image);
            }(target, url);
        }
    }
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // The id stands in for a missing title, as happens when the screen is opened by channel id
    // alone.
    auto* title = new patterns::ElidedLabel(channel_.title.value_or(channel_.channelId), header);
    QFont large = title->font();
    large.setPixelSize(22);
    title->setFont(large);
    headerTitle_ = title;
    names->addWidget(title);
    if (channel_.handle) {
        headerHandle_ = mutedText(*channel_.handle, header);
        names->addWidget(headerHandle_);
    }
    headerRow->addLayout(names, 1);
    column->addWidget(header);

    if (pattern_) {
        patterns::PatternReport::Options reportOptions;
        reportOptions.clock = options_.clock;
        reportOptions.offsetMinutes = options_.offsetMinutes;
        report_ = new patterns::PatternReport(reportOptions, content);
        report_->setData(*pattern_, storedWindow());
        // The choice goes to the store, and the store's change signal, connected in the
        // constructor, feeds it back to the report.
        report_->setOnWindowChanged([this](patterns::PatternWindow window) {
            // The store is passed as an argument for the same reason as the avatar above: a
            // capture would not outlive the call. The write does not use the screen, so it can
            // finish after the screen has gone.
            [](SavedPrefsStore& prefs, bool recent) -> QCoro::Task<void> {
                try {
                    co_await prefs.setPatternRecentWindow(recent);
                } catch (const std::exception& error) {
                    // A failed write is merely logged and the user sees no notice.
                    qDebug().noquote() << "[prefs] storing the pattern window failed:" << error.what();
                }
            }(prefs_, window == patterns::PatternWindow::recent30);
        });
        column->addWidget(report_);
    }
    column->addStretch(1);
    viewArea_->setWidget(content);
}

void ChannelPatternScreen::startEditing()
{
    if (!pattern_)
        return;
    // The pattern's slots are in UTC and the grid shows local time, so they are shifted here: at
    // an offset of 60 minutes the class of 10:00 UTC is painted at 11:00.
    draft_ = patterns::permuteSlotsToLocal(editorBase(*pattern_), offsetNow(), SlotClass::defaultRate);
    editing_ = true;
    // Builds the widgets before showView() brings them to the front; showView() itself never
    // builds the editor.
    buildEditor();
    showView();
}

void ChannelPatternScreen::cancelEditing()
{
    // The draft is not cleared, but startEditing() overwrites it before the editor is shown again.
    editing_ = false;
    showView();
}

void ChannelPatternScreen::setBrush(SlotClass brush)
{
    // The brush outlasts an editing session: neither cancelling nor saving resets it.
    brush_ = brush;
    refreshEditor();
}

void ChannelPatternScreen::paintSlot(int slot)
{
    // Dragging reports the same slot repeatedly, and a slot that already has the brush's class
    // returns here without a refresh. The range check guards the index into the draft.
    if (!draft_ || slot < 0 || slot >= draft_->size() || (*draft_)[slot] == brush_)
        return;
    (*draft_)[slot] = brush_;
    refreshEditor();
}

void ChannelPatternScreen::buildEditor()
{
    // Runs again on a theme change, so the old content may still be in place and is deleted later
    // by the event loop.
    if (QWidget* old = editArea_->takeWidget())
        old->deleteLater();
    brushChips_.clear();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("Edit polling schedule"), content);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(16);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    column->addWidget(heading);
    column->addWidget(mutedText(
        QStringLiteral(
            "Pick a rate, then drag over the grid (your local time) to set how often each hour is checked. "
            "A live window is always kept tight — and any “relaxed”/“asleep” hour where lives actually "
            "happen is bumped up to default automatically, so a go-live is never missed."),
        content));

    auto* chips = new QWidget(content);
    auto* chipFlow = new patterns::FlowLayout(chips, 8);
    const patterns::PatternPalette palette = patterns::PatternPalette::of();
    for (const BrushChip& chip : kBrushChips) {
        auto* button = new QPushButton(QString::fromUtf8(chip.label), chips);
        button->setObjectName(QStringLiteral("brushChip"));
        button->setCheckable(true);
        button->setIcon(swatchIcon(palette.classColor(chip.slotClass), kSwatchRadius));
        button->setIconSize(QSize(kSwatchRadius * 2, kSwatchRadius * 2));
        const SlotClass slotClass = chip.slotClass;
        // A checkable button flips itself when clicked, so clicking the current brush would
        // uncheck it; setBrush() refreshes the chips and checks it again.
        connect(button, &QPushButton::clicked, this, [this, slotClass] { setBrush(slotClass); });
        chipFlow->addWidget(button);
        brushChips_.append(button);
    }
    column->addWidget(chips);

    editorGrid_ = new patterns::EditableCadenceHeatmap(content);
    // The grid reports a slot index in local order, the same order as draft_, so no conversion is
    // needed.
    editorGrid_->setOnPaint([this](int slot) { paintSlot(slot); });
    column->addWidget(editorGrid_);

    warningPanel_ = new patterns::RolePanel(
        [] {
            QColor fill = role(scheme().errorContainer);
            fill.setAlphaF(0.5f);
            return fill;
        },
        12, content);
    auto* warningRow = new QHBoxLayout(warningPanel_);
    warningRow->setContentsMargins(12, 10, 12, 10);
    warningRow->setSpacing(10);
    auto* warningIcon = new QLabel(warningPanel_);
    warningIcon->setPixmap(
        MaterialIcons::icon(QStringLiteral("warning"), role(scheme().onErrorContainer)).pixmap(20, 20));
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    warningLabel_ = new QLabel(warningPanel_);
    warningLabel_->setWordWrap(true);
    warningRow->addWidget(warningLabel_, 1);
    column->addWidget(warningPanel_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    saveButton_ = new QPushButton(QStringLiteral("Save"), content);
    MaterialIcons::setButtonIcon(saveButton_, QStringLiteral("save"));
    saveButton_->setProperty("variant", QStringLiteral("filled"));
    saveButton_->setIconSize(QSize(18, 18));
    // The ring is a child of the button but in no layout, so refreshEditor() has to place it by
    // hand.
    saveRing_ = new ProgressRing(saveButton_, 16);
    saveRing_->hide();
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), content);
    cancelButton_->setProperty("variant", QStringLiteral("text"));
    buttons->addWidget(saveButton_);
    buttons->addWidget(cancelButton_);
    buttons->addStretch(1);
    // Cleared because the previous button goes with the old content, and refreshEditor() tests it
    // for null.
    revertButton_ = nullptr;
    // The same length test as in editorBase(): going back to the learned cadence has a meaning
    // just when the draft started from a saved proposal.
    if (pattern_ && pattern_->pollingProposal.size() == patterns::kSlotsPerWeek) {
        revertButton_ = new QPushButton(QStringLiteral("Revert to learned"), content);
        MaterialIcons::setButtonIcon(revertButton_, QStringLiteral("restore"));
        revertButton_->setProperty("variant", QStringLiteral("text"));
        connect(revertButton_, &QPushButton::clicked, this, &ChannelPatternScreen::clearProposal);
        buttons->addWidget(revertButton_);
    }
    connect(saveButton_, &QPushButton::clicked, this, &ChannelPatternScreen::saveProposal);
    connect(cancelButton_, &QPushButton::clicked, this, &ChannelPatternScreen::cancelEditing);
    column->addLayout(buttons);
    column->addStretch(1);
    editArea_->setWidget(content);
    // Last, because it writes to the chips, the grid, the warning and the buttons, all of which
    // must exist by now.
    refreshEditor();
}

void ChannelPatternScreen::refreshEditor()
{
    // The grid is missing until the editor is first built, and the draft until editing first
    // starts.
    if (!editorGrid_ || !draft_)
        return;
    ++editorRefreshes_;
    // The brush in use stands filled; the others are text buttons beside it, their swatch kept.
    for (qsizetype i = 0; i < brushChips_.size(); ++i) {
        // Setting both states on every chip keeps exactly the current brush checked, whatever the
        // click did to the button.
        const bool chosen = kBrushChips[i].slotClass == brush_;
        brushChips_[i]->setChecked(chosen);
        brushChips_[i]->setFlat(!chosen);
    }
    editorGrid_->setClasses(*draft_);
    // The service's findings for the saved proposal; they do not follow the painting.
    const QList<SlotConflict> conflicts = patterns::permuteSlotsToLocal(
        pattern_ ? pattern_->proposalConflicts : QList<SlotConflict>(), offsetNow(), SlotConflict::ok);
    // The conflicts were shifted by the same offset as the classes, so a ring lands on the cell it
    // belongs to.
    editorGrid_->setConflicts(conflicts);
    const qsizetype underPoll = underPollCount(conflicts);
    // From one under-polled slot upwards the panel shows; at zero it is hidden and its text
    // emptied.
    warningPanel_->setVisible(underPoll >= 1);
    warningLabel_->setText(underPoll >= 1 ? underPollWarning(underPoll) : QString());
    // While saving, a small ring takes the icon's place; a blank icon keeps the label where it was.
    if (saving_) {
        QPixmap blank(saveButton_->iconSize());
        blank.fill(Qt::transparent);
        MaterialIcons::setButtonIcon(saveButton_, QString());
        saveButton_->setIcon(QIcon(blank));
        const QSize ring = saveRing_->sizeHint();
        // Centres the ring vertically: a button 40 high and a ring 16 high give a top of 12.
        saveRing_->move(14, (saveButton_->height() - ring.height()) / 2);
        saveRing_->show();
    } else {
        MaterialIcons::setButtonIcon(saveButton_, QStringLiteral("save"));
        saveRing_->hide();
    }
    // All three buttons are locked during a request, so it can be neither repeated nor cancelled
    // halfway.
    saveButton_->setEnabled(!saving_);
    cancelButton_->setEnabled(!saving_);
    if (revertButton_)
        revertButton_->setEnabled(!saving_);
}

void ChannelPatternScreen::saveProposal()
{
    // Tested here as well as on the button, so a second call during a request sends nothing.
    if (!draft_ || saving_)
        return;
    PeltaChannelUpdate update;
    // The reverse of the shift in startEditing(), since the service works in UTC: 11:00 local at
    // an offset of 60 minutes goes out as 10:00.
    update.pollingProposal = patterns::permuteSlotsToUtc(*draft_, offsetNow());
    sendUpdate(std::move(update), QStringLiteral("Save failed: "),
        QStringLiteral(
            "Polling schedule saved. It takes effect on the next poll (live windows are always kept "
            "tight)."));
}

void ChannelPatternScreen::clearProposal()
{
    if (saving_)
        return;
    PeltaChannelUpdate update;
    // Sends just the flag; the draft is not used, and painted changes are given up if this
    // succeeds.
    update.clearProposal = true;
    sendUpdate(std::move(update), QStringLiteral("Clear failed: "),
        QStringLiteral("Reverted to the learned cadence."));
}

QCoro::Task<void> ChannelPatternScreen::sendUpdate(
    PeltaChannelUpdate update, QString failurePrefix, QString doneText)
{
    // As in loadTask(), guards against the screen being destroyed during the wait.
    QPointer<ChannelPatternScreen> self(this);
    saving_ = true;
    // Shows the ring and locks the buttons before the request begins.
    refreshEditor();
    std::optional<QString> failure;
    try {
        co_await client_.updateChannel(channel_.channelId, std::move(update));
    } catch (const std::exception& error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    if (!isShown(self))
        co_return;
    // Cleared ahead of both branches, since the refresh in each reads it to unlock the buttons.
    saving_ = false;
    if (failure) {
        // On failure editing_ stays true and the draft is untouched, so the user can try again.
        refreshEditor();
        notify(failurePrefix + *failure);
        co_return;
    }
    // Must come before load(), because showView() keeps the editor in front as long as this is
    // set.
    editing_ = false;
    refreshEditor();
    notify(doneText);
    // Fetches the pattern again, so that the view and the next editing session start from what the
    // service now holds.
    load();
}

void openChannelPatternScreen(
    QWidget* context, PeltaroAdminClient& client, SavedPrefsStore& prefs, PeltaAdminChannel channel)
{
    Router* router = Router::of(context);
    // Without a router nothing is created; the call leaves a line in the log.
    if (!router) {
        qWarning().noquote() << "[nav] no router for the channel pattern";
        return;
    }
    router->push(new ChannelPatternScreen(client, prefs, std::move(channel)));
}

void openChannelPatternScreen(
    QWidget* context, PeltaroAdminClient& client, SavedPrefsStore& prefs, const QString& channelId)
{
    // With just an id, the title bar reads "Channel pattern", the header shows the id, and the
    // avatar keeps its glyph.
    PeltaAdminChannel channel;
    channel.channelId = channelId;
    openChannelPatternScreen(context, client, prefs, std::move(channel));
}

} // namespace corvalis

#include "moc_channel_pattern_screen.cpp"
