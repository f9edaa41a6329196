#pragma once

#include "app/chat/data/chat_message.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;

namespace hollin {
class HollinButton;
class HollinListRow;
} // namespace hollin

namespace corvalis {

class ChatTextField;

// The reply sheet's content: "Reply to <author>", a note, the field with "@<author> " filled in and
// "Send". Send, or Enter in the field, closes the sheet with the field's text, once.
class ReplySheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCharacters = 200;

    explicit ReplySheet(const QString& authorName, QWidget* parent = nullptr);

    // The sheet over `from`'s window: the field's text, or none when it was dismissed.
    static QCoro::Task<std::optional<QString>> ask(QWidget* from, QString authorName);

    QLabel* titleLabel() const { return title_; }
    ChatTextField* field() const { return field_; }
    hollin::HollinButton* sendButton() const { return send_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();

    QLabel* title_ = nullptr;
    ChatTextField* field_ = nullptr;
    hollin::HollinButton* send_ = nullptr;
};

// What the moderation sheet offers.
enum class ModerationChoice { deleteMessage, timeOut, ban };

// The moderation sheet's content: "Moderate <author>", the note, and the three actions; the first tap
// closes the sheet with its choice and leaves the rows inactive.
class ModerateSheet : public QWidget {
    Q_OBJECT
public:
    explicit ModerateSheet(const QString& authorName, QWidget* parent = nullptr);

    // The sheet over `from`'s window: the choice, or none when it was dismissed.
    static QCoro::Task<std::optional<ModerationChoice>> ask(QWidget* from, QString authorName);

    QLabel* titleLabel() const { return title_; }
    hollin::HollinListRow* deleteRow() const { return delete_; }
    hollin::HollinListRow* timeOutRow() const { return timeOut_; }
    hollin::HollinListRow* banRow() const { return ban_; }

private:
    void choose(ModerationChoice choice);

    QLabel* title_ = nullptr;
    hollin::HollinListRow* delete_ = nullptr;
    hollin::HollinListRow* timeOut_ = nullptr;
    hollin::HollinListRow* ban_ = nullptr;
};

} // namespace corvalis
