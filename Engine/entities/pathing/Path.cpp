/*
 * Builds and walks routes made of two kinds of segment: mesh segments, which own a library path
 * and register the route with their mesh, and straight segments inside one region. Advance hands
 * each segment the distance still left and moves to the next segment while any remains.
 * AdvanceOnMesh moves a mover that the mesh places at the segment's first point, and
 * AdvanceStraight moves the segment's own start. The mover lives only while its segment is
 * current: SetCurrentSegment releases it and places the next one. The registration lets a mesh
 * kill its segments through OnMeshDeleted, and Clear and Append undo it.
 */
#include "entities/pathing/Path.h"

#include "core/math/Color.h"
#include "core/threads/CriticalSection.h"
#include "core/Engine.h"
#include "entities/pathing/PathFinder.h"
#include "entities/pathing/PathMesh.h"
#include "entities/pathing/library/iGroundMesh.h"
#include "entities/pathing/library/iMover.h"
#include "entities/pathing/library/iPath.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <optional>

namespace GAME {

namespace {

// The path finder's lock, when there is a path finder (without one there are no meshes).
class PathingLock {
public:
    PathingLock()
    {
        if (PathFinder::HasInstantiated())
            lock_.emplace(PathFinder::Get()->GetLock());
    }

private:
    std::optional<CriticalSectionLock> lock_;
};

const Color kPathColour(0.2f, 0.2f, 1.0f, 1.0f);

} // namespace

Path::Path(iShape* shape, iPath* path, PathMesh* mesh) : shape_(shape)
{
    // current_ moves from -1 to 0 once the first segment exists; no mover is placed until Advance.
    PathingLock lock;
    AddSegment(mesh, path);
    current_ = 0;
}

Path::Path(iShape* shape, const WorldVec3& from, const WorldVec3& to, PathMesh*) : shape_(shape)
{
    // No lock is needed, because a straight segment touches no mesh.
    AddSegment(from, to);
    current_ = 0;
}

Path::~Path()
{
    Clear();
}

void Path::AddSegment(PathMesh* mesh, iPath* path)
{
    Segment segment;
    segment.mesh = mesh;
    segment.path = path;
    segments_.push_back(segment);
    // Registration lets the mesh call OnMeshDeleted on this path.
    if (mesh != nullptr)
        mesh->RegisterPath(this);
}

void Path::AddSegment(const WorldVec3& a, const WorldVec3& b)
{
    // The pair is dropped silently, so the segment count may stay the same.
    if (a.GetRegion() == nullptr || a.GetRegion() != b.GetRegion())
        return;
    Segment segment;
    segment.region = a.GetRegion();
    segment.start = a.GetRegionPosition();
    segment.end = b.GetRegionPosition();
    segments_.push_back(segment);
}

void Path::Append(Path*& other)
{
    if (other == nullptr || other == this)
        return;
    PathingLock lock;
    // Live mesh segments move their registration from other to this path, and straight ones are
    // copied. Dead ones (no mesh, no path, no region) fall out, because the straight AddSegment
    // rejects a null region.
    for (Segment& segment : other->segments_) {
        if (segment.mesh != nullptr) {
            segment.mesh->UnregisterPath(other);
            AddSegment(segment.mesh, segment.path);
        } else if (segment.path == nullptr) {
            AddSegment(WorldVec3(segment.region, segment.start), WorldVec3(segment.region, segment.end));
        }
        // Nulling leaves other's later Clear nothing to release or unregister, since this path now
        // owns the iPath.
        segment.mesh = nullptr;
        segment.path = nullptr;
    }
    other->segments_.clear();
    // other's mover belongs to its current segment and is released before other is deleted.
    other->DeleteAgent();
    delete other;
    other = nullptr;
}

float Path::GetLength() const
{
    PathingLock lock;
    float length = 0.0f;
    for (const Segment& segment : segments_) {
        if (segment.mesh != nullptr && segment.path != nullptr) {
            // Sums the distances between consecutive points in mesh-local space; dead segments add
            // nothing.
            for (int i = 1; i < segment.path->Size(); ++i)
                length += (segment.mesh->PositionToLocal(segment.path->Point(i)) -
                           segment.mesh->PositionToLocal(segment.path->Point(i - 1)))
                              .Length();
        } else if (segment.region != nullptr) {
            length += (segment.end - segment.start).Length();
        }
    }
    return length;
}

WorldVec3 Path::EndOf(const Segment& segment, bool last) const
{
    // Takes the first or last library point, converted to world; an empty library path falls
    // through to the straight case.
    if (segment.mesh != nullptr && segment.path != nullptr && segment.path->Size() > 0)
        return segment.mesh->PositionToWorld(segment.path->Point(last ? segment.path->Size() - 1 : 0));
    if (segment.region != nullptr)
        return WorldVec3(segment.region, last ? segment.end : segment.start);
    return {};
}

WorldVec3 Path::GetStart() const
{
    PathingLock lock;
    return segments_.empty() ? WorldVec3() : EndOf(segments_.front(), false);
}

WorldVec3 Path::GetEnd() const
{
    PathingLock lock;
    return segments_.empty() ? WorldVec3() : EndOf(segments_.back(), true);
}

void Path::PlaceAgent(const Segment& segment)
{
    if (segment.mesh == nullptr || segment.path == nullptr || segment.path->Size() == 0 ||
        segment.mesh->GetGroundMesh() == nullptr)
        return;
    // The mover is placed at the path's first point with this path's shape. agentMesh_ stays null
    // when placement fails, so OnMeshDeleted never matches it.
    agent_ = segment.mesh->GetGroundMesh()->PlaceMover(shape_, segment.path->Point(0));
    agentMesh_ = agent_ != nullptr ? segment.mesh : nullptr;
}

void Path::DeleteAgent()
{
    if (agent_ != nullptr)
        agent_->Release();
    agent_ = nullptr;
    agentMesh_ = nullptr;
}

void Path::SetCurrentSegment(int index)
{
    if (index == current_)
        return;
    // The old mover is released before the index moves, while agentMesh_ still names its mesh.
    DeleteAgent();
    current_ = index;
    // A walk that enters a mesh segment stands a fresh agent at its start, on its own mesh.
    if (current_ >= 0 && current_ < GetNumSegments())
        PlaceAgent(segments_[current_]);
}

void Path::Advance(float distance, WorldVec3& position, Vec3& direction)
{
    PathingLock lock;
    float left = distance;
    // The walk stops when the distance runs out or once past the last segment (current_ equal to
    // the count). A segment returning 0 also stops it, and that is how a dead segment holds the
    // walker: AdvanceStraight returns 0 for a null region.
    while (left > 0.0f && current_ >= 0 && current_ < GetNumSegments()) {
        Segment& segment = segments_[current_];
        // The constructors set current_ without a mover, so the first Advance places it here.
        if (agent_ == nullptr)
            PlaceAgent(segment);
        left = segment.mesh != nullptr && segment.path != nullptr ? AdvanceOnMesh(segment, left, position, direction)
                                                                  : AdvanceStraight(segment, left, position, direction);
        if (left > 0.0f)
            SetCurrentSegment(current_ + 1);
    }
}

float Path::AdvanceOnMesh(Segment& segment, float distance, WorldVec3& position, Vec3& direction)
{
    if (agent_ == nullptr)
        return 0.0f;
    // The distance is multiplied by 100, truncated but kept at least 1, and capped at the path's
    // length. For example, distance 2.5 gives 250; with length 100 the mover goes 100, and (250 -
    // 100) * kScale comes back for the next segment. Distance 0.004 still moves 1.
    const double units = std::max(1.0, std::trunc(double(distance) * 100.0));
    const double length = segment.path->Length();
    // A true result ends this call with nothing left over and the position untouched.
    if (agent_->AdvanceAlong(segment.path, std::min(units, length), segment.mesh->GetContext()))
        return 0.0f;
    position = segment.mesh->PositionToWorld(agent_->Position());
    float dx = 0.0f, dy = 0.0f;
    // The mover's fractional offset, scaled like whole units, refines the position.
    agent_->PreciseOffset(dx, dy);
    position.TranslateInRegion(Vec3(dx * PathMesh::kScale, 0.0f, dy * PathMesh::kScale));
    // The direction stays zero when the path has fewer than two points or its first two coincide.
    direction = Vec3();
    if (segment.path->Size() >= 2) {
        const Vec3 step =
            segment.mesh->PositionToLocal(segment.path->Point(1)) - segment.mesh->PositionToLocal(segment.path->Point(0));
        if (step.LengthSquared() > 0.0f)
            direction = step.Unit();
    }
    return static_cast<float>(std::max(units - length, 0.0) * PathMesh::kScale);
}

float Path::AdvanceStraight(Segment& segment, float distance, WorldVec3& position, Vec3& direction)
{
    if (segment.region == nullptr)
        return 0.0f;
    const Vec3 delta = segment.end - segment.start;
    const float length = delta.Length();
    const float step = std::min(distance, length);
    // Reaching the end snaps start to end and leaves direction as it was; this also covers a
    // zero-length segment without dividing by zero. For example, with start (0,0,0) and end
    // (3,4,0), distance 2 gives direction (0.6,0.8,0), start (1.2,1.6,0) and 0 left, while
    // distance 7 ends the segment with 2 left.
    if (step == length) {
        segment.start = segment.end;
    } else {
        direction = delta * (1.0f / length);
        segment.start += direction * step;
    }
    position = WorldVec3(segment.region, segment.start);
    // Named by the region that holds it.
    if (const World* world = World::Of(segment.region)) {
        if (Region* holder = world->GetRegionContainingPoint(segment.region, segment.start))
            position.MakeRelative(holder);
    }
    return distance - step;
}

void Path::OnMeshDeleted(PathMesh* mesh)
{
    PathingLock lock;
    // Each segment on the mesh releases its path and goes dead; straight segments never match,
    // since their mesh is null.
    for (Segment& segment : segments_) {
        if (segment.mesh != mesh)
            continue;
        if (segment.path != nullptr)
            segment.path->Release();
        segment.path = nullptr;
        segment.mesh = nullptr;
    }
    // The mesh takes its agents with it.
    if (agentMesh_ == mesh) {
        agent_ = nullptr;
        agentMesh_ = nullptr;
    }
}

void Path::Clear()
{
    PathingLock lock;
    // The mover goes first; unregistering then means the mesh will no longer call OnMeshDeleted
    // here.
    DeleteAgent();
    for (Segment& segment : segments_) {
        if (segment.path != nullptr)
            segment.path->Release();
        if (segment.mesh != nullptr)
            segment.mesh->UnregisterPath(this);
    }
    segments_.clear();
    // current_ goes back to 0, not -1, so AddSegment after Clear walks from the first segment.
    current_ = 0;
}

void Path::DebugRender() const
{
    PathingLock lock;
    DebugRenderManager* debug = DebugRenderManager::Get();
    // The shader is null when there is no engine or no graphics engine.
    GraphicsShader2* shader = gEngine != nullptr && gEngine->GetGraphicsEngine() != nullptr
                                  ? gEngine->GetGraphicsEngine()->GetBasicShader()
                                  : nullptr;
    for (const Segment& segment : segments_) {
        if (segment.mesh != nullptr && segment.path != nullptr && segment.path->Size() >= 2) {
            const WorldVec3 first = segment.mesh->PositionToWorld(segment.path->Point(0));
            Region* region = first.GetRegion();
            Vec3 previous = first.GetRegionPosition();
            for (int i = 1; i < segment.path->Size(); ++i) {
                WorldVec3 point = segment.mesh->PositionToWorld(segment.path->Point(i));
                // Every point is re-expressed in the first point's region, so the polyline is
                // drawn in one region.
                point.MakeRelative(region);
                debug->RenderLine(region, previous, point.GetRegionPosition(), kPathColour, shader);
                previous = point.GetRegionPosition();
            }
        } else if (segment.region != nullptr) {
            debug->RenderLine(segment.region, segment.start, segment.end, kPathColour, shader);
        }
    }
}

} // namespace GAME
