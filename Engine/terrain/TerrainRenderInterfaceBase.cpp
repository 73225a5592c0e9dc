/*
 * Carries out the terrain's three render passes for the scene renderer. Update stores the frame's
 * blocks, bounds and quality, and RenderPass then draws the solid ground, the per-layer ground and
 * the grass. Ground indices are generated each frame by the subclass's WriteSolidIndices and
 * WriteLayerIndices through DrawBlocks, over the terrain's vertex buffer. Grass uses each block's
 * own buffers with the terrain's grass index buffer. Shaders and the grass vertex declaration are
 * made in the constructor and released in the destructor; the style helpers map a scene style to
 * the style each pass's shader uses.
 */
#include "terrain/TerrainRenderInterfaceBase.h"

#include "core/Engine.h"
#include "core/math/Mat4.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainBlock.h"
#include "terrain/TerrainType.h"

#include <limits>

namespace GAME {

namespace {

// Null when there is no engine; the constructor, destructor and Update each check for this, so
// they still run without graphics.
GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

GraphicsShader2* LoadShader(GraphicsEngine& graphics, const char* name)
{
    // The names are written as the data has them; the file system's form is the converted one.
    return graphics.LoadShader2(FileSystem::ConvertFileName(name));
}

// Built once, on the first call of Styles(); the style functions return references into it, which
// stay valid because the object is a function-local static.
struct StyleNames {
    Name depth = Name::Create("depthStyle");
    Name dLightDiffuseAmbient = Name::Create("dLightDiffuseAmbientStyle");
    Name pLightDiffuseAmbient = Name::Create("pLightDiffuseAmbientStyle");
    Name ambientLight = Name::Create("ambientLightStyle");
    Name dLightDiffuse = Name::Create("dLightDiffuseStyle");
    Name pLightDiffuse = Name::Create("pLightDiffuseStyle");
    Name dShadowFilter = Name::Create("dShadowFilterStyle");
    Name pShadowFilter = Name::Create("pShadowFilterStyle");
    Name fog = Name::Create("fogStyle");
    Name reflection = Name::Create("reflectionStyle");
    Name none = Name::Create("None");
};

const StyleNames& Styles()
{
    static const StyleNames names;
    return names;
}

// Like StyleNames, each parameter name set is held as a function-local static by the function that
// uses it, so the names are created once, on first use.
struct GroundParameterNames {
    Name textureOffset = Name::Create("textureOffset");
    Name textureScale = Name::Create("textureScale");
    Name opacityTexture = Name::Create("opacityTexture");
};

struct GrassParameterNames {
    Name objectToWorld = Name::Create("objectToWorldMatrix");
    Name objectToScreen = Name::Create("objectToScreenMatrix");
    Name terrainOffset = Name::Create("terrainOffset");
};

struct SharedParameterNames {
    Name objectToRegion = Name::Create("objectToRegionMatrix");
    Name objectToScreen = Name::Create("objectToScreenMatrix");
    Name regionToSceneOffset = Name::Create("regionToSceneOffset");
};

} // namespace

// The solid pass's style for a scene style: the lit styles draw the depth, or filter the shadows,
// depending on which of the two the quality folds the ambient light into.
const Name& TerrainRenderInterfaceBase::GetSolidPassStyle(const Name& style, bool lowQuality)
{
    const StyleNames& n = Styles();
    if (style == n.fog)
        return n.fog;
    // dLightDiffuseAmbientStyle maps to dShadowFilterStyle in low quality but to depthStyle in
    // standard quality, while dLightDiffuseStyle maps the opposite way; ambientLightStyle gives
    // depthStyle in both.
    if (lowQuality) {
        if (style == n.ambientLight || style == n.dLightDiffuse || style == n.pLightDiffuse)
            return n.depth;
        if (style == n.dLightDiffuseAmbient)
            return n.dShadowFilter;
        if (style == n.pLightDiffuseAmbient)
            return n.pShadowFilter;
        // Any other style, reflection included, maps to None here.
        return n.none;
    }
    if (style == n.dLightDiffuseAmbient || style == n.pLightDiffuseAmbient || style == n.ambientLight)
        return n.depth;
    if (style == n.dLightDiffuse)
        return n.dShadowFilter;
    if (style == n.pLightDiffuse)
        return n.pShadowFilter;
    return n.none;
}

const Name& TerrainRenderInterfaceBase::GetLayerPassStyle(const Name& style)
{
    // Fog is the only style the layer passes map to None; every other style is returned unchanged.
    return style == Styles().fog ? Styles().none : style;
}

bool TerrainRenderInterfaceBase::IsFogStyle(const Name& style)
{
    return style == Styles().fog;
}

bool TerrainRenderInterfaceBase::IsReflectionStyle(const Name& style)
{
    return style == Styles().reflection;
}

TerrainRenderInterfaceBase::TerrainRenderInterfaceBase(TerrainBase* terrain) : terrain_(terrain)
{
    // Without a graphics engine nothing is made and every pointer stays null; CanDrawGround and
    // RenderGrass check those pointers before drawing.
    GraphicsEngine* graphics = Graphics();
    if (graphics == nullptr)
        return;
    if (RenderDevice* device = graphics->GetRenderDevice()) {
        const VertexElement elements[4] = {{0, 0, 2}, {0, 1, 2}, {0, 4, 1}, {1, 7, 1}};
        // The declaration is made only when the device exists; RenderGrass does not draw without
        // it, and the destructor releases it through the device.
        grassDeclaration_ = device->CreateVertexDeclaration(elements, 4);
    }
    grassShader_ = LoadShader(*graphics, kGrassShaderFile);
    lowQualityShader_ = LoadShader(*graphics, kLowQualityShaderFile);
    standardShader_ = LoadShader(*graphics, kStandardShaderFile);
    // Until the first Update picks a shader by quality, the layer shader is the standard one.
    layerShader_ = standardShader_;
}

TerrainRenderInterfaceBase::~TerrainRenderInterfaceBase()
{
    GraphicsEngine* graphics = Graphics();
    if (graphics == nullptr)
        return;
    // layerShader_ is not unloaded on its own, because it only ever points at one of the two
    // ground shaders unloaded here.
    graphics->UnloadShader2(lowQualityShader_);
    graphics->UnloadShader2(standardShader_);
    graphics->UnloadShader2(grassShader_);
    RenderDevice* device = graphics->GetRenderDevice();
    if (device != nullptr && grassDeclaration_ != nullptr)
        device->DestroyVertexDeclaration(grassDeclaration_);
}

void TerrainRenderInterfaceBase::Update(const IntVec3& worldOffset, const Frustum& frustum,
                                        const std::vector<TerrainObject*>& objects)
{
    // Every member set here is replaced on each call, so the passes see only the objects from the
    // most recent Update.
    worldOffset_ = worldOffset;
    blocks_.clear();
    constexpr float kHuge = std::numeric_limits<float>::infinity();
    Vec3 low(kHuge, kHuge, kHuge);
    Vec3 high(-kHuge, -kHuge, -kHuge);
    for (TerrainObject* object : objects) {
        if (object == nullptr)
            continue;
        // Only blocks are kept for drawing, but every non-null object, block or not, widens the
        // bounds below.
        if (object->IsA(TerrainBlock::classInfo)) {
            auto* block = static_cast<TerrainBlock*>(object);
            block->PrepareGrass();
            blocks_.push_back(block);
        }
        const ABBox& box = object->GetBoundingBox();
        const Vec3 boxLow = box.center - box.extents;
        const Vec3 boxHigh = box.center + box.extents;
        low = Vec3(std::min(low.x, boxLow.x), std::min(low.y, boxLow.y), std::min(low.z, boxLow.z));
        high = Vec3(std::max(high.x, boxHigh.x), std::max(high.y, boxHigh.y), std::max(high.z, boxHigh.z));
    }
    // Without objects the bounds stay empty but finite, as the renderer needs them.
    bounds_ = low.x <= high.x ? ABBox((low + high) * 0.5f, (high - low) * 0.5f) : ABBox();

    GraphicsEngine* graphics = Graphics();
    // Quality is read again each frame, so a change in the engine's setting switches the layer
    // shader at the next Update.
    lowQuality_ = graphics != nullptr && graphics->UseLowQualityTerrain();
    layerShader_ = lowQuality_ ? lowQualityShader_ : standardShader_;

    // Nothing else asks for the shaders: until they are loaded the passes find no styles.
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    // Only the shader in use for layers and the grass shader are queued, at high priority; the
    // other ground shader is queued once the quality switches to it.
    for (const GraphicsShader2* shader : {layerShader_, grassShader_}) {
        if (loader != nullptr && shader != nullptr && shader->GetLoadedState() != Resource::LOADED)
            loader->EnqueueResource(shader, RESOURCE_PRIORITY_HIGH, true);
    }
}

int TerrainRenderInterfaceBase::GetNumRenderPasses(const Name& style, RenderGenerationId generation)
{
    // Three passes whenever any block was kept and none otherwise, whatever the style or
    // generation.
    return blocks_.empty() ? 0 : 3;
}

int TerrainRenderInterfaceBase::GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation)
{
    switch (pass) {
    // The values only order the passes among each other and among other renderables: solid ground
    // -1, layers 3, grass 1000.
    case PASS_GROUND_SOLID: return -1;
    case PASS_GROUND: return 3;
    case PASS_GRASS: return 1000;
    default: return 0;
    }
}

