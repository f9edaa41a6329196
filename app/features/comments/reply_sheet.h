#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QAbstractButton;
class QPushButton;

namespace corvalis {

// The reply's text box: one line high, growing with its text to eight lines before it scrolls; Enter breaks
// the line. It takes at most kMaxLength characters and refuses the rest of what is typed or pasted.
class ReplyBox : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 10000;
    static constexpr int kMaxLines = 8;
    // The counter shows from this length on.
    static constexpr int kCounterFrom = 8001;

    explicit ReplyBox(QWidget* parent = nullptr);

    // "<length> / 10000" from kCounterFrom characters on, else "".
    static QString counterText(int length);
    int length() const;
    // The lines shown without scrolling: the text's lines, one to kMaxLines.
    int shownLines() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refuseOverflow(int position, int removed, int added);
    void fitHeight();

    bool trimming_ = false;
};

// What the reply sheet ended with: the box's text after "Reply" (even when it is only the prefill), a
// request to switch the posting channel after "Switch channel", or neither when it was dismissed.
struct ReplySheetOutcome {
    std::optional<QString> text;
    bool switchChannel = false;
};

// "Reply to <name>", the posting line ("Replying as <channel>", or "Posts a public reply as you" while no
// channel is known) with "Switch channel", the reply box holding the prefill with the caret at its end,
// its counter, and "Reply".
class CommentReplySheet : public QWidget {
    Q_OBJECT
public:
    CommentReplySheet(const QString& authorName, const std::optional<QString>& postingChannel,
        const QString& prefill, QWidget* parent = nullptr);

    static QString postingLine(const std::optional<QString>& postingChannel);
    // The outcome a sheet result stands for.
    static ReplySheetOutcome outcomeOf(const std::optional<QVariant>& result);

    QLabel* titleLabel() const { return title_; }
    QLabel* postingLabel() const { return posting_; }
    QAbstractButton* switchButton() const { return switch_; }
    ReplyBox* box() const { return box_; }
    QLabel* counterLabel() const { return counter_; }
    QPushButton* replyButton() const { return reply_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void finish(ReplySheetOutcome outcome);
    void updateCounter();

    QLabel* title_ = nullptr;
    QLabel* posting_ = nullptr;
    QAbstractButton* switch_ = nullptr;
    ReplyBox* box_ = nullptr;
    QLabel* counter_ = nullptr;
    QPushButton* reply_ = nullptr;
};

// Opens the reply sheet over `from`'s window and completes when it closes.
QCoro::Task<ReplySheetOutcome> showReplySheet(
    QWidget* from, QString authorName, std::optional<QString> postingChannel, QString prefill);

} // namespace corvalis
