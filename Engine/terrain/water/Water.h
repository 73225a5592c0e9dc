#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionBox.h"
#include "core/collision/CollisionContact.h"
#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"
#include "core/math/Vec3.h"
#include "core/system/RandomGenerator.h"
#include "terrain/Space.h"
#include "terrain/water/WaterElement.h"
#include "terrain/water/WaterGround.h"

#include <memory>
#include <vector>

namespace GAME {

class Entity;
class GridRegion;
class Region;
class RenderDevice;
class RenderIndexBuffer;
class TerrainBase;

// The water of a level: its surfaces answer rays and contacts, and a disturbance makes ripples
// on them, all in the region's coordinates. The surfaces come with the water's own loading; a
// water without them is never hit.
//
// Initialize sizes it to the level's ground and makes what its layers, rivers and wave sets
// share: the quad tree their elements are filed in, the strip index buffer of layer blocks and
// river segments and the index buffer of wave segments. A water whose engine has no render
// device stays empty. The objects filed in its tree must be gone before the water is destroyed
// or initialised again.
//
// Threads: its level's loading thread while it loads, then the main thread.
class GAME_API Water {
public:
    // Blocks are 9 x 9 cells of one unit.
    static constexpr float kBlockSize = 9.0f;
    static constexpr unsigned int kBlockCells = 9;
    // The strip of a block or river segment pairs index i + 10 with i: 640 pairs serve the
    // longest river segment (65 rows of 10 vertices).
    static constexpr unsigned int kBlockIndexCount = 1280;

    explicit Water(Region* region);
    virtual ~Water();
    Water(const Water&) = delete;
    Water& operator=(const Water&) = delete;

    // Sizes the water to its level's ground (cells in X and Z) and keeps the terrain and grid
    // region it stands on (either may be null; neither is owned). Takes the engine's render device
    // and makes the quad tree and both index buffers, releasing those of an earlier call; without
    // a graphics engine or device it stops after keeping the ground, and the water stays empty.
    // An index buffer that cannot be made is logged and left null.
    void Initialize(unsigned int sizeX, unsigned int sizeZ, const TerrainBase* terrain, const GridRegion* grid);

    Region* GetRegion() const { return region_; }
    unsigned int GetSizeX() const { return sizeX_; }
    unsigned int GetSizeZ() const { return sizeZ_; }
    unsigned int GetNumBlocksX() const { return blocksX_; }
    unsigned int GetNumBlocksZ() const { return blocksZ_; }
    float GetBlockSize() const { return blockSize_; }
    const TerrainBase* GetTerrain() const { return terrain_; }
    const GridRegion* GetGridRegion() const { return grid_; }
    // The ground heights of depth codes and painting: the terrain, else the grid, else 0.
    WaterGround GetGround() const { return WaterGround{terrain_, grid_}; }
    // Null until initialised with a device.
    RenderDevice* GetDevice() const { return device_; }
    Space<WaterElement>* GetSpace() const { return space_.get(); }
    RenderIndexBuffer* GetBlockIndexBuffer() const { return blockIndexBuffer_; }
    RenderIndexBuffer* GetWavesIndexBuffer() const { return wavesIndexBuffer_; }
    // The numbers (0 to 32767) of the wave sets' phases and offsets; tests seed it.
    RandomGenerator& GetRandom() { return random_; }

    // True, with the hit filled, when the ray meets the surface.
    virtual bool GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const { return false; }
    // Writes at most max contacts of the box with the surface; returns how many.
    virtual int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const
    {
        return 0;
    }
    // The entity's collision proxy (in the water's region) against the surface.
    int FindCollisions(const Entity* entity, CollisionContact* contacts, int max, PhysicsSurface surface) const;
    // Each box in turn, with room for one contact, which the box then takes or refuses.
    void FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, PhysicsSurface surface) const;
    // Rings spreading from a point of the surface.
    virtual void CreateRipple(const Vec3& position, float radius, float strength, unsigned int splashType) {}

private:
    void ReleaseDeviceResources();

    Region* region_; // not owned
    unsigned int sizeX_ = 0;
    unsigned int sizeZ_ = 0;
    unsigned int blocksX_ = 0;
    unsigned int blocksZ_ = 0;
    float blockSize_ = kBlockSize;
    const TerrainBase* terrain_ = nullptr; // not owned
    const GridRegion* grid_ = nullptr;     // not owned
    RenderDevice* device_ = nullptr;       // the engine's
    std::unique_ptr<Space<WaterElement>> space_;
    RenderIndexBuffer* blockIndexBuffer_ = nullptr; // owned, released through the device
    RenderIndexBuffer* wavesIndexBuffer_ = nullptr; // owned, released through the device
    RandomGenerator random_;
};

} // namespace GAME
