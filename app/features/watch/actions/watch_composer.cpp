/*
 * Shows the strip under the chat where the user types a comment, sees which channel it is posted
 * as and can switch that channel. Sending goes through replaceable functions in actions_, which
 * `of` binds to WatchActions, and the result decides whether the field is cleared or an error
 * notice appears. The sending_ flag both blocks a second send and swaps the button for a progress
 * ring. The channel line is read from the preferences store and refreshed by its change signal; on
 * first show the channel is fetched if the store has none.
 */
#include "app/features/watch/actions/watch_composer.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/youtube/youtube_read_service.h"
#include "app/features/watch/actions/auto_messages.h"
#include "app/features/watch/actions/chat_text_field.h"
#include "app/features/watch/actions/watch_actions.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_icon_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvalis {

// Binds the composer to the screen's actions through a guarded pointer, so a click after they are
// gone gives an error text or does nothing. The YouTube options are copied for the composer's own
// channel read.
ComposerActions ComposerActions::of(WatchActions& actions)
{
    QPointer<WatchActions> guarded(&actions);
    ComposerActions composer;
    composer.post = [guarded](QString text) -> QCoro::Task<std::optional<QString>> {
        if (!guarded)
            co_return QStringLiteral("Not connected to a live chat.");
        co_return co_await guarded->postComment(std::move(text));
    };
    composer.switchChannel = [guarded] {
        if (guarded)
            guarded->switchPostingChannel();
    };
    composer.youtube = actions.services().youtube;
    return composer;
}

QString WatchComposer::postingAsText(const SavedPrefsStore& prefs)
{
    if (const std::optional<MyChannel> channel = prefs.myChannel())
        return QStringLiteral("Posting as ") + channel->title;
    return QStringLiteral("Posting to chat as you");
}

