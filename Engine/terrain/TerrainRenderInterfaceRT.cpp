#include "terrain/TerrainRenderInterfaceRT.h"

#include "core/math/Mat4.h"
#include "core/objects/Name.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/TerrainBlock.h"
#include "terrain/TerrainRT.h"
#include "terrain/TerrainType.h"

namespace GAME {

namespace {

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

} // namespace

template <class Shows>
unsigned int TerrainRenderInterfaceRT::WriteCells(const TerrainBlock& block, std::uint32_t* out, Shows shows) const
{
    const unsigned int numX = terrain_->GetNumXSamples();
    const unsigned int x0 = TerrainBase::kBlockCells * block.GetBlockX();
    const unsigned int y0 = TerrainBase::kBlockCells * block.GetBlockY();
    // A block of n samples along an axis has n - 1 cells.
    const unsigned int x1 = x0 + block.GetNumXSamples() - 1;
    const unsigned int y1 = y0 + block.GetNumYSamples() - 1;
    std::uint32_t* const start = out;
    for (unsigned int y = y0; y < y1; ++y) {
        for (unsigned int x = x0; x < x1; ++x) {
            // The cell's first sample decides.
            if (terrain_->IsInvisible(int(x), int(y)) || !shows(x, y))
                continue;
            out = WriteCell(out, y * numX + x, numX);
        }
    }
    return unsigned(out - start);
}

unsigned int TerrainRenderInterfaceRT::WriteSolidIndices(const TerrainBlock& block, std::uint32_t* out) const
{
    return WriteCells(block, out, [](unsigned int, unsigned int) { return true; });
}

unsigned int TerrainRenderInterfaceRT::WriteLayerIndices(const TerrainBlock& block, unsigned int layer,
                                                         std::uint32_t* out) const
{
    return WriteCells(block, out,
                      [this, layer](unsigned int x, unsigned int y) { return terrain_->HasLayerBit(x, y, layer); });
}

bool TerrainRenderInterfaceRT::CanDrawGround(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer) const
{
    return renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_TERRAIN) && canvas.GetRenderDevice() != nullptr &&
           canvas.GetDynamicIndexBuffer() != nullptr && terrain_->GetVertexBuffer() != nullptr &&
           terrain_->GetVertexDeclaration() != nullptr && GetLayerShader() != nullptr &&
           terrain_->GetNumXSamples() > 1 && terrain_->GetNumYSamples() > 1;
}

void TerrainRenderInterfaceRT::BindGround(GraphicsCanvas& canvas) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    device->SetVertexBuffer(0, terrain_->GetVertexBuffer(), 0, TerrainRT::kVertexSize);
    device->SetVertexDeclaration(terrain_->GetVertexDeclaration());
}

void TerrainRenderInterfaceRT::RenderGroundSolid(const Name& style, GraphicsCanvas& canvas,
                                                 const GraphicsSceneRenderer& renderer, const RenderablePass& pass)
{
    if (!CanDrawGround(canvas, renderer))
        return;
    RenderDynamicIndexBuffer& indices = *canvas.GetDynamicIndexBuffer();
    const unsigned int vertices = terrain_->GetNumXSamples() * terrain_->GetNumYSamples();
    BindGround(canvas);
    GraphicsShader2& shader = *GetLayerShader();
    shader.Begin();
    SetSharedParameters(shader, pass, renderer);
    shader.Render("TerrainGroundSolid");
    DrawBlocks(
        indices, GetBlocks(),
        [&](const TerrainBlock& block, std::uint32_t* out) {
            return IsCulled(block, pass.sphere) ? 0u : WriteSolidIndices(block, out);
        },
        [&](unsigned int triangles) {
            indices.Bind();
            indices.Draw(RENDER_PRIMITIVE_TRIANGLE_LIST, vertices, triangles);
        });
    shader.End();
}

void TerrainRenderInterfaceRT::RenderGround(const Name& style, GraphicsCanvas& canvas,
                                            const GraphicsSceneRenderer& renderer, const RenderablePass& pass,
                                            bool reverse)
{
    if (!CanDrawGround(canvas, renderer))
        return;
    static const GroundParameterNames names;
    RenderDynamicIndexBuffer& indices = *canvas.GetDynamicIndexBuffer();
    const unsigned int numX = terrain_->GetNumXSamples();
    const unsigned int numY = terrain_->GetNumYSamples();
    BindGround(canvas);
    GraphicsShader2& shader = *GetLayerShader();
    shader.Begin();
    SetSharedParameters(shader, pass, renderer);
    shader.SetFloat2(names.textureOffset, 0, GetTextureOffset(GetWorldOffset().x), GetTextureOffset(GetWorldOffset().z));
    shader.SetFloat2(names.textureScale, 0, 1.0f / float(numX - 1), 1.0f / float(numY - 1));

    const unsigned int layers = terrain_->GetNumTextureLayers();
    std::vector<TerrainBlock*> blocks;
    for (unsigned int i = 0; i < layers; ++i) {
        const unsigned int layer = reverse ? layers - 1 - i : i;
        const TerrainType* type = terrain_->GetLayerTerrainType(layer);
        if (type == nullptr)
            continue;
        GetBlocksInLayer(layer, blocks, pass.sphere);
        if (blocks.empty())
            continue;
        DrawBlocks(
            indices, blocks,
            [&](const TerrainBlock& block, std::uint32_t* out) { return WriteLayerIndices(block, layer, out); },
            [&](unsigned int triangles) {
                shader.Begin();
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

void TerrainRenderInterfaceRT::RenderGrass(const Name& style, GraphicsCanvas& canvas,
                                           const GraphicsSceneRenderer& renderer, const RenderablePass& pass)
{
    RenderDevice* device = canvas.GetRenderDevice();
    GraphicsShader2* shader = GetGrassShader();
    if (!renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_GRASS) || device == nullptr || shader == nullptr ||
        terrain_->GetGrassIndexBuffer() == nullptr || GetGrassVertexDeclaration() == nullptr)
        return;
    static const GrassParameterNames names;
    device->SetIndexBuffer(terrain_->GetGrassIndexBuffer());
    device->SetVertexDeclaration(GetGrassVertexDeclaration());
    shader->Begin();
    const Mat4 objectToScene = Mat4::FromCoords(pass.regionToScene);
    shader->SetFloat4x4(names.objectToWorld, 0, objectToScene);
    shader->SetFloat4x4(names.objectToScreen, 0, renderer.GetWorldToScreenMatrix() * objectToScene);
    shader->SetFloat3(names.terrainOffset, 0, pass.regionToScene.origin);

    std::vector<TerrainBlock*> blocks;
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
            if (grass == nullptr || grass->numBlades == 0)
                continue;
            device->SetVertexBuffer(0, grass->geometry.blades, 0, TerrainBlock::kBladeVertexBytes);
            device->SetVertexBuffer(1, grass->geometry.displacements, 0, TerrainBlock::kDisplacementVertexBytes);
            device->DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, grass->numBlades * 4,
                                         grass->numBlades * 2, 0);
        }
        shader->End();
    }
    shader->End();
}

void TerrainRenderInterfaceRT::GetBlocksInLayer(unsigned int layer, std::vector<TerrainBlock*>& out,
                                                const Sphere& sphere)
{
    out.clear();
    out.reserve(GetBlocks().size());
    for (TerrainBlock* block : GetBlocks()) {
        if (IsCulled(*block, sphere))
            continue;
        block->PrepareGrass();
        if (block->HasLayer(layer))
            out.push_back(block);
    }
}

} // namespace GAME
