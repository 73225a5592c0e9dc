/*
 * Builds a level's path mesh in several stages. Build sizes an integer box around the level and
 * gathers every region that box meets, loading absent neighbour levels on demand. It collects
 * terrain, grid and entity faces plus grounded static obstacles into the caller's parts, welds and
 * links the faces, then hands the mesh to the path finder. Faces and obstacles are kept relative
 * to the box minimum, through translations built from each region's offset. Neighbour levels
 * loaded only for this build are unloaded on both return paths after gathering, whether or not a
 * mesh results.
 */
#include "world/regions/LevelPathMeshBuilder.h"

#include "core/collision/CollisionContact.h"
#include "core/system/Log.h"
#include "entities/Entity.h"
#include "entities/EntityListType.h"
#include "entities/pathing/PathFinder.h"
#include "entities/pathing/PathMesh.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "terrain/grid/GridPathMeshCalculator.h"
#include "terrain/mesh/TerrainPathMeshCalculator.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Level.h"
#include "world/regions/LevelPathMeshParts.h"
#include "world/regions/PathFaceLinker.h"
#include "world/regions/Region.h"
#include "world/regions/VertexWelder.h"

#include <array>
#include <cmath>

namespace GAME {

namespace {

// Size of the contact buffer for each obstacle probe; it is also the limit given to
// FindCollisions, so any contacts past it are not seen.
constexpr int kMaxProbeContacts = 100;

// Truncation toward zero, held inside [low, high]; NaN gives low when 0 is outside the range.
std::int32_t TruncInto(double v, std::int32_t low, std::int32_t high)
{
    if (std::isnan(v))
        return low > 0 ? low : 0;
    // Clamping happens before the cast because converting an out-of-range double to int32 is
    // undefined; for example 3.9 gives 3 and -3.9 gives -3.
    if (v <= low)
        return low;
    if (v >= high)
        return high;
    return static_cast<std::int32_t>(v);
}

// The difference of integer positions as a float, without wrapping.
Vec3 Difference(const IntVec3& a, const IntVec3& b)
{
    // The subtraction is done in 64 bits: a.x = 2^30 and b.x = -2^30 differ by 2^31, which would
    // overflow int32.
    return Vec3(static_cast<float>(std::int64_t{a.x} - b.x), static_cast<float>(std::int64_t{a.y} - b.y),
                static_cast<float>(std::int64_t{a.z} - b.z));
}

IntVec3 Minimum(const IntABBox& box)
{
    // ComputeBox holds centre and extents to 2^29, so this corner stays at or above -2^30.
    return IntVec3(box.center.x - box.extents.x, box.center.y - box.extents.y, box.center.z - box.extents.z);
}

Vec3 Extents(const IntABBox& box)
{
    return Vec3(static_cast<float>(box.extents.x), static_cast<float>(box.extents.y), static_cast<float>(box.extents.z));
}

} // namespace

LevelPathMeshBuilder::LevelPathMeshBuilder(Level& level) : level_(level) {}

// The margin goes on both centre and extent, and 0.5 rounds each extent: offset.x 100 with centre
// 10.7 gives 100 + 8 + 10.7 = 118, and extent 5.3 gives 5.3 + 8 + 0.5 = 13.
IntABBox LevelPathMeshBuilder::ComputeBox(const ABBox& levelBox, const IntVec3& offset)
{
    const auto centre = [](std::int32_t o, float c) {
        return TruncInto(static_cast<double>(o) + kMargin + static_cast<double>(c), -kMaxCoordinate, kMaxCoordinate);
    };
    const auto extent = [](float h) {
        return TruncInto(static_cast<double>(h) + kMargin + 0.5, 0, kMaxCoordinate);
    };
    return IntABBox(IntVec3(centre(offset.x, levelBox.center.x), centre(offset.y, levelBox.center.y),
                            centre(offset.z, levelBox.center.z)),
                    IntVec3(extent(levelBox.extents.x), extent(levelBox.extents.y), extent(levelBox.extents.z)));
}

std::int64_t LevelPathMeshBuilder::CountCells(const IntABBox& box)
{
    // Only x and z count, as a plan area: extents 13 and 20 give 26 x 40 = 1040; 64 bits hold even
    // (2 x 2^29)^2.
    return (std::int64_t{2} * box.extents.x) * (std::int64_t{2} * box.extents.z);
}

bool LevelPathMeshBuilder::Build(LevelPathMeshParts& parts)
{
    Region* region = level_.GetRegion();
    // Without a region there is neither an offset nor neighbours, so nothing is touched.
    if (region == nullptr) {
        LogMessage(LOG_ERROR, "Level path mesh: the level has no region");
        return false;
    }
    const IntABBox box = ComputeBox(level_.GetBoundingBox(), region->GetOffsetFromWorld());
    const std::int64_t cells = CountCells(box);
    // This check comes before the old mesh is removed, so an oversized box leaves the existing
    // mesh registered.
    if (cells > kMaxCells) {
        LogMessage(LOG_ERROR, "Level path mesh: the box of %lld cells is over the limit of %lld; nothing built",
                   static_cast<long long>(cells), static_cast<long long>(kMaxCells));
        return false;
    }

    PathFinder* pathFinder = PathFinder::Get();
    PathMesh& mesh = level_.GetPathMesh();
    // The mesh is unregistered before it is cleared, so the path finder does not keep a mesh that
    // is being emptied and rebuilt.
    pathFinder->RemoveMesh(&mesh);
    mesh.Clear();

    // Neighbours and regions share indices; an index here becomes the section of that region's
    // entity faces.
    const std::vector<Neighbour> neighbours = GatherRegions(box);
    std::vector<Region*> regions;
    regions.reserve(neighbours.size());
    for (const Neighbour& neighbour : neighbours)
        regions.push_back(neighbour.region);

    parts.Clear();
    parts.box = box;
    TerrainPathMeshCalculator().CreateNavigationMesh(regions, box, parts.faces);
    GridPathMeshCalculator().CreateNavigationMesh(regions, box, parts.faces);
    for (std::size_t r = 0; r < regions.size(); ++r) {
        // The own region uses level_ directly; any other region whose GetLevel(true) gives null
        // adds no entities.
        const Level* level = regions[r] == region ? &level_ : regions[r]->GetLevel(true);
        if (level != nullptr)
            AddEntities(*level, *regions[r], box, static_cast<std::int32_t>(r), parts.faces, parts.obstacles);
    }
    // Connect runs before the emptiness check because rejecting invalid faces can leave none.
    Connect(parts.faces, pathFinder);

    // In this case the mesh stays cleared and unregistered, yet Build still reports success.
    if (parts.faces.empty()) {
        // Nothing walkable: the levels loaded for the look go again all the same.
        UnloadLoadedHere(neighbours);
        return true;
    }
    mesh.BuildFromFaces(box, regions, parts.faces, parts.obstacles);
    UnloadLoadedHere(neighbours);
    // A mesh that came out empty stays unregistered.
    if (!mesh.HasMesh())
        return false;
    pathFinder->AddMesh(&mesh);
    return true;
}

std::vector<LevelPathMeshBuilder::Neighbour> LevelPathMeshBuilder::GatherRegions(const IntABBox& box) const
{
    Region* own = level_.GetRegion();
    std::vector<Region*> found;
    if (World* world = own->GetWorld()) {
        // The query is the mesh box moved into the own region's coordinates and grown by one unit
        // on each side.
        const ABBox query(Difference(box.center, own->GetOffsetFromWorld()), Extents(box) + Vec3(1.0f, 1.0f, 1.0f));
        world->GetRegionsInBox(found, own, query);
    } else {
        found.push_back(own);
    }

    std::vector<Neighbour> neighbours;
    neighbours.reserve(found.size());
    for (Region* region : found) {
        Neighbour neighbour;
        neighbour.region = region;
        // The level's own region is where the build runs; a level being loaded or already
        // there belongs to whoever asked for it.
        if (region != own) {
            // Presence is read before GuaranteedGetLevel, which would otherwise make every level
            // look present; loadedHere marks a level that was neither loading nor loaded but
            // exists afterwards.
            const bool present = region->IsLoading() || region->GetLevel(true) != nullptr;
            const Level* level = region->GuaranteedGetLevel(false);
            neighbour.loadedHere = !present && level != nullptr;
        }
        neighbours.push_back(neighbour);
    }
    return neighbours;
}

void LevelPathMeshBuilder::UnloadLoadedHere(const std::vector<Neighbour>& neighbours) const
{
    for (const Neighbour& neighbour : neighbours) {
        if (neighbour.loadedHere)
            neighbour.region->UnloadLevel(false);
    }
}

// Three corners are flattened per face, so welded corner f*3+k goes back to the same face and
// corner.
void LevelPathMeshBuilder::Connect(std::vector<PathFace>& faces, const PathFinder* pathFinder)
{
    std::vector<Vec3> corners;
    corners.reserve(faces.size() * 3);
    for (const PathFace& face : faces)
        corners.insert(corners.end(), std::begin(face.corners), std::end(face.corners));
    VertexWelder().Weld(corners);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (std::size_t k = 0; k < 3; ++k)
            faces[f].corners[k] = corners[f * 3 + k];
    }
    // With no path finder the rejection step is skipped, but linking still runs.
    if (pathFinder != nullptr)
        pathFinder->RemoveInvalidFaces(faces);
    PathFaceLinker().Link(faces);
}

