/*
 * After the base Light update, a night light takes the ambiance manager's shadow intensity and
 * night-light scale. Without an engine or manager, it keeps its values.
 */
#include "entities/lights/NightLight.h"

#include "core/Engine.h"
#include "world/AmbianceManager.h"

namespace GAME {

GAME_DEFINE_CLASS(NightLight, Light)

void NightLight::UpdateSelf(int elapsedMilliseconds)
{
    Light::UpdateSelf(elapsedMilliseconds);
    const AmbianceManager* ambiance = gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr;
    if (ambiance == nullptr)
        return;
    SetShadowIntensity(ambiance->GetShadowIntensity());
    SetIntensity(ambiance->GetNightLightScale());
}

} // namespace GAME
