#include "graphics/DirtyRectSet.h"

#include <algorithm>
#include <climits>

namespace GAME {

void DirtyRectSet::AddRect(const DirtyRect& rect)
{
    AddRect(rect, 0, GetNumRects() - 1);
}

void DirtyRectSet::AddRect(const DirtyRect& rect, int first, int last)
{
    if (rect.width == 0 || rect.height == 0)
        return;
    int index = first;
    while (index <= last && !DirtyRect::Overlap(rects_[index], rect))
        ++index;
    if (index > last) {
        rects_.push_back(rect);
        return;
    }

    // Copy: the vector may grow while the parts are added.
    const DirtyRect stored = rects_[index];
    const int top = std::max(rect.y, stored.y);
    const int bottom = std::min(rect.y + rect.height, stored.y + stored.height);
    if (rect.x < stored.x)
        AddRect(DirtyRect(rect.x, top, stored.x - rect.x, bottom - top), index + 1, last);
    if (rect.x + rect.width > stored.x + stored.width) {
        const int right = stored.x + stored.width;
        AddRect(DirtyRect(right, top, rect.x + rect.width - right, bottom - top), index + 1, last);
    }
    if (rect.y < stored.y)
        AddRect(DirtyRect(rect.x, rect.y, rect.width, stored.y - rect.y), index + 1, last);
    if (rect.y + rect.height > stored.y + stored.height) {
        const int storedBottom = stored.y + stored.height;
        AddRect(DirtyRect(rect.x, storedBottom, rect.width, rect.y + rect.height - storedBottom), index + 1, last);
    }
}

DirtyRect DirtyRectSet::GetBoundingRect() const
{
    if (rects_.empty())
        return DirtyRect(INT_MAX, INT_MAX, 1, 1);
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
    for (const DirtyRect& rect : rects_) {
        left = std::min(left, rect.x);
        top = std::min(top, rect.y);
        right = std::max(right, rect.x + rect.width);
        bottom = std::max(bottom, rect.y + rect.height);
    }
    return DirtyRect(left, top, right - left, bottom - top);
}

} // namespace GAME
