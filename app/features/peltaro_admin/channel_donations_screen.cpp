/*
 * Shows what donors gave one channel, as a summary card over donor tiles that open to reveal their
 * single donations. The first show event starts load(), which awaits the client, puts the outcome
 * in donations_ or error_, and hands over to showState(). That method reads loading_, error_ and
 * donations_ and picks the progress ring, the error view, the list or the empty view, building the
 * last three afresh. The flags must therefore be set before showState() runs. The static helpers
 * turn amounts, counts and names into text and touch no state.
 */
#include "app/features/peltaro_admin/channel_donations_screen.h"

#include "app/core/api/user_facing_error.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "hollin_design/hollin_themes.h"
#include "hollin_yt_patterns/pattern_widgets.h"
#include "platform/icons/material_icons.h"
#include "platform/router/router.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

using hollin::role;
using hollin::scheme;

QLabel* textLabel(const QString& text, QWidget* parent, int pixelSize = 14, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    // Donor names and messages come from outside, so markup in them must appear as typed instead
    // of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QLabel* iconLabel(const QString& name, const QColor& colour, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The colour is fixed in the pixmap here and does not follow a later theme change, which is
    // why changeEvent() has the views rebuilt.
    label->setPixmap(MaterialIcons::icon(name, colour).pixmap(size, size));
    return label;
}

// A donor's initial in a circle of the primary container colour.
class LetterAvatar : public QWidget {
public:
    LetterAvatar(QString letter, QWidget* parent)
        : QWidget(parent)
        , letter_(std::move(letter))
    {
        setFixedSize(40, 40);
        // A click on the circle has to reach the donor header beneath it, which is the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString letter() const { return letter_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        // Colours are looked up at paint time, so this widget follows a new theme with a plain
        // repaint.
        painter.fillPath(circle, role(scheme().primaryContainer));
        QFont font = painter.font();
        font.setPixelSize(16);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(role(scheme().onPrimaryContainer));
        painter.drawText(rect(), Qt::AlignCenter, letter_);
    }

private:
    QString letter_;
};

// A card on the lowest container colour, as list cards are.
QWidget* card(QWidget* parent)
{
    // The panel is given a function and not a colour, so the role can be looked up again after the
    // theme changes.
    return new patterns::RolePanel([] { return role(scheme().surfaceContainerLow); }, 12, parent);
}

