#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionBox.h"
#include "core/collision/CollisionContact.h"
#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/OBBox.h"
#include "core/math/Plane.h"
#include "core/math/Ray.h"
#include "terrain/Space.h"
#include "terrain/TerrainObject.h"

#include <memory>
#include <set>
#include <vector>

namespace GAME {

class BinaryReader;
class Entity;
class GraphicsMesh;
class GraphicsSceneRenderer;
class GraphicsShader2;
class Region;
class RenderIndexBuffer;
class RenderTexture;
class RenderVertexBuffer;
class RenderVertexDeclaration;
class TerrainBlock;
class TerrainPlug;
class TerrainTile;
class TerrainType;
struct PhysicsGrassWind;

// The height-field ground of one region's level, of which there are an editable and a run-time
// kind. The base cuts the grid into blocks of 9 x 9 cells, files them and the terrain's other
// placed objects (plugs, tiles) in a loose quad tree, keeps the set of objects whose render data
// is loaded (unloading those not drawn for a while) and answers ray and collision queries
// through the tree; the kinds keep the samples and answer heights, normals and layers.
// Everything is in the region's coordinates: sample (x, y) lies at X = x, Z = y, one unit apart.
//
// The kinds override the cell-range queries and the sample and layer accessors; the base's
// answers are those of a terrain without cells or layers.
//
// Threads: a kind's load (which builds the blocks and the tree) runs on its level's loading
// thread; everything else on the main thread, once the level's post-load has started. No locks.
class GAME_API TerrainBase {
public:
    enum TerrainBaseType : int {
        TERRAIN_EDITABLE = 0,
        TERRAIN_RUN_TIME = 1,
    };

    // A block has 9 x 9 cells, so 10 x 10 samples, its border samples shared with its neighbours.
    static constexpr unsigned int kBlockCells = 9;
    // Objects not drawn for this many frames release their render data.
    static constexpr int kUnloadAfterFrames = 11;
    // A ground vertex: position and normal, three floats each.
    static constexpr unsigned int kVertexSize = 24;

    // The corners of a triangle and the plane through them.
    struct IntersectionFace {
        Vec3 a, b, c;
        Plane plane;
    };

    // The two vertex buffers one block's grass is drawn from (blades, then displacements).
    struct GrassGeometry {
        RenderVertexBuffer* blades = nullptr;
        RenderVertexBuffer* displacements = nullptr;
    };

    TerrainBase(TerrainBaseType type, Region* region);
    virtual ~TerrainBase();
    TerrainBase(const TerrainBase&) = delete;
    TerrainBase& operator=(const TerrainBase&) = delete;

    TerrainBaseType GetType() const { return type_; }
    virtual Region* GetRegion() const { return region_; }
    unsigned int GetNumXSamples() const { return numXSamples_; }
    unsigned int GetNumYSamples() const { return numYSamples_; }
    unsigned int GetNumBlocksX() const { return blocksX_; }
    unsigned int GetNumBlocksY() const { return blocksY_; }
    // Null outside the block grid.
    TerrainBlock* GetBlock(unsigned int bx, unsigned int by) const;
    // The grid's box over X and Z; in Y the tree's height range (12 either side of 12 without a
    // tree).
    ABBox GetBoundingBox() const;
    // Null until the blocks are built.
    const Space<TerrainObject>* GetObjectSpace() const { return space_.get(); }

    // Builds the map geometry when asked, then the blocks and the tree.
    void InitializeBlocks(bool withMapGeometry);
    // Cuts the grid into blocks and files them in a new tree; objects already placed move to it.
    void ConstructBlocks();
    void DestroyTerrainBlocks();

    // Nothing without a tree or for null.
    void AddObjectToSpace(TerrainObject* object);
    void RemoveObjectFromSpace(TerrainObject* object);
    void UpdateObjectInSpace(TerrainObject* object);
    // Append to the caller's vector; nothing without a tree.
    void GetObjectsInBox(std::vector<TerrainObject*>& objects, const ABBox& box) const;
    void GetAllObjects(std::vector<TerrainObject*>& objects) const;
    void GetObjectsInFrustum(std::vector<TerrainObject*>& objects, const Frustum* frusta, unsigned int count,
                             std::vector<bool>* firstFlags) const;

