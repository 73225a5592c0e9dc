#pragma once

#include "core/EngineApi.h"
#include "graphics/DirtyRect.h"
#include "graphics/DirtyRectSet.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainGrassPool.h"
#include "terrain/TerrainRasterizer.h"
#include "terrain/TerrainRenderInterface.h"
#include "world/GeometryBus.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class GraphicsPrimitiveDrawer;
class GraphicsShader2;
class ImpassableData;
class RenderIndexBuffer;
class SimplePolygon;
class TerrainPlug;
class TerrainTile;

// The editable height field of a region's level: X by Y samples one unit apart (X-1 and Y-1
// powers of two), each with a height and an invisible flag, one impassable byte per cell and a
// stack of texture layers. It answers height, normal, opacity, ray and collision queries, and
// takes the editor's edits: base heights and passability change at once, the geometry that
// depends on them follows on the next Update.
//
// Samples and cells are stored row by row: sample z*X + x, cell z*(X-1) + x. Cell (x, z) is
// drawn and hit as two triangles while sample (x, z) is visible.
//
// Layers stack from 0 (the bottom, always fully opaque) upward. Each keeps per cell an opacity
// byte, painted by the editor and mirrored in a texture of one byte per texel, and a visibility
// state that says whether the layer shows there at all (LAYER_HIDDEN, LAYER_CLEAR), is blended
// (LAYER_PARTIAL) or covers everything below (LAYER_OPAQUE).
//
// Threads: New and Load (with the layers and textures they make) run on the level-loading
// thread; the terrain is touched by the main thread only once the level's post-load has started.
// No locks.
class GAME_API Terrain : public TerrainBase {
public:
    // Spare grass buffer pairs kept for reuse; one more is kept before pairs are released.
    static constexpr std::size_t kMaxGrassBufferCacheSize = TerrainGrassPool::kMaxCacheSize;
    static constexpr unsigned int kMaxNumGrassPlanes = TerrainGrassPool::kMaxNumGrassPlanes;
    // A corner further than this from the cell's mean height makes the cell too steep to walk.
    static constexpr float kMaxSlopeDeviation = 0.6f;
    static constexpr unsigned int kGrassBladeBufferBytes = TerrainGrassPool::kBladeBufferBytes;
    static constexpr unsigned int kGrassDisplacementBufferBytes = TerrainGrassPool::kDisplacementBufferBytes;
    // Plug points closer than this are one point, so the seams of neighbouring plugs meet.
    static constexpr double kPlugWeldTolerance = 0.001;
    // Plugs are built by squares of this many cells a side, at multiples of it; each square's
    // plug covers the invisible cells of the square and nothing else.
    static constexpr int kPlugSquareCells = 15;
    static constexpr float kPlugSquare = float(kPlugSquareCells);
    // Spare grass buffer pairs go back to the grass pool for the next block that needs grass.
    static constexpr bool useGrassBufferCache = true;

    struct Offset {
        float baseHeight = 0.0f;
        float tileHeight = 0.0f;
        float tileWeight = 0.0f;
        // The final height: the base height moved toward the tile height by the tile weight.
        float GetHeight() const { return (tileHeight - baseHeight) * tileWeight + baseHeight; }
    };

    // Per layer and cell: whether the layer needs drawing there.
    enum LayerVisibility : std::uint32_t {
        LAYER_HIDDEN = 0,  // a layer above covers it
        LAYER_CLEAR = 1,   // nothing of it shows around the cell
        LAYER_PARTIAL = 2, // blended over what lies below
        LAYER_OPAQUE = 3,  // covers the layers below
    };
    // Opacity at or above this around a cell makes a layer opaque there, below kClearOpacity clear.
    static constexpr std::uint8_t kOpaqueOpacity = 250;
    static constexpr std::uint8_t kClearOpacity = 6;

    struct Sample {
        float height = 0.0f;
        std::uint8_t invisible = 0;
    };

