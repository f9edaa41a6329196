/*
 * Shows the favourite channels held by SavedPrefsStore as rows to browse, join live or remove. The
 * store owns the list: buttons ask it for changes, and its favouritesChanged signal leads back to
 * rebuild(), which draws the whole body anew. State that belongs to the screen alone
 * (goingLiveId_, checking_, importing_, live_) is set first and then made visible by calling
 * rebuild() directly. The slow actions are coroutines that may resume after the screen is gone, so
 * they keep a QPointer to it and test that before touching members again.
 */
#include "app/features/lists/favourites_screen.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_exception.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/peltaro_admin/peltaro_alert_consumer.h"
#include "hollin_design/hollin_button.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/dialog_card.h"
#include "platform/ui/modal_overlay.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

// The answer lives in a shared optional and not in a plain member, so that ask() can still read it
// once the overlay has finished, whether or not the dialog still exists.
AddFavouriteDialog::AddFavouriteDialog(QWidget* parent)
    : QWidget(parent)
    , result_(std::make_shared<std::optional<std::pair<QString, QString>>>())
{
    setObjectName(QStringLiteral("addFavouriteDialog"));
    DialogCard card(this, QStringLiteral("Add favourite channel"));
    card.body()->addWidget(new QLabel(QStringLiteral("Name")));
    name_ = new QLineEdit;
    name_->setPlaceholderText(QStringLiteral("e.g. My favourite streamer"));
    card.body()->addWidget(name_);
    card.body()->addWidget(new QLabel(QStringLiteral("Channel @handle, URL or id")));
    target_ = new QLineEdit;
    target_->setPlaceholderText(QStringLiteral("e.g. @SomeChannel"));
    card.body()->addWidget(target_);
    QPushButton* cancel = card.addButton(QStringLiteral("Cancel"));
    add_ = card.addButton(QStringLiteral("Add"));
    // Cancel leaves result_ empty, so ask() yields nullopt on this path.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (auto* overlay = ModalOverlay::of(this))
            overlay->finish();
    });
    // With either field blank after trimming, the click does nothing and the dialog stays open.
    // The pair is stored before finish(true), because finishing is what lets ask() go on and read
    // it.
    connect(add_, &QPushButton::clicked, this, [this] {
        const QString name = name_->text().trimmed();
        const QString target = target_->text().trimmed();
        if (name.isEmpty() || target.isEmpty())
            return;
        *result_ = std::pair(name, target);
        if (auto* overlay = ModalOverlay::of(this))
            overlay->finish(true);
    });
}

// Opens the dialog over `from` and suspends until the overlay finishes. Gives nullopt when there
// is no widget to open over or the user cancels, otherwise the trimmed name and target.
QCoro::Task<std::optional<std::pair<QString, QString>>> AddFavouriteDialog::ask(QWidget* from)
{
    if (!from)
        co_return std::nullopt;
    auto* dialog = new AddFavouriteDialog;
    // Copied before the await: afterwards only this pointer is used, not `dialog`.
    const auto result = dialog->result_;
    auto* overlay = new ModalOverlay(from, dialog);
    overlay->open();
    dialog->name_->setFocus();
    if (!co_await overlay->result())
        co_return std::nullopt;
    co_return *result;
}

// The title bar buttons must exist before the first rebuild(), which dereferences both. The click
// handlers drop the returned task; a QCoro task starts at once and runs on without its handle.
FavouritesScreen::FavouritesScreen(ChannelListServices services, SavedPrefsStore& prefs, QWidget* parent)
    : ListPage(QStringLiteral("Favourite channels"), parent)
    , services_(std::move(services))
    , prefs_(prefs)
{
    import_ = titleBar()->addIconAction(
        QStringLiteral("download"), QStringLiteral("Import channels you watch in Peltaro"));
    check_ = titleBar()->addIconAction(QStringLiteral("live_tv"), QStringLiteral("Check who’s live"));
    connect(import_, &QToolButton::clicked, this, [this] { importFromPeltaro(); });
    connect(check_, &QToolButton::clicked, this, [this] { checkWhoIsLive(); });
    connect(addFloatingButton(QStringLiteral("add"), QStringLiteral("Add channel")), &QPushButton::clicked,
        this, [this] { add(); });
    connect(&prefs_, &SavedPrefsStore::favouritesChanged, this, &FavouritesScreen::rebuild);
    rebuild();
}

// Three answers come out of live_: true, false, or nullopt for a channel that has no entry yet.
// rebuild() depends on the difference, showing the plain handle or URL for an unknown state
// instead of "Not live".
std::optional<bool> FavouritesScreen::liveState(const QString& favouriteId) const
{
    if (const auto found = live_.find(favouriteId); found != live_.end())
        return *found;
    return std::nullopt;
}

