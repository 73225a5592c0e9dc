#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/IntABBox.h"
#include "core/math/IntVec3.h"
#include "core/math/OBBox.h"
#include "entities/pathing/PathFace.h"

#include <vector>

namespace GAME {

class GraphicsPrimitiveDrawer;

// What a level's last path-mesh build collected, kept to be drawn: the box of the mesh, its
// faces (linked) and the obstacle boxes burned into it, both in the box's coordinates (world
// position = box minimum + point). Main thread.
class GAME_API LevelPathMeshParts {
public:
    static constexpr unsigned int kMaxPendingVertices = 900;

    IntABBox box;
    std::vector<PathFace> faces;
    std::vector<OBBox> obstacles;

    void Clear();
    // The faces as line triangles (an edge with a neighbour blue, a border edge white), then each
    // obstacle solid in translucent yellow and as a yellow wireframe. Points go through `coords`
    // from the coordinates of the region at `regionOffset`; a run is ended, flushed and begun
    // again once more than kMaxPendingVertices vertices wait.
    void Render(GraphicsPrimitiveDrawer& drawer, const Coords& coords, const IntVec3& regionOffset) const;
};

} // namespace GAME
