#pragma once

#include "entities/pathing/library/iCollisionContext.h"

#include <vector>

namespace GAME::Nav {

class GroundMesh;
class NavMover;

// A set of movers of one mesh, made and owned by the mesh.
class NavContext final : public iCollisionContext {
public:
    explicit NavContext(GroundMesh& mesh) : mesh_(mesh) {}

    void Add(iMover* mover) override;
    void Remove(iMover* mover) override;
    bool Includes(const iMover* mover) const override;
    int Size() const override { return static_cast<int>(movers_.size()); }
    void Release() override;

    const std::vector<NavMover*>& Movers() const { return movers_; }
    // Forgets a mover that leaves the mesh.
    void Forget(const NavMover* mover);

private:
    GroundMesh& mesh_;
    std::vector<NavMover*> movers_;
};

} // namespace GAME::Nav
