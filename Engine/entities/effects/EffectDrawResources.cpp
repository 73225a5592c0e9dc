/*
 * Holds the texture, shader and vertex declaration that effect drawing uses, all reached through
 * the global engine, which may be absent. The setters hand back the old resource before loading
 * the new one. The destructor destroys the declaration on the device and then releases both
 * resources. RequestLoad and PreLoad pass the texture and shader to the resource loader or their
 * managers. DrawTriangles binds the declaration, buffers and shader, then issues one indexed
 * triangle draw.
 */
#include "entities/effects/EffectDrawResources.h"

#include "core/Engine.h"
#include "core/math/Mat4.h"
#include "core/objects/Name.h"
#include "data/resources/BaseResourceManager.h"
#include "data/resources/ResourceLoader.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/shaders/GraphicsShader2.h"

namespace GAME {

namespace {

// Null when there is no engine; every member checks for that before use.
GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

RenderDevice* Device()
{
    GraphicsEngine* graphics = Graphics();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

// Skips a null resource, one already resident, and one already queued, so repeated calls each
// frame queue it at most once.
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
    // The old texture is unloaded before the pointer is replaced, keeping the engine's count
    // balanced.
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
    // Empty names route through the setters, which unload the current resources and leave both
    // pointers null.
    SetTexture({});
    SetShader({});
}

void EffectDrawResources::MakeDeclaration(const VertexElement* elements, int count)
{
    // Once a declaration exists it is kept. With no device it stays null, so a later call can
    // still create it.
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

const GraphicsTexture* EffectDrawResources::GetLoadedTexture() const
{
    return texture_ != nullptr && texture_->GetIsReadyToUse() ? texture_ : nullptr;
}

GraphicsShader2* EffectDrawResources::GetLoadedShader() const
{
    return shader_ != nullptr && shader_->GetIsReadyToUse() ? shader_ : nullptr;
}

void EffectDrawResources::DrawTriangles(GraphicsCanvas& canvas, unsigned int vertexSize, const Mat4& objectToScreen,
                                        const RenderTexture* texture, const char* label, unsigned int vertexCount,
                                        unsigned int triangleCount) const
{
    // Draws through the canvas's device and buffers, not through the global engine.
    RenderDevice* device = canvas.GetRenderDevice();
    RenderDynamicVertexBuffer* vertexBuffer = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indexBuffer = canvas.GetDynamicIndexBuffer();
    GraphicsShader2* shader = GetLoadedShader();
    // A null texture does not stop the draw; it is passed to the shader as is.
    if (shader == nullptr || device == nullptr || vertexBuffer == nullptr || indexBuffer == nullptr)
        return;
    // The parameter names are created once, on the first draw.
    static const Name objectToScreenName = Name::Create("objectToScreenMatrix");
    static const Name baseTextureName = Name::Create("baseTexture");
    // The declaration and both buffers are bound before the shader begins. The parameters are set
    // between Begin and Render, and the draw is issued before End.
    device->SetVertexDeclaration(declaration_);
    vertexBuffer->Bind(0, vertexSize);
    indexBuffer->Bind();
    shader->Begin();
    shader->SetFloat4x4(objectToScreenName, 0, objectToScreen);
    shader->SetTexture(baseTextureName, 0, texture);
    shader->Render(label);
    indexBuffer->Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, vertexCount, triangleCount);
    shader->End();
}

} // namespace GAME
