/*
 * Builds the panel that lists paid messages and memberships by supporter, with totals, a
 * projection and copy buttons. The constructor works out the report once from the messages it is
 * given, then adds the header, the optional note and projection, and the list, in the order they
 * stand on the screen. Supporter rows are made in steps as the end of the list comes near, and a
 * row's donation lines only when it is first opened. Which rows are open is kept by supporter key
 * in expanded_, and livesPerWeek_ feeds both the projection and the copied summary. The two
 * coroutines at the end put the panel into a bottom sheet.
 */
#include "app/features/watch/donations/donations_sheet.h"

#include "app/chat/controller/chat_controller.h"
#include "app/chat/donations/donations_export.h"
#include "app/features/watch/donations/donations_sheet_text.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/images/image_loader.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

const QColor kMembershipGreen(0x0F, 0x9D, 0x58);
constexpr int kAvatarRadius = 16;
// Lines the donations up with the supporter's name: 12 for the row's left margin, 32 for the
// avatar (twice its radius) and 12 for the spacing make 56. It has to change together with those.
constexpr int kLinesIndent = 56;
// How close to the end of the list (in pixels) the next rows are made.
constexpr int kRowsAhead = 400;

using hollin::scheme;
// These are functions because the scheme is read at each call; a constant would hold on to the
// colours of the first look.
QColor primary() { return hollin::HollinTheme::colour(scheme().primary); }
QColor muted() { return hollin::HollinTheme::colour(scheme().onSurfaceVariant); }

// The membership green as a text colour: the green itself where it reads at 4.5:1 on the sheet and on its
// green-tinted projection panel, else moved towards the look's text colour until it does (on the classic
// look's light page the green itself read 2.8:1).
QColor membershipGreenText()
{
    QColor tint = kMembershipGreen;
    // The same green and the same 0.12 as the panel in buildProjection(). If one changes without
    // the other, the contrast is checked against a background that is not the one painted.
    tint.setAlphaF(0.12);
    using hollin::ColourRole;
    const QColor page = hollin::HollinThemes::current().pageBackground;
    const QColor low = hollin::role(ColourRole::surfaceContainerLow);
    const QColor surface = hollin::role(ColourRole::surface);
    // Three plain backgrounds and the same three under the tint, so one text colour serves both
    // the list and the projection panel.
    return hollin::readableOn(kMembershipGreen,
        { page, low, surface, hollin::over(tint, page), hollin::over(tint, low),
            hollin::over(tint, surface) },
        hollin::role(ColourRole::onSurface));
}

QString colourStyle(const QColor& colour, bool bold = false, bool semiBold = false)
{
    // name() gives the colour without its alpha, so a translucent colour comes out opaque here.
    // When both weights are asked for, bold wins.
    QString style = QStringLiteral("color: %1;").arg(colour.name());
    if (bold)
        style += QStringLiteral(" font-weight: 700;");
    else if (semiBold)
        style += QStringLiteral(" font-weight: 600;");
    return style;
}

QFont smaller(const QFont& base, double factor = 0.85)
{
    QFont font = base;
    // A font set in pixels has no point size (Qt gives -1), so it is scaled in pixels instead, and
    // not below 8: at 0.85, 13 pixels become 11, while 9 would become 7 and is held at 8.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(8, int(font.pixelSize() * factor)));
    return font;
}

QLabel* iconLabel(const QString& name, const QColor& colour, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(MaterialIcons::icon(name, colour).pixmap(size, size));
    // The fixed size keeps the layout from stretching the label around its icon.
    label->setFixedSize(size, size);
    return label;
}

QLabel* smallMuted(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(smaller(label->font()));
    label->setStyleSheet(colourStyle(muted()));
    label->setWordWrap(true);
    return label;
}

QToolButton* iconButton(const QString& icon, const QString& tooltip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(MaterialIcons::icon(icon));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    // The button shows only an icon, so the tooltip also serves as the name a screen reader can
    // say.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    return button;
}

