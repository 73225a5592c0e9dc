#include "NavContext.h"

#include "GroundMesh.h"
#include "NavMover.h"

#include <algorithm>

namespace GAME::Nav {

void NavContext::Add(iMover* mover)
{
    auto* own = static_cast<NavMover*>(mover);
    if (own == nullptr || !mesh_.Owns(own) || Includes(own))
        return;
    movers_.push_back(own);
}

void NavContext::Remove(iMover* mover)
{
    Forget(static_cast<const NavMover*>(mover));
}

bool NavContext::Includes(const iMover* mover) const
{
    return std::find(movers_.begin(), movers_.end(), mover) != movers_.end();
}

void NavContext::Forget(const NavMover* mover)
{
    movers_.erase(std::remove(movers_.begin(), movers_.end(), mover), movers_.end());
}

void NavContext::Release()
{
    mesh_.DestroyContext(this);
}

} // namespace GAME::Nav
