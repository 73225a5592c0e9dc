/*
 * Forwards the public path-finding calls to PathFinderImpl. It also keeps, process-wide, the
 * library name and factory that a PathFinder reads when constructed, so changing them affects only
 * path finders made afterwards. Its only logic of its own is picking an agent shape by extent and
 * turning a sphere into a box plus a radius for obstacle creation.
 */
#include "entities/pathing/PathFinder.h"

#include "core/math/Coords.h"
#include "entities/pathing/PathFinderImpl.h"

#include <cmath>
#include <mutex>

namespace GAME {

namespace {

// Where the next path finder takes its library from.
struct LibrarySource {
    std::mutex mutex;
    std::string name = PathFinder::kDefaultLibraryName;
    NavEngineFactory factory = nullptr;
};

LibrarySource& Source()
{
    // A function-local static is made on first use with thread-safe initialisation, so the setters
    // work before any path finder exists.
    static LibrarySource source;
    return source;
}

} // namespace

void PathFinder::SetLibraryName(const std::string& name)
{
    std::lock_guard lock(Source().mutex);
    Source().name = name;
}

void PathFinder::SetLibraryFactory(NavEngineFactory factory)
{
    std::lock_guard lock(Source().mutex);
    Source().factory = factory;
}

PathFinder::PathFinder()
{
    std::string name;
    NavEngineFactory factory = nullptr;
    {
        // The values are copied under the mutex, and the impl, which loads the library, is built
        // after the mutex is released.
        std::lock_guard lock(Source().mutex);
        name = Source().name;
        factory = Source().factory;
    }
    impl_ = std::make_unique<PathFinderImpl>(name, factory);
}

PathFinder::~PathFinder() = default;

iNavEngine* PathFinder::GetNavEngine() const { return impl_->GetNavEngine(); }
iShape* PathFinder::GetAgentShape(int index) const { return impl_->GetShape(index); }

int PathFinder::GetShapeIndexFromExtents(float extent)
{
    static constexpr float kExtents[PathFinderImpl::kNumShapes] = {0.4f, 0.8f, 1.4f};
    int best = 0;
    // The strict comparison keeps the earlier shape on a tie. For example, extent 1.0 is 0.6, 0.2
    // and 0.4 away from the three extents, so index 1 wins.
    for (int i = 1; i < PathFinderImpl::kNumShapes; ++i)
        if (std::fabs(extent - kExtents[i]) < std::fabs(extent - kExtents[best]))
            best = i;
    return best;
}

int PathFinder::GetUniqueIndex() { return impl_->GetUniqueIndex(); }
void PathFinder::EnableDebugging(bool enabled) { impl_->EnableDebugging(enabled); }
bool PathFinder::IsDebuggingEnabled() const { return impl_->IsDebugging(); }
void PathFinder::Clean() { impl_->Clean(); }
void PathFinder::AddMesh(PathMesh* mesh) { impl_->AddMesh(mesh); }
void PathFinder::RemoveMesh(PathMesh* mesh) { impl_->RemoveMesh(mesh); }
void PathFinder::AddPortal(Portal* portal) { impl_->AddPortal(portal); }
void PathFinder::RemovePortal(Portal* portal) { impl_->RemovePortal(portal); }
bool PathFinder::HasMesh(const PathMesh* mesh) const { return impl_->HasMesh(mesh); }
bool PathFinder::HasPortal(const Portal* portal) const { return impl_->HasPortal(portal); }

Path* PathFinder::FindPath(int shape, const WorldVec3& from, const WorldVec3& to, const Vec3& startDirection,
                           float sectionLength, float turnRatio1, float turnRatio2, float endSearchRadius,
                           unsigned int searchBudget)
{
    return impl_->FindPath(shape, from, to, startDirection, sectionLength, turnRatio1, turnRatio2, endSearchRadius,
                           searchBudget);
}

WorldVec3 PathFinder::GetFurthestPoint(int shape, const WorldVec3& from, const WorldVec3& to)
{
    return impl_->GetFurthestPoint(shape, from, to);
}

bool PathFinder::TestPointCollide(const WorldVec3& point) { return impl_->TestPointCollide(point); }

bool PathFinder::FillPointSet(const WorldVec3& centre, const std::vector<float>& radii, std::vector<WorldVec3>& points,
                              bool clearAfter)
{
    return impl_->FillPointSet(centre, radii, points, clearAfter);
}

void PathFinder::ClearFillData() { impl_->ClearFillData(); }

PathObstacle* PathFinder::CreateObstacle(Region* region, const OBBox& box)
{
    // Radius 0 tells the impl that this is a box.
    return impl_->CreateObstacle(region, box, 0.0f);
}

PathObstacle* PathFinder::CreateObstacle(Region* region, const Sphere& sphere)
{
    // A sphere travels as a box with the radius on all three axes, centred by a translation, plus
    // the radius itself, which marks it as a sphere.
    const OBBox box(Vec3(sphere.radius, sphere.radius, sphere.radius), Coords::Translation(sphere.center));
    return impl_->CreateObstacle(region, box, sphere.radius);
}

// The pointer is passed by reference so the impl can null the caller's copy.
void PathFinder::DestroyObstacle(PathObstacle*& obstacle) { impl_->DestroyObstacle(obstacle); }
int PathFinder::GetNumObstacles() const { return impl_->GetNumObstacles(); }
void PathFinder::RemoveInvalidFaces(std::vector<PathFace>& faces) const { impl_->RemoveInvalidFaces(faces); }
CriticalSection& PathFinder::GetLock() const { return impl_->GetLock(); }

} // namespace GAME
