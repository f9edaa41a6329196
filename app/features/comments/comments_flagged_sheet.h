#pragma once

#include <QWidget>

#include <QCoroTask>

class QAbstractButton;
class QLabel;
class QStackedLayout;

namespace corvalis {

class ChatController;
class MessageListView;

// "Pertinent comments (N)": the flagged comments in flagging order, with "Copy all" (one line per comment,
// then the notice "Copied") and "Clear all". It follows the controller while it is open, and closes when
// the last flag is taken off or everything is cleared.
class CommentsFlaggedSheet : public QWidget {
    Q_OBJECT
public:
    explicit CommentsFlaggedSheet(ChatController& controller, QWidget* parent = nullptr);

    static QString titleFor(int count);

    QLabel* titleLabel() const { return title_; }
    QAbstractButton* copyButton() const { return copy_; }
    QAbstractButton* clearButton() const { return clear_; }
    MessageListView* list() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }

private:
    void refresh();
    void close();

    ChatController& controller_;
    QLabel* title_ = nullptr;
    QAbstractButton* copy_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QStackedLayout* body_ = nullptr;
    MessageListView* list_ = nullptr;
    QLabel* empty_ = nullptr;
};

// Opens the sheet over `from`'s window at 60 % of its height (at most 90 %); completes when it closes.
QCoro::Task<void> showCommentsFlaggedSheet(QWidget* from, ChatController& controller);

} // namespace corvalis
