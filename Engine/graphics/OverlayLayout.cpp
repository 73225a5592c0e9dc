/*
 * Splits a canvas into three non-overlapping rectangles from fixed margins, clamping every size at
 * zero.
 */
#include "graphics/OverlayLayout.h"

#include <algorithm>
#include <cmath>

namespace GAME {

OverlayLayout::OverlayLayout(int width, int height)
    : width_(static_cast<float>(std::max(width, 0))), height_(static_cast<float>(std::max(height, 0)))
{
}

Rect OverlayLayout::ProfileGraph() const
{
    return Rect(kMargin, height_ - kMargin - kGraphHeight, std::max(width_ - 2.0f * kMargin, 0.0f), kGraphHeight);
}

Rect OverlayLayout::ProfileList() const
{
    // For 800 by 600: the graph sits at y 490 and the list at x 405, 385 wide and 470 high. The
    // statistics box ends 5 pixels left of it, 396 wide and 434 high.
    const float left = std::floor(width_ / 2.0f) + kMargin / 2.0f;
    const float bottom = ProfileGraph().y - kMargin;
    return Rect(left, kMargin, std::max(width_ - kMargin - left, 0.0f), std::max(bottom - kMargin, 0.0f));
}

Rect OverlayLayout::Statistics() const
{
    const float right = ProfileList().x - kMargin / 2.0f;
    const float bottom = ProfileGraph().y - kMargin;
    return Rect(kStatisticsLeft, kStatisticsTop, std::max(right - kStatisticsLeft, 0.0f),
                std::max(bottom - kStatisticsTop, 0.0f));
}

} // namespace GAME