void LevelPathMeshBuilder::AddEntities(const Level& level, Region& region, const IntABBox& box, std::int32_t section,
                                       std::vector<PathFace>& faces, std::vector<OBBox>& obstacles)
{
    const IntVec3& offset = region.GetOffsetFromWorld();
    const ABBox query(Difference(box.center, offset), Extents(box));
    // Maps region coordinates to box coordinates: offset.x 1000 and box minimum x 990 give +10, so
    // region x 0 becomes box x 10.
    const Coords toBox = Coords::Translation(Difference(offset, Minimum(box)));
    std::vector<Entity*> entities;
    level.GetEntitiesInBox(entities, query, ENTITY_LIST_ALL);
    for (const Entity* entity : entities) {
        AddEntityFaces(*entity, toBox, section, faces);
        AddEntityObstacles(*entity, region, toBox, obstacles);
    }
}

void LevelPathMeshBuilder::AddEntityFaces(const Entity& entity, const Coords& toBox, std::int32_t section,
                                          std::vector<PathFace>& faces)
{
    const PhysicsMesh* mesh = entity.GetPhysicsMesh();
    if (mesh == nullptr)
        return;
    // Each point goes from the entity into its region's coordinates, then into the box's.
    const Coords frame = toBox * entity.GetCoords().GetRegionCoords();
    for (int i = 0; i < mesh->GetNumFaces(); ++i) {
        const PhysicsMesh::Face& source = mesh->GetFace(i);
        // Faces whose surface is 0 give no path face.
        if (source.surface == 0)
            continue;
        PathFace face;
        face.section = section;
        // Entity faces are marked as grid faces, like the grid calculator's output.
        face.gridFace = true;
        for (int k = 0; k < 3; ++k)
            face.corners[k] = frame.TransformPoint(mesh->GetVertex(static_cast<int>(source.vertices[k])));
        faces.push_back(face);
    }
}

