#include "entities/EffectResource.h"

namespace GAME {

EffectResource::EffectResource(BaseResourceManager* manager, const std::string& fileName) : Resource(manager, fileName)
{
}

EffectResource::~EffectResource() = default;

Resource::InitResult EffectResource::Initialize(const void*, int)
{
    return INIT_SUCCESS;
}

void EffectResource::Destroy() {}

} // namespace GAME
