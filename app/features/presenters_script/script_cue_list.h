#pragma once

#include "app/features/presenters_script/script_cue.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace corvalis {

// A piece of a line as the highlight draws it: plain, or an occurrence of the query.
struct HighlightPiece {
    QString text;
    bool match = false;
    bool operator==(const HighlightPiece&) const = default;
};

// Where the lower-cased query occurs in the lower-cased text, from the start and without overlaps, as
// (position, length) in the text as written. Lower-casing, not case folding: "ſ" does not match "s", nor
// "µ" "μ". A character that lower-cases to more code units than it has ("İ") is mapped back whole.
QList<QPair<qsizetype, qsizetype>> highlightRanges(const QString& text, const QString& query);
// The text cut at those occurrences; the whole text, plain, for an empty query.
QList<HighlightPiece> highlightPieces(const QString& text, const QString& query);
// Whether a line is shown for the query: every line for an empty one, else the lines whose text,
// lower-cased, contains the query, lower-cased. The text is lower-cased a stretch at a time, so a cue of
// any length is searched in little memory.
bool cueMatches(const ScriptCue& cue, const QString& query);
// The positions of the cues shown for the query.
QList<qsizetype> matchingPositions(const QList<ScriptCue>& cues, const QString& query);
QList<ScriptCue> visibleCues(const QList<ScriptCue>& cues, const QString& query);
// "[label] text" per cue, each followed by a line feed.
QString copyAllText(const QList<ScriptCue>& cues);

// The visible lines of a loaded script, in the loaded order. Filtering rebuilds only the list of visible
// positions; the cues themselves are held once. A search over a large script runs on a worker thread
// (over the same cues, which nothing changes meanwhile), so the window never waits for it; until it is
// done the lines of the query before stay shown.
class ScriptCueModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LabelRole = Qt::UserRole + 1, TextRole, CueIndexRole };
    // About how many code units a search reads on the window thread (a cue counts for 64 besides its text).
    static constexpr qint64 kWorkerThreshold = 1 << 20;

    using QAbstractListModel::QAbstractListModel;

    void setCues(QList<ScriptCue> cues);
    // Shows the lines of `query`: at once for a small script, else once the worker is done (queryApplied()).
    // A later query or new cues make a search still running count for nothing.
    void setQuery(const QString& query);
    const QList<ScriptCue>& cues() const { return cues_; }
    // The query whose lines are shown.
    QString query() const { return query_; }
    bool isSearching() const { return searching_; }
    QList<ScriptCue> visibleCues() const;
    const ScriptCue& cueAt(int row) const { return cues_[visible_[row]]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    // The lines of a query searched on the worker are shown.
    void queryApplied();

private:
    void refilter();

    QList<ScriptCue> cues_;
    qint64 searchCost_ = 0;
    QString query_;
    QList<qsizetype> visible_;
    quint64 generation_ = 0;
    bool searching_ = false;
};

// Draws one cue row: the time chip in the secondary-container colours, then the line, wrapped, with the
// query's occurrences on the tertiary container. A line longer than a screen is shown in part, up to an
// ellipsis: its first kShownChars characters in at most kShownLines lines (copying and searching use all
// of it). Row heights are kept per cue for the current width, so a new filter lays out without measuring
// the lines again.
class ScriptCueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr qsizetype kShownChars = 2000;
    static constexpr int kShownLines = 20;

    explicit ScriptCueDelegate(QAbstractItemView* view);

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // After new cues or a font change.
    void forgetHeights();

private:
    struct Geometry {
        int chipWidth;
        int textLeft;
        int textWidth;
    };
    Geometry geometry(int rowWidth) const;
    QFont chipFont() const;

    QAbstractItemView* view_;
    mutable int heightsWidth_ = -1;
    mutable QHash<qsizetype, int> heights_;
};

} // namespace corvalis
