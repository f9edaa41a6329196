#pragma once

#include "app/chat/youtube/youtube_api.h"
#include "app/core/consent/write_consent_gate.h"
#include "app/features/comments/comments_rules.h"
#include "app/features/watch/video/video_window.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace corvalis {

class ChatAuthorMemory;
class ChatController;
class ChatRepository;
class ChatSessionBackend;
class Clock;
class CommentsBanner;
class CommentsColumnsRow;
class CommentsMessage;
class CommentsStrip;
class CommentsFlaggedButton;
class ProgressRing;
class SavedPrefsStore;
class SearchDebouncer;
class TitleBar;
class YoutubeWriteService;
struct ChatMessage;
struct ColumnConfig;

// What a CommentsScreen takes from outside; every part has a default.
struct CommentsScreenOptions {
    // The system clock when null: the search pause, the notices' times and the video window's motion.
    Clock* clock = nullptr;
    // Where replies and the own-channel reads go; the build's address, and the dependency holder's
    // Google sign-in as token source, when empty.
    YoutubeApiOptions youtube;
    // The consent dialog when empty.
    WriteConsentAsk consent;
    // Runs the account chooser again for another posting channel; the Google sign-in's when empty.
    std::function<QCoro::Task<void>()> switchAccount;
    VideoWindowOptions video;
};

// The "/comments" branch: the comment section of any video, read in the user's own comment columns, with
// the threads' replies shown or hidden, a search over commenters and texts, the flagged comments, who
// commented, replies posted to YouTube as the user's channel, and the video in a floating window.
//
// The screen owns its chat session (in comments mode, recording no donations) and its write service; the
// columns are the store's comment columns, which it only ever changes through the store.
class CommentsScreen : public QWidget {
    Q_OBJECT
public:
    using Options = CommentsScreenOptions;

    // `video` is the route's video parameter; a non-empty one is loaded as soon as the screen is drawn.
    CommentsScreen(ChatRepository& repository, SavedPrefsStore& store, std::optional<QString> video,
        Options options = {}, QWidget* parent = nullptr);
    // The same over any chat backend (the tests' fakes).
    CommentsScreen(ChatSessionBackend& backend, ChatAuthorMemory& authors, SavedPrefsStore& store,
        std::optional<QString> video, Options options = {}, QWidget* parent = nullptr);
    ~CommentsScreen() override;

    ChatController& controller() const { return *controller_; }
    bool isSearchOpen() const { return searchOpen_; }
    QString searchQuery() const { return query_; }
    bool showReplies() const { return showReplies_; }
    const CommentsVideoMemory& videoMemory() const { return videoMemory_; }
    // A sheet or dialog of the screen holds a large window down to mini.
    bool isVideoReduced() const;

    // ---- what the user does --------------------------------------------------------------------------
    void load();
    void clear();
    void toggleSearch();
    void toggleVideo();
    void toggleReplies();
    QCoro::Task<void> addColumn();
    QCoro::Task<void> editColumn(ColumnConfig column);
    QCoro::Task<void> showFlagged();
    QCoro::Task<void> showParticipants();
    QCoro::Task<void> reply(ChatMessage comment);
    QCoro::Task<void> switchPostingChannel();
    // Draws a quarter or full window as mini for as long as the hold is kept (a sheet or dialog of the
    // screen is open); a hidden or mini window is left as it is. Copies share the hold.
    [[nodiscard]] VideoSuppression suppressVideo();

    // ---- what a person sees --------------------------------------------------------------------------
    TitleBar* titleBar() const { return titleBar_; }
    QString title() const;
    QToolButton* videoButton() const { return videoButton_; }
    QToolButton* repliesButton() const { return repliesButton_; }
    QToolButton* participantsButton() const { return participantsButton_; }
    CommentsFlaggedButton* flaggedButton() const { return flaggedButton_; }
    QToolButton* searchButton() const { return searchButton_; }
    QToolButton* clearButton() const { return clearButton_; }
    QLineEdit* videoBox() const { return videoBox_; }
    QPushButton* loadButton() const { return loadButton_; }
    QWidget* searchRow() const { return searchRow_; }
    QLineEdit* searchBox() const { return searchBox_; }
    QAction* searchClearAction() const { return searchClear_; }
    // The page the status shows: the spinner, the error, the idle message or the columns.
    QWidget* currentView() const;
    ProgressRing* connectingView() const { return connecting_; }
    CommentsMessage* errorView() const { return errorView_; }
    CommentsMessage* idleView() const { return idleView_; }
    QWidget* feedView() const { return feedView_; }
    CommentsStrip* quotaBanner() const { return quotaBanner_; }
    CommentsBanner* commentsBanner() const { return commentsBanner_; }
    CommentsColumnsRow* columnsRow() const { return row_; }
    QAbstractButton* addColumnTile() const { return addColumnTile_; }
    VideoWindow* videoWindow() const { return video_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CommentsScreen(std::unique_ptr<ChatController> controller, SavedPrefsStore& store,
        std::optional<QString> video, Options options, QWidget* parent);
    void build();
    QWidget* buildFeedView();
    void onChanged();
    void redraw();
    void redrawColumns();
    void updateTitle();
    void applyVideoMode();
    void onVideoModeChanged(VideoMode mode);
    void onSearch(const QString& query);
    void clearSearchBox();
    void closeSearch();
    QCoro::Task<void> fetchOwnChannel();
    QCoro::Task<void> replyImpl(ChatMessage comment);
    QCoro::Task<void> addAuthorColumn(QString name, bool includeMentions);
    QCoro::Task<void> removeColumn(QString id);
    QCoro::Task<void> moveColumn(int from, int to);
    YoutubeApiOptions youtubeOptions() const;

    SavedPrefsStore& store_;
    Options options_;
    Clock* clock_;
    std::unique_ptr<ChatController> controller_;
    std::shared_ptr<YoutubeWriteService> write_;
    std::unique_ptr<SearchDebouncer> searchDebounce_;
    std::optional<QString> initialVideo_;
    bool firstShown_ = false;

    bool searchOpen_ = false;
    QString query_;
    bool showReplies_ = true;
    CommentsVideoMemory videoMemory_;
    bool syncingVideo_ = false;

    TitleBar* titleBar_ = nullptr;
    QToolButton* videoButton_ = nullptr;
    QToolButton* repliesButton_ = nullptr;
    QToolButton* participantsButton_ = nullptr;
    CommentsFlaggedButton* flaggedButton_ = nullptr;
    QToolButton* searchButton_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QLineEdit* videoBox_ = nullptr;
    QPushButton* loadButton_ = nullptr;
    QWidget* searchRow_ = nullptr;
    QLineEdit* searchBox_ = nullptr;
    QAction* searchClear_ = nullptr;
    QWidget* content_ = nullptr;
    QStackedLayout* views_ = nullptr;
    ProgressRing* connecting_ = nullptr;
    QWidget* connectingPage_ = nullptr;
    CommentsMessage* errorView_ = nullptr;
    CommentsMessage* idleView_ = nullptr;
    QWidget* feedView_ = nullptr;
    CommentsStrip* quotaBanner_ = nullptr;
    CommentsBanner* commentsBanner_ = nullptr;
    CommentsColumnsRow* row_ = nullptr;
    QAbstractButton* addColumnTile_ = nullptr;
    VideoWindow* video_ = nullptr;
};

} // namespace corvalis
