/*
 * Keeps an editable height grid: per sample a height and an invisible flag, per sample an offset
 * whose base height, tile height and tile weight give that height, per cell an impassable byte,
 * and texture layers with a per-cell opacity and a visibility state derived from it. Edits collect
 * dirty rectangles that Update settles: heights first, rebuilt from the outlines of attached
 * tiles, then the layer visibility. Heights feed a static vertex buffer of position and normal per
 * sample, which device resets destroy and rebuild. Load and Save use one fixed field order;
 * SaveRunTimeFormat writes a denser form with per-sample layer bits and the seam plugs.
 */
#include "terrain/Terrain.h"

#include "core/Engine.h"
#include "core/collision/ClipTriangleToOBBox.h"
#include "core/math/MathUtil.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "data/files/FileSystem.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/SimplePolygon.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderIndexBuffer.h"
#include "graphics/device/RenderVertexBuffer.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/mesh/ImpassableData.h"
#include "terrain/TerrainBlock.h"
#include "terrain/TerrainCellWalk.h"
#include "terrain/TerrainPlug.h"
#include "terrain/TerrainPlugBuilder.h"
#include "terrain/TerrainSampleCell.h"
#include "terrain/TerrainTile.h"
#include "terrain/TerrainType.h"
#include "world/GroundEdits.h"
#include "world/regions/Region.h"
#include "world/regions/RegionPaths.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace GAME {

