/*
 * Keeps the process's lists of path meshes and portals. Each Add, Remove and Has call holds the
 * object's lock for its whole run, so a loading thread and the main thread may register at once.
 * The lists point to objects they do not own and never hold null or a duplicate.
 */
#include "entities/PathFinder.h"

#include <algorithm>

namespace GAME {

namespace {

template <class T>
void AddOnce(std::vector<T*>& list, T* item)
{
    // Null is ignored, and a pointer already listed is not added a second time.
    if (item != nullptr && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

template <class T>
void RemoveAll(std::vector<T*>& list, T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

void PathFinder::AddMesh(PathMesh* mesh)
{
    CriticalSectionLock lock(lock_);
    AddOnce(meshes_, mesh);
}

void PathFinder::RemoveMesh(PathMesh* mesh)
{
    CriticalSectionLock lock(lock_);
    RemoveAll(meshes_, mesh);
}

void PathFinder::AddPortal(Portal* portal)
{
    CriticalSectionLock lock(lock_);
    AddOnce(portals_, portal);
}

void PathFinder::RemovePortal(Portal* portal)
{
    CriticalSectionLock lock(lock_);
    RemoveAll(portals_, portal);
}

bool PathFinder::HasMesh(const PathMesh* mesh) const
{
    CriticalSectionLock lock(lock_);
    return std::find(meshes_.begin(), meshes_.end(), mesh) != meshes_.end();
}

bool PathFinder::HasPortal(const Portal* portal) const
{
    CriticalSectionLock lock(lock_);
    return std::find(portals_.begin(), portals_.end(), portal) != portals_.end();
}

} // namespace GAME
