#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionBox.h"
#include "core/collision/CollisionContact.h"
#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/Frustum.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"
#include "core/math/Vec3.h"
#include "core/objects/Name.h"
#include "core/system/RandomGenerator.h"
#include "terrain/Space.h"
#include "terrain/water/ControlPoint.h"
#include "terrain/water/WaterCurve.h"
#include "terrain/water/WaterElement.h"
#include "terrain/water/WaterGround.h"
#include "terrain/water/WaterRenderInterface.h"
#include "terrain/water/WaterRippleSet.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class Entity;
class GraphicsPrimitiveDrawer;
class GraphicsReflectionManager;
class GraphicsSceneRenderer;
class GraphicsShader2;
class GraphicsTexture;
class GridRegion;
class Region;
class RenderDevice;
class RenderIndexBuffer;
class TerrainBase;
class WaterLayer;
class WaterPath;
class WaterType;
class WaterWaveSet;
class WorldCoords;

// The water of a level: slots of flat layers, rivers and shore wave sets, whose drawable pieces
// share one quad tree. It answers rays, boxes and the surface and flow above a point, hands its
// reflection planes to the reflection manager, draws through its render interface and ripple
// set, turns disturbances into ripples and splashes, survives device resets, and is read from and
// written to the level's water chunk. All positions are in the region's coordinates.
//
// Initialize sizes it to the level's ground and makes what its objects share: the quad tree,
// the strip index buffer of layer blocks and river segments, the index buffer of wave segments,
// the shaders and wave textures. A water whose engine has no render device stays empty: it loads
// nothing and makes no object.
//
// Threads: Initialize and Load on the level-loading thread; everything else on the main thread
// after the level's post-load.
class GAME_API Water {
public:
    // Blocks are 9 x 9 cells of one unit.
    static constexpr float kBlockSize = 9.0f;
    static constexpr unsigned int kBlockCells = 9;
    // The strip of a block or river segment pairs index i + 10 with i: 640 pairs serve the
    // longest river segment (65 rows of 10 vertices).
    static constexpr unsigned int kBlockIndexCount = 1280;
    static constexpr unsigned int kMaxLayers = 128;
    static constexpr unsigned int kMaxPaths = 128;
    static constexpr unsigned int kMaxWaveSets = 256;
    // The water chunk.
    static constexpr std::uint32_t kMagic = 0xFEEDCBA9u;
    static constexpr std::uint32_t kVersion = 2;
    static constexpr const char* kInteractionRecord = "Records/WaterType/WaterInteraction.dbr";
    static constexpr const char* kWaterShaderFile = "Shaders/Water/WaterBasic.ssh";
    static constexpr const char* kWavesShaderFile = "Shaders/Water/WaterWaves.ssh";
    static constexpr unsigned int kNumWavesTextures = 3;

    // What a disturbance splashes, by the world's splash type.
    enum SplashType : unsigned int {
        SPLASH_NONE = 0,
        SPLASH_WAKE = 1,
        SPLASH_OBJECT = 2,
        SPLASH_BODY = 3,
    };

    explicit Water(Region* region);
    virtual ~Water();
    Water(const Water&) = delete;
    Water& operator=(const Water&) = delete;

    // Sizes the water to its level's ground (cells in X and Z) and keeps the terrain and grid
    // region it stands on (either may be null; neither is owned). Takes the engine's render device
    // and makes everything the objects share, releasing what an earlier call made (and every
    // object); without a graphics engine or device it stops after keeping the ground, and the
    // water stays empty. An index buffer that cannot be made is logged and left null.
    void Initialize(unsigned int sizeX, unsigned int sizeZ, const TerrainBase* terrain, const GridRegion* grid);

    // The water chunk. Load reads only what the reader holds; false, with a log line, for a
    // water that was not initialised (no line), a wrong magic, counts above the slots or beyond
    // the data, a record cut short, or a layer or river that does not load (one naming a type
    // that neither the chunk nor the known types hold): the water is then left empty and the
    // types the load added are released. A layer or river saved without a type (written with an
    // empty name) loads without one and is written back so. Save first drops layers without
    // blocks and curves of fewer than two points.
    bool Load(BinaryReader& reader);
    void Save(BinaryWriter& writer);

