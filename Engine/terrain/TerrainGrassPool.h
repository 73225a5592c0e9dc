#pragma once

#include "core/EngineApi.h"
#include "terrain/TerrainBase.h"

#include <cstddef>
#include <deque>

namespace GAME {

class RenderIndexBuffer;

// The grass buffers a terrain lends its blocks: pairs of vertex buffers (blades, displacements)
// given back by blocks that went out of view wait here for the next block that needs them, so
// that blocks coming back into view do not ask the device for new ones; and the one index buffer
// every block's grass is drawn with. Both terrain kinds own one.
//
// Threads: the terrain's (its blocks ask for buffers on the main thread; the index buffer is made
// with the terrain's map geometry, possibly on the level's loading thread).
class GAME_API TerrainGrassPool {
public:
    // Spare pairs kept for reuse; one more is kept before pairs are released.
    static constexpr std::size_t kMaxCacheSize = 15;
    static constexpr unsigned int kMaxNumGrassPlanes = 350;
    static constexpr unsigned int kBladeBufferBytes = 44800;
    static constexpr unsigned int kDisplacementBufferBytes = 11200;

    TerrainGrassPool() = default;
    ~TerrainGrassPool();
    TerrainGrassPool(const TerrainGrassPool&) = delete;
    TerrainGrassPool& operator=(const TerrainGrassPool&) = delete;

    // The oldest pooled pair, else a new one; an empty pair without a device or when the device
    // cannot make both buffers.
    TerrainBase::GrassGeometry Create();
    // Pools the pair, or releases it when the pool is full; the caller's pair is emptied.
    // Nothing for an empty pair.
    void Destroy(TerrainBase::GrassGeometry& geometry);
    // Releases every pooled pair.
    void Release();
    std::size_t GetSize() const { return pool_.size(); }

    // The index buffer of kMaxNumGrassPlanes quads (4q, 4q+3, 4q+2, 4q+2, 4q+1, 4q); nothing
    // without a device or when it is there already.
    void CreateIndexBuffer();
    void DestroyIndexBuffer();
    RenderIndexBuffer* GetIndexBuffer() const { return indexBuffer_; }

private:
    std::deque<TerrainBase::GrassGeometry> pool_;
    RenderIndexBuffer* indexBuffer_ = nullptr; // owned through the device
};

} // namespace GAME
