/*
 * Gathers path faces from the grid pieces that lie within an integer box, across several regions.
 * Each region's level supplies a grid region, and that grid region is asked for the cell meshes
 * inside the box. The box is first moved into that region's own coordinates for the query. Each
 * piece's physics faces are then carried from object space through region space into coordinates
 * measured from the box's minimum corner. Faces are appended to the caller's vector, which is
 * never cleared here.
 */
#include "terrain/grid/GridPathMeshCalculator.h"

#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "terrain/grid/GridRegion.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include <cstdint>

namespace GAME {

namespace {

// The walkable faces of one piece, through its frame into the box.
void AddPieceFaces(const PhysicsMesh& shape, const Coords& frame, std::int32_t region, std::vector<PathFace>& faces)
{
    for (int f = 0; f < shape.GetNumFaces(); ++f) {
        const PhysicsMesh::Face& source = shape.GetFace(f);
        // A face whose surface is 0 gives no path face.
        if (source.surface == 0)
            continue;
        PathFace face;
        face.section = region;
        face.gridFace = true;
        for (int k = 0; k < 3; ++k)
            face.corners[k] = frame.TransformPoint(shape.GetVertex(int(source.vertices[k])));
        faces.push_back(face);
    }
}

} // namespace

// Regions that are null or have no grid are skipped, but they still use up their index, so each
// section number always matches its position in `regions`.
void GridPathMeshCalculator::CreateNavigationMesh(const std::vector<Region*>& regions, const IntABBox& box,
                                                  std::vector<PathFace>& faces) const
{
    // 64-bit: the box's corner and the offsets may lie near the ends of the 32-bit range.
    const std::int64_t minimum[3] = {std::int64_t(box.center.x) - box.extents.x,
                                     std::int64_t(box.center.y) - box.extents.y,
                                     std::int64_t(box.center.z) - box.extents.z};
    const Vec3 extents(float(box.extents.x), float(box.extents.y), float(box.extents.z));
    std::vector<const GraphicsMeshInstance*> instances;
    for (std::size_t r = 0; r < regions.size(); ++r) {
        Region* region = regions[r];
        if (region == nullptr)
            continue;
        const Level* level = region->GuaranteedGetLevel(false);
        const GridRegion* grid = level != nullptr ? level->GetGridRegion() : nullptr;
        if (grid == nullptr)
            continue;
        const IntVec3& offset = region->GetOffsetFromWorld();
        // A translation by offset minus minimum puts the region's origin at its place relative to
        // the box corner. For example, an offset of (100,0,0) with a box centre of (110,0,0) and
        // extents of (10,10,10) gives a minimum of (100,-10,-10) and a translation of (0,10,10).
        const Coords intoBox = Coords::Translation(Vec3(float(offset.x - minimum[0]), float(offset.y - minimum[1]),
                                                        float(offset.z - minimum[2])));
        // The same box as seen from this region: its centre minus the region's offset, with the
        // same extents.
        const ABBox regionBox(Vec3(float(std::int64_t(box.center.x) - offset.x),
                                   float(std::int64_t(box.center.y) - offset.y),
                                   float(std::int64_t(box.center.z) - offset.z)),
                              extents);
        // GetCellMeshesInBox clears `instances` before filling it, so the vector can be reused for
        // each region without carrying entries over.
        grid->GetCellMeshesInBox(regionBox, instances);
        for (const GraphicsMeshInstance* instance : instances) {
            const GraphicsMesh* mesh = instance != nullptr ? instance->GetMesh() : nullptr;
            const PhysicsMesh* shape = mesh != nullptr ? mesh->GetPhysicsMesh() : nullptr;
            if (shape == nullptr)
                continue;
            // The piece's object-to-region frame is applied first, then `intoBox`.
            AddPieceFaces(*shape, intoBox * instance->GetObjectToRegionCoords(), std::int32_t(r), faces);
        }
    }
}

} // namespace GAME