// Draws everything from the store and the state members, so it can be called after any change to
// either. Rows keep nothing between calls; whatever must survive has to sit in a member.
void FavouritesScreen::rebuild()
{
    const QList<FavouriteChannel> favourites = prefs_.favourites();
    import_->setEnabled(!importing_);
    check_->setVisible(!favourites.isEmpty());
    check_->setEnabled(!checking_);
    if (favourites.isEmpty()) {
        setBody(centredText(
            QStringLiteral("No favourite channels yet.\n\nAdd a channel by its @handle, URL or channel id, "
                           "then tap it to browse "
                           "all its videos (or the ▶ button to jump straight to its live chat).")));
        return;
    }
    QVBoxLayout* rows = nullptr;
    QWidget* body = rowsBody(rows);
    for (const FavouriteChannel& favourite : favourites) {
        const std::optional<bool> live = liveState(favourite.id);
        QString subtitle = favourite.handleOrUrl;
        if (live)
            subtitle = *live ? QStringLiteral("LIVE now — tap ▶ to join, or the row for all videos")
                             : QStringLiteral("Not live — tap to see all videos");
        auto* row = new ListRow(
            rowIcon(live && *live ? QStringLiteral("live_tv") : QStringLiteral("video_library")),
            favourite.name, subtitle);
        row->setObjectName(QStringLiteral("favourite:") + favourite.id);
        // An ignored width hint keeps a long URL from forcing the row wider than the page.
        row->subtitleLabel()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (live && *live) {
            QFont bold = row->subtitleLabel()->font();
            bold.setWeight(QFont::DemiBold);
            row->subtitleLabel()->setFont(bold);
            // ListRow draws its subtitle in the placeholder role, so setting a WindowText colour
            // has no effect until the label is switched to that role as well.
            QPalette red = row->subtitleLabel()->palette();
            red.setColor(QPalette::WindowText, ConfirmDialog::destructiveColour());
            row->subtitleLabel()->setPalette(red);
            row->subtitleLabel()->setForegroundRole(QPalette::WindowText);
        }
        row->setClickable(true);
        connect(row, &ListRow::clicked, this, [this, favourite] { seeVideos(favourite); });
        // An empty optional equals no id, so with no lookup running each row gets its buttons.
        // During a lookup the ring takes the place of all three buttons on that row, which also
        // keeps it from being removed there.
        if (goingLiveId_ == favourite.id) {
            row->addTrailing(new ProgressRing(row, 20));
        } else {
            QToolButton* goLiveButton
                = iconButton(QStringLiteral("live_tv"), QStringLiteral("Go to live stream"));
            // One lookup at a time: the other rows keep this button, but disabled, until
            // goingLiveId_ is reset.
            goLiveButton->setEnabled(!goingLiveId_);
            connect(goLiveButton, &QToolButton::clicked, this, [this, favourite] { goLive(favourite); });
            row->addTrailing(goLiveButton);
            QToolButton* more = iconButton(QStringLiteral("more_vert"), QStringLiteral("More (subscribe)"));
            connect(more, &QToolButton::clicked, this, [this, favourite] {
                showChannelActionsSheet(
                    this, services_, favourite.handleOrUrl, prefs_, favourite.name, favourite.handleOrUrl);
            });
            row->addTrailing(more);
            QToolButton* remove = iconButton(QStringLiteral("delete"), QStringLiteral("Remove favourite"));
            connect(remove, &QToolButton::clicked, this,
                [this, id = favourite.id] { prefs_.removeFavourite(id); });
            row->addTrailing(remove);
        }
        rows->addWidget(row);
    }
    rows->addStretch();
    setBody(body);
}

// The task may resume after the screen has been destroyed, so `self` is tested before prefs_, a
// member, is read.
QCoro::Task<void> FavouritesScreen::add()
{
    QPointer<FavouritesScreen> self(this);
    const auto answer = co_await AddFavouriteDialog::ask(this);
    if (self && answer)
        co_await prefs_.addFavourite(answer->first, answer->second);
}

void FavouritesScreen::seeVideos(const FavouriteChannel& favourite)
{
    pushChannelVideos(this, services_, prefs_, favourite.handleOrUrl, favourite.name);
}

// Looks up the channel's live video and opens it. The favourite is taken by value because the
// rebuild() below discards the row whose click handler holds the caller's copy, while this
// coroutine still needs it after the await.
QCoro::Task<void> FavouritesScreen::goLive(FavouriteChannel favourite)
{
    if (goingLiveId_ || !services_.repository)
        co_return;
    QPointer<FavouritesScreen> self(this);
    // Set before rebuild(), which reads it to draw the ring, and before the await, so that a
    // second call meets the guard above.
    goingLiveId_ = favourite.id;
    rebuild();
    try {
        const QString videoId = co_await services_.repository->findLiveVideoForChannel(favourite.handleOrUrl);
        // A user who has moved on to another page in the meantime is not pulled into the watch
        // page.
        if (isShown(self))
            routeToWatch(this, videoId);
    } catch (const std::exception& error) {
        if (self) {
            if (NoticeHost* notices = NoticeHost::of(this))
                notices->show(liveLookupFailureText(error, favourite.name));
        }
    }
    if (!self)
        co_return;
    // Reached after success and failure alike. If the id stayed set, the guard at the top would
    // turn away each later attempt and the ring would keep turning.
    goingLiveId_.reset();
    rebuild();
}

