#pragma once

#include "core/EngineApi.h"
#include "core/math/Ray.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "terrain/water/WaterBlock.h"
#include "terrain/water/WaterBlockExtent.h"
#include "terrain/water/WaterObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace GAME {

// A flat sheet of water at one height over a level, painted sample by sample where it lies over
// the ground. It is cut into the water's blocks of 9 x 9 cells, which exist only where some
// sample is wet; each block is an element of the water's quad tree.
//
// Threads: made and loaded on the level-loading thread; everything else on the main thread after
// the level's post-load.
class GAME_API WaterLayer : public WaterObject {
public:
    // The block grid and block size are the water's.
    WaterLayer(unsigned int index, unsigned int blocksX, unsigned int blocksZ, float blockSize,
               Space<WaterElement>& space, RenderDevice& device, Water* water);
    ~WaterLayer() override;

    // An empty layer at that height over that many cells (held to the block grid), with a
    // reference to the named type. False, logged, when no type has that name: the layer is made
    // all the same, without a type.
    bool Initialize(const char* typeName, float height, const Vec2& size);

    // Depth codes follow the ground.
    void Update() override;
    // The layer record of the water data; a layer saved without a type loads without one. Over a
    // water smaller than the one the record was saved with, a block outside the grid is read and
    // dropped; otherwise such a block, or one given twice, is damage (false, with the reader
    // marked failed).
    bool Load(BinaryReader& reader, unsigned int version) override;
    void Save(BinaryWriter& writer) const override;
    // Mirrors over the layer's own extent (the centre is not used).
    void MirrorX(float centre) override;
    void MirrorZ(float centre) override;
    // Only over a square block grid; otherwise logged and nothing changes.
    void MirrorXZ() override;

    // Paints (add) or erases the samples strictly inside the disc around the centre's X and Z.
    // Painting makes blocks only where the ground lies at or below the surface somewhere in the
    // block; elsewhere it erases. Blocks left without water above the ground go.
    void UpdateArea(const Vec3& centre, float radius, bool add);
    // Removes every block without water above the ground.
    void Cleanup();

    // The distance along the ray to the surface where it is wet, +infinity when that is not
    // below maxDistance.
    float RayIntersection(const Ray& ray, float maxDistance) const;
    // The type's flow in the X-Z plane; the velocity is left alone without a type.
    void CalcSurfaceVelocity(Vec3& velocity) const;

    // Device reset: every block's vertex buffer goes, and comes back.
    void DestroyBlockGeometry();
    void ConstructBlockGeometry();

    // The wet map of the whole layer: one byte per sample, trunc(size X) by trunc(size Z), row by
    // row in Z. Where two blocks share an edge sample the later block in the grid gives it.
    void SaveToMap(std::vector<std::uint8_t>& map) const;
    // Rebuilds every block from such a map: a block exists where its samples hold a wet byte.
    void ConstructFromMap(const std::vector<std::uint8_t>& map);

    // Null outside the grid or where there is no block.
    WaterBlock* GetBlock(unsigned int x, unsigned int z) const;
    unsigned int GetNumBlocks() const { return numBlocks_; }
    unsigned int GetNumBlocksX() const { return blocksX_; }
    unsigned int GetNumBlocksZ() const { return blocksZ_; }
    float GetHeight() const { return height_; }
    const Vec2& GetSize() const { return size_; }

private:
    WaterBlock* AddBlock(unsigned int x, unsigned int z);
    void RemoveBlock(unsigned int x, unsigned int z);
    void DestroyBlocks();
    ABBox CalculateBlockBounds(unsigned int x, unsigned int z) const;
    // Whether the ground lies at or below the surface at some sample of the block.
    bool TestBlockArea(unsigned int x, unsigned int z) const;
    bool IsPointInLayer(const Vec3& p) const;
    // Marks or clears the samples in the disc; then drops the block when it is left dry.
    void Paint(WaterBlock& block, const Vec3& centre, float radius, bool add);
    void UpdateReflectionPlane();
    unsigned int MapWidth() const;
    unsigned int MapHeight() const;

    unsigned int blocksX_;
    unsigned int blocksZ_;
    float blockSize_;
    float height_ = 0.0f;
    Vec2 size_;
    unsigned int numBlocks_ = 0;
    std::vector<std::unique_ptr<WaterBlock>> blocks_; // z * blocksX + x; null where dry
    WaterBlockExtent extent_;                         // the columns and rows that hold blocks
};

} // namespace GAME