    // One texture layer: its type (owned; destroyed through the object manager), the opacity
    // texture made from its opacity (owned; null without a render device), the per-cell opacity
    // 0..255 and the per-cell visibility state.
    struct TerrainLayer {
        TerrainType* terrainType = nullptr;
        RenderTexture* opacityTexture = nullptr;
        std::vector<std::uint8_t> opacity;
        std::vector<std::uint32_t> visibility;
    };

    explicit Terrain(Region* region);
    ~Terrain() override;

    // An empty terrain of cellsX by cellsY cells, flat at height 0, every sample visible, every
    // cell passable, with its blocks and map geometry. The sizes are not checked: a terrain that
    // goes into a level file takes sizes IsLoadableSize accepts.
    void New(unsigned int cellsX, unsigned int cellsY);
    // Whether Load takes a terrain of that many cells: a power of two on each side.
    static bool IsLoadableSize(unsigned int cellsX, unsigned int cellsY);
    void Unload() override;

    // The editor form from a level's terrain chunk: sizes, layers with their opacity, samples,
    // offsets and, from level version 13, the impassable cells. False, logged, with the terrain
    // left empty, for sizes that are not a power of two plus one (at least 2) and for data that
    // is short or damaged. Every sample loads visible. Layers whose record cannot be made are
    // dropped; the layers above move down.
    bool Load(BinaryReader& reader, int levelVersion) override;
    // The editor form, from the arrays as they are (edits not yet applied included).
    void Save(BinaryWriter& writer) const;
    // Whether Load takes back what Save and SaveRunTimeFormat write now: each side a power of two
    // plus one, the arrays of those sizes and every height finite. Logs why not.
    bool IsSavable() const;
    // The run-time form: final heights, per-sample layer bits, the layers and the plugs.
    void SaveRunTimeFormat(BinaryWriter& writer) const;

    // Applies the edits made since the last update, then unloads objects not drawn for a while
    // and updates the objects the frusta see.
    void Update(const Frustum* frusta, unsigned int count, int ms) override;
    void PreLoad(const Frustum* frusta, unsigned int count) override;
    void AddToScene(GraphicsSceneRenderer& scene, const Frustum& frustum) override;
    void PreDeviceReset() override;
    void PostDeviceReset() override;
    void ReloadGenerationDependentData() override;

    // Sample access: coordinates inside the grid.
    // The terrain answers geometry queries through its own rays and contacts: it adds no faces.
    void GeometryBusStop(const ABBox& box, std::vector<GeometryBus::SimpleFace>& faces) const {}
    float GetHeight(unsigned int x, unsigned int z) const override;
    float GetBaseHeight(unsigned int x, unsigned int z) const;
    // Sets the base height and that sample's height; the geometry, and the word to what rests on
    // the ground (GroundEdits, from the old height to the new), follow an AddDirtyRect. A
    // height that is not finite, or that would leave the sample's height not finite, is refused
    // (false, logged): the terrain would not load again.
    bool SetBaseHeight(unsigned int x, unsigned int z, float height);
    Offset* GetOffset() { return offsets_.data(); }
    const Offset* GetOffset() const { return offsets_.data(); }
    // Row by row; empty without samples.
    const std::vector<Sample>& GetSamples() const { return samples_; }
    // False outside the sample grid.
    bool IsInvisible(int x, int z) const override;
    void SetInvisible(int x, int z, bool invisible);
    // True outside the cell grid.
    bool IsImpassable(int x, int z) const;
    // 0 is ignored, 1 makes the cell passable, anything else impassable; nothing outside the grid.
    void SetPassable(int x, int z, int value);
    // Every cell takes the impassable flag of the same cell of the data (impassable where the
    // data has none), when the data has been loaded or primed and is not a grid one cell high.
    // True when the cells were copied.
    bool SetImpassableData(const ImpassableData& data);
    void SetNumXSamples(unsigned int n) { SetNumSamples(n, GetNumYSamples()); }
    void SetNumYSamples(unsigned int n) { SetNumSamples(GetNumXSamples(), n); }