namespace {

// Objects whose geometry an edit may change lie within this distance of the edited samples.
constexpr float kEditMargin = 5.0f;
// Contacts one triangle can give: a triangle clipped to a box keeps at most nine vertices.
constexpr int kContactsPerTriangle = 9;
// A box that reaches every height.
constexpr float kAllHeights = 1e30f;

// Null whenever there is no engine, so every caller below simply skips its device work, as when
// running without graphics.
GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// Null when either the engine or its graphics engine is missing.
RenderDevice* Device()
{
    GraphicsEngine* graphics = Graphics();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

// One Begin/End run of the drawer that ends, flushes and begins again once it has passed
// kRestartAfter vertices, so that long debug drawings stay inside what one run may hold. Callers
// check after whole primitives, which therefore never straddle a restart.
class RestartingRun {
public:
    // Checked only after whole primitives, so a run may pass this by up to one primitive: triangle
    // cells add 6 vertices, and restart after the 151st cell at 906; line segments add 2 and
    // restart at 902.
    static constexpr unsigned int kRestartAfter = 900;

    RestartingRun(GraphicsPrimitiveDrawer& drawer, GraphicsPrimitiveDrawer::PrimitiveType type)
        : drawer_(drawer), type_(type)
    {
        // Begun here and ended in the destructor, so every run is closed even when a drawing loop
        // returns early.
        drawer_.Begin(type_);
    }
    ~RestartingRun() { drawer_.End(); }
    RestartingRun(const RestartingRun&) = delete;
    RestartingRun& operator=(const RestartingRun&) = delete;

    void Vertex(const Vec3& position)
    {
        drawer_.SetVertex(position);
        ++sent_;
    }
    // Ends, flushes and begins again with the same primitive type; the count starts over from 0.
    void RestartIfLong()
    {
        if (sent_ <= kRestartAfter)
            return;
        drawer_.End();
        drawer_.Flush();
        drawer_.Begin(type_);
        sent_ = 0;
    }

private:
    GraphicsPrimitiveDrawer& drawer_;
    const GraphicsPrimitiveDrawer::PrimitiveType type_;
    unsigned int sent_ = 0;
};

// The run-time form's version word and its four reserved words.
constexpr std::uint32_t kRunTimeFormVersion = 1;
// Written as zero words after the size fields of the run-time form.
constexpr int kRunTimeReservedWords = 4;
// Bytes per sample and offset record of the editor form.
constexpr std::uint64_t kSampleRecordBytes = 8;
// Matching what ReadEditorForm reads: a sample is a float height and a 32-bit flag, an offset
// three floats.
constexpr std::uint64_t kOffsetRecordBytes = 12;

// Whether n is a power of two (0 counts as one, as the stored sizes have always been tested).
bool IsPowerOfTwoOrZero(std::uint32_t n)
{
    // n & (n - 1) clears the lowest set bit, leaving 0 only when at most one bit was set: 8 & 7 =
    // 0, but 6 & 5 = 4. For 0 the result is also 0.
    return (n & (n - 1)) == 0;
}

// A box coordinate as a cell index, truncated toward zero and held to [low, high].
int CellCoordinate(float value, int low, int high)
{
    // Written as a negated comparison so that NaN also lands on low. Example with low 0 and high
    // 7: -0.5 gives 0, 3.7 gives 3, 9 gives 7.
    if (!(value > float(low)))
        return low;
    if (!(value < float(high)))
        return high;
    return int(value);
}

// Whether a layer in this state leaves nothing of the layers below to see.
bool Covers(std::uint32_t state)
{
    // Both states leave the layer below hidden in UpdateVisibilityMap; a partial or clear layer
    // leaves it as its own opacity makes it.
    return state == Terrain::LAYER_OPAQUE || state == Terrain::LAYER_HIDDEN;
}

// The minimum and maximum of each cell of a row and its neighbours along the row, for the cells
// x0 .. x1-1 of a row of `count` cells.
void NeighbourRowRange(const std::uint8_t* row, int count, int x0, int x1, std::uint8_t* mins, std::uint8_t* maxs)
{
    // A cell at either end of the row takes only the neighbours that exist: with count 1, left and
    // right are both 0 and the cell's range is its own value.
    const auto edge = [&](int x) {
        const int left = std::max(x - 1, 0);
        const int right = std::min(x + 1, count - 1);
        std::uint8_t lo = row[left];
        std::uint8_t hi = row[left];
        for (int n = left + 1; n <= right; ++n) {
            lo = std::min(lo, row[n]);
            hi = std::max(hi, row[n]);
        }
        mins[x - x0] = lo;
        maxs[x - x0] = hi;
    };
    // Cells with both neighbours in a plain loop; the row's ends apart.
    const int inner0 = std::max(x0, 1);
    const int inner1 = std::min(x1, count - 1);
    if (x0 < inner0)
        edge(x0);
    for (int x = inner0; x < inner1; ++x) {
        mins[x - x0] = std::min(std::min(row[x - 1], row[x]), row[x + 1]);
        maxs[x - x0] = std::max(std::max(row[x - 1], row[x]), row[x + 1]);
    }
    // Starting from the larger bound keeps a cell already taken by the first edge call, or the
    // inner loop, from being written twice.
    for (int x = std::max(inner1, inner0); x < x1; ++x)
        edge(x);
}

} // namespace

// The shader is loaded only when a graphics engine exists; the destructor unloads it under the
// same test.
Terrain::Terrain(Region* region)
    : TerrainBase(TERRAIN_EDITABLE, region), renderInterface_(std::make_unique<TerrainRenderInterface>(this))
{
    if (GraphicsEngine* graphics = Graphics())
        impassableShader_ = graphics->LoadShader2(kImpassableShaderFile);
}

Terrain::~Terrain()
{
    // Unload first, so the layers and map geometry go back to the device before the shader does.
    Unload();
    if (GraphicsEngine* graphics = Graphics())
        graphics->UnloadShader2(impassableShader_);
}

bool Terrain::IsLoadableSize(unsigned int cellsX, unsigned int cellsY)
{
    // Counts are of cells, one fewer than samples on each side; 0 is refused here because the
    // power-of-two test alone lets it through.
    return cellsX != 0 && cellsY != 0 && IsPowerOfTwoOrZero(cellsX) && IsPowerOfTwoOrZero(cellsY);
}

void Terrain::New(unsigned int cellsX, unsigned int cellsY)
{
    // Unload drops the render interface, so it is made again here before the arrays are sized from
    // the cell counts.
    Unload();
    renderInterface_ = std::make_unique<TerrainRenderInterface>(this);
    SetNumSamples(cellsX + 1, cellsY + 1);
    AllocateSamples();
    // Blocks are laid out only once the sample arrays hold the new size.
    InitializeBlocks(true);
}

void Terrain::AllocateSamples()
{
    // Samples and offsets are one per sample; impassable bytes, from GetNumCells, one per cell,
    // and none when either side is below two samples.
    samples_.assign(std::size_t(GetNumXSamples()) * GetNumYSamples(), Sample());
    offsets_.assign(samples_.size(), Offset());
    impassable_.assign(GetNumCells(), 0);
}

TerrainType* Terrain::CreateTerrainType(const std::string& record)
{
    // An empty record name gives no type, which callers treat as failure.
    if (record.empty())
        return nullptr;
    return ObjectManager::Get()->CreateObjectFromFile<TerrainType>(record);
}

void Terrain::DestroyTerrainType(TerrainType* type)
{
    if (type == nullptr)
        return;
    // Objects are destroyed through the object manager while it exists; otherwise the type is
    // deleted directly.
    if (ObjectManager::HasInstantiated())
        ObjectManager::Get()->DestroyObjectEx(type, __FILE__, __LINE__);
    else
        delete type;
}

void Terrain::CreateOpacityTexture(TerrainLayer& layer) const
{
    RenderDevice* device = Device();
    // Does nothing without a device, with a texture already made, or with no opacity, so it may be
    // called again after a device reset. The texture is one texel per cell.
    if (device == nullptr || layer.opacityTexture != nullptr || layer.opacity.empty())
        return;
    layer.opacityTexture =
        device->CreateTexture(int(GetNumXSamples() - 1), int(GetNumYSamples() - 1), layer.opacity.data());
    if (layer.opacityTexture == nullptr)
        LogMessage(LOG_ERROR, "Couldn't create terrain layer opacity texture");
}

void Terrain::DestroyOpacityTexture(TerrainLayer& layer)
{
    if (layer.opacityTexture == nullptr)
        return;
    if (RenderDevice* device = Device())
        device->DestroyTexture(layer.opacityTexture);
    // Cleared even without a device, so that CreateOpacityTexture makes a new one later.
    layer.opacityTexture = nullptr;
}

void Terrain::ReleaseLayer(TerrainLayer& layer)
{
    DestroyOpacityTexture(layer);
    DestroyTerrainType(layer.terrainType);
    layer.terrainType = nullptr;
    layer.opacity.clear();
    layer.visibility.clear();
}

void Terrain::ReleaseLayers()
{
    for (TerrainLayer& layer : layers_)
        ReleaseLayer(layer);
    // Each layer gives back its texture and type first; the vector is emptied only afterwards.
    layers_.clear();
}

void Terrain::Unload()
{
    // The blocks give their grass buffers back before the pool goes.
    UnloadLoadedObjects();
    ReleaseLayers();
    // Map geometry goes while the sample count is still known to it.
    DestroyMapGeometry();
    samples_.clear();
    offsets_.clear();
    impassable_.clear();
    heightDirty_.Clear();
    heightsSet_.reset();
    opacityDirty_.Clear();
    TerrainBase::Unload();
    // The render interface goes last; Load and New make a new one.
    renderInterface_.reset();
}

std::size_t Terrain::GetNumCells() const
{
    const unsigned int x = GetNumXSamples();
    const unsigned int y = GetNumYSamples();
    // The product is taken in size_t so that large grids do not wrap in unsigned int.
    return x > 1 && y > 1 ? std::size_t(x - 1) * (y - 1) : 0;
}

void Terrain::Update(const Frustum* frusta, unsigned int count, int ms)
{
    // Heights first, since rebuilding them can change which objects lie in which rectangles;
    // opacity next, then objects are unloaded and updated.
    ProcessDirtyRects();
    ProcessDirtyOpacityRects();
    UnloadOldObjects();
    UpdateObjects(frusta, count, ms);
}

void Terrain::PreLoad(const Frustum* frusta, unsigned int count)
{
    std::vector<TerrainObject*> objects;
    // Objects meeting any of the frusta are made ready ahead of being drawn, and those already
    // preloaded are skipped.
    GetObjectsInFrustum(objects, frusta, count, nullptr);
    for (TerrainObject* object : objects) {
        if (!object->IsPreLoaded(true))
            object->PreLoad(true);
    }
}

void Terrain::AddToScene(GraphicsSceneRenderer& scene, const Frustum& frustum)
{
    Region* region = GetRegion();
    if (region == nullptr)
        return;
    std::vector<TerrainObject*> objects;
    // The same object list that is added to the scene is handed to the render interface for this
    // frustum.
    GetObjectsInFrustum(objects, &frustum, 1, nullptr);
    for (TerrainObject* object : objects) {
        object->MarkUsed();
        object->AddToScene(scene, this);
    }
    if (renderInterface_ == nullptr)
        return;
    renderInterface_->Update(region->GetOffsetFromWorld(), frustum, objects);
    scene.AddRenderable(renderInterface_.get(), region);
}

void Terrain::PreDeviceReset()
{
    // Device objects are destroyed after the base class's own pre-reset work and made again before
    // its post-reset work, the reverse order.
    TerrainBase::PreDeviceReset();
    for (TerrainLayer& layer : layers_)
        DestroyOpacityTexture(layer);
    DestroyMapGeometry();
}

void Terrain::PostDeviceReset()
{
    for (TerrainLayer& layer : layers_)
        CreateOpacityTexture(layer);
    CreateMapGeometry();
    TerrainBase::PostDeviceReset();
}

void Terrain::ReloadGenerationDependentData()
{
    for (TerrainLayer& layer : layers_) {
        if (layer.terrainType != nullptr)
            layer.terrainType->ReloadBumpmaps();
    }
}

float Terrain::GetHeight(unsigned int x, unsigned int z) const
{
    // Sample coordinates run 0 .. samples - 1 on each side; no range check is made in release
    // builds.
    assert(x < GetNumXSamples() && z < GetNumYSamples());
    return samples_[SampleIndex(x, z)].height;
}

float Terrain::GetBaseHeight(unsigned int x, unsigned int z) const
{
    assert(x < GetNumXSamples() && z < GetNumYSamples());
    return offsets_[SampleIndex(x, z)].baseHeight;
}

// The edited offset is tested before anything is stored, so a refused height leaves the sample and
// its offset as they were.
bool Terrain::SetBaseHeight(unsigned int x, unsigned int z, float height)
{
    assert(x < GetNumXSamples() && z < GetNumYSamples());
    const std::size_t index = SampleIndex(x, z);
    Offset offset = offsets_[index];
    offset.baseHeight = height;
    // Load refuses heights that are not finite, and with them the whole level.
    if (!std::isfinite(height) || !std::isfinite(offset.GetHeight())) {
        LogMessage(LOG_ERROR, "Terrain sample (%u, %u): a base height of %g is refused", x, z, double(height));
        return false;
    }
    const float before = samples_[index].height;
    offsets_[index] = offset;
    samples_[index].height = offset.GetHeight();
    // The editing pass sees only the new height: the old one is kept for what rests on the
    // cells this sample is a corner of.
    const Vec3 low(float(x > 0 ? x - 1 : 0), std::min(before, samples_[index].height), float(z > 0 ? z - 1 : 0));
    const Vec3 high(float(std::min(x + 1, GetNumXSamples() - 1)), std::max(before, samples_[index].height),
                    float(std::min(z + 1, GetNumYSamples() - 1)));
    const ABBox cells((low + high) * 0.5f, (high - low) * 0.5f);
    // Boxes from several calls are merged into one until ProcessDirtyRects reports them and resets
    // it.
    heightsSet_ = heightsSet_ ? heightsSet_->Union(cells) : cells;
    return true;
}

bool Terrain::IsInvisible(int x, int z) const
{
    // A sample outside the grid counts as visible.
    if (x < 0 || z < 0 || unsigned(x) >= GetNumXSamples() || unsigned(z) >= GetNumYSamples())
        return false;
    return samples_[SampleIndex(unsigned(x), unsigned(z))].invisible != 0;
}

void Terrain::SetInvisible(int x, int z, bool invisible)
{
    assert(x >= 0 && z >= 0 && unsigned(x) < GetNumXSamples() && unsigned(z) < GetNumYSamples());
    samples_[SampleIndex(unsigned(x), unsigned(z))].invisible = invisible ? 1 : 0;
}

bool Terrain::IsImpassable(int x, int z) const
{
    // A cell outside the grid, or any cell of a grid without cells, counts as impassable. Cell
    // coordinates run 0 .. samples - 2.
    if (x < 0 || z < 0 || GetNumCells() == 0 || unsigned(x) >= GetNumXSamples() - 1 ||
        unsigned(z) >= GetNumYSamples() - 1)
        return true;
    return impassable_[CellIndex(unsigned(x), unsigned(z))] != 0;
}

void Terrain::SetPassable(int x, int z, int value)
{
    // A value of 0 changes nothing; 1 makes the cell passable and any other value impassable.
    // Example: SetPassable(3, 4, 2) stores 1.
    if (value == 0 || x < 0 || z < 0 || GetNumCells() == 0 || unsigned(x) >= GetNumXSamples() - 1 ||
        unsigned(z) >= GetNumYSamples() - 1)
        return;
    impassable_[CellIndex(unsigned(x), unsigned(z))] = value == 1 ? 0 : 1;
}

bool Terrain::SetImpassableData(const ImpassableData& data)
{
    // Refused when the data was neither loaded nor primed, when its Y size is 1, or when the grid
    // has no cells; on success every cell is overwritten.
    if (!data.HasBeenLoadedOrPrimed() || data.GetSizeY() == 1 || GetNumCells() == 0)
        return false;
    for (unsigned int z = 0; z + 1 < GetNumYSamples(); ++z)
        for (unsigned int x = 0; x + 1 < GetNumXSamples(); ++x)
            impassable_[CellIndex(x, z)] = data.GetImpassable(int(x), int(z)) ? 1 : 0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Layers

bool Terrain::InternalAddLayer(const std::string& record, const std::uint8_t* opacity)
{
    // The type and its textures are made before the layer is added, so a record that cannot be
    // made adds nothing.
    TerrainType* type = CreateTerrainType(record);
    if (type == nullptr)
        return false;
    type->LoadTextures();
    TerrainLayer layer;
    layer.terrainType = type;
    const std::size_t cells = GetNumCells();
    if (opacity != nullptr)
        layer.opacity.assign(opacity, opacity + cells);
    else
        layer.opacity.assign(cells, layers_.empty() ? 255 : 0);
    // Hidden until the caller recomputes visibility, as AddLayer and ReadEditorForm do once layers
    // are in place.
    layer.visibility.assign(cells, LAYER_HIDDEN);
    CreateOpacityTexture(layer);
    layers_.push_back(std::move(layer));
    return true;
}

bool Terrain::AddLayer(const std::string& record)
{
    if (!InternalAddLayer(record, nullptr))
        return false;
    UpdateWholeVisibilityMap();
    // Objects are updated here only when this is the first layer; a later one starts fully clear.
    if (layers_.size() == 1)
        UpdateAllObjectLayers();
    return true;
}

void Terrain::DeleteLayer(unsigned int layer)
{
    if (layer >= layers_.size())
        return;
    ReleaseLayer(layers_[layer]);
    layers_.erase(layers_.begin() + layer);
    // When the bottom layer is deleted, the next one becomes the bottom and is made fully opaque,
    // as InternalAddLayer makes a first layer, and its texture is refreshed.
    if (layer == 0 && !layers_.empty()) {
        std::fill(layers_[0].opacity.begin(), layers_[0].opacity.end(), std::uint8_t(255));
        UpdateLayerOpacity(0);
    }
    UpdateWholeVisibilityMap();
    UpdateAllObjectLayers();
}

void Terrain::MoveUpLayer(unsigned int layer)
{
    // The bottom layer cannot move further down the stack; the layer swaps places with the one
    // below it.
    if (layer == 0 || layer >= layers_.size())
        return;
    std::swap(layers_[layer], layers_[layer - 1]);
    UpdateWholeVisibilityMap();
    UpdateAllObjectLayers();
}

void Terrain::MoveDownLayer(unsigned int layer)
{
    if (layer + 1 >= layers_.size())
        return;
    std::swap(layers_[layer], layers_[layer + 1]);
    UpdateWholeVisibilityMap();
    UpdateAllObjectLayers();
}

void Terrain::SetLayerTerrainType(unsigned int layer, const std::string& record)
{
    if (layer >= layers_.size())
        return;
    // The new type is made before the old one is destroyed, so a record that cannot be made leaves
    // the layer's type in place.
    TerrainType* type = CreateTerrainType(record);
    if (type == nullptr)
        return;
    DestroyTerrainType(layers_[layer].terrainType);
    layers_[layer].terrainType = type;
    type->LoadTextures();
    UpdateAllObjectLayers();
}

void Terrain::SetLayerOpacity(unsigned int layer, unsigned int x, unsigned int z, std::uint8_t value)
{
    // The bottom layer's opacity is never changed here. Neither the texture nor the visibility is
    // refreshed: UpdateLayerOpacity and the opacity dirty rectangles do that.
    if (layer == 0 || layer >= layers_.size())
        return;
    assert(x + 1 < GetNumXSamples() && z + 1 < GetNumYSamples());
    layers_[layer].opacity[CellIndex(x, z)] = value;
}

void Terrain::UpdateLayerOpacity(unsigned int layer)
{
    if (layer >= layers_.size())
        return;
    TerrainLayer& record = layers_[layer];
    // The texture is refreshed from the whole opacity array, one byte per cell.
    if (record.opacityTexture != nullptr && !record.opacity.empty())
        record.opacityTexture->Refresh(record.opacity.data());
}

TerrainType* Terrain::GetLayerTerrainType(unsigned int layer)
{
    return layer < layers_.size() ? layers_[layer].terrainType : nullptr;
}

const TerrainType* Terrain::GetLayerTerrainType(unsigned int layer) const
{
    return layer < layers_.size() ? layers_[layer].terrainType : nullptr;
}

const RenderTexture* Terrain::GetLayerOpacityTexture(unsigned int layer) const
{
    return layer < layers_.size() ? layers_[layer].opacityTexture : nullptr;
}

unsigned int Terrain::GetLayerOpacity(unsigned int layer, unsigned int x, unsigned int z) const
{
    // Cell coordinates run 0 .. samples - 2; checked only by the assertion.
    assert(layer < layers_.size() && x + 1 < GetNumXSamples() && z + 1 < GetNumYSamples());
    return layers_[layer].opacity[CellIndex(x, z)];
}

Terrain::LayerVisibility Terrain::GetLayerVisibility(unsigned int layer, unsigned int x, unsigned int z) const
{
    assert(layer < layers_.size() && x + 1 < GetNumXSamples() && z + 1 < GetNumYSamples());
    return LayerVisibility(layers_[layer].visibility[CellIndex(x, z)]);
}

void Terrain::GetLayersInBox(std::vector<unsigned int>& layers, const ABBox& box) const
{
    // Found layers are appended after whatever the list already holds.
    const std::size_t cells = GetNumCells();
    if (layers_.empty() || cells == 0)
        return;
    const Vec3& c = box.center;
    const Vec3& h = box.extents;
    // A NaN bound would otherwise pass every comparison below as false and reach the cell loop.
    if (std::isnan(c.x - h.x) || std::isnan(c.x + h.x) || std::isnan(c.z - h.z) || std::isnan(c.z + h.z))
        return;
    // A box wholly beside the grid covers no cell.
    const float lastX = float(GetNumXSamples() - 2);
    const float lastZ = float(GetNumYSamples() - 2);
    if (c.x - h.x >= lastX + 1.0f || c.z - h.z >= lastZ + 1.0f || c.x + h.x + 0.5f <= -1.0f ||
        c.z + h.z + 0.5f <= -1.0f)
        return;
    const int x0 = CellCoordinate(c.x - h.x, 0, int(lastX));
    const int z0 = CellCoordinate(c.z - h.z, 0, int(lastZ));
    const int x1 = CellCoordinate(c.x + h.x + 0.5f, 0, int(lastX));
    const int z1 = CellCoordinate(c.z + h.z + 0.5f, 0, int(lastZ));

    // From the top down; each layer that shows goes in front, so the list runs bottom to top.
    const std::size_t first = layers.size();
    // i-- > 0 visits size - 1 down to 0 and ends cleanly on an empty stack.
    for (unsigned int i = unsigned(layers_.size()); i-- > 0;) {
        const std::vector<std::uint32_t>& states = layers_[i].visibility;
        bool shows = false;
        bool covers = true;
        for (int z = z0; z <= z1; ++z) {
            for (int x = x0; x <= x1; ++x) {
                const std::uint32_t state = states[CellIndex(unsigned(x), unsigned(z))];
                // A layer shows when any cell in range is partial or opaque, and covers only when
                // every cell is opaque; a covering layer ends the search, as nothing under it can
                // show.
                shows = shows || state == LAYER_PARTIAL || state == LAYER_OPAQUE;
                covers = covers && state == LAYER_OPAQUE;
            }
        }
        if (shows)
            layers.insert(layers.begin() + std::ptrdiff_t(first), i);
        if (covers)
            break;
    }
}

// The rectangle is in cells; it is clamped to the grid, its far edge summed in 64 bits so that a
// huge width cannot wrap.
void Terrain::UpdateVisibilityMap(const DirtyRect& rect)
{
    const std::size_t cells = GetNumCells();
    if (layers_.empty() || cells == 0)
        return;
    const int cellsX = int(GetNumXSamples()) - 1;
    const int cellsZ = int(GetNumYSamples()) - 1;
    const int x0 = std::max(rect.x, 0);
    const int z0 = std::max(rect.y, 0);
    const int x1 = int(std::min<std::int64_t>(std::int64_t(rect.x) + rect.width, cellsX));
    const int z1 = int(std::min<std::int64_t>(std::int64_t(rect.y) + rect.height, cellsZ));
    if (x0 >= x1 || z0 >= z1)
        return;

    // The minimum and maximum over each cell's 3 x 3 neighbourhood: first over each row's three
    // cells, once per row of the rectangle and the rows around it, then over three such rows.
    const int width = x1 - x0;
    // The row range takes one extra row above and below for the neighbourhood, clamped to the
    // grid.
    const int rowLow = std::max(z0 - 1, 0);
    const int rowHigh = std::min(z1 + 1, cellsZ);
    std::vector<std::uint8_t> rowMin(std::size_t(rowHigh - rowLow) * width);
    std::vector<std::uint8_t> rowMax(rowMin.size());
    std::vector<std::uint8_t> low(width);
    std::vector<std::uint8_t> high(width);

    const unsigned int top = unsigned(layers_.size()) - 1;
    // Top down, because each layer's state depends on the state just written for the layer above
    // it. With one layer, top is 0 and this loop does not run.
    for (unsigned int l = top; l >= 1; --l) {
        const std::uint8_t* opacity = layers_[l].opacity.data();
        std::uint32_t* states = layers_[l].visibility.data();
        // The top layer has nothing above it and is never hidden by another.
        const std::uint32_t* above = l < top ? layers_[l + 1].visibility.data() : nullptr;
        for (int z = rowLow; z < rowHigh; ++z)
            NeighbourRowRange(opacity + std::size_t(z) * cellsX, cellsX, x0, x1,
                              rowMin.data() + std::size_t(z - rowLow) * width,
                              rowMax.data() + std::size_t(z - rowLow) * width);
        for (int z = z0; z < z1; ++z) {
            // At the grid's first and last rows the row itself stands in for the missing neighbour
            // row.
            const std::uint8_t* minUp = rowMin.data() + std::size_t(std::max(z - 1, 0) - rowLow) * width;
            const std::uint8_t* minMid = rowMin.data() + std::size_t(z - rowLow) * width;
            const std::uint8_t* minDown = rowMin.data() + std::size_t(std::min(z + 1, cellsZ - 1) - rowLow) * width;
            const std::uint8_t* maxUp = rowMax.data() + std::size_t(std::max(z - 1, 0) - rowLow) * width;
            const std::uint8_t* maxMid = rowMax.data() + std::size_t(z - rowLow) * width;
            const std::uint8_t* maxDown = rowMax.data() + std::size_t(std::min(z + 1, cellsZ - 1) - rowLow) * width;
            for (int i = 0; i < width; ++i) {
                low[i] = std::min(std::min(minUp[i], minMid[i]), minDown[i]);
                high[i] = std::max(std::max(maxUp[i], maxMid[i]), maxDown[i]);
            }
            std::uint32_t* row = states + std::size_t(z) * cellsX + x0;
            const std::uint32_t* covering = above != nullptr ? above + std::size_t(z) * cellsX + x0 : nullptr;
            for (int i = 0; i < width; ++i) {
                // Opaque only when all nine neighbourhood cells reach kOpaqueOpacity, clear only
                // when all nine stay below kClearOpacity, partial otherwise.
                const std::uint32_t own = low[i] >= kOpaqueOpacity ? LAYER_OPAQUE
                                          : high[i] < kClearOpacity ? LAYER_CLEAR
                                                                    : LAYER_PARTIAL;
                // Hidden when the layer above is opaque or hidden at that cell, so hiding carries
                // down the stack.
                row[i] = covering != nullptr && Covers(covering[i]) ? LAYER_HIDDEN : own;
            }
        }
    }

    // The bottom layer never shows through anything: it is opaque wherever the layer above it
    // leaves room, whatever its own opacity.
    std::uint32_t* bottom = layers_[0].visibility.data();
    // The bottom is checked against layer 1 only when there are at least two layers.
    const std::uint32_t* above = top > 0 ? layers_[1].visibility.data() : nullptr;
    for (int z = z0; z < z1; ++z) {
        for (int x = x0; x < x1; ++x) {
            const std::size_t cell = std::size_t(z) * cellsX + x;
            bottom[cell] = above != nullptr && Covers(above[cell]) ? LAYER_HIDDEN : LAYER_OPAQUE;
        }
    }
}

void Terrain::UpdateWholeVisibilityMap()
{
    // The rectangle is the whole grid in cells: samples - 1 on each side.
    UpdateVisibilityMap(DirtyRect(0, 0, int(GetNumXSamples()) - 1, int(GetNumYSamples()) - 1));
}

void Terrain::UpdateAllObjectLayers()
{
    std::vector<TerrainObject*> objects;
    GetAllObjects(objects);
    for (TerrainObject* object : objects)
        object->UpdateLayers();
}

void Terrain::ProcessDirtyOpacityRects()
{
    const int count = opacityDirty_.GetNumRects();
    if (count == 0)
        return;
    // Every dirty rectangle is recomputed first; only then are objects over them, with no margin,
    // told to refresh their layers.
    for (int i = 0; i < count; ++i)
        UpdateVisibilityMap(opacityDirty_.GetRect(i));
    std::vector<TerrainObject*> objects;
    GetObjectsInDirtySet(objects, opacityDirty_, 0.0f);
    for (TerrainObject* object : objects)
        object->UpdateLayers();
    opacityDirty_.Clear();
}

float Terrain::GetHeightInterpolated(float x, float z) const
{
    const unsigned int numX = GetNumXSamples();
    const unsigned int numY = GetNumYSamples();
    if (numX == 0 || numY == 0 || samples_.empty())
        return 0.0f;
    // The four samples around the point and its fractions within their cell come from
    // TerrainSampleCell. Example: corners 0, 2, 4, 6 with fx = fz = 0.5 give a = 1, b = 5 and 3.
    const TerrainSampleCell c = TerrainSampleCell::Around(x, z, numX, numY);
    const float h00 = samples_[SampleIndex(c.x0, c.z0)].height;
    const float h10 = samples_[SampleIndex(c.x1, c.z0)].height;
    const float h01 = samples_[SampleIndex(c.x0, c.z1)].height;
    const float h11 = samples_[SampleIndex(c.x1, c.z1)].height;
    const float a = h00 + (h10 - h00) * c.fx;
    const float b = h01 + (h11 - h01) * c.fx;
    return a + (b - a) * c.fz;
}

Vec3 Terrain::GetFastNormal(unsigned int x, unsigned int z)
{
    const unsigned int numX = GetNumXSamples();
    const unsigned int numY = GetNumYSamples();
    assert(x < numX && z < numY);
    // On the border the neighbour on the far side stands in for the missing one, so the
    // difference along that axis is 0.
    const float dx = x > 0 && x + 1 < numX ? GetHeight(x - 1, z) - GetHeight(x + 1, z) : 0.0f;
    const float dz = z > 0 && z + 1 < numY ? GetHeight(x, z - 1) - GetHeight(x, z + 1) : 0.0f;
    return Vec3(dx, 2.0f, dz).Unit();
}

Vec3 Terrain::GetNormalInterpolated(float x, float z)
{
    const unsigned int numX = GetNumXSamples();
    const unsigned int numY = GetNumYSamples();
    if (numX == 0 || numY == 0 || samples_.empty())
        return Vec3(0.0f, 1.0f, 0.0f);
    const TerrainSampleCell c = TerrainSampleCell::Around(x, z, numX, numY);
    const Vec3 a = GetFastNormal(c.x0, c.z0) * (1.0f - c.fx) + GetFastNormal(c.x1, c.z0) * c.fx;
    const Vec3 b = GetFastNormal(c.x0, c.z1) * (1.0f - c.fx) + GetFastNormal(c.x1, c.z1) * c.fx;
    // The four corner normals are blended bilinearly and the blend made unit length again, since a
    // blend of unit vectors is shorter.
    return (a * (1.0f - c.fz) + b * c.fz).Unit();
}

unsigned int Terrain::GetLayerOpacityInterpolated(unsigned int layer, float x, float z) const
{
    if (layer >= layers_.size() || GetNumCells() == 0)
        return 0;
    // Opacity is kept per cell, so the grid here is by (Y-1).
    const unsigned int numX = GetNumXSamples() - 1;
    const unsigned int numY = GetNumYSamples() - 1;
    // Positions are clamped to the last cell, and the neighbour index to the last cell as well, so
    // the four reads stay inside the opacity array.
    x = TerrainSampleCell::Clamp(x, float(numX - 1));
    z = TerrainSampleCell::Clamp(z, float(numY - 1));
    const unsigned int ix = unsigned(x);
    const unsigned int iz = unsigned(z);
    const unsigned int ix1 = ix + 1 < numX ? ix + 1 : ix;
    const unsigned int iz1 = iz + 1 < numY ? iz + 1 : iz;
    const float fx = x - float(ix);
    const float fz = z - float(iz);
    const float o00 = float(GetLayerOpacity(layer, ix, iz));
    const float o10 = float(GetLayerOpacity(layer, ix1, iz));
    const float o01 = float(GetLayerOpacity(layer, ix, iz1));
    const float o11 = float(GetLayerOpacity(layer, ix1, iz1));
    const float a = o00 + (o10 - o00) * fx;
    const float b = o01 + (o11 - o01) * fx;
    // The blend of four bytes stays within 0..255; the mask keeps the result a byte.
    return static_cast<unsigned int>(a + (b - a) * fz) & 0xFFu;
}

void Terrain::GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& hit, int& hitX,
                              int& hitZ) const
{
    // The walk works on a CellGrid view of this terrain; the collision overloads below share it.
    TerrainCellWalk(CellGrid{*this}).GetIntersection(ray, x0, z0, x1, z1, hit, hitX, hitZ);
}

int Terrain::FindCollisions(const OBBox& box, int x0, int z0, int x1, int z1, CollisionContact* contacts, int max,
                            PhysicsSurface) const
{
    return TerrainCellWalk(CellGrid{*this}).FindCollisions(box, x0, z0, x1, z1, contacts, max);
}

void Terrain::FindCollisions(CollisionBox& box, int x0, int z0, int x1, int z1, PhysicsSurface) const
{
    const TerrainCellWalk walk(CellGrid{*this});
    walk.ForEachVisibleTriangle(x0, z0, x1, z1, [&](int, int, const Vec3& a, const Vec3& b, const Vec3& c) {
        CollisionContact found[kContactsPerTriangle];
        // Up to kContactsPerTriangle contacts from each visible triangle clipped to the box, added
        // to the box one by one.
        const int added = ClipTriangleToOBBox(a, b, c, box.box, found, kContactsPerTriangle);
        for (int i = 0; i < added; ++i)
            box.AddContact(found[i]);
        return true;
    });
}

bool Terrain::SlopeImpassable(int x, int z) const
{
    // Reads the cell's four corners, so x and z must be below the last sample index.
    const float h[4] = {GetHeight(unsigned(x), unsigned(z)), GetHeight(unsigned(x + 1), unsigned(z)),
                        GetHeight(unsigned(x), unsigned(z + 1)), GetHeight(unsigned(x + 1), unsigned(z + 1))};
    // Impassable when any corner lies further than kMaxSlopeDeviation from the mean of the four.
    // Example: corners 0, 0, 0, 4 have mean 1, and the last deviates by 3.
    const float mean = (h[0] + h[1] + h[2] + h[3]) * 0.25f;
    for (float corner : h) {
        if (std::fabs(corner - mean) > kMaxSlopeDeviation)
            return true;
    }
    return false;
}

void Terrain::PathingFirstPass()
{
    if (GetNumCells() == 0)
        return;
    for (unsigned int z = 0; z + 1 < GetNumYSamples(); ++z) {
        for (unsigned int x = 0; x + 1 < GetNumXSamples(); ++x) {
            std::uint8_t& cell = impassable_[CellIndex(x, z)];
            // Overwrites every cell, loaded impassable data included: a cell whose first corner
            // sample is invisible is passable, any other one follows the slope test.
            if (samples_[SampleIndex(x, z)].invisible != 0)
                cell = 0;
            else
                cell = SlopeImpassable(int(x), int(z)) ? 1 : 0;
        }
    }
}

TerrainBase::GrassGeometry Terrain::CreateGrassGeometry()
{
    return grass_.Create();
}

void Terrain::DestroyGrassGeometry(GrassGeometry& geometry)
{
    grass_.Destroy(geometry);
    // Without the buffer cache, the grass buffers are given back as soon as any geometry is
    // destroyed.
    if constexpr (!useGrassBufferCache)
        grass_.Release();
}

void Terrain::CreateMapGeometry()
{
    RenderDevice* device = Device();
    // Skipped without samples or a device, or when the buffer already exists, so a second call
    // changes nothing.
    if (samples_.empty() || device == nullptr || vertexBuffer_ != nullptr)
        return;
    const VertexElement elements[2] = {{0, 0, 2}, {0, 1, 2}};
    vertexDeclaration_ = device->CreateVertexDeclaration(elements, 2);
    // One vertex per sample, written by UpdateVertexBuffer as six floats: position, then normal.
    vertexBuffer_ = device->CreateVertexBuffer(RENDER_USAGE_STATIC, unsigned(samples_.size()) * kVertexSize);
    if (vertexBuffer_ == nullptr) {
        LogMessage(LOG_ERROR, "Couldn't create terrain vertex buffer");
        // The index buffer is made only after the vertex buffer, and not at all when that fails.
        return;
    }
    UpdateVertexBuffer(DirtyRect(0, 0, int(GetNumXSamples()), int(GetNumYSamples())));

    grass_.CreateIndexBuffer();
}

void Terrain::DestroyMapGeometry()
{
    RenderDevice* device = Device();
    if (device != nullptr) {
        if (vertexBuffer_ != nullptr)
            device->DestroyVertexBuffer(vertexBuffer_);
        if (vertexDeclaration_ != nullptr)
            device->DestroyVertexDeclaration(vertexDeclaration_);
    }
    // The pointers are cleared even without a device, so CreateMapGeometry can run again.
    vertexBuffer_ = nullptr;
    vertexDeclaration_ = nullptr;
    grass_.DestroyIndexBuffer();
    grass_.Release();
}

void Terrain::UpdateVertexBuffer(const DirtyRect& rect)
{
    if (vertexBuffer_ == nullptr)
        return;
    const int numX = int(GetNumXSamples());
    const int x0 = std::max(rect.x, 0);
    const int z0 = std::max(rect.y, 0);
    // The rectangle is in samples and is clamped to the grid.
    const int x1 = std::min(rect.x + rect.width, numX);
    const int z1 = std::min(rect.y + rect.height, int(GetNumYSamples()));
    // One lock per row: the samples of a row are contiguous in the buffer, rows of the rectangle
    // are not. The x0 < x1 test skips an empty rectangle without locking.
    for (int z = z0; z < z1 && x0 < x1; ++z) {
        const unsigned int offset = unsigned(SampleIndex(unsigned(x0), unsigned(z))) * kVertexSize;
        auto* vertex = static_cast<float*>(vertexBuffer_->Lock(offset, unsigned(x1 - x0) * kVertexSize, RENDER_LOCK_NONE));
        if (vertex == nullptr) {
            LogMessage(LOG_ERROR, "Couldn't lock terrain vertex buffer");
            return;
        }
        // Six floats a vertex, so the pointer steps by 6 per sample.
        for (int x = x0; x < x1; ++x, vertex += 6) {
            const Vec3 normal = GetFastNormal(unsigned(x), unsigned(z));
            const float values[6] = {float(x), GetHeight(unsigned(x), unsigned(z)), float(z),
                                     normal.x, normal.y, normal.z};
            std::memcpy(vertex, values, sizeof(values));
        }
        vertexBuffer_->Unlock();
    }
}

// ---------------------------------------------------------------------------------------------
// Files

bool Terrain::Load(BinaryReader& reader, int levelVersion)
{
    Unload();
    renderInterface_ = std::make_unique<TerrainRenderInterface>(this);
    // The sizes are counts of samples, each a power of two plus one on a valid map.
    const std::uint32_t numX = reader.ReadUInt32();
    const std::uint32_t numY = reader.ReadUInt32();
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "Terrain data ends before its size");
        return false;
    }
    // A side of one sample passes the power-of-two test but has no cells: refused as well.
    if (numX < 2 || numY < 2 || !IsPowerOfTwoOrZero(numX - 1) || !IsPowerOfTwoOrZero(numY - 1)) {
        LogMessage(LOG_ERROR, "Terrain of %u by %u samples is not a power of two plus one on each side", numX, numY);
        return false;
    }
    SetNumSamples(numX, numY);
    if (!ReadEditorForm(reader, levelVersion)) {
        LogMessage(LOG_ERROR, "Terrain data of %u by %u samples is short or damaged", numX, numY);
        // Unloaded again on failure, so that no half-read arrays or layers stay behind.
        Unload();
        return false;
    }
    InitializeBlocks(true);
    return true;
}

