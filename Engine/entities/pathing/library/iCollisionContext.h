#pragma once

namespace GAME {

class iMover;

// A set of movers that collision and path queries on a mesh treat as obstacles. The mesh owns
// it; Release takes it off the mesh (its movers stay placed). Same thread as its mesh.
class iCollisionContext {
public:
    // A mover of another mesh, or one already in the set, is not added.
    virtual void Add(iMover* mover) = 0;
    virtual void Remove(iMover* mover) = 0;
    virtual bool Includes(const iMover* mover) const = 0;
    virtual int Size() const = 0;
    virtual void Release() = 0;

protected:
    ~iCollisionContext() = default;
};

} // namespace GAME