    // Sample rectangles whose heights changed, and cell rectangles whose layer opacity changed;
    // the next Update applies them.
    void AddDirtyRect(const DirtyRect& rect) { heightDirty_.AddRect(rect); }
    void AddOpacityDirtyRect(const DirtyRect& rect) { opacityDirty_.AddRect(rect); }
    const DirtyRectSet& GetDirtyRects() const { return heightDirty_; }

    // The editing pass over the height rectangles (nothing when there are none): heights blend
    // toward the outlines of attached tiles, the vertices are rewritten, the objects nearby
    // learn their geometry anew, the cells under tiles are hidden and the plugs of the area are
    // rebuilt to seal the seams between the visible cells and the tiles. Main thread.
    void ProcessDirtyRects();
    // Heights of the rectangle's samples (held to the grid) from the base heights and the
    // outlines of the attached tiles near it: each outline point pulls the samples within 5
    // units toward its height, fully at the point itself.
    void UpdateHeightMap(const DirtyRect& rect);
    // Rewrites the vertices of the samples in the rectangles under one lock of the whole buffer.
    void UpdateVertexBuffer(const DirtyRectSet& set);
    // Clears the invisible flag of the rectangle's samples (held to the grid).
    void MakeVisible(const DirtyRect& rect);
    // Hides the cells the outline covers.
    void MakeInvisible(const SimplePolygon& polygon);
    // Calls back for each cell of the sample grid the outline covers (see TerrainRasterizer).
    void Rasterize(const SimplePolygon& polygon, TerrainRasterizeCallback& callback);
    // Replaces the plugs of the plug squares that hold a cell with a corner among the
    // rectangles' samples: each such square gets one plug (more only past 16-bit indices) whose
    // triangles cover exactly its invisible cells, bounded by their outline and following the
    // outlines of the attached tiles over it (TerrainPlugBuilder). The new plugs are filed in
    // the tree; the terrain owns them.
    void BuildPlugs(const DirtyRectSet& set);
    // The sample rectangle around a box, one sample wider on each side, held to the grid: it
    // never reaches the last column or row and its sizes are never negative.
    DirtyRect GetRectForBox(const ABBox& box) const;
    // Appends the objects near the rectangles (each grown by the margin, every height), sorted
    // and without repeats.
    void GetObjectsInDirtySet(std::vector<TerrainObject*>& objects, const DirtyRectSet& set, float margin) const;

    // Whether the tile's box comes within kTileBorderMargin of the terrain's edge, or beyond it;
    // also (logged) when its frame or box is not finite, as it could then be anywhere.
    bool IsTileOverlapping(TerrainTile* tile) const override;
    // Each outline's bounding rectangle grown by the tile's blending distance.
    void AddTileDirtyRects(const TerrainTile* tile) override;

    // Layers, bottom (0) to top. Indices are those of the current stack.
    const TerrainLayer& GetTerrainLayer(unsigned int layer) const { return layers_[layer]; }
    // Puts a layer of the terrain type the record names on top and brings visibility up to date;
    // the objects learn their layers anew when it is the first. False when the record makes no
    // terrain type.
    bool AddLayer(const std::string& record);
    // Puts a layer of the terrain type the record names on top, with the given cell opacity or,
    // without it, fully opaque when it is the first layer and clear otherwise. Visibility is left
    // for the caller. False when the record makes no terrain type (a stray object is destroyed).
    bool InternalAddLayer(const std::string& record, const std::uint8_t* opacity);
    // Releases the layer. When the bottom layer goes, the new bottom layer becomes fully opaque.
    // Nothing for an index past the top.
    void DeleteLayer(unsigned int layer);
    // Swap the layer with the one below (up) or above (down); nothing at the ends.
    void MoveUpLayer(unsigned int layer);
    void MoveDownLayer(unsigned int layer);
    // Gives the layer the terrain type the record names; nothing changes when it makes none.
    void SetLayerTerrainType(unsigned int layer, const std::string& record);
    // The opacity of a cell of a layer above the bottom one; nothing for the bottom layer. The
    // editor follows with AddOpacityDirtyRect and UpdateLayerOpacity.
    void SetLayerOpacity(unsigned int layer, unsigned int x, unsigned int z, std::uint8_t value);
    // Copies the layer's opacity into its texture.
    void UpdateLayerOpacity(unsigned int layer);
    unsigned int GetNumTextureLayers() const override { return unsigned(layers_.size()); }
    TerrainType* GetLayerTerrainType(unsigned int layer) override;
    const TerrainType* GetLayerTerrainType(unsigned int layer) const override;
    const RenderTexture* GetLayerOpacityTexture(unsigned int layer) const override;
    unsigned int GetLayerOpacity(unsigned int layer, unsigned int x, unsigned int z) const override;
    // The state of a cell (inside the cell grid) of a layer.
    LayerVisibility GetLayerVisibility(unsigned int layer, unsigned int x, unsigned int z) const;
    // The layers that show in the cells under the box, bottom to top: from the top down, down to
    // the first layer that covers all of them.
    void GetLayersInBox(std::vector<unsigned int>& layers, const ABBox& box) const override;
    // Recomputes the states of every layer in a rectangle of cells (held to the grid).
    void UpdateVisibilityMap(const DirtyRect& cells);
    // Applies the opacity rectangles added since the last call; the objects over them learn
    // their layers anew.
    void ProcessDirtyOpacityRects();

