#include "app/message_list/message_list_model.h"

#include <QSet>

namespace corvalis {

MessageListModel::MessageListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(messages_.size()) - first_;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const ChatMessage& m = messageAt(index.row());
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

bool MessageListModel::drawsDifferently(const ChatMessage& a, const ChatMessage& b)
{
    return a.text != b.text || a.authorName != b.authorName || a.authorPhotoUrl != b.authorPhotoUrl
        || a.authorIsOwner != b.authorIsOwner || a.authorIsModerator != b.authorIsModerator
        || a.authorIsMember != b.authorIsMember || a.parentAuthorName != b.parentAuthorName
        || a.likeCount != b.likeCount || a.eventKind != b.eventKind || a.paidAmount != b.paidAmount
        || a.paidTier != b.paidTier || a.paidAmountGbp != b.paidAmountGbp;
}

namespace {

// One record is never drawn differently from itself, which spares comparing the fields of every kept row.
bool rowDrawsDifferently(const SharedMessage& a, const SharedMessage& b)
{
    return !(a == b) && MessageListModel::drawsDifferently(*a, *b);
}

} // namespace

void MessageListModel::reindex()
{
    rows_.clear();
    rows_.reserve(messages_.size());
    base_ = 0;
    for (int i = 0; i < messages_.size(); ++i)
        rows_.insert(messages_.at(i)->id, i);
}

void MessageListModel::resetMessages(QList<SharedMessage> messages)
{
    beginResetModel();
    messages_ = std::move(messages);
    first_ = 0;
    reindex();
    endResetModel();
}

bool MessageListModel::trimAndAppend(const QList<SharedMessage>& next)
{
    if (first_ != 0 || messages_.isEmpty() || next.isEmpty())
        return false;
    const int trimmed = rowOf(next.constFirst()->id);
    if (trimmed < 0)
        return false;
    const int kept = int(messages_.size()) - trimmed;
    if (kept > next.size())
        return false;
    for (int j = 0; j < kept; ++j) {
        if (messages_.at(trimmed + j)->id != next.at(j)->id)
            return false;
    }
    if (!appendsNew(next, kept))
        return false;
    QSet<QString> changedIds;
    QList<int> changedRows;
    for (int j = 0; j < kept; ++j) {
        if (rowDrawsDifferently(messages_.at(trimmed + j), next.at(j))) {
            changedIds.insert(next.at(j)->id);
            changedRows.append(j);
        }
    }
    trimAppend(trimmed, next);
    reportChanged(changedIds, changedRows);
    return true;
}

bool MessageListModel::appendsNew(const QList<SharedMessage>& next, int kept) const
{
    QSet<QString> added;
    for (int j = kept; j < next.size(); ++j) {
        const QString& id = next.at(j)->id;
        if (rows_.contains(id) || added.contains(id))
            return false;
        added.insert(id);
    }
    return true;
}

void MessageListModel::trimAppend(int trimmed, const QList<SharedMessage>& next)
{
    const int kept = int(messages_.size()) - trimmed;
    if (trimmed > 0) {
        beginRemoveRows({}, 0, trimmed - 1);
        first_ = trimmed;
        endRemoveRows();
    }
    const int total = int(next.size());
    if (kept < total)
        beginInsertRows({}, kept, total - 1);
    for (int j = 0; j < trimmed; ++j)
        rows_.remove(messages_.at(j)->id);
    base_ += trimmed;
    // The rows are pointers to the caller's records: share its list. The trimmed records go with the old
    // list unless another list still shows them.
    messages_ = next;
    first_ = 0;
    for (int j = kept; j < total; ++j)
        rows_.insert(messages_.at(j)->id, base_ + j);
    if (kept < total)
        endInsertRows();
}

void MessageListModel::applyDelta(int dropped, QList<SharedMessage> next)
{
    // The caller vouches for the kept rows; what costs nothing to check is checked, and anything else is
    // left to the diff.
    const int kept = rowCount() - dropped;
    const bool fits = first_ == 0 && dropped >= 0 && kept >= 0 && kept <= next.size()
        && (kept == 0 || messages_.at(dropped) == next.at(0))
        && (kept == 0 || messages_.constLast() == next.at(kept - 1));
    if (!fits || !appendsNew(next, kept)) {
        setMessages(std::move(next));
        return;
    }
    if (dropped == 0 && kept == next.size()) {
        messages_ = std::move(next);
        return;
    }
    trimAppend(dropped, next);
}

void MessageListModel::applyEdit(
    const QList<int>& removed, const QList<int>& inserted, QList<SharedMessage> next)
{
    const qsizetype count = rowCount();
    const auto ascending = [](const QList<int>& rows, qsizetype size) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i) < 0 || rows.at(i) >= size || (i > 0 && rows.at(i) <= rows.at(i - 1)))
                return false;
        }
        return true;
    };
    if (first_ != 0 || count - removed.size() + inserted.size() != next.size() || !ascending(removed, count)
        || !ascending(inserted, next.size())) {
        setMessages(std::move(next));
        return;
    }
    // Runs from the end, so earlier row numbers stay valid; rowOf() is not asked while rows go and come, and
    // the places are numbered once at the end.
    for (qsizetype i = removed.size() - 1; i >= 0;) {
        qsizetype j = i;
        while (j > 0 && removed.at(j - 1) == removed.at(j) - 1)
            --j;
        beginRemoveRows({}, removed.at(j), removed.at(i));
        messages_.remove(removed.at(j), i - j + 1);
        endRemoveRows();
        i = j - 1;
    }
    for (qsizetype i = 0; i < inserted.size();) {
        qsizetype j = i;
        while (j + 1 < inserted.size() && inserted.at(j + 1) == inserted.at(j) + 1)
            ++j;
        const int first = inserted.at(i);
        if (first > messages_.size())
            break;
        beginInsertRows({}, first, inserted.at(j));
        messages_.insert(first, j - i + 1, SharedMessage {});
        for (qsizetype k = i; k <= j; ++k)
            messages_[first + (k - i)] = next.at(inserted.at(k));
        endInsertRows();
        i = j + 1;
    }
    // The edit must have made exactly `next`; whatever it missed is found by the diff.
    bool same = messages_.size() == next.size();
    for (qsizetype i = 0; same && i < next.size(); ++i)
        same = messages_.at(i) == next.at(i);
    if (!same) {
        reindex();
        setMessages(std::move(next));
        return;
    }
    messages_ = std::move(next);
    reindex();
}

