#pragma once

#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "app/features/peltaro_admin/peltaro_records.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace corvalis {

class ChannelCard;
class CountBadge;
class NoticeHost;
class PullToRefreshArea;
class QuotaCard;
class RequestCard;
class SavedPrefsStore;
class TestAlertCard;
class TitleBar;

struct PeltaroAdminScreenOptions {
    // The present local offset from UTC in minutes, for the go-live sparklines; the system's when empty.
    std::function<int()> offsetMinutes;
};

// "Admin — live alerts": the alert service's default catalogue of channels (refresh rates, review marker,
// donation monitoring, pattern reports, captured donations, test alerts, the key pool's quota) and users'
// requests for new channels. The console owns its client and lends it to the screens it opens, which sit
// above it and so close before it.
class PeltaroAdminScreen : public QWidget {
    Q_OBJECT
public:
    using Options = PeltaroAdminScreenOptions;

    enum Tab { channelsTab = 0, requestsTab = 1 };

    // The refresh-rate choices in the sheet's order; none clears the pin.
    struct CadenceChoice {
        QString label;
        std::optional<qint64> milliseconds;
    };
    static const QList<CadenceChoice>& cadenceChoices();

    // ---- what the console works out, pure ------------------------------------------------------------
    // "every 5 min (auto)", "every 1.5 min (override)"
    static QString cadenceLabel(const PeltaAdminChannel& channel);
    // pending, held, approved, refused, then any other status; no second key.
    static QList<PeltaRequest> sortedRequests(const QList<PeltaRequest>& requests);
    static int pendingCount(const QList<PeltaRequest>& requests);
    // The current target while its channel is still listed, else the first live channel, else the first.
    static std::optional<QString> chooseTarget(
        const std::optional<QString>& current, const QList<PeltaAdminChannel>& channels);
    static QString testAlertNotice(const QString& kindSent, const PeltaTestAlertResult& result);
    static QString removeQuestion(const PeltaAdminChannel& channel);

    // `prefs` must outlive the screen; it only goes on to the pattern screen.
    PeltaroAdminScreen(SavedPrefsStore& prefs, PeltaroAdminClientOptions clientOptions, Options options = {},
        QWidget* parent = nullptr);
    ~PeltaroAdminScreen() override;

    // ---- the steps; none throws, failures become notices or the error view ------------------------------
    // The channel and request steps act on the listed channel or request of that ID as it is when they
    // start; an ID no longer listed does nothing.
    QCoro::Task<void> load();
    QCoro::Task<void> editCadence(QString channelId);
    QCoro::Task<void> toggleVet(QString channelId);
    QCoro::Task<void> toggleDonationMonitor(QString channelId);
    QCoro::Task<void> removeChannel(QString channelId);
    QCoro::Task<void> addChannel();
    QCoro::Task<void> approveRequest(QString requestId);
    QCoro::Task<void> holdRequest(QString requestId);
    QCoro::Task<void> refuseRequest(QString requestId);
    QCoro::Task<void> fireTestAlert(TestAlertKind kind);
    void showHelp();
    void openPattern(const PeltaAdminChannel& channel);
    void openDonations(const PeltaAdminChannel& channel);
    void setTarget(const QString& channelId);

    // ---- state and parts, as a person sees them -----------------------------------------------------------
    PeltaroAdminClient& client() { return *client_; }
    bool isLoading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    const QList<PeltaAdminChannel>& channels() const { return channels_; }
    const QList<PeltaRequest>& requests() const { return requests_; }
    const std::optional<PeltaQuota>& quota() const { return quota_; }
    const std::optional<QString>& target() const { return target_; }
    bool isFiring() const { return firing_; }

    TitleBar* titleBar() const { return titleBar_; }
    QToolButton* addAction() const { return addAction_; }
    QToolButton* helpAction() const { return helpAction_; }
    QToolButton* refreshAction() const { return refreshAction_; }
    QTabBar* tabBar() const { return tabBar_; }
    CountBadge* countBadge() const { return badge_; }
    QPushButton* addButton() const { return fab_; }
    QWidget* progress() const { return progress_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* retryButton() const { return retryButton_; }
    TestAlertCard* testAlertCard() const { return testAlertCard_; }
    QuotaCard* quotaCard() const { return quotaCard_; }
    QList<ChannelCard*> channelCards() const { return channelCards_; }
    QList<RequestCard*> requestCards() const { return requestCards_; }
    QLabel* noChannelsLabel() const { return noChannels_; }
    QLabel* noRequestsLabel() const { return noRequests_; }
    PullToRefreshArea* channelsArea() const { return channelsArea_; }
    PullToRefreshArea* requestsArea() const { return requestsArea_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    using Call = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> requestAction(QString verb, Call call);
    QCoro::Task<void> update(QString channelId, PeltaChannelUpdate update);
    void replaceChannel(const PeltaAdminChannel& updated);
    std::optional<PeltaAdminChannel> listed(const QString& channelId) const;
    void startLoad();
    void rebuild();
    void buildChannels();
    void buildRequests();
    void followTab();
    void placeAddButton();
    int offsetNow() const;
    QPointer<NoticeHost> noticeHost() const;

    SavedPrefsStore& prefs_;
    std::unique_ptr<PeltaroAdminClient> client_;
    Options options_;

    bool loading_ = true;
    bool started_ = false;
    std::optional<QString> error_;
    QList<PeltaAdminChannel> channels_;
    QList<PeltaRequest> requests_;
    std::optional<PeltaQuota> quota_;
    std::optional<QString> target_;
    bool firing_ = false;

    TitleBar* titleBar_ = nullptr;
    QToolButton* addAction_ = nullptr;
    QToolButton* helpAction_ = nullptr;
    QToolButton* refreshAction_ = nullptr;
    QTabBar* tabBar_ = nullptr;
    CountBadge* badge_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* errorView_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QStackedWidget* tabs_ = nullptr;
    PullToRefreshArea* channelsArea_ = nullptr;
    PullToRefreshArea* requestsArea_ = nullptr;
    QPushButton* fab_ = nullptr;
    TestAlertCard* testAlertCard_ = nullptr;
    QuotaCard* quotaCard_ = nullptr;
    QList<ChannelCard*> channelCards_;
    QList<RequestCard*> requestCards_;
    QLabel* noChannels_ = nullptr;
    QLabel* noRequests_ = nullptr;
};

} // namespace corvalis
