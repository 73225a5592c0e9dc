#include "world/GroundEdits.h"

#include "core/math/IntVec3.h"
#include "world/World.h"
#include "world/regions/Region.h"

namespace GAME {

GroundEdits* GroundEdits::Of(const Region* region)
{
    World* world = region != nullptr ? region->GetWorld() : nullptr;
    return world != nullptr ? &world->GetGroundEdits() : nullptr;
}

void GroundEdits::Note(const Region* region, const ABBox& box)
{
    if (GroundEdits* edits = Of(region))
        edits->Add(*region, box);
}

ABBox GroundEdits::InWorld(const Region& region, const ABBox& box)
{
    return ABBox(box.center + ToVec3(region.GetOffsetFromWorld()), box.extents);
}

void GroundEdits::Add(const Region& region, const ABBox& box)
{
    CriticalSectionLock lock(lock_);
    const std::uint64_t number = latest_.load(std::memory_order_relaxed) + 1;
    recent_.push_back({number, InWorld(region, box)});
    if (recent_.size() > kKept) {
        const Change& oldest = recent_.front();
        older_ = olderLatest_ == 0 ? oldest.box : older_.Union(oldest.box);
        olderLatest_ = oldest.number;
        recent_.pop_front();
    }
    latest_.store(number, std::memory_order_release);
}

bool GroundEdits::MetSince(std::uint64_t& seen, const Region& region, const ABBox& box) const
{
    if (seen >= GetLatest())
        return false;
    const ABBox asked = InWorld(region, box);
    CriticalSectionLock lock(lock_);
    const std::uint64_t from = seen;
    seen = latest_.load(std::memory_order_relaxed);
    if (from < olderLatest_ && older_.Intersects(asked))
        return true;
    for (const Change& change : recent_) {
        if (change.number > from && change.box.Intersects(asked))
            return true;
    }
    return false;
}

} // namespace GAME
