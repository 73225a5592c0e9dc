#include "terrain/water/WaterSegmentIndex.h"

#include "core/math/MathUtil.h"

#include <algorithm>

namespace GAME {

WaterSegmentIndex::Box WaterSegmentIndex::Empty()
{
    return {Vec2(Infinity, Infinity), Vec2(-Infinity, -Infinity)};
}

WaterSegmentIndex::Box WaterSegmentIndex::Union(const Box& a, const Box& b)
{
    // A box with a value that is not a number holds nothing, and widens nothing.
    const auto usable = [](const Box& box) {
        return box.low.x == box.low.x && box.low.y == box.low.y && box.high.x == box.high.x &&
               box.high.y == box.high.y;
    };
    if (!usable(a))
        return usable(b) ? b : Empty();
    if (!usable(b))
        return a;
    return {Vec2(std::min(a.low.x, b.low.x), std::min(a.low.y, b.low.y)),
            Vec2(std::max(a.high.x, b.high.x), std::max(a.high.y, b.high.y))};
}

void WaterSegmentIndex::Resize(std::size_t count)
{
    std::size_t base = 1;
    while (base < count)
        base *= 2;
    if (base == base_ && !nodes_.empty()) {
        // The tree keeps its shape: leaves that go are emptied, new ones start empty.
        for (std::size_t i = count; i < count_; ++i) {
            nodes_[base_ + i] = Empty();
            UpdateAbove(base_ + i);
        }
        count_ = count;
        return;
    }
    std::vector<Box> nodes(2 * base, Empty());
    for (std::size_t i = 0; i < std::min(count, count_); ++i)
        nodes[base + i] = nodes_[base_ + i];
    for (std::size_t node = base - 1; node >= 1; --node)
        nodes[node] = Union(nodes[2 * node], nodes[2 * node + 1]);
    nodes_ = std::move(nodes);
    base_ = base;
    count_ = count;
}

void WaterSegmentIndex::Set(std::size_t i, const Vec2& low, const Vec2& high)
{
    if (i >= count_)
        return;
    nodes_[base_ + i] = {low, high};
    UpdateAbove(base_ + i);
}

void WaterSegmentIndex::UpdateAbove(std::size_t node)
{
    for (node /= 2; node >= 1; node /= 2)
        nodes_[node] = Union(nodes_[2 * node], nodes_[2 * node + 1]);
}

} // namespace GAME