void LevelPathMeshBuilder::AddEntityObstacles(const Entity& entity, Region& region, const Coords& toBox,
                                              std::vector<OBBox>& obstacles)
{
    // Only static entities that occlude pathing can become obstacles.
    if (!entity.IsStatic() || !entity.OccludesPathing())
        return;
    World* world = region.GetWorld();
    if (world == nullptr)
        return;
    const int count = entity.GetNumCollisionBoxes();
    std::array<CollisionContact, kMaxProbeContacts> contacts;
    // Without collision boxes the proxy stands for the entity.
    for (int b = 0; b == 0 || b < count; ++b) {
        OBBox candidate;
        if (count > 0)
            candidate = entity.GetCollisionBox(b);
        else if (!entity.GetCollisionProxy(candidate))
            continue;
        // Probe one unit below the box, top unchanged: does it stand on anything?
        ABBox probe = ABBox::FromOBBox(candidate);
        // Example: centre y 5 and extent 2 (from 3 to 7) become centre 4.5 and extent 2.5 (from 2
        // to 7).
        probe.center.y -= 0.5f;
        probe.extents.y += 0.5f;
        const int found = world->FindCollisions(&entity, OBBox::FromABBox(probe), contacts.data(), kMaxProbeContacts,
                                                WorldVec3(&region, Vec3()), ENTITY_LIST_PART_OF_LEVEL,
                                                PHYSICS_SURFACE_UNWALKABLE);
        // The box is kept, at most once, when any contact has a surface other than
        // PHYSICS_SURFACE_UNWALKABLE.
        for (int c = 0; c < found; ++c) {
            if (contacts[static_cast<std::size_t>(c)].surface != PHYSICS_SURFACE_UNWALKABLE) {
                obstacles.push_back(TransformOBBox(toBox, candidate));
                break;
            }
        }
    }
}

} // namespace GAME