// Reads in this order: the layer count, each layer's name (and for all but the first its opacity),
// the samples, the offsets and, from level version 13 on, the impassable cells.
bool Terrain::ReadEditorForm(BinaryReader& reader, int levelVersion)
{
    // Every size is checked against the bytes left before anything is allocated; products are
    // taken in 64 bits, and divided rather than multiplied where they could still overflow.
    const bool hasImpassable = levelVersion >= 13;
    const std::uint64_t samples = std::uint64_t(GetNumXSamples()) * GetNumYSamples();
    const std::uint64_t cells = GetNumCells();
    std::uint64_t left = reader.GetRemaining();
    // Tested by division so that the product below cannot overflow. Example: 1025 by 1025 samples
    // need about 21 million bytes.
    if (samples > left / (kSampleRecordBytes + kOffsetRecordBytes))
        return false;
    // Impassable cells are counted at four bytes each; the 4 added below is the layer count word.
    const std::uint64_t fixedBytes = samples * (kSampleRecordBytes + kOffsetRecordBytes) + (hasImpassable ? 4 * cells : 0);
    if (fixedBytes + 4 > left)
        return false;
    AllocateSamples();

    const std::uint32_t numLayers = reader.ReadUInt32();
    // The bytes after the layer count that the fixed part does not need: what the layers may take.
    left = reader.GetRemaining() - fixedBytes;
    // Each layer has at least its name's length word, and each but the first its opacity.
    if (numLayers > 0 && (numLayers > left / 4 || std::uint64_t(numLayers - 1) > (left - 4 * std::uint64_t(numLayers)) / cells))
        return false;

    // One buffer reused for every layer's opacity, one byte per cell; none is read for a single
    // layer.
    std::vector<std::uint8_t> opacity(numLayers > 1 ? cells : 0);
    for (std::uint32_t i = 0; i < numLayers; ++i) {
        const std::uint32_t length = reader.ReadUInt32();
        std::string name;
        // An over-long name reads as empty, and only its length word is taken.
        if (length <= BinaryReader::kMaxStringLength) {
            if (length > reader.GetRemaining())
                return false;
            // The name is copied straight out of the reader's buffer and the reader moved past it.
            name.assign(reinterpret_cast<const char*>(reader.GetData() + reader.Tell()), length);
            reader.Seek(reader.Tell() + length);
        }
        // One leading backslash is dropped from the stored name.
        if (!name.empty() && name.front() == '\\')
            name.erase(0, 1);
        // The opacity is read even for a layer that is then dropped, so the stream stays at the
        // next field.
        if (i > 0 && !reader.ReadBytes(opacity.data(), opacity.size()))
            return false;
        if (name.empty())
            continue;
        // A record name from the file never reaches outside the database: such a layer is
        // dropped like one whose record does not exist.
        const std::string record = FileSystem::ConvertFileName(name);
        if (!RegionPaths::IsContainedPath(record)) {
            LogMessage(LOG_WARNING, "Terrain layer record '%s' is not a database path; the layer is dropped", record.c_str());
            continue;
        }
        // A record that cannot be made is dropped quietly, like a missing record.
        InternalAddLayer(record, i > 0 ? opacity.data() : nullptr);
    }
    // Visibility is computed once, after every layer is in place.
    UpdateWholeVisibilityMap();

    for (Sample& sample : samples_) {
        sample.height = reader.ReadFloat();
        reader.ReadUInt32(); // the stored invisible flag: tiles hide their cells again when edited
        sample.invisible = 0;
    }
    for (Offset& offset : offsets_) {
        offset.baseHeight = reader.ReadFloat();
        offset.tileHeight = reader.ReadFloat();
        offset.tileWeight = reader.ReadFloat();
    }
    if (hasImpassable) {
        for (std::uint8_t& cell : impassable_)
            cell = reader.ReadBool() ? 1 : 0;
    }
    // Reads past the end show up here, after the fixed part has been read.
    if (reader.HasFailed())
        return false;
    // A height that is not a number would answer every height query near it with NaN and let
    // rays through the ground: refused like coordinates of entities that are not finite.
    return HasFiniteHeights();
}

