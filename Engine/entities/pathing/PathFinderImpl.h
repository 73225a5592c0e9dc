#pragma once

#include "core/EngineApi.h"
#include "core/math/OBBox.h"
#include "core/math/Sphere.h"
#include "core/threads/CriticalSection.h"
#include "entities/pathing/BoxTree.h"
#include "entities/pathing/PathFace.h"
#include "entities/pathing/library/NavTypes.h"
#include "entities/pathing/library/iErrorHandler.h"
#include "world/coords/WorldVec3.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace GAME {

class Path;
class PathLibrary;
class PathMesh;
class PathObstacle;
class Portal;
class Region;
class iMover;
class iNavEngine;
class iShape;

// The work of the path finder (see PathFinder), and the error handler of its library: errors are
// logged in the "PathFinder" category and the library goes on.
//
// Threads: every operation takes the lock. The list of meshes that hold a library mesh has a
// lock of its own, taken last and never held while calling out, so that loading threads may add
// their meshes to it without waiting on a query.
class GAME_API PathFinderImpl final : public iErrorHandler {
public:
    static constexpr float kScale = 0.01f;
    static constexpr int kNumShapes = 3;

    PathFinderImpl(const std::string& libraryName, NavEngineFactory factory);
    // Frees the fill data, the obstacles and the shapes, clears every mesh that holds a library
    // mesh (telling its paths), then releases the library.
    ~PathFinderImpl();
    PathFinderImpl(const PathFinderImpl&) = delete;
    PathFinderImpl& operator=(const PathFinderImpl&) = delete;

    int Handle(const char* type, const char* description) override;

    CriticalSection& GetLock() const { return lock_; }
    unsigned int GetLogCategory() const { return logCategory_; }
    iNavEngine* GetNavEngine() const;
    iShape* GetShape(int index) const;
    bool IsDebugging() const { return debugging_; }
    void EnableDebugging(bool enabled);
    int GetUniqueIndex();
    void Clean();

    void AddMesh(PathMesh* mesh);
    void RemoveMesh(PathMesh* mesh);
    void AddPortal(Portal* portal);
    void RemovePortal(Portal* portal);
    bool HasMesh(const PathMesh* mesh) const;
    bool HasPortal(const Portal* portal) const;
    // Meshes holding a mesh of this library, filed or not.
    void AddHolder(PathMesh* mesh);
    void RemoveHolder(PathMesh* mesh);

    Path* FindPath(int shape, const WorldVec3& from, const WorldVec3& to, const Vec3& startDirection,
                   float sectionLength, float turnRatio1, float turnRatio2, float endSearchRadius,
                   unsigned int searchBudget);
    WorldVec3 GetFurthestPoint(int shape, const WorldVec3& from, const WorldVec3& to);
    bool TestPointCollide(const WorldVec3& point);
    bool FillPointSet(const WorldVec3& centre, const std::vector<float>& radii, std::vector<WorldVec3>& points,
                      bool clearAfter);
    void ClearFillData();

    PathObstacle* CreateObstacle(Region* region, const OBBox& box, float radius);
    void DestroyObstacle(PathObstacle*& obstacle);
    int GetNumObstacles() const;
    void RemoveInvalidFaces(std::vector<PathFace>& faces) const;

private:
    // The meshes filed near the point that can place it.
    std::vector<PathMesh*> MeshesAt(const WorldVec3& point);
    // The meshes whose boxes meet the box's enclosing box.
    std::vector<PathMesh*> MeshesIn(const Region* region, const OBBox& box);
    void PlaceObstacle(PathObstacle& obstacle, PathMesh& mesh);
    void ReleasePlacement(PathMesh& mesh, iMover* mover);
    void LogDebugging(const char* what, const WorldVec3& from, const WorldVec3& to) const;

    int uniqueIndex_ = 1;
    mutable CriticalSection lock_;
    unsigned int logCategory_ = 0;
    BoxTree meshes_{1};
    std::vector<PathMesh*> filed_;
    std::unique_ptr<PathLibrary> library_;
    std::array<iShape*, kNumShapes> shapes_{};
    struct FillData {
        PathMesh* mesh = nullptr;
        std::vector<iMover*> obstacles;
    } fill_;
    std::vector<Portal*> portals_;
    bool debugging_ = false;
    std::vector<std::unique_ptr<PathObstacle>> obstacles_;

    std::mutex holdersLock_;
    std::vector<PathMesh*> holders_;
};

} // namespace GAME
