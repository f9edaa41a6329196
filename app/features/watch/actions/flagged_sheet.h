#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QStackedLayout;

namespace hollin {
class HollinIconButton;
}

namespace corvalis {

class ChatController;
class MessageListView;

// The sheet of pertinent comments: the controller's flagged messages in flagging order, read afresh at every
// change of the controller. The header offers "Share with friends", "Copy all" (the messages as text,
// "Copied") and "Clear all" (then the sheet closes), each only while something is flagged. A message's flag
// unflags it; the sheet closes when the last one goes.
class FlaggedSheet : public QWidget {
    Q_OBJECT
public:
    using ShareAction = std::function<QCoro::Task<void>()>;

    static QString emptyText();

    FlaggedSheet(ChatController& controller, ShareAction share, QWidget* parent = nullptr);

    // Opens at 0.6 of the window's height and grows up to 0.9; completes when the sheet closes.
    static QCoro::Task<void> show(QWidget* from, ChatController& controller, ShareAction share);

    QLabel* titleLabel() const { return title_; }
    hollin::HollinIconButton* shareButton() const { return share_; }
    hollin::HollinIconButton* copyButton() const { return copy_; }
    hollin::HollinIconButton* clearButton() const { return clear_; }
    MessageListView* list() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }

private:
    void refresh();
    void close();
    QCoro::Task<void> runShare();

    QPointer<ChatController> controller_;
    ShareAction shareAction_;
    bool sharing_ = false;
    QLabel* title_ = nullptr;
    hollin::HollinIconButton* share_ = nullptr;
    hollin::HollinIconButton* copy_ = nullptr;
    hollin::HollinIconButton* clear_ = nullptr;
    QStackedLayout* body_ = nullptr;
    MessageListView* list_ = nullptr;
    QLabel* empty_ = nullptr;
};

} // namespace corvalis