bool Terrain::HasFiniteHeights() const
{
    // The combined height is checked as well, since finite parts could still combine into a height
    // that is not finite.
    const bool finite =
        std::all_of(samples_.begin(), samples_.end(), [](const Sample& s) { return std::isfinite(s.height); }) &&
        std::all_of(offsets_.begin(), offsets_.end(), [](const Offset& o) {
            return std::isfinite(o.baseHeight) && std::isfinite(o.tileHeight) && std::isfinite(o.tileWeight) &&
                   std::isfinite(o.GetHeight());
        });
    if (!finite)
        LogMessage(LOG_ERROR, "Terrain of %u by %u samples has heights that are not finite", GetNumXSamples(),
                   GetNumYSamples());
    return finite;
}

bool Terrain::IsSavable() const
{
    const unsigned int numX = GetNumXSamples();
    const unsigned int numY = GetNumYSamples();
    if (numX < 2 || numY < 2 || !IsPowerOfTwoOrZero(numX - 1) || !IsPowerOfTwoOrZero(numY - 1)) {
        LogMessage(LOG_ERROR, "Terrain of %u by %u samples is not a power of two plus one on each side", numX, numY);
        return false;
    }
    const std::size_t samples = std::size_t(numX) * numY;
    // Every array must match the grid: samples and offsets per sample, impassable bytes and each
    // layer's opacity per cell.
    const bool sized = samples_.size() == samples && offsets_.size() == samples && impassable_.size() == GetNumCells() &&
                       std::all_of(layers_.begin(), layers_.end(), [this](const TerrainLayer& layer) {
                           return layer.opacity.size() == GetNumCells();
                       });
    if (!sized) {
        LogMessage(LOG_ERROR, "Terrain of %u by %u samples holds arrays of another size", numX, numY);
        return false;
    }
    return HasFiniteHeights();
}

