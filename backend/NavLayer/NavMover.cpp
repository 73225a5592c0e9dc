/*
 * Moves a shape along a path on the mesh. Each pass of AdvanceAlong heads for the path's second
 * point and tests the whole leg for obstacles first. A reached point is dropped from the path; a
 * stop partway moves the path's first point to the mover. Every placement goes through MoveTo,
 * which resettles the footprint and tells the mesh, so the position, offsets and footprint change
 * together.
 */
#include "NavMover.h"

#include "GroundMesh.h"
#include "NavCollider.h"
#include "NavPath.h"

#include <algorithm>
#include <cmath>

namespace GAME::Nav {

NavMover::NavMover(GroundMesh& mesh, std::shared_ptr<const ShapeGeometry> shape, const NavPosition& position)
    : mesh_(mesh), shape_(std::move(shape)), legStart_(position)
{
    // The footprint is settled at once, with no fraction past the position.
    MoveTo(position, 0.0f, 0.0f);
}

iGroundMesh* NavMover::Mesh() const
{
    return &mesh_;
}

void NavMover::Release()
{
    mesh_.DestroyMover(this);
}

void NavMover::MoveTo(const NavPosition& position, float offsetX, float offsetY)
{
    position_ = position;
    offsetX_ = offsetX;
    offsetY_ = offsetY;
    // The footprint stands at the whole position, ignoring the offsets; its height is the face's
    // height there.
    footprint_.Settle(mesh_.Ground(), Translated(shape_->polygon, {position.x, position.y}), position.cell,
                      mesh_.Ground().HeightAt(position.cell, position.x, position.y));
    mesh_.MoverMoved(this);
}

bool NavMover::AdvanceAlong(iPath* path, double distance, const iCollisionContext* context)
{
    auto* own = static_cast<NavPath*>(path);
    if (own == nullptr || distance <= 0.0)
        return false;
    NavCollider collider = mesh_.ColliderFor(shape_, context, this);
    while (distance > 0.0 && own->Size() >= 2) {
        const double x = position_.x + double(offsetX_);
        const double y = position_.y + double(offsetY_);
        const NavPosition target = own->Point(1);
        const double leg = std::sqrt((target.x - x) * (target.x - x) + (target.y - y) * (target.y - y));
        // The leg is tested whole, from the point where it began: the rounded places on the way
        // may stand a unit into what the leg itself only touches.
        if (collider.ObstaclesAlong({legStart_.x, legStart_.y}, legStart_.cell, {target.x, target.y}))
            return true;
        // The leg fits in the distance left, so the mover stands exactly on the target and carries
        // the rest on; e.g. distance 7 over legs of 5 and 4 reaches the first point with 2 left,
        // then stops 2 along the second.
        if (distance >= leg) {
            MoveTo(target, 0.0f, 0.0f);
            legStart_ = target;
            own->DropFirst();
            distance -= leg;
            continue;
        }
        const double t = distance / leg;
        const double nx = x + (target.x - x) * t;
        const double ny = y + (target.y - y) * t;
        // The whole position is the floor of the new point and the offsets keep the fraction; e.g.
        // nx = 3.7 gives x 3 and an offset near 0.7.
        const Point whole{static_cast<std::int64_t>(std::floor(nx)), static_cast<std::int64_t>(std::floor(ny))};
        int face = mesh_.Ground().LocateAlong(position_.cell, {position_.x, position_.y}, whole);
        // When the straight line leaves the ground, the mover keeps the face it stood on.
        if (face < 0)
            face = position_.cell;
        // Offsets stay strictly below one, so a float rounding up never adds a whole unit.
        constexpr float kBelowOne = 0.99999994f;
        MoveTo({static_cast<std::int32_t>(whole.x), static_cast<std::int32_t>(whole.y), face},
               std::min(static_cast<float>(nx - double(whole.x)), kBelowOne),
               std::min(static_cast<float>(ny - double(whole.y)), kBelowOne));
        // The path's first point follows the mover, so its next leg and length are measured from
        // here.
        own->SetFirst(position_);
        distance = 0.0;
    }
    return false;
}

} // namespace GAME::Nav
