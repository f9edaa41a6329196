#pragma once

#include "app/features/analytics/video_stat.h"
#include "app/features/analytics/video_stats_repository.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace hollin {
class HollinDropdown;
}

namespace corvalis {

class ApiClient;
class Clock;
class ProgressRing;
class SavedPrefsStore;
class TitleBar;
class VideoTableModel;

// Names a channel, fetches its videos of the last one to twelve months with their statistics, ranks them
// in a table or draws them as charts, and copies the ranked list as CSV. Everything it shows is redrawn
// from its own state; the state lives only while the screen is open, and nothing is fetched until the
// user runs.
class ChannelAnalyticsScreen : public QWidget {
    Q_OBJECT
public:
    enum class Window { m1, m3, m6, m12 };
    static QString label(Window window);
    static int days(Window window);

    // What the body shows, the first that applies.
    enum class Body { loading, error, idle, empty, table, charts, noChartData };

    struct Options {
        std::chrono::milliseconds receiveTimeout = VideoStatsRepository::kReceiveTimeout;
    };

    // `api` and `clock` must outlive the screen; without `prefs` there are no favourite quick links.
    ChannelAnalyticsScreen(ApiClient& api, SavedPrefsStore* prefs, Clock& clock, QWidget* parent = nullptr);
    ChannelAnalyticsScreen(
        ApiClient& api, SavedPrefsStore* prefs, Clock& clock, Options options, QWidget* parent = nullptr);
    ~ChannelAnalyticsScreen() override;

    // Fetches for the trimmed field and the current window. Does nothing for a blank field or while a run
    // is in progress. Never throws: failures become the error view and a notice.
    QCoro::Task<void> run();
    // Copies the held result as CSV in the current rank; nothing without a result that has videos.
    QCoro::Task<void> copyCsv();

    void setTimeWindow(Window window);
    void setRank(VideoRank rank);
    void setChartsView(bool charts);

    bool isLoading() const { return loading_; }
    const std::optional<QString>& errorMessage() const { return error_; }
    const std::optional<ChannelVideoStats>& result() const { return result_; }
    Window timeWindow() const { return window_; }
    VideoRank rank() const { return rank_; }
    bool chartsView() const { return charts_; }
    Body body() const;

    // The parts a person sees and uses.
    TitleBar* titleBar() const { return titleBar_; }
    QToolButton* copyCsvButton() const { return copyCsv_; }
    QLineEdit* channelField() const { return field_; }
    QPushButton* runButton() const { return runButton_; }
    QProgressBar* progressBar() const { return progress_; }
    QList<QPushButton*> windowChips() const { return windowChips_; }
    QLabel* favouritesHeading() const { return favouritesHeading_; }
    QList<QPushButton*> favouriteChips() const { return favouriteChips_; }
    QLabel* bodyMessage() const { return message_; }
    QPushButton* retryButton() const { return retry_; }
    QLabel* countLine() const { return countLine_; }
    QPushButton* tableButton() const { return tableButton_; }
    QPushButton* chartsButton() const { return chartsButton_; }
    QWidget* rankRow() const { return rankRow_; }
    hollin::HollinDropdown* rankBox() const { return rankBox_; }
    QLabel* truncatedNote() const { return truncatedNote_; }
    QListView* table() const { return table_; }
    VideoTableModel* tableModel() const { return model_; }
    QWidget* chartsContent() const { return chartsContent_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    QWidget* buildControls();
    QWidget* buildBody();
    void rebuildFavourites();
    void refresh();
    void showTable();
    void showCharts();
    void startRun();
    void notify(const QString& text);

    ApiClient& api_;
    QPointer<SavedPrefsStore> prefs_;
    Clock& clock_;
    Options options_;
    std::shared_ptr<VideoStatsRepository> repository_;

    Window window_ = Window::m3;
    VideoRank rank_ = VideoRank::viewsPerDay;
    bool charts_ = false;
    bool loading_ = false;
    std::optional<QString> error_;
    std::optional<ChannelVideoStats> result_;
    // Counts received results, so that a view is made again only for a new one.
    quint64 resultSerial_ = 0;
    quint64 tableSerial_ = 0;
    std::optional<VideoRank> tableRank_;
    quint64 chartsSerial_ = 0;

    TitleBar* titleBar_ = nullptr;
    QToolButton* copyCsv_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* runButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QButtonGroup* windowGroup_ = nullptr;
    QList<QPushButton*> windowChips_;
    QWidget* favourites_ = nullptr;
    QLabel* favouritesHeading_ = nullptr;
    QWidget* favouriteChipsBox_ = nullptr;
    QList<QPushButton*> favouriteChips_;
    QStackedWidget* bodyStack_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QWidget* centredPage_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* resultPage_ = nullptr;
    QLabel* countLine_ = nullptr;
    QPushButton* tableButton_ = nullptr;
    QPushButton* chartsButton_ = nullptr;
    QWidget* rankRow_ = nullptr;
    hollin::HollinDropdown* rankBox_ = nullptr;
    QLabel* truncatedNote_ = nullptr;
    QStackedWidget* viewStack_ = nullptr;
    QListView* table_ = nullptr;
    VideoTableModel* model_ = nullptr;
    QScrollArea* chartsScroll_ = nullptr;
    QWidget* chartsContent_ = nullptr;
    QWidget* noChartData_ = nullptr;
    QLabel* noChartIcon_ = nullptr;
    bool retinting_ = false;
};

} // namespace corvalis
