#pragma once

#include "core/EngineApi.h"
#include "data/resources/Resource.h"

#include <string>

namespace GAME {

// An effect file, shared by name through the engine's effect resource manager. Until the effect
// system reads effect files, a load keeps no data: every file loads as an empty effect.
class GAME_API EffectResource : public Resource {
public:
    EffectResource(BaseResourceManager* manager, const std::string& fileName);
    ~EffectResource() override;

    InitResult Initialize(const void* data, int size) override;
    void Destroy() override;
};

} // namespace GAME
