#pragma once

#include "app/features/watch/video/video_mode.h"

#include <QRect>
#include <QSize>

#include <chrono>

namespace corvalis {

// Where the player's card sits inside the area its screen gives it (the page body), and how it looks.
struct VideoFrame {
    QRect rect; // in the area's coordinates; empty when nothing is drawn
    int cornerRadius = 0;
    int elevation = 0;

    bool drawn() const { return !rect.isEmpty(); }
    bool operator==(const VideoFrame&) const = default;
};

inline constexpr QSize kMiniVideoSize { 320, 180 };
inline constexpr int kVideoMargin = 12;
inline constexpr int kVideoCornerRadius = 10;
inline constexpr int kVideoElevation = 8;
inline constexpr int kVideoBarHeight = 32;
// How long the corners and the elevation take to follow a mode change; the size changes at once.
inline constexpr std::chrono::milliseconds kVideoFrameAnimation { 200 };

// The card for a mode in an area of `available` size. Mini and quarter keep the margin from the
// bottom-right corner and shrink to fit an area too small for them (nothing is drawn once the margins
// leave no room); full fills the area with square corners; hidden draws nothing.
VideoFrame videoFrameFor(VideoMode mode, QSize available);

} // namespace corvalis
