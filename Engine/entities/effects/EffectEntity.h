#pragma once

#include "entities/Entity.h"

namespace GAME {

// An entity that plays a particle effect where it is placed: splashes and other effects made
// from an effect record. In this form it is made from its record and placed in the world, and
// starting it only marks it started; the effect itself is not played yet.
//
// Main thread.
class GAME_API EffectEntity : public Entity {
    GAME_DECLARE_CLASS(EffectEntity)

public:
    EffectEntity() = default;

    void StartEmitting() { emitting_ = true; }
    bool IsEmitting() const { return emitting_; }
    // Places the entity in the frame's region through the world (or the region itself when the
    // engine has no world); false when the frame has no region or the entity is placed already.
    bool AddToWorld(const WorldCoords& coords, bool quiet);

private:
    bool emitting_ = false;
};

} // namespace GAME
