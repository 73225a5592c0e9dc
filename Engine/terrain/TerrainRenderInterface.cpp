#include "terrain/TerrainRenderInterface.h"

#include "core/objects/Name.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainBlock.h"
#include "terrain/TerrainType.h"

#include <cstdio>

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

constexpr unsigned int kGroundVertexBytes = Terrain::kVertexSize;
constexpr unsigned int kBladeVertexBytes = TerrainBlock::kBladeVertexBytes;
constexpr unsigned int kDisplacementVertexBytes = TerrainBlock::kDisplacementVertexBytes;

} // namespace

template <class Shows>
unsigned int TerrainRenderInterface::WriteCells(const TerrainBlock& block, std::uint32_t* out, Shows shows) const
{
    const unsigned int numX = terrain_->GetNumXSamples();
    const unsigned int cellsX = numX - 1;
    const std::vector<Terrain::Sample>& samples = terrain_->GetSamples();
    const unsigned int x0 = TerrainBase::kBlockCells * block.GetBlockX();
    const unsigned int z0 = TerrainBase::kBlockCells * block.GetBlockY();
    // A block of n samples along an axis has n - 1 cells.
    const unsigned int x1 = x0 + block.GetNumXSamples() - 1;
    const unsigned int z1 = z0 + block.GetNumYSamples() - 1;
    std::uint32_t* const start = out;
    for (unsigned int z = z0; z < z1; ++z) {
        const std::uint32_t row = z * numX;
        const std::size_t cellRow = std::size_t(z) * cellsX;
        for (unsigned int x = x0; x < x1; ++x) {
            if (samples[row + x].invisible != 0 || !shows(cellRow + x))
                continue;
            out = WriteCell(out, row + x, numX);
        }
    }
    return unsigned(out - start);
}

unsigned int TerrainRenderInterface::WriteSolidIndices(const TerrainBlock& block, std::uint32_t* out) const
{
    return WriteCells(block, out, [](std::size_t) { return true; });
}

unsigned int TerrainRenderInterface::WriteLayerIndices(const TerrainBlock& block, unsigned int layer,
                                                       std::uint32_t* out) const
{
    const std::uint32_t* coverage = terrain_->GetTerrainLayer(layer).visibility.data();
    return WriteCells(block, out, [coverage](std::size_t cell) { return coverage[cell] > Terrain::LAYER_CLEAR; });
}

bool TerrainRenderInterface::CanDrawGround(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer) const
{
    return renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_TERRAIN) && canvas.GetRenderDevice() != nullptr &&
           canvas.GetDynamicIndexBuffer() != nullptr && terrain_->GetVertexBuffer() != nullptr &&
           terrain_->GetVertexDeclaration() != nullptr && GetLayerShader() != nullptr &&
           terrain_->GetNumXSamples() > 1 && terrain_->GetNumYSamples() > 1;
}

void TerrainRenderInterface::BindGround(GraphicsCanvas& canvas) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    device->SetVertexBuffer(0, terrain_->GetVertexBuffer(), 0, kGroundVertexBytes);
    device->SetVertexDeclaration(terrain_->GetVertexDeclaration());
}

void TerrainRenderInterface::RenderGroundSolid(const Name& style, GraphicsCanvas& canvas,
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

void TerrainRenderInterface::RenderGround(const Name& style, GraphicsCanvas& canvas,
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
        GetBlocksInLayer(layer, blocks, pass.sphere);
        if (blocks.empty())
            continue;
        const TerrainType* type = terrain_->GetLayerTerrainType(layer);
        DrawBlocks(
            indices, blocks,
            [&](const TerrainBlock& block, std::uint32_t* out) { return WriteLayerIndices(block, layer, out); },
            [&](unsigned int triangles) {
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

void TerrainRenderInterface::RenderGrass(const Name& style, GraphicsCanvas& canvas,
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
            device->SetVertexBuffer(0, grass->geometry.blades, 0, kBladeVertexBytes);
            device->SetVertexBuffer(1, grass->geometry.displacements, 0, kDisplacementVertexBytes);
            device->DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, grass->numBlades * 4,
                                         grass->numBlades * 2, 0);
        }
        shader->End();
    }
    shader->End();
}

void TerrainRenderInterface::GetBlocksInLayer(unsigned int layer, std::vector<TerrainBlock*>& out,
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

void TerrainRenderInterface::DrawLayerCountLabels(const Coords& coords)
{
    DebugRenderManager* debug = DebugRenderManager::Get();
    if (debug == nullptr || terrain_->GetNumXSamples() < 2 || terrain_->GetNumYSamples() < 2)
        return;
    const unsigned int layers = terrain_->GetNumTextureLayers();
    for (const TerrainBlock* block : GetBlocks()) {
        const unsigned int x0 = TerrainBase::kBlockCells * block->GetBlockX();
        const unsigned int z0 = TerrainBase::kBlockCells * block->GetBlockY();
        for (unsigned int z = z0; z + 1 < z0 + block->GetNumYSamples(); ++z) {
            for (unsigned int x = x0; x + 1 < x0 + block->GetNumXSamples(); ++x) {
                int count = 0;
                for (unsigned int layer = 0; layer < layers; ++layer)
                    count += terrain_->GetLayerVisibility(layer, x, z) >= Terrain::LAYER_PARTIAL ? 1 : 0;
                char text[16];
                std::snprintf(text, sizeof(text), "%d", count);
                const Vec3 at(float(x), terrain_->GetHeight(x, z), float(z));
                debug->RenderText(text, terrain_->GetRegion(), coords.TransformPoint(at), Color(1.0f, 1.0f, 1.0f, 1.0f));
            }
        }
    }
}

} // namespace GAME