// Asks for consent, then looks up the favourites one after another, storing each answer in live_
// and redrawing, so the rows change one by one as answers arrive.
QCoro::Task<void> FavouritesScreen::checkWhoIsLive()
{
    // A snapshot, used for the count in the question and for the loop, so the number of lookups
    // matches what the user agreed to: 5 favourites mean 5 lookups, even if the list changes
    // meanwhile.
    const QList<FavouriteChannel> favourites = prefs_.favourites();
    if (favourites.isEmpty() || checking_ || !services_.repository)
        co_return;
    QPointer<FavouritesScreen> self(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Check who’s live?");
    request.text
        = QStringLiteral("This checks each of your %1 favourite channel(s) against YouTube now. Each check "
                         "uses roughly 100 quota units.")
              .arg(favourites.size());
    request.confirmLabel = QStringLiteral("Check now");
    if (!co_await ConfirmDialog::ask(this, request) || !self)
        co_return;
    // Set after the confirmation, so declining leaves the button as it was.
    checking_ = true;
    rebuild();
    ChatRepository& repository = *services_.repository;
    for (const FavouriteChannel& favourite : favourites) {
        // Closing the screen stops the check: nobody would see the answers, and each costs quota.
        if (!isShown(self))
            co_return;
        bool live = false;
        try {
            // The video id is not needed here: returning at all means live, and a channel without
            // a live video is reported by an exception.
            co_await repository.findLiveVideoForChannel(favourite.handleOrUrl);
            live = true;
        } catch (const ApiException& error) {
            // A 404 is an answer: not live. Another status, say 500, tells nothing about the
            // channel, so the last recorded state is kept, or false if there is none. live_ is a
            // member, hence the test of `self` before reading it.
            live = error.statusCode() == 404 ? false : (self ? live_.value(favourite.id, false) : false);
        } catch (const std::exception&) {
            live = false;
        }
        if (!self)
            co_return;
        live_.insert(favourite.id, live);
        rebuild();
    }
    checking_ = false;
    rebuild();
}

// Adds the channels watched in Peltaro that are not favourites yet. Each way out after the fetch
// has returned goes through finish(), which clears importing_ and enables the button again if the
// screen still exists.
QCoro::Task<void> FavouritesScreen::importFromPeltaro()
{
    if (importing_)
        co_return;
    QPointer<FavouritesScreen> self(this);
    // Found while the screen exists, so that the outcome can still be reported after the user has
    // left it; the QPointer becomes null if the host itself goes.
    QPointer<NoticeHost> notices = NoticeHost::of(this);
    // The store outlives the screen: an import the user started finishes when they leave meanwhile, and
    // reads no member of the screen once its answer is in.
    SavedPrefsStore& prefs = prefs_;
    importing_ = true;
    rebuild();
    auto finish = [self] {
        if (self) {
            self->importing_ = false;
            self->rebuild();
        }
    };
    PeltaroAlertConsumer consumer(services_.peltaro);
    const WatchedChannelsResult read = co_await consumer.fetchWatchedChannels();
    if (read.failure) {
        qDebug().noquote() << "[peltaro] import failed:" << *read.failure;
        if (notices)
            notices->show(QStringLiteral("Could not import from Peltaro: ") + *read.failure);
        finish();
        co_return;
    }
    if (read.channels.isEmpty()) {
        if (notices)
            notices->show(QStringLiteral("No watched channels found in Peltaro (or none enabled)."));
        finish();
        co_return;
    }
    // Handles are compared in lower case: a stored " @SomeChannel " becomes "@somechannel" and
    // matches an incoming "@SOMECHANNEL", which is then skipped.
    QSet<QString> known;
    for (const FavouriteChannel& favourite : prefs.favourites())
        known.insert(favourite.handleOrUrl.trimmed().toLower());
    int added = 0;
    try {
        for (const WatchedChannel& channel : read.channels) {
            const QString key = channel.handleOrId.toLower();
            if (known.contains(key))
                continue;
            co_await prefs.addFavourite(channel.name, channel.handleOrId);
            // Recorded at once, so a channel listed twice in the same answer is added a single
            // time.
            known.insert(key);
            ++added;
        }
    } catch (...) {
        // Clears the busy state before the error travels on to the task; the channels added so far
        // are not taken back.
        finish();
        throw;
    }
    if (notices) {
        // The second argument is the plural ending: 1 gives "Added 1 channel from Peltaro." and 3
        // gives "Added 3 channels from Peltaro."
        notices->show(added > 0 ? QStringLiteral("Added %1 channel%2 from Peltaro.")
                                      .arg(added)
                                      .arg(added == 1 ? QString() : QStringLiteral("s"))
                                : QStringLiteral("Your watched channels are already favourites."));
    }
    finish();
}

} // namespace corvalis

#include "moc_favourites_screen.cpp"
