/*
 * Builds the console's cards and small views from records handed to their constructors. Pure
 * functions in the console namespace turn a record into texts, fractions and colours, and the
 * constructors lay these out with shared label and button helpers. A card shows one snapshot: a
 * tap calls a callback given at construction and leaves the card's data as it was, so a changed
 * record needs a newly built card. Empty callbacks are allowed and do nothing. Pictures are the
 * one part that can arrive late, through a coroutine that copes with its widget being gone.
 */
#include "app/features/peltaro_admin/peltaro_console_cards.h"

#include "hollin_design/hollin_dropdown.h"
#include "hollin_design/hollin_themes.h"
#include "hollin_yt_patterns/histogram_localise.h"
#include "hollin_yt_patterns/mini_pattern_spark.h"
#include "hollin_yt_patterns/pattern_widgets.h"
#include "platform/icons/material_icons.h"
#include "platform/images/image_loader.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvalis {

namespace console {

// Looked up on each call, not cached, so code that paints with it picks up a new theme at its next
// repaint. A colour copied out in a constructor stays as it was then.
const hollin::GeneratedScheme& cardRoles() { return hollin::HollinThemes::current().colours; }

// Presence decides, not content: a title that is set but empty is still chosen over the handle.
QString targetLabel(const PeltaAdminChannel& channel)
{
    if (channel.title)
        return *channel.title;
    if (channel.handle)
        return *channel.handle;
    return channel.channelId;
}

double quotaFraction(const PeltaQuota& quota)
{
    // Without this, a zero total would give NaN or infinity. NaN passes through clamp unchanged
    // and could not be turned into a bar position. With 12000 used of 10000 the clamp below holds
    // the result at 1.0.
    if (quota.total == 0)
        return 0.0;
    return std::clamp(double(quota.used) / double(quota.total), 0.0, 1.0);
}

QString quotaLine(const PeltaQuota& quota)
{
    // For 300 used of 10000, 9700 remaining and 2 keys this reads "300 / 10000 units used · 9700
    // remaining · 2 key(s)". The remaining figure is taken from the record and not worked out
    // here, so it need not equal total minus used.
    QString line = QString::number(quota.used) + QStringLiteral(" / ") + QString::number(quota.total)
        + QStringLiteral(" units used · ") + QString::number(quota.remaining)
        + QStringLiteral(" remaining · ") + QString::number(quota.keys) + QStringLiteral(" key(s)");
    if (quota.keysExhausted > 0)
        line += QStringLiteral(" · ") + QString::number(quota.keysExhausted) + QStringLiteral(" exhausted");
    return line;
}

QString countsLine(const PeltaAdminChannel& channel)
{
    QString line = QString::number(channel.enabledCount) + QStringLiteral(" on · ")
        + QString::number(channel.liveObservations) + QStringLiteral(" live seen");
    // Zero followers are left out of the line. The tooltip applies the same test, so keep the two
    // in step or the tooltip will explain a number the card does not show.
    if (channel.followerCount > 0)
        line += QStringLiteral(" · ") + QString::number(channel.followerCount)
            + QStringLiteral(" follower(s)");
    return line;
}

QString countsTooltip(const PeltaAdminChannel& channel)
{
    QString tip = QString::number(channel.enabledCount)
        + QStringLiteral(" user(s) have this channel’s alerts on · seen going live ")
        + QString::number(channel.liveObservations)
        + QStringLiteral(" time(s) (tunes how often it’s checked)");
    if (channel.followerCount > 0)
        tip += QStringLiteral(" · ") + QString::number(channel.followerCount)
            + QStringLiteral(" legacy follower(s)");
    return tip + QStringLiteral("\nTap “?” in the top bar for more.");
}

bool showsSpark(const PeltaAdminChannel& channel)
{
    // Two sightings are too few and three are enough. ChannelCard converts and summarises the
    // histogram only when this holds, so an empty one does not reach those calls.
    return channel.liveObservations > 2 && !channel.liveHistogram.isEmpty();
}

QString requestTitle(const PeltaRequest& request)
{
    return request.resolvedTitle.value_or(request.channelInput);
}

// Chosen to go with requestTitle. With a resolved title but no handle, the text the user typed
// appears here. With neither, that text is already the title, so there is no second line.
std::optional<QString> requestSecondLine(const PeltaRequest& request)
{
    if (request.resolvedHandle)
        return request.resolvedHandle;
    if (request.resolvedTitle)
        return request.channelInput;
    return std::nullopt;
}

QString requestCountLine(const PeltaRequest& request)
{
    // Only a count of exactly 1 takes the singular, so 0 reads "0 requests".
    QString line = QString::number(request.requestCount)
        + (request.requestCount == 1 ? QStringLiteral(" request") : QStringLiteral(" requests"));
    if (request.requestedByEmail)
        line += QStringLiteral(" · ") + *request.requestedByEmail;
    return line;
}

QString resetsLine(const QString& resetsAt) { return QStringLiteral("Resets ") + resetsAt; }

// Matches the exact lower-case status words. Any other status still gets a chip, in capitals and
// the muted colour, so a new word from the service stays visible.
StatusLook statusLook(const QString& status, const hollin::GeneratedScheme& roles)
{
    if (status == QLatin1String("pending"))
        return { QStringLiteral("PENDING"), QColor::fromRgba(roles.tertiary) };
    if (status == QLatin1String("held"))
        return { QStringLiteral("HELD"), QColor::fromRgba(kHeldOrange) };
    if (status == QLatin1String("approved"))
        return { QStringLiteral("APPROVED"), QColor::fromRgba(kApproveGreen) };
    if (status == QLatin1String("refused"))
        return { QStringLiteral("REFUSED"), QColor::fromRgba(roles.error) };
    return { status.toUpper(), QColor::fromRgba(roles.onSurfaceVariant) };
}

} // namespace console

