/*
 * Does the path finder's work behind lock_, which nested calls take again on the same thread.
 * Meshes are filed both in the spatial tree meshes_ and in the list filed_, and portals and
 * obstacles are kept in lists. Adding a mesh attaches the known portals and obstacles to it, so
 * the order of loading does not matter. Queries find the meshes around a point, let each mesh or
 * mesh pair search, and keep the best result, and anything that may load a level runs before the
 * lock is taken. A separate mutex guards holders_, the meshes whose library data is cleared before
 * the library is freed.
 */
#include "entities/pathing/PathFinderImpl.h"

#include "core/Engine.h"
#include "core/math/ABBox.h"
#include "core/system/Log.h"
#include "entities/pathing/ObstacleFootprint.h"
#include "entities/pathing/Path.h"
#include "entities/pathing/PathCandidate.h"
#include "entities/pathing/PathLibrary.h"
#include "entities/pathing/PathMesh.h"
#include "entities/pathing/PathObstacle.h"
#include "entities/pathing/library/iCollisionContext.h"
#include "entities/pathing/library/iGroundMesh.h"
#include "entities/pathing/library/iMover.h"
#include "entities/pathing/library/iNavEngine.h"
#include "entities/pathing/library/iShape.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// The agent shapes: octagons in mesh units, clockwise.
constexpr std::int32_t kShapes[PathFinderImpl::kNumShapes][16] = {
    {20, 40, 40, 20, 40, -20, 20, -40, -20, -40, -40, -20, -40, 20, -20, 40},
    {45, 90, 90, 45, 90, -45, 45, -90, -45, -90, -90, -45, -90, 45, -45, 90},
    {70, 140, 140, 70, 140, -70, 70, -140, -70, -140, -140, -70, -140, 70, -70, 140},
};
// How far round a point meshes are looked for, in world units.
constexpr std::int32_t kPointReach = 5;
// Half size of the box around the centre whose regions have their levels loaded before
// FillPointSet starts.
constexpr float kFillReach = 17.0f;

// Truncated toward zero and kept in 32 bits.
std::int32_t Whole(float v)
{
    // Truncates toward zero and clamps to about ±2^31; NaN fails the comparison and goes to the
    // lower bound. For example, 3.9 gives 3 and -3.9 gives -3.
    constexpr double kLimit = 2147483000.0;
    if (!(double(v) > -kLimit))
        return -2147483000;
    return static_cast<std::int32_t>(std::min(double(v), kLimit));
}

IntVec3 WorldPoint(const WorldVec3& point)
{
    // The region must not be null; every caller checks it first.
    const IntVec3& offset = point.GetRegion()->GetOffsetFromWorld();
    const Vec3& p = point.GetRegionPosition();
    return IntVec3(offset.x + Whole(p.x), offset.y + Whole(p.y), offset.z + Whole(p.z));
}

const char* RegionName(const WorldVec3& point)
{
    return point.GetRegion() != nullptr ? point.GetRegion()->GetName().c_str() : "";
}

} // namespace

PathFinderImpl::PathFinderImpl(const std::string& libraryName, NavEngineFactory factory)
{
    // Logging goes through logCategory_, which is made only when an engine exists.
    if (gEngine != nullptr)
        logCategory_ = gEngine->CreateLogCategory("PathFinder");
    library_ = PathLibrary::Load(libraryName, factory, this, logCategory_);
    // With no library the object still exists, but no shapes are made and GetNavEngine returns
    // null.
    if (library_ == nullptr) {
        LogCategoryMessage(LOG_ERROR, logCategory_, "Couldn't load the path-finding library");
        return;
    }
    LogCategoryMessage(LOG_INFO, logCategory_, "Path-finding library loaded version %d.%d", library_->GetRelease(),
                       library_->GetMinorRelease());
    // Each shape gets eight corners from the sixteen coordinates in its row of kShapes.
    for (int s = 0; s < kNumShapes; ++s)
        shapes_[s] = library_->GetRoot()->NewShape(8, kShapes[s]);
}