    // The render data of an object is loaded; it is released once the object is not drawn.
    void AddLoadedObject(TerrainObject* object);
    bool IsLoadedObject(const TerrainObject* object) const { return loaded_.count(const_cast<TerrainObject*>(object)) != 0; }
    // Unloads the objects last drawn kUnloadAfterFrames or more frames before `now` (the engine's
    // frame without an argument).
    void UnloadOldObjects();
    void UnloadOldObjects(unsigned int now);
    // Unloads every object whose render data is loaded.
    void UnloadLoadedObjects();
    // The objects the frusta see each get their per-frame update.
    void UpdateObjects(const Frustum* frusta, unsigned int count, int ms);

    // Tiles: made, moved and destroyed only here. A tile entity owns the tile it asked for; the
    // terrain only files it. A tile that comes too near the border is placed but not attached.
    TerrainTile* CreateTile(const Coords& coords, const GraphicsMesh* mesh);
    void DestroyTile(TerrainTile* tile);
    void MoveTile(TerrainTile* tile, const Coords& coords);
    void AddTile(TerrainTile* tile);
    void RemoveTile(TerrainTile* tile);

    // The nearest object hit; the hit's distance is +infinity and its surface "other" when there
    // is none.
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const;
    // The contacts of the entity's collision proxy, moved from the entity's region into
    // `region` (the terrain's), with the objects under it; at most max, none without a proxy.
    int FindCollisions(const Entity* entity, CollisionContact* contacts, int max, const Region* region,
                       PhysicsSurface surface) const;
    // The contacts of a box of the terrain's region; at most max.
    int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const;
    // Each object inside the area adds its contacts to the boxes.
    void FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, PhysicsSurface surface) const;

    // Cell-range queries over the inclusive cells x0..x1, y0..y1; the kinds answer them for the
    // blocks. The ray keeps the nearest hit and its cell; the box writes at most max contacts.
    virtual void GetIntersection(const Ray& ray, int x0, int y0, int x1, int y1, Intersection& hit, int& hitX,
                                 int& hitY) const;
    virtual void FindCollisions(CollisionBox& box, int x0, int y0, int x1, int y1, PhysicsSurface surface) const {}
    virtual int FindCollisions(const OBBox& box, int x0, int y0, int x1, int y1, CollisionContact* contacts,
                               int max, PhysicsSurface surface) const
    {
        return 0;
    }

    // Back to the empty terrain: plugs deleted, tiles taken out of the tree (their entities own
    // them), blocks and tree deleted, sizes 0.
    virtual void Unload();
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();
    virtual void ReloadGenerationDependentData() {}
    // Reads the kind's data from a level's ground chunk; false when it cannot.
    virtual bool Load(BinaryReader& reader, int levelVersion) { return false; }
    virtual bool LoadRenderData() { return true; }
    virtual void AddToScene(GraphicsSceneRenderer& scene, const Frustum& frustum) {}
    virtual void Update(const Frustum* frusta, unsigned int count, int ms) {}
    virtual void PreLoad(const Frustum* frusta, unsigned int count) {}

    // Bends the grass of the objects around a point, or in a wind's circle; the wind's end
    // reaches every object.
    virtual void DisplaceGrass(float x, float z, float radius, float strength);
    virtual void CreateGrassWind(const PhysicsGrassWind& wind);
    virtual void RemoveGrassWind();

