#pragma once

#include "app/features/analytics/analytics_format.h"
#include "app/features/analytics/video_stat.h"
#include "platform/time/timestamp.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

namespace corvalis {

// The ranked videos of the analytics table, one row each; a channel's year can hold thousands.
class VideoTableModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PositionRole = Qt::UserRole + 1, // "1", "2", …
        TitleRole, // the title (also the display role)
        DetailsRole, // views, views a day, length, category, live, date, joined by " · "
        PerDayRole, // the rounded views a day, empty when the view count is absent
    };

    using QAbstractListModel::QAbstractListModel;

    // The videos in the order they are shown; `now` gives their views a day.
    void setVideos(QList<VideoStat> ranked, Timestamp now);
    const QList<VideoStat>& videos() const { return videos_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static QString details(const VideoStat& video, Timestamp now,
        const analytics_format::LocalZone& zone = analytics_format::LocalZone());
    static QString perDay(const VideoStat& video, Timestamp now);

private:
    QList<VideoStat> videos_;
    Timestamp now_;
    analytics_format::LocalZone zone_;
};

// Paints a row: the position in a round badge, the title and the details (at most two lines each, cut with
// an ellipsis), the views a day at the right, and a thin divider under it.
class VideoRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace corvalis