PathFinderImpl::~PathFinderImpl()
{
    CriticalSectionLock lock(lock_);
    // Teardown runs from the most dependent data down: fill squares, then obstacle placements
    // while their meshes still exist, then shapes, mesh data and finally the library.
    ClearFillData();
    for (const auto& obstacle : obstacles_) {
        // Takes placements by the mesh of the first one until the obstacle reports none, releasing
        // each mover from that mesh's context.
        while (obstacle->GetNumPlacements() > 0) {
            PathMesh* mesh = obstacle->GetPlacement(0).mesh;
            ReleasePlacement(*mesh, obstacle->TakePlacement(mesh));
        }
    }
    obstacles_.clear();
    for (iShape*& shape : shapes_) {
        if (shape != nullptr)
            shape->Release();
        shape = nullptr;
    }
    // Every library mesh goes before the library does.
    std::vector<PathMesh*> holders;
    {
        std::lock_guard holdersLock(holdersLock_);
        // The loop walks a copy, so a mesh's Clear may reach AddHolder or RemoveHolder without the
        // vector changing under the loop or holdersLock_ being taken twice.
        holders = holders_;
    }
    for (PathMesh* mesh : holders)
        mesh->Clear();
    for (PathMesh* mesh : filed_)
        meshes_.Remove(mesh);
    filed_.clear();
    portals_.clear();
    library_.reset();
}

int PathFinderImpl::Handle(const char* type, const char* description)
{
    // This is the library's error callback: only the description is logged, the type is not used,
    // and CONTINUE is returned.
    LogCategoryMessage(LOG_ERROR, logCategory_, "%s", description != nullptr ? description : "");
    return CONTINUE;
}

iNavEngine* PathFinderImpl::GetNavEngine() const
{
    return library_ != nullptr ? library_->GetRoot() : nullptr;
}

iShape* PathFinderImpl::GetShape(int index) const
{
    return index >= 0 && index < kNumShapes ? shapes_[index] : nullptr;
}

void PathFinderImpl::EnableDebugging(bool enabled)
{
    CriticalSectionLock lock(lock_);
    debugging_ = enabled;
}

int PathFinderImpl::GetUniqueIndex()
{
    CriticalSectionLock lock(lock_);
    // The pre-increment happens under the lock, so concurrent callers get distinct values.
    return ++uniqueIndex_;
}

void PathFinderImpl::Clean()
{
    CriticalSectionLock lock(lock_);
    // Unused library data is released only when the library is loaded.
    if (iNavEngine* engine = GetNavEngine())
        engine->ReleaseUnused();
    // The meshes forget the portals too, so that none keeps one the path finder no longer knows.
    for (Portal* portal : portals_)
        for (PathMesh* mesh : filed_)
            mesh->DetachPortal(portal);
    portals_.clear();
}

// ---------------------------------------------------------------------------------------------
// Meshes and portals

std::vector<PathMesh*> PathFinderImpl::MeshesAt(const WorldVec3& point)
{
    std::vector<PathMesh*> found;
    if (point.GetRegion() == nullptr)
        return found;
    // A box of reach 5 around the truncated world point narrows the search, and Contains then
    // keeps only meshes that hold the point itself. A null region gives an empty list.
    meshes_.Query(IntABBox(WorldPoint(point), IntVec3(kPointReach, kPointReach, kPointReach)), found);
    found.erase(std::remove_if(found.begin(), found.end(), [&](PathMesh* mesh) { return !mesh->Contains(point); }),
                found.end());
    return found;
}

std::vector<PathMesh*> PathFinderImpl::MeshesIn(const Region* region, const OBBox& box)
{
    std::vector<PathMesh*> found;
    if (region == nullptr)
        return found;
    const ABBox bounds = ABBox::FromOBBox(box);
    const WorldVec3 centre(const_cast<Region*>(region), bounds.center);
    // The extents are rounded up so the query box never falls short of the obstacle: 2.2 becomes
    // 3. Unlike MeshesAt there is no Contains filter, and PlaceObstacle later skips meshes where
    // the origin cannot be placed.
    const IntVec3 extents(Whole(std::ceil(bounds.extents.x)), Whole(std::ceil(bounds.extents.y)),
                          Whole(std::ceil(bounds.extents.z)));
    meshes_.Query(IntABBox(WorldPoint(centre), extents), found);
    return found;
}

