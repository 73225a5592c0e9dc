#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/IntABBox.h"
#include "core/math/IntVec3.h"
#include "core/math/OBBox.h"
#include "entities/pathing/PathFace.h"

#include <cstdint>
#include <vector>

namespace GAME {

class Entity;
class Level;
class LevelPathMeshParts;
class PathFinder;
class Region;

// Builds a level's path mesh from everything walkable around it: the terrain and grid faces of
// the regions its box meets, the walkable faces of their entities' physics meshes, and the
// boxes of static entities that stand on something and block path finding. The faces are
// welded, cleared of what the path finder rejects and linked; the mesh is built from them and
// handed to the path finder.
//
// Threads: runs entirely on the calling thread, which must be the one allowed to load levels
// (neighbouring levels are loaded on it while it runs). The path finder's lock is taken only by
// the path finder's own calls, never around a level load.
class GAME_API LevelPathMeshBuilder {
public:
    // Past this many plan cells ((2 x half width) x (2 x half depth)) of the box nothing is built.
    static constexpr std::int64_t kMaxCells = std::int64_t{1} << 24;
    // Room the box leaves around the level (a margin of 16 halved).
    static constexpr std::int32_t kMargin = 16 / 2;
    // Components of the box are held to this size, so that centre +- extents stay in 32 bits.
    static constexpr std::int32_t kMaxCoordinate = 1 << 29;

    explicit LevelPathMeshBuilder(Level& level);

    // Replaces the level's path mesh and the parts it keeps. True when a mesh was built and
    // registered, or when nothing walkable was found; false when the faces gave no mesh or the
    // box is too large (logged).
    bool Build(LevelPathMeshParts& parts);

    // The mesh box of a level box (in its region's coordinates) in a region at `offset`.
    static IntABBox ComputeBox(const ABBox& levelBox, const IntVec3& offset);
    static std::int64_t CountCells(const IntABBox& box);
    // Welds the corners, drops the faces the path finder rejects (when one is given) and links
    // the rest.
    static void Connect(std::vector<PathFace>& faces, const PathFinder* pathFinder);
    // Appends the walkable faces of the level's entities inside the box and the boxes of its
    // grounded path-blocking statics. `region` is the level's region; `section` its index in the
    // mesh's region list.
    static void AddEntities(const Level& level, Region& region, const IntABBox& box, std::int32_t section,
                            std::vector<PathFace>& faces, std::vector<OBBox>& obstacles);

private:
    struct Neighbour {
        Region* region = nullptr;
        bool loadedHere = false; // its level was loaded for this build
    };

    std::vector<Neighbour> GatherRegions(const IntABBox& box) const;
    void UnloadLoadedHere(const std::vector<Neighbour>& neighbours) const;
    static void AddEntityFaces(const Entity& entity, const Coords& toBox, std::int32_t section,
                               std::vector<PathFace>& faces);
    static void AddEntityObstacles(const Entity& entity, Region& region, const Coords& toBox,
                                   std::vector<OBBox>& obstacles);

    Level& level_;
};

} // namespace GAME
