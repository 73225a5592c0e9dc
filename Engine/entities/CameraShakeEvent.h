#pragma once

#include "core/objects/GameEvent.h"

namespace GAME {

// Sent as "GameEvent_CameraShake" when an actor's animation asks for the camera to shake; what
// the two values mean is the receiver's (the engine sends 500, 0.5 for a short shake and
// 9000, 0.75 for a long one). Built on the sender's stack.
class GAME_API CameraShakeEvent : public GameEvent {
public:
    CameraShakeEvent(float first, float second) : first(first), second(second) {}

    float first;
    float second;
};

} // namespace GAME
