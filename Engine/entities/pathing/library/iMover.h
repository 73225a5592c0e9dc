#pragma once

#include "entities/pathing/library/NavTypes.h"

namespace GAME {

class iCollisionContext;
class iGroundMesh;
class iPath;

// A shape placed on a ground mesh: an obstacle when put in a collision context, or something
// walked along a path. The mesh owns it; Release takes it off the mesh (and out of every
// context). Same thread as its mesh.
class iMover {
public:
    virtual NavPosition Position() const = 0;
    // The fraction of a unit the mover stands past its position, each in [0, 1).
    virtual void PreciseOffset(float& x, float& y) const = 0;
    virtual iGroundMesh* Mesh() const = 0;
    // Walks the path from its first point by up to `distance` mesh units, dropping the points it
    // passes, so that the path's first point is always where the mover stands. True when it
    // stopped because the way on collides with something in the context (the mover itself
    // excepted).
    virtual bool AdvanceAlong(iPath* path, double distance, const iCollisionContext* context) = 0;
    virtual void Release() = 0;

protected:
    ~iMover() = default;
};

} // namespace GAME
