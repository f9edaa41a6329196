#pragma once

#include "app/features/peltaro_admin/peltaro_records.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace corvalis {

class PeltaroAdminClient;
class TitleBar;

// The donations the alert service captured for one catalogue channel while it was live, grouped by donor.
// Nothing is kept: every visit asks the service again. The client belongs to whoever opened the screen and
// must outlive it.
class ChannelDonationsScreen : public QWidget {
    Q_OBJECT
public:
    ChannelDonationsScreen(PeltaroAdminClient& client, PeltaAdminChannel channel, QWidget* parent = nullptr);
    ~ChannelDonationsScreen() override;

    // "£1234.50": two decimals, no grouping.
    static QString gbp(double pounds);
    // What a donation reads as: the amount as paid, with its pound value after it when both are known;
    // else the pound text; else the pound value; "—" when nothing is known of the amount.
    static QString entryTitle(const PeltaDonationEntry& entry);
    // "£42.10 · 7 donations · 1 supporter"
    static QString summaryLine(const PeltaChannelDonations& donations);
    // "1 donation", "3 donations"
    static QString donationCount(qint64 count);
    // The first user-perceived character in upper case, "?" for an empty name.
    static QString avatarLetter(const QString& name);
    static QString emptyText(const PeltaAdminChannel& channel);

    // Asks the service again. Never throws: a failure becomes the error view.
    QCoro::Task<void> load();

    bool isLoading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<PeltaChannelDonations>& donations() const { return donations_; }

    // The parts a person sees and uses.
    TitleBar* titleBar() const { return titleBar_; }
    QToolButton* refreshButton() const { return refreshButton_; }
    QWidget* progress() const { return progress_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* retryButton() const { return retryButton_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* emptyHeading() const { return emptyHeading_; }
    QLabel* emptyLabel() const { return emptyText_; }
    // One per donor, in the order sent: the tile's header button, which expands it.
    QList<QAbstractButton*> donorTiles() const { return donorTiles_; }
    QList<QWidget*> donorEntries() const { return donorEntries_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startLoad();
    void showState();
    QWidget* buildList();
    QWidget* buildEmpty();
    QWidget* buildError();

    PeltaroAdminClient& client_;
    PeltaAdminChannel channel_;
    std::optional<PeltaChannelDonations> donations_;
    bool loading_ = true;
    bool started_ = false;
    std::optional<QString> error_;

    TitleBar* titleBar_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* progress_ = nullptr;
    QScrollArea* view_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* emptyHeading_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QList<QAbstractButton*> donorTiles_;
    QList<QWidget*> donorEntries_;
};

// Pushes the donations screen of a catalogue channel over the window that `context` is in.
void openChannelDonationsScreen(QWidget* context, PeltaroAdminClient& client, PeltaAdminChannel channel);

} // namespace corvalis
