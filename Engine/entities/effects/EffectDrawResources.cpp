#include "entities/effects/EffectDrawResources.h"

#include "core/Engine.h"
#include "data/resources/BaseResourceManager.h"
#include "data/resources/ResourceLoader.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/shaders/GraphicsShader2.h"

namespace GAME {

namespace {

GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

RenderDevice* Device()
{
    GraphicsEngine* graphics = Graphics();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

void Queue(const Resource* resource)
{
    if (resource == nullptr || resource->GetIsNotUnloaded() || resource->GetInLoadingQueue())
        return;
    if (ResourceLoader* loader = resource->GetResourceManager()->GetResourceLoader())
        loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, true);
}

void PreLoadResource(const Resource* resource)
{
    if (resource != nullptr)
        resource->GetResourceManager()->PreLoadResource(resource);
}

} // namespace

EffectDrawResources::~EffectDrawResources()
{
    if (declaration_ != nullptr) {
        if (RenderDevice* device = Device())
            device->DestroyVertexDeclaration(declaration_);
    }
    Release();
}

void EffectDrawResources::SetTexture(const std::string& name)
{
    GraphicsEngine* graphics = Graphics();
    if (graphics != nullptr && texture_ != nullptr)
        graphics->UnloadTexture(texture_);
    texture_ = graphics != nullptr && !name.empty() ? graphics->LoadTexture(name) : nullptr;
}

void EffectDrawResources::SetShader(const std::string& name)
{
    GraphicsEngine* graphics = Graphics();
    if (graphics != nullptr && shader_ != nullptr)
        graphics->UnloadShader2(shader_);
    shader_ = graphics != nullptr && !name.empty() ? graphics->LoadShader2(name) : nullptr;
}

void EffectDrawResources::Release()
{
    SetTexture({});
    SetShader({});
}

void EffectDrawResources::MakeDeclaration(const VertexElement* elements, int count)
{
    if (declaration_ != nullptr)
        return;
    if (RenderDevice* device = Device())
        declaration_ = device->CreateVertexDeclaration(elements, count);
}

void EffectDrawResources::RequestLoad() const
{
    Queue(texture_);
    Queue(shader_);
}

void EffectDrawResources::PreLoad() const
{
    PreLoadResource(texture_);
    PreLoadResource(shader_);
}

} // namespace GAME
