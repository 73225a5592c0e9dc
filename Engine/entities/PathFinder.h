#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"
#include "core/threads/CriticalSection.h"

#include <vector>

namespace GAME {

class PathMesh;
class Portal;

// Path finding over the levels' path meshes and the portals between them. One per process. It
// keeps the meshes and portals it is told of until path finding itself comes; a level may hand
// its mesh over from its loading thread, so registration takes a lock.
class GAME_API PathFinder : public Singleton<PathFinder> {
public:
    void AddMesh(PathMesh* mesh);
    void RemoveMesh(PathMesh* mesh);
    void AddPortal(Portal* portal);
    void RemovePortal(Portal* portal);
    bool HasMesh(const PathMesh* mesh) const;
    bool HasPortal(const Portal* portal) const;

private:
    friend class Singleton<PathFinder>;
    PathFinder() = default;

    mutable CriticalSection lock_;
    std::vector<PathMesh*> meshes_;
    std::vector<Portal*> portals_;
};

} // namespace GAME