WatchComposer::WatchComposer(SavedPrefsStore& prefs, ComposerActions actions, QWidget* parent)
    : QWidget(parent)
    , prefs_(prefs)
    , actions_(std::move(actions))
{
    setObjectName(QStringLiteral("watchComposer"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    hollin::setMargins(column, 12, 6, 12, 8);
    hollin::setSpacing(column, 4);

    auto* top = new QHBoxLayout;
    hollin::setSpacing(top, 6);
    top->addWidget(new hollin::HollinIcon(
        QStringLiteral("account_circle"), 16, hollin::ColourRole::onSurfaceVariant, this));
    postingAs_ = new ClampedLabel(1, this);
    hollin::setType(postingAs_, hollin::TypeRole::bodySmall);
    hollin::setTextRole(postingAs_, hollin::ColourRole::onSurfaceVariant);
    top->addWidget(postingAs_, 1);
    switch_ = new hollin::HollinButton(
        QStringLiteral("Switch channel"), hollin::HollinButton::Variant::text, this);
    hollin::setType(switch_, hollin::TypeRole::labelMedium);
    top->addWidget(switch_);
    column->addLayout(top);

    auto* bottom = new QHBoxLayout;
    hollin::setSpacing(bottom, 8);
    field_ = new ChatTextField(1, 3, kMaxCharacters, this);
    field_->setPlaceholderText(QStringLiteral("Say something…"));
    field_->setAccessibleName(QStringLiteral("Say something…"));
    bottom->addWidget(field_, 1);
    // A fixed 40 by 40 slot, so the row keeps its layout when the button and the ring change
    // places.
    auto* slot = new QWidget(this);
    hollin::setFixedSize(slot, 40, 40);
    sendSlot_ = new QStackedLayout(slot);
    sendButton_ = new hollin::HollinIconButton(QStringLiteral("send"), QStringLiteral("Send comment"), slot);
    sendButton_->setRole(hollin::ColourRole::primary);
    ring_ = new ProgressRing(slot, 18);
    // A stacked layout stretches its page over the whole slot, so the ring sits centred in a box
    // of its own.
    auto* ringBox = new QWidget(slot);
    auto* ringLayout = new QHBoxLayout(ringBox);
    ringLayout->setContentsMargins(0, 0, 0, 0);
    ringLayout->addWidget(ring_, 0, Qt::AlignCenter);
    // The order sets the indexes setSending uses: 0 is the button, 1 the ring.
    sendSlot_->addWidget(sendButton_);
    sendSlot_->addWidget(ringBox);
    bottom->addWidget(slot, 0, Qt::AlignBottom);
    column->addLayout(bottom);

    connect(switch_, &QPushButton::clicked, this, [this] {
        if (actions_.switchChannel)
            actions_.switchChannel();
    });
    connect(sendButton_, &QAbstractButton::clicked, this, [this] { send(); });
    connect(field_, &ChatTextField::submitted, this, [this] { send(); });
    connect(&prefs_, &SavedPrefsStore::myChannelChanged, this, &WatchComposer::refreshPostingAs);
    // These two calls need the label and both pages of the slot, so they come after the widgets
    // are built.
    refreshPostingAs();
    setSending(false);
}

WatchComposer::~WatchComposer() = default;

void WatchComposer::refreshPostingAs() { postingAs_->setFullText(postingAsText(prefs_)); }

void WatchComposer::setSending(bool sending)
{
    sending_ = sending;
    sendSlot_->setCurrentIndex(sending ? 1 : 0);
}

// Both the button and the field's submit signal lead here, so the checks cover both. Blank text, a
// send under way or an unset post function ends it without a notice.
QCoro::Task<void> WatchComposer::send()
{
    const QString text = field_->text().trimmed();
    if (text.isEmpty() || sending_ || !actions_.post)
        co_return;
    QPointer<WatchComposer> self(this);
    // Set before the wait, so a second click or Enter returns at the check above.
    setSending(true);
    // The local copy keeps the function's captures alive while its task waits, even if the
    // composer is deleted.
    const auto post = actions_.post;
    std::optional<QString> error;
    try {
        error = co_await post(text);
    } catch (const std::exception& failure) {
        error = QStringLiteral("Could not post: ") + QString::fromUtf8(failure.what());
    }
    if (!isShown(self))
        co_return;
    setSending(false);
    // None means success. The field is cleared only now, so after a failure the user still has the
    // text to send again.
    if (!error) {
        field_->clear();
        co_return;
    }
    if (NoticeHost* notices = NoticeHost::of(this))
        notices->show(*error);
}

void WatchComposer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shows after the first change nothing, so one composer makes at most one request, even if
    // that one failed.
    if (fetched_)
        return;
    fetched_ = true;
    // The store and options are passed as arguments because the task may run on after the composer
    // is deleted.
    if (!prefs_.myChannel())
        fetchMyChannel(&prefs_, actions_.youtube);
}

QCoro::Task<void> WatchComposer::fetchMyChannel(SavedPrefsStore* prefs, YoutubeApiOptions youtube)
{
    // The store outlives every screen, so the channel is kept even when the composer went meanwhile.
    try {
        YoutubeReadService read(std::move(youtube));
        const std::optional<MyChannel> channel = co_await read.fetchMyChannel();
        // Tested again after the wait: a channel stored meanwhile, as by switching, must not be
        // overwritten by this older read.
        if (channel && !prefs->myChannel())
            co_await prefs->saveMyChannel(*channel);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[composer] own channel not read:" << error.what();
    }
}

void WatchComposer::paintEvent(QPaintEvent*)
{
    // A raised strip: the surface with a soft shadow along its top edge.
    QPainter painter(this);
    const int shadow = hollin::dp(4);
    QLinearGradient fade(0, 0, 0, shadow);
    QColor dark = hollin::role(hollin::ColourRole::shadow);
    dark.setAlphaF(0.18);
    // The clear end keeps the shadow's own colour and changes only its alpha, from 0 at the top to
    // 0.18 at the strip, about 0.09 halfway.
    QColor clear = dark;
    clear.setAlphaF(0);
    fade.setColorAt(0, clear);
    fade.setColorAt(1, dark);
    painter.fillRect(QRect(0, 0, width(), shadow), fade);
    // Starts where the shadow ends: if dp(4) gives 4 pixels and the widget is 60 high, the surface
    // fills the lower 56.
    painter.fillRect(QRect(0, shadow, width(), height() - shadow), hollin::role(hollin::ColourRole::surface));
}

} // namespace corvalis

#include "moc_watch_composer.cpp"