GraphicsShader2* TerrainRenderInterfaceBase::GetShader2(int pass, const Name& style)
{
    switch (pass) {
    case PASS_GROUND_SOLID:
    // Both ground passes use the shader picked by quality; they differ only in the style that
    // GetShaderStyle chooses.
    case PASS_GROUND: return layerShader_;
    case PASS_GRASS: return grassShader_;
    default: return nullptr;
    }
}

const Name& TerrainRenderInterfaceBase::GetShaderStyle(int pass, const Name& style, RenderGenerationId generation)
{
    if (pass == PASS_GROUND_SOLID)
        return GetSolidPassStyle(style, lowQuality_);
    if (pass == PASS_GROUND)
        return GetLayerPassStyle(style);
    return style;
}

void TerrainRenderInterfaceBase::RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                                            const GraphicsSceneRenderer& renderer)
{
    switch (pass.pass) {
    case PASS_GROUND_SOLID:
        RenderGroundSolid(canvas, renderer, pass);
        break;
    case PASS_GROUND:
        // reverse is true for every style except reflection. With it set the layers are drawn from
        // the last index down to 0; for reflection they go from 0 up.
        RenderGround(canvas, renderer, pass, !(style == Styles().reflection));
        break;
    case PASS_GRASS:
        // Map images show the ground without grass.
        if (gEngine == nullptr || !gEngine->IsMapRendering())
            RenderGrass(canvas, renderer, pass);
        break;
    default:
        break;
    }
}

