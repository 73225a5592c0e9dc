#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "terrain/TerrainLayerRenderable.h"
#include "terrain/TerrainObject.h"

#include <vector>

namespace GAME {

class GraphicsMesh;
class SimplePolygon;

// A mesh placed into the terrain surface (a cliff, a stretch of road), filed in the terrain's
// tree. The tile entity that asked the terrain for it owns it; the terrain makes, moves and
// destroys it only through TerrainBase::CreateTile, MoveTile and DestroyTile. Its box is the
// mesh's box placed by the coords, or a point at the coords' origin without a mesh; a point at
// the origin when the coords are not finite (such a tile never attaches). Attached
// tiles blend into the terrain; tiles too near the border are placed but not attached. Rays meet
// the mesh's collision shape; the tile's entity does its own collisions. The tile draws its mesh
// like ground, in the terrain layers under it.
//
// Threads: the terrain's.
class GAME_API TerrainTile : public TerrainObject, public TerrainLayerRenderable {
public:
    static RTTI_ClassInfo classInfo;
    static constexpr float kMaxDistance = 5.0f;

    // The mesh is not owned and may be null.
    TerrainTile(TerrainBase* terrain, const Coords& coords, const GraphicsMesh* mesh);
    const RTTI_ClassInfo* GetClassInfo() const override { return &classInfo; }

    TerrainBase* GetTerrain() const { return terrain_; }
    void SetTerrain(TerrainBase* terrain) { terrain_ = terrain; }
    const Coords& GetCoords() const { return coords_; }
    // The box follows; a tile inside a tree is moved through TerrainBase::MoveTile.
    void SetCoords(const Coords& coords);
    const GraphicsMesh* GetMesh() const { return mesh_; }
    void SetMesh(const GraphicsMesh* mesh);
    bool IsAttached() const { return attached_; }
    void SetAttached(bool attached) { attached_ = attached; }
    // How far from the tile's outline the terrain blends its heights.
    float GetMaxDistance() const { return maxDistance_; }
    // Ascending layer indices under the tile.
    const std::vector<unsigned int>& GetLayers() const { return layers_; }

    // The mesh's ground outlines; none without a mesh.
    unsigned int GetNumContours() const;
    // Outline `index` placed by the coords: one point per entry, x and y the placed point's plan
    // x and z, then in its data words the bits of its height and of the placed direction's x, y
    // and z. The polygon is emptied first; nothing more for an index past the mesh's outlines.
    void GetContour(SimplePolygon& out, unsigned int index) const;

    // TerrainObject.
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const override;
    void AddToScene(GraphicsSceneRenderer& scene, TerrainBase* terrain) override;
    // Also asks the resource loader for the mesh.
    void PreLoad(bool mainFrustum) override;
    void UpdateLayers() override;

    // GraphicsRenderable.
    void LogInfo() override;

protected:
    TerrainBase* GetLayerRenderTerrain() const override { return terrain_; }
    const std::vector<unsigned int>& GetLayerRenderLayers() const override { return layers_; }
    ABBox GetLayerRenderBox() const override { return GetBoundingBox(); }
    Coords GetLayerRenderCoords() const override { return coords_; }
    bool DrawsFogInSolidPass() const override { return false; }
    void DrawLayerGeometry(RenderDevice& device, GraphicsShader2& shader) override;

private:
    void UpdateBox();

    TerrainBase* terrain_; // not owned
    bool attached_ = false;
    Coords coords_;
    float maxDistance_ = kMaxDistance;
    std::vector<unsigned int> layers_;
    const GraphicsMesh* mesh_; // not owned
};

} // namespace GAME