void MessageListModel::reportChanged(const QSet<QString>& ids, const QList<int>& rows)
{
    if (ids.isEmpty())
        return;
    emit messagesChanged(ids);
    for (int i = 0; i < rows.size();) {
        int end = i;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1)
            ++end;
        emit dataChanged(index(rows[i]), index(rows[end]));
        i = end + 1;
    }
}

void MessageListModel::setMessages(QList<SharedMessage> incoming)
{
    const QList<SharedMessage> next = std::move(incoming);
    if (trimAndAppend(next))
        return;
    QHash<QString, int> nextRows;
    nextRows.reserve(next.size());
    for (int i = 0; i < next.size(); ++i)
        nextRows.insert(next[i]->id, i);
    // Duplicate ids cannot be diffed row by row.
    if (nextRows.size() != next.size()) {
        resetMessages(next);
        return;
    }
    // The kept rows must keep their order.
    int last = -1;
    for (const SharedMessage& m : std::as_const(messages_)) {
        const int at = nextRows.value(m->id, -1);
        if (at < 0)
            continue;
        if (at < last) {
            resetMessages(next);
            return;
        }
        last = at;
    }

    // Removals, as runs from the end so earlier row numbers stay valid.
    for (int row = int(messages_.size()) - 1; row >= 0;) {
        if (nextRows.contains(messages_.at(row)->id)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !nextRows.contains(messages_.at(first - 1)->id))
            --first;
        beginRemoveRows({}, first, row);
        messages_.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }

    // Insertions: messages_ is now a subsequence of next, in order.
    QSet<QString> kept;
    kept.reserve(messages_.size());
    for (const SharedMessage& m : std::as_const(messages_))
        kept.insert(m->id);
    QSet<QString> changedIds;
    QList<int> changedRows;
    for (int i = 0; i < next.size();) {
        if (kept.contains(next[i]->id)) {
            if (rowDrawsDifferently(messages_.at(i), next[i])) {
                changedIds.insert(next[i]->id);
                changedRows.append(i);
            }
            messages_[i] = next[i];
            ++i;
            continue;
        }
        int end = i;
        while (end + 1 < next.size() && !kept.contains(next[end + 1]->id))
            ++end;
        beginInsertRows({}, i, end);
        messages_.insert(i, end - i + 1, SharedMessage {});
        for (int k = i; k <= end; ++k)
            messages_[k] = next[k];
        // rowOf() is not asked while rows go in; the places are numbered once, after the last run.
        endInsertRows();
        i = end + 1;
    }
    // messages_ now holds the records of `next`, row by row: share the caller's list instead of keeping a
    // second one.
    messages_ = next;
    reindex();
    reportChanged(changedIds, changedRows);
}

} // namespace corvalis

#include "moc_message_list_model.cpp"