namespace {

// fromRgba keeps the alpha byte, which the QColor constructor that takes a QRgb would ignore.
QColor cardRole(QRgb value) { return QColor::fromRgba(value); }

QLabel* plainLabel(const QString& text, QWidget* parent, int pixelSize = 14, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    // A QLabel guesses the format by default and would render text that looks like HTML as markup.
    // Titles, handles and typed requests pass through here and must appear literally.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QLabel* mutedLabel(const QString& text, QWidget* parent, int pixelSize = 12)
{
    QLabel* label = plainLabel(text, parent, pixelSize);
    // Wrapping is the default for muted text. A caller that needs a single line, such as the
    // sparkline summary, turns it off again afterwards.
    label->setWordWrap(true);
    hollin::setTextRole(label, hollin::ColourRole::onSurfaceVariant);
    return label;
}

QPushButton* button(const QString& icon, const QString& text, const QString& variant, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    MaterialIcons::setButtonIcon(b, icon);
    b->setProperty("variant", variant);
    b->setIconSize(QSize(18, 18));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A chip that shows whether it is on; a tap only reports itself: the console decides and redraws.
QPushButton* filterChip(const QString& icon, const QString& text, bool selected, QWidget* parent)
{
    QPushButton* chip = button(icon, text, QStringLiteral("chip"), parent);
    chip->setCheckable(true);
    chip->setChecked(selected);
    // A checkable button flips before it emits clicked, so this puts back the state the chip was
    // built with. Slots run in the order they were connected, and this one comes before the card's
    // own, so the chip already shows the old state when the action starts.
    QObject::connect(chip, &QPushButton::clicked, chip, [chip, selected] { chip->setChecked(selected); });
    return chip;
}

// A picture in a circle, or a glyph on the strongest surface colour while there is none.
class RoundAvatar : public QWidget {
public:
    RoundAvatar(const std::optional<QString>& url, const QString& fallbackIcon, int diameter, QWidget* parent)
        : QWidget(parent)
        , fallback_(fallbackIcon)
    {
        setFixedSize(diameter, diameter);
        // With no address image_ stays null, and a null image is what makes paintEvent draw the
        // glyph.
        if (!url || url->isEmpty())
            return;
        const QUrl address(*url);
        // A cached picture is taken at once, so the first paint already shows it and no glyph
        // flashes up when cards are rebuilt.
        if (auto cached = ImageLoader::instance().cached(address)) {
            image_ = *cached;
            return;
        }
        // The avatar can be destroyed while the download is awaited, for example when its card is
        // replaced. The QPointer then turns null and the result is dropped.
        QPointer<QWidget> self(this);
        // The lambda captures nothing and takes parameters instead, because a coroutine frame
        // keeps its parameters but not the captures of a temporary lambda, which would dangle
        // after the first suspension. The returned task is not kept; the coroutine carries on by
        // itself.
        [](QPointer<QWidget> self, QUrl address) -> QCoro::Task<void> {
            const QImage image = co_await ImageLoader::instance().load(address);
            if (self && !image.isNull()) {
                // The cast is exact because the pointer was made from this avatar. The update call
                // is needed since the glyph may already be on screen.
                static_cast<RoundAvatar*>(self.data())->image_ = image;
                self->update();
            }
        }(self, address);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        if (!image_.isNull()) {
            // The clip cuts the picture to the circle, and drawing into the full rectangle scales
            // it to the avatar's size whatever its own resolution.
            painter.setClipPath(circle);
            painter.drawImage(QRectF(rect()), image_);
            return;
        }
        const auto& roles = console::cardRoles();
        painter.fillPath(circle, cardRole(roles.surfaceContainerHighest));
        // A fifth of the width is left free on each side, in whole pixels: at 44 the inset is 8
        // and the glyph gets 28, at 40 it is also 8 and the glyph gets 24.
        const int inset = width() / 5;
        MaterialIcons::icon(fallback_, cardRole(roles.onSurfaceVariant))
            .paint(&painter, rect().adjusted(inset, inset, -inset, -inset));
    }

private:
    QString fallback_;
    QImage image_;
};

} // namespace

// ---- small views --------------------------------------------------------------------------------------

StatusChip::StatusChip(const QString& status, QWidget* parent)
    : QLabel(parent)
{
    const console::StatusLook look = console::statusLook(status, console::cardRoles());
    // Kept as a member because paintEvent makes the pill's tint from it, while the text uses the
    // adjusted ink.
    colour_ = look.colour;
    // The chip's tint over the card; the status colours themselves are marks, too light or too dark to read
    // as text on it in some looks.
    const auto& roles = console::cardRoles();
    QColor tint = colour_;
    // Must equal the alpha used in paintEvent, or the ink would be chosen against a background
    // that is not the one drawn.
    tint.setAlphaF(0.15f);
    const QColor ink = hollin::readableOn(colour_,
        { hollin::over(tint, cardRole(roles.surfaceContainerLow)),
            hollin::over(tint, cardRole(roles.surface)) },
        cardRole(roles.onSurface));
    setText(look.text);
    setTextFormat(Qt::PlainText);
    QFont font = this->font();
    font.setPointSize(11);
    font.setBold(true);
    setFont(font);
    setContentsMargins(8, 3, 8, 3);
    setAlignment(Qt::AlignCenter);
    hollin::setTextColour(this, ink);
}

void StatusChip::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before QLabel::paintEvent opens its own, as only one
        // painter may be active on a widget at a time. The pill has to come first so that the text
        // lands on top of it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = colour_;
        tint.setAlphaF(0.15f);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(pill, tint);
    }
    QLabel::paintEvent(event);
}