    // Queries between samples; arguments outside the grid are held to its edge.
    float GetHeightInterpolated(float x, float z) const override;
    Vec3 GetFastNormal(unsigned int x, unsigned int z) override;
    Vec3 GetNormalInterpolated(float x, float z) override;
    unsigned int GetLayerOpacityInterpolated(unsigned int layer, float x, float z) const override;

    // Cell-range queries over the visible cells of the inclusive range (held to the grid).
    void GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& hit, int& hitX,
                         int& hitZ) const override;
    void FindCollisions(CollisionBox& box, int x0, int z0, int x1, int z1, PhysicsSurface surface) const override;
    int FindCollisions(const OBBox& box, int x0, int z0, int x1, int z1, CollisionContact* contacts, int max,
                       PhysicsSurface surface) const override;
    using TerrainBase::FindCollisions;
    using TerrainBase::GetIntersection;

    // Whether a corner of the cell lies more than kMaxSlopeDeviation from the corners' mean.
    bool SlopeImpassable(int x, int z) const;
    // Every visible cell becomes impassable when too steep and passable otherwise; every
    // invisible cell passable.
    void PathingFirstPass();

    // Editor drawing, main thread. The four edges as white lines at the sample heights, drawn
    // with the drawer's current shader.
    void RenderBorder(GraphicsPrimitiveDrawer& drawer) const;
    // Every impassable cell as two translucent triangles in a red and dark chequer, its corners
    // at the sample heights mapped through `coords`, drawn with the impassable shader. Nothing
    // until that shader has loaded (none without a graphics engine or its file).
    void RenderImpassableAreas(GraphicsPrimitiveDrawer& drawer, const Coords& coords) const;
    static constexpr const char* kImpassableShaderFile = "Shaders/Debug/Impassable.ssh";

    GrassGeometry CreateGrassGeometry() override;
    void DestroyGrassGeometry(GrassGeometry& geometry) override;
    std::size_t GetNumPooledGrassGeometries() const { return grass_.GetSize(); }

    // The vertex buffer (X*Y vertices of position and normal), its declaration and the grass
    // index buffer; nothing without samples or a render device.
    void CreateMapGeometry() override;
    void DestroyMapGeometry() override;
    RenderVertexBuffer* GetVertexBuffer() const override { return vertexBuffer_; }
    RenderVertexDeclaration* GetVertexDeclaration() const override { return vertexDeclaration_; }
    RenderIndexBuffer* GetGrassIndexBuffer() const override { return grass_.GetIndexBuffer(); }
    // Rewrites the vertices of the samples in the rectangle (held to the grid).
    void UpdateVertexBuffer(const DirtyRect& rect);

    GraphicsShader2* GetLayerShader() const override;
    bool LowQuality() const override;
    TerrainRenderInterface* GetRenderInterface() const { return renderInterface_.get(); }

    // Editor display switches, kept for the editor to read back.
    void EnablePlugRendering(bool enable) { plugRendering_ = enable; }
    bool IsPlugRenderingEnabled() const { return plugRendering_; }
    void ShowTextureComplexity(bool show) { showTextureComplexity_ = show; }
    bool IsTextureComplexityShown() const { return showTextureComplexity_; }

