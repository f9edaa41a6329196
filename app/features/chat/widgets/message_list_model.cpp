/*
 * Offers chat messages to a list view and brings it from one list to the next with row changes, so
 * that the view can keep its state. setMessages() checks that a diff is possible, removes the rows
 * that are gone, inserts the new ones while refreshing those kept, and lastly announces the kept
 * rows that look different. Duplicate ids or a changed order fall back to a full reset. rows_ maps
 * ids to rows and is rebuilt from messages_.
 */
#include "app/features/chat/widgets/message_list_model.h"

#include <QSet>

namespace corvalis {

MessageListModel::MessageListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(messages_.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= messages_.size())
        return {};
    const ChatMessage& m = messages_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return m.text;
    case IdRole:
        return m.id;
    case AuthorRole:
        return m.authorName;
    default:
        return {};
    }
}

// Decides which kept rows are announced as changed. A difference in a field not compared here is
// still taken over by setMessages(), but without a dataChanged for it, so a newly drawn field has
// to be added.
bool MessageListModel::drawsDifferently(const ChatMessage& a, const ChatMessage& b)
{
    return a.text != b.text || a.authorName != b.authorName || a.authorPhotoUrl != b.authorPhotoUrl
        || a.authorIsOwner != b.authorIsOwner || a.authorIsModerator != b.authorIsModerator
        || a.authorIsMember != b.authorIsMember || a.parentAuthorName != b.parentAuthorName
        || a.likeCount != b.likeCount || a.eventKind != b.eventKind || a.paidAmount != b.paidAmount
        || a.paidTier != b.paidTier || a.paidAmountGbp != b.paidAmountGbp;
}

void MessageListModel::reindex()
{
    rows_.clear();
    rows_.reserve(messages_.size());
    for (int i = 0; i < messages_.size(); ++i)
        rows_.insert(messages_[i].id, i);
}

void MessageListModel::resetMessages(QList<ChatMessage> messages)
{
    beginResetModel();
    messages_ = std::move(messages);
    reindex();
    endResetModel();
}

void MessageListModel::setMessages(QList<ChatMessage> next)
{
    QHash<QString, int> nextRows;
    nextRows.reserve(next.size());
    for (int i = 0; i < next.size(); ++i)
        nextRows.insert(next[i].id, i);
    // Duplicate ids cannot be diffed row by row.
    if (nextRows.size() != next.size()) {
        resetMessages(std::move(next));
        return;
    }
    // The kept rows must keep their order.
    int last = -1;
    // Positions in the new list have to rise along the old one. Old a, b, c against new a, c, b
    // gives 0, 2, 1, and the step from 2 to 1 forces a reset; rows that are gone are passed over.
    for (const ChatMessage& m : std::as_const(messages_)) {
        const int at = nextRows.value(m.id, -1);
        if (at < 0)
            continue;
        if (at < last) {
            resetMessages(std::move(next));
            return;
        }
        last = at;
    }

    // Removals, as runs from the end so earlier row numbers stay valid.
    for (int row = int(messages_.size()) - 1; row >= 0;) {
        // For old a, b, c, d, e and new a, d, this removes row 4 and then rows 1 to 2 in one step.
        if (nextRows.contains(messages_[row].id)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !nextRows.contains(messages_[first - 1].id))
            --first;
        beginRemoveRows({}, first, row);
        messages_.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }

    // Insertions: messages_ is now a subsequence of next, in order.
    QSet<QString> kept;
    kept.reserve(messages_.size());
    for (const ChatMessage& m : std::as_const(messages_))
        kept.insert(m.id);
    QSet<QString> changedIds;
    QList<int> changedRows;
    // Rows before i already match `next`, so when next[i] was kept, messages_[i] is that same
    // message. With a, d held and a, b, c, d wanted, a matches at 0, rows 1 to 2 are inserted, and
    // d is then met at 3.
    for (int i = 0; i < next.size();) {
        if (kept.contains(next[i].id)) {
            if (drawsDifferently(messages_[i], next[i])) {
                changedIds.insert(next[i].id);
                changedRows.append(i);
            }
            messages_[i] = next[i];
            ++i;
            continue;
        }
        int end = i;
        while (end + 1 < next.size() && !kept.contains(next[end + 1].id))
            ++end;
        beginInsertRows({}, i, end);
        // Blank rows open the gap in a single shift and are filled before endInsertRows(), when
        // views may start reading them.
        messages_.insert(i, end - i + 1, ChatMessage {});
        for (int k = i; k <= end; ++k)
            messages_[k] = next[k];
        reindex();
        endInsertRows();
        i = end + 1;
    }
    // Share the caller's list again, so later diffs and readers copy nothing.
    messages_ = std::move(next);
    reindex();

    // Changes are announced once all rows are final. changedRows was filled in ascending order, so
    // neighbours join into ranges: 2, 3, 4, 7 gives 2 to 4 and then 7.
    if (!changedIds.isEmpty()) {
        emit messagesChanged(changedIds);
        for (int i = 0; i < changedRows.size();) {
            int end = i;
            while (end + 1 < changedRows.size() && changedRows[end + 1] == changedRows[end] + 1)
                ++end;
            emit dataChanged(index(changedRows[i]), index(changedRows[end]));
            i = end + 1;
        }
    }
}

} // namespace corvalis
