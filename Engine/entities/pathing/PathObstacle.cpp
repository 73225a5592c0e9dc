/*
 * Keeps one obstacle's (mesh, mover) placements in a bounded list. TakePlacement removes the first
 * entry for a mesh and shifts the later entries down, keeping their order.
 */
#include "entities/pathing/PathObstacle.h"

namespace GAME {

bool PathObstacle::AddPlacement(PathMesh* mesh, iMover* mover)
{
    if (IsFull())
        return false;
    placements_[count_++] = {mesh, mover};
    return true;
}

iMover* PathObstacle::TakePlacement(const PathMesh* mesh)
{
    for (int i = 0; i < count_; ++i) {
        if (placements_[i].mesh != mesh)
            continue;
        iMover* mover = placements_[i].mover;
        for (int j = i + 1; j < count_; ++j)
            placements_[j - 1] = placements_[j];
        // Empties the vacated last slot.
        placements_[--count_] = {};
        return mover;
    }
    return nullptr;
}

} // namespace GAME