CountBadge::CountBadge(int count, QWidget* parent)
    : QLabel(QString::number(count), parent)
{
    QFont font = this->font();
    font.setPointSize(12);
    font.setBold(true);
    setFont(font);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(6, 1, 6, 1);
    hollin::setTextColour(this, hollin::HollinTheme::colour(hollin::HollinThemes::current().colours.onError));
}

QSize CountBadge::sizeHint() const
{
    const QSize natural = QLabel::sizeHint();
    // Short counts are widened to kMinWidth so that a single digit does not shrink the pill to a
    // sliver. Longer counts keep their natural width.
    return { std::max(kMinWidth, natural.width()), natural.height() };
}

void CountBadge::paintEvent(QPaintEvent* event)
{
    {
        // Scoped for the same reason as in StatusChip: this painter must be finished before the
        // label paints its digits.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        const QRectF box(rect());
        // A radius of half the height makes both ends full half circles, for example 9 for a badge
        // 18 high.
        pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(pill, hollin::HollinTheme::colour(hollin::HollinThemes::current().colours.error));
    }
    QLabel::paintEvent(event);
}

HelpRow::HelpRow(const QString& label, const QString& explanation, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(6);
    // The panel receives a function instead of a colour, so each call reads the theme that is
    // current at that moment.
    auto* panel = new patterns::RolePanel(
        [] {
            return hollin::HollinTheme::colour(
                hollin::HollinThemes::current().colours.surfaceContainerHighest);
        },
        8, this);
    auto* panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(8, 4, 8, 4);
    label_ = plainLabel(label, panel, 14, true);
    panelRow->addWidget(label_);
    // The left alignment keeps the panel as wide as its label; without it the layout would stretch
    // it across the row.
    column->addWidget(panel, 0, Qt::AlignLeft);
    explanation_ = plainLabel(explanation, this);
    explanation_->setWordWrap(true);
    column->addWidget(explanation_);
}

