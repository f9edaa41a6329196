/*
 * Turns a ranked list of videos into the rows of a list view and paints them. The model keeps the
 * list together with the instant and the time zone its figures are worked out for, and hands out
 * finished strings by role. The delegate reads those strings back and lays them out through one
 * helper, which both the size hint and the painting call, so the height reserved and the lines
 * drawn agree as long as the width is the same. An empty views-a-day string removes the right-hand
 * column and leaves its room to the text.
 */
#include "app/features/analytics/video_table.h"

#include "app/features/analytics/analytics_format.h"
#include "hollin_design/hollin_themes.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace corvalis {

namespace {

using analytics_format::groupedInt;
using analytics_format::roundHalfAway;

constexpr int kPadH = 16;
constexpr int kPadV = 8;
constexpr int kBadge = 32;
constexpr int kGap = 12;
constexpr int kRightColumn = 76;

using analytics_format::pixelFont;

QFont titleFont() { return pixelFont(14, QFont::Medium); }
QFont detailsFont() { return pixelFont(12); }

// The text broken into at most `maxLines` lines of `width`, the last one cut with an ellipsis when more
// would follow.
QStringList lines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    // Empty text or no room gives no lines at all, and the row then reserves no height for that
    // part.
    QStringList out;
    if (text.isEmpty() || width <= 0)
        return out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes the whole remaining text, not just what fits, so that
        // elidedText() can tell whether a cut is needed. With `maxLines` 2, the first pass stores
        // a wrapped line and the second, at size 1, ends the loop here; a remainder that fits
        // comes back without an ellipsis.
        if (int(out.size()) == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            out.append(QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width));
            break;
        }
        out.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}

struct RowLayout {
    QStringList title;
    QStringList details;
    int height = 0;
};

RowLayout layoutRow(const QModelIndex& index, int width)
{
    RowLayout row;
    const bool hasRight = !index.data(VideoTableModel::PerDayRole).toString().isEmpty();
    // A row 600 wide with a right column leaves 600 - 32 - 32 - 12 - 88 = 436 for the text, and
    // 524 without one.
    const int textWidth = width - 2 * kPadH - kBadge - kGap - (hasRight ? kRightColumn + kGap : 0);
    row.title = lines(index.data(VideoTableModel::TitleRole).toString(), titleFont(), textWidth, 2);
    row.details = lines(index.data(VideoTableModel::DetailsRole).toString(), detailsFont(), textWidth, 2);
    const int titleLine = QFontMetrics(titleFont()).lineSpacing();
    const int detailsLine = QFontMetrics(detailsFont()).lineSpacing();
    const int text = int(row.title.size()) * titleLine + 2 + int(row.details.size()) * detailsLine;
    // The badge sets the least height, and the last pixel is for the divider. Title lines of 20
    // twice and one details line of 16 make 40 + 2 + 16 = 58, so the row is 58 + 16 + 1 = 75 high;
    // text shorter than the badge gives 49.
    row.height = std::max(kBadge, text) + 2 * kPadV + 1;
    return row;
}

} // namespace

// Whatever the rows depend on changes inside the reset, so a view cannot mix old and new. `now`
// then stays fixed until the next call, which keeps the views a day steady while the list is
// shown.
void VideoTableModel::setVideos(QList<VideoStat> ranked, Timestamp now)
{
    beginResetModel();
    videos_ = std::move(ranked);
    now_ = now;
    zone_ = analytics_format::LocalZone();
    endResetModel();
}

int VideoTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(videos_.size());
}

QVariant VideoTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= videos_.size())
        return {};
    const VideoStat& video = videos_[index.row()];
    switch (role) {
    case PositionRole:
        // The rank is simply the row, so the list has to arrive sorted: row 0 reads "1".
        return QString::number(index.row() + 1);
    case Qt::DisplayRole:
    case TitleRole:
        return video.title;
    case DetailsRole:
        return details(video, now_, zone_);
    case PerDayRole:
        return perDay(video, now_);
    case Qt::ToolTipRole:
        return video.title;
    default:
        return {};
    }
}

