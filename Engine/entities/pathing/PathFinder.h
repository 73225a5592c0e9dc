#pragma once

#include "core/EngineApi.h"
#include "core/math/OBBox.h"
#include "core/math/Sphere.h"
#include "core/math/Vec3.h"
#include "core/objects/Singleton.h"
#include "entities/pathing/PathFace.h"
#include "entities/pathing/library/NavTypes.h"
#include "world/coords/WorldVec3.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class CriticalSection;
class Path;
class PathFinderImpl;
class PathMesh;
class PathObstacle;
class Portal;
class Region;
class iNavEngine;
class iShape;

// The engine's path-finding service, one per process: it loads the path-finding library, keeps
// the three agent shapes (octagons of half extent 0.4, 0.8 and 1.4), files the loaded levels'
// path meshes by their boxes, joins them through the portals, and holds the dynamic obstacles.
// It answers path, reach and placement queries in world coordinates.
//
// Without its library it keeps working with no meshes: no path, no point, every point collides.
//
// Threads: any. Every operation takes the path finder's lock (levels add and remove their meshes
// from their loading threads while game code asks); the lock is never held while a level loads.
class GAME_API PathFinder : public Singleton<PathFinder> {
public:
    static constexpr const char* kDefaultLibraryName = "NavLayer";

    // Where the next path finder made gets its library: the factory when one is set (tests),
    // else the library of that name beside libEngine.so.
    static void SetLibraryName(const std::string& name);
    static void SetLibraryFactory(NavEngineFactory factory);

    iNavEngine* GetNavEngine() const;
    // Null outside 0 to 2 or without the library.
    iShape* GetAgentShape(int index) const;
    // The shape whose half extent (0.4, 0.8, 1.4) is nearest; a tie goes to the smaller.
    static int GetShapeIndexFromExtents(float extent);
    // A counter from 1: the first call returns 2.
    int GetUniqueIndex();
    void EnableDebugging(bool enabled);
    bool IsDebuggingEnabled() const;
    // Lets the library free what it no longer uses and forgets the portals.
    void Clean();

    void AddMesh(PathMesh* mesh);
    void RemoveMesh(PathMesh* mesh);
    void AddPortal(Portal* portal);
    void RemovePortal(Portal* portal);
    bool HasMesh(const PathMesh* mesh) const;
    bool HasPortal(const Portal* portal) const;

    // A new path (the caller owns it) for the shape from one point to the other, across meshes
    // joined by portals; null when there is none. The levels of both regions are loaded first.
    Path* FindPath(int shape, const WorldVec3& from, const WorldVec3& to, const Vec3& startDirection,
                   float sectionLength, float turnRatio1, float turnRatio2, float endSearchRadius,
                   unsigned int searchBudget);
    // The furthest point towards `to` that the shape reaches straight from `from`, on the floor;
    // a point without region when there is none.
    WorldVec3 GetFurthestPoint(int shape, const WorldVec3& from, const WorldVec3& to);
    // True when no mesh lies at the point.
    bool TestPointCollide(const WorldVec3& point);
    // One point per radius near the centre, kept apart by square obstacles of those radii (at
    // least 0.5); false with no points when one cannot be placed. The obstacles stay for later
    // calls unless cleared.
    bool FillPointSet(const WorldVec3& centre, const std::vector<float>& radii, std::vector<WorldVec3>& points,
                      bool clearAfter);
    void ClearFillData();

    PathObstacle* CreateObstacle(Region* region, const OBBox& box);
    PathObstacle* CreateObstacle(Region* region, const Sphere& sphere);
    // Takes the obstacle off every mesh, deletes it and nulls the pointer (an obstacle the path
    // finder does not hold is left alone).
    void DestroyObstacle(PathObstacle*& obstacle);
    int GetNumObstacles() const;

    // Drops faces that have no area or turn the wrong way seen from above, at mesh resolution.
    void RemoveInvalidFaces(std::vector<PathFace>& faces) const;

    // The lock of the path finder and of every mesh and path it serves.
    CriticalSection& GetLock() const;
    PathFinderImpl& GetImpl() const { return *impl_; }

private:
    friend class Singleton<PathFinder>;
    PathFinder();
    ~PathFinder();

    std::unique_ptr<PathFinderImpl> impl_;
};

} // namespace GAME
