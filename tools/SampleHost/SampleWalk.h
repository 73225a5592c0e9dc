#pragma once

#include "world/coords/WorldCoords.h"
#include "world/coords/WorldFrustum.h"

namespace GAME {
class Region;
class World;
} // namespace GAME

// A camera that walks across the sample world from a region, looking along x towards the next
// one, so that the regions ahead stream in on their threads. At a region border it waits for the
// region ahead to be there, as a game would. Main thread.
class SampleWalk {
public:
    SampleWalk(const GAME::World& world, GAME::Region* start);

    // The view of this frame (then the camera moves on); null while the camera has no region.
    const GAME::WorldFrustum* View();
    // Where the camera is now.
    const GAME::WorldCoords& GetCamera() const { return camera_; }

private:
    static constexpr float kSight = 20.0f;

    const GAME::World& world_;
    GAME::WorldCoords camera_;
    GAME::WorldFrustum view_;
};
