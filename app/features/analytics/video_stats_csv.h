#pragma once

#include "app/features/analytics/video_stat.h"
#include "platform/time/timestamp.h"

#include <QList>
#include <QString>

namespace corvalis {

// The ranked videos as CSV for a spreadsheet: a header line and one line of twelve fields per video, each
// line ending with "\n" (no carriage returns, no byte-order mark). Absent counts are empty fields.
class VideoStatsCsv {
public:
    static QString build(const QList<VideoStat>& videos, VideoRank rank, Timestamp now);

    // The video's public watch page.
    static QString watchUrl(const QString& videoId);
};

} // namespace corvalis