    // The frame: shore waves and ripples advance by a positive time.
    void Update(int milliseconds);
    // Adds the render interface and the ripple set to the scene when water is in view and the
    // renderer draws water.
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum& frustum);
    // The plane of every layer and river with a piece in the frustum, each once, with the bounds
    // of its pieces there; the planes of the others lose their surfaces.
    void AddReflectionPlanes(GraphicsReflectionManager& manager, Region* region, const Frustum& frustum) const;
    // Device reset: every buffer and piece of geometry goes, and comes back; no plane keeps a
    // surface.
    void PreDeviceReset();
    void PostDeviceReset();
    void LogInfo() const;

    // Queries. Surfaces 0 and 7 (the water itself) find nothing.
    virtual bool GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const;
    // The surface point straight above the point and the flow there; false when no surface lies
    // above it.
    bool GetWaterPointInfo(const Vec3& point, Vec3& surfacePoint, Vec3& surfaceVelocity) const;
    // One contact when the box's bounds straddle a surface: at the surface above the bottom, with
    // the depth of the bottom below it.
    virtual int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const;
    // The entity's collision proxy (in the water's region) against the surface.
    int FindCollisions(const Entity* entity, CollisionContact* contacts, int max, PhysicsSurface surface) const;
    // Each box in turn, with room for one contact, which the box then takes.
    void FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, PhysicsSurface surface) const;
    // Every element in any of the frusta, each once.
    void GetBlocksInFrustum(std::vector<WaterElement*>& elements, const Frustum* frusta, unsigned int count) const;

    // A disturbance near the surface: a ripple when strong enough, and the splash of its type.
    virtual void CreateRipple(const Vec3& position, float radius, float strength, unsigned int splashType);

    // Editing. Each Add answers null without a device, when the table is full to its count limit
    // or has no empty slot.
    WaterLayer* AddWaterLayer(const char* typeName, float height);
    WaterPath* AddWaterPath(const char* typeName, float height, const ControlPoint& first);
    WaterWaveSet* AddWaveSet(float height, const ControlPoint& first);
    WaterCurve* AddWaterCurve(const char* typeName, float height, const ControlPoint& first,
                              WaterCurve::CurveType type);
    void RemoveWaterLayer(WaterLayer*& layer);
    // Destroys the curve in every case.
    void RemoveWaterCurve(WaterCurve* curve);
    WaterLayer* FindLayer(const char* typeName, float height) const;
    WaterCurve* SelectCurve(const Ray& ray, WaterCurve::SelectionType& selection, const WorldCoords& camera) const;
    void DrawCurveSelectionPoints(GraphicsPrimitiveDrawer& drawer, const Vec3& offset, WaterCurve::CurveType type) const;
    void Mirror(const Vec3& centre, bool mirrorX, bool mirrorZ, bool mirrorXZ);
    bool IsWaterTypeUsed(const WaterType* type) const;
    bool UpdateWaterType(const WaterType* type) const;
    void RemoveWaterType(const WaterType* type);
    void UpdateWaterTypes();
    // Drops empty blocks and layers, and curves of fewer than two points.
    void Cleanup();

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
    GraphicsShader2* GetWaterShader() const { return waterShader_; }
    GraphicsShader2* GetWavesShader() const { return wavesShader_; }
    const GraphicsTexture* GetWavesTexture(unsigned int i) const { return i < kNumWavesTextures ? wavesTextures_[i] : nullptr; }
    const Name& GetWavesStyle(unsigned int i) const;
    unsigned int GetNumLayers() const { return numLayers_; }
    unsigned int GetNumPaths() const { return numPaths_; }
    unsigned int GetNumWaveSets() const { return numWaveSets_; }
    // Null when i is not below the count or the slot is empty.
    WaterLayer* GetLayer(unsigned int i) const { return i < numLayers_ ? layers_[i].get() : nullptr; }
    WaterPath* GetPath(unsigned int i) const { return i < numPaths_ ? paths_[i].get() : nullptr; }
    WaterWaveSet* GetWaveSet(unsigned int i) const { return i < numWaveSets_ ? waveSets_[i].get() : nullptr; }
    WaterRenderInterface& GetRenderInterface() { return renderInterface_; }
    WaterRippleSet& GetRippleSet() { return rippleSet_; }
    // The numbers (0 to 32767) of the wave sets' phases and offsets and the ripples' jitter;
    // tests seed it.
    RandomGenerator& GetRandom() { return random_; }

private:
    // Destroys every layer, river and wave set; the counts become 0.
    void DestroyObjects();
    void ReleaseDeviceResources();
    void CreateIndexBuffers();
    void ReleaseIndexBuffers();
    void LoadSplashEffects();
    // The layers, rivers and wave sets; false as soon as one does not load.
    bool LoadObjects(BinaryReader& reader, std::uint32_t version, std::uint32_t layers, std::uint32_t paths,
                     std::uint32_t waveSets);
    void CreateSplash(const std::string& record, const Vec3& point) const;

    Region* region_; // not owned
    unsigned int sizeX_ = 0;
    unsigned int sizeZ_ = 0;
    unsigned int blocksX_ = 0;
    unsigned int blocksZ_ = 0;
    float blockSize_ = kBlockSize;
    RenderIndexBuffer* blockIndexBuffer_ = nullptr; // owned, released through the device
    RenderIndexBuffer* wavesIndexBuffer_ = nullptr; // owned, released through the device
    RandomGenerator random_;
    WaterRenderInterface renderInterface_;
    unsigned int numLayers_ = 0;
    unsigned int numPaths_ = 0;
    unsigned int numWaveSets_ = 0;
    std::array<std::unique_ptr<WaterLayer>, kMaxLayers> layers_;
    std::array<std::unique_ptr<WaterPath>, kMaxPaths> paths_;
    std::array<std::unique_ptr<WaterWaveSet>, kMaxWaveSets> waveSets_;
    std::unique_ptr<Space<WaterElement>> space_;
    RenderDevice* device_ = nullptr;       // the engine's
    const TerrainBase* terrain_ = nullptr; // not owned
    const GridRegion* grid_ = nullptr;     // not owned
    WaterRippleSet rippleSet_;
    GraphicsShader2* wavesShader_ = nullptr; // counted with the graphics engine
    GraphicsShader2* waterShader_ = nullptr; // counted with the graphics engine
    std::array<const GraphicsTexture*, kNumWavesTextures> wavesTextures_{}; // counted with the graphics engine
    std::array<Name, kNumWavesTextures> wavesStyles_;
    std::string wakeSplashEffect_;
    std::string objectSplashEffect_;
    std::string bodySplashEffect_;
};

} // namespace GAME
