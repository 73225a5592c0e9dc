/*
 * Expresses a region's frustum in another region's coordinates by moving each plane along its
 * normal by the difference of the two regions' offsets.
 */
#include "world/coords/WorldFrustum.h"

#include "core/math/IntVec3.h"
#include "world/regions/Region.h"

namespace GAME {

void WorldFrustum::GetRelativeFrustum(const Region* target, Frustum& out) const
{
    if (target == nullptr)
        return;
    // A frustum without a region stays where it is.
    const IntVec3 own = region_ != nullptr ? region_->GetOffsetFromWorld() : IntVec3();
    const Vec3 k = ToVec3(own - target->GetOffsetFromWorld());
    out.planes.resize(frustum_.planes.size());
    for (std::size_t i = 0; i < frustum_.planes.size(); ++i) {
        const Plane& plane = frustum_.planes[i];
        // With k = (10,0,0) and normal (1,0,0), d = 5 becomes -5. Normals are unchanged, since
        // offsets only translate.
        out.planes[i] = Plane(plane.normal, plane.d - Dot(plane.normal, k));
    }
}

} // namespace GAME
