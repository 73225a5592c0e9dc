/*
 * Keeps the painted sector layers of a region. Each layer is a byte grid of width_ by height_
 * cells at x + width_ * z, plus a list mapping byte values to sector ids. An empty grid stands for
 * all zeros, and Grid allocates one on the first nonzero write. Editing runs PrimeForEdit, which
 * picks a value for an id, then Edit or Fill. Render draws the manager's current layer as
 * checkered cells with white borders over the ground height, and Save and Load move mappings and
 * cells through a stream.
 */
#include "world/sectors/SectorLayers.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "terrain/grid/GridRegion.h"
#include "terrain/TerrainBase.h"
#include "world/regions/Region.h"
#include "world/sectors/SectorDataManager.h"

#include <algorithm>

namespace GAME {

namespace {

// Load refuses any other version.
constexpr std::uint32_t kVersion = 1;
// One value byte and a 16-byte id per mapping; Load uses this to bound a mapping count by the
// bytes left.
constexpr std::size_t kMappingBytes = 17;
// Cells are drawn this far above the ground, and the borders a little above the cells.
constexpr float kCellLift = 0.75f;
constexpr float kBorderLift = 0.755f;
// A run of the drawer is ended and begun again once it holds more vertices than this.
constexpr unsigned int kVerticesPerRun = 900;
// The side of a square of the checkerboard, in cells.
constexpr int kCheckerSize = 5;

// Counts the vertices of a run and starts a new run (drawing the old one) when it grows long.
class Run {
public:
    // The constructor begins a run and the destructor ends and flushes it, so the last partial run
    // is drawn when the draw call returns.
    Run(GraphicsPrimitiveDrawer& drawer, GraphicsPrimitiveDrawer::PrimitiveType type) : drawer_(drawer), type_(type)
    {
        drawer_.Begin(type_);
    }
    ~Run()
    {
        drawer_.End();
        drawer_.Flush();
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void Vertex(const Vec3& point)
    {
        drawer_.SetVertex(point);
        ++given_;
    }
    // Called only after a whole cell's vertices, so no triangle or line is split between runs. At
    // six vertices per cell, a triangle run restarts after 151 cells, at 906 vertices.
    void RestartIfLong()
    {
        if (given_ <= kVerticesPerRun)
            return;
        drawer_.End();
        drawer_.Flush();
        drawer_.Begin(type_);
        given_ = 0;
    }

private:
    GraphicsPrimitiveDrawer& drawer_;
    const GraphicsPrimitiveDrawer::PrimitiveType type_;
    unsigned int given_ = 0;
};

} // namespace

void SectorLayers::Initialize(int width, int height)
{
    // Destroy drops every grid first; mappings_ is left as it is.
    Destroy();
    // A grid without cells is 0 by 0, so that no loop runs along its other side. The layers stay
    // empty until a cell is painted.
    if (width > 0 && height > 0) {
        width_ = static_cast<unsigned int>(width);
        height_ = static_cast<unsigned int>(height);
    }
    initialized_ = true;
}

void SectorLayers::Destroy()
{
    for (auto& layer : layers_) {
        layer.clear();
        layer.shrink_to_fit();
    }
    width_ = 0;
    height_ = 0;
    initialized_ = false;
}

std::uint8_t SectorLayers::CellValue(int layer, std::size_t cell) const
{
    const std::vector<std::uint8_t>& grid = layers_[layer];
    // An empty grid reads as 0 everywhere; a filled one must be indexed inside width_ * height_.
    return grid.empty() ? 0 : grid[cell];
}

std::vector<std::uint8_t>& SectorLayers::Grid(int layer)
{
    std::vector<std::uint8_t>& grid = layers_[layer];
    // Allocated only on the first write, all zeros, so a layer never painted costs no memory.
    if (grid.empty())
        grid.assign(std::size_t(width_) * height_, 0);
    return grid;
}

std::uint8_t SectorLayers::GetValue(unsigned int layer, int x, int z) const
{
    // Out-of-range layers and cells read as 0, the unpainted value.
    if (layer >= kNumLayers || x < 0 || z < 0 || unsigned(x) >= width_ || unsigned(z) >= height_)
        return 0;
    return CellValue(int(layer), std::size_t(width_) * z + x);
}

UniqueId SectorLayers::GetTargetId(int layer, int x, int z) const
{
    if (layer < 0 || layer >= kNumLayers || width_ == 0 || height_ == 0)
        return UniqueId();
    // Unlike GetValue, positions off the grid are pulled to its edge: x = -3 reads column 0, and x
    // = width_ + 5 reads column width_ - 1.
    x = std::clamp(x, 0, int(width_) - 1);
    z = std::clamp(z, 0, int(height_) - 1);
    const std::uint8_t value = CellValue(layer, std::size_t(width_) * z + x);
    // The first mapping with the cell's value gives the id. EnsureMapping never hands out 0, so
    // unpainted cells give the default id unless a loaded list maps 0.
    for (const Mapping& mapping : mappings_[layer]) {
        if (mapping.value == value)
            return mapping.id;
    }
    return UniqueId();
}

std::uint8_t SectorLayers::EnsureMapping(int layer, const UniqueId& id)
{
    std::vector<Mapping>& list = mappings_[layer];
    // An id already mapped keeps its value, so painting one sector never takes a second value.
    for (const Mapping& mapping : list) {
        if (mapping.id == id)
            return mapping.value;
    }
    // Otherwise the lowest free value from 1 up is taken: with 1, 2 and 4 in use, a new id gets 3.
    for (int value = 1; value <= kMaxMappings; ++value) {
        const bool used = std::any_of(list.begin(), list.end(), [value](const Mapping& m) { return m.value == value; });
        if (!used) {
            list.push_back({static_cast<std::uint8_t>(value), id});
            return static_cast<std::uint8_t>(value);
        }
    }
    LogMessage(LOG_ERROR, "Sector layer %d has no value left for another sector", layer);
    // 0 tells PrimeForEdit that the layer has no value left.
    return 0;
}

bool SectorLayers::PrimeForEdit(int layer, const UniqueId& id)
{
    if (layer < 0 || layer >= kNumLayers)
        return false;
    const std::uint8_t value = EnsureMapping(layer, id);
    if (value == 0)
        return false;
    // Edit and Fill act on this layer and value, so PrimeForEdit must succeed before them; a
    // failed call leaves the previous pair.
    editLayer_ = layer;
    editValue_ = value;
    return true;
}

void SectorLayers::Edit(int x, int z, bool paint)
{
    if (x < 0 || z < 0 || unsigned(x) >= width_ || unsigned(z) >= height_)
        return;
    // Erasing writes 0 whatever the cell held, so it clears cells of any sector on the layer, not
    // only the primed one.
    const std::uint8_t value = paint ? editValue_ : 0;
    const std::size_t cell = std::size_t(width_) * z + x;
    // Skipping an unchanged cell also keeps erasing on an empty layer from allocating a grid of
    // zeros.
    if (value == CellValue(editLayer_, cell))
        return;
    Grid(editLayer_)[cell] = value;
}

void SectorLayers::Fill()
{
    // Filling with 0 frees the grid, since an empty grid already means every cell is 0.
    if (editValue_ == 0) {
        layers_[editLayer_].clear();
        layers_[editLayer_].shrink_to_fit();
        return;
    }
    std::vector<std::uint8_t>& grid = Grid(editLayer_);
    std::fill(grid.begin(), grid.end(), editValue_);
}

void SectorLayers::SetHeightCallbacks(TerrainBase* terrain, GridRegion* grid)
{
    // Both are kept; GetGroundHeight asks the terrain when there is one and the grid region only
    // otherwise.
    terrain_ = terrain;
    grid_ = grid;
}

void SectorLayers::ValidateMapping(const SectorDataManager& records)
{
    for (int layer = 0; layer < kNumLayers; ++layer) {
        // The layer number is the sector kind, so each layer is checked against the records of its
        // own kind.
        std::vector<Mapping>& list = mappings_[layer];
        // The values of records that are gone; their cells are cleared in one pass.
        std::array<bool, 256> stale{};
        bool any = false;
        const auto gone = [&](const Mapping& mapping) {
            if (records.IsValidSectorValue(static_cast<unsigned int>(layer), mapping.id))
                return false;
            // The value is marked before the mapping is removed so that its cells can be cleared
            // afterwards.
            stale[mapping.value] = true;
            any = true;
            return true;
        };
        list.erase(std::remove_if(list.begin(), list.end(), gone), list.end());
        if (!any)
            continue;
        for (std::uint8_t& cell : layers_[layer]) {
            if (stale[cell])
                cell = 0;
        }
    }
}

void SectorLayers::ValidateMapping()
{
    if (gEngine != nullptr)
        ValidateMapping(gEngine->GetSectorDataManager());
}

float SectorLayers::GetGroundHeight(int x, int z) const
{
    if (terrain_ != nullptr) {
        // Layers read from a file may be larger than the terrain: its edge answers beyond it.
        const unsigned int samplesX = terrain_->GetNumXSamples();
        const unsigned int samplesZ = terrain_->GetNumYSamples();
        if (samplesX == 0 || samplesZ == 0)
            return 0.0f;
        // The last sample answers coordinates past it: x = samplesX reads samplesX - 1, which the
        // far corners of the last column need.
        return terrain_->GetHeight(std::min(unsigned(x), samplesX - 1), std::min(unsigned(z), samplesZ - 1));
    }
    if (grid_ != nullptr)
        return grid_->GetGroundHeight(float(x), float(z));
    return 0.0f;
}

void SectorLayers::Render(GraphicsPrimitiveDrawer& drawer) const
{
    if (gEngine == nullptr || !initialized_ || width_ == 0 || height_ == 0)
        return;
    const SectorDataManager& records = gEngine->GetSectorDataManager();
    // The manager's current layer, not editLayer_, decides what is drawn.
    const int layer = records.GetCurrentLayer();
    if (layer < 0 || layer >= kNumLayers)
        return;
    // A grid region does not know its region: without a terrain the cells are drawn as they lie.
    drawer.SetRegion(terrain_ != nullptr ? terrain_->GetRegion() : nullptr);
    if (const GraphicsEngine* graphics = gEngine->GetGraphicsEngine(); graphics != nullptr && graphics->GetBasicShader() != nullptr)
        drawer.SetShader(graphics->GetBasicShader());
    RenderCells(drawer, layer, records);
    RenderBorders(drawer, layer);
}

void SectorLayers::RenderCells(GraphicsPrimitiveDrawer& drawer, int layer, const SectorDataManager& records) const
{
    const Region* region = terrain_ != nullptr ? terrain_->GetRegion() : nullptr;
    const IntVec3 offset = region != nullptr ? region->GetOffsetFromWorld() : IntVec3();
    const std::vector<std::uint8_t>& cells = layers_[layer];
    if (cells.empty())
        return; // no cell painted
    const auto point = [this](int x, int z) { return Vec3(float(x), GetGroundHeight(x, z) + kCellLift, float(z)); };
    Run run(drawer, GraphicsPrimitiveDrawer::TRIANGLES);
    // Each mapping scans the whole grid, so the cost grows with mappings times cells. Cells whose
    // value has no mapping are not drawn.
    for (const Mapping& mapping : mappings_[layer]) {
        const Color alpha = records.GetRenderColorAlpha(static_cast<unsigned int>(layer), mapping.id);
        const Color omega = records.GetRenderColorOmega(static_cast<unsigned int>(layer), mapping.id);
        for (int z = 0; z < int(height_); ++z) {
            for (int x = 0; x < int(width_); ++x) {
                if (cells[std::size_t(width_) * z + x] != mapping.value)
                    continue;
                // The checker counts world cells through the region's offset, so squares continue
                // across regions. World x 7 gives square 1 (odd) and world z 3 gives square 0
                // (even), so that cell takes omega.
                const bool sameParity = (((x + offset.x) / kCheckerSize) & 1) == (((z + offset.z) / kCheckerSize) & 1);
                drawer.SetColor(sameParity ? alpha : omega);
                const Vec3 p00 = point(x, z);
                const Vec3 p10 = point(x + 1, z);
                const Vec3 p01 = point(x, z + 1);
                const Vec3 p11 = point(x + 1, z + 1);
                // Two triangles per cell, p00, p01, p11 and p00, p11, p10, with each corner at its
                // own ground height.
                for (const Vec3& corner : {p00, p01, p11, p00, p11, p10})
                    run.Vertex(corner);
                run.RestartIfLong();
            }
        }
    }
}

void SectorLayers::RenderBorders(GraphicsPrimitiveDrawer& drawer, int layer) const
{
    const std::vector<std::uint8_t>& cells = layers_[layer];
    if (cells.empty())
        return; // every cell 0: no borders
    const auto value = [&](int x, int z) { return cells[std::size_t(width_) * z + x]; };
    const auto point = [this](int x, int z) { return Vec3(float(x), GetGroundHeight(x, z) + kBorderLift, float(z)); };
    drawer.SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    Run run(drawer, GraphicsPrimitiveDrawer::LINES);
    // Each cell is compared with its neighbours at x + 1 and z + 1. The loops stop one short of
    // the far sides so that both neighbours exist, and the grid's outer edge gets no line.
    for (int z = 0; z + 1 < int(height_); ++z) {
        for (int x = 0; x + 1 < int(width_); ++x) {
            // A change of value towards x + 1 is drawn as the edge at x + 1 from z to z + 1; a
            // change towards z + 1 as the edge at z + 1 from x to x + 1.
            if (value(x, z) != value(x + 1, z)) {
                run.Vertex(point(x + 1, z));
                run.Vertex(point(x + 1, z + 1));
            }
            if (value(x, z) != value(x, z + 1)) {
                run.Vertex(point(x, z + 1));
                run.Vertex(point(x + 1, z + 1));
            }
            run.RestartIfLong();
        }
    }
}

void SectorLayers::Save(BinaryWriter& writer) const
{
    // The layout is the version, the layer count, each layer's mapping count and value-and-id
    // pairs, the width and height, then the cells.
    writer.WriteUInt32(kVersion);
    writer.WriteUInt32(kNumLayers);
    for (const auto& list : mappings_) {
        writer.WriteUInt32(static_cast<std::uint32_t>(list.size()));
        for (const Mapping& mapping : list) {
            writer.WriteUInt8(mapping.value);
            mapping.id.Write(writer);
        }
    }
    writer.WriteUInt32(width_);
    writer.WriteUInt32(height_);
    // Cells go x outer, z inner, with every layer's byte for a cell together; Load reads them in
    // the same order. An empty layer is written as zeros.
    for (unsigned int x = 0; x < width_; ++x) {
        for (unsigned int z = 0; z < height_; ++z) {
            for (int layer = 0; layer < kNumLayers; ++layer)
                writer.WriteUInt8(CellValue(layer, std::size_t(width_) * z + x));
        }
    }
}

bool SectorLayers::Load(BinaryReader& reader)
{
    if (reader.ReadUInt32() != kVersion || reader.HasFailed())
        return false;
    const std::uint32_t layerCount = reader.ReadUInt32();
    // Mapping lists past the fourth have no grid; they are read and dropped.
    std::array<std::vector<Mapping>, kNumLayers> mappings;
    // A file with fewer lists leaves the later layers without mappings, and the loop stops once
    // the reader has failed.
    for (std::uint32_t layer = 0; layer < layerCount && !reader.HasFailed(); ++layer) {
        const std::uint32_t count = reader.ReadUInt32();
        // Each list is bounded by kMaxMappings and by the bytes left at 17 per mapping before it
        // is allocated.
        if (count > kMaxMappings || std::uint64_t(count) * kMappingBytes > reader.GetRemaining())
            return false;
        std::vector<Mapping> list(count);
        for (Mapping& mapping : list) {
            mapping.value = reader.ReadUInt8();
            mapping.id.Read(reader);
        }
        if (layer < kNumLayers)
            mappings[layer] = std::move(list);
    }
    std::uint32_t width = reader.ReadUInt32();
    std::uint32_t height = reader.ReadUInt32();
    // The product is taken in 64 bits so a large width times height cannot wrap past the check.
    // The grid holds kNumLayers bytes per cell whatever layer count the file gave.
    if (reader.HasFailed() || std::uint64_t(width) * height * kNumLayers > reader.GetRemaining())
        return false;
    // A grid without cells is 0 by 0: a side of billions over an empty other side holds nothing
    // and must not be walked.
    if (width == 0 || height == 0) {
        width = 0;
        height = 0;
    }
    std::array<std::vector<std::uint8_t>, kNumLayers> layers;
    for (auto& layer : layers)
        layer.resize(std::size_t(width) * height);
    for (std::uint32_t x = 0; x < width; ++x) {
        for (std::uint32_t z = 0; z < height; ++z) {
            for (auto& layer : layers)
                layer[std::size_t(width) * z + x] = reader.ReadUInt8();
        }
    }
    if (reader.HasFailed())
        return false;
    for (auto& layer : layers) {
        // An all-zero layer is released so that an empty grid still means an unpainted layer after
        // loading.
        if (std::all_of(layer.begin(), layer.end(), [](std::uint8_t value) { return value == 0; })) {
            layer.clear();
            layer.shrink_to_fit();
        }
    }
    // The state is replaced only here, after every check has passed, so any false return leaves
    // the current layers and mappings as they were.
    mappings_ = std::move(mappings);
    layers_ = std::move(layers);
    width_ = width;
    height_ = height;
    initialized_ = true;
    return true;
}

} // namespace GAME