// A one-line label that cuts its text with an ellipsis to the width it is given.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, QWidget* parent)
        : QLabel(parent)
        , full_(std::move(text))
    {
        // The whole text is kept in full_, because the label's own text is replaced by the cut
        // one; each new cut has to start from the whole text again.
        setToolTip(full_);
        setMinimumWidth(24);
        // With Ignored, the length of the text has no say in the width. The layout can then make
        // the label narrower than the name, and a new cut does not ask for another width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setProperty("fullText", full_);
        // A first cut at whatever width the label has before it is laid out; resizeEvent()
        // corrects it.
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(width(), 24))); }
    QString full_;
};

// The supporter's picture in a circle, or their place in the list while there is none.
class DonorAvatar : public QWidget {
public:
    DonorAvatar(const std::optional<QString>& photoUrl, int position, QWidget* parent)
        : QWidget(parent)
        , position_(position)
    {
        setFixedSize(2 * kAvatarRadius, 2 * kAvatarRadius);
        // An empty address counts as no picture, so the number is shown and nothing is loaded.
        if (photoUrl && !photoUrl->isEmpty()) {
            const QUrl url(*photoUrl);
            // A picture already in the cache is there for the first paint, so the number does not
            // flash up before it.
            if (auto image = ImageLoader::instance().cached(url))
                photo_ = *image;
            else
                load(url);
        }
    }

    bool showsPhoto() const { return !photo_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        // The picture is stretched to the square and clipped to the circle. Until there is one,
        // including after a failed load, the number is drawn on a filled circle.
        if (!photo_.isNull()) {
            painter.setClipPath(circle);
            painter.drawImage(QRectF(rect()), photo_);
            return;
        }
        painter.fillPath(circle, hollin::HollinTheme::colour(scheme().secondaryContainer));
        painter.setPen(hollin::HollinTheme::colour(scheme().onSecondaryContainer));
        painter.setFont(smaller(font(), 0.8));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(position_));
    }

private:
    // Started from the constructor and not awaited. The url is taken by value because the
    // coroutine runs on after the call that started it has returned.
    QCoro::Task<void> load(QUrl url)
    {
        QPointer<DonorAvatar> self(this);
        const QImage image = co_await ImageLoader::instance().load(url);
        // The avatar may have been deleted during the wait, so `self` is tested before any member
        // is touched. A null image leaves the number in place.
        if (!self || image.isNull())
            co_return;
        photo_ = image;
        update();
    }

    int position_;
    QImage photo_;
};

// The supporter's row: a tap opens or closes their donation lines.
class DonorHeader : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // At rest nothing is painted and the sheet's own background shows; the row's contents are
        // child widgets that draw themselves.
        if (!underMouse() && !isDown() && !hasFocus())
            return;
        QPainter painter(this);
        QColor wash = hollin::HollinTheme::colour(scheme().onSurface);
        // Pressed is the stronger wash. Hover and keyboard focus share the weaker one, so a row
        // reached with the keyboard can be seen as well.
        wash.setAlphaF(isDown() ? 0.10 : 0.06);
        painter.fillRect(rect(), wash);
    }
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        // paintEvent() asks underMouse(), so a repaint is needed whenever the mouse enters or
        // leaves; without it the wash would appear late or stay behind.
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

QWidget* donationLine(const ChatMessage& m, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("donationLine"));
    auto* column = new QVBoxLayout(line);
    column->setContentsMargins(0, 2, 8, 2);
    column->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    column->addLayout(row);

    const bool membership = m.eventKind == ChatEventKind::membership;
    QColor colour = primary();
    QString icon = m.eventKind == ChatEventKind::superSticker ? QStringLiteral("emoji_emotions")
                                                              : QStringLiteral("volunteer_activism");
    // Membership overrides the icon and colour chosen above. A membership received as a gift is
    // muted, and the other kinds are green.
    if (membership) {
        icon = QStringLiteral("card_membership");
        colour = m.membershipType == MembershipType::giftReceived ? muted() : kMembershipGreen;
    }
    row->addWidget(iconLabel(icon, colour, 15, line));
    auto* label = new QLabel(DonationsSheetText::donationLabel(m), line);
    label->setObjectName(QStringLiteral("donationLabel"));
    // The icon keeps the plain green, but text in that green goes through membershipGreenText() to
    // stay readable; the muted colour is used as it is. Lines that are not memberships keep the
    // default text colour.
    label->setStyleSheet(membership
            ? colourStyle(colour == kMembershipGreen ? membershipGreenText() : colour, false, true)
            : QStringLiteral("font-weight: 600;"));
    row->addWidget(label, 1);
    // There is an estimate only for some messages; without one no label is added and the
    // donation's label has the whole row.
    if (const auto estimate = DonationsSheetText::giftEstimate(m)) {
        auto* est = new QLabel(*estimate, line);
        est->setObjectName(QStringLiteral("giftEstimate"));
        est->setStyleSheet(colourStyle(membershipGreenText(), true));
        row->addWidget(est);
    }
    if (!m.text.isEmpty()) {
        auto* text = new QLabel(m.text, line);
        text->setObjectName(QStringLiteral("donationText"));
        text->setFont(smaller(text->font()));
        text->setWordWrap(true);
        // QLabel would otherwise guess whether the text is rich text, and a message that looks
        // like markup would be shown formatted instead of as typed.
        text->setTextFormat(Qt::PlainText);
        column->addWidget(text);
    }
    return line;
}

} // namespace