// The views and the date are always present; the other parts are left out when absent, so no empty
// gap appears between separators. A rate of 45.5 is shown as "46/day".
QString VideoTableModel::details(
    const VideoStat& video, Timestamp now, const analytics_format::LocalZone& zone)
{
    QStringList parts { groupedInt(video.viewCount) + QStringLiteral(" views") };
    if (const auto perDay = video.viewsPerDay(now))
        parts.append(groupedInt(roundHalfAway(*perDay)) + QStringLiteral("/day"));
    if (const QString duration = video.durationLabel(); !duration.isEmpty())
        parts.append(duration);
    if (video.category)
        parts.append(*video.category);
    if (video.wasLive)
        parts.append(QStringLiteral("live"));
    parts.append(zone.isoDate(video.publishedAt));
    return parts.join(QStringLiteral(" · "));
}

// The empty string is what layoutRow() and paint() test to drop the right column.
QString VideoTableModel::perDay(const VideoStat& video, Timestamp now)
{
    const auto perDay = video.viewsPerDay(now);
    return perDay ? groupedInt(roundHalfAway(*perDay)) : QString();
}

QSize VideoRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The height depends on the wrapping, hence on the width. 600 stands in while the option
    // carries no width yet.
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    return QSize(width, layoutRow(index, width).height);
}

void VideoRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const hollin::GeneratedScheme& s = hollin::HollinThemes::current().colours;
    const QRect r = option.rect;
    const RowLayout row = layoutRow(index, r.width());
    // The painter is shared with the other rows, so pen, brush, font and hints are put back at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = hollin::HollinTheme::colour(s.onSurface);
        hover.setAlphaF(0.08f);
        painter->fillRect(r, hover);
    }

    const QRectF badge(r.left() + kPadH, r.top() + kPadV, kBadge, kBadge);
    painter->setPen(Qt::NoPen);
    painter->setBrush(hollin::HollinTheme::colour(s.secondaryContainer));
    painter->drawEllipse(badge);
    painter->setPen(hollin::HollinTheme::colour(s.onSecondaryContainer));
    painter->setFont(pixelFont(13, QFont::Bold));
    painter->drawText(badge, Qt::AlignCenter, index.data(VideoTableModel::PositionRole).toString());

    const int textLeft = r.left() + kPadH + kBadge + kGap;
    int y = r.top() + kPadV;
    painter->setFont(titleFont());
    painter->setPen(hollin::HollinTheme::colour(s.onSurface));
    const int titleLine = QFontMetrics(titleFont()).lineSpacing();
    for (const QString& line : row.title) {
        // The rectangle only places the line and may reach past the text column; the line was
        // already cut to size by layoutRow().
        painter->drawText(QRect(textLeft, y, r.width(), titleLine), Qt::AlignLeft | Qt::AlignTop, line);
        y += titleLine;
    }
    // The same 2 pixels that layoutRow() counts between title and details; change both together.
    y += 2;
    painter->setFont(detailsFont());
    painter->setPen(hollin::HollinTheme::colour(s.onSurfaceVariant));
    const int detailsLine = QFontMetrics(detailsFont()).lineSpacing();
    for (const QString& line : row.details) {
        painter->drawText(QRect(textLeft, y, r.width(), detailsLine), Qt::AlignLeft | Qt::AlignTop, line);
        y += detailsLine;
    }

    const QString perDay = index.data(VideoTableModel::PerDayRole).toString();
    if (!perDay.isEmpty()) {
        // In a 600 wide row starting at 0 this begins at 599 - 16 - 76 = 507, clear of the text,
        // which runs from 60 to 496.
        const QRect right(
            r.right() - kPadH - kRightColumn, r.top() + kPadV, kRightColumn, r.height() - 2 * kPadV);
        painter->setFont(pixelFont(15, QFont::Bold));
        painter->setPen(hollin::HollinTheme::colour(s.onSurface));
        const int numberLine = QFontMetrics(painter->font()).lineSpacing();
        painter->drawText(QRect(right.left(), right.top(), right.width(), numberLine),
            Qt::AlignRight | Qt::AlignTop, perDay);
        painter->setFont(pixelFont(11));
        painter->setPen(hollin::HollinTheme::colour(s.onSurfaceVariant));
        painter->drawText(QRect(right.left(), right.top() + numberLine, right.width(), right.height()),
            Qt::AlignRight | Qt::AlignTop, QStringLiteral("views/day"));
    }

    QColor divider = hollin::HollinTheme::colour(s.outlineVariant);
    // bottom() is the row's last pixel line, the extra 1 in its height.
    painter->fillRect(QRect(r.left() + kPadH, r.bottom(), r.width() - 2 * kPadH, 1), divider);
    painter->restore();
}

} // namespace corvalis

#include "moc_video_table.cpp"
