#include "app/features/presenters_script/script_cue_list.h"

#include "hollin_design/hollin_themes.h"
#include "platform/ui/bounded_text_layout.h"

#include <QAbstractItemView>
#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVarLengthArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace corvalis {

namespace {

constexpr int kPaddingX = 16;
constexpr int kPaddingY = 8;
constexpr int kChipHeight = 24;
constexpr int kChipPaddingX = 8;
constexpr int kGap = 12;

} // namespace

QList<QPair<qsizetype, qsizetype>> highlightRanges(const QString& text, const QString& query)
{
    QList<QPair<qsizetype, qsizetype>> ranges;
    if (query.isEmpty())
        return ranges;
    const QString needle = query.toLower();
    const QString lowered = text.toLower();
    if (lowered.size() == text.size()) {
        // Every character lower-cased to as many code units as it has: positions are the text's own.
        for (qsizetype at = lowered.indexOf(needle); at >= 0;
             at = lowered.indexOf(needle, at + needle.size()))
            ranges.append({ at, needle.size() });
        return ranges;
    }

    // Lower-cased a character at a time, remembering where in the text each code unit of the copy came
    // from, so that an occurrence maps back to whole characters of the text as written.
    QString copy;
    QList<qsizetype> begins; // per code unit of the copy: where its character begins in the text
    QList<qsizetype> ends; // and where it ends
    copy.reserve(lowered.size());
    begins.reserve(lowered.size());
    ends.reserve(lowered.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length
            = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString character = text.mid(i, length).toLower();
        copy.append(character);
        for (qsizetype k = 0; k < character.size(); ++k) {
            begins.append(i);
            ends.append(i + length);
        }
        i += length;
    }
    qsizetype from = 0;
    while (true) {
        const qsizetype at = copy.indexOf(needle, from);
        if (at < 0)
            break;
        const qsizetype begin = begins[at];
        const qsizetype end = ends[at + needle.size() - 1];
        ranges.append({ begin, end - begin });
        // On after the last character the occurrence touched, so that two never share one.
        from = at + needle.size();
        while (from < copy.size() && begins[from] < end)
            ++from;
    }
    return ranges;
}

QList<HighlightPiece> highlightPieces(const QString& text, const QString& query)
{
    QList<HighlightPiece> pieces;
    qsizetype done = 0;
    for (const auto& [at, length] : highlightRanges(text, query)) {
        if (at > done)
            pieces.append({ text.mid(done, at - done), false });
        pieces.append({ text.mid(at, length), true });
        done = at + length;
    }
    if (done < text.size() || pieces.isEmpty())
        pieces.append({ text.mid(done), false });
    return pieces;
}

namespace {

// How much of a text is lower-cased at a time.
constexpr qsizetype kStretch = 4096;

// Whether `text`, lower-cased, contains `needle` (already lower-cased, so that a search over many lines
// lower-cases it once). Lower-casing works character by character, so the text is lower-cased a stretch at
// a time, never cutting a surrogate pair, with the end of the stretch before kept in front of the next
// for an occurrence across the two.
bool containsLowered(QStringView text, QStringView needle)
{
    if (needle.isEmpty())
        return true;
    QVarLengthArray<char16_t, 2 * kStretch> lowered;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = std::min(text.size(), at + kStretch);
        if (end < text.size() && text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
            --end;
        const QStringView stretch = text.mid(at, end - at);
        // ASCII lower-cased in one pass; a stretch with anything else in it is lower-cased as a text.
        const qsizetype kept = lowered.size();
        lowered.resize(kept + stretch.size());
        const char16_t* in = reinterpret_cast<const char16_t*>(stretch.data());
        char16_t* out = lowered.data() + kept;
        char16_t seen = 0;
        for (qsizetype i = 0; i < stretch.size(); ++i) {
            const char16_t u = in[i];
            seen |= u;
            out[i] = char16_t(u - u'A') < 26 ? char16_t(u + 32) : u;
        }
        if (seen >= 0x80) {
            lowered.resize(kept);
            const QString lower = stretch.toString().toLower();
            lowered.append(reinterpret_cast<const char16_t*>(lower.constData()), lower.size());
        }
        if (QStringView(lowered.constData(), lowered.size()).contains(needle))
            return true;
        const qsizetype keep = std::min<qsizetype>(needle.size() - 1, lowered.size());
        std::copy(lowered.cend() - keep, lowered.cend(), lowered.begin());
        lowered.resize(keep);
        at = end;
    }
    return false;
}

} // namespace

