#pragma once

#include "app/chat/prefs/column_config.h"
#include "app/features/comments/comment_threads.h"
#include "platform/time/clock.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

class QStackedLayout;

namespace corvalis {

class CellHeader;
class ChatController;
class LayoutCache;
class MessageListView;
class SavedPrefsStore;

using CommentAction = std::function<void(const ChatMessage&)>;

// What an empty comments cell says: "No comments match." when the session holds any comment, else "No
// comments loaded yet.".
class CommentsEmptyCell : public QLabel {
    Q_OBJECT
public:
    explicit CommentsEmptyCell(QWidget* parent = nullptr);
    static QString textFor(bool anyLoaded);
    void setAnyLoaded(bool any);
};

// The author menu of a comment: hide the person, their watch lists and their channel. No moderation: a
// video's comments are not a live chat.
class CommentAuthorMenu : public QWidget {
    Q_OBJECT
public:
    CommentAuthorMenu(ChatMessage comment, SavedPrefsStore& store, QWidget* parent = nullptr);
    QAbstractButton* closeButton() const { return close_; }

private:
    void finish();
    QAbstractButton* close_ = nullptr;
};

// One filtered view of a video's comments inside a column: the session's comments through the cell's
// chain, threaded, each thread's replies under a toggle. The rows are a message list drawn by the message
// tile; the toggles ride in the same list as rows of their own.
//
// The cell keeps, while it lives, its scroll position and the threads whose reply display the user flipped;
// neither is stored.
class CommentsCell : public QWidget {
    Q_OBJECT
public:
    // The id a thread's toggle row goes by in the list: no comment id can be one.
    static QString toggleRowId(const QString& threadId);

    CommentsCell(CellConfig cell, ChatController& controller, SavedPrefsStore& store,
        Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~CommentsCell() override;

    const CellConfig& cell() const { return cell_; }
    void setCell(CellConfig cell);
    void setReplyAction(CommentAction onReply);
    void shareLayouts(std::shared_ptr<LayoutCache> layouts);

    // Redraws over the session with the screen's search text and replies switch.
    void refresh(const QString& search, bool showReplies);
    // The toggle's tap: flips the thread's reply display.
    void toggleThread(const QString& threadId);
    QCoro::Task<void> showAuthorMenu(ChatMessage comment);

    const QList<CommentRow>& rows() const { return rows_; }
    int threadCount() const { return threadCount_; }
    const QSet<QString>& flippedThreads() const { return flipped_; }

    CellHeader* header() const { return header_; }
    MessageListView* list() const { return list_; }
    CommentsEmptyCell* emptyView() const { return empty_; }

private:
    void rebuild();

    CellConfig cell_;
    ChatController& controller_;
    SavedPrefsStore& store_;
    CommentAction onReply_;
    QString search_;
    bool showReplies_ = true;
    QSet<QString> flipped_;
    QList<CommentRow> rows_;
    QHash<QString, bool> toggleShown_; // by toggle row id
    int threadCount_ = 0;

    CellHeader* header_ = nullptr;
    QStackedLayout* body_ = nullptr;
    CommentsEmptyCell* empty_ = nullptr;
    MessageListView* list_ = nullptr;
};

} // namespace corvalis
