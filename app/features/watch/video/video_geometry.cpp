/*
 * Turns a mode and an area size into the card's rectangle, corner radius and elevation, as a plain
 * calculation without state in which an empty frame stands for nothing to draw.
 */
#include "app/features/watch/video/video_geometry.h"

#include <algorithm>

namespace corvalis {

namespace {

// A card of `wanted` size in the bottom-right corner, `kVideoMargin` from both edges, never larger than
// what the margins leave.
VideoFrame bottomRight(QSize wanted, QSize available)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow: an area 20 wide leaves 20 - 24 = -4, so the width becomes 0.
    const int width = std::clamp(wanted.width(), 0, std::max(0, available.width() - 2 * kVideoMargin));
    const int height = std::clamp(wanted.height(), 0, std::max(0, available.height() - 2 * kVideoMargin));
    if (width == 0 || height == 0)
        return {};
    const QRect rect(
        available.width() - kVideoMargin - width, available.height() - kVideoMargin - height, width, height);
    return { rect, kVideoCornerRadius, kVideoElevation };
}

} // namespace

VideoFrame videoFrameFor(VideoMode mode, QSize available)
{
    if (available.width() <= 0 || available.height() <= 0)
        return {};
    switch (mode) {
    case VideoMode::hidden:
        return {};
    case VideoMode::mini:
        return bottomRight(kMiniVideoSize, available);
    case VideoMode::quarter:
        return bottomRight(QSize(available.width() / 2, available.height() / 2), available);
    case VideoMode::full:
        return { QRect(QPoint(0, 0), available), 0, kVideoElevation };
    }
    return {};
}

} // namespace corvalis
