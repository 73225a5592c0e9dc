#pragma once

#include "NavObstacle.h"
#include "ObstacleGrid.h"

#include "entities/pathing/library/iCollisionContext.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace GAME::Nav {

class GroundMesh;
class NavMover;

// A set of movers of one mesh, made and owned by the mesh; one thread at a time.
class NavContext final : public iCollisionContext {
public:
    explicit NavContext(GroundMesh& mesh) : mesh_(mesh) {}

    void Add(iMover* mover) override;
    void Remove(iMover* mover) override;
    bool Includes(const iMover* mover) const override;
    int Size() const override { return static_cast<int>(slots_.size()); }
    void Release() override;

    // The movers in the order they were added.
    const std::vector<NavMover*>& Movers() const;
    // The movers' footprints in that order, and their boxes filed in a grid: made when first
    // asked after the context changed or one of its movers moved, so that the queries between
    // two changes share them instead of each filing every mover again.
    const std::vector<const Obstacle*>& Footprints() const;
    const ObstacleGrid& FootprintGrid() const;
    // Forgets a mover that leaves the mesh.
    void Forget(const NavMover* mover);
    // Learns that a mover of the mesh moved.
    void Moved(const NavMover* mover);

private:
    // Closes the gaps forgotten movers left, keeping the order.
    void Compact() const;
    // Files the footprints when they may have changed since they were last filed.
    void File() const;

    GroundMesh& mesh_;
    // Forgetting leaves a null in its place, closed up by Compact, so that releasing many movers
    // one by one costs time in proportion to their number.
    mutable std::vector<NavMover*> movers_;
    mutable std::unordered_map<const NavMover*, std::size_t> slots_; // index in movers_
    mutable std::size_t gaps_ = 0;
    mutable std::vector<const Obstacle*> footprints_;
    mutable ObstacleGrid grid_;
    mutable bool filed_ = false;
};

} // namespace GAME::Nav
