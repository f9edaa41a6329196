#pragma once

#include "app/chat/controller/chat_status.h"
#include "app/chat/data/chat_message.h"
#include "app/chat/donations/donation_channel_summary.h"
#include "app/chat/filter/mined_topic.h"
#include "app/chat/prefs/recent_saved_chat.h"
#include "app/chat/prefs/recent_transcript.h"
#include "app/chat/youtube/youtube_api.h"
#include "app/core/consent/write_consent_gate.h"
#include "app/features/watch/watch_header_actions.h"
#include "app/features/watch/watch_session_markers.h"
#include "platform/time/timestamp.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace corvalis {

class AddColumnButton;
class ChannelLayoutFlows;
class FavouritesStrip;
class WatchActions;
class WatchComposer;
class CentredMessage;
class ChatAuthorMemory;
class ChatController;
class ChatRepository;
class ChatSessionBackend;
class Clock;
class Dashboard;
class DisplayPusher;
class DonationStore;
class FlaggedButton;
class HeaderActionStrip;
class HeaderIconButton;
class KeepAwakeService;
class LayoutButton;
class LiveDot;
class MessageScheduler;
class PresenceRepository;
class SavedChatBlobStore;
class SavedChatStore;
class SavedPrefsStore;
class SearchDebouncer;
class StatusBanner;
class TitleBar;
class TopicChips;
class VideoAndSearchBar;
class VideoWindow;
class YoutubeWriteService;
struct ColumnConfig;

namespace cloud {
class CloudAuth;
class CloudFirestore;
} // namespace cloud
namespace plugins {
class WebViewFactory;
}

// Loads a replay into the controller (the replay import flow); true when one was loaded.
using WatchReplayLoader = std::function<QCoro::Task<bool>(QWidget* screen, ChatController& controller)>;

// What the screen takes from outside; every part falls back to the app's own services.
struct WatchScreenOptions {
    Clock* clock = nullptr;
    // A chat session on these instead of the chat repository (tests).
    ChatSessionBackend* backend = nullptr;
    ChatAuthorMemory* authors = nullptr;
    cloud::CloudAuth* auth = nullptr;
    cloud::CloudFirestore* firestore = nullptr;
    PresenceRepository* presence = nullptr;
    // The video service's address and token; the signed-in Google account's when unset.
    std::optional<YoutubeApiOptions> youtube;
    WriteConsentAsk consentAsk;
    // Where saved chats are kept; the application-support folder when empty.
    QString savedChatsFolder;
    plugins::WebViewFactory* webViews = nullptr;
    // "Import a chat replay…" (the help sheet, then the file) and the file alone.
    WatchReplayLoader importReplay;
    WatchReplayLoader pickAndLoad;
    // Opens a pasted video through the router; the app's openVideoRouted when empty.
    std::function<QCoro::Task<bool>(QWidget* screen, QString input)> openVideo;
};

// The "/watch" branch: one chat session for as long as the screen lives, shown as the dashboard's columns
// under a header of actions, the address-and-search bar and the topic chips, with the floating player over
// the page. The page follows the session's status; every side effect that must happen once per video, per
// channel or per ended stream is decided by WatchSessionMarkers.
class WatchScreen : public QWidget {
    Q_OBJECT
public:
    using ReplayLoader = WatchReplayLoader;
    using Options = WatchScreenOptions;

    // `repository` may be null only with a backend in the options.
    WatchScreen(ChatRepository* repository, SavedPrefsStore& prefs, DonationStore* donations,
        std::optional<QString> video, Options options = {}, QWidget* parent = nullptr);
    ~WatchScreen() override;

    // ---- derived answers --------------------------------------------------------------------------------
    WatchSessionView sessionView() const;
    QString feedTitle() const { return sessionView().feedTitle(); }
    QString channelId() const { return sessionView().channelId(); }
    bool hasFeed() const { return sessionView().hasFeed(); }
    bool isLive() const { return sessionView().isLive(); }
    bool isTranscript() const { return sessionView().isTranscript(); }
    // The header's title: the resolved title, else the replay's label, else "Corvalis".
    static QString headerTitle(const WatchSessionView& view);
    WatchHeaderState headerState() const;
    bool channelHasUnsavedLayout() const;

    // ---- state the tests and the other pieces read ------------------------------------------------------
    ChatController& controller() const { return *controller_; }
    MessageScheduler& scheduler() const { return *scheduler_; }
    KeepAwakeService& keepAwake() const { return *keepAwake_; }
    DisplayPusher* displayPusher() const { return display_.get(); }
    const WatchSessionMarkers& markers() const { return markers_; }
    QString search() const { return search_; }
    const QList<MinedTopic>& topics() const { return topics_; }
    const QStringList& selectedTopics() const { return selectedTopics_; }
    bool sharing() const { return sharing_; }
    bool liked() const { return markers_.liked(); }
    bool isSearchPending() const;

    TitleBar* titleBar() const { return titleBar_; }
    // The shown header action's button, or null.
    QWidget* headerButton(WatchAction action) const;
    QList<WatchAction> shownActions() const;
    VideoAndSearchBar* addressBar() const { return bar_; }
    TopicChips* topicChips() const { return chips_; }
    QWidget* favouritesSlot() const { return favouritesSlot_; }
    QWidget* composerSlot() const { return composerSlot_; }
    QWidget* idleListsSlot() const { return idleListsSlot_; }
    Dashboard* dashboard() const { return dashboard_; }
    VideoWindow* videoWindow() const { return video_; }
    // The page showing now: "idle", "connecting", "columns" or "error".
    QString pageName() const;
    StatusBanner* shownBanner() const;
    CentredMessage* idleMessage() const { return idleMessage_; }
    CentredMessage* errorMessage() const { return errorMessage_; }
    AddColumnButton* addColumnButton() const { return addColumn_; }