// One supporter: the row and, once opened, their donation lines newest first.
class DonorTile : public QWidget {
public:
    // The summary is copied into the tile, because the donation lines are made from it later, at
    // the first opening.
    DonorTile(const DonorSummary& donor, int position, QWidget* parent)
        : QWidget(parent)
        , donor_(donor)
    {
        setObjectName(QStringLiteral("donorTile"));
        // toggleDonor() finds the tile by this property, so its name must be the same in both
        // places.
        setProperty("donorKey", donor.key);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        header_ = new DonorHeader(this);
        header_->setObjectName(QStringLiteral("donorRow"));
        header_->setAccessibleName(donor.name);
        column->addWidget(header_);
        // The layout sits on the button itself, with the labels as its children. They ignore mouse
        // presses, which then reach the button, so the whole row can be clicked.
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(12, 6, 8, 6);
        row->setSpacing(12);
        auto* avatar = new DonorAvatar(donor.photoUrl, position, header_);
        avatar->setObjectName(QStringLiteral("donorAvatar"));
        row->addWidget(avatar);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = new ElidedLabel(donor.name, header_);
        name->setObjectName(QStringLiteral("donorName"));
        // A supporter's name is shown as typed, even when it looks like markup.
        name->setTextFormat(Qt::PlainText);
        texts->addWidget(name);
        auto* subtitle = smallMuted(DonationsSheetText::donorSubtitle(donor), header_);
        subtitle->setObjectName(QStringLiteral("donorSubtitle"));
        subtitle->setTextFormat(Qt::PlainText);
        texts->addWidget(subtitle);
        // The texts take all the spare width, which pushes the amount and the arrow to the right
        // edge and leaves the name what remains to be cut to.
        row->addLayout(texts, 1);

        auto* trailing = new QLabel(DonationsSheetText::donorTrailing(donor), header_);
        trailing->setObjectName(QStringLiteral("donorTrailing"));
        trailing->setStyleSheet(colourStyle(
            DonationsSheetText::trailingIsMembership(donor) ? kMembershipGreen : primary(), true));
        row->addWidget(trailing);
        arrow_ = new QLabel(header_);
        arrow_->setObjectName(QStringLiteral("donorArrow"));
        arrow_->setFixedSize(20, 20);
        row->addWidget(arrow_);

        lines_ = new QWidget(this);
        lines_->setObjectName(QStringLiteral("donorLines"));
        auto* linesColumn = new QVBoxLayout(lines_);
        linesColumn->setContentsMargins(kLinesIndent, 0, 0, 6);
        linesColumn->setSpacing(2);
        lines_->hide();
        column->addWidget(lines_);
        // Gives the arrow its first icon. No lines are made, since the row is closed.
        setOpen(false);
    }

    DonorHeader* header() const { return header_; }

    // The lines are made at the first opening and kept; closing only hides them, and opening again
    // shows the same widgets. A long list of supporters thus costs no line widgets until someone
    // looks at them.
    void setOpen(bool open)
    {
        arrow_->setPixmap(
            MaterialIcons::icon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"))
                .pixmap(20, 20));
        arrow_->setProperty("open", open);
        if (open && !linesBuilt_) {
            // Set so that a second opening does not add the same lines again.
            linesBuilt_ = true;
            for (const ChatMessage& m : donor_.messages)
                lines_->layout()->addWidget(donationLine(m, lines_));
        }
        lines_->setVisible(open);
    }

private:
    DonorSummary donor_;
    DonorHeader* header_ = nullptr;
    QLabel* arrow_ = nullptr;
    QWidget* lines_ = nullptr;
    bool linesBuilt_ = false;
};

