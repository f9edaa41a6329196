#pragma once

#include "app/chat/repository/channel_records.h"
#include "app/features/discover/discover_channels.h"
#include "app/features/discover/discover_feed.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QStackedWidget;
class QTabBar;

namespace corvalis {

class ApiClient;
class ChatRepository;
class Clock;
class SavedPrefsStore;
class TitleBar;

// The rows of the video list: the visible videos, then one load-more row while there is more to load.
class DiscoverVideoModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { videoIdRole = Qt::UserRole + 1, watchedRole, loadMoreRole };

    explicit DiscoverVideoModel(QObject* parent = nullptr);

    void setRows(QList<DiscoverVideo> videos, QList<bool> watched, bool loadMoreRow);
    const DiscoverVideo* video(int row) const;
    bool isWatched(int row) const { return row >= 0 && row < watched_.size() && watched_[row]; }
    bool isLoadMoreRow(int row) const { return loadMoreRow_ && row == videos_.size(); }
    int videoCount() const { return static_cast<int>(videos_.size()); }

    // The thumbnail once it has arrived; asks for it the first time, and repaints the rows that show it
    // when it comes.
    std::optional<QImage> thumbnail(const QString& url);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QCoro::Task<void> fetchThumbnail(QString url);

    QList<DiscoverVideo> videos_;
    QList<bool> watched_;
    bool loadMoreRow_ = false;
    QSet<QString> requested_;
};

// Paints one video tile: thumbnail with its live pill, two lines of title, the channel and age line, and
// the menu button.
class DiscoverVideoDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 74;

    DiscoverVideoDelegate(DiscoverVideoModel& model, Clock& clock, QObject* parent = nullptr);

    // Where the tile's menu button is, for a row painted at `rowRect`.
    static QRect menuButtonRect(const QRect& rowRect);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    DiscoverVideoModel& model_;
    Clock& clock_;
};

// Recent videos of one channel (channel mode, with "Videos" and "Lives" tabs) or of all the user's
// favourite and subscribed channels (the home feed), to open in the Watch or Comments workspace.
class DiscoverScreen : public QWidget {
    Q_OBJECT
public:
    // `channel` present means channel mode: the backend's `channel` value (an id, handle or address).
    DiscoverScreen(ChatRepository& repository, ApiClient& api, SavedPrefsStore& prefs,
        std::optional<QString> channel, QString title, Clock* clock = nullptr, QWidget* parent = nullptr);
    ~DiscoverScreen() override;

    bool isHomeFeed() const { return !channel_; }
    bool isLoading() const { return loading_; }
    bool hasMore() const;
    const QList<DiscoverVideo>& videos() const { return videos_; }
    const QList<DrawerChannel>& queue() const { return queue_; }
    std::optional<QString> error() const { return error_; }

    // What the screen shows now, for tests and the gallery.
    enum class Body { spinner, error, empty, list };
    Body body() const;
    QString bodyText() const;
    QListView* listView() const { return list_; }
    DiscoverVideoModel* model() const { return model_; }
    QLineEdit* filterBox() const { return filter_; }
    QTabBar* tabs() const { return tabs_; }
    QWidget* channelHeader() const { return header_; }
    void setWatchedFilter(WatchedFilter filter);

    void loadMore();
    // Opens the video of a list row as a tap does.
    void openRow(int row);
    // The tile menu's entry: flips the watched mark of a list row.
    void toggleWatchedRow(int row);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> loadChannelPage();
    QCoro::Task<void> loadChannelInfo();
    QCoro::Task<void> loadMoreHome();
    QCoro::Task<void> open(DiscoverVideo video);
    void rebuild();
    void rebuildHeader();
    void onScroll();
    bool livesOnly() const;
    void showTileMenu(int row, const QPoint& globalPos);

    ChatRepository& repository_;
    ApiClient& api_;
    SavedPrefsStore& prefs_;
    std::optional<QString> channel_;
    Clock& clock_;
    bool started_ = false;

    QList<DiscoverVideo> videos_;
    QSet<QString> seenIds_;
    std::optional<QString> nextPageToken_;
    bool loading_ = false;
    std::optional<QString> error_;
    WatchedFilter watchedFilter_ = WatchedFilter::all;
    std::optional<ChannelInfo> channelInfo_;
    QList<DrawerChannel> queue_;

    TitleBar* titleBar_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* headerAvatar_ = nullptr;
    QLabel* headerTitle_ = nullptr;
    QLabel* headerStats_ = nullptr;
    QLabel* headerStatus_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QButtonGroup* watchedChoice_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* errorText_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QProgressBar* loadingBar_ = nullptr;
    QListView* list_ = nullptr;
    DiscoverVideoModel* model_ = nullptr;
};

} // namespace corvalis
