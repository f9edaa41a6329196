#include "app/features/watch/dashboard/cell_chain.h"

#include "app/chat/filter/chat_filter_engine.h"
#include "app/chat/filter/message_text_cache.h"
#include "app/features/watch/dashboard/prepared_feed.h"

#include <algorithm>

namespace corvalis {

QStringList CellChain::members(const CellConfig& cell, const QList<NamedWatchList>& lists)
{
    if (cell.lens != ChatLens::watchList || !cell.watchListId)
        return {};
    for (const NamedWatchList& list : lists) {
        if (list.id == *cell.watchListId)
            return list.members;
    }
    return {};
}

QList<SharedMessage> CellChain::visible(
    const CellConfig& cell, const PreparedFeed& feed, const QList<NamedWatchList>& lists)
{
    const FilterSettings settings = cell.toFilterSettings(members(cell, lists));
    return CellSortX::order(cell.sort, ChatFilterEngine::applyShared(feed.kept(), settings));
}

QList<SharedMessage> CellChain::passing(const CellConfig& cell, const PreparedFeed& feed,
    const QList<NamedWatchList>& lists, const QList<SharedMessage>& records)
{
    // Their own answers: these messages left the feed, and their entries in the shared cache with it.
    MessageTextCache cache(records.size() + 1);
    const FilterSettings settings = cell.toFilterSettings(members(cell, lists));
    return ChatFilterEngine::applyShared(feed.keptOf(records, cache), settings, cache);
}

QList<SharedMessage> IncrementalCellChain::update(
    const CellConfig& cell, const PreparedFeed& feed, const QList<NamedWatchList>& lists, qsizetype* appended)
{
    QStringList members = CellChain::members(cell, lists);
    const bool sameChain = generation_ != 0 && cell.lens == cell_.lens
        && cell.watchListId == cell_.watchListId && cell.hideSpam == cell_.hideSpam
        && cell.topic == cell_.topic && cell.keyword == cell_.keyword && cell.authorName == cell_.authorName
        && cell.authorMentions == cell_.authorMentions && members == members_;
    qsizetype added = 0;
    edit_.reset();
    const bool keepOrder = ordered_ && cell.sort == orderedBy_;
    if (sameChain && feed.generation() == generation_) {
        lastWasFull_ = false;
    } else if (sameChain && feed.appendedOnly() && feed.previousGeneration() == generation_) {
        const QList<SharedMessage>& kept = feed.kept();
        const QList<SharedMessage> fresh = ChatFilterEngine::applyShared(
            kept.sliced(kept.size() - feed.appendedKept()), cell.toFilterSettings(members));
        const qsizetype gone = feed.droppedFrom(filtered_);
        added = fresh.size();
        if (keepOrder)
            reorder(filtered_.first(gone), fresh);
        else
            ordered_.reset();
        if (filtered_.size() - gone + added == kept.size()) {
            // Everything passes: share the feed's data, as the engine does.
            filtered_ = kept;
        } else {
            filtered_.remove(0, gone);
            filtered_.append(fresh);
        }
        lastWasFull_ = false;
    } else {
        filtered_ = ChatFilterEngine::applyShared(feed.kept(), cell.toFilterSettings(members));
        added = filtered_.size();
        lastWasFull_ = true;
        ordered_.reset();
    }
    cell_ = cell;
    members_ = std::move(members);
    generation_ = feed.generation();
    if (appended)
        *appended = added;
    if (cell.sort == CellSort::newest) {
        ordered_.reset();
        return filtered_;
    }
    if (!ordered_ || orderedBy_ != cell.sort) {
        ordered_ = CellSortX::order(cell.sort, filtered_);
        orderedBy_ = cell.sort;
    }
    return *ordered_;
}

void IncrementalCellChain::reorder(const QList<SharedMessage>& gone, const QList<SharedMessage>& fresh)
{
    // Kept messages keep their records (the feed only appended and dropped), so their ranks hold: the gone
    // leave, and each new one, later in the feed than every kept one, goes after the kept ones of its rank,
    // as the stable sort would put it, without ranking the whole cell again. The rows that moved are noted,
    // so the cell's list takes the same few steps instead of comparing the whole list.
    if (orderedBy_ != CellSort::mostLiked) {
        ordered_.reset();
        return;
    }
    QList<SharedMessage>& order = *ordered_;
    const auto likes = [](const SharedMessage& m) { return m->likeCount.value_or(-1); };
    Edit edit;
    edit.removed.reserve(gone.size());
    for (const SharedMessage& m : gone) {
        // Within a rank the order is the feed's, so the gone (the oldest) lead their rank's run.
        const qint64 rank = likes(m);
        qsizetype at = std::lower_bound(order.cbegin(), order.cend(), rank,
                           [&likes](const SharedMessage& held, qint64 value) { return likes(held) > value; })
            - order.cbegin();
        while (at < order.size() && !(order.at(at) == m) && likes(order.at(at)) == rank)
            ++at;
        if (at == order.size() || !(order.at(at) == m)) {
            // Not where its rank puts it: sorted again.
            ordered_.reset();
            return;
        }
        edit.removed.append(int(at));
    }
    std::sort(edit.removed.begin(), edit.removed.end());
    if (std::adjacent_find(edit.removed.cbegin(), edit.removed.cend()) != edit.removed.cend()) {
        ordered_.reset();
        return;
    }
    for (qsizetype i = edit.removed.size() - 1; i >= 0; --i)
        order.remove(edit.removed.at(i));
    edit.inserted.reserve(fresh.size());
    for (const SharedMessage& m : fresh) {
        const qint64 rank = likes(m);
        const int at
            = int(std::upper_bound(order.cbegin(), order.cend(), rank,
                      [&likes](qint64 value, const SharedMessage& held) { return value > likes(held); })
                - order.cbegin());
        for (int& row : edit.inserted) {
            if (row >= at)
                ++row;
        }
        edit.inserted.append(at);
        order.insert(at, m);
    }
    std::sort(edit.inserted.begin(), edit.inserted.end());
    edit_ = std::move(edit);
}

CellFollowState::Step CellFollowState::afterBuild(int visibleCount, int arrived, bool mostLiked)
{
    lastCount_ = visibleCount;
    if (mostLiked)
        return Step::none;
    if (visibleCount > 0 && (initialJumpPending_ || (arrived > 0 && following_))) {
        initialJumpPending_ = false;
        return Step::jumpToEnd;
    }
    if (arrived > 0 && !following_) {
        unseen_ += arrived;
        return Step::addUnseen;
    }
    return Step::none;
}

void CellFollowState::atEndChanged(bool atEnd)
{
    if (atEnd && !following_) {
        following_ = true;
        unseen_ = 0;
    } else if (!atEnd && following_) {
        following_ = false;
    }
}

void CellFollowState::resume()
{
    following_ = true;
    unseen_ = 0;
}

} // namespace corvalis