void Terrain::WriteLayers(BinaryWriter& writer) const
{
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        const TerrainType* type = layers_[i].terrainType;
        // A layer without a type is written with an empty name, which ReadEditorForm skips while
        // still reading its opacity.
        writer.WriteString(type != nullptr ? type->GetObjectName() : std::string());
        // The bottom layer has no stored opacity; ReadEditorForm makes it fully opaque again.
        if (i > 0)
            writer.WriteBytes(layers_[i].opacity.data(), layers_[i].opacity.size());
    }
}

// Same order as ReadEditorForm reads; the impassable cells are always written, and read back only
// for level version 13 and later.
void Terrain::Save(BinaryWriter& writer) const
{
    writer.WriteUInt32(GetNumXSamples());
    writer.WriteUInt32(GetNumYSamples());
    writer.WriteUInt32(std::uint32_t(layers_.size()));
    WriteLayers(writer);
    for (const Sample& sample : samples_) {
        writer.WriteFloat(sample.height);
        writer.WriteBool(sample.invisible != 0);
    }
    for (const Offset& offset : offsets_) {
        writer.WriteFloat(offset.baseHeight);
        writer.WriteFloat(offset.tileHeight);
        writer.WriteFloat(offset.tileWeight);
    }
    for (std::uint8_t cell : impassable_)
        writer.WriteBool(cell != 0);
}

