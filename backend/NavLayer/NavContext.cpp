/*
 * Keeps a context's movers in the order they were added, with a map from each mover to its slot,
 * and files their footprints into a grid lazily. Add appends; Forget leaves a null and compacts
 * once gaps pass half the list; Movers compacts before handing the list out. Add, Forget and Moved
 * clear filed_, so the next Footprints or FootprintGrid call rebuilds both.
 */
#include "NavContext.h"

#include "GroundMesh.h"
#include "NavMover.h"

#include <algorithm>

namespace GAME::Nav {

void NavContext::Add(iMover* mover)
{
    auto* own = static_cast<NavMover*>(mover);
    // Null movers, movers the mesh does not own and movers already present are ignored.
    if (own == nullptr || !mesh_.Owns(own) || Includes(own))
        return;
    slots_.emplace(own, movers_.size());
    movers_.push_back(own);
    filed_ = false;
}

void NavContext::Remove(iMover* mover)
{
    Forget(static_cast<const NavMover*>(mover));
}

bool NavContext::Includes(const iMover* mover) const
{
    return slots_.count(static_cast<const NavMover*>(mover)) != 0;
}

const std::vector<NavMover*>& NavContext::Movers() const
{
    if (gaps_ > 0)
        Compact();
    return movers_;
}

void NavContext::Forget(const NavMover* mover)
{
    const auto found = slots_.find(mover);
    if (found == slots_.end())
        return;
    movers_[found->second] = nullptr;
    slots_.erase(found);
    filed_ = false;
    // Example: with 4 slots, the third forgetting makes gaps 3 > 2 and compacts.
    if (++gaps_ > movers_.size() / 2)
        Compact();
}

// Rewrites every kept mover's slot to its new index.
void NavContext::Compact() const
{
    std::size_t kept = 0;
    for (NavMover* mover : movers_) {
        if (mover == nullptr)
            continue;
        slots_[mover] = kept;
        movers_[kept++] = mover;
    }
    movers_.resize(kept);
    gaps_ = 0;
}

const std::vector<const Obstacle*>& NavContext::Footprints() const
{
    File();
    return footprints_;
}

const ObstacleGrid& NavContext::FootprintGrid() const
{
    File();
    return grid_;
}

void NavContext::Moved(const NavMover* mover)
{
    if (filed_ && Includes(mover))
        filed_ = false;
}

void NavContext::File() const
{
    if (filed_)
        return;
    footprints_.clear();
    // Movers() compacts first, so no forgotten null is dereferenced.
    for (const NavMover* mover : Movers())
        footprints_.push_back(&mover->Footprint());
    grid_.Build(static_cast<int>(footprints_.size()), [this](int i) { return footprints_[i]->box; });
    filed_ = true;
}

void NavContext::Release()
{
    mesh_.DestroyContext(this);
}

} // namespace GAME::Nav
