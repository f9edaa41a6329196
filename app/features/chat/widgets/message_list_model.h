#pragma once

#include "app/features/chat/data/chat_message.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

namespace corvalis {

// The rows of one message list (a dashboard or comments cell, a flagged sheet, the display page): the
// messages it shows, in the order shown. Rows are told apart by message id.
//
// setMessages() moves the rows to a new list by difference, so a view keeps its scroll place and its laid-out
// rows: rows whose id is gone are removed, new ids are inserted where they stand, and kept rows whose shown
// content changed (a like count, say) report dataChanged. A feed that lost its oldest messages and gained new
// ones therefore costs one removal at the top and one insertion at the end. Only when the kept rows come in
// another order (the cell's sort changed) is it a reset; call resetMessages() when the cell's filter itself
// changed and the list is a new one.
//
// The model shares the caller's list while the caller's lists only lose their oldest messages and gain new
// ones, so the messages of a feed are held once however many lists show them; a list it had to change row
// by row is its own and changes in place.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, AuthorRole };

    explicit MessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the message text; IdRole: the id; AuthorRole: the author's name.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<ChatMessage>& messages() const { return messages_; }
    const ChatMessage& messageAt(int row) const { return messages_.at(first_ + row); }
    // -1 when no row shows the id.
    int rowOf(const QString& id) const
    {
        const auto found = rows_.constFind(id);
        if (found == rows_.cend())
            return -1;
        const qint64 row = *found - base_ - first_;
        return row < 0 ? -1 : int(row);
    }

    void setMessages(QList<ChatMessage> messages);
    void resetMessages(QList<ChatMessage> messages);

    // True when two records with one id draw differently.
    static bool drawsDifferently(const ChatMessage& a, const ChatMessage& b);

signals:
    // Kept rows whose content changed, before dataChanged is emitted for them: a delegate drops their
    // layouts.
    void messagesChanged(const QSet<QString>& ids);

private:
    void reindex();
    // The usual change of a live feed, copying only the new messages: the oldest rows trimmed, new ones
    // appended. False (nothing done) for any other change.
    bool trimAndAppend(QList<ChatMessage>& next);
    void reportChanged(const QSet<QString>& ids, const QList<int>& rows);

    QList<ChatMessage> messages_;
    // Each id's place counted from the first message ever kept, so trimming the oldest rows and appending
    // new ones updates only those rows; base_ is the place of messages_[0].
    QHash<QString, qint64> rows_;
    qint64 base_ = 0;
    // While trimmed rows are being removed, the rows start here in messages_; 0 otherwise.
    int first_ = 0;
};

} // namespace corvalis
