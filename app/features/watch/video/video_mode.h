#pragma once

namespace corvalis {

// How the floating player is drawn over its screen's page, in this order.
enum class VideoMode {
    hidden, // not drawn; the player is released
    mini, // 320 x 180 in the bottom-right corner
    quarter, // half the page's width and height, bottom right
    full, // the whole page
};

// The header's player toggle: a hidden player comes back as a quarter, any other is hidden.
constexpr VideoMode toggledVideoMode(VideoMode mode)
{
    return mode == VideoMode::hidden ? VideoMode::quarter : VideoMode::hidden;
}

} // namespace corvalis
