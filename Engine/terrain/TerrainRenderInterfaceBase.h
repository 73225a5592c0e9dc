#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/IntVec3.h"
#include "core/math/Sphere.h"
#include "core/system/Log.h"
#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/scene/GraphicsRenderable.h"
#include "terrain/TerrainBlock.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace GAME {

class GraphicsShader2;
class RenderVertexDeclaration;
class TerrainBase;
class TerrainObject;

// What draws a terrain: each frame the terrain's scene adding hands it the objects the view
// sees, and it offers the scene renderer three passes over the visible blocks: a solid depth pass
// of the ground ("TerrainGroundSolid"), one blended pass per texture layer over the cells the
// layer covers ("TerrainGround"), and grass ("TerrainGrass"). Triangles are generated every
// frame into the canvas's dynamic index buffer, cell by cell, over the terrain's own vertex
// buffer; blocks that need more indices than the buffer holds are drawn in several batches.
//
// The passes are the same for every kind of terrain: the ground from the terrain's vertex
// buffer, the layers with their terrain types and opacity textures, grass from the blocks' grass
// buffers with the terrain's grass index buffer. The kinds say only which cells show, in the
// solid pass and in a layer's pass. Each terrain owns its interface and outlives it.
//
// Threads: main thread only (scene adding and scene rendering).
class GAME_API TerrainRenderInterfaceBase : public GraphicsRenderable {
public:
    enum Pass : int {
        PASS_GROUND_SOLID = 0,
        PASS_GROUND = 1,
        PASS_GRASS = 2,
    };
    // Cells per block and indices per cell: the most one block can add to a pass.
    static constexpr unsigned int kIndicesPerCell = 6;
    static constexpr unsigned int kMaxIndicesPerBlock = 81 * kIndicesPerCell;
    static constexpr const char* kLowQualityShaderFile = "Shaders\\Terrain\\TerrainLowQuality.ssh";
    static constexpr const char* kStandardShaderFile = "Shaders\\Terrain\\TerrainStandard.ssh";
    static constexpr const char* kGrassShaderFile = "Shaders\\Grass.ssh";
    static constexpr const char* kLockFailedMessage = "Couldn't lock index buffer for rendering";

    // Makes the grass vertex declaration and loads the shaders (grass, low quality, standard)
    // through the engine's graphics engine, when there is one. The terrain it draws may be null
    // (nothing is drawn).
    explicit TerrainRenderInterfaceBase(TerrainBase* terrain);
    virtual ~TerrainRenderInterfaceBase();
    TerrainRenderInterfaceBase(const TerrainRenderInterfaceBase&) = delete;
    TerrainRenderInterfaceBase& operator=(const TerrainRenderInterfaceBase&) = delete;

    // The frame's visible objects: the blocks among them are prepared and kept, and the bounds
    // grow around every one. Picks the layer shader for the engine's terrain quality.
    void Update(const IntVec3& worldOffset, const Frustum& frustum, const std::vector<TerrainObject*>& objects);
    GraphicsShader2* GetLayerShader() const { return layerShader_; }
    bool LowQuality() const { return lowQuality_; }
    const std::vector<TerrainBlock*>& GetBlocks() const { return blocks_; }
    const IntVec3& GetWorldOffset() const { return worldOffset_; }
    RenderVertexDeclaration* GetGrassVertexDeclaration() const { return grassDeclaration_; }

