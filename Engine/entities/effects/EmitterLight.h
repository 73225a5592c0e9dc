#pragma once

#include "entities/lights/Light.h"
#include "world/coords/WorldVec3.h"

namespace GAME {

// The light an emitter carries: a point light at a position the emitter sets each frame, not
// placed in the world itself. Drawn only while enabled. Main thread.
class GAME_API EmitterLight : public Light {
public:
    EmitterLight() { Disable(); }

    void SetPosition(const WorldVec3& position) { position_ = position; }
    const WorldVec3& GetPosition() const { return position_; }

    // A point light of colour times intensity at the position, when its sphere reaches the
    // frustum; with bounding boxes on, a small sphere marks it.
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum) override;

private:
    WorldVec3 position_;
};

} // namespace GAME
