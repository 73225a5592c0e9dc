#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec2.h"

#include <cstddef>
#include <vector>

namespace GAME {

// The boxes of a water curve's segments in the X-Z plane, gathered in a balanced tree over runs
// of consecutive segments. Neighbours along a curve lie side by side, so the runs' boxes stay
// small and a point meets only the few segments near it: a query costs about the depth of the
// tree, not the length of the curve. Segments are visited in their order, so the first one that
// holds a point is found as a walk over all of them would find it.
//
// Plain value, one thread at a time (its curve's).
class GAME_API WaterSegmentIndex {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // That many segments; the boxes of those kept keep their values, new ones are empty.
    void Resize(std::size_t count);
    std::size_t GetCount() const { return count_; }
    // The box of segment i (i below the count); a box whose low corner lies past its high one,
    // or that holds a value that is not a number, holds no point.
    void Set(std::size_t i, const Vec2& low, const Vec2& high);

    // The first segment, in order, whose box holds the point and for which test(segment) answers
    // true; kNone when there is none.
    template <class Test>
    std::size_t FindFirst(const Vec2& point, Test test) const
    {
        if (count_ == 0)
            return kNone;
        // Depth-first, the lower run first; the stack never holds more than one node a level.
        std::size_t stack[2 * kMaxDepth];
        std::size_t size = 0;
        stack[size++] = 1;
        while (size > 0) {
            const std::size_t node = stack[--size];
            if (!Holds(nodes_[node], point))
                continue;
            if (node >= base_) {
                const std::size_t segment = node - base_;
                if (test(segment))
                    return segment;
                continue;
            }
            stack[size++] = 2 * node + 1;
            stack[size++] = 2 * node;
        }
        return kNone;
    }

private:
    struct Box {
        Vec2 low;
        Vec2 high;
    };
    static constexpr std::size_t kMaxDepth = 8 * sizeof(std::size_t);

    static Box Empty();
    static Box Union(const Box& a, const Box& b);
    static bool Holds(const Box& box, const Vec2& point)
    {
        return point.x >= box.low.x && point.x <= box.high.x && point.y >= box.low.y && point.y <= box.high.y;
    }
    // Recomputes the boxes of the runs above leaf node `node`.
    void UpdateAbove(std::size_t node);

    std::size_t count_ = 0;
    // Leaves start here: a power of two at least the count (1 for none).
    std::size_t base_ = 1;
    // Node 1 is the root, node n's runs are 2n and 2n + 1, leaf i is node base_ + i.
    std::vector<Box> nodes_;
};

} // namespace GAME
