#include "app/features/watch/dashboard/cell_chain.h"

#include "app/chat/filter/chat_filter_engine.h"
#include "app/features/watch/dashboard/prepared_feed.h"

#include <QSet>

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

QList<SharedMessage> IncrementalCellChain::update(
    const CellConfig& cell, const PreparedFeed& feed, const QList<NamedWatchList>& lists, qsizetype* appended)
{
    QStringList members = CellChain::members(cell, lists);
    const bool sameChain = generation_ != 0 && cell.lens == cell_.lens
        && cell.watchListId == cell_.watchListId && cell.hideSpam == cell_.hideSpam
        && cell.topic == cell_.topic && cell.keyword == cell_.keyword && cell.authorName == cell_.authorName
        && cell.authorMentions == cell_.authorMentions && members == members_;
    qsizetype added = 0;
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
    // as the stable sort would put it, without ranking the whole cell again.
    if (orderedBy_ != CellSort::mostLiked) {
        ordered_.reset();
        return;
    }
    if (!gone.isEmpty()) {
        QSet<QString> ids;
        ids.reserve(gone.size());
        for (const SharedMessage& m : gone)
            ids.insert(m->id);
        ordered_->removeIf([&ids](const SharedMessage& m) { return ids.contains(m->id); });
    }
    const auto likes = [](const SharedMessage& m) { return m->likeCount.value_or(-1); };
    for (const SharedMessage& m : fresh) {
        const qint64 rank = likes(m);
        const auto at = std::upper_bound(ordered_->cbegin(), ordered_->cend(), rank,
            [&likes](qint64 value, const SharedMessage& held) { return value > likes(held); });
        ordered_->insert(at - ordered_->cbegin(), m);
    }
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
