#pragma once

#include "core/EngineApi.h"
#include "terrain/water/WaterElement.h"

#include <array>
#include <cstdint>

namespace GAME {

// One block of a water layer: 9 x 9 cells, so 10 x 10 samples whose border samples it shares
// with its neighbours, each marked wet or dry in its map. Drawn as one triangle strip of its 100
// vertices through the water's strip index buffer.
//
// Threads: its layer's.
class GAME_API WaterBlock : public WaterElement {
public:
    static constexpr unsigned int kSamples = 10;
    static constexpr unsigned int kMapBytes = kSamples * kSamples;
    static constexpr unsigned int kNumVertices = kMapBytes;
    static constexpr unsigned int kNumTriangles = 178;
    // What painting writes into a wet sample; any value but 0 is wet.
    static constexpr std::uint8_t kWet = 255;

    using Map = std::array<std::uint8_t, kMapBytes>;

    // The strip index buffer that blocks and river segments share: the pairs (i + 10, i), so that
    // each pair of rows of 10 vertices makes a band and the strip runs on into the next band.
    static void FillStripIndices(std::uint16_t* indices, unsigned int count);

    WaterBlock(RenderDevice& device, const WaterType* waterType, GraphicsReflectionPlane* reflectionPlane,
               unsigned int blockX, unsigned int blockZ);

    unsigned int GetBlockX() const { return blockX_; }
    unsigned int GetBlockZ() const { return blockZ_; }
    // Sample (i, j) at j * 10 + i.
    const Map& GetMap() const { return map_; }
    Map& GetMap() { return map_; }
    // The box the layer gives it: its samples' corners in X and Z, the layer's height in Y.
    void SetBounds(const ABBox& box) { SetBoundingBox(box); }

    // A new vertex buffer with every vertex written; false, logged, when the device refuses.
    bool BuildGeometry(const WaterGround& ground);
    void DestroyGeometry() { ReleaseVertexBuffer(); }
    // Rewrites the depth codes; true when some wet sample lies above the ground. Answers also
    // without a vertex buffer.
    bool UpdateGeometry(const WaterGround& ground) override;
    void Render(RenderDevice& device, unsigned int pass) const override;
    const Name& GetShaderStyle() const override;
    const Name& GetReflectShaderStyle() const override;

private:
    // Writes the vertices into the buffer when there is one; true when some wet sample lies
    // above the ground.
    bool WriteVertices(const WaterGround& ground);

    unsigned int blockX_;
    unsigned int blockZ_;
    Map map_{};
};

} // namespace GAME