    // GraphicsRenderable.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) override;
    ABBox GetRenderPassBoundingBox() override { return bounds_; }
    int GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation) override;
    GraphicsShader2* GetShader2(int pass, const Name& style) override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation) override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) override { return nullptr; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override;
    void LogInfo() override;

    // An editor aid: the number of layers showing in each cell, printed at its first sample.
    virtual void DrawLayerCountLabels(const Coords& coords) {}

    // The indices of a block's visible cells (at most kMaxIndicesPerBlock); in a layer's pass
    // only the cells the layer shows in. Returns how many were written.
    virtual unsigned int WriteSolidIndices(const TerrainBlock& block, std::uint32_t* out) const = 0;
    virtual unsigned int WriteLayerIndices(const TerrainBlock& block, unsigned int layer, std::uint32_t* out) const = 0;

    // The parameter value "textureOffset" takes for a world offset: the offset modulo 10 (with
    // the dividend's sign) in tenths, so that the ground texture's tiling runs on over regions.
    static float GetTextureOffset(std::int32_t worldOffset) { return float(worldOffset % 10) * 0.1f; }

    // The style table every terrain drawing shares (the interfaces, plugs and tiles). The solid
    // pass maps the lit styles to the depth or the shadow filter, depending on which of the two
    // the quality folds the ambient light into, keeps the fog and drops the rest; the layer
    // passes drop the fog and keep the rest.
    static const Name& GetSolidPassStyle(const Name& style, bool lowQuality);
    static const Name& GetLayerPassStyle(const Name& style);
    static bool IsFogStyle(const Name& style);
    static bool IsReflectionStyle(const Name& style);

protected:
    TerrainBase* GetDrawnTerrain() const { return terrain_; }
    // Whether a layer without a terrain type is drawn in the layer pass (with the parameters the
    // shader had).
    virtual bool DrawsLayersWithoutType() const = 0;
    // The frame's blocks that hold the layer and touch the sphere (any block for a sphere of no
    // radius), each prepared for drawing.
    void GetBlocksInLayer(unsigned int layer, std::vector<TerrainBlock*>& out, const Sphere& sphere) const;
    // Calls shows(x, z) for each cell of the block whose first sample is (x, z) and writes the
    // cells it lets through, in rows of `rowLength` samples. Returns how many indices were
    // written.
    template <class Shows>
    static unsigned int WriteCells(const TerrainBlock& block, std::uint32_t rowLength, std::uint32_t* out, Shows shows);

    // Whether the pass's culling sphere leaves the block out.
    static bool IsCulled(const TerrainBlock& block, const Sphere& sphere);
    // "objectToRegionMatrix", "objectToScreenMatrix" and "regionToSceneOffset".
    static void SetSharedParameters(GraphicsShader2& shader, const RenderablePass& pass,
                                    const GraphicsSceneRenderer& renderer);
    // Fills the canvas's dynamic index buffer with the cells of the blocks that `add` writes, as
    // many blocks at a time as the buffer holds, and calls draw(primitives) after each batch that
    // made triangles. `add(block, indices)` writes at most kMaxIndicesPerBlock indices and
    // returns how many. False (logged) when the buffer cannot be locked; batches drawn before
    // that stay drawn.
    template <class Add, class Draw>
    static bool DrawBlocks(RenderDynamicIndexBuffer& buffer, const std::vector<TerrainBlock*>& blocks, Add add,
                           Draw draw);
    // The two triangles (d, c, a) and (a, b, d) of the cell whose first sample is a, in rows of
    // `rowLength` samples.
    static std::uint32_t* WriteCell(std::uint32_t* out, std::uint32_t a, std::uint32_t rowLength)
    {
        const std::uint32_t b = a + 1;
        const std::uint32_t c = a + rowLength;
        const std::uint32_t d = c + 1;
        out[0] = d;
        out[1] = c;
        out[2] = a;
        out[3] = a;
        out[4] = b;
        out[5] = d;
        return out + kIndicesPerCell;
    }

private:
    void RenderGroundSolid(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer, const RenderablePass& pass);
    void RenderGround(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer, const RenderablePass& pass,
                      bool reverse);
    void RenderGrass(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer, const RenderablePass& pass);
    // The terrain's geometry is there and the renderer draws terrain.
    bool CanDrawGround(GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer) const;
    void BindGround(GraphicsCanvas& canvas) const;

    TerrainBase* terrain_; // not owned: the terrain owns this
    bool lowQuality_ = false;
    IntVec3 worldOffset_;
    std::vector<TerrainBlock*> blocks_; // not owned: the terrain's
    ABBox bounds_;
    RenderVertexDeclaration* grassDeclaration_ = nullptr; // owned through the device
    GraphicsShader2* lowQualityShader_ = nullptr;         // counted with the graphics engine
    GraphicsShader2* standardShader_ = nullptr;           // counted with the graphics engine
    GraphicsShader2* layerShader_ = nullptr;              // one of the two above
    GraphicsShader2* grassShader_ = nullptr;              // counted with the graphics engine
};

template <class Shows>
unsigned int TerrainRenderInterfaceBase::WriteCells(const TerrainBlock& block, std::uint32_t rowLength,
                                                    std::uint32_t* out, Shows shows)
{
    const unsigned int x0 = TerrainBase::kBlockCells * block.GetBlockX();
    const unsigned int z0 = TerrainBase::kBlockCells * block.GetBlockY();
    // A block of n samples along an axis has n - 1 cells.
    const unsigned int x1 = x0 + block.GetNumXSamples() - 1;
    const unsigned int z1 = z0 + block.GetNumYSamples() - 1;
    std::uint32_t* const start = out;
    for (unsigned int z = z0; z < z1; ++z) {
        for (unsigned int x = x0; x < x1; ++x) {
            if (shows(x, z))
                out = WriteCell(out, z * rowLength + x, rowLength);
        }
    }
    return unsigned(out - start);
}

template <class Add, class Draw>
bool TerrainRenderInterfaceBase::DrawBlocks(RenderDynamicIndexBuffer& buffer, const std::vector<TerrainBlock*>& blocks,
                                            Add add, Draw draw)
{
    const std::size_t perBatch = std::max<std::size_t>(buffer.GetCount() / kMaxIndicesPerBlock, 1);
    for (std::size_t first = 0; first < blocks.size(); first += perBatch) {
        const std::size_t count = std::min(perBatch, blocks.size() - first);
        std::uint32_t* const indices = buffer.Lock(unsigned(count * kMaxIndicesPerBlock));
        if (indices == nullptr) {
            LogMessage(LOG_WARNING, "%s", kLockFailedMessage);
            return false;
        }
        unsigned int written = 0;
        for (std::size_t i = first; i < first + count; ++i)
            written += add(*blocks[i], indices + written);
        buffer.Unlock();
        if (written > 0)
            draw(written / 3);
    }
    return true;
}

} // namespace GAME