    virtual unsigned int GetNumTextureLayers() const { return 0; }
    virtual TerrainType* GetLayerTerrainType(unsigned int layer) { return nullptr; }
    virtual const TerrainType* GetLayerTerrainType(unsigned int layer) const { return nullptr; }
    virtual const RenderTexture* GetLayerOpacityTexture(unsigned int layer) const { return nullptr; }
    // 0 (transparent) .. 255 (opaque) for the cell (x, y).
    virtual unsigned int GetLayerOpacity(unsigned int layer, unsigned int x, unsigned int y) const { return 0; }
    virtual unsigned int GetLayerOpacityInterpolated(unsigned int layer, float x, float y) const { return 0; }
    // The height at a point between samples, interpolated.
    virtual float GetHeightInterpolated(float x, float y) const = 0;
    virtual float GetHeight(unsigned int x, unsigned int y) const { return 0.0f; }
    virtual Vec3 GetFastNormal(unsigned int x, unsigned int y) { return Vec3(0.0f, 1.0f, 0.0f); }
    virtual Vec3 GetNormalInterpolated(float x, float y) { return Vec3(0.0f, 1.0f, 0.0f); }
    virtual GraphicsShader2* GetLayerShader() const { return nullptr; }
    virtual bool LowQuality() const { return false; }
    // The ground's vertex buffer (X*Y vertices of kVertexSize bytes), its declaration and the
    // grass index buffer; null until the kind has made them.
    virtual RenderVertexBuffer* GetVertexBuffer() const { return nullptr; }
    virtual RenderVertexDeclaration* GetVertexDeclaration() const { return nullptr; }
    virtual RenderIndexBuffer* GetGrassIndexBuffer() const { return nullptr; }
    virtual bool IsInvisible(int x, int y) const { return false; }
    // The layers present under the box, bottom to top.
    virtual void GetLayersInBox(std::vector<unsigned int>& layers, const ABBox& box) const {}
    virtual GrassGeometry CreateGrassGeometry() { return {}; }
    virtual void DestroyGrassGeometry(GrassGeometry& geometry) {}
    virtual void CreateMapGeometry() {}
    virtual void DestroyMapGeometry() {}
    // Whether a tile comes too near the border to blend in; and the areas it dirties when it
    // does blend in. Kinds that blend tiles into their ground override both; here no tile
    // overlaps and none dirties anything.
    virtual bool IsTileOverlapping(TerrainTile* tile) const { return false; }
    virtual void AddTileDirtyRects(const TerrainTile* tile) {}
    // A tile whose box comes this near the terrain's edge (or beyond) does not blend in.
    static constexpr float kTileBorderMargin = 2.0f;
    // Whether the tile's box comes within kTileBorderMargin of the terrain's edge, or beyond it.
    bool IsTileNearBorder(const TerrainTile* tile) const;

    // Whether p, a point on the face's plane, lies in the face, edges included. The axis along
    // which the normal is largest (the lower axis on a tie) is dropped and the test is done in the
    // other two.
    static bool IsPointInFace(const IntersectionFace& face, const Vec3& p);
    // The distance along the ray to the face, +infinity when it misses.
    static float GetFaceIntersection(const IntersectionFace& face, const Ray& ray);
    static IntersectionFace MakeFace(const Vec3& a, const Vec3& b, const Vec3& c)
    {
        return {a, b, c, Plane::FromPoints(a, b, c)};
    }

protected:
    using ObjectSpace = Space<TerrainObject>;

    // The kinds size the grid and build the tree of their objects.
    void SetNumSamples(unsigned int numX, unsigned int numY)
    {
        numXSamples_ = numX;
        numYSamples_ = numY;
    }
    void SetSpace(std::unique_ptr<ObjectSpace> space) { space_ = std::move(space); }
    // Releases the object's render data and forgets that it was loaded.
    void UnloadObject(TerrainObject* object);
    // Takes one of the terrain's own plugs out of the tree and the loaded set, and deletes it.
    void DeletePlug(TerrainPlug* plug);
    ObjectSpace* GetSpace() const { return space_.get(); }

private:
    // Asks the objects under the box for contacts until max are written.
    int GatherContacts(const OBBox& box, const ABBox& bounds, CollisionContact* contacts, int max,
                       PhysicsSurface surface) const;
    // Takes every tile out of the tree and deletes every plug (the terrain owns those it filed),
    // before the tree goes.
    void ReleasePlacedObjects();

    TerrainBaseType type_;
    Region* region_; // not owned
    unsigned int blocksX_ = 0;
    unsigned int blocksY_ = 0;
    std::unique_ptr<ObjectSpace> space_;
    std::set<TerrainObject*> loaded_;
    std::unique_ptr<TerrainBlock[]> blocks_;
    unsigned int numXSamples_ = 0;
    unsigned int numYSamples_ = 0;
};

} // namespace GAME
