#pragma once

#include "core/EngineApi.h"
#include "core/math/OBBox.h"
#include "core/math/Sphere.h"

namespace GAME {

class PathObstacle;
class Region;

// A box or sphere that the game puts into the path finder as a temporary obstacle and takes out
// again. Attaching an attached obstacle moves it (the old placement goes first); destroying one
// detaches it. Same thread as the path finder's callers; the path finder locks.
class GAME_API DynamicObstacle {
public:
    DynamicObstacle() = default;
    ~DynamicObstacle();
    DynamicObstacle(const DynamicObstacle&) = delete;
    DynamicObstacle& operator=(const DynamicObstacle&) = delete;

    // A box in the region's coordinates (the sphere radius becomes 0).
    void Create(Region* region, const OBBox& box);
    void Create(Region* region, const Sphere& sphere);
    void Attach();
    void Detach();
    bool IsAttached() const { return handle_ != nullptr; }
    // Main thread: the shape in red, in its region.
    void DebugRender() const;

private:
    Region* region_ = nullptr;
    OBBox box_;
    Sphere sphere_;
    PathObstacle* handle_ = nullptr;
};

} // namespace GAME
