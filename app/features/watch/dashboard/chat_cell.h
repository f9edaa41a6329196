#pragma once

#include "app/chat/prefs/column_config.h"
#include "app/features/watch/dashboard/cell_chain.h"
#include "app/message_list/chat_message_tile.h"
#include "platform/time/clock.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QStackedLayout;
class QTimer;

namespace corvalis {

class ChatController;
class MenuRow;
class MessageListView;
class PreparedFeed;
class SavedPrefsStore;

using MessageAction = std::function<void(const ChatMessage&)>;

// The cell's follow state in its header: while following a dot and "Live"; otherwise a pill that jumps
// back to the live end, labelled with what arrived meanwhile.
class LiveFollowChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit LiveFollowChip(QWidget* parent = nullptr);

    // "Live" for 0 (or less), "<n> new" up to 99, "99+ new" from 100.
    static QString label(int unseen);

    void setState(bool following, int unseen);
    bool following() const { return following_; }
    // What the chip reads.
    QString text() const { return following_ ? QStringLiteral("Live") : label(unseen_); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool applied_ = false;
    bool following_ = true;
    int unseen_ = 0;
};

// A label that cuts its text with an ellipsis to fit.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

// The strip above a cell's messages: its title, the follow chip when asked for, and the visible count.
class CellHeader : public QWidget {
    Q_OBJECT
public:
    explicit CellHeader(QWidget* parent = nullptr);

    void setState(const QString& title, int visibleCount, bool showChip, bool following, int unseen);

    ElidedLabel* title() const { return title_; }
    LiveFollowChip* chip() const { return chip_; }
    QLabel* count() const { return count_; }

signals:
    void resumeRequested();

private:
    ElidedLabel* title_ = nullptr;
    LiveFollowChip* chip_ = nullptr;
    QLabel* count_ = nullptr;
};

// What an empty cell says: "No messages match." when the feed has messages, else "Waiting…".
class EmptyCell : public QLabel {
    Q_OBJECT
public:
    explicit EmptyCell(QWidget* parent = nullptr);
    static QString textFor(bool feedHasMessages);
    void setFeedHasMessages(bool any);
};

// The author menu of a message: follow just this person, hide them, their watch lists and their channel.
class AuthorMenu : public QWidget {
    Q_OBJECT
public:
    AuthorMenu(
        ChatMessage message, ChatController& controller, SavedPrefsStore& store, QWidget* parent = nullptr);

    QAbstractButton* closeButton() const { return close_; }
    MenuRow* followRow() const { return follow_; }

private:
    void finish();

    QAbstractButton* close_ = nullptr;
    MenuRow* follow_ = nullptr;
};

// One live view of the chat inside a column: the feed through the cell's chain, drawn as message tiles,
// following the newest message until the user scrolls away, then counting what arrives.
class ChatCell : public QWidget {
    Q_OBJECT
public:
    // What changed since the last refresh: the chat feed (new messages counted by identity), the people
    // filters (hidden authors, watch lists: the rows are diffed, so the place holds), or the cell's own
    // filter (its settings, the search or the topics: the list is rebuilt).
    enum class Change { feed, people, filter };

    ChatCell(CellConfig cell, ChatController& controller, SavedPrefsStore& store,
        Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~ChatCell() override;

    const CellConfig& cell() const { return cell_; }
    // True when the settings changed; the next refresh should then be a filter change.
    bool setCell(CellConfig cell);
    // Reply and moderate reach the tiles only when given (the chat is live).
    void setActions(MessageAction onReply, MessageAction onModerate);

    void refresh(const PreparedFeed& feed, Change change);
    // The live chip's action: back to the newest message.
    void resumeLive();
    // Opens the author menu for the message's author.
    QCoro::Task<void> showAuthorMenu(ChatMessage message);

    // While the user reads back, the rows the feed lets go stay in the list, at most this many in all.
    static constexpr int kHeldRows = 3000;
    // A page of more new rows than this reaches the list a slice of this many at a time, newest first, one
    // slice a turn of the event loop: what a reader at the live end sees is laid out and painted at once, and
    // no single turn lays out a whole page. About two screens of rows.
    static constexpr int kSliceRows = 48;
    // The rows of the chain the list has not taken in yet; 0 once it shows them all.
    int pendingRows() const { return int(withheld_.size()); }

    CellHeader* header() const { return header_; }
    MessageListView* list() const { return list_; }
    EmptyCell* emptyView() const { return empty_; }
    const CellFollowState& followState() const { return follow_; }
    int visibleCount() const { return follow_.lastCount(); }
    // How many rows the list shows above the chain's messages, kept for the reader.
    int heldRows() const { return held_; }

private:
    void updateHeader();
    void applyCallbacks();
    // The rows kept for the reader above the chain's, then the chain's. With `recheck`, the kept rows go
    // through the deletions and the filters again; `moved` is set when kept rows left other than at the
    // front.
    QList<SharedMessage> withHeldRows(const QList<SharedMessage>& visible, bool recheck, bool* moved);
    void catchUp();
    // `rows` without the ones still withheld.
    QList<SharedMessage> takenIn(const QList<SharedMessage>& rows);
    void withholdOlderThanASlice(qsizetype appended);
    void takeInNextSlice();

    CellConfig cell_;
    ChatController& controller_;
    SavedPrefsStore& store_;
    MessageAction onReply_;
    MessageAction onModerate_;
    CellHeader* header_ = nullptr;
    QStackedLayout* body_ = nullptr;
    EmptyCell* empty_ = nullptr;
    MessageListView* list_ = nullptr;
    CellFollowState follow_;
    quint64 newestSeen_ = 0;
    // The controller's feed run and count of deletions as of the last refresh.
    quint64 feedRun_ = 0;
    qsizetype removalsSeen_ = 0;
    // The feed of the last refresh; its owner (the dashboard) outlives the cell.
    const PreparedFeed* feed_ = nullptr;
    // New settings (or a new cell): the next refresh rebuilds the list.
    bool pendingFilter_ = true;
    // The cell's chain as of the last refresh, before its sort: what a feed that only gained new messages
    // extends rather than filters again.
    IncrementalCellChain chain_;
    // The chain's last result, which the list shows below its held rows.
    QList<SharedMessage> visible_;
    int held_ = 0;
    bool refreshing_ = false;
    // What the list is to show in the end (the held rows and the chain's), and the ids among them it does not
    // show yet; the next slice goes in on the timer's turn.
    QList<SharedMessage> rows_;
    QSet<QString> withheld_;
    QTimer* slices_ = nullptr;
};

} // namespace corvalis