void PathFinderImpl::AddMesh(PathMesh* mesh)
{
    CriticalSectionLock lock(lock_);
    // A mesh already filed is ignored, so adding it twice neither files nor places anything twice.
    if (mesh == nullptr || std::find(filed_.begin(), filed_.end(), mesh) != filed_.end())
        return;
    meshes_.Insert(mesh, mesh->GetBox());
    filed_.push_back(mesh);
    // Portals and obstacles made before this mesh arrived are put on it now.
    for (Portal* portal : portals_)
        if (!mesh->HasPortal(portal) && mesh->Contains(portal->GetChokePoint().GetOrigin()))
            mesh->AttachPortal(portal);
    for (const auto& obstacle : obstacles_)
        PlaceObstacle(*obstacle, *mesh);
}

void PathFinderImpl::RemoveMesh(PathMesh* mesh)
{
    CriticalSectionLock lock(lock_);
    const auto it = std::find(filed_.begin(), filed_.end(), mesh);
    if (it == filed_.end())
        return;
    // The fill squares live on one mesh, so losing that mesh ends the fill.
    if (fill_.mesh == mesh)
        ClearFillData();
    // Placements on this mesh are released while the mesh still exists; the obstacles keep their
    // placements on other meshes.
    for (const auto& obstacle : obstacles_)
        if (iMover* mover = obstacle->TakePlacement(mesh))
            ReleasePlacement(*mesh, mover);
    for (Portal* portal : portals_)
        mesh->DetachPortal(portal);
    meshes_.Remove(mesh);
    filed_.erase(it);
}

void PathFinderImpl::AddPortal(Portal* portal)
{
    CriticalSectionLock lock(lock_);
    if (portal == nullptr || std::find(portals_.begin(), portals_.end(), portal) != portals_.end())
        return;
    // Only meshes present now get the portal; meshes added later pick it up in AddMesh.
    for (PathMesh* mesh : MeshesAt(portal->GetChokePoint().GetOrigin()))
        if (!mesh->HasPortal(portal))
            mesh->AttachPortal(portal);
    portals_.push_back(portal);
}

void PathFinderImpl::RemovePortal(Portal* portal)
{
    CriticalSectionLock lock(lock_);
    const auto it = std::find(portals_.begin(), portals_.end(), portal);
    if (it == portals_.end())
        return;
    portals_.erase(it);
    // From every mesh, wherever the portal stands now.
    for (PathMesh* mesh : filed_)
        mesh->DetachPortal(portal);
}

bool PathFinderImpl::HasMesh(const PathMesh* mesh) const
{
    CriticalSectionLock lock(lock_);
    return std::find(filed_.begin(), filed_.end(), mesh) != filed_.end();
}

bool PathFinderImpl::HasPortal(const Portal* portal) const
{
    CriticalSectionLock lock(lock_);
    return std::find(portals_.begin(), portals_.end(), portal) != portals_.end();
}

void PathFinderImpl::AddHolder(PathMesh* mesh)
{
    // This list is guarded by holdersLock_, not lock_; duplicates are ignored, and removal erases
    // every copy.
    std::lock_guard lock(holdersLock_);
    if (std::find(holders_.begin(), holders_.end(), mesh) == holders_.end())
        holders_.push_back(mesh);
}

void PathFinderImpl::RemoveHolder(PathMesh* mesh)
{
    std::lock_guard lock(holdersLock_);
    holders_.erase(std::remove(holders_.begin(), holders_.end(), mesh), holders_.end());
}

// ---------------------------------------------------------------------------------------------
// Queries

void PathFinderImpl::LogDebugging(const char* what, const WorldVec3& from, const WorldVec3& to) const
{
    // debugging_ is read without taking lock_ here; both callers already hold it.
    if (debugging_)
        LogCategoryMessage(LOG_INFO, logCategory_, "Finding %s from region '%s' to region '%s'", what,
                           RegionName(from), RegionName(to));
}

