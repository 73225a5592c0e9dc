/*
 * The shared base of water layers and curves. It holds a counted water type reference, the quad
 * tree, the device and the reflection plane that subclasses fill in. It reaches the ground and the
 * region through the owning water, when there is one.
 */
#include "terrain/water/WaterObject.h"

#include "core/system/Log.h"
#include "terrain/water/Water.h"
#include "terrain/water/WaterType.h"
#include "terrain/water/WaterTypeManager.h"

namespace GAME {

WaterObject::WaterObject(unsigned int index, Space<WaterElement>& space, RenderDevice& device, Water* water)
    : index_(index), space_(space), device_(device), water_(water)
{
    // The plane stays level at height 0 until the subclass sets its own.
    reflectionPlane_.plane = Plane(Vec3(0.0f, 1.0f, 0.0f), 0.0f);
}

WaterObject::~WaterObject()
{
    ReleaseWaterType();
}

bool WaterObject::AcquireWaterType(const std::string& name)
{
    // The new reference first: the type held may be the one named, and its last reference.
    WaterType* const type = WaterTypeManager::Get()->GetWaterType(name);
    ReleaseWaterType();
    waterType_ = type;
    return waterType_ != nullptr;
}

void WaterObject::ReleaseWaterType()
{
    if (waterType_ != nullptr)
        WaterTypeManager::Get()->ReleaseWaterType(waterType_);
    waterType_ = nullptr;
}

void WaterObject::UpdateWaterType()
{
    if (waterType_ != nullptr)
        waterType_->Update();
}

const char* WaterObject::GetWaterTypeName() const
{
    return waterType_ != nullptr ? waterType_->GetName().c_str() : nullptr;
}

Region* WaterObject::GetRegion() const
{
    return water_ != nullptr ? water_->GetRegion() : nullptr;
}

WaterGround WaterObject::GetGround() const
{
    // Without a water this is an empty ground, which reads as flat at 0.
    return water_ != nullptr ? water_->GetGround() : WaterGround();
}

bool WaterObject::CanSwapXZ(unsigned int blocksX, unsigned int blocksZ)
{
    // Only equal block counts may swap X and Z; any other pair is logged as a warning and refused.
    if (blocksX == blocksZ)
        return true;
    LogMessage(LOG_WARNING, "Water X-Z swap skipped: the water is %u by %u blocks, not square", blocksX, blocksZ);
    return false;
}

} // namespace GAME
