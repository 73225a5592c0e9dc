#pragma once

#include "core/EngineApi.h"
#include "core/objects/UniqueId.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class GraphicsPrimitiveDrawer;
class GridRegion;
class SectorDataManager;
class TerrainBase;

// Four byte grids laid over a level's ground, one per sector kind (0 fog, 1 name, 2 ambient,
// 3 boss). A cell covers one unit of the region's X and Z; value 0 is no sector, any other value
// stands for the sector record whose id the layer maps it to. Cell (x, z) is byte width * z + x.
// A layer holds its grid only once some cell of it is not 0: most levels paint few of the four
// kinds, and a level without sectors then costs nothing for its size.
// The level's loading thread fills it while the level loads; afterwards the main thread (the
// editor paints, validates and draws it, the ambiance manager reads it).
class GAME_API SectorLayers {
public:
    static constexpr int kNumLayers = 4;
    // Values 1 to 255 of a layer can name records.
    static constexpr int kMaxMappings = 255;

    struct Mapping {
        std::uint8_t value = 0;
        UniqueId id;
    };

    SectorLayers() = default;

    // Four zeroed grids of that size (held as empty layers); the mappings stay.
    void Initialize(int width, int height);
    // Frees the grids; the mappings stay.
    void Destroy();
    bool IsInitialized() const { return initialized_; }
    unsigned int GetWidth() const { return width_; }
    unsigned int GetHeight() const { return height_; }
    // The ground the layers are drawn on (neither is owned): the terrain's heights, else the grid
    // region's floor, else height 0. The level keeps them in step with its ground.
    void SetHeightCallbacks(TerrainBase* terrain, GridRegion* grid);
    const std::vector<Mapping>& GetMappings(int layer) const { return mappings_[layer & 3]; }

    // 0 outside the grid.
    std::uint8_t GetValue(unsigned int layer, int x, int z) const;
    // The record id under the cell nearest (x, z); the null id where no mapping has its value.
    UniqueId GetTargetId(int layer, int x, int z) const;
    // Makes the layer and the id's value the ones Edit and Fill write. False (nothing primed)
    // when the layer has no value left for a new id.
    bool PrimeForEdit(int layer, const UniqueId& id);
    // Inside the grid only: the edit value when painting, 0 when not.
    void Edit(int x, int z, bool paint);
    void Fill();
    // Forgets the mappings whose records the manager no longer has, clearing their cells.
    void ValidateMapping(const SectorDataManager& records);
    // The same against the engine's sector data.
    void ValidateMapping();

    // Draws the layer that the engine's sector data is being edited in, for the editor: each
    // sector's cells just above the ground in a checkerboard of 5 x 5 cells of its two colours
    // (squares counted from the world origin, so they line up across regions), then white lines
    // where neighbouring cells differ. Needs the graphics engine's basic shader.
    void Render(GraphicsPrimitiveDrawer& drawer) const;

    // The level file's sector-layer stream: version 1, the mappings of each layer (value, id in
    // words 3 to 0), width, height, then each cell's four layer bytes with x outermost.
    void Save(BinaryWriter& writer) const;
    // False for another version or a stream that ends early (nothing is changed then).
    bool Load(BinaryReader& reader);

private:
    // The value of the id in the layer, made when absent; 0 when the layer is full.
    std::uint8_t EnsureMapping(int layer, const UniqueId& id);
    // The height of the ground at grid point (x, z).
    float GetGroundHeight(int x, int z) const;
    void RenderCells(GraphicsPrimitiveDrawer& drawer, int layer, const SectorDataManager& records) const;
    void RenderBorders(GraphicsPrimitiveDrawer& drawer, int layer) const;
    // The cell of a layer; 0 for a layer without a grid.
    std::uint8_t CellValue(int layer, std::size_t cell) const;
    // The layer's grid, made (zeroed) when it has none yet.
    std::vector<std::uint8_t>& Grid(int layer);

    int editLayer_ = 0;
    std::uint8_t editValue_ = 0;
    TerrainBase* terrain_ = nullptr;
    GridRegion* grid_ = nullptr;
    std::array<std::vector<Mapping>, kNumLayers> mappings_;
    unsigned int width_ = 0;
    unsigned int height_ = 0;
    // Each empty (all cells 0) or width * height bytes.
    std::array<std::vector<std::uint8_t>, kNumLayers> layers_;
    bool initialized_ = false;
};

} // namespace GAME
