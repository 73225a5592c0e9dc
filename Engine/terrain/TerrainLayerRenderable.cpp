/*
 * Draws a terrain object as ground in several passes. Pass 0 is a solid pass sorted at -1, and
 * each later pass blends one terrain layer sorted at 3; GetPassLayer maps a pass number to its
 * layer index, top layer first. RenderPass gets the layer shader from the terrain and opens its
 * own Begin/End level around each pass. Inside that level it sets the matrices and, for layer
 * passes, the layer's texture offset, scale, opacity texture and type parameters, then leaves
 * binding and drawing to the kind's DrawLayerGeometry.
 */
#include "terrain/TerrainLayerRenderable.h"

#include "core/math/Mat4.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainRenderInterfaceBase.h"
#include "terrain/TerrainType.h"
#include "world/regions/Region.h"

namespace GAME {

namespace {

// The shader parameter names; held in a function-local static in RenderPass, so each Name is
// created once, on the first draw.
struct ParameterNames {
    Name objectToRegion = Name::Create("objectToRegionMatrix");
    Name objectToScreen = Name::Create("objectToScreenMatrix");
    Name regionToSceneOffset = Name::Create("regionToSceneOffset");
    Name textureOffset = Name::Create("textureOffset");
    Name textureScale = Name::Create("textureScale");
    Name opacityTexture = Name::Create("opacityTexture");
};

} // namespace

int TerrainLayerRenderable::GetNumRenderPasses(const Name& style, RenderGenerationId generation)
{
    const int layers = int(GetLayerRenderLayers().size());
    // With three layers a normal style gets four passes (solid plus three) and a reflection style
    // three; with no layers a reflection draws nothing.
    return TerrainRenderInterfaceBase::IsReflectionStyle(style) ? layers : layers + 1;
}

int TerrainLayerRenderable::GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation)
{
    return pass == 0 ? -1 : 3;
}

GraphicsShader2* TerrainLayerRenderable::GetShader2(int pass, const Name& style)
{
    const TerrainBase* terrain = GetLayerRenderTerrain();
    return terrain != nullptr ? terrain->GetLayerShader() : nullptr;
}

const Name& TerrainLayerRenderable::GetShaderStyle(int pass, const Name& style, RenderGenerationId generation)
{
    // Every layer pass uses the same layer style; only pass 0 picks a style.
    if (pass != 0)
        return TerrainRenderInterfaceBase::GetLayerPassStyle(style);
    const TerrainBase* terrain = GetLayerRenderTerrain();
    // With no terrain the solid style is taken as not low quality.
    const bool lowQuality = terrain != nullptr && terrain->LowQuality();
    const Name& solid = TerrainRenderInterfaceBase::GetSolidPassStyle(style, lowQuality);
    // A kind whose solid pass must not draw fog gets the layer-pass form of a fog solid style
    // instead.
    if (!DrawsFogInSolidPass() && TerrainRenderInterfaceBase::IsFogStyle(solid))
        return TerrainRenderInterfaceBase::GetLayerPassStyle(solid);
    return solid;
}

// With layers {5, 7, 9}, normal passes 1, 2, 3 give 9, 7, 5 and passes 0 and 4 give false;
// reflection passes 0, 1, 2 give 5, 7, 9 and pass 3 gives false.
bool TerrainLayerRenderable::GetPassLayer(int pass, bool reflection, const std::vector<unsigned int>& layers,
                                          unsigned int& layer)
{
    const std::size_t count = layers.size();
    if (pass < 0)
        return false;
    if (reflection) {
        if (std::size_t(pass) >= count)
            return false;
        layer = layers[std::size_t(pass)];
        return true;
    }
    // After the solid pass the layers run from the top down.
    if (pass == 0 || std::size_t(pass) > count)
        return false;
    layer = layers[count - std::size_t(pass)];
    return true;
}

void TerrainLayerRenderable::RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                                        const GraphicsSceneRenderer& renderer)
{
    TerrainBase* terrain = GetLayerRenderTerrain();
    RenderDevice* device = canvas.GetRenderDevice();
    GraphicsShader2* shader = terrain != nullptr ? terrain->GetLayerShader() : nullptr;
    if (device == nullptr || shader == nullptr)
        return;
    static const ParameterNames names;
    // Values set in a Begin level of our own end with it: set at the renderer's level they would
    // hold until it ends the shader, and the ground drawn after us with the same shader could not
    // set its own matrices.
    shader->Begin();
    // The object's frame in its region, carried into scene space by this pass's region transform;
    // this one matrix feeds both the screen product and objectToRegion.
    const Mat4 objectToScene = Mat4::FromCoords(pass.regionToScene * GetLayerRenderCoords());
    shader->SetFloat4x4(names.objectToScreen, 0, renderer.GetWorldToScreenMatrix() * objectToScene);
    shader->SetFloat4x4(names.objectToRegion, 0, objectToScene);
    shader->SetFloat3(names.regionToSceneOffset, 0, pass.regionToScene.origin);

    unsigned int layer = 0;
    // Pass 0 maps to no layer in normal styles, so it draws with the matrices alone and no layer
    // textures.
    if (GetPassLayer(pass.pass, TerrainRenderInterfaceBase::IsReflectionStyle(style), GetLayerRenderLayers(), layer)) {
        const Region* region = terrain->GetRegion();
        // Without a region the texture offset is computed from a zero offset.
        const IntVec3 offset = region != nullptr ? region->GetOffsetFromWorld() : IntVec3();
        shader->SetFloat2(names.textureOffset, 0, TerrainRenderInterfaceBase::GetTextureOffset(offset.x),
                          TerrainRenderInterfaceBase::GetTextureOffset(offset.z));
        const unsigned int numX = terrain->GetNumXSamples();
        const unsigned int numY = terrain->GetNumYSamples();
        // For 257 samples the scale is 1/256, so the last sample reaches texture coordinate 1;
        // fewer than two samples give 0 instead of dividing by zero.
        shader->SetFloat2(names.textureScale, 0, numX > 1 ? 1.0f / float(numX - 1) : 0.0f,
                          numY > 1 ? 1.0f / float(numY - 1) : 0.0f);
        shader->SetTexture(names.opacityTexture, 0, terrain->GetLayerOpacityTexture(layer));
        if (const TerrainType* type = terrain->GetLayerTerrainType(layer))
            type->SetShaderParams(shader, 0);
    }
    // Drawn while our Begin level is open, and End closes it before the next renderable.
    DrawLayerGeometry(*device, *shader);
    shader->End();
}

} // namespace GAME
