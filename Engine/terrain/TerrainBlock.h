#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec2.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainObject.h"

#include <cstdint>
#include <vector>

namespace GAME {

// One square of 9 x 9 cells of a terrain, filed in the terrain's tree: a tight box around its
// samples (for culling, picking and collision), the list of texture layers present in it, ray
// and collision answers that hand its cell range to the terrain, and its grass.
//
// Grass grows per layer from the layer's terrain type: at most kMaxBlades blades on a lattice
// kBladeSpacing apart, written into a pair of vertex buffers the terrain lends (blades, and the
// per-vertex displacement a second stream adds). A 17 x 17 grid of springs over the block bends
// the blades: pushes and wind give its points velocity, and each Update moves the points that are
// still moving back toward rest. Grass is built on the first PrepareGrass of a frame that draws
// the block and released when the block is unloaded, its ground or layers change, the device is
// reset or the terrain's quality changes. Owned by the terrain's block array.
//
// Threads: Initialize and UpdateLayers run with the terrain's load; everything else on the main
// thread.
class GAME_API TerrainBlock : public TerrainObject {
public:
    static RTTI_ClassInfo classInfo;

    static constexpr unsigned int kMaxBlades = 350;
    static constexpr unsigned int kGridSize = 17;
    static constexpr unsigned int kGridPoints = kGridSize * kGridSize;
    static constexpr float kBladeSpacing = 0.58f;
    // Bytes per vertex of the blade stream (position, normal, texture u, v) and of the
    // displacement stream (x, z).
    static constexpr unsigned int kBladeVertexBytes = 32;
    static constexpr unsigned int kDisplacementVertexBytes = 8;
    // The spring grid: velocities held to this in each component, the longest step simulated,
    // the spring constant and the damping kept per step.
    static constexpr float kMaxVelocity = 2.0f;
    static constexpr float kMaxStep = 0.05f;
    static constexpr float kSpring = 50.0f;
    static constexpr float kDamping = 0.95f;

    // One layer's grass: the blade count, the grid point each blade vertex follows and the
    // buffers, lent by the terrain.
    struct GrassRecord {
        unsigned int numBlades = 0;
        std::vector<std::uint32_t> gridIndices;
        TerrainBase::GrassGeometry geometry;
    };

    // The grid points that are moving, inclusive; empty when min > max.
    struct GridArea {
        int minX = 1000000;
        int maxX = 0;
        int minZ = 1000000;
        int maxZ = 0;
        bool IsEmpty() const { return minX > maxX || minZ > maxZ; }
    };

    // The terrain releases every block's grass before its blocks go.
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
    void Update(TerrainBase* terrain, int ms) override;
    void Unload() override;
    void PreLoad(bool mainFrustum) override;
    void InvalidateGeometry() override;
    void PreDeviceReset() override;
    void DisplaceGrass(float x, float z, float radius, float strength) override;
    void CreateGrassWind(const PhysicsGrassWind& wind) override;

    // Builds the grass when it is invalid or was built for the other quality.
    void PrepareGrass();
    // Gives the buffers back to the terrain and drops the grids; the grass is invalid after.
    void ReleaseGrass();
    bool IsGrassValid() const { return !grassInvalid_; }
    // The grass of a terrain layer; null when the layer is not in the block or has no grass yet.
    const GrassRecord* GetGrassRecord(unsigned int layer) const;
    // The spring grid (empty without grass), entry z * 17 + x.
    const std::vector<Vec2>& GetDisplacements() const { return displacement_; }
    const std::vector<Vec2>& GetVelocities() const { return velocity_; }
    const GridArea& GetDirtyArea() const { return dirty_; }

    // The inclusive cell range of the block under a box; empty (x0 > x1 or y0 > y1) when none.
    void GetCellRange(const ABBox& box, int& x0, int& y0, int& x1, int& y1) const;

private:
    PhysicsSurface GetSurfaceAt(int cellX, int cellY) const;
    void BuildGrass();
    void PlaceBlades(GrassRecord& record, unsigned int position, const TerrainType& type);
    // The grid range around (x, z) within `radius`, held to the grid on both ends.
    GridArea GetGridRange(float x, float z, float radius) const;
    void GrowDirtyArea(const GridArea& area);
    Vec2 GetGridPoint(unsigned int i, unsigned int j) const;
    // Writes the current displacements into the displacement buffers; false when no record has
    // one.
    bool WriteDisplacements();

    TerrainBase* terrain_ = nullptr; // not owned
    unsigned int blockX_ = 0;
    unsigned int blockY_ = 0;
    unsigned int samplesX_ = 0;
    unsigned int samplesY_ = 0;
    std::vector<unsigned int> layers_;
    bool grassInvalid_ = true;
    bool lowQuality_ = false;
    std::vector<GrassRecord> grass_;
    std::vector<Vec2> displacement_;
    std::vector<Vec2> velocity_;
    GridArea dirty_;
};

} // namespace GAME
