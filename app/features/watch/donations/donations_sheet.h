#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/donations/donations_report.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QFrame;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvalis {

class ChatController;
class DonorTile;

// Who supported a stream: Super Chats, Super Stickers and memberships grouped by supporter, the totals,
// an estimated annual income and two copy actions. It reads and copies only. The events are fixed when
// the sheet is built; the lives per week (3 at first, 1 to 21) and the opened supporters last as long as
// the sheet.
class DonationsSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultLivesPerWeek = 3;
    static constexpr int kMinLivesPerWeek = 1;
    static constexpr int kMaxLivesPerWeek = 21;
    // Supporter rows are made as the list scrolls near its end, this many at a time.
    static constexpr int kRowsPerStep = 40;

    // `title` goes into the copied summary only; it is not shown.
    DonationsSheet(QList<ChatMessage> messages, std::optional<QString> title, QWidget* parent = nullptr);
    ~DonationsSheet() override;

    const DonationsReport& report() const { return report_; }
    int livesPerWeek() const { return livesPerWeek_; }
    // Kept within 1..21.
    void setLivesPerWeek(int livesPerWeek);
    bool isExpanded(const QString& donorKey) const { return expanded_.contains(donorKey); }
    // Opens or closes a supporter's donation lines.
    void toggleDonor(const QString& donorKey);

    // Put the summary or the CSV on the clipboard; the notice follows only while the sheet is shown.
    void copySummary();
    void copyCsv();

    // Rows made so far.
    int rowCount() const;

private:
    void buildHeader(QVBoxLayout* layout);
    void buildProjection(QVBoxLayout* layout);
    void buildBody(QVBoxLayout* layout);
    void addRows();
    void maybeAddRows();
    void updateProjection();
    void copied(const QString& what);

    QList<ChatMessage> messages_;
    std::optional<QString> title_;
    DonationsReport report_;
    int livesPerWeek_ = kDefaultLivesPerWeek;
    QSet<QString> expanded_;

    QLabel* projectionHeadline_ = nullptr;
    QLabel* projectionBasis_ = nullptr;
    QLabel* livesValue_ = nullptr;
    QToolButton* fewer_ = nullptr;
    QToolButton* more_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QList<DonorTile*> tiles_;
};

// Opens the sheet over the chat's donations (the channel's stored ones and this session's) and completes
// when it closes. `title`: the video's title, for the copied summary.
QCoro::Task<void> showDonationsSheet(
    QWidget* from, const ChatController& controller, std::optional<QString> title = std::nullopt);
// Opens the sheet over a stored channel report's events.
QCoro::Task<void> showStoredDonationsSheet(
    QWidget* from, QList<ChatMessage> messages, std::optional<QString> title = std::nullopt);

} // namespace corvalis
