#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "world/coords/WorldVec3.h"

#include <vector>

namespace GAME {

class PathMesh;
class Region;
class iMover;
class iPath;
class iShape;

// A route from the path finder, walked by game code: segments in order, each either a path of
// the path-finding library on one path mesh or a straight line inside one region. Walking it
// moves a point forward and reports where it is and which way it goes. The caller owns it.
//
// A mesh knows every path with a segment on it and tells it when it goes; the segments on that
// mesh then go dead (no length, never walked past). Every operation takes the path finder's
// lock, so a path may be walked on one thread while meshes come and go on another.
class GAME_API Path {
public:
    // One mesh segment (the path is taken over) or one straight segment.
    Path(iShape* shape, iPath* path, PathMesh* mesh);
    Path(iShape* shape, const WorldVec3& from, const WorldVec3& to, PathMesh* mesh);
    virtual ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    // A straight segment, when both points lie in the same region.
    void AddSegment(const WorldVec3& a, const WorldVec3& b);
    // Takes over the other path's segments after this one's, deletes it and nulls the pointer.
    void Append(Path*& other);

    float GetLength() const;
    // Points without region when there is no such segment.
    WorldVec3 GetStart() const;
    WorldVec3 GetEnd() const;
    // Moves forward by the distance, across segments; the position and the direction of travel
    // are updated (a direction stays as it was at the end of a straight segment).
    void Advance(float distance, WorldVec3& position, Vec3& direction);
    void OnMeshDeleted(PathMesh* mesh);
    // Releases everything and empties the path.
    void Clear();
    // Main thread: each segment as debug lines.
    void DebugRender() const;

    int GetNumSegments() const { return static_cast<int>(segments_.size()); }
    int GetCurrentSegment() const { return current_; }

private:
    struct Segment {
        PathMesh* mesh = nullptr; // null for a straight segment
        iPath* path = nullptr;    // owned; null for a straight segment
        Region* region = nullptr; // of a straight segment
        Vec3 start;
        Vec3 end;
    };

    void AddSegment(PathMesh* mesh, iPath* path);
    void SetCurrentSegment(int index);
    void DeleteAgent();
    void PlaceAgent(const Segment& segment);
    float AdvanceOnMesh(Segment& segment, float distance, WorldVec3& position, Vec3& direction);
    float AdvanceStraight(Segment& segment, float distance, WorldVec3& position, Vec3& direction);
    WorldVec3 EndOf(const Segment& segment, bool last) const;

    iMover* agent_ = nullptr;       // placed on agentMesh_, which owns it
    PathMesh* agentMesh_ = nullptr;
    iShape* shape_;
    std::vector<Segment> segments_;
    int current_ = -1;
};

} // namespace GAME
