#pragma once

#include "app/chat/donations/donation_channel_summary.h"
#include "app/chat/prefs/recent_saved_chat.h"
#include "app/chat/prefs/recent_transcript.h"
#include "app/features/watch/idle/replay_import_flow.h"

#include <QWidget>

#include <QCoroTask>

class QVBoxLayout;

namespace corvalis {

class ChatController;
class DonationReportsList;
class DonationStore;
class RecentTranscriptsList;
class SavedChatStore;
class SavedChatsList;
class SavedPrefsStore;

// What the idle page works with; all of them outlive it.
struct WatchIdleServices {
    SavedPrefsStore* prefs = nullptr;
    DonationStore* donations = nullptr;
    SavedChatStore* savedChats = nullptr;
    // The Watch screen's chat session, which shows a reopened saved chat or an imported replay.
    ChatController* controller = nullptr;
    // The file picker and the replay reader of the import (the system's when left empty).
    ReplayImportFlow::Options import;
};

// The Watch screen's page while no chat is open: the screen's own message on top, then the saved chats,
// the donation reports and the recent transcripts, in one vertically scrolling column. Each list is left
// out while it is empty. Opening a saved chat or a replay hands it to the controller (the status becomes
// replayImport); after an imported or re-imported replay, transcriptLoaded() lets the screen apply its
// transcript layout and record the transcript.
class WatchIdlePage : public QWidget {
    Q_OBJECT
public:
    WatchIdlePage(WatchIdleServices services, QWidget* parent = nullptr);

    // Above the lists (the screen's "Paste a video" message with its import button); the page takes it.
    void setHeader(QWidget* header);
    QWidget* header() const { return header_; }

    SavedChatsList* savedChatsList() const { return savedChats_; }
    DonationReportsList* donationReportsList() const { return reports_; }
    RecentTranscriptsList* recentTranscriptsList() const { return transcripts_; }

    // "Import a chat replay…": the help sheet, then the file. True when a replay was loaded.
    QCoro::Task<bool> importReplay();
    QCoro::Task<void> openSavedChat(RecentSavedChat chat);
    QCoro::Task<void> openDonationReport(DonationChannelSummary summary);
    // Asks first: the channel's stored donations are deleted in the cloud too.
    QCoro::Task<void> forgetDonationReport(DonationChannelSummary summary);
    // The picker again without the help sheet: a recent transcript keeps no path.
    QCoro::Task<bool> reimportRecent(RecentTranscript transcript);

signals:
    void transcriptLoaded();

private:
    WatchIdleServices services_;
    QVBoxLayout* column_ = nullptr;
    QWidget* header_ = nullptr;
    SavedChatsList* savedChats_ = nullptr;
    DonationReportsList* reports_ = nullptr;
    RecentTranscriptsList* transcripts_ = nullptr;
};

} // namespace corvalis
