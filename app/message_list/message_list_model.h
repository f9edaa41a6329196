#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/data/shared_message.h"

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
// The rows are shared records (SharedMessage), so a feed's messages are held once however many lists show
// them: a caller with shared records (the dashboard's cells) passes them on, and the model keeps them, a
// pointer a row. A caller with plain records (comments, flagged sheets) passes those, and the model makes
// its own records of them. A row keeps its record alive until the row goes.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, AuthorRole };

    explicit MessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the message text; IdRole: the id; AuthorRole: the author's name.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The shown records, in row order.
    const QList<SharedMessage>& rows() const { return messages_; }
    // Copies of the shown messages, in row order.
    QList<ChatMessage> messages() const { return SharedMessage::unwrap(messages_); }
    const ChatMessage& messageAt(int row) const { return *messages_.at(first_ + row); }
    // -1 when no row shows the id.
    int rowOf(const QString& id) const
    {
        const auto found = rows_.constFind(id);
        if (found == rows_.cend())
            return -1;
        const qint64 row = *found - base_ - first_;
        return row < 0 ? -1 : int(row);
    }

    void setMessages(QList<SharedMessage> messages);
    void resetMessages(QList<SharedMessage> messages);
    // The usual change of a live list told by its source, without a diff: the first `dropped` rows went,
    // and `next` is the rows left (the same records, in order) followed by the new ones. A list that does
    // not fit that is diffed as setMessages() would.
    void applyDelta(int dropped, QList<SharedMessage> next);
    // A sorted list's change told by its source: the rows `removed` went (rows before the change), and the
    // rows `inserted` of `next` came (rows after it), both ascending; every other row of `next` is the
    // record it replaces, in the same order. A list that does not fit that is diffed as setMessages() would.
    void applyEdit(const QList<int>& removed, const QList<int>& inserted, QList<SharedMessage> next);
    void setMessages(const QList<ChatMessage>& messages) { setMessages(SharedMessage::wrap(messages)); }
    void resetMessages(const QList<ChatMessage>& messages) { resetMessages(SharedMessage::wrap(messages)); }

    // True when two records with one id draw differently.
    static bool drawsDifferently(const ChatMessage& a, const ChatMessage& b);

signals:
    // Kept rows whose content changed, before dataChanged is emitted for them: a delegate drops their
    // layouts.
    void messagesChanged(const QSet<QString>& ids);

private:
    void reindex();
    // The usual change of a live feed: the oldest rows trimmed, new ones appended. False (nothing done) for
    // any other change.
    bool trimAndAppend(const QList<SharedMessage>& next);
    void reportChanged(const QSet<QString>& ids, const QList<int>& rows);
    // Whether next's rows from `kept` on are ids no row shows, each once.
    bool appendsNew(const QList<SharedMessage>& next, int kept) const;
    void trimAppend(int trimmed, const QList<SharedMessage>& next);

    QList<SharedMessage> messages_;
    // Each id's place counted from the first message ever kept, so trimming the oldest rows and appending
    // new ones updates only those rows; base_ is the place of messages_[0].
    QHash<QString, qint64> rows_;
    qint64 base_ = 0;
    // While trimmed rows are being removed, the rows start here in messages_; 0 otherwise.
    int first_ = 0;
};

} // namespace corvalis