// ---- the test-alert card ------------------------------------------------------------------------------

TestAlertCard::TestAlertCard(const QList<PeltaAdminChannel>& channels, const std::optional<QString>& selected,
    bool busy, std::function<void(const QString&)> onSelect, std::function<void(TestAlertKind)> onFire,
    QWidget* parent)
    : QWidget(parent)
{
    const auto& roles = console::cardRoles();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* bell = new QLabel(this);
    bell->setPixmap(
        MaterialIcons::icon(QStringLiteral("notifications_active"), cardRole(roles.primary)).pixmap(22, 22));
    heading->addWidget(bell);
    heading->addWidget(plainLabel(QStringLiteral("Fire test alert"), this, 16, true));
    heading->addStretch(1);
    column->addLayout(heading);
    column->addWidget(mutedLabel(
        QStringLiteral("Only devices in TEST mode receive these — live builds ignore them."), this));

    box_ = new hollin::HollinDropdown(this);
    box_->setAccessibleName(QStringLiteral("Channel"));
    box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const PeltaAdminChannel& channel : channels)
        box_->addItem(console::targetLabel(channel), channel.channelId);
    // With nothing selected the index is -1, meaning no current entry. The connection below is
    // made afterwards, so setting this first choice cannot call onSelect.
    box_->setCurrentIndex(selected ? box_->findData(*selected) : -1);
    connect(box_, &hollin::HollinDropdown::activated, this, [this, onSelect](int index) {
        if (onSelect && index >= 0)
            onSelect(box_->itemData(index).toString());
    });
    // Busy is fixed for this card: the dropdown and the three buttons below start disabled
    // together, and nothing in the card enables them later. When the sending is over, a card built
    // with busy false is needed.
    box_->setEnabled(!busy);
    column->addWidget(box_);

    auto* buttons = new QWidget(this);
    auto* flow = new patterns::FlowLayout(buttons, 8);
    live_ = button(QStringLiteral("sensors"), QStringLiteral("Live"), QStringLiteral("filled"), buttons);
    scheduled_ = button(
        QStringLiteral("schedule"), QStringLiteral("Scheduled"), QStringLiteral("outlined"), buttons);
    newVideo_ = button(
        QStringLiteral("videocam"), QStringLiteral("New video"), QStringLiteral("outlined"), buttons);
    // The button labelled "Scheduled" fires the kind called upcoming. Keeping the pairs in one
    // table gives all three the same enabling and wiring.
    const std::pair<QPushButton*, TestAlertKind> kinds[] = {
        { live_, TestAlertKind::live },
        { scheduled_, TestAlertKind::upcoming },
        { newVideo_, TestAlertKind::newVideo },
    };
    for (const auto& [b, kind] : kinds) {
        b->setEnabled(!busy);
        // Copied into a local that the lambda captures by value, so the click handler does not
        // depend on the array, which is gone once the constructor returns.
        const TestAlertKind fired = kind;
        connect(b, &QPushButton::clicked, this, [onFire, fired] {
            if (onFire)
                onFire(fired);
        });
        flow->addWidget(b);
    }
    column->addWidget(buttons);
}