    // ---- what the idle page's lists and the other pieces call ------------------------------------------
    QCoro::Task<void> openSavedChat(RecentSavedChat entry);
    QCoro::Task<void> openDonationReport(DonationChannelSummary summary);
    QCoro::Task<void> importReplay();
    QCoro::Task<void> reimportRecent(RecentTranscript transcript);
    // After a replay was loaded: the layout bound to replays, and the recent transcript.
    QCoro::Task<void> onTranscriptLoaded();
    void connectVideoId(const QString& videoId);
    QCoro::Task<void> saveChat();

    // ---- actions (the header, the bar, the chips) --------------------------------------------------------
    QCoro::Task<void> connectFromBar();
    void clearSearch();
    void toggleTopic(const QString& label);
    void ignoreTopic(const QString& label);
    void clearTopics();
    void clearChat();
    void toggleVideo();
    void togglePause();
    QCoro::Task<void> toggleLike();
    QCoro::Task<void> toggleShare();
    QCoro::Task<void> showWhatsLive();
    QCoro::Task<void> showParticipants();
    QCoro::Task<void> showDonations();
    QCoro::Task<void> showDisplayMenu();
    void toggleSendToDisplay(bool on);
    void chooseDisplaySource(const QString& source);
    QCoro::Task<void> editColumn(ColumnConfig column);
    QCoro::Task<void> addColumn();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildHeader();
    QWidget* buildIdleBody();
    QWidget* buildColumnsPage();
    void onChanged();
    void onSchedulerChanged();
    void refresh();
    void refreshHeader(const WatchSessionView& view);
    void refreshBody(const WatchSessionView& view);
    void elideTitle();
    void remineTopics();
    void onSearch(const QString& query);
    SearchDebouncer& searchDebounce();
    QCoro::Task<void> maybeAutoLike(QString videoId);
    QCoro::Task<void> maybeApplyChannelLayout(QString channelId);
    // The video the bar asked for, when the router kept this page for it: watching goes on when the session
    // is that video's and running, a stopped one resumes, and anything else connects afresh.
    void watchAgain(const QString& video, const QString& input);
    void offerEndSave();
    std::optional<QString> signedInUid() const;
    cloud::CloudAuth* cloudAuth() const;
    PresenceRepository* presence() const;
    YoutubeWriteService& writer();
    Clock& clock() const { return *clock_; }
    void notice(const QString& text, std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
    void addAuthorColumn(const QString& name, bool includeMentions);

    // ---- the seams the actions module fills at merge -----------------------------------------------------
    WatchActions& actions();
    ChannelLayoutFlows& layouts();
    void showLayoutMenu();
    void showFlagged();
    void showAutoMessages();
    void reply(const ChatMessage& message);
    void moderate(const ChatMessage& message);
    QCoro::Task<std::optional<QString>> autoPost(QString text);

    ChatRepository* repository_;
    SavedPrefsStore& prefs_;
    DonationStore* donations_;
    Options options_;
    Clock* clock_;
    std::optional<QString> video_text_;
    bool connectPending_ = false;

    std::unique_ptr<ChatController> controller_;
    std::unique_ptr<KeepAwakeService> keepAwake_;
    std::unique_ptr<MessageScheduler> scheduler_;
    std::unique_ptr<SearchDebouncer> searchDebounce_;
    std::unique_ptr<YoutubeWriteService> write_;
    std::unique_ptr<SavedChatBlobStore> blobs_;
    std::unique_ptr<SavedChatStore> savedChats_;
    std::unique_ptr<DisplayPusher> display_;

    WatchSessionMarkers markers_;
    QString search_;
    QList<MinedTopic> topics_;
    QStringList selectedTopics_;
    std::optional<Timestamp> lastMinedAt_;
    bool sharing_ = false;
    QString sharingUid_;
    QPointer<PresenceRepository> sharingPresence_;

    TitleBar* titleBar_ = nullptr;
    QString fullTitle_;
    HeaderActionStrip* strip_ = nullptr;
    QMap<WatchAction, QWidget*> headerButtons_;
    LiveDot* liveDot_ = nullptr;
    LayoutButton* layoutButton_ = nullptr;
    FlaggedButton* flaggedButton_ = nullptr;
    VideoAndSearchBar* bar_ = nullptr;
    QWidget* favouritesSlot_ = nullptr;
    TopicChips* chips_ = nullptr;
    QWidget* pageArea_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QWidget* idlePage_ = nullptr;
    QWidget* idleListsSlot_ = nullptr;
    CentredMessage* idleMessage_ = nullptr;
    QWidget* connectingPage_ = nullptr;
    CentredMessage* errorMessage_ = nullptr;
    QWidget* columnsPage_ = nullptr;
    StatusBanner* quotaBanner_ = nullptr;
    StatusBanner* endedBanner_ = nullptr;
    StatusBanner* commentsBanner_ = nullptr;
    StatusBanner* replayBanner_ = nullptr;
    Dashboard* dashboard_ = nullptr;
    AddColumnButton* addColumn_ = nullptr;
    VideoWindow* video_ = nullptr;
    QWidget* composerSlot_ = nullptr;
    WatchActions* actions_ = nullptr;
    ChannelLayoutFlows* layouts_ = nullptr;
    WatchComposer* composer_ = nullptr;
    FavouritesStrip* favourites_ = nullptr;
    bool columnActionsLive_ = false;
    // Found while the screen is in its window: on the way out its parents may already be half gone.
    QPointer<cloud::CloudAuth> auth_;
    QPointer<PresenceRepository> presence_;
    bool closing_ = false;
};

} // namespace corvalis
