#pragma once

#include "core/EngineApi.h"
#include "terrain/TerrainObject.h"

#include <vector>

namespace GAME {

// One square of 9 x 9 cells of a terrain, filed in the terrain's tree: a tight box around its
// samples (for culling, picking and collision), the list of texture layers present in it, and ray
// and collision answers that hand its cell range to the terrain. Owned by the terrain's block array.
//
// Threads: the terrain's.
class GAME_API TerrainBlock : public TerrainObject {
public:
    static RTTI_ClassInfo classInfo;

    TerrainBlock() = default;
    const RTTI_ClassInfo* GetClassInfo() const override { return &classInfo; }

    // The block starts at sample (9 bx, 9 by) and covers the given sample counts (at most 10).
    void Initialize(TerrainBase* terrain, unsigned int bx, unsigned int by, unsigned int samplesX,
                    unsigned int samplesY);
    // The box over the covered samples' heights; the terrain re-files the block after edits.
    void UpdateBoundingBox();

    unsigned int GetBlockX() const { return blockX_; }
    unsigned int GetBlockY() const { return blockY_; }
    unsigned int GetNumXSamples() const { return samplesX_; }
    unsigned int GetNumYSamples() const { return samplesY_; }
    // Ascending layer indices.
    const std::vector<unsigned int>& GetLayers() const { return layers_; }
    bool HasLayer(unsigned int layer) const;

    // The nearest visible cell the ray meets, with the surface of the top-most layer that shows
    // there ("other" without a terrain type).
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const override;
    void FindCollisions(const TerrainBase* terrain, std::vector<CollisionBox>& boxes,
                        PhysicsSurface surface) const override;
    int FindCollisions(const TerrainBase* terrain, const OBBox& box, CollisionContact* contacts, int max,
                       PhysicsSurface surface) const override;
    void UpdateLayers() override;

    // The inclusive cell range of the block under a box; empty (x0 > x1 or y0 > y1) when none.
    void GetCellRange(const ABBox& box, int& x0, int& y0, int& x1, int& y1) const;

private:
    PhysicsSurface GetSurfaceAt(int cellX, int cellY) const;

    TerrainBase* terrain_ = nullptr; // not owned
    unsigned int blockX_ = 0;
    unsigned int blockY_ = 0;
    unsigned int samplesX_ = 0;
    unsigned int samplesY_ = 0;
    std::vector<unsigned int> layers_;
};

} // namespace GAME