// A donor's row: the avatar, the name over the count, the total and the arrow, laid out by their own
// layout, so that the row is as high as they need (a push button kept the style's height and cut them).
class DonorHeader : public QAbstractButton {
public:
    explicit DonorHeader(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // With this attribute Qt repaints the widget when the pointer enters or leaves, which
        // paintEvent() needs to show and clear the hover layer.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At rest nothing is drawn and the card behind shows through; a layer appears for hover,
        // press or keyboard focus.
        if (!underMouse() && !isDown() && !hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor layer = role(scheme().onSurface);
        // A press wins over hover and focus: 10% opacity while down, 8% otherwise.
        layer.setAlphaF(isDown() ? 0.10 : 0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

QString ChannelDonationsScreen::gbp(double pounds)
{
    // QString::number ignores the user's locale, so the decimal sign stays a point; 0 gives
    // "£0.00".
    return QStringLiteral("£") + QString::number(pounds, 'f', 2);
}

QString ChannelDonationsScreen::entryTitle(const PeltaDonationEntry& entry)
{
    // Tested first because the single-value cases below would also match: "$5.00" with "£3.94"
    // reads "$5.00 (≈£3.94)".
    if (entry.paidAmount && entry.paidAmountGbp)
        return *entry.paidAmount + QStringLiteral(" (≈") + *entry.paidAmountGbp + QStringLiteral(")");
    if (entry.paidAmount)
        return *entry.paidAmount;
    if (entry.paidAmountGbp)
        return *entry.paidAmountGbp;
    // An amount the service does not know is shown as unknown, never as nothing paid.
    if (entry.paidGbpValue)
        return gbp(*entry.paidGbpValue);
    return QStringLiteral("—");
}

QString ChannelDonationsScreen::donationCount(qint64 count)
{
    // Just 1 takes the singular, so 0 reads "0 donations".
    return QString::number(count) + (count == 1 ? QStringLiteral(" donation") : QStringLiteral(" donations"));
}

QString ChannelDonationsScreen::summaryLine(const PeltaChannelDonations& donations)
{
    // Supporters are counted from the donor list, while the total and the donation count are the
    // figures in the record and are not summed again here.
    const qsizetype donors = donations.donors.size();
    return gbp(donations.grandTotalGbp) + QStringLiteral(" · ") + donationCount(donations.grandCount)
        + QStringLiteral(" · ") + QString::number(donors)
        + (donors == 1 ? QStringLiteral(" supporter") : QStringLiteral(" supporters"));
}

QString ChannelDonationsScreen::avatarLetter(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // Cutting at a grapheme boundary keeps a letter with its combining accent, or an emoji made of
    // several code units, in one piece. If the finder reports no boundary it returns -1, and one
    // code unit is taken instead.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper();
}

QString ChannelDonationsScreen::emptyText(const PeltaAdminChannel& channel)
{
    // A channel without a title reads "after this channel next goes live".
    return QStringLiteral("Super Chats will appear here after ")
        + channel.title.value_or(QStringLiteral("this channel"))
        + QStringLiteral(" next goes live with monitoring on. Capture is forward-only — it starts when a "
                         "stream goes live.");
}

ChannelDonationsScreen::ChannelDonationsScreen(
    PeltaroAdminClient& client, PeltaAdminChannel channel, QWidget* parent)
    : QWidget(parent)
    , client_(client)
    , channel_(std::move(channel))
{
    // The title is read from channel_, since the parameter has already been moved from.
    const QString title = channel_.title.value_or(QStringLiteral("Donations"));
    const PushedPageFrame frame = framePushedPage(this, title);
    auto* column = frame.column;
    titleBar_ = frame.titleBar;
    refreshButton_ = titleBar_->addIconAction(QStringLiteral("refresh"), QStringLiteral("Refresh"));
    // The slot is startLoad() and not load(), because load() returns a task that a button has no
    // use for.
    connect(refreshButton_, &QToolButton::clicked, this, &ChannelDonationsScreen::startLoad);

    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);
    progress_ = new QWidget(stack_);
    auto* progressLayout = new QVBoxLayout(progress_);
    progressLayout->addWidget(new ProgressRing(progress_, 36), 0, Qt::AlignCenter);
    stack_->addWidget(progress_);
    view_ = new QScrollArea(stack_);
    view_->setWidgetResizable(true);
    view_->setFrameShape(QFrame::NoFrame);
    stack_->addWidget(view_);
    // Comes last because showState() uses the refresh button and the stack. loading_ starts as
    // true, so this shows the ring and builds no view yet.
    showState();
}

ChannelDonationsScreen::~ChannelDonationsScreen() = default;

void ChannelDonationsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the widget is hidden and shown, so the flag limits the
    // automatic load to the first one.
    if (!started_) {
        started_ = true;
        startLoad();
    }
}

void ChannelDonationsScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new look: the views that took their colours when they were made are made again.
    if (event->type() == QEvent::PaletteChange && stack_ && !loading_)
        showState();
}

// Drops the returned task. The coroutine runs at once up to its first wait and carries on by
// itself after that.
void ChannelDonationsScreen::startLoad() { load(); }

QCoro::Task<void> ChannelDonationsScreen::load()
{
    // The screen can be destroyed while the request is under way, and this pointer then turns
    // null.
    QPointer<ChannelDonationsScreen> self(this);
    loading_ = true;
    error_.reset();
    // With loading_ set, this shows the ring and disables the refresh button, so a second click
    // cannot start an overlapping request.
    showState();
    // The outcome is held in locals, which live in the coroutine's frame, so the wait can end
    // without touching the screen's members.
    std::optional<PeltaChannelDonations> loaded;
    std::optional<QString> failure;
    try {
        loaded = co_await client_.channelDonations(channel_.channelId);
    } catch (const UserFacingError& e) {
        // Handlers are tried in order, so the type that carries a message meant for people stands
        // before the general one.
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // No member may be used after the wait until this check has passed.
    if (!isShown(self))
        co_return;
    // A failure leaves earlier donations in place, but showState() looks at error_ first and so
    // shows the error. On success error_ is already empty from the reset above.
    if (failure)
        error_ = failure;
    else
        donations_ = std::move(loaded);
    // Must be cleared before showState(), which would otherwise show the ring again.
    loading_ = false;
    showState();
}

void ChannelDonationsScreen::showState()
{
    refreshButton_->setEnabled(!loading_);
    // The early return keeps the previous view and its widget pointers intact behind the ring;
    // they are replaced when the load ends.
    if (loading_) {
        stack_->setCurrentWidget(progress_);
        return;
    }
    // These all point into the content about to be deleted, so they are cleared first and the
    // accessors return null for parts the new view lacks.
    errorLabel_ = nullptr;
    retryButton_ = nullptr;
    summary_ = nullptr;
    emptyHeading_ = nullptr;
    emptyText_ = nullptr;
    donorTiles_.clear();
    donorEntries_.clear();
    // setWidget() would delete a widget still in place at once, so the old one is taken out and
    // left to the event loop.
    if (QWidget* old = view_->takeWidget())
        old->deleteLater(); // it may hold the button whose click led here
    // The error is tested first. The empty view serves both a result without donors and the case
    // of no result.
    if (error_)
        view_->setWidget(buildError());
    else if (donations_ && !donations_->donors.isEmpty())
        view_->setWidget(buildList());
    else
        view_->setWidget(buildEmpty());
    stack_->setCurrentWidget(view_);
}

QWidget* ChannelDonationsScreen::buildError()
{
    // Made without a parent because the scroll area takes ownership in setWidget().
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(
        iconLabel(QStringLiteral("error_outline"), role(scheme().error), 40, content), 0, Qt::AlignHCenter);
    // Reads error_ without a test, so showState() calls this method just when it is set.
    errorLabel_ = textLabel(*error_, content);
    errorLabel_->setAlignment(Qt::AlignCenter);
    column->addWidget(errorLabel_);
    retryButton_ = new QPushButton(QStringLiteral("Retry"), content);
    MaterialIcons::setButtonIcon(retryButton_, QStringLiteral("refresh"));
    retryButton_->setProperty("variant", QStringLiteral("filled"));
    connect(retryButton_, &QPushButton::clicked, this, &ChannelDonationsScreen::startLoad);
    column->addWidget(retryButton_, 0, Qt::AlignHCenter);
    // With stretch 1 above and 2 below, a third of the spare height lies over the message, which
    // sits a little above the middle.
    column->addStretch(2);
    return content;
}

QWidget* ChannelDonationsScreen::buildEmpty()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addStretch(1);
    // The colour is looked up once and stored in the icon and the text, so a theme change needs a
    // rebuild.
    const QColor muted = role(scheme().onSurfaceVariant);
    column->addWidget(
        iconLabel(QStringLiteral("volunteer_activism"), muted, 48, content), 0, Qt::AlignHCenter);
    emptyHeading_ = textLabel(QStringLiteral("No donations captured yet"), content, 16, true);
    emptyHeading_->setAlignment(Qt::AlignCenter);
    column->addWidget(emptyHeading_);
    emptyText_ = textLabel(emptyText(channel_), content);
    emptyText_->setAlignment(Qt::AlignCenter);
    hollin::setTextColour(emptyText_, muted);
    column->addWidget(emptyText_);
    column->addStretch(2);
    return content;
}

QWidget* ChannelDonationsScreen::buildList()
{
    // Relies on donations_ being set, which showState() checks. The tiles start closed, so a
    // reload or a theme change closes those that were open.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    QWidget* summaryCard = card(content);
    auto* summaryRow = new QHBoxLayout(summaryCard);
    summaryRow->setContentsMargins(16, 14, 16, 14);
    summaryRow->setSpacing(14);
    summaryRow->addWidget(
        iconLabel(QStringLiteral("volunteer_activism"), role(scheme().primary), 28, summaryCard));
    auto* summaryText = new QVBoxLayout;
    summaryText->setSpacing(2);
    QLabel* caption = textLabel(QStringLiteral("Captured total"), summaryCard, 12);
    hollin::setTextColour(caption, role(scheme().onSurfaceVariant));
    summaryText->addWidget(caption);
    summary_ = textLabel(summaryLine(*donations_), summaryCard, 16, false);
    // textLabel() offers normal or bold, so the medium weight is set on the finished label.
    QFont medium = summary_->font();
    medium.setWeight(QFont::Medium);
    summary_->setFont(medium);
    summaryText->addWidget(summary_);
    summaryRow->addLayout(summaryText, 1);
    column->addWidget(summaryCard);

    QLabel* note
        = textLabel(QStringLiteral("Server-captured while this channel was live. £ values are converted at "
                                   "the day’s rate; captured from go-live onward only."),
            content, 12);
    hollin::setTextColour(note, role(scheme().onSurfaceVariant));
    column->addWidget(note);

    // as_const keeps the loop from detaching the list, which could copy all donors.
    for (const PeltaDonor& donor : std::as_const(donations_->donors)) {
        QWidget* tile = card(content);
        auto* tileColumn = new QVBoxLayout(tile);
        tileColumn->setContentsMargins(0, 0, 0, 0);
        tileColumn->setSpacing(0);

        auto* header = new DonorHeader(tile);
        // The name sits in a child label and the button itself has no text, so a screen reader
        // needs it set here.
        header->setAccessibleName(donor.name);
        auto* headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(16, 8, 12, 8);
        headerRow->setSpacing(14);
        headerRow->addWidget(new LetterAvatar(avatarLetter(donor.name), header));
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* name = new patterns::ElidedLabel(donor.name, header);
        QFont nameFont = name->font();
        nameFont.setPixelSize(16);
        name->setFont(nameFont);
        names->addWidget(name);
        QLabel* subtitle = textLabel(donationCount(donor.count), header, 13);
        hollin::setTextColour(subtitle, role(scheme().onSurfaceVariant));
        names->addWidget(subtitle);
        headerRow->addLayout(names, 1);
        QLabel* total = textLabel(gbp(donor.totalGbp), header, 14, true);
        // The amount stays on one line; the name beside it has the stretch and gives way by
        // eliding.
        total->setWordWrap(false);
        headerRow->addWidget(total);
        QLabel* arrow = iconLabel(QStringLiteral("expand_more"), role(scheme().onSurfaceVariant), 22, header);
        headerRow->addWidget(arrow);
        // Every child lets the mouse through, so a click anywhere on the row toggles the header.
        // It has to follow the creation of the children, as ones added later would not be covered.
        for (QWidget* child : header->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        tileColumn->addWidget(header);

        auto* entries = new QWidget(tile);
        auto* entryColumn = new QVBoxLayout(entries);
        entryColumn->setContentsMargins(16, 0, 16, 10);
        entryColumn->setSpacing(6);
        for (const PeltaDonationEntry& entry : donor.entries) {
            auto* row = new QHBoxLayout;
            row->setSpacing(12);
            row->addWidget(iconLabel(QStringLiteral("receipt"), role(scheme().onSurfaceVariant), 18, entries),
                0, Qt::AlignTop);
            auto* lines = new QVBoxLayout;
            lines->setSpacing(0);
            QLabel* title = textLabel(entryTitle(entry), entries, 14);
            QFont semi = title->font();
            semi.setWeight(QFont::DemiBold);
            title->setFont(semi);
            title->setObjectName(QStringLiteral("donationEntryTitle"));
            lines->addWidget(title);
            // A donation without a message gets no empty second line.
            if (!entry.text.isEmpty()) {
                QLabel* text = textLabel(entry.text, entries, 13);
                text->setObjectName(QStringLiteral("donationEntryText"));
                lines->addWidget(text);
            }
            row->addLayout(lines, 1);
            entryColumn->addLayout(row);
        }
        // An explicit hide keeps the rows closed when the tile is shown; otherwise they would
        // appear with their parent.
        entries->hide();
        tileColumn->addWidget(entries);
        // With entries as the context object the connection ends when it is destroyed. The arrow
        // belongs to the same tile, so both captured pointers live equally long.
        connect(header, &QAbstractButton::toggled, entries, [entries, arrow](bool open) {
            entries->setVisible(open);
            arrow->setPixmap(
                MaterialIcons::icon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                    role(scheme().onSurfaceVariant))
                    .pixmap(22, 22));
        });
        // Both lists grow together, so index i means the same donor in each.
        donorTiles_.append(header);
        donorEntries_.append(entries);
        column->addWidget(tile);
    }
    // Takes up the spare height, so that a few tiles stay at the top and are not spread out.
    column->addStretch(1);
    return content;
}

void openChannelDonationsScreen(QWidget* context, PeltaroAdminClient& client, PeltaAdminChannel channel)
{
    Router* router = Router::of(context);
    // Without a router the request is logged and dropped before a screen is created.
    if (!router) {
        qWarning().noquote() << "[nav] no router for the channel donations";
        return;
    }
    router->push(new ChannelDonationsScreen(client, std::move(channel)));
}

} // namespace corvalis

#include "moc_channel_donations_screen.cpp"