bool cueMatches(const ScriptCue& cue, const QString& query)
{
    return containsLowered(cue.text, query.toLower());
}

QList<qsizetype> matchingPositions(const QList<ScriptCue>& cues, const QString& query)
{
    const QString needle = query.toLower();
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < cues.size(); ++i) {
        if (containsLowered(cues[i].text, needle))
            positions.append(i);
    }
    return positions;
}

QList<ScriptCue> visibleCues(const QList<ScriptCue>& cues, const QString& query)
{
    if (query.isEmpty())
        return cues;
    QList<ScriptCue> visible;
    for (qsizetype i : matchingPositions(cues, query))
        visible.append(cues[i]);
    return visible;
}

QString copyAllText(const QList<ScriptCue>& cues)
{
    QString text;
    for (const ScriptCue& cue : cues) {
        text.append(cue.copyText());
        text.append(QLatin1Char('\n'));
    }
    return text;
}

// ---- model

void ScriptCueModel::setCues(QList<ScriptCue> cues)
{
    beginResetModel();
    cues_ = std::move(cues);
    searchCost_ = 0;
    for (const ScriptCue& cue : std::as_const(cues_))
        searchCost_ += cue.text.size() + 64;
    ++generation_;
    searching_ = false;
    refilter();
    endResetModel();
}

void ScriptCueModel::setQuery(const QString& query)
{
    if (query == query_) {
        // Back to the query shown: a search still running is of no use.
        ++generation_;
        searching_ = false;
        return;
    }
    const quint64 generation = ++generation_;
    if (query.isEmpty() || searchCost_ <= kWorkerThreshold) {
        searching_ = false;
        beginResetModel();
        query_ = query;
        refilter();
        endResetModel();
        return;
    }
    searching_ = true;
    auto* watcher = new QFutureWatcher<QList<qsizetype>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, query] {
        watcher->deleteLater();
        if (generation != generation_)
            return;
        searching_ = false;
        beginResetModel();
        query_ = query;
        visible_ = watcher->result();
        endResetModel();
        emit queryApplied();
    });
    // The worker holds the cues it reads: a script replaced meanwhile lives on until it is done.
    watcher->setFuture(QtConcurrent::run(matchingPositions, cues_, query));
}

void ScriptCueModel::refilter()
{
    if (!query_.isEmpty()) {
        visible_ = matchingPositions(cues_, query_);
        return;
    }
    visible_.clear();
    visible_.reserve(cues_.size());
    for (qsizetype i = 0; i < cues_.size(); ++i)
        visible_.append(i);
}

QList<ScriptCue> ScriptCueModel::visibleCues() const
{
    QList<ScriptCue> out;
    out.reserve(visible_.size());
    for (qsizetype i : visible_)
        out.append(cues_[i]);
    return out;
}

int ScriptCueModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(visible_.size());
}

QVariant ScriptCueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= visible_.size())
        return {};
    const ScriptCue& cue = cues_[visible_[index.row()]];
    switch (role) {
    case Qt::DisplayRole:
        return cue.copyText();
    case LabelRole:
        return cue.timestampLabel();
    case TextRole:
        return cue.text;
    case CueIndexRole:
        return qint64(visible_[index.row()]);
    default:
        return {};
    }
}

// ---- delegate

ScriptCueDelegate::ScriptCueDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , view_(view)
{
}

void ScriptCueDelegate::forgetHeights()
{
    heights_.clear();
    heightsWidth_ = -1;
}

