/*
 * Lends pairs of dynamic vertex buffers for terrain grass (a blade stream and a displacement
 * stream), reusing returned pairs oldest-first before asking the render device for new ones.
 * Destroy keeps a returned pair in the pool until the pool exceeds kMaxCacheSize and frees pairs
 * after that. Release frees everything held in the pool. The pool also owns the shared index
 * buffer that draws each four-vertex blade as two triangles. The device is looked up through the
 * global engine on each call, and without a device no new buffers are created.
 */
#include "terrain/TerrainGrassPool.h"

#include "core/Engine.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderIndexBuffer.h"

#include <cstdint>
#include <cstring>

namespace GAME {

namespace {

RenderDevice* Device()
{
    // Either link of the chain may be missing, and then there is no device.
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

} // namespace

TerrainGrassPool::~TerrainGrassPool()
{
    DestroyIndexBuffer();
    Release();
}

TerrainBase::GrassGeometry TerrainGrassPool::Create()
{
    // The oldest returned pair is lent out first.
    if (!pool_.empty()) {
        const TerrainBase::GrassGeometry geometry = pool_.front();
        pool_.pop_front();
        return geometry;
    }
    TerrainBase::GrassGeometry geometry;
    RenderDevice* device = Device();
    if (device == nullptr)
        return geometry;
    geometry.blades = device->CreateVertexBuffer(RENDER_USAGE_DYNAMIC, kBladeBufferBytes);
    geometry.displacements = device->CreateVertexBuffer(RENDER_USAGE_DYNAMIC, kDisplacementBufferBytes);
    // Half a pair draws nothing and would go round the pool as one: both or neither.
    if (geometry.blades == nullptr || geometry.displacements == nullptr) {
        if (geometry.blades != nullptr)
            device->DestroyVertexBuffer(geometry.blades);
        if (geometry.displacements != nullptr)
            device->DestroyVertexBuffer(geometry.displacements);
        return TerrainBase::GrassGeometry();
    }
    return geometry;
}

void TerrainGrassPool::Destroy(TerrainBase::GrassGeometry& geometry)
{
    // Only complete pairs are taken back.
    if (geometry.blades == nullptr || geometry.displacements == nullptr)
        return;
    RenderDevice* device = Device();
    // Without a device, the pair stays in the pool whatever the pool's size.
    if (pool_.size() > kMaxCacheSize && device != nullptr) {
        device->DestroyVertexBuffer(geometry.blades);
        device->DestroyVertexBuffer(geometry.displacements);
    } else {
        pool_.push_back(geometry);
    }
    // Clears the caller's handles so the pair is not handed back twice.
    geometry = TerrainBase::GrassGeometry();
}

void TerrainGrassPool::Release()
{
    RenderDevice* device = Device();
    for (TerrainBase::GrassGeometry& geometry : pool_) {
        if (device == nullptr)
            break;
        device->DestroyVertexBuffer(geometry.blades);
        device->DestroyVertexBuffer(geometry.displacements);
    }
    pool_.clear();
}

void TerrainGrassPool::CreateIndexBuffer()
{
    RenderDevice* device = Device();
    // Created once; later calls return early while the buffer exists.
    if (device == nullptr || indexBuffer_ != nullptr)
        return;
    // Six 16-bit indices per blade quad.
    indexBuffer_ = device->CreateIndexBuffer(kMaxNumGrassPlanes * 6, 2);
    if (indexBuffer_ == nullptr)
        return;
    if (std::uint16_t* indices = indexBuffer_->Lock()) {
        for (unsigned int i = 0; i < kMaxNumGrassPlanes; ++i) {
            const std::uint16_t first = std::uint16_t(4 * i);
            // For quad 1, first is 4, giving triangles (4, 7, 6) and (6, 5, 4) over its top-left,
            // top-right, bottom-right and bottom-left vertices.
            const std::uint16_t plane[6] = {first, std::uint16_t(first + 3), std::uint16_t(first + 2),
                                            std::uint16_t(first + 2), std::uint16_t(first + 1), first};
            std::memcpy(indices + 6 * i, plane, sizeof(plane));
        }
        indexBuffer_->Unlock();
    }
}

void TerrainGrassPool::DestroyIndexBuffer()
{
    if (indexBuffer_ == nullptr)
        return;
    if (RenderDevice* device = Device())
        device->DestroyIndexBuffer(indexBuffer_);
    indexBuffer_ = nullptr;
}

} // namespace GAME
