#pragma once

#include "app/chat/donations/donation_channel_summary.h"
#include "app/chat/prefs/recent_saved_chat.h"
#include "app/chat/prefs/recent_transcript.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace hollin {
class HollinIcon;
class HollinIconButton;
} // namespace hollin

namespace corvalis {

class DonationStore;
class SavedPrefsStore;

// One entry of an idle-page list: a dense card with a leading icon, a one-line title, a subtitle and a
// small "Forget" button at its end. A click anywhere but that button is the card's own click.
class IdleEntryCard : public QAbstractButton {
    Q_OBJECT
public:
    IdleEntryCard(
        const QString& iconName, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    hollin::HollinIconButton* forgetButton() const { return forget_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void forgetClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void elideTitle();

    QString title_;
    QLabel* titleLabel_ = nullptr;
    QLabel* subtitle_ = nullptr;
    hollin::HollinIconButton* forget_ = nullptr;
    bool hovered_ = false;
};

// The shared frame of the three lists: a heading (a small muted icon and the label) over a column of
// cards at most 520 wide, 6 apart, the whole block inset 24 at the sides and the bottom. A list with no
// entries is hidden entirely.
class IdleListSection : public QWidget {
    Q_OBJECT
public:
    IdleListSection(const QString& iconName, const QString& heading, QWidget* parent = nullptr);

    QLabel* headingLabel() const { return heading_; }
    QList<IdleEntryCard*> cards() const { return cards_; }

protected:
    // Replaces the cards; hides the section when there are none.
    void clearCards();
    IdleEntryCard* addCard(const QString& iconName, const QString& title, const QString& subtitle);
    void finishCards();

private:
    QLabel* heading_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QList<IdleEntryCard*> cards_;
};

// The store's saved chats, newest first, at most 30.
class SavedChatsList : public IdleListSection {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 30;

    explicit SavedChatsList(SavedPrefsStore& prefs, QWidget* parent = nullptr);

signals:
    void openRequested(const corvalis::RecentSavedChat& chat);
    void forgetRequested(const corvalis::RecentSavedChat& chat);

private:
    void rebuild();
    SavedPrefsStore& prefs_;
};

// The donation store's channel summaries, in the store's order.
class DonationReportsList : public IdleListSection {
    Q_OBJECT
public:
    explicit DonationReportsList(DonationStore& donations, QWidget* parent = nullptr);

signals:
    void openRequested(const corvalis::DonationChannelSummary& summary);
    void forgetRequested(const corvalis::DonationChannelSummary& summary);

private:
    void rebuild();
    DonationStore& donations_;
};

// The store's recent transcripts, newest first, at most 15. "Forget" removes the entry from the store.
class RecentTranscriptsList : public IdleListSection {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 15;

    explicit RecentTranscriptsList(SavedPrefsStore& prefs, QWidget* parent = nullptr);

signals:
    void reimportRequested(const corvalis::RecentTranscript& transcript);

private:
    void rebuild();
    SavedPrefsStore& prefs_;
};

} // namespace corvalis
