/*
 * Keeps each segment's box filed under the cells it meets, or in the large list. Set unfiles a
 * segment under its old box before filing it under the new one, which keeps the cells and its box
 * in step. Resize unfiles dropped segments while their boxes still exist. A cell is erased when
 * its list empties, so FindFirst finds only cells that list something. Every list stays sorted,
 * which is what lets FindFirst merge them in segment order.
 */
#include "terrain/water/WaterSegmentIndex.h"

#include "core/math/MathUtil.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// Cell coordinates are held within this: far beyond any level, and their keys stay distinct.
constexpr std::int64_t kFarthestCell = std::int64_t(1) << 30;

// Puts the segment into an ordered list once.
void Insert(std::vector<std::uint32_t>& list, std::uint32_t segment)
{
    // Binary search keeps the list sorted and makes filing the same segment twice harmless.
    const auto at = std::lower_bound(list.begin(), list.end(), segment);
    if (at == list.end() || *at != segment)
        list.insert(at, segment);
}

void Erase(std::vector<std::uint32_t>& list, std::uint32_t segment)
{
    const auto at = std::lower_bound(list.begin(), list.end(), segment);
    if (at != list.end() && *at == segment)
        list.erase(at);
}

} // namespace

std::int64_t WaterSegmentIndex::CellOf(float coordinate)
{
    // Floor sends negative coordinates to the lower cell: -0.5 gives cell -1, 40 gives cell 2. A
    // value that is not a number fails both tests and is held at the low limit. The limits of 2^30
    // fit in the 32 bits that Key keeps.
    const double cell = std::floor(double(coordinate) / double(kCellSize));
    if (!(cell > double(-kFarthestCell)))
        return -kFarthestCell;
    if (!(cell < double(kFarthestCell)))
        return kFarthestCell;
    return std::int64_t(cell);
}

WaterSegmentIndex::Placement WaterSegmentIndex::PlacementOf(const Box& box)
{
    Placement placement;
    // Values that are not numbers, or a box turned inside out, hold no point.
    if (!(box.low.x <= box.high.x && box.low.y <= box.high.y))
        return placement;
    placement.x0 = CellOf(box.low.x);
    placement.z0 = CellOf(box.low.y);
    placement.x1 = CellOf(box.high.x);
    placement.z1 = CellOf(box.high.y);
    // A box from (0, 0) to (40, 20) spans cells 0 to 2 by 0 to 1, which is 6 cells. The held
    // limits keep this product within 64 bits.
    const std::int64_t cells = (placement.x1 - placement.x0 + 1) * (placement.z1 - placement.z0 + 1);
    placement.kind = cells <= kMaxCellsPerBox ? Placement::CELLS : Placement::LARGE;
    return placement;
}

void WaterSegmentIndex::File(std::uint32_t segment, const Box& box)
{
    const Placement placement = PlacementOf(box);
    if (placement.kind == Placement::LARGE)
        Insert(large_, segment);
    // A box placed nowhere is filed nowhere, so no query finds its segment.
    if (placement.kind != Placement::CELLS)
        return;
    for (std::int64_t z = placement.z0; z <= placement.z1; ++z)
        for (std::int64_t x = placement.x0; x <= placement.x1; ++x)
            Insert(cells_[Key(x, z)], segment);
}

void WaterSegmentIndex::Unfile(std::uint32_t segment, const Box& box)
{
    // Reaches the same cells as File only when given the same box, which is why the old box is
    // kept until after this runs.
    const Placement placement = PlacementOf(box);
    if (placement.kind == Placement::LARGE)
        Erase(large_, segment);
    if (placement.kind != Placement::CELLS)
        return;
    for (std::int64_t z = placement.z0; z <= placement.z1; ++z)
        for (std::int64_t x = placement.x0; x <= placement.x1; ++x) {
            const auto cell = cells_.find(Key(x, z));
            if (cell == cells_.end())
                continue;
            Erase(cell->second, segment);
            if (cell->second.empty())
                cells_.erase(cell);
        }
}

void WaterSegmentIndex::Resize(std::size_t count)
{
    for (std::size_t i = count; i < boxes_.size(); ++i)
        Unfile(std::uint32_t(i), boxes_[i]);
    // New boxes run from +infinity to -infinity, so they are inside out, placed nowhere and hold
    // no point.
    boxes_.resize(count, Box{Vec2(Infinity, Infinity), Vec2(-Infinity, -Infinity)});
}

void WaterSegmentIndex::Set(std::size_t i, const Vec2& low, const Vec2& high)
{
    // An index past the count is ignored.
    if (i >= boxes_.size())
        return;
    Unfile(std::uint32_t(i), boxes_[i]);
    boxes_[i] = {low, high};
    File(std::uint32_t(i), boxes_[i]);
}

} // namespace GAME
