#include "world/sectors/SectorLayers.h"

#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <algorithm>

namespace GAME {

namespace {

constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kMappingBytes = 17;

} // namespace

void SectorLayers::Initialize(int width, int height)
{
    Destroy();
    width_ = static_cast<unsigned int>(std::max(width, 0));
    height_ = static_cast<unsigned int>(std::max(height, 0));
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
    return grid.empty() ? 0 : grid[cell];
}

std::vector<std::uint8_t>& SectorLayers::Grid(int layer)
{
    std::vector<std::uint8_t>& grid = layers_[layer];
    if (grid.empty())
        grid.assign(std::size_t(width_) * height_, 0);
    return grid;
}

std::uint8_t SectorLayers::GetValue(unsigned int layer, int x, int z) const
{
    if (layer >= kNumLayers || x < 0 || z < 0 || unsigned(x) >= width_ || unsigned(z) >= height_)
        return 0;
    return CellValue(int(layer), std::size_t(width_) * z + x);
}

UniqueId SectorLayers::GetTargetId(int layer, int x, int z) const
{
    if (layer < 0 || layer >= kNumLayers || width_ == 0 || height_ == 0)
        return UniqueId();
    x = std::clamp(x, 0, int(width_) - 1);
    z = std::clamp(z, 0, int(height_) - 1);
    const std::uint8_t value = CellValue(layer, std::size_t(width_) * z + x);
    for (const Mapping& mapping : mappings_[layer]) {
        if (mapping.value == value)
            return mapping.id;
    }
    return UniqueId();
}

std::uint8_t SectorLayers::EnsureMapping(int layer, const UniqueId& id)
{
    std::vector<Mapping>& list = mappings_[layer];
    for (const Mapping& mapping : list) {
        if (mapping.id == id)
            return mapping.value;
    }
    for (int value = 1; value <= kMaxMappings; ++value) {
        const bool used = std::any_of(list.begin(), list.end(), [value](const Mapping& m) { return m.value == value; });
        if (!used) {
            list.push_back({static_cast<std::uint8_t>(value), id});
            return static_cast<std::uint8_t>(value);
        }
    }
    LogMessage(LOG_ERROR, "Sector layer %d has no value left for another sector", layer);
    return 0;
}

bool SectorLayers::PrimeForEdit(int layer, const UniqueId& id)
{
    if (layer < 0 || layer >= kNumLayers)
        return false;
    const std::uint8_t value = EnsureMapping(layer, id);
    if (value == 0)
        return false;
    editLayer_ = layer;
    editValue_ = value;
    return true;
}

void SectorLayers::Edit(int x, int z, bool paint)
{
    if (x < 0 || z < 0 || unsigned(x) >= width_ || unsigned(z) >= height_)
        return;
    const std::uint8_t value = paint ? editValue_ : 0;
    const std::size_t cell = std::size_t(width_) * z + x;
    if (value == CellValue(editLayer_, cell))
        return;
    Grid(editLayer_)[cell] = value;
}

void SectorLayers::Fill()
{
    if (editValue_ == 0) {
        layers_[editLayer_].clear();
        layers_[editLayer_].shrink_to_fit();
        return;
    }
    std::vector<std::uint8_t>& grid = Grid(editLayer_);
    std::fill(grid.begin(), grid.end(), editValue_);
}

void SectorLayers::Save(BinaryWriter& writer) const
{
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
    for (std::uint32_t layer = 0; layer < layerCount && !reader.HasFailed(); ++layer) {
        const std::uint32_t count = reader.ReadUInt32();
        if (count > kMaxMappings + 1 || std::uint64_t(count) * kMappingBytes > reader.GetRemaining())
            return false;
        std::vector<Mapping> list(count);
        for (Mapping& mapping : list) {
            mapping.value = reader.ReadUInt8();
            mapping.id.Read(reader);
        }
        if (layer < kNumLayers)
            mappings[layer] = std::move(list);
    }
    const std::uint32_t width = reader.ReadUInt32();
    const std::uint32_t height = reader.ReadUInt32();
    if (reader.HasFailed() || std::uint64_t(width) * height * kNumLayers > reader.GetRemaining())
        return false;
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
        if (std::all_of(layer.begin(), layer.end(), [](std::uint8_t value) { return value == 0; })) {
            layer.clear();
            layer.shrink_to_fit();
        }
    }
    mappings_ = std::move(mappings);
    layers_ = std::move(layers);
    width_ = width;
    height_ = height;
    initialized_ = true;
    return true;
}

} // namespace GAME
