#include "graphics/DirtyRectSet.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace GAME {

void DirtyRectSet::AddRect(const DirtyRect& rect)
{
    if (rect.width <= 0 || rect.height <= 0)
        return;
    const int top = rect.y;
    const int bottom = rect.y + rect.height;
    const int left = rect.x;
    const int right = rect.x + rect.width;

    // The bands the rows meet are rebuilt: split where the rectangle begins and ends, the span
    // added to each, and the gaps between them filled with bands of the span alone.
    const auto first = std::partition_point(bands_.begin(), bands_.end(),
                                            [top](const Band& band) { return band.bottom <= top; });
    std::vector<Band> rebuilt;
    int row = top;
    auto last = first;
    for (; last != bands_.end() && last->top < bottom; ++last) {
        Band& band = *last;
        if (band.top > row)
            rebuilt.push_back({row, band.top, {{left, right}}});
        if (band.top < row)
            rebuilt.push_back({band.top, row, band.spans});
        const int end = std::min(band.bottom, bottom);
        std::vector<Span> below;
        if (band.bottom > bottom)
            below = band.spans;
        Band middle{std::max(band.top, row), end, std::move(band.spans)};
        AddSpan(middle.spans, left, right);
        rebuilt.push_back(std::move(middle));
        if (band.bottom > bottom)
            rebuilt.push_back({bottom, band.bottom, std::move(below)});
        row = end;
    }
    if (row < bottom)
        rebuilt.push_back({row, bottom, {{left, right}}});

    const std::size_t at = static_cast<std::size_t>(first - bands_.begin());
    const auto place = bands_.erase(first, last);
    bands_.insert(place, std::make_move_iterator(rebuilt.begin()), std::make_move_iterator(rebuilt.end()));
    MergeBands(at > 0 ? at - 1 : 0, at + rebuilt.size());
    piecesValid_ = false;
}

void DirtyRectSet::AddSpan(std::vector<Span>& spans, int left, int right)
{
    // The spans from the first that reaches left to the last that starts by right become one.
    const auto from = std::partition_point(spans.begin(), spans.end(), [left](const Span& s) { return s.right < left; });
    const auto to = std::partition_point(from, spans.end(), [right](const Span& s) { return s.left <= right; });
    if (from == to) {
        spans.insert(from, Span{left, right});
        return;
    }
    from->left = std::min(from->left, left);
    from->right = std::max((to - 1)->right, right);
    spans.erase(from + 1, to);
}

void DirtyRectSet::MergeBands(std::size_t first, std::size_t last)
{
    for (std::size_t i = first; i <= last && i + 1 < bands_.size();) {
        Band& band = bands_[i];
        Band& next = bands_[i + 1];
        if (band.bottom == next.top && band.spans == next.spans) {
            band.bottom = next.bottom;
            bands_.erase(bands_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            if (last > 0)
                --last;
            continue;
        }
        ++i;
    }
}

void DirtyRectSet::Clear()
{
    bands_.clear();
    pieces_.clear();
    piecesValid_ = true;
}

int DirtyRectSet::GetNumRects() const
{
    return static_cast<int>(Pieces().size());
}

const DirtyRect& DirtyRectSet::GetRect(int index) const
{
    return Pieces()[static_cast<std::size_t>(index)];
}

const std::vector<DirtyRect>& DirtyRectSet::Pieces() const
{
    if (piecesValid_)
        return pieces_;
    pieces_.clear();
    for (const Band& band : bands_)
        for (const Span& span : band.spans)
            pieces_.emplace_back(span.left, band.top, span.right - span.left, band.bottom - band.top);
    piecesValid_ = true;
    return pieces_;
}

DirtyRect DirtyRectSet::GetBoundingRect() const
{
    if (bands_.empty())
        return DirtyRect(INT_MAX, INT_MAX, 1, 1);
    int left = INT_MAX;
    int right = INT_MIN;
    for (const Band& band : bands_) {
        left = std::min(left, band.spans.front().left);
        right = std::max(right, band.spans.back().right);
    }
    const int top = bands_.front().top;
    return DirtyRect(left, top, right - left, bands_.back().bottom - top);
}

} // namespace GAME