Path* PathFinderImpl::FindPath(int shape, const WorldVec3& from, const WorldVec3& to, const Vec3& startDirection,
                               float sectionLength, float turnRatio1, float turnRatio2, float endSearchRadius,
                               unsigned int searchBudget)
{
    if (from.GetRegion() == nullptr || to.GetRegion() == nullptr)
        return nullptr;
    // Before the lock: a level may load here, and loading threads take the lock.
    from.GetRegion()->GuaranteedGetLevel(false);
    to.GetRegion()->GuaranteedGetLevel(false);

    CriticalSectionLock lock(lock_);
    LogDebugging("path", from, to);
    // Every start mesh is paired with every end mesh, and each pair may yield one candidate.
    const std::vector<PathMesh*> starts = MeshesAt(from);
    const std::vector<PathMesh*> ends = MeshesAt(to);
    Path* best = nullptr;
    PathCandidate bestCandidate;
    for (PathMesh* start : starts) {
        for (PathMesh* end : ends) {
            Vec3 miss;
            Path* candidate = nullptr;
            if (start == end) {
                candidate = start->FindPath(shape, from, to, startDirection, sectionLength, turnRatio1, turnRatio2,
                                            endSearchRadius, miss, searchBudget);
            } else {
                WorldVec3 junction;
                Vec3 firstMiss;
                // With two meshes, a path on the start mesh leads to a junction towards the end
                // mesh, and a path on the end mesh continues from that junction.
                Path* first = start->FindPathToMesh(shape, from, junction, end, startDirection, sectionLength,
                                                    turnRatio1, turnRatio2, endSearchRadius, firstMiss, searchBudget);
                if (first == nullptr)
                    continue;
                Path* second = end->FindPath(shape, junction, to, startDirection, sectionLength, turnRatio1, turnRatio2,
                                             endSearchRadius, miss, searchBudget);
                // Without the second leg the first is deleted, and this pair yields nothing.
                if (second == nullptr) {
                    delete first;
                    continue;
                }
                // The second path starts on its mesh in the region of its face, which need not
                // be the junction's: the step between them is kept in the junction's region.
                WorldVec3 joined = second->GetStart();
                joined.MakeRelative(junction.GetRegion());
                first->AddSegment(junction, joined);
                // Append moves the second path's segments across and deletes it.
                first->Append(second);
                candidate = first;
            }
            if (candidate == nullptr)
                continue;
            // A candidate is weighed by the miss of the leg that reaches the end point and by its
            // whole length. For example, against a best with miss 0.5 and length 10, a candidate
            // with miss 0.5 and length 20 replaces it because an equal miss wins, while one with
            // miss 1.0 does not.
            const PathCandidate weighed{miss.Length(), candidate->GetLength()};
            if (best == nullptr || weighed.Replaces(bestCandidate)) {
                // On the first candidate best is null, and delete does nothing.
                delete best;
                best = candidate;
                bestCandidate = weighed;
            } else {
                delete candidate;
            }
        }
    }
    return best;
}

WorldVec3 PathFinderImpl::GetFurthestPoint(int shape, const WorldVec3& from, const WorldVec3& to)
{
    if (from.GetRegion() == nullptr || to.GetRegion() == nullptr)
        return {};
    from.GetRegion()->GuaranteedGetLevel(false);
    to.GetRegion()->GuaranteedGetLevel(false);
    std::vector<WorldVec3> reached;
    {
        CriticalSectionLock lock(lock_);
        LogDebugging("furthest point", from, to);
        const std::vector<PathMesh*> starts = MeshesAt(from);
        const std::vector<PathMesh*> ends = MeshesAt(to);
        for (PathMesh* start : starts) {
            for (PathMesh* end : ends) {
                // Each pair asks a mesh for the furthest point, and results without a region are
                // dropped.
                const WorldVec3 point = (start == end ? start : end)->GetFurthestPoint(shape, from, to);
                if (point.GetRegion() != nullptr)
                    reached.push_back(point);
            }
        }
    }
    // Putting a point on the floor may load a level: outside the lock.
    for (WorldVec3& point : reached)
        if (point.TranslateToFloor(Vec3()))
            return point;
    // This is reached only when no collected point lands on the floor.
    return {};
}

