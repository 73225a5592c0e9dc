#include "world/GroundEdits.h"

#include "core/math/IntVec3.h"
#include "core/math/MathUtil.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>

namespace GAME {
namespace {

// Columns further than this from the world's origin are not told apart: a span that reaches one
// reaches every column of the table.
constexpr float kFarColumn = 1e18f;

std::int64_t Floor(float value)
{
    const auto whole = std::int64_t(value);
    return float(whole) > value ? whole - 1 : whole;
}

// The table's columns that the span from low to high reaches along one axis: the first and how
// many. A span as wide as the table, very far or not finite, reaches all of them.
struct ColumnSpan {
    int first;
    int count;
};

ColumnSpan SpanOf(float low, float high)
{
    constexpr float kPerUnit = 1.0f / GroundEdits::kColumnWidth;
    const float first = low * kPerUnit;
    const float last = high * kPerUnit;
    if (!(last - first < float(GroundEdits::kTableSide - 1)) || !(std::fabs(first) < kFarColumn) ||
        !(std::fabs(last) < kFarColumn))
        return {0, GroundEdits::kTableSide};
    const std::int64_t column = Floor(first);
    // The side is a power of two: the low bits fold a column of any sign onto the table.
    return {int(column & (GroundEdits::kTableSide - 1)), int(Floor(last) - column) + 1};
}

// A height that is not a number reaches as far as it may.
float LowOrAll(float low)
{
    return std::isnan(low) ? -Infinity : low;
}

float HighOrAll(float high)
{
    return std::isnan(high) ? Infinity : high;
}

} // namespace

GroundEdits* GroundEdits::Of(const Region* region)
{
    World* world = region != nullptr ? region->GetWorld() : nullptr;
    return world != nullptr ? &world->GetGroundEdits() : nullptr;
}

std::uint64_t GroundEdits::Note(const Region* region, const ABBox& box)
{
    GroundEdits* edits = Of(region);
    return edits != nullptr ? edits->Add(*region, box) : 0;
}

ABBox GroundEdits::InWorld(const Region& region, const ABBox& box)
{
    return ABBox(box.center + ToVec3(region.GetOffsetFromWorld()), box.extents);
}

template <class Table, class Visit>
void GroundEdits::ForEachColumn(Table& table, const ABBox& box, Visit visit)
{
    const Vec3 low = box.center - box.extents;
    const Vec3 high = box.center + box.extents;
    const ColumnSpan xs = SpanOf(low.x, high.x);
    const ColumnSpan zs = SpanOf(low.z, high.z);
    for (int i = 0; i < zs.count; ++i) {
        const int z = (zs.first + i) % kTableSide;
        for (int j = 0; j < xs.count; ++j) {
            const int x = (xs.first + j) % kTableSide;
            visit(table[std::size_t(z) * kTableSide + std::size_t(x)]);
        }
    }
}

void GroundEdits::File(const Change& change)
{
    if (columns_.empty())
        columns_.resize(std::size_t(kTableSide) * kTableSide);
    const float low = LowOrAll(change.box.center.y - change.box.extents.y);
    const float high = HighOrAll(change.box.center.y + change.box.extents.y);
    ForEachColumn(columns_, change.box, [&](Column& column) {
        column.low = column.number == 0 ? low : std::min(column.low, low);
        column.high = column.number == 0 ? high : std::max(column.high, high);
        column.number = change.number;
    });
}

bool GroundEdits::ColumnsChangedSince(std::uint64_t from, const ABBox& box, float& high) const
{
    if (columns_.empty())
        return false;
    const float low = box.center.y - box.extents.y;
    const float top = box.center.y + box.extents.y;
    bool changed = false;
    ForEachColumn(columns_, box, [&](const Column& column) {
        if (column.number > from && column.low <= top && column.high >= low) {
            changed = true;
            high = std::max(high, column.high);
        }
    });
    return changed;
}

std::uint64_t GroundEdits::Add(const Region& region, const ABBox& box)
{
    CriticalSectionLock lock(lock_);
    const std::uint64_t number = latest_.load(std::memory_order_relaxed) + 1;
    recent_.push_back({number, InWorld(region, box)});
    File(recent_.back());
    if (recent_.size() > kKept)
        recent_.pop_front();
    latest_.store(number, std::memory_order_release);
    return number;
}

bool GroundEdits::MetSince(std::uint64_t& seen, const Region& region, const ABBox& box, float* reach) const
{
    if (seen >= GetLatest())
        return false;
    const ABBox asked = InWorld(region, box);
    CriticalSectionLock lock(lock_);
    const std::uint64_t from = seen;
    seen = latest_.load(std::memory_order_relaxed);
    float highest = -Infinity;
    if (!ColumnsChangedSince(from, asked, highest))
        return false;
    // Every change since still has its own box: those answer exactly.
    if (recent_.front().number <= from + 1) {
        bool met = false;
        highest = -Infinity;
        for (const Change& change : recent_) {
            if (change.number > from && change.box.Intersects(asked)) {
                met = true;
                highest = std::max(highest, change.box.center.y + change.box.extents.y);
            }
        }
        if (!met)
            return false;
    }
    if (reach != nullptr)
        *reach = highest - float(region.GetOffsetFromWorld().y);
    return true;
}

void GroundEdits::MarkSeen(std::uint64_t number)
{
    std::uint64_t seen = GetSeen();
    while (number > seen && !seen_.compare_exchange_weak(seen, number, std::memory_order_acq_rel)) {
    }
}

} // namespace GAME
