#pragma once

#include "core/EngineApi.h"
#include "core/threads/Timer.h"
#include "world/coords/WorldFrustum.h"
#include "world/coords/WorldVec3.h"

#include <vector>

namespace GAME {

class Region;

// Keeps the point the view is centred on (the target, usually the player) and turns the regions
// it moves through into smooth blend amounts, one per region of the world: the target's region
// fades in and every other region fades out over kFadeTime milliseconds of game time. The portal
// renderer blends regions and portals by the amounts, and passes the transparency frustum and
// height on to the normal renderers, which draw faded what stands between camera and target.
//
// Owned by the host, which sets the target once a frame. Main thread.
class GAME_API GraphicsTransparencyManager {
public:
    static constexpr int kFadeTime = 350;

    GraphicsTransparencyManager() = default;

    // Stores the target and moves the amounts on by the game time since the last call; a target
    // without a region changes no amount.
    void SetTargetPosition(const WorldVec3& target);
    const WorldVec3& GetTargetPosition() const { return target_; }
    void SetTransparencyFrustum(const WorldFrustum& frustum) { frustum_ = frustum; }
    const WorldFrustum& GetTransparencyFrustum() const { return frustum_; }
    void SetTransparencyHeight(float height) { height_ = height; }
    float GetTransparencyHeight() const { return height_; }

    // 0 for a null region and for one whose index has no amount.
    float GetRegionBlendAmount(const Region* region) const;

private:
    WorldVec3 target_;
    std::vector<float> amounts_;
    float height_ = 0.0f;
    int fadeTime_ = kFadeTime;
    GameTimer timer_;
    WorldFrustum frustum_;
};

} // namespace GAME
