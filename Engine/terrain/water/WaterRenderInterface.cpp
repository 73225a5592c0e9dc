/*
 * Links the water to the scene renderer. Update collects the water elements in the frustum, joins
 * their boxes into one and sorts them by water type. The renderer then asks for the passes: layer
 * blocks, path segments and the wave passes, each mapped to a shader and a style. RenderPass draws
 * the matching elements, setting the type's shader parameters and the reflection texture once per
 * run of elements that share both. Initialize must come before drawing, since it makes the vertex
 * declaration that Destroy later gives back.
 */
#include "terrain/water/WaterRenderInterface.h"

#include "core/Engine.h"
#include "core/math/Mat4.h"
#include "core/system/Log.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderSurface.h"
#include "graphics/lighting/GraphicsReflectionPlane.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/water/Water.h"
#include "terrain/water/WaterType.h"
#include "terrain/water/WaterVertex.h"

#include <limits>

namespace GAME {

namespace {

struct Names {
    Name emissive = Name::Create("emissiveStyle");
    Name fog = Name::Create("fogStyle");
    Name blockStyle = Name::Create("waterBlockStyle");
    Name blockReflectStyle = Name::Create("waterBlockReflectStyle");
    Name pathStyle = Name::Create("waterPathStyle");
    Name pathReflectStyle = Name::Create("waterPathReflectStyle");
    Name objectToWorld = Name::Create("objectToWorldMatrix");
    Name objectToScreen = Name::Create("objectToScreenMatrix");
    Name reflectTexture = Name::Create("reflectTexture");
    Name baseTexture = Name::Create("baseTexture");
};

const Names& GetNames()
{
    // Created once, on the first call. As a function-local static, its initialisation is
    // thread-safe.
    static const Names names;
    return names;
}

bool ReflectionsEnabled()
{
    // Reflections count as off when there is no engine or no graphics engine.
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr && graphics->AreReflectionsEnabled();
}

unsigned int CurrentFrame()
{
    return gEngine != nullptr ? gEngine->GetFrameCount() : 0;
}

// The surface the element's reflection was rendered into this frame. A plane keeps its surface
// until its water gathers planes again, which not every frame does, and surfaces live for one
// frame: an older one is never sampled.
const RenderTexture* ReflectionTexture(const WaterElement& element)
{
    const GraphicsReflectionPlane* plane = element.GetReflectionPlane();
    // A surface left from an earlier frame fails the frame check and gives no texture.
    if (plane == nullptr || plane->reflectionSurface == nullptr || plane->surfaceFrame != CurrentFrame())
        return nullptr;
    return plane->reflectionSurface->GetTexture();
}

} // namespace

WaterRenderInterface::WaterRenderInterface(Water& water) : water_(water) {}

WaterRenderInterface::~WaterRenderInterface()
{
    Destroy();
}

RenderVertexDeclaration* WaterRenderInterface::CreateVertexDeclaration(RenderDevice& device)
{
    // Position (three floats), texture coordinates and texture direction (two floats each), and
    // the packed word as a colour of four bytes.
    const VertexElement elements[4] = {{0, 0, 2}, {0, 4, 1}, {0, 5, 1}, {0, 14, 4}};
    return device.CreateVertexDeclaration(elements, 4);
}

void WaterRenderInterface::SetTransforms(GraphicsShader2& shader, const RenderablePass& pass,
                                         const GraphicsSceneRenderer& renderer)
{
    const Names& names = GetNames();
    // The screen matrix is the renderer's world-to-screen matrix times this region-to-scene one.
    const Mat4 objectToScene = Mat4::FromCoords(pass.regionToScene);
    shader.SetFloat4x4(names.objectToWorld, 0, objectToScene);
    shader.SetFloat4x4(names.objectToScreen, 0, renderer.GetWorldToScreenMatrix() * objectToScene);
}

void WaterRenderInterface::Initialize(RenderDevice* device)
{
    // Destroy runs first, so a second Initialize gives the old declaration back to the old device.
    Destroy();
    device_ = device;
    // With a null device, there is no declaration.
    declaration_ = device_ != nullptr ? CreateVertexDeclaration(*device_) : nullptr;
}

void WaterRenderInterface::Destroy()
{
    if (device_ != nullptr && declaration_ != nullptr)
        device_->DestroyVertexDeclaration(declaration_);
    declaration_ = nullptr;
    // With the list empty, GetNumRenderPasses reports 0 until the next Update.
    visible_.clear();
}

bool WaterRenderInterface::Update(const IntVec3& regionOffset, const Frustum& frustum)
{
    regionOffset_ = regionOffset;
    visible_.clear();
    water_.GetBlocksInFrustum(visible_, &frustum, 1);
    // With nothing visible, bounds_ keeps its previous value.
    if (visible_.empty())
        return false;
    constexpr float kHuge = std::numeric_limits<float>::infinity();
    Vec3 low(kHuge, kHuge, kHuge);
    Vec3 high(-kHuge, -kHuge, -kHuge);
    for (const WaterElement* element : visible_) {
        const ABBox& box = element->GetBoundingBox();
        low = Min(low, box.center - box.extents);
        high = Max(high, box.center + box.extents);
    }
    // Boxes centred at (0, 0, 0) and (4, 0, 0), each with extents (1, 1, 1), give low (-1, -1, -1)
    // and high (5, 1, 1): centre (2, 0, 0), extents (3, 1, 1).
    bounds_ = ABBox((low + high) * 0.5f, (high - low) * 0.5f);
    StortElementList();
    return true;
}

void WaterRenderInterface::StortElementList()
{
    // Insertion sort: the list arrives nearly in order of types from frame to frame, and runs of
    // one type must keep their order.
    for (std::size_t i = 1; i < visible_.size(); ++i) {
        WaterElement* element = visible_[i];
        std::size_t j = i;
        // Types are ordered by pointer. The strict comparison never moves an element past an equal
        // one, so each type's elements keep their arrival order.
        for (; j > 0 && element->GetWaterType() < visible_[j - 1]->GetWaterType(); --j)
            visible_[j] = visible_[j - 1];
        visible_[j] = element;
    }
}

int WaterRenderInterface::GetNumRenderPasses(const Name&, RenderGenerationId)
{
    // No passes at all when nothing is visible.
    return visible_.empty() ? 0 : NUM_PASSES;
}

GraphicsShader2* WaterRenderInterface::GetShader2(int pass, const Name&)
{
    // Passes numbered up to and including the path segments use the water shader; later ones use
    // the waves shader.
    return pass <= PASS_PATH_SEGMENTS ? water_.GetWaterShader() : water_.GetWavesShader();
}

const Name& WaterRenderInterface::GetShaderStyle(int pass, const Name& style, RenderGenerationId)
{
    const Names& names = GetNames();
    // Any style other than emissive is returned unchanged.
    if (style != names.emissive)
        return style;
    const bool reflections = ReflectionsEnabled();
    switch (pass) {
    case PASS_LAYER_BLOCKS:
        return reflections ? names.blockReflectStyle : names.blockStyle;
    case PASS_PATH_SEGMENTS:
        return reflections ? names.pathReflectStyle : names.pathStyle;
    default:
        // The wave passes are counted from PASS_WAVES_WAKE.
        return water_.GetWavesStyle(static_cast<unsigned int>(pass - PASS_WAVES_WAKE));
    }
}

void WaterRenderInterface::RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas&,
                                      const GraphicsSceneRenderer& renderer)
{
    const Names& names = GetNames();
    // Only the emissive and fog styles draw anything.
    if (style != names.emissive && style != names.fog)
        return;
    RenderVisibleElements(pass, style, renderer);
}

