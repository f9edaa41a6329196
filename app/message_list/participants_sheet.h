#pragma once

#include "app/chat/roster/participant.h"
#include "app/message_list/chat_role.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QList>
#include <QScrollArea>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QToolButton;

namespace corvalis {

class ChatController;
class SavedPrefsStore;

// Adds a column for one person: only their messages, or (includeMentions) also the ones that @mention them.
using AddColumnAction = std::function<void(const QString& name, bool includeMentions)>;

// "All", then "A" to "Z" and "#": a letter no participant starts with is dimmed and cannot be chosen.
class LetterBar : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;

    explicit LetterBar(QWidget* parent = nullptr);

    // "A" … "Z", "#".
    static const QStringList& letters();

    void setState(const QSet<QString>& initials, std::optional<QString> selected);
    void setOnSelect(std::function<void(std::optional<QString>)> onSelect)
    {
        onSelect_ = std::move(onSelect);
    }

    // "All" or a letter.
    QAbstractButton* chip(const QString& label) const;
    std::optional<QString> selected() const { return selected_; }

protected:
    // The wheel, turned over the row, runs along it: the sheet is narrower than the 28 chips.
    void wheelEvent(QWheelEvent* event) override;

private:
    QList<QAbstractButton*> chips_;
    std::optional<QString> selected_;
    std::function<void(std::optional<QString>)> onSelect_;
};

// The rows of the participants list.
class ParticipantListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setParticipants(QList<Participant> participants);
    const QList<Participant>& participants() const { return participants_; }

private:
    QList<Participant> participants_;
};

// One participant's row: avatar, role icon, name, role chip, message count and the watched star.
class ParticipantRow : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    ParticipantRow(SavedPrefsStore& store, QObject* parent = nullptr);

    void setChatChannelId(QString channelId) { chatChannelId_ = std::move(channelId); }
    const QString& chatChannelId() const { return chatChannelId_; }

    // Owner, moderator, member or viewer by the flags; a viewer the store remembers as a moderator of the
    // chat's channel counts as a moderator.
    static ChatRole roleFor(
        const Participant& participant, const SavedPrefsStore& store, const QString& chatChannelId);
    // "1 message", "2 messages".
    static QString messagesText(qint64 count);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void photoArrived();

private:
    SavedPrefsStore& store_;
    QString chatChannelId_;
    mutable QSet<QString> fetching_;
};

// A person's menu: a column for them, hide or unhide, watch lists, and their channel.
class PersonSheet : public QWidget {
    Q_OBJECT
public:
    PersonSheet(Participant participant, SavedPrefsStore& store, QWidget* parent = nullptr);
    QToolButton* closeButton() const { return close_; }
    QAbstractButton* newColumnRow() const { return newColumn_; }

private:
    QToolButton* close_ = nullptr;
    QAbstractButton* newColumn_ = nullptr;
};

// "New column for <name>": only their comments, or their conversation.
class ColumnModeSheet : public QWidget {
    Q_OBJECT
public:
    ColumnModeSheet(const QString& name, QWidget* parent = nullptr);
    QAbstractButton* onlyTheirs() const { return only_; }
    QAbstractButton* conversation() const { return conversation_; }

private:
    QAbstractButton* only_ = nullptr;
    QAbstractButton* conversation_ = nullptr;
};

// "Who's in the chat": everyone who has posted in the session, searchable, by letter, A–Z or Z–A. It follows
// the controller while it is open: every change redraws it in place, keeping the scroll position.
class ParticipantsSheet : public QWidget {
    Q_OBJECT
public:
    ParticipantsSheet(ChatController& controller, SavedPrefsStore& store, AddColumnAction onAddColumn,
        QWidget* parent = nullptr);
    ~ParticipantsSheet() override;

    QString query() const { return query_; }
    bool ascending() const { return ascending_; }
    std::optional<QString> letter() const { return letter_; }
    void toggleSort();
    void setLetter(std::optional<QString> letter);

    // Everyone, before any filter, and the ones shown.
    const QList<Participant>& participants() const { return all_; }
    QList<Participant> shown() const;

    QLabel* headingLabel() const { return heading_; }
    QToolButton* sortButton() const { return sort_; }
    QLineEdit* searchField() const { return search_; }
    LetterBar* letterBar() const { return letters_; }
    QListView* listView() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }

    // Opens the person sheet for a row, then the column-mode sheet when asked.
    QCoro::Task<void> openPerson(Participant participant);

private:
    void rebuild();

    ChatController& controller_;
    SavedPrefsStore& store_;
    AddColumnAction onAddColumn_;
    QString query_;
    bool ascending_ = true;
    std::optional<QString> letter_;
    QList<Participant> all_;

    QLabel* heading_ = nullptr;
    QToolButton* sort_ = nullptr;
    QLineEdit* search_ = nullptr;
    LetterBar* letters_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* empty_ = nullptr;
    ParticipantListModel* model_ = nullptr;
    ParticipantRow* rows_ = nullptr;
};

// Opens the sheet over `from`'s window; completes when it closes.
QCoro::Task<void> showParticipantsSheet(
    QWidget* from, ChatController& controller, SavedPrefsStore& store, AddColumnAction onAddColumn);

} // namespace corvalis