bool TerrainRenderInterfaceBase::CanDrawGround(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer) const
{
    // Two or more samples per axis are required because RenderGround divides by numX - 1 and numY
    // - 1 for the texture scale.
    return terrain_ != nullptr && renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_TERRAIN) &&
           canvas.GetRenderDevice() != nullptr && canvas.GetDynamicIndexBuffer() != nullptr &&
           terrain_->GetVertexBuffer() != nullptr && terrain_->GetVertexDeclaration() != nullptr &&
           layerShader_ != nullptr && terrain_->GetNumXSamples() > 1 && terrain_->GetNumYSamples() > 1;
}

void TerrainRenderInterfaceBase::BindGround(GraphicsCanvas& canvas) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    // The vertices are read at stride kVertexSize, and the indices from WriteCell address them
    // directly as z * rowLength + x.
    device->SetVertexBuffer(0, terrain_->GetVertexBuffer(), 0, TerrainBase::kVertexSize);
    device->SetVertexDeclaration(terrain_->GetVertexDeclaration());
}

void TerrainRenderInterfaceBase::RenderGroundSolid(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer,
                                                   const RenderablePass& pass)
{
    if (!CanDrawGround(canvas, renderer))
        return;
    RenderDynamicIndexBuffer& indices = *canvas.GetDynamicIndexBuffer();
    // Draw is given the whole grid's vertex count, since a block's cell indices can reach any
    // sample of the terrain.
    const unsigned int vertices = terrain_->GetNumXSamples() * terrain_->GetNumYSamples();
    BindGround(canvas);
    GraphicsShader2& shader = *layerShader_;
    shader.Begin();
    SetSharedParameters(shader, pass, renderer);
    shader.Render("TerrainGroundSolid");
    DrawBlocks(
        indices, blocks_,
        [&](const TerrainBlock& block, std::uint32_t* out) {
            // Culling happens per block inside add: a culled block writes 0 indices, and a batch
            // that wrote nothing is not drawn.
            return IsCulled(block, pass.sphere) ? 0u : WriteSolidIndices(block, out);
        },
        [&](unsigned int triangles) {
            indices.Bind();
            // triangles comes from DrawBlocks as written / 3; for example, 486 indices give 162
            // triangles.
            indices.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, vertices, triangles);
        });
    shader.End();
}