void WaterRenderInterface::RenderVisibleElements(const RenderablePass& pass, const Name& style,
                                                 const GraphicsSceneRenderer& renderer)
{
    // A shader carried by the pass wins over the one for its pass number.
    GraphicsShader2* shader = pass.shader != nullptr ? pass.shader : GetShader2(pass.pass, style);
    if (shader == nullptr || device_ == nullptr)
        return;
    shader->Begin();
    SetTransforms(*shader, pass, renderer);
    switch (pass.pass) {
    case PASS_LAYER_BLOCKS:
        RenderElements(*shader, WaterElement::ELEMENT_LAYER_BLOCK, ReflectionsEnabled());
        break;
    case PASS_PATH_SEGMENTS:
        RenderElements(*shader, WaterElement::ELEMENT_PATH_SEGMENT, ReflectionsEnabled());
        break;
    default:
        // The fog lies on the water's surface, not on the waves drawn over it.
        if (style != GetNames().fog)
            RenderWaveElements(static_cast<unsigned int>(pass.pass - PASS_WAVES_WAKE));
        break;
    }
    shader->End();
}

void WaterRenderInterface::RenderElements(GraphicsShader2& shader, WaterElement::ElementType type, bool reflections)
{
    const Names& names = GetNames();
    shader.Begin();
    device_->SetVertexDeclaration(declaration_);
    // Layer blocks and path segments both draw through the block index buffer.
    device_->SetIndexBuffer(water_.GetBlockIndexBuffer());
    // Nothing is set before the first element: it always starts a run.
    bool first = true;
    const WaterType* runType = nullptr;
    const RenderTexture* runReflection = nullptr;
    const RenderVertexBuffer* boundBuffer = nullptr;
    for (const WaterElement* element : visible_) {
        if (element->GetElementType() != type)
            continue;
        const RenderTexture* reflection = reflections ? ReflectionTexture(*element) : nullptr;
        // The list is sorted by type, so a run of one type stays together unless its elements'
        // reflection textures differ.
        if (first || element->GetWaterType() != runType || reflection != runReflection) {
            first = false;
            runType = element->GetWaterType();
            runReflection = reflection;
            shader.End();
            shader.Begin();
            if (runType != nullptr)
                runType->SetShaderParams(shader, regionOffset_);
            shader.SetTexture(names.reflectTexture, 0, reflection);
            shader.Render("Water");
        }
        // The buffer is bound again only when it changes, so elements that share one buffer bind
        // it once.
        if (element->GetVertexBuffer() != boundBuffer) {
            boundBuffer = element->GetVertexBuffer();
            device_->SetVertexBuffer(0, element->GetVertexBuffer(), 0, sizeof(WaterVertex));
        }
        element->Render(*device_, 0);
    }
    shader.End();
}

