/*
 * Turns a prepared feed into the messages one cell shows and tracks whether the cell's view
 * follows new ones. CellChain resolves the cell's watch list, makes filter settings from it,
 * filters what PreparedFeed kept and sorts the result. CellFollowState stands apart: a build
 * reports its counts to it, scrolling switches following on or off, and arrivals pile up as unseen
 * while it is off.
 */
#include "app/features/chat/dashboard/cell_chain.h"

#include "app/features/chat/dashboard/prepared_feed.h"
#include "app/features/chat/filter/chat_filter_engine.h"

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

QList<ChatMessage> CellChain::visible(
    const CellConfig& cell, const PreparedFeed& feed, const QList<NamedWatchList>& lists)
{
    const FilterSettings settings = cell.toFilterSettings(members(cell, lists));
    return CellSortX::order(cell.sort, ChatFilterEngine::apply(feed.kept(), settings));
}

CellFollowState::Step CellFollowState::afterBuild(int visibleCount, int arrived, bool mostLiked)
{
    lastCount_ = visibleCount;
    if (mostLiked)
        return Step::none;
    // A pending initial jump survives empty and most-liked builds, and needs no arrivals. With
    // following off and no jump pending, builds bringing 3 and then 2 messages leave unseen_ 5
    // higher.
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
