#include "terrain/water/Water.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "entities/Entity.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "terrain/water/WaterBlock.h"
#include "terrain/water/WaterWaveSegment.h"

#include <algorithm>
#include <cstdint>

namespace GAME {

namespace {

// A 16-bit index buffer of `count` indices filled by `fill(indices)`; null, with the warning
// logged, when the device refuses it.
template <class Fill>
RenderIndexBuffer* CreateIndexBuffer(RenderDevice& device, unsigned int count, Fill fill, const char* failure)
{
    RenderIndexBuffer* buffer = device.CreateIndexBuffer(count, 2);
    if (buffer == nullptr) {
        LogMessage(LOG_WARNING, "%s", failure);
        return nullptr;
    }
    std::uint16_t* indices = buffer->Lock();
    if (indices == nullptr) {
        LogMessage(LOG_WARNING, "%s", failure);
        device.DestroyIndexBuffer(buffer);
        return nullptr;
    }
    fill(indices);
    buffer->Unlock();
    return buffer;
}

} // namespace

Water::Water(Region* region) : region_(region) {}

Water::~Water()
{
    ReleaseDeviceResources();
}

void Water::ReleaseDeviceResources()
{
    space_.reset();
    if (device_ != nullptr) {
        if (blockIndexBuffer_ != nullptr)
            device_->DestroyIndexBuffer(blockIndexBuffer_);
        if (wavesIndexBuffer_ != nullptr)
            device_->DestroyIndexBuffer(wavesIndexBuffer_);
    }
    blockIndexBuffer_ = nullptr;
    wavesIndexBuffer_ = nullptr;
}

void Water::Initialize(unsigned int sizeX, unsigned int sizeZ, const TerrainBase* terrain, const GridRegion* grid)
{
    terrain_ = terrain;
    grid_ = grid;
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    if (device == nullptr)
        return;
    ReleaseDeviceResources();
    device_ = device;

    sizeX_ = sizeX;
    sizeZ_ = sizeZ;
    blocksX_ = static_cast<unsigned int>((std::uint64_t(sizeX) + kBlockCells - 1) / kBlockCells);
    blocksZ_ = static_cast<unsigned int>((std::uint64_t(sizeZ) + kBlockCells - 1) / kBlockCells);
    blockSize_ = kBlockSize;

    const float half = float(std::max(sizeX, sizeZ)) * 0.5f;
    space_ = std::make_unique<Space<WaterElement>>(Vec2(float(sizeX) * 0.5f, float(sizeZ) * 0.5f), Vec2(half, half));

    blockIndexBuffer_ = CreateIndexBuffer(
        *device_, kBlockIndexCount, [](std::uint16_t* indices) { WaterBlock::FillStripIndices(indices, kBlockIndexCount); },
        "Unable to create index Buffer for water.");
    wavesIndexBuffer_ = CreateIndexBuffer(*device_, WaterWaveSegment::kIndexCount, WaterWaveSegment::FillIndices,
                                          "Unable to create index buffer for waves.");
}

int Water::FindCollisions(const Entity* entity, CollisionContact* contacts, int max, PhysicsSurface surface) const
{
    OBBox proxy;
    if (entity == nullptr || max <= 0 || !entity->GetCollisionProxy(proxy))
        return 0;
    return FindCollisions(proxy, contacts, max, surface);
}

void Water::FindCollisions(std::vector<CollisionBox>& boxes, const ABBox&, PhysicsSurface surface) const
{
    for (CollisionBox& box : boxes) {
        CollisionContact contact;
        if (FindCollisions(box.box, &contact, 1, surface) > 0)
            box.AddContact(contact);
    }
}

} // namespace GAME