void WaterRenderInterface::RenderWaveElements(unsigned int wavePass)
{
    GraphicsShader2* shader = water_.GetWavesShader();
    if (shader == nullptr)
        return;
    // Wave segments draw through the waves index buffer instead.
    device_->SetIndexBuffer(water_.GetWavesIndexBuffer());
    device_->SetVertexDeclaration(declaration_);
    shader->Begin();
    const GraphicsTexture* texture = water_.GetWavesTexture(wavePass);
    // With no wave texture, a null texture is bound.
    shader->SetTexture(GetNames().baseTexture, 0, texture != nullptr ? texture->GetTexture() : nullptr);
    shader->Render("WaveElements");
    const RenderVertexBuffer* boundBuffer = nullptr;
    for (const WaterElement* element : visible_) {
        if (element->GetElementType() != WaterElement::ELEMENT_WAVE_SEGMENT)
            continue;
        if (element->GetVertexBuffer() != boundBuffer) {
            boundBuffer = element->GetVertexBuffer();
            device_->SetVertexBuffer(0, element->GetVertexBuffer(), 0, sizeof(WaterVertex));
        }
        // Each element gets the wave pass index so it can draw that pass.
        element->Render(*device_, wavePass);
    }
    shader->End();
}

void WaterRenderInterface::LogInfo()
{
    LogMessage(LOG_INFO, "WaterRenderInterface");
    water_.LogInfo();
}

} // namespace GAME