bool PathFinderImpl::TestPointCollide(const WorldVec3& point)
{
    if (point.GetRegion() == nullptr)
        return true;
    CriticalSectionLock lock(lock_);
    return MeshesAt(point).empty();
}

bool PathFinderImpl::FillPointSet(const WorldVec3& centre, const std::vector<float>& radii,
                                  std::vector<WorldVec3>& points, bool clearAfter)
{
    // Loading happens before the lock: every region within kFillReach of the centre has its level
    // guaranteed.
    if (centre.GetRegion() != nullptr) {
        if (const World* world = World::Of(centre.GetRegion())) {
            std::vector<Region*> regions;
            world->GetRegionsInBox(regions, centre.GetRegion(),
                                   ABBox(centre.GetRegionPosition(), Vec3(kFillReach, kFillReach, kFillReach)));
            for (Region* region : regions)
                region->GuaranteedGetLevel(false);
        }
    }
    CriticalSectionLock lock(lock_);
    // The fill needs a region and a loaded library; with no radii it succeeds and adds no points.
    bool filled = centre.GetRegion() != nullptr && GetNavEngine() != nullptr;
    for (std::size_t i = 0; i < radii.size() && filled; ++i) {
        // The fill mesh is chosen once, at the first point after the last clear, and kept across
        // calls, so earlier squares still push later points away.
        if (fill_.mesh == nullptr) {
            std::vector<PathMesh*> candidates;
            // A point query into the tree; the first mesh that can place the centre is used.
            meshes_.Query(WorldPoint(centre), candidates);
            for (PathMesh* mesh : candidates) {
                if (mesh->Place(centre, 0.01f, 3.0f).IsValid()) {
                    fill_.mesh = mesh;
                    break;
                }
            }
            if (fill_.mesh == nullptr) {
                filled = false;
                break;
            }
        }
        PathMesh& mesh = *fill_.mesh;
        // Radii below 0.5 become 0.5, so 0.2 gives a square of half size 0.5.
        const float radius = std::max(radii[i], 0.5f);
        const NavPosition at = mesh.Place(centre, 0.01f, 3.0f);
        // Each point is the free spot nearest the centre for the smallest agent shape, so each
        // square placed moves the next point outward.
        const NavPosition free = at.IsValid() ? mesh.GetGroundMesh()->ClosestFree(shapes_[0], mesh.GetContext(), at,
                                                                                  PathMesh::ToMeshUnits(50.0f))
                                              : NavPosition();
        if (!free.IsValid()) {
            filled = false;
            break;
        }
        // A square round the point keeps the next points away from it.
        if (iMover* square = mesh.PlaceObstacle(ObstacleFootprint::Square(radius, kScale), free, false)) {
            // The square joins the collision context so the next ClosestFree sees it.
            mesh.GetContext()->Add(square);
            fill_.obstacles.push_back(square);
        }
        points.push_back(mesh.PositionToWorld(free));
    }
    // Failure empties the whole output vector, including points that were in it before this call.
    if (!filled)
        points.clear();
    // clearAfter releases the squares, so the next call starts on a free mesh.
    if (clearAfter)
        ClearFillData();
    return filled;
}

void PathFinderImpl::ClearFillData()
{
    // FillPointSet, RemoveMesh and the destructor call this while holding lock_, so taking it here
    // relies on the lock letting the same thread in again.
    CriticalSectionLock lock(lock_);
    if (fill_.mesh != nullptr)
        for (iMover* obstacle : fill_.obstacles)
            ReleasePlacement(*fill_.mesh, obstacle);
    // The mesh and the square list are reset together, so the next fill picks a mesh again.
    fill_ = FillData();
}

// ---------------------------------------------------------------------------------------------
// Obstacles

void PathFinderImpl::ReleasePlacement(PathMesh& mesh, iMover* mover)
{
    if (mover == nullptr)
        return;
    // The mover leaves the mesh's context before it is released; a mesh without a context just
    // releases it.
    if (iCollisionContext* context = mesh.GetContext())
        context->Remove(mover);
    mover->Release();
}

