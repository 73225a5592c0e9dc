#pragma once

#include "core/EngineApi.h"
#include "graphics/lighting/GraphicsReflectionPlane.h"
#include "terrain/Space.h"
#include "terrain/water/WaterElement.h"
#include "terrain/water/WaterGround.h"

#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class Region;
class RenderDevice;
class Water;
class WaterType;

// Anything a level's water keeps in its tables: a layer, a river or a shore wave set. It files
// its elements in the water's quad tree, holds one counted reference to its water type (wave
// sets have none) and the reflection plane of its surface.
//
// Threads: made and loaded on the level-loading thread; everything else on the main thread after
// the level's post-load.
class GAME_API WaterObject {
public:
    // Gives back the type reference.
    virtual ~WaterObject();
    WaterObject(const WaterObject&) = delete;
    WaterObject& operator=(const WaterObject&) = delete;

    // Rebuilds what depends on the ground or the type.
    virtual void Update() = 0;
    // The object's record of the water data; false when it cannot be used (a type name that finds
    // no type, data that ends early). An object saved without a type (an empty name, as written)
    // loads without one, as the editor keeps it. The record is read to its end in either case when
    // the data holds it.
    virtual bool Load(BinaryReader& reader, unsigned int version) = 0;
    virtual void Save(BinaryWriter& writer) const = 0;
    // Mirrors about X = centre, about Z = centre, or swaps X and Z.
    virtual void MirrorX(float centre) = 0;
    virtual void MirrorZ(float centre) = 0;
    virtual void MirrorXZ() = 0;

    // Advances the type's texture phase (once per frame whoever asks).
    void UpdateWaterType();
    void ResetReflectionSurface() { reflectionPlane_.reflectionSurface = nullptr; }
    // Null without a type.
    const char* GetWaterTypeName() const;
    WaterType* GetWaterType() const { return waterType_; }
    unsigned int GetIndex() const { return index_; }
    Water* GetWater() const { return water_; }
    // The water's region; null without a water.
    Region* GetRegion() const;
    const GraphicsReflectionPlane& GetReflectionPlane() const { return reflectionPlane_; }
    GraphicsReflectionPlane& GetReflectionPlane() { return reflectionPlane_; }

protected:
    // The space and device are the water's and outlive the object; the water may be null.
    WaterObject(unsigned int index, Space<WaterElement>& space, RenderDevice& device, Water* water);

    // Gives back the type held and takes a counted reference to the named one; false, with no
    // type held, when no type has that name.
    bool AcquireWaterType(const std::string& name);
    void ReleaseWaterType();

    Space<WaterElement>& GetSpace() const { return space_; }
    RenderDevice& GetDevice() const { return device_; }
    // The water's ground; flat ground at 0 without a water.
    WaterGround GetGround() const;
    // Whether X and Z may swap over a grid of these many blocks: only a square one, since the
    // water's own grid does not swap. Logs when they may not.
    static bool CanSwapXZ(unsigned int blocksX, unsigned int blocksZ);

private:
    unsigned int index_;
    Space<WaterElement>& space_;
    RenderDevice& device_;
    Water* water_;                      // the owner; may be null
    WaterType* waterType_ = nullptr;    // one counted reference
    GraphicsReflectionPlane reflectionPlane_;
};

} // namespace GAME