void TerrainRenderInterfaceBase::RenderGround(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer,
                                              const RenderablePass& pass, bool reverse)
{
    if (!CanDrawGround(canvas, renderer))
        return;
    static const GroundParameterNames names;
    RenderDynamicIndexBuffer& indices = *canvas.GetDynamicIndexBuffer();
    const unsigned int numX = terrain_->GetNumXSamples();
    const unsigned int numY = terrain_->GetNumYSamples();
    BindGround(canvas);
    GraphicsShader2& shader = *layerShader_;
    shader.Begin();
    SetSharedParameters(shader, pass, renderer);
    shader.SetFloat2(names.textureOffset, 0, GetTextureOffset(worldOffset_.x), GetTextureOffset(worldOffset_.z));
    // With 65 samples along an axis the scale is 1/64, which maps the grid's 64 cells onto the
    // range 0 to 1.
    shader.SetFloat2(names.textureScale, 0, 1.0f / float(numX - 1), 1.0f / float(numY - 1));

    const unsigned int layers = terrain_->GetNumTextureLayers();
    std::vector<TerrainBlock*> blocks;
    for (unsigned int i = 0; i < layers; ++i) {
        // With 4 layers and reverse set, i = 0..3 visits layers 3, 2, 1, 0.
        const unsigned int layer = reverse ? layers - 1 - i : i;
        const TerrainType* type = terrain_->GetLayerTerrainType(layer);
        if (type == nullptr && !DrawsLayersWithoutType())
            continue;
        // blocks is reused across layers, and GetBlocksInLayer clears it first. Here culling
        // happens before batching, unlike the solid pass.
        GetBlocksInLayer(layer, blocks, pass.sphere);
        if (blocks.empty())
            continue;
        DrawBlocks(
            indices, blocks,
            [&](const TerrainBlock& block, std::uint32_t* out) { return WriteLayerIndices(block, layer, out); },
            [&](unsigned int triangles) {
                // Begin and End are repeated for each batch, inside the outer Begin that set the
                // shared parameters, so that the layer's type parameters and opacity texture are
                // set for every draw.
                shader.Begin();
                if (type != nullptr)
                    type->SetShaderParams(&shader, 0);
                shader.SetTexture(names.opacityTexture, 0, terrain_->GetLayerOpacityTexture(layer));
                shader.Render("TerrainGround");
                indices.Bind();
                indices.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, numX * numY, triangles);
                shader.End();
            });
    }
    shader.End();
}