// The report is made from messages_, not from the parameter, which has been moved from by then.
// Members are initialised in the order they are declared, so messages_ has to be declared before
// report_.
DonationsSheet::DonationsSheet(QList<ChatMessage> messages, std::optional<QString> title, QWidget* parent)
    : QWidget(parent)
    , messages_(std::move(messages))
    , title_(std::move(title))
    , report_(DonationsReport::fromMessages(messages_))
{
    setObjectName(QStringLiteral("donationsSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);
    buildHeader(layout);
    // The note qualifies the totals, and an empty report shows none.
    if (report_.hasUnconverted && !report_.isEmpty()) {
        auto* note = smallMuted(
            QStringLiteral(
                "Some amounts were in a currency we couldn’t convert, so the £ totals are a minimum."),
            this);
        note->setObjectName(QStringLiteral("unconvertedNote"));
        note->setContentsMargins(16, 0, 16, 0);
        layout->addWidget(note);
    }
    // Without any paid or estimated amount there is nothing to project. The panel is then not
    // made, and updateProjection() finds no headline and returns.
    if (report_.totalPaidGbp + report_.giftEstimateGbp > 0)
        buildProjection(layout);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(
        QStringLiteral("color: %1;").arg(hollin::HollinTheme::colour(scheme().outlineVariant).name()));
    layout->addWidget(divider);
    buildBody(layout);
}

DonationsSheet::~DonationsSheet() = default;

void DonationsSheet::buildHeader(QVBoxLayout* layout)
{
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 8, 0);
    header->setSpacing(12);
    header->addWidget(iconLabel(QStringLiteral("volunteer_activism"), primary(), 24, this));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Donations & members"), this);
    title->setObjectName(QStringLiteral("donationsTitle"));
    QFont titleFont = title->font();
    // Points or pixels, whichever the font was set in, as in smaller(): 10 points become 12, and
    // 13 pixels become 15.
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    else
        titleFont.setPixelSize(std::max(1, int(titleFont.pixelSize() * 1.2)));
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    texts->addWidget(title);
    if (!report_.isEmpty()) {
        auto* summary = smallMuted(DonationsSheetText::headerSummary(report_), this);
        summary->setObjectName(QStringLiteral("donationsHeaderSummary"));
        texts->addWidget(summary);
    }
    header->addLayout(texts, 1);

    // With an empty report there is nothing to copy, so the header is only the icon and the title.
    if (!report_.isEmpty()) {
        auto* copySummary = iconButton(QStringLiteral("content_copy"), QStringLiteral("Copy summary"),
            QStringLiteral("copySummaryButton"), this);
        connect(copySummary, &QToolButton::clicked, this, &DonationsSheet::copySummary);
        header->addWidget(copySummary);
        auto* copyCsv = iconButton(QStringLiteral("table_chart"),
            QStringLiteral("Copy as CSV (for a spreadsheet)"), QStringLiteral("copyCsvButton"), this);
        connect(copyCsv, &QToolButton::clicked, this, &DonationsSheet::copyCsv);
        header->addWidget(copyCsv);
    }
    layout->addLayout(header);
}

void DonationsSheet::buildProjection(QVBoxLayout* layout)
{
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("annualProjection"));
    QColor tint = kMembershipGreen;
    tint.setAlphaF(0.12);
    // The selector names the frame, so the background and the round corners do not spread to the
    // labels and buttons inside. It must match the object name set above.
    box->setStyleSheet(
        QStringLiteral("#annualProjection { background: rgba(%1, %2, %3, %4); border-radius: 12px; }")
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue())
            .arg(tint.alphaF()));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);

    projectionHeadline_ = new QLabel(box);
    projectionHeadline_->setObjectName(QStringLiteral("projectionHeadline"));
    projectionHeadline_->setStyleSheet(colourStyle(membershipGreenText(), true));
    column->addWidget(projectionHeadline_);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(new QLabel(QStringLiteral("Lives per week:"), box));
    fewer_ = iconButton(QStringLiteral("remove"), QStringLiteral("Fewer lives per week"),
        QStringLiteral("fewerLivesButton"), box);
    // Both buttons go through setLivesPerWeek(), which keeps the number in its bounds and updates
    // the texts.
    connect(fewer_, &QToolButton::clicked, this, [this] { setLivesPerWeek(livesPerWeek_ - 1); });
    row->addWidget(fewer_);
    livesValue_ = new QLabel(box);
    livesValue_->setObjectName(QStringLiteral("livesPerWeekValue"));
    livesValue_->setStyleSheet(QStringLiteral("font-weight: 700;"));
    row->addWidget(livesValue_);
    more_ = iconButton(
        QStringLiteral("add"), QStringLiteral("More lives per week"), QStringLiteral("moreLivesButton"), box);
    connect(more_, &QToolButton::clicked, this, [this] { setLivesPerWeek(livesPerWeek_ + 1); });
    row->addWidget(more_);
    row->addStretch(1);
    column->addLayout(row);

    // Made empty like the headline and the value; updateProjection() writes all three texts, so
    // the first showing and later changes use the same code.
    projectionBasis_ = smallMuted(QString(), box);
    projectionBasis_->setObjectName(QStringLiteral("projectionBasis"));
    column->addWidget(projectionBasis_);

    auto* margins = new QHBoxLayout;
    margins->setContentsMargins(16, 0, 16, 0);
    margins->addWidget(box);
    layout->addLayout(margins);
    // Comes last because updateProjection() tests only the headline and then writes to the other
    // labels and the buttons as well; all of them have to exist by now.
    updateProjection();
}