void Terrain::WriteLayerBits(BinaryWriter& writer) const
{
    const unsigned int numX = GetNumXSamples();
    const unsigned int numY = GetNumYSamples();
    // Bit 0 of byte 0 is the sample's visible flag and layer i takes bit i + 1. Example: 7 layers
    // fit one byte; 8 need two, layer 7 at byte 1, bit 0.
    const std::size_t groupBytes = layers_.size() / 8 + 1;
    const bool hasCells = GetNumCells() > 0;
    std::vector<std::uint8_t> bits(groupBytes);
    for (unsigned int z = 0; z < numY; ++z) {
        for (unsigned int x = 0; x < numX; ++x) {
            std::fill(bits.begin(), bits.end(), std::uint8_t(0));
            // Samples on the last row and column take the cell before them.
            for (std::size_t i = 0; hasCells && i < layers_.size(); ++i) {
                const std::uint32_t state =
                    layers_[i].visibility[CellIndex(std::min(x, numX - 2), std::min(z, numY - 2))];
                const std::size_t byte = (i + 1) / 8;
                const std::uint8_t bit = std::uint8_t(1u << ((i + 1) % 8));
                if (state == LAYER_PARTIAL) {
                    bits[byte] |= bit;
                } else if (state == LAYER_OPAQUE) {
                    // Nothing below an opaque layer is drawn.
                    std::fill(bits.begin(), bits.begin() + std::ptrdiff_t(byte), std::uint8_t(0));
                    bits[byte] = bit;
                }
            }
            if (samples_[SampleIndex(x, z)].invisible == 0)
                bits[0] |= 1;
            writer.WriteBytes(bits.data(), bits.size());
        }
    }
}

void Terrain::SaveRunTimeFormat(BinaryWriter& writer) const
{
    // Header: version, layer count, the two sample counts, then the reserved words, before the
    // heights, the layer bits and the layer names and opacities.
    writer.WriteUInt32(kRunTimeFormVersion);
    writer.WriteUInt32(std::uint32_t(layers_.size()));
    writer.WriteUInt32(GetNumXSamples());
    writer.WriteUInt32(GetNumYSamples());
    for (int i = 0; i < kRunTimeReservedWords; ++i)
        writer.WriteUInt32(0);
    for (const Sample& sample : samples_)
        writer.WriteFloat(sample.height);
    WriteLayerBits(writer);
    WriteLayers(writer);
    // The plugs sealing the seams around tiles, in the tree's order.
    std::vector<TerrainObject*> objects;
    GetAllObjects(objects);
    std::vector<const TerrainPlug*> plugs;
    for (const TerrainObject* object : objects) {
        // Only plugs are written, in the order GetAllObjects gives them.
        if (object->IsA(TerrainPlug::classInfo))
            plugs.push_back(static_cast<const TerrainPlug*>(object));
    }
    writer.WriteUInt32(std::uint32_t(plugs.size()));
    for (const TerrainPlug* plug : plugs)
        plug->Write(writer);
}

GraphicsShader2* Terrain::GetLayerShader() const
{
    return renderInterface_ != nullptr ? renderInterface_->GetLayerShader() : nullptr;
}

bool Terrain::LowQuality() const
{
    return renderInterface_ != nullptr && renderInterface_->LowQuality();
}

void Terrain::RenderBorder(GraphicsPrimitiveDrawer& drawer) const
{
    const unsigned int sx = GetNumXSamples();
    const unsigned int sz = GetNumYSamples();
    if (sx < 2 || sz < 2 || samples_.empty())
        return;
    // Grid edges at the height of each sample, one white line per cell side along all four
    // borders.
    const auto point = [this](unsigned int x, unsigned int z) { return Vec3(float(x), GetHeight(x, z), float(z)); };
    drawer.SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    RestartingRun run(drawer, GraphicsPrimitiveDrawer::LINES);
    const auto segment = [&](const Vec3& a, const Vec3& b) {
        run.Vertex(a);
        run.Vertex(b);
        run.RestartIfLong();
    };
    for (unsigned int x = 0; x + 1 < sx; ++x) {
        segment(point(x, 0), point(x + 1, 0));
        segment(point(x, sz - 1), point(x + 1, sz - 1));
    }
    for (unsigned int z = 0; z + 1 < sz; ++z) {
        segment(point(0, z), point(0, z + 1));
        segment(point(sx - 1, z), point(sx - 1, z + 1));
    }
}

