#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec2.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace GAME {

// The boxes of a water curve's segments in the X-Z plane, filed in square cells of the plane:
// each cell lists, in order, the segments whose boxes meet it. A point asks its own cell only, so
// a query costs the few segments near it, however long the curve. A box too large for a few
// hundred cells goes in a list that every query asks as well. Segments are visited in their
// order, so the first one that holds a point is found as a walk over all of them would find it.
//
// Plain value, one thread at a time (its curve's).
class GAME_API WaterSegmentIndex {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The side of a cell, in world units: a river segment's box meets a few of them.
    static constexpr float kCellSize = 16.0f;
    // A box meeting more cells than this goes in the list every query asks.
    static constexpr std::int64_t kMaxCellsPerBox = 256;

    // That many segments; the boxes of those kept keep their values, new ones are empty.
    void Resize(std::size_t count);
    std::size_t GetCount() const { return boxes_.size(); }
    // The box of segment i (i below the count); a box whose low corner lies past its high one,
    // or that holds a value that is not a number, holds no point.
    void Set(std::size_t i, const Vec2& low, const Vec2& high);

    // The first segment, in order, whose box holds the point and for which test(segment) answers
    // true; kNone when there is none.
    template <class Test>
    std::size_t FindFirst(const Vec2& point, Test test) const
    {
        if (!(point.x == point.x && point.y == point.y))
            return kNone;
        static const std::vector<std::uint32_t> none;
        const auto found = cells_.find(Key(CellOf(point.x), CellOf(point.y)));
        const std::vector<std::uint32_t>& near = found != cells_.end() ? found->second : none;
        // Both lists are in segment order: merged, the segments come in order.
        std::size_t a = 0;
        std::size_t b = 0;
        while (a < near.size() || b < large_.size()) {
            const bool fromNear = b >= large_.size() || (a < near.size() && near[a] < large_[b]);
            const std::uint32_t segment = fromNear ? near[a++] : large_[b++];
            if (Holds(boxes_[segment], point) && test(std::size_t(segment)))
                return segment;
        }
        return kNone;
    }

private:
    struct Box {
        Vec2 low;
        Vec2 high;
    };
    // Where a box is filed: the cells from (x0, z0) to (x1, z1), in the large list, or nowhere.
    struct Placement {
        enum Kind { NOWHERE, CELLS, LARGE } kind = NOWHERE;
        std::int64_t x0 = 0, z0 = 0, x1 = -1, z1 = -1;
    };

    static bool Holds(const Box& box, const Vec2& point)
    {
        return point.x >= box.low.x && point.x <= box.high.x && point.y >= box.low.y && point.y <= box.high.y;
    }
    // The cell coordinate of a world coordinate, held far out for values beyond any level.
    static std::int64_t CellOf(float coordinate);
    static std::uint64_t Key(std::int64_t x, std::int64_t z)
    {
        return (std::uint64_t(std::uint32_t(std::int32_t(x))) << 32) | std::uint32_t(std::int32_t(z));
    }
    static Placement PlacementOf(const Box& box);
    void File(std::uint32_t segment, const Box& box);
    void Unfile(std::uint32_t segment, const Box& box);

    std::vector<Box> boxes_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
    std::vector<std::uint32_t> large_; // in order
};

} // namespace GAME