void DonationsSheet::updateProjection()
{
    if (!projectionHeadline_)
        return;
    projectionHeadline_->setText(DonationsSheetText::projectionHeadline(report_, livesPerWeek_));
    projectionBasis_->setText(DonationsSheetText::projectionBasis(report_, livesPerWeek_));
    livesValue_->setText(QString::number(livesPerWeek_));
    // Each button is disabled at its own bound, so the user sees that the number goes no further.
    fewer_->setEnabled(livesPerWeek_ > kMinLivesPerWeek);
    more_->setEnabled(livesPerWeek_ < kMaxLivesPerWeek);
}

void DonationsSheet::setLivesPerWeek(int livesPerWeek)
{
    // Any number may be passed in. One step past a bound is brought back to the bound, found equal
    // to the present value, and changes nothing.
    const int bounded = std::clamp(livesPerWeek, kMinLivesPerWeek, kMaxLivesPerWeek);
    if (bounded == livesPerWeek_)
        return;
    livesPerWeek_ = bounded;
    updateProjection();
}

void DonationsSheet::buildBody(QVBoxLayout* layout)
{
    // The empty state replaces the list altogether; maybeAddRows() returns when there is no scroll
    // area.
    if (report_.isEmpty()) {
        auto* empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("emptyState"));
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(32, 24, 32, 24);
        column->addStretch(1);
        auto* icon = iconLabel(QStringLiteral("volunteer_activism"), muted(), 40, empty);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto* headline = new QLabel(QStringLiteral("No donations or members yet"), empty);
        headline->setAlignment(Qt::AlignCenter);
        column->addWidget(headline);
        auto* detail = smallMuted(
            QStringLiteral("Super Chats, Super Stickers and new/gifted/milestone memberships will "
                           "appear here, grouped by supporter, as they arrive."),
            empty);
        detail->setAlignment(Qt::AlignCenter);
        column->addWidget(detail);
        column->addStretch(1);
        layout->addWidget(empty, 1);
        return;
    }

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("donorList"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll_);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 8);
    rows_->setSpacing(0);
    // The stretch is there before any row, and addRows() counts on it: it inserts before the last
    // item, which keeps the rows together at the top.
    rows_->addStretch(1);
    scroll_->setWidget(list);
    layout->addWidget(scroll_, 1);
    addRows();
    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &DonationsSheet::maybeAddRows);
    // The range changes without any scrolling too, when rows are laid out, opened or closed, or
    // the sheet is resized. The end of the list may come near that way while the value stays the
    // same.
    connect(bar, &QScrollBar::rangeChanged, this, &DonationsSheet::maybeAddRows);
}