void PathFinderImpl::PlaceObstacle(PathObstacle& obstacle, PathMesh& mesh)
{
    // An obstacle holds at most PathObstacle::kMaxPlacements placements, and further meshes are
    // skipped with a warning.
    if (obstacle.IsFull()) {
        LogCategoryMessage(LOG_WARNING, logCategory_, "An obstacle stands on more than %d path meshes; mesh skipped",
                           PathObstacle::kMaxPlacements);
        return;
    }
    // The obstacle origin, as a world point, must place on this mesh, or the mesh gets nothing.
    const NavPosition at = mesh.Place(WorldVec3(obstacle.GetRegion(), obstacle.GetBox().coords.origin), 1.0f, 4.0f);
    if (!at.IsValid())
        return;
    // A nonzero radius makes a hexagon; otherwise the footprint is the plan hull of the box.
    const std::vector<std::int32_t> footprint = obstacle.IsSphere()
                                                    ? ObstacleFootprint::Sphere(obstacle.GetRadius(), kScale)
                                                    : ObstacleFootprint::Box(obstacle.GetBox(), kScale);
    iMover* mover = mesh.PlaceObstacle(footprint, at, obstacle.IsSphere());
    if (mover == nullptr)
        return;
    // The mover goes into the context so searches on this mesh avoid it, and is recorded so
    // RemoveMesh and DestroyObstacle can release it.
    mesh.GetContext()->Add(mover);
    obstacle.AddPlacement(&mesh, mover);
}

PathObstacle* PathFinderImpl::CreateObstacle(Region* region, const OBBox& box, float radius)
{
    CriticalSectionLock lock(lock_);
    auto obstacle = std::make_unique<PathObstacle>(region, box, radius);
    // The obstacle is placed on the meshes whose tree entries overlap its bounds now; meshes added
    // later get it from AddMesh.
    for (PathMesh* mesh : MeshesIn(region, box))
        PlaceObstacle(*obstacle, *mesh);
    obstacles_.push_back(std::move(obstacle));
    // The returned pointer stays owned by obstacles_ until DestroyObstacle.
    return obstacles_.back().get();
}

void PathFinderImpl::DestroyObstacle(PathObstacle*& obstacle)
{
    CriticalSectionLock lock(lock_);
    const auto it = std::find_if(obstacles_.begin(), obstacles_.end(),
                                 [obstacle](const auto& held) { return held.get() == obstacle; });
    // A pointer the impl does not hold is only nulled.
    if (it != obstacles_.end()) {
        while ((*it)->GetNumPlacements() > 0) {
            PathMesh* mesh = (*it)->GetPlacement(0).mesh;
            ReleasePlacement(*mesh, (*it)->TakePlacement(mesh));
        }
        obstacles_.erase(it);
    }
    obstacle = nullptr;
}

int PathFinderImpl::GetNumObstacles() const
{
    CriticalSectionLock lock(lock_);
    return static_cast<int>(obstacles_.size());
}

void PathFinderImpl::RemoveInvalidFaces(std::vector<PathFace>& faces) const
{
    CriticalSectionLock lock(lock_);
    // Corners are snapped to mesh units in x and z, so the test works at the library's resolution.
    const auto quantised = [](float v) { return double(PathMesh::ToMeshUnits(v)); };
    faces.erase(std::remove_if(faces.begin(), faces.end(),
                               [&](const PathFace& face) {
                                   const double x0 = quantised(face.corners[0].x), z0 = quantised(face.corners[0].z);
                                   const double x1 = quantised(face.corners[1].x), z1 = quantised(face.corners[1].z);
                                   const double x2 = quantised(face.corners[2].x), z2 = quantised(face.corners[2].z);
                                   // Integer corners make this cross product a whole number, so
                                   // only faces with a value of at least 1 are kept. For example,
                                   // corners (0,0), (0,1), (1,0) as (x,z) give 1 and stay;
                                   // swapping the last two gives -1 and the face goes, as does a
                                   // face with collinear corners, which gives 0.
                                   return (z1 - z0) * (x2 - x0) - (z2 - z0) * (x1 - x0) < 0.0001;
                               }),
                faces.end());
}

} // namespace GAME
