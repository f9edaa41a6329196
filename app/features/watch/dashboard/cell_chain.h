#pragma once

#include "app/chat/prefs/column_config.h"
#include "app/chat/prefs/named_watch_list.h"

#include <QList>

#include <optional>

namespace corvalis {

class PreparedFeed;

// What one cell shows, in display order: the prepared feed (hidden authors, search and topics already
// applied for every cell at once) through the cell's members, lens and settings, then its sort.
struct CellChain {
    // The members of the cell's watch list: only for the watch-list lens with a list named, and none when
    // no list has that id.
    static QStringList members(const CellConfig& cell, const QList<NamedWatchList>& lists);
    static QList<SharedMessage> visible(
        const CellConfig& cell, const PreparedFeed& feed, const QList<NamedWatchList>& lists);
    // Which of `records` the screen filters and the cell's chain keep, in their order (whatever the cell's
    // sort): for rows a cell shows that the feed no longer holds.
    static QList<SharedMessage> passing(const CellConfig& cell, const PreparedFeed& feed,
        const QList<NamedWatchList>& lists, const QList<SharedMessage>& records);
};

// One cell's chain kept between refreshes. After a feed change that only dropped the oldest messages and
// appended new ones (PreparedFeed::appendedOnly), with the cell's settings and members as before, it drops
// the gone messages from its last result and runs the engine over the new ones only; after any other change
// it runs the whole chain. Either way the result equals CellChain::visible.
class IncrementalCellChain {
public:
    // The visible messages in display order; `appended` is set to how many messages at the end of the
    // unsorted result are new since the last update (all of them after a full run).
    QList<SharedMessage> update(const CellConfig& cell, const PreparedFeed& feed,
        const QList<NamedWatchList>& lists, qsizetype* appended = nullptr);
    // The last result before its sort (feed order).
    const QList<SharedMessage>& filtered() const { return filtered_; }
    // Whether the last update ran the whole chain.
    bool lastWasFull() const { return lastWasFull_; }
    // How the last update moved a sorted cell's result when it put the new messages in place instead of
    // sorting again: the rows of the previous result that went, then the rows of this result that came,
    // each ascending. None after any other update.
    struct Edit {
        QList<int> removed;
        QList<int> inserted;
    };
    const std::optional<Edit>& lastEdit() const { return edit_; }

private:
    // Drops `gone` from the held order and puts `fresh` in by rank.
    void reorder(const QList<SharedMessage>& gone, const QList<SharedMessage>& fresh);

    QList<SharedMessage> filtered_;
    // The last sorted result of a cell not sorted newest first, kept so a page of new messages is put in
    // place instead of sorting the whole cell again.
    std::optional<QList<SharedMessage>> ordered_;
    CellSort orderedBy_ = CellSort::newest;
    std::optional<Edit> edit_;
    CellConfig cell_;
    QStringList members_;
    quint64 generation_ = 0; // 0: nothing filtered yet
    bool lastWasFull_ = true;
};

// A cell's place relative to the live end, and what arrived while the user read back.
//
// The view reports when it reaches or leaves its end (within 48 px of the bottom). After each build the
// cell passes the visible count and the number of visible messages that are new; the answer says whether
// the view must jump to its end. New messages are counted by identity, never by the change in the count,
// which stops changing once the feed is at its cap.
class CellFollowState {
public:
    enum class Step { none, jumpToEnd, addUnseen };

    bool following() const { return following_; }
    int unseen() const { return unseen_; }
    bool initialJumpPending() const { return initialJumpPending_; }
    int lastCount() const { return lastCount_; }

    // `visibleCount` messages are shown, `arrived` of them new since the last build. A most-liked cell only
    // records the count: it never jumps by itself and never counts unseen messages. A jump is done only
    // when the list has rows; until then the first jump stays pending.
    Step afterBuild(int visibleCount, int arrived, bool mostLiked);
    // The view reached (true) or left its end.
    void atEndChanged(bool atEnd);
    // The live chip was tapped: the cell jumps to the end.
    void resume();

private:
    int lastCount_ = 0;
    bool initialJumpPending_ = true;
    bool following_ = true;
    int unseen_ = 0;
};

} // namespace corvalis
