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
// The list is held as an implicitly shared QList, so passing the filter's result costs no copy.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, AuthorRole };

    explicit MessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the message text; IdRole: the id; AuthorRole: the author's name.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<ChatMessage>& messages() const { return messages_; }
    const ChatMessage& messageAt(int row) const { return messages_.at(row); }
    // -1 when no row shows the id.
    int rowOf(const QString& id) const { return rows_.value(id, -1); }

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

    QList<ChatMessage> messages_;
    QHash<QString, int> rows_;
};

} // namespace corvalis