// ---- the quota card -----------------------------------------------------------------------------------

QuotaCard::QuotaCard(const PeltaQuota& quota, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(plainLabel(QStringLiteral("Isolated YouTube quota"), this, 16, true));
    bar_ = new QProgressBar(this);
    // The bar takes whole numbers, so the fraction is shown in thousandths: 1250 used of 10000 is
    // 0.125 and sets the value to 125. A range of 100 would move in visibly coarser steps.
    bar_->setRange(0, 1000);
    bar_->setValue(int(std::lround(console::quotaFraction(quota) * 1000)));
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    column->addWidget(bar_);
    line_ = plainLabel(console::quotaLine(quota), this);
    line_->setWordWrap(true);
    column->addWidget(line_);
    // The line and its label exist only when the record has a reset time; otherwise resets_ is not
    // assigned here.
    if (quota.resetsAt) {
        resets_ = mutedLabel(console::resetsLine(*quota.resetsAt), this);
        column->addWidget(resets_);
    }
}

// ---- the channel card ---------------------------------------------------------------------------------

ChannelCard::ChannelCard(const PeltaAdminChannel& channel, const QString& cadenceLabel,
    ChannelCardActions actions, int offsetMinutes, QWidget* parent)
    : QWidget(parent)
{
    const auto& roles = console::cardRoles();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(
        new RoundAvatar(channel.thumbnailUrl, QStringLiteral("person"), 44, this), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // Falls back straight to the ID and not to the handle, as targetLabel does, because the handle
    // gets a line of its own just below.
    title_ = new patterns::ElidedLabel(channel.title.value_or(channel.channelId), this);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    names->addWidget(title_);
    if (channel.handle) {
        handle_ = mutedLabel(*channel.handle, this);
        names->addWidget(handle_);
    }
    counts_ = mutedLabel(console::countsLine(channel), this);
    counts_->setToolTip(console::countsTooltip(channel));
    names->addWidget(counts_);
    top->addLayout(names, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    status_ = plainLabel(channel.liveStatus.toUpper(), this, 12, true);
    // The comparison uses the status as sent, in lower case; only the displayed text is in
    // capitals. Statuses other than live and upcoming share the muted colour.
    const QColor statusColour = channel.liveStatus == QLatin1String("live")
        ? QColor::fromRgba(console::kLiveRed)
        : channel.liveStatus == QLatin1String("upcoming") ? cardRole(roles.tertiary)
                                                          : cardRole(roles.onSurfaceVariant);
    // The status colour goes through readableOn with the card's surface as background, since a
    // colour that works as a mark may be hard to read as text.
    hollin::setTextColour(status_,
        hollin::readableOn(statusColour, { cardRole(roles.surfaceContainerLow) }, cardRole(roles.onSurface)));
    right->addWidget(status_, 0, Qt::AlignRight);
    actionsButton_ = new QToolButton(this);
    actionsButton_->setIcon(
        MaterialIcons::icon(QStringLiteral("more_vert"), cardRole(roles.onSurfaceVariant)));
    actionsButton_->setIconSize(QSize(20, 20));
    actionsButton_->setAutoRaise(true);
    actionsButton_->setToolTip(QStringLiteral("Channel actions"));
    // A click opens the menu straight away; the button has no action of its own that a delayed
    // popup would leave room for.
    actionsButton_->setPopupMode(QToolButton::InstantPopup);
    // The button is made the parent because setMenu does not take ownership. This way the menu is
    // deleted along with the button.
    auto* menu = new QMenu(actionsButton_);
    QAction* remove = menu->addAction(
        MaterialIcons::icon(QStringLiteral("delete")), QStringLiteral("Remove from defaults"));
    // Copies just the remove callback into the lambda, as the actions parameter ends with the
    // constructor while the menu lives on.
    connect(remove, &QAction::triggered, this, [onRemove = actions.remove] {
        if (onRemove)
            onRemove();
    });
    actionsButton_->setMenu(menu);
    right->addWidget(actionsButton_, 0, Qt::AlignRight);
    right->addStretch(1);
    top->addLayout(right);
    column->addLayout(top);

    if (console::showsSpark(channel)) {
        // Shifted once by offsetMinutes and then given to both the sparkline and the summary, so
        // the picture and the words describe the same local hours.
        const QList<qint64> local = patterns::toLocalHistogram(channel.liveHistogram, offsetMinutes);
        auto* sparkRow = new QHBoxLayout;
        sparkRow->setSpacing(10);
        spark_ = new patterns::MiniPatternSpark(this);
        spark_->setHistogram(local);
        spark_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        sparkRow->addWidget(spark_, 1);
        summary_ = mutedLabel(patterns::patternSummary(local, channel.liveObservations), this);
        // Kept on one line beside the sparkline, which has the stretch and takes the width that is
        // left.
        summary_->setWordWrap(false);
        sparkRow->addWidget(summary_);
        column->addLayout(sparkRow);
    }

    auto* chips = new QWidget(this);
    auto* flow = new patterns::FlowLayout(chips, 8);
    // Wraps an action in a handler that owns a copy of it, so the handler stays valid after the
    // constructor's parameters are gone and an empty action is ignored.
    const auto call = [](const std::function<void()>& action) {
        return [action] {
            if (action)
                action();
        };
    };
    // Made with the plain helper because this chip carries a rate and has no on or off state to
    // show.
    cadence_ = button(QStringLiteral("timer"), cadenceLabel, QStringLiteral("chip"), chips);
    connect(cadence_, &QPushButton::clicked, this, call(actions.refreshRate));
    flow->addWidget(cadence_);
    // Icon and words describe the present state, not what a tap would do.
    vet_ = filterChip(channel.vetted ? QStringLiteral("check") : QStringLiteral("verified"),
        channel.vetted ? QStringLiteral("Vetted") : QStringLiteral("Not vetted"), channel.vetted, chips);
    connect(vet_, &QPushButton::clicked, this, call(actions.vet));
    flow->addWidget(vet_);
    pattern_
        = button(QStringLiteral("insights"), QStringLiteral("View pattern"), QStringLiteral("chip"), chips);
    connect(pattern_, &QPushButton::clicked, this, call(actions.viewPattern));
    flow->addWidget(pattern_);
    // The font has one volunteer glyph; its outlined form stands for "off".
    donations_ = filterChip(
        channel.donationMonitor ? QStringLiteral("volunteer_activism") : QStringLiteral("savings"),
        channel.donationMonitor ? QStringLiteral("Donations: on") : QStringLiteral("Donations: off"),
        channel.donationMonitor, chips);
    connect(donations_, &QPushButton::clicked, this, call(actions.donationMonitor));
    flow->addWidget(donations_);
    // Offered only while monitoring is on. Since the row is not altered later, switching
    // monitoring adds or removes this chip only when the card is built anew.
    if (channel.donationMonitor) {
        viewDonations_ = button(
            QStringLiteral("receipt_long"), QStringLiteral("View donations"), QStringLiteral("chip"), chips);
        connect(viewDonations_, &QPushButton::clicked, this, call(actions.viewDonations));
        flow->addWidget(viewDonations_);
    }
    column->addWidget(chips);
}

// ---- the request card ---------------------------------------------------------------------------------

RequestCard::RequestCard(const PeltaRequest& request, std::function<void()> onApprove,
    std::function<void()> onHold, std::function<void()> onRefuse, QWidget* parent)
    : QWidget(parent)
{
    const auto& roles = console::cardRoles();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(
        new RoundAvatar(request.resolvedThumbnailUrl, QStringLiteral("help"), 40, this), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    title_ = new patterns::ElidedLabel(console::requestTitle(request), this);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    names->addWidget(title_);
    // The label is created only when there is something to show, so a bare request has no blank
    // gap between its title and count.
    if (const std::optional<QString> second = console::requestSecondLine(request)) {
        second_ = mutedLabel(*second, this);
        names->addWidget(second_);
    }
    count_ = mutedLabel(console::requestCountLine(request), this);
    names->addWidget(count_);
    top->addLayout(names, 1);
    chip_ = new StatusChip(request.status, this);
    top->addWidget(chip_, 0, Qt::AlignTop);
    column->addLayout(top);

    const bool pending = request.status == QLatin1String("pending");
    // Approved, refused and unknown statuses offer no decision, so the card ends here and the
    // three button members are not assigned. Anything meant for every request must be built above
    // this return.
    if (!pending && request.status != QLatin1String("held")) {
        return;
    }
    auto* buttons = new QWidget(this);
    auto* flow = new patterns::FlowLayout(buttons, 8);
    const auto call = [](const std::function<void()>& action) {
        return [action] {
            if (action)
                action();
        };
    };
    approve_ = button(QStringLiteral("check"), QStringLiteral("Approve"), QStringLiteral("filled"), buttons);
    // Works on a copy of the button's own palette, so that only the two roles set here change and
    // the rest stays as the theme gave it.
    QPalette green = approve_->palette();
    green.setColor(QPalette::Button, QColor::fromRgba(console::kApproveGreen));
    green.setColor(QPalette::ButtonText, Qt::white);
    approve_->setPalette(green);
    // Replaces the icon that the helper set, so that the tick matches the white text on green. It
    // has to follow the helper call or it would be overwritten.
    approve_->setIcon(MaterialIcons::icon(QStringLiteral("check"), Qt::white));
    connect(approve_, &QPushButton::clicked, this, call(onApprove));
    flow->addWidget(approve_);
    // A held request can still be approved or refused, but holding it again would change nothing,
    // so that button is for pending ones.
    if (pending) {
        hold_ = button(QStringLiteral("pause"), QStringLiteral("Hold"), QStringLiteral("outlined"), buttons);
        connect(hold_, &QPushButton::clicked, this, call(onHold));
        flow->addWidget(hold_);
    }
    refuse_ = button(QStringLiteral("close"), QStringLiteral("Refuse"), QStringLiteral("outlined"), buttons);
    // Refusing is marked by the error colour on the icon and the text alone; the button's
    // background role is left untouched, unlike on Approve.
    refuse_->setIcon(MaterialIcons::icon(QStringLiteral("close"), cardRole(roles.error)));
    QPalette red = refuse_->palette();
    red.setColor(QPalette::ButtonText, cardRole(roles.error));
    refuse_->setPalette(red);
    connect(refuse_, &QPushButton::clicked, this, call(onRefuse));
    flow->addWidget(refuse_);
    column->addWidget(buttons);
}

} // namespace corvalis

#include "moc_peltaro_console_cards.cpp"