private:
    // A plug square by its column and row: cells kPlugSquareCells times those on.
    using PlugSquare = std::pair<int, int>;
    // The square that holds the plug's box centre.
    static PlugSquare GetPlugSquare(const TerrainPlug& plug);
    // The squares of the cells with a corner among the rectangles' samples.
    std::vector<PlugSquare> GetPlugSquares(const DirtyRectSet& set) const;
    // Deletes the plugs of the squares and builds each square anew.
    void RebuildPlugSquares(std::vector<PlugSquare> squares);
    // Builds the plug of one square of cells (see BuildPlugs).
    void BuildPlugSquare(const DirtyRect& square);

    // The box of the cells with a corner among the rectangle's samples (held to the grid), from
    // their lowest sample to their highest; none when no cell has.
    std::optional<ABBox> GetCellsBox(const DirtyRect& rect) const;
    std::size_t SampleIndex(unsigned int x, unsigned int z) const { return std::size_t(z) * GetNumXSamples() + x; }
    std::size_t CellIndex(unsigned int x, unsigned int z) const { return std::size_t(z) * (GetNumXSamples() - 1) + x; }
    std::size_t GetNumCells() const;
    // The samples as the shared cell walk reads them (heights here are the final ones).
    struct CellGrid {
        const Terrain& terrain;
        unsigned int NumX() const { return terrain.GetNumCells() > 0 ? terrain.GetNumXSamples() : 0; }
        unsigned int NumZ() const { return terrain.GetNumCells() > 0 ? terrain.GetNumYSamples() : 0; }
        float Height(unsigned int x, unsigned int z) const { return terrain.samples_[terrain.SampleIndex(x, z)].height; }
        bool Invisible(unsigned int x, unsigned int z) const
        {
            return terrain.samples_[terrain.SampleIndex(x, z)].invisible != 0;
        }
    };
    // Allocates the sample, offset and impassable arrays of the current size.
    void AllocateSamples();
    // Reads the editor form after the sizes; false when the data ends early or is damaged.
    bool ReadEditorForm(BinaryReader& reader, int levelVersion);
    // Whether every sample's height and offset record is finite; logs when not.
    bool HasFiniteHeights() const;
    // The terrain type the record names; null (logged by the object manager) when there is none.
    static TerrainType* CreateTerrainType(const std::string& record);
    static void DestroyTerrainType(TerrainType* type);
    void CreateOpacityTexture(TerrainLayer& layer) const;
    static void DestroyOpacityTexture(TerrainLayer& layer);
    void ReleaseLayer(TerrainLayer& layer);
    void UpdateWholeVisibilityMap();
    void UpdateAllObjectLayers();
    void WriteLayers(BinaryWriter& writer) const;
    void WriteLayerBits(BinaryWriter& writer) const;
    void ReleaseLayers();

    TerrainGrassPool grass_;
    std::unique_ptr<TerrainRenderInterface> renderInterface_;
    RenderVertexBuffer* vertexBuffer_ = nullptr;
    RenderVertexDeclaration* vertexDeclaration_ = nullptr;
    std::vector<Sample> samples_;
    std::vector<Offset> offsets_;
    std::vector<std::uint8_t> impassable_;
    DirtyRectSet heightDirty_;
    // The cells round the samples SetBaseHeight changed since the last editing pass, from their
    // old heights to the new: the samples take the new heights at once, so the pass cannot see
    // where the ground was.
    std::optional<ABBox> heightsSet_;
    DirtyRectSet opacityDirty_;
    std::vector<TerrainLayer> layers_;
    GraphicsShader2* impassableShader_ = nullptr; // counted with the graphics engine
    bool plugRendering_ = true;
    bool showTextureComplexity_ = false;
};

} // namespace GAME