QFont ScriptCueDelegate::chipFont() const
{
    QFont font = view_->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

ScriptCueDelegate::Geometry ScriptCueDelegate::geometry(int rowWidth) const
{
    // One chip width for every row, that of the widest label a long video has, so the lines align.
    const int chipWidth
        = QFontMetrics(chipFont()).horizontalAdvance(QStringLiteral("0:00:00")) + 2 * kChipPaddingX;
    const int textLeft = kPaddingX + chipWidth + kGap;
    return { chipWidth, textLeft, std::max(40, rowWidth - textLeft - kPaddingX) };
}

QSize ScriptCueDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int width = view_->viewport()->width();
    if (width != heightsWidth_) {
        heights_.clear();
        heightsWidth_ = width;
    }
    const qsizetype key = index.data(ScriptCueModel::CueIndexRole).toLongLong();
    auto found = heights_.constFind(key);
    if (found == heights_.constEnd()) {
        const QString text = index.data(ScriptCueModel::TextRole).toString();
        const QStringView shown = shownPart(text, kShownChars);
        QTextLayout layout(shown.toString(), view_->font());
        const BoundedLines lines
            = layOutBounded(layout, geometry(width).textWidth, kShownLines, shown.size() < text.size());
        const int textHeight = int(std::ceil(lines.height));
        found = heights_.insert(key, std::max(kChipHeight, textHeight) + 2 * kPaddingY);
    }
    return QSize(width, *found);
}

void ScriptCueDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto& colours = hollin::HollinThemes::current().colours;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = QColor::fromRgba(colours.onSurface);
        hover.setAlphaF(0.08);
        painter->fillRect(row, hover);
    }
    const Geometry g = geometry(row.width());

    // The time chip, centred on the first line of text.
    const QFontMetrics bodyMetrics(view_->font());
    const int firstLine = std::max(kChipHeight, bodyMetrics.height());
    const QRectF chip(row.left() + kPaddingX, row.top() + kPaddingY + (firstLine - kChipHeight) / 2.0,
        g.chipWidth, kChipHeight);
    QPainterPath chipPath;
    chipPath.addRoundedRect(chip, 8, 8);
    painter->fillPath(chipPath, QColor::fromRgba(colours.secondaryContainer));
    painter->setFont(chipFont());
    painter->setPen(QColor::fromRgba(colours.onSecondaryContainer));
    painter->drawText(chip, Qt::AlignCenter, index.data(ScriptCueModel::LabelRole).toString());

    // The line, or the part of it a row shows, with the query's occurrences marked.
    const QString text = index.data(ScriptCueModel::TextRole).toString();
    const QString query = qobject_cast<const ScriptCueModel*>(index.model())
        ? static_cast<const ScriptCueModel*>(index.model())->query()
        : QString();
    const QStringView shown = shownPart(text, kShownChars);
    QTextLayout layout(shown.toString(), view_->font());
    // The occurrences are found from the start, so those that begin in the part shown are the same in the
    // part and the lower-cased query's length more as in the whole text (no occurrence is longer in the
    // text than it is lower-cased).
    QList<QTextLayout::FormatRange> marks;
    if (!query.isEmpty()) {
        const QString searched = text.left(shown.size() + query.toLower().size());
        for (const auto& [at, length] : highlightRanges(searched, query)) {
            if (at >= shown.size())
                break;
            QTextLayout::FormatRange mark;
            mark.start = int(at);
            mark.length = int(std::min(length, shown.size() - at));
            mark.format.setBackground(QColor::fromRgba(colours.tertiaryContainer));
            mark.format.setForeground(QColor::fromRgba(colours.onTertiaryContainer));
            marks.append(mark);
        }
    }
    layout.setFormats(marks);
    const BoundedLines lines = layOutBounded(layout, g.textWidth, kShownLines, shown.size() < text.size());
    const qreal top = row.top() + kPaddingY + std::max(0.0, (firstLine - bodyMetrics.height()) / 2.0);
    const QPointF origin(row.left() + g.textLeft, top);
    painter->setPen(QColor::fromRgba(colours.onSurface));
    layout.draw(painter, origin);
    drawEllipsis(*painter, layout, lines, origin);
    painter->restore();
}

} // namespace corvalis

#include "moc_script_cue_list.cpp"