int DonationsSheet::rowCount() const { return int(tiles_.size()); }

void DonationsSheet::addRows()
{
    // Goes on from the rows already made, so tiles_ is always the front part of the report's
    // supporters in the same order. The last step takes only what is left.
    const qsizetype end = std::min<qsizetype>(report_.donors.size(), tiles_.size() + kRowsPerStep);
    for (qsizetype i = tiles_.size(); i < end; ++i) {
        const DonorSummary& donor = report_.donors.at(i);
        // The index starts at 0 and the place shown in the avatar at 1.
        auto* tile = new DonorTile(donor, int(i) + 1, rows_->parentWidget());
        const QString key = donor.key;
        // The key is captured by value, so the handler does not depend on the local variables of
        // this loop.
        connect(tile->header(), &QAbstractButton::clicked, this, [this, key] { toggleDonor(key); });
        // Whether a row is open is decided by expanded_, not by the tile, so a tile made later
        // starts out as the set says.
        if (expanded_.contains(key))
            tile->setOpen(true);
        rows_->insertWidget(rows_->count() - 1, tile); // before the closing stretch
        tiles_.append(tile);
    }
}

void DonationsSheet::maybeAddRows()
{
    // Stops once every supporter has a row, so further scrolling costs next to nothing.
    if (!scroll_ || tiles_.size() >= report_.donors.size())
        return;
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // With a maximum of 1000, a value of 650 leaves 350 pixels and adds a step, while 600 leaves
    // exactly 400 and does not. The new rows enlarge the range, which calls this again until
    // enough lies ahead or no supporters are left.
    if (bar->maximum() - bar->value() < kRowsAhead)
        addRows();
}

void DonationsSheet::toggleDonor(const QString& donorKey)
{
    // The set is changed first and the tiles follow it. A supporter without a tile yet needs
    // nothing more, as addRows() looks into the set.
    const bool open = !expanded_.contains(donorKey);
    if (open)
        expanded_.insert(donorKey);
    else
        expanded_.remove(donorKey);
    for (DonorTile* tile : std::as_const(tiles_)) {
        if (tile->property("donorKey").toString() == donorKey)
            tile->setOpen(open);
    }
}

void DonationsSheet::copySummary()
{
    // Takes the present number of lives per week, so the copied projection agrees with the one on
    // the screen. The CSV depends on the report alone.
    QGuiApplication::clipboard()->setText(DonationsExport::toSummary(report_, livesPerWeek_, title_));
    copied(QStringLiteral("Summary"));
}

void DonationsSheet::copyCsv()
{
    QGuiApplication::clipboard()->setText(DonationsExport::toCsv(report_));
    copied(QStringLiteral("CSV"));
}

void DonationsSheet::copied(const QString& what)
{
    // The text is on the clipboard by now; when the sheet is no longer shown, or no notice host is
    // found, only the notice is left out.
    if (!isShown(this))
        return;
    if (NoticeHost* notices = NoticeHost::of(this))
        notices->show(what + QStringLiteral(" copied to the clipboard"));
}

QCoro::Task<void> showDonationsSheet(
    QWidget* from, const ChatController& controller, std::optional<QString> title)
{
    // The donations are read before the first wait, so the sheet shows those of that moment, and
    // the controller reference is not used once the sheet is open.
    co_await showStoredDonationsSheet(from, controller.donations(), std::move(title));
}

// The messages and the title are taken by value, so they belong to the coroutine and do not depend
// on the caller's variables.
QCoro::Task<void> showStoredDonationsSheet(
    QWidget* from, QList<ChatMessage> messages, std::optional<QString> title)
{
    auto* sheet = new DonationsSheet(std::move(messages), std::move(title));
    SheetOptions options;
    options.initialFraction = 0.7;
    options.minFraction = 0.4;
    options.maxFraction = 0.95;
    // Awaited, so a caller that awaits this coroutine goes on only after showBottomSheet() has
    // finished.
    co_await showBottomSheet(from, sheet, options);
}

} // namespace corvalis

#include "moc_donations_sheet.cpp"
