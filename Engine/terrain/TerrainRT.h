#pragma once

#include "core/EngineApi.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainGrassPool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class RenderIndexBuffer;
class TerrainRenderInterfaceRT;

// The terrain the game itself draws: read from the run-time form the editable terrain bakes
// into a level's ground chunk, it keeps only what drawing, picking, collision and grass need:
// final heights, per-sample layer bits, the layers with their per-cell opacity, and the plugs
// that seal the seams around tiles.
//
// Layer bits: B = L / 8 + 1 bytes per sample; bit 0 of byte 0 is set while the sample is
// visible, and layer i shows at the sample while bit (i + 1) % 8 of byte (i + 1) / 8 is set.
//
// Threads: Load runs on the level's loading thread, LoadRenderData there or on the main thread;
// everything else on the main thread once the level's post-load has started. No locks.
class GAME_API TerrainRT : public TerrainBase {
public:
    static constexpr std::uint32_t kFormVersion = 1;
    // Width and height of the texture of a layer without an opacity map.
    static constexpr int kOpaqueTextureSide = 8;

    struct Layer {
        TerrainType* terrainType = nullptr;       // owned; destroyed through the object manager
        RenderTexture* opacityTexture = nullptr;  // owned through the device
        std::vector<std::uint8_t> opacity;        // (X-1) * (Y-1) cells; none for layer 0
    };

    explicit TerrainRT(Region* region);
    ~TerrainRT() override;

    // The run-time form. False, logged, with the terrain left empty, for a form version other
    // than 1, sides that are not a power of two plus one (at least 2), and data that is short,
    // damaged or holds heights that are not finite. A layer whose record makes no terrain type
    // stays without one; a plug record that cannot be used is skipped with a log line.
    bool Load(BinaryReader& reader, int levelVersion) override;
    // The layers' textures, the opacity textures and the map geometry; true.
    bool LoadRenderData() override;
    bool IsRenderDataLoaded() const { return renderDataLoaded_; }
    void Unload() override;
    void PreDeviceReset() override;
    void PostDeviceReset() override;
    void ReloadGenerationDependentData() override;

    void AddToScene(GraphicsSceneRenderer& scene, const Frustum& frustum) override;
    void Update(const Frustum* frusta, unsigned int count, int ms) override;
    void PreLoad(const Frustum* frusta, unsigned int count) override;

    unsigned int GetNumTextureLayers() const override { return unsigned(layers_.size()); }
    const Layer& GetLayer(unsigned int layer) const { return layers_[layer]; }
    TerrainType* GetLayerTerrainType(unsigned int layer) override;
    const TerrainType* GetLayerTerrainType(unsigned int layer) const override;
    const RenderTexture* GetLayerOpacityTexture(unsigned int layer) const override;
    // 255 for layer 0; 0 outside the cells and for a layer without its map.
    unsigned int GetLayerOpacity(unsigned int layer, unsigned int x, unsigned int y) const override;
    // Queries between samples; arguments outside the grid are held to its edge.
    unsigned int GetLayerOpacityInterpolated(unsigned int layer, float x, float y) const override;
    float GetHeightInterpolated(float x, float y) const override;
    float GetHeight(unsigned int x, unsigned int y) const override;
    Vec3 GetFastNormal(unsigned int x, unsigned int y) override;
    Vec3 GetNormalInterpolated(float x, float y) override;
    // False outside the sample grid.
    bool IsInvisible(int x, int y) const override;
    // Whether the layer shows at the sample (inside the grid).
    bool HasLayerBit(unsigned int x, unsigned int y, unsigned int layer) const;
    unsigned int GetNumLayerBytes() const { return layerBytes_; }
    void GetLayersInBox(std::vector<unsigned int>& layers, const ABBox& box) const override;

    // Cell-range queries over the visible cells of the inclusive range (held to the grid).
    void GetIntersection(const Ray& ray, int x0, int y0, int x1, int y1, Intersection& hit, int& hitX,
                         int& hitY) const override;
    void FindCollisions(CollisionBox& box, int x0, int y0, int x1, int y1, PhysicsSurface surface) const override;
    int FindCollisions(const OBBox& box, int x0, int y0, int x1, int y1, CollisionContact* contacts, int max,
                       PhysicsSurface surface) const override;
    using TerrainBase::FindCollisions;
    using TerrainBase::GetIntersection;

    GrassGeometry CreateGrassGeometry() override;
    void DestroyGrassGeometry(GrassGeometry& geometry) override;
    std::size_t GetNumPooledGrassGeometries() const { return grass_.GetSize(); }
    RenderIndexBuffer* GetGrassIndexBuffer() const override { return grass_.GetIndexBuffer(); }

    void CreateMapGeometry() override;
    void DestroyMapGeometry() override;
    RenderVertexBuffer* GetVertexBuffer() const override { return vertexBuffer_; }
    RenderVertexDeclaration* GetVertexDeclaration() const override { return vertexDeclaration_; }

    GraphicsShader2* GetLayerShader() const override;
    bool LowQuality() const override;
    TerrainRenderInterfaceRT* GetRenderInterface() const { return renderInterface_.get(); }

    bool IsTileOverlapping(TerrainTile* tile) const override;

private:
    std::size_t SampleIndex(unsigned int x, unsigned int y) const { return std::size_t(y) * GetNumXSamples() + x; }
    // Reads everything after the header; false when the data is short or damaged.
    bool ReadBody(BinaryReader& reader, std::uint32_t numLayers);
    bool ReadLayers(BinaryReader& reader, std::uint32_t numLayers);
    bool ReadPlugs(BinaryReader& reader);
    void CreateOpacityTexture(Layer& layer) const;
    static void DestroyOpacityTexture(Layer& layer);
    // The samples as the shared cell walk reads them.
    struct CellGrid {
        const TerrainRT& terrain;
        unsigned int NumX() const { return terrain.heights_.empty() ? 0 : terrain.GetNumXSamples(); }
        unsigned int NumZ() const { return terrain.heights_.empty() ? 0 : terrain.GetNumYSamples(); }
        float Height(unsigned int x, unsigned int z) const { return terrain.heights_[terrain.SampleIndex(x, z)]; }
        bool Invisible(unsigned int x, unsigned int z) const
        {
            return (terrain.layerBits_[terrain.SampleIndex(x, z) * terrain.layerBytes_] & 1u) == 0;
        }
    };

    std::unique_ptr<TerrainRenderInterfaceRT> renderInterface_;
    RenderVertexBuffer* vertexBuffer_ = nullptr;           // owned through the device
    RenderVertexDeclaration* vertexDeclaration_ = nullptr; // owned through the device
    unsigned int layerBytes_ = 0;
    std::vector<std::uint8_t> layerBits_;
    std::vector<float> heights_;
    std::vector<Layer> layers_;
    TerrainGrassPool grass_;
    bool renderDataLoaded_ = false;
};

} // namespace GAME
