#pragma once

#include "NavObstacle.h"
#include "NavShape.h"

#include "entities/pathing/library/iMover.h"

#include <memory>

namespace GAME::Nav {

class GroundMesh;

// A shape standing on a mesh at a position and a fraction of a unit past it. Made and owned by
// its mesh.
class NavMover final : public iMover {
public:
    NavMover(GroundMesh& mesh, std::shared_ptr<const ShapeGeometry> shape, const NavPosition& position);

    NavPosition Position() const override { return position_; }
    void PreciseOffset(float& x, float& y) const override
    {
        x = offsetX_;
        y = offsetY_;
    }
    iGroundMesh* Mesh() const override;
    bool AdvanceAlong(iPath* path, double distance, const iCollisionContext* context) override;
    void Release() override;

    const Obstacle& Footprint() const { return footprint_; }
    const ShapeGeometry& Shape() const { return *shape_; }

private:
    void MoveTo(const NavPosition& position, float offsetX, float offsetY);

    GroundMesh& mesh_;
    std::shared_ptr<const ShapeGeometry> shape_;
    NavPosition position_;
    // Where the leg being walked began: the placement or the last path point reached.
    NavPosition legStart_;
    float offsetX_ = 0.0f;
    float offsetY_ = 0.0f;
    Obstacle footprint_;
};

} // namespace GAME::Nav