void Terrain::RenderImpassableAreas(GraphicsPrimitiveDrawer& drawer, const Coords& coords) const
{
    // Cells given to a shader that cannot draw them would stay in the drawer for whatever came
    // next; until the shader has loaded (or when its file is missing) nothing is drawn.
    static const Name normal = Name::Create("normal");
    // The style lookup is made once, on first use.
    if (impassableShader_ == nullptr || impassableShader_->GetLoadedState() != Resource::LOADED ||
        impassableShader_->FindStyleByName(normal) == GraphicsShader2::kNoStyle || samples_.empty())
        return;
    drawer.SetShader(impassableShader_, normal);
    const int cellsX = int(GetNumXSamples()) - 1;
    const int cellsZ = int(GetNumYSamples()) - 1;
    const auto point = [&](int x, int z) {
        return coords.TransformPoint(Vec3(float(x), GetHeight(unsigned(x), unsigned(z)), float(z)));
    };
    RestartingRun run(drawer, GraphicsPrimitiveDrawer::TRIANGLES);
    for (int z = 0; z < cellsZ; ++z) {
        for (int x = 0; x < cellsX; ++x) {
            if (impassable_[CellIndex(unsigned(x), unsigned(z))] == 0)
                continue;
            // A checkerboard: cells whose x and z have the same parity are red, the others black,
            // both at a quarter alpha.
            const bool red = (x % 2) == (z % 2);
            drawer.SetColor(red ? Color(1.0f, 0.0f, 0.0f, 0.25f) : Color(0.0f, 0.0f, 0.0f, 0.25f));
            const Vec3 p00 = point(x, z);
            const Vec3 p10 = point(x + 1, z);
            const Vec3 p01 = point(x, z + 1);
            const Vec3 p11 = point(x + 1, z + 1);
            // Two triangles per cell, (p00, p01, p11) and (p00, p11, p10), covering the quad
            // through its diagonal from p00 to p11.
            for (const Vec3& p : {p00, p01, p11, p00, p11, p10})
                run.Vertex(p);
            run.RestartIfLong();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Editing pass

namespace {

// Tile outline points keep their height and direction as float bits in the data words.
float FloatFromBits(std::uint32_t bits)
{
    float f;
    // memcpy copies the bits without breaking aliasing rules.
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// A whole number from a float expression, held where int arithmetic on it stays safe.
int ToInt(double value)
{
    // Held to +/- 2^30, and NaN fails the first test and gives -2^30. Example: 3e9 gives
    // 1073741824.
    constexpr double kLimit = 1 << 30;
    if (!(value > -kLimit))
        return -int(kLimit);
    return int(std::min(value, kLimit));
}

TerrainTile* AttachedTile(TerrainObject* object)
{
    if (!object->IsA(TerrainTile::classInfo))
        return nullptr;
    auto* tile = static_cast<TerrainTile*>(object);
    // Only tiles that are attached shape the ground; any other object gives null.
    return tile->IsAttached() ? tile : nullptr;
}

class HideCell : public TerrainRasterizeCallback {
public:
    // Called for each sample the rasterized outline covers.
    void operator()(Terrain& terrain, int x, int z) override { terrain.SetInvisible(x, z, true); }
};

} // namespace

void Terrain::ProcessDirtyRects()
{
    if (heightDirty_.GetNumRects() == 0)
        return;
    // What rests on the ground learns where it changed: anywhere between the heights before and
    // after.
    std::vector<std::optional<ABBox>> changed;
    // Boxes are taken before the heights change, so that each note below can span both the old and
    // the new heights.
    for (int i = 0; i < heightDirty_.GetNumRects(); ++i)
        changed.push_back(GetCellsBox(heightDirty_.GetRect(i)));
    for (int i = 0; i < heightDirty_.GetNumRects(); ++i)
        UpdateHeightMap(heightDirty_.GetRect(i));
    UpdateVertexBuffer(heightDirty_);

    std::vector<TerrainObject*> objects;
    // Objects within kEditMargin of a changed rectangle are gathered once and used for each step
    // below.
    GetObjectsInDirtySet(objects, heightDirty_, kEditMargin);
    for (TerrainObject* object : objects)
        object->InvalidateGeometry();
    // Every sample in the rectangles is made visible first, then each nearby attached tile hides
    // its outline again; the other order would leave tiles' cells showing.
    for (int i = 0; i < heightDirty_.GetNumRects(); ++i)
        MakeVisible(heightDirty_.GetRect(i));
    SimplePolygon outline;
    for (TerrainObject* object : objects) {
        const TerrainTile* tile = AttachedTile(object);
        if (tile == nullptr)
            continue;
        for (unsigned int c = 0; c < tile->GetNumContours(); ++c) {
            tile->GetContour(outline, c);
            MakeInvisible(outline);
        }
    }
    std::vector<PlugSquare> squares = GetPlugSquares(heightDirty_);
    for (TerrainObject* object : objects) {
        if (object->IsA(TerrainPlug::classInfo)) {
            // The plug's whole square is rebuilt, also where it reaches past the rectangles.
            squares.push_back(GetPlugSquare(static_cast<const TerrainPlug&>(*object)));
        } else if (object->IsA(TerrainBlock::classInfo)) {
            auto* block = static_cast<TerrainBlock*>(object);
            // A block's bounding box follows the new heights, so it is unloaded and refiled in the
            // space under its new box.
            UnloadObject(block);
            block->UpdateBoundingBox();
            UpdateObjectInSpace(block);
        }
    }
    RebuildPlugSquares(squares);
    for (int i = 0; i < heightDirty_.GetNumRects(); ++i) {
        const std::optional<ABBox> now = GetCellsBox(heightDirty_.GetRect(i));
        // A note is made only when the rectangle had a box both before and after.
        if (changed[std::size_t(i)] && now)
            GroundEdits::Note(GetRegion(), changed[std::size_t(i)]->Union(*now));
    }
    if (heightsSet_) {
        GroundEdits::Note(GetRegion(), *heightsSet_);
        heightsSet_.reset();
    }
    heightDirty_.Clear();
}

std::optional<ABBox> Terrain::GetCellsBox(const DirtyRect& rect) const
{
    // The rectangle is in samples; returns nothing for an empty rectangle or a grid without cells.
    if (rect.width <= 0 || rect.height <= 0 || GetNumCells() == 0)
        return std::nullopt;
    // A sample is a corner of the cells before and after it: one sample further each way.
    const int x0 = std::max(rect.x - 1, 0);
    const int z0 = std::max(rect.y - 1, 0);
    // x1 is a sample index, included in the loop. Example: x 3, width 2 gives samples 2..5.
    const int x1 = std::min(rect.x + rect.width, int(GetNumXSamples()) - 1);
    const int z1 = std::min(rect.y + rect.height, int(GetNumYSamples()) - 1);
    if (x0 >= x1 || z0 >= z1)
        return std::nullopt;
    float low = samples_[SampleIndex(unsigned(x0), unsigned(z0))].height;
    float high = low;
    for (int z = z0; z <= z1; ++z) {
        for (int x = x0; x <= x1; ++x) {
            const float height = samples_[SampleIndex(unsigned(x), unsigned(z))].height;
            low = std::min(low, height);
            high = std::max(high, height);
        }
    }
    const Vec3 min(float(x0), low, float(z0));
    const Vec3 max(float(x1), high, float(z1));
    return ABBox((min + max) * 0.5f, (max - min) * 0.5f);
}

void Terrain::UpdateHeightMap(const DirtyRect& rect)
{
    const int x0 = std::max(rect.x, 0);
    const int z0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.width, int(GetNumXSamples()));
    const int z1 = std::min(rect.y + rect.height, int(GetNumYSamples()));
    if (x0 >= x1 || z0 >= z1)
        return;
    const int width = x1 - x0;
    const int height = z1 - z0;

    // Points up to kEditMargin outside the rectangle still pull its samples.
    std::vector<TerrainObject*> objects;
    // Tiles are searched in a box grown by kEditMargin, at every height, so outline points just
    // outside the rectangle still count.
    GetObjectsInBox(objects, ABBox(Vec3(float(x0) + float(width) * 0.5f, 0.0f, float(z0) + float(height) * 0.5f),
                                   Vec3(float(width) * 0.5f + kEditMargin, kAllHeights,
                                        float(height) * 0.5f + kEditMargin)));
    struct Pull {
        double weightSum = 0.0;
        double heightSum = 0.0;
        double maxWeight = 0.0;
    };
    std::vector<Pull> pulls(std::size_t(width) * std::size_t(height));
    SimplePolygon outline;
    for (TerrainObject* object : objects) {
        const TerrainTile* tile = AttachedTile(object);
        if (tile == nullptr)
            continue;
        for (unsigned int c = 0; c < tile->GetNumContours(); ++c) {
            tile->GetContour(outline, c);
            for (int i = 0; i < outline.GetNumPoints(); ++i) {
                const SimplePolygon::Point& point = outline.GetPoint(i);
                // Positions relative to the rectangle's first sample; the height is kept as float
                // bits in the point's first data word.
                const double px = double(point.x) - x0;
                const double pz = double(point.y) - z0;
                const double ph = FloatFromBits(point.data[0]);
                if (!std::isfinite(px) || !std::isfinite(pz) || !std::isfinite(ph))
                    continue;
                // A window from 5 before to 6 after the point, rounded and clamped to the
                // rectangle, with the upper bound excluded: every sample within the falloff radius
                // of 5.
                const int cx0 = std::clamp(ToInt(std::round(px - 5.0)), 0, width);
                const int cx1 = std::clamp(ToInt(std::round(px + 6.0)), 0, width);
                const int cz0 = std::clamp(ToInt(std::round(pz - 5.0)), 0, height);
                const int cz1 = std::clamp(ToInt(std::round(pz + 6.0)), 0, height);
                for (int cz = cz0; cz < cz1; ++cz) {
                    for (int cx = cx0; cx < cx1; ++cx) {
                        const double d2 = (px - cx) * (px - cx) + (pz - cz) * (pz - cz);
                        // t falls from 1 at the point to 0 at a distance of 5; s then eases from 1
                        // to 0 along a half cosine.
                        const double t = 1.0 - 0.04 * d2;
                        if (t <= 0.0)
                            continue;
                        const double s = (std::cos((1.0 - t) * std::numbers::pi) + 1.0) * 0.5;
                        const double s4 = s * s * s * s;
                        Pull& pull = pulls[std::size_t(cz) * std::size_t(width) + std::size_t(cx)];
                        // The height is averaged with weight s^8, while the tile weight is the
                        // largest s^4. Example: at distance about 3.54, t is 0.5, s is 0.5, s^4 is
                        // 0.0625 and s^8 about 0.0039.
                        pull.weightSum += s4 * s4;
                        pull.heightSum += s4 * s4 * ph;
                        pull.maxWeight = std::max(pull.maxWeight, s4);
                    }
                }
            }
        }
    }
    for (int z = 0; z < height; ++z) {
        for (int x = 0; x < width; ++x) {
            const Pull& pull = pulls[std::size_t(z) * std::size_t(width) + std::size_t(x)];
            const std::size_t index = SampleIndex(unsigned(x0 + x), unsigned(z0 + z));
            Offset& offset = offsets_[index];
            // A sample that no point reaches gets tile height 0 and tile weight 0.
            offset.tileHeight = pull.weightSum > 0.0 ? float(pull.heightSum / pull.weightSum) : 0.0f;
            offset.tileWeight = pull.weightSum > 0.0 ? float(pull.maxWeight) : 0.0f;
            samples_[index].height = offset.GetHeight();
        }
    }
}

void Terrain::UpdateVertexBuffer(const DirtyRectSet& set)
{
    if (vertexBuffer_ == nullptr)
        return;
    const int numX = int(GetNumXSamples());
    const int numY = int(GetNumYSamples());
    // One lock over the whole buffer for all rectangles; each sample is written at its own index,
    // six floats apiece.
    auto* vertices = static_cast<float*>(vertexBuffer_->Lock(0, unsigned(samples_.size()) * kVertexSize, RENDER_LOCK_NONE));
    if (vertices == nullptr) {
        LogMessage(LOG_ERROR, "Couldn't lock terrain vertex buffer");
        return;
    }
    for (int i = 0; i < set.GetNumRects(); ++i) {
        const DirtyRect& rect = set.GetRect(i);
        const int x0 = std::max(rect.x, 0);
        const int z0 = std::max(rect.y, 0);
        const int x1 = std::min(rect.x + rect.width, numX);
        const int z1 = std::min(rect.y + rect.height, numY);
        for (int z = z0; z < z1; ++z) {
            for (int x = x0; x < x1; ++x) {
                const Vec3 normal = GetFastNormal(unsigned(x), unsigned(z));
                const float values[6] = {float(x), GetHeight(unsigned(x), unsigned(z)), float(z),
                                         normal.x, normal.y, normal.z};
                std::memcpy(vertices + SampleIndex(unsigned(x), unsigned(z)) * 6, values, sizeof(values));
            }
        }
    }
    vertexBuffer_->Unlock();
}

void Terrain::MakeVisible(const DirtyRect& rect)
{
    // The rectangle is in samples and is clamped to the grid.
    const int x0 = std::max(rect.x, 0);
    const int z0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.width, int(GetNumXSamples()));
    const int z1 = std::min(rect.y + rect.height, int(GetNumYSamples()));
    for (int z = z0; z < z1; ++z) {
        for (int x = x0; x < x1; ++x)
            samples_[SampleIndex(unsigned(x), unsigned(z))].invisible = 0;
    }
}

void Terrain::MakeInvisible(const SimplePolygon& polygon)
{
    HideCell hide;
    Rasterize(polygon, hide);
}

void Terrain::Rasterize(const SimplePolygon& polygon, TerrainRasterizeCallback& callback)
{
    std::vector<Vec2> outline;
    outline.reserve(std::size_t(polygon.GetNumPoints()));
    for (int i = 0; i < polygon.GetNumPoints(); ++i)
        outline.emplace_back(polygon.GetPoint(i).x, polygon.GetPoint(i).y);
    // The outline goes over the sample grid as plain points; the callback runs once for each
    // covered sample.
    TerrainRasterizer::Scan(outline, int(GetNumXSamples()), int(GetNumYSamples()),
                            [&](int x, int z) { callback(*this, x, z); });
}

Terrain::PlugSquare Terrain::GetPlugSquare(const TerrainPlug& plug)
{
    const ABBox& box = plug.GetBoundingBox();
    // floor keeps negative positions in the square below; a position that is not finite falls into
    // square 0.
    const auto square = [](float at) { return std::isfinite(at) ? ToInt(std::floor(at / kPlugSquare)) : 0; };
    return {square(box.center.x), square(box.center.z)};
}

std::vector<Terrain::PlugSquare> Terrain::GetPlugSquares(const DirtyRectSet& set) const
{
    std::vector<PlugSquare> squares;
    const int cellsX = int(GetNumXSamples()) - 1;
    const int cellsZ = int(GetNumYSamples()) - 1;
    for (int i = 0; i < set.GetNumRects(); ++i) {
        // The cells with a corner among the rectangle's samples.
        const DirtyRect& rect = set.GetRect(i);
        // The cells with a corner among the rectangle's samples reach one cell back; the far bound
        // is summed in 64 bits.
        const int x0 = std::max(rect.x - 1, 0);
        const int z0 = std::max(rect.y - 1, 0);
        const int x1 = int(std::min<std::int64_t>(std::int64_t(rect.x) + rect.width, cellsX));
        const int z1 = int(std::min<std::int64_t>(std::int64_t(rect.y) + rect.height, cellsZ));
        if (x0 >= x1 || z0 >= z1)
            continue;
        // Every square those cells touch; squares may repeat across rectangles, which
        // RebuildPlugSquares removes.
        for (int z = z0 / kPlugSquareCells; z <= (z1 - 1) / kPlugSquareCells; ++z)
            for (int x = x0 / kPlugSquareCells; x <= (x1 - 1) / kPlugSquareCells; ++x)
                squares.emplace_back(x, z);
    }
    return squares;
}

void Terrain::BuildPlugs(const DirtyRectSet& set)
{
    RebuildPlugSquares(GetPlugSquares(set));
}

void Terrain::RebuildPlugSquares(std::vector<PlugSquare> squares)
{
    if (GetNumCells() == 0)
        return;
    // Sorted and deduplicated, so each square is built once and the binary search below works.
    std::sort(squares.begin(), squares.end());
    squares.erase(std::unique(squares.begin(), squares.end()), squares.end());
    if (squares.empty())
        return;
    const auto cellsOf = [](const PlugSquare& square) {
        return DirtyRect(square.first * kPlugSquareCells, square.second * kPlugSquareCells, kPlugSquareCells,
                         kPlugSquareCells);
    };
    // The plugs of those squares go; each square is then built whole.
    DirtyRectSet area;
    for (const PlugSquare& square : squares)
        area.AddRect(cellsOf(square));
    std::vector<TerrainObject*> objects;
    GetObjectsInDirtySet(objects, area, 0.0f);
    for (TerrainObject* object : objects) {
        if (!object->IsA(TerrainPlug::classInfo))
            continue;
        auto* plug = static_cast<TerrainPlug*>(object);
        // Only plugs whose own square, taken from the centre of their box, is being rebuilt are
        // deleted; others merely reaching into the area stay.
        if (std::binary_search(squares.begin(), squares.end(), GetPlugSquare(*plug)))
            DeletePlug(plug);
    }
    for (const PlugSquare& square : squares)
        BuildPlugSquare(cellsOf(square));
}

void Terrain::BuildPlugSquare(const DirtyRect& square)
{
    TerrainPlugBuilder builder(*this, square);
    // A square with no hidden cells gets no plug.
    if (!builder.HasHiddenCells())
        return;
    std::vector<TerrainObject*> objects;
    const float half = kPlugSquare * 0.5f;
    GetObjectsInBox(objects, ABBox(Vec3(float(square.x) + half, 0.0f, float(square.y) + half),
                                   Vec3(half, kAllHeights, half)));
    for (TerrainObject* object : objects) {
        if (const TerrainTile* tile = AttachedTile(object))
            builder.AddTile(*tile);
    }
    std::vector<TerrainPlug::Triangle> triangles = builder.Build();
    // A plug draws with 16-bit indices: a square that needs more triangles gets more plugs.
    constexpr std::size_t kMaxTriangles = TerrainPlug::kMaxVertices / 3;
    // Triangles are split into runs of kMaxTriangles, one plug each, the last one taking the
    // remainder.
    for (std::size_t first = 0; first < triangles.size(); first += kMaxTriangles) {
        const auto from = triangles.begin() + std::ptrdiff_t(first);
        const auto to = triangles.begin() + std::ptrdiff_t(std::min(first + kMaxTriangles, triangles.size()));
        auto plug = std::make_unique<TerrainPlug>();
        plug->SetTerrain(this);
        plug->SetTriangles(std::vector<TerrainPlug::Triangle>(from, to));
        plug->BuildOutline();
        plug->UpdateBoundingBox();
        plug->CreateBuffers();
        // Released from the unique pointer once fully built; the space files it from here on.
        TerrainPlug* filed = plug.release();
        AddObjectToSpace(filed);
        filed->UpdateLayers();
    }
}

DirtyRect Terrain::GetRectForBox(const ABBox& box) const
{
    const double cx = box.center.x;
    const double cz = box.center.z;
    const double hx = box.extents.x;
    const double hz = box.extents.z;
    // Grown by 1.5 below and 2.5 beyond each side. Example: centre 10, half 2 gives x0 = 6 and
    // width 8, samples 6..13.
    int x0 = ToInt(std::trunc(cx - hx - 0.5 - 1.0));
    int z0 = ToInt(std::trunc(cz - hz - 0.5 - 1.0));
    int width = ToInt(std::trunc(cx + hx + 0.5 - x0 + 2.0));
    int height = ToInt(std::trunc(cz + hz + 0.5 - z0 + 2.0));
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    const int numX = int(GetNumXSamples());
    const int numY = int(GetNumYSamples());
    // The rectangle is held below the last sample index. Example: with 9 samples, x0 6 and width 8
    // reach 14, so width becomes 2.
    if (x0 + width >= numX)
        width = numX - x0 - 1;
    if (z0 + height >= numY)
        height = numY - z0 - 1;
    return DirtyRect(x0, z0, std::max(width, 0), std::max(height, 0));
}

void Terrain::GetObjectsInDirtySet(std::vector<TerrainObject*>& objects, const DirtyRectSet& set, float margin) const
{
    for (int i = 0; i < set.GetNumRects(); ++i) {
        const DirtyRect& rect = set.GetRect(i);
        const float halfX = float(rect.width) * 0.5f;
        const float halfZ = float(rect.height) * 0.5f;
        // One query per rectangle, grown by margin on X and Z and reaching every height.
        GetObjectsInBox(objects, ABBox(Vec3(float(rect.x) + halfX, 0.0f, float(rect.y) + halfZ),
                                       Vec3(halfX + margin, kAllHeights, halfZ + margin)));
    }
    // Sorting and deduplicating the whole list leaves an object met in several rectangles once;
    // the result is in pointer order, and any entries the list already held are sorted in too.
    std::sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
}

bool Terrain::IsTileOverlapping(TerrainTile* tile) const
{
    if (tile == nullptr)
        return false;
    // A frame that is not finite puts the tile nowhere: as a tile beyond the border, it does
    // not attach (its outline would void every plug and height near the tiles it is filed by).
    const Coords& coords = tile->GetCoords();
    const ABBox& box = tile->GetBoundingBox();
    const auto finite = [](const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    // Every axis, origin and box value must be finite; otherwise the tile is reported here as
    // overlapping.
    if (!finite(coords.xAxis) || !finite(coords.yAxis) || !finite(coords.zAxis) || !finite(coords.origin) ||
        !finite(box.center) || !finite(box.extents)) {
        LogMessage(LOG_WARNING, "Terrain tile at (%f, %f, %f) has a frame that is not finite; it is not attached",
                   double(coords.origin.x), double(coords.origin.y), double(coords.origin.z));
        return true;
    }
    return IsTileNearBorder(tile);
}

void Terrain::AddTileDirtyRects(const TerrainTile* tile)
{
    if (tile == nullptr)
        return;
    // Each contour's bounding rectangle is grown by the tile's largest distance on every side.
    const double grow = tile->GetMaxDistance();
    SimplePolygon outline;
    for (unsigned int c = 0; c < tile->GetNumContours(); ++c) {
        tile->GetContour(outline, c);
        if (outline.GetNumPoints() == 0)
            continue;
        double minX = std::numeric_limits<double>::infinity();
        double minZ = minX;
        double maxX = -minX;
        double maxZ = -minX;
        for (int i = 0; i < outline.GetNumPoints(); ++i) {
            const SimplePolygon::Point& p = outline.GetPoint(i);
            minX = std::min(minX, double(p.x));
            maxX = std::max(maxX, double(p.x));
            minZ = std::min(minZ, double(p.y));
            maxZ = std::max(maxZ, double(p.y));
        }
        minX -= grow;
        minZ -= grow;
        maxX += grow;
        maxZ += grow;
        const int x = std::max(ToInt(std::trunc(minX)), 0);
        const int z = std::max(ToInt(std::trunc(minZ)), 0);
        // Truncation plus 1.5 takes in the partly covered sample at the far end. Example: X 10..14
        // grown by 2 gives x 8 and width 9, samples 8..16.
        const int width = std::min(ToInt(std::trunc(maxX - minX + 1.5)), int(GetNumXSamples()) - x);
        const int height = std::min(ToInt(std::trunc(maxZ - minZ + 1.5)), int(GetNumYSamples()) - z);
        AddDirtyRect(DirtyRect(x, z, width, height));
    }
}

} // namespace GAME
