/*
 * Builds one scrolling column of an optional header over three lists, and turns the lists' signals
 * into work on the services. Most of that work runs in coroutines that may outlive the page: each
 * holds a QPointer to it and tests isShown() after a wait, before touching members again. Imported
 * replays and reopened saved chats both end in the controller, but transcriptLoaded() is emitted
 * for imports alone. Forgetting a saved chat goes straight to the preferences store, whereas
 * forgetting a donation report waits for a confirmation.
 */
#include "app/features/watch/idle/watch_idle_page.h"

#include "app/chat/controller/chat_controller.h"
#include "app/chat/donations/donation_store.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/saved_chats/saved_chat_store.h"
#include "app/features/watch/donations/donations_sheet.h"
#include "app/features/watch/idle/idle_lists.h"
#include "app/features/watch/idle/idle_text.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"

#include <QApplication>
#include <QDebug>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// Works on the application's focus widget, which may lie outside this page, and does nothing when
// no widget has the focus.
void clearKeyboardFocus()
{
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
}

} // namespace

WatchIdlePage::WatchIdlePage(WatchIdleServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("watchIdlePage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar switched off the lists
    // are laid out to fit rather than scrolled sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("watchIdleContent"));
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    savedChats_ = new SavedChatsList(*services_.prefs, content);
    reports_ = new DonationReportsList(*services_.donations, content);
    transcripts_ = new RecentTranscriptsList(*services_.prefs, content);
    column_->addWidget(savedChats_);
    column_->addWidget(reports_);
    column_->addWidget(transcripts_);
    // The stretch takes the height left over in a tall window, which keeps the lists packed at the
    // top instead of spread apart.
    column_->addStretch(1);
    // Set once the column is filled: QScrollArea needs the widget's layout in place by then. It
    // also takes ownership of the content.
    scroll->setWidget(content);

    // The signals pass references, while the coroutines started here take their argument by value,
    // so each keeps its own copy across its waits. The returned task is dropped and the coroutine
    // runs on by itself.
    connect(savedChats_, &SavedChatsList::openRequested, this,
        [this](const RecentSavedChat& chat) { openSavedChat(chat); });
    connect(savedChats_, &SavedChatsList::forgetRequested, this,
        [this](const RecentSavedChat& chat) { services_.prefs->removeSavedChat(chat.id); });
    connect(reports_, &DonationReportsList::openRequested, this,
        [this](const DonationChannelSummary& summary) { openDonationReport(summary); });
    connect(reports_, &DonationReportsList::forgetRequested, this,
        [this](const DonationChannelSummary& summary) { forgetDonationReport(summary); });
    connect(transcripts_, &RecentTranscriptsList::reimportRequested, this,
        [this](const RecentTranscript& transcript) { reimportRecent(transcript); });
}

void WatchIdlePage::setHeader(QWidget* header)
{
    // The old header goes when control returns to the event loop, so a header may be replaced from
    // within one of its own signal handlers. Passing null removes the header and leaves the lists
    // alone.
    if (header_)
        header_->deleteLater();
    header_ = header;
    // Index 0 keeps the header above the lists, which the constructor has already added.
    if (header_)
        column_->insertWidget(0, header_);
}

QCoro::Task<bool> WatchIdlePage::importReplay()
{
    clearKeyboardFocus();
    QPointer<WatchIdlePage> self(this);
    const bool loaded = co_await ReplayImportFlow::run(this, *services_.controller, services_.import);
    // The result is still returned when the page has gone, since the replay was loaded all the
    // same; just the signal is held back.
    if (loaded && isShown(self))
        emit transcriptLoaded();
    co_return loaded;
}

QCoro::Task<bool> WatchIdlePage::reimportRecent(RecentTranscript transcript)
{
    clearKeyboardFocus();
    QPointer<WatchIdlePage> self(this);
    // Shown before the picker opens, because the transcript supplies nothing but its name and the
    // user has to find the file again.
    if (NoticeHost* notices = NoticeHost::of(this))
        notices->show(
            QStringLiteral("Re-select “%1” to reopen it.").arg(transcript.name), std::chrono::seconds(3));
    const bool loaded = co_await ReplayImportFlow::pickAndLoad(this, *services_.controller, services_.import);
    if (loaded && isShown(self))
        emit transcriptLoaded();
    co_return loaded;
}

QCoro::Task<void> WatchIdlePage::openSavedChat(RecentSavedChat chat)
{
    QPointer<WatchIdlePage> self(this);
    // Looked up before the wait, and held weakly because the window may close during the load.
    const QPointer<NoticeHost> notices = NoticeHost::of(this);
    std::optional<QList<ChatMessage>> messages;
    try {
        messages = co_await services_.savedChats->load(chat.id);
    } catch (const std::exception& error) {
        // An unreadable file reads as one that is not here.
        qDebug().noquote() << "[saved chats] could not read" << chat.id << error.what();
    }
    if (!isShown(self))
        co_return;
    // A missing chat, a failed load and an empty list all fall through to the notice below, so the
    // controller's session is replaced only when there are messages to show.
    if (messages && !messages->isEmpty()) {
        services_.controller->loadReplay(*messages, chat.title);
        co_return;
    }
    if (notices)
        notices->show(
            QStringLiteral("“%1” was saved on another device — its messages aren’t on this one. Saved "
                           "chats stay on the device you saved them on.")
                .arg(chat.title));
}

QCoro::Task<void> WatchIdlePage::openDonationReport(DonationChannelSummary summary)
{
    QPointer<WatchIdlePage> self(this);
    const QList<ChatMessage> events = co_await services_.donations->loadChannel(summary.channelId);
    if (!isShown(self))
        co_return;
    const bool titled = summary.title && !summary.title->isEmpty();
    if (events.isEmpty()) {
        if (NoticeHost* notices = NoticeHost::of(this))
            notices->show(QStringLiteral("No stored donations for %1 on this device yet.")
                              .arg(titled ? *summary.title : QStringLiteral("this channel")));
        co_return;
    }
    // A missing title and an empty one both reach the sheet as no title at all.
    std::optional<QString> title;
    if (titled)
        title = summary.title;
    co_await showStoredDonationsSheet(this, events, std::move(title));
}

QCoro::Task<void> WatchIdlePage::forgetDonationReport(DonationChannelSummary summary)
{
    QPointer<WatchIdlePage> self(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Delete “%1”?").arg(reportTitle(summary));
    request.text = QStringLiteral("The stored donations of this report are deleted from the cloud, on every "
                                  "device. This can’t be undone.");
    request.confirmLabel = QStringLiteral("Delete");
    request.destructive = true;
    // The order matters: isShown() is evaluated after the answer arrives, and guards the use of
    // services_ below.
    if (!co_await ConfirmDialog::ask(this, request) || !isShown(self))
        co_return;
    co_await services_.donations->deleteChannel(summary.channelId);
}

} // namespace corvalis

#include "moc_watch_idle_page.cpp"
