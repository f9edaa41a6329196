/*
 * Builds the idle page's lists of saved chats, donation reports and recent transcripts as columns
 * of clickable cards. A list reads its store once when constructed and again on each change
 * signal, dropping the old cards, adding new ones from the store's current entries and then
 * showing or hiding itself. Clicks travel the other way: a card's own click and its Forget click
 * leave the list as request signals carrying a copy of the entry, except that forgetting a
 * transcript goes straight to the store. The lists keep no entries of their own, so the store
 * stays the one source of what is shown.
 */
#include "app/features/watch/idle/idle_lists.h"

#include "app/chat/donations/donation_store.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/features/watch/idle/idle_text.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_icon_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// The corner radius and width are unscaled here; they go through the dp helpers where they are
// used.
constexpr int kCardRadius = 12;
constexpr int kMaxCardsWidth = 520;

} // namespace

IdleEntryCard::IdleEntryCard(
    const QString& iconName, const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent)
    , title_(title)
{
    // Titles and subtitles come from outside the card, so both labels are plain text: a title such
    // as "<b>hi</b>" shows its tags instead of turning bold.
    setObjectName(QStringLiteral("idleEntryCard"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    hollin::setMargins(row, 12, 6, 4, 6);
    hollin::setSpacing(row, 12);
    row->addWidget(new hollin::HollinIcon(iconName, 20, hollin::ColourRole::onSurfaceVariant, this));

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    titleLabel_ = new QLabel(this);
    titleLabel_->setTextFormat(Qt::PlainText);
    // Ignored drops the label's text width from the layout's reckoning. Otherwise a long title
    // would widen the card, and the title is cut to the width the label gets, so the width must
    // not depend on the text.
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hollin::setType(titleLabel_, hollin::TypeRole::bodyMedium);
    hollin::setTextRole(titleLabel_, hollin::ColourRole::onSurface);
    subtitle_ = new QLabel(subtitle, this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hollin::setType(subtitle_, hollin::TypeRole::bodySmall);
    hollin::setTextRole(subtitle_, hollin::ColourRole::onSurfaceVariant);
    texts->addWidget(titleLabel_);
    texts->addWidget(subtitle_);
    // The stretch of 1 gives the texts all the width left by the icon and the button.
    row->addLayout(texts, 1);

    forget_ = new hollin::HollinIconButton(QStringLiteral("close"), QStringLiteral("Forget"), this);
    forget_->setObjectName(QStringLiteral("idleForget"));
    row->addWidget(forget_, 0, Qt::AlignVCenter);
    // The Forget button is a child widget that takes its own mouse clicks, so pressing it emits
    // forgetClicked() without the card's clicked().
    connect(forget_, &QAbstractButton::clicked, this, &IdleEntryCard::forgetClicked);
    // Gives the title label its first text. The label has no final width yet; resizeEvent() cuts
    // the title again once the layout has set one.
    elideTitle();
}

QSize IdleEntryCard::sizeHint() const
{
    // The texts set the height, with 52 as the floor: contents needing 44 still give 52, contents
    // needing 60 give 60.
    const int height = std::max(layout()->sizeHint().height(), hollin::dp(52));
    return { hollin::dp(kMaxCardsWidth), height };
}

QSize IdleEntryCard::minimumSizeHint() const { return { hollin::dp(160), sizeHint().height() }; }

// Cuts from the full title_ and not from the label's present text, so a title shortened in a
// narrow card grows back when the card widens. The tooltip holds the full title only while the
// label shows less than that.
void IdleEntryCard::elideTitle()
{
    // Keeps the width positive for a label that has been squeezed to nothing.
    const int width = std::max(titleLabel_->width(), 1);
    titleLabel_->setText(titleLabel_->fontMetrics().elidedText(title_, Qt::ElideRight, width));
    titleLabel_->setToolTip(titleLabel_->text() == title_ ? QString() : title_);
}

void IdleEntryCard::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // The labels take their new width in the same pass.
    layout()->activate();
    // Must follow the layout's activation: before it, the label still has the width of the
    // previous size.
    elideTitle();
}

void IdleEntryCard::enterEvent(QEnterEvent* event)
{
    // The flag is only read in paintEvent(), hence the update() to request a repaint.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IdleEntryCard::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void IdleEntryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-wide pen is centred on its path, so the box is inset by half: on a card 100 wide the
    // path runs from 0.5 to 99.5 and the outline covers 0 to 100 without being clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, hollin::dpF(kCardRadius), hollin::dpF(kCardRadius));
    painter.fillPath(path, hollin::role(hollin::ColourRole::surfaceContainerLow));
    // One translucent layer marks the state over the base fill: 10% while pressed, 8% for hover or
    // keyboard focus. Pressing wins when several apply, and the layers don't add up.
    if (hovered_ || isDown() || hasFocus()) {
        QColor layer = hollin::role(hollin::ColourRole::onSurface);
        layer.setAlphaF(isDown() ? 0.10 : 0.08);
        painter.fillPath(path, layer);
    }
    painter.setPen(QPen(hollin::role(hollin::ColourRole::outlineVariant), 1));
    painter.drawPath(path);
}

IdleListSection::IdleListSection(const QString& iconName, const QString& heading, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    hollin::setMargins(outer, 24, 0, 24, 24);
    hollin::setSpacing(outer, 8);
    auto* head = new QHBoxLayout;
    hollin::setSpacing(head, 8);
    head->addWidget(new hollin::HollinIcon(iconName, 16, hollin::ColourRole::onSurfaceVariant, this));
    heading_ = new QLabel(heading, this);
    hollin::setType(heading_, hollin::TypeRole::labelLarge);
    hollin::setTextRole(heading_, hollin::ColourRole::onSurface);
    head->addWidget(heading_);
    head->addStretch(1);
    outer->addLayout(head);

    auto* cards = new QWidget(this);
    // The cap sits on the inner widget, so the section itself can fill the page while its cards
    // stay at the left, at most 520 wide.
    hollin::setMaximumWidth(cards, kMaxCardsWidth);
    cards->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(cards);
    column_->setContentsMargins(0, 0, 0, 0);
    hollin::setSpacing(column_, 6);
    outer->addWidget(cards, 0, Qt::AlignLeft);
    // Hidden until finishCards() finds a card. The derived constructors fill the list, since this
    // base knows no store.
    setVisible(false);
}

// Empties cards_ at once although the widgets live on until the event loop deletes them, so
// finishCards() counts the new cards alone. Hiding them takes them out of the layout's spacing
// meanwhile.
void IdleListSection::clearCards()
{
    for (IdleEntryCard* card : std::as_const(cards_)) {
        // The click that caused the rebuild may still be on its way out of the old card.
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
}

IdleEntryCard* IdleListSection::addCard(
    const QString& iconName, const QString& title, const QString& subtitle)
{
    // The parent is the capped inner widget that owns the column, so a card dies with the section
    // if it isn't cleared earlier.
    auto* card = new IdleEntryCard(iconName, title, subtitle, column_->parentWidget());
    column_->addWidget(card);
    cards_.append(card);
    return card;
}

// Ends a rebuild; without this call a list that has just gained its first card would stay hidden.
void IdleListSection::finishCards() { setVisible(!cards_.isEmpty()); }

SavedChatsList::SavedChatsList(SavedPrefsStore& prefs, QWidget* parent)
    : IdleListSection(QStringLiteral("bookmark"), QStringLiteral("Saved chats"), parent)
    , prefs_(prefs)
{
    setObjectName(QStringLiteral("savedChatsList"));
    connect(&prefs_, &SavedPrefsStore::savedChatsChanged, this, &SavedChatsList::rebuild);
    rebuild();
}

void SavedChatsList::rebuild()
{
    clearCards();
    // mid() keeps the store's order and tolerates short lists: 45 chats give the first 30, 4 chats
    // give all 4.
    const QList<RecentSavedChat> chats = prefs_.savedChats().mid(0, kMaxEntries);
    for (const RecentSavedChat& chat : chats) {
        IdleEntryCard* card
            = addCard(QStringLiteral("forum"), chat.title, messagesSubtitle(chat.messageCount, chat.savedAt));
        // The lambdas hold their own copy of the chat, because the list it comes from is gone when
        // rebuild() returns. Neither touches the store; the card leaves when savedChatsChanged
        // brings a rebuild.
        connect(card, &QAbstractButton::clicked, this, [this, chat] { emit openRequested(chat); });
        connect(card, &IdleEntryCard::forgetClicked, this, [this, chat] { emit forgetRequested(chat); });
    }
    finishCards();
}

DonationReportsList::DonationReportsList(DonationStore& donations, QWidget* parent)
    : IdleListSection(QStringLiteral("volunteer_activism"), QStringLiteral("Donation reports"), parent)
    , donations_(donations)
{
    setObjectName(QStringLiteral("donationReportsList"));
    connect(&donations_, &DonationStore::channelsChanged, this, &DonationReportsList::rebuild);
    rebuild();
}

void DonationReportsList::rebuild()
{
    clearCards();
    // Unlike the other two lists this one has no cap, so the number of cards follows the store.
    const QList<DonationChannelSummary> summaries = donations_.channels();
    for (const DonationChannelSummary& summary : summaries) {
        IdleEntryCard* card
            = addCard(QStringLiteral("volunteer_activism"), reportTitle(summary), reportSubtitle(summary));
        connect(card, &QAbstractButton::clicked, this, [this, summary] { emit openRequested(summary); });
        connect(
            card, &IdleEntryCard::forgetClicked, this, [this, summary] { emit forgetRequested(summary); });
    }
    finishCards();
}

RecentTranscriptsList::RecentTranscriptsList(SavedPrefsStore& prefs, QWidget* parent)
    : IdleListSection(QStringLiteral("history"), QStringLiteral("Recent transcripts"), parent)
    , prefs_(prefs)
{
    setObjectName(QStringLiteral("recentTranscriptsList"));
    connect(&prefs_, &SavedPrefsStore::recentTranscriptsChanged, this, &RecentTranscriptsList::rebuild);
    rebuild();
}

void RecentTranscriptsList::rebuild()
{
    clearCards();
    const QList<RecentTranscript> transcripts = prefs_.recentTranscripts().mid(0, kMaxEntries);
    for (const RecentTranscript& transcript : transcripts) {
        IdleEntryCard* card = addCard(QStringLiteral("description"), transcript.name,
            messagesSubtitle(transcript.messageCount, transcript.importedAt));
        connect(card, &QAbstractButton::clicked, this,
            [this, transcript] { emit reimportRequested(transcript); });
        // Only the name is captured, as that is what the store removes by. The call runs inside
        // the card's click, which is why clearCards() defers deletion.
        connect(card, &IdleEntryCard::forgetClicked, this,
            [this, name = transcript.name] { prefs_.removeRecentTranscript(name); });
    }
    finishCards();
}

} // namespace corvalis

#include "moc_idle_lists.cpp"