void TerrainRenderInterfaceBase::RenderGrass(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer,
                                             const RenderablePass& pass)
{
    RenderDevice* device = canvas.GetRenderDevice();
    GraphicsShader2* shader = grassShader_;
    // Grass checks its own resources (the grass index buffer and declaration) rather than the
    // ground's vertex buffer, so it does not depend on CanDrawGround.
    if (terrain_ == nullptr || !renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_GRASS) || device == nullptr ||
        shader == nullptr || terrain_->GetGrassIndexBuffer() == nullptr || grassDeclaration_ == nullptr)
        return;
    static const GrassParameterNames names;
    device->SetIndexBuffer(terrain_->GetGrassIndexBuffer());
    device->SetVertexDeclaration(grassDeclaration_);
    shader->Begin();
    // These are the same matrices SetSharedParameters sets, but under the grass shader's parameter
    // names.
    const Mat4 objectToScene = Mat4::FromCoords(pass.regionToScene);
    shader->SetFloat4x4(names.objectToWorld, 0, objectToScene);
    shader->SetFloat4x4(names.objectToScreen, 0, renderer.GetWorldToScreenMatrix() * objectToScene);
    shader->SetFloat3(names.terrainOffset, 0, pass.regionToScene.origin);

    std::vector<TerrainBlock*> blocks;
    // Grass layers always go from first to last, whatever the style.
    for (unsigned int layer = 0; layer < terrain_->GetNumTextureLayers(); ++layer) {
        GetBlocksInLayer(layer, blocks, pass.sphere);
        if (blocks.empty())
            continue;
        shader->Begin();
        if (const TerrainType* type = terrain_->GetLayerTerrainType(layer))
            type->SetGrassShaderParams(shader);
        shader->Render("TerrainGrass");
        for (const TerrainBlock* block : blocks) {
            const TerrainBlock::GrassRecord* grass = block->GetGrassRecord(layer);
            // A block that holds the layer but has no grass record, or no blades, for it is
            // skipped.
            if (grass == nullptr || grass->numBlades == 0)
                continue;
            device->SetVertexBuffer(0, grass->geometry.blades, 0, TerrainBlock::kBladeVertexBytes);
            device->SetVertexBuffer(1, grass->geometry.displacements, 0, TerrainBlock::kDisplacementVertexBytes);
            // Each blade takes 4 vertices and 2 triangles: 10 blades give 40 vertices and 20
            // triangles.
            device->DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, grass->numBlades * 4,
                                         grass->numBlades * 2, 0);
        }
        shader->End();
    }
    shader->End();
}

void TerrainRenderInterfaceBase::GetBlocksInLayer(unsigned int layer, std::vector<TerrainBlock*>& out,
                                                  const Sphere& sphere) const
{
    out.clear();
    out.reserve(blocks_.size());
    for (TerrainBlock* block : blocks_) {
        if (IsCulled(*block, sphere))
            continue;
        // Blocks are prepared again here although Update already prepared every kept block; only
        // blocks that pass the cull are touched.
        block->PrepareGrass();
        if (block->HasLayer(layer))
            out.push_back(block);
    }
}

void TerrainRenderInterfaceBase::LogInfo()
{
    LogMessage(LOG_INFO, "TerrainRenderInterfaceBase:");
    LogMessage(LOG_INFO, "   num blocks: %u", unsigned(blocks_.size()));
    LogMessage(LOG_INFO, "   world offset: (%i, %i, %i)", worldOffset_.x, worldOffset_.y, worldOffset_.z);
    LogMessage(LOG_INFO, "   bounds origin: (%f, %f, %f)", double(bounds_.center.x), double(bounds_.center.y),
               double(bounds_.center.z));
    LogMessage(LOG_INFO, "   bounds extents: (%f, %f, %f)", double(bounds_.extents.x), double(bounds_.extents.y),
               double(bounds_.extents.z));
}

bool TerrainRenderInterfaceBase::IsCulled(const TerrainBlock& block, const Sphere& sphere)
{
    // A sphere of zero or negative radius culls nothing, so a pass without a culling sphere keeps
    // every block.
    return sphere.radius > 0.0f && !block.GetBoundingBox().IntersectsSphere(sphere);
}

void TerrainRenderInterfaceBase::SetSharedParameters(GraphicsShader2& shader, const RenderablePass& pass,
                                                     const GraphicsSceneRenderer& renderer)
{
    static const SharedParameterNames names;
    // The terrain's vertices are in its region's space: the object frame is the region's.
    const Mat4 objectToScene = Mat4::FromCoords(pass.regionToScene);
    shader.SetFloat4x4(names.objectToRegion, 0, objectToScene);
    // World-to-screen is applied after object-to-scene, so the region frame is placed in the scene
    // before projection.
    shader.SetFloat4x4(names.objectToScreen, 0, renderer.GetWorldToScreenMatrix() * objectToScene);
    shader.SetFloat3(names.regionToSceneOffset, 0, pass.regionToScene.origin);
}

} // namespace GAME
