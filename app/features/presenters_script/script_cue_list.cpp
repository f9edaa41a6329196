#include "app/features/presenters_script/script_cue_list.h"

#include "hollin_design/hollin_themes.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace corvalis {

namespace {

constexpr int kPaddingX = 16;
constexpr int kPaddingY = 8;
constexpr int kChipHeight = 24;
constexpr int kChipPaddingX = 8;
constexpr int kGap = 12;

// Lays the line out at `width` and gives its height.
qreal layOut(QTextLayout& layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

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

// `needle`: the query, already lower-cased, so that a filter over many lines lower-cases it once.
bool containsLowered(const QString& text, const QString& needle)
{
    return needle.isEmpty() || text.toLower().contains(needle);
}

} // namespace

bool cueMatches(const ScriptCue& cue, const QString& query)
{
    return containsLowered(cue.text, query.toLower());
}

QList<ScriptCue> visibleCues(const QList<ScriptCue>& cues, const QString& query)
{
    if (query.isEmpty())
        return cues;
    const QString needle = query.toLower();
    QList<ScriptCue> visible;
    for (const ScriptCue& cue : cues) {
        if (containsLowered(cue.text, needle))
            visible.append(cue);
    }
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
    refilter();
    endResetModel();
}

void ScriptCueModel::setQuery(const QString& query)
{
    if (query == query_)
        return;
    beginResetModel();
    query_ = query;
    refilter();
    endResetModel();
}

void ScriptCueModel::refilter()
{
    visible_.clear();
    visible_.reserve(cues_.size());
    const QString needle = query_.toLower();
    for (qsizetype i = 0; i < cues_.size(); ++i) {
        if (containsLowered(cues_[i].text, needle))
            visible_.append(i);
    }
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

ScriptCueDelegate::ScriptCueDelegate(QListView* view)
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
        QTextLayout layout(index.data(ScriptCueModel::TextRole).toString(), view_->font());
        const int textHeight = int(std::ceil(layOut(layout, geometry(width).textWidth)));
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

    // The line, with the query's occurrences marked.
    const QString text = index.data(ScriptCueModel::TextRole).toString();
    const QString query = qobject_cast<const ScriptCueModel*>(index.model())
        ? static_cast<const ScriptCueModel*>(index.model())->query()
        : QString();
    QTextLayout layout(text, view_->font());
    QList<QTextLayout::FormatRange> marks;
    for (const auto& [at, length] : highlightRanges(text, query)) {
        QTextLayout::FormatRange mark;
        mark.start = int(at);
        mark.length = int(length);
        mark.format.setBackground(QColor::fromRgba(colours.tertiaryContainer));
        mark.format.setForeground(QColor::fromRgba(colours.onTertiaryContainer));
        marks.append(mark);
    }
    layout.setFormats(marks);
    layOut(layout, g.textWidth);
    const qreal top = row.top() + kPaddingY + std::max(0.0, (firstLine - bodyMetrics.height()) / 2.0);
    painter->setPen(QColor::fromRgba(colours.onSurface));
    layout.draw(painter, QPointF(row.left() + g.textLeft, top));
    painter->restore();
}

} // namespace corvalis

#include "moc_script_cue_list.cpp"
