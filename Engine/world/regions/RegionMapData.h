#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class ChunkedBinaryWriter;
class RenderTexture;
class World;

// A region's pictures for the map screens: its minimap image, an image file kept in a block of
// the world's map file and made into a texture when first asked for, and its icon, an image file
// kept in the region's icon record of the world file (made into a texture as soon as it is
// there). Textures come from the engine's render device and are released through it; bytes that
// do not decode give no texture (logged) and are kept all the same, so that saving writes them
// back as they came.
//
// Main thread (the region calls the device-reset steps under its lock).
class GAME_API RegionMapData {
public:
    RegionMapData() = default;
    ~RegionMapData();
    RegionMapData(const RegionMapData&) = delete;
    RegionMapData& operator=(const RegionMapData&) = delete;

    // Where the minimap image lies in the map file; a size of 0 means there is none.
    void SetMinimapData(unsigned int offset, unsigned int size);
    unsigned int GetMinimapOffset() const { return minimapOffset_; }
    unsigned int GetMinimapSize() const { return minimapSize_; }
    // Reads the block through the world's map file and makes the texture (replacing the old
    // one); false when there is no block, the map file cannot be read or the image not decoded.
    bool LoadMinimap(const World* world);
    // The minimap texture, loaded first when missing and `load` is set; null without one.
    RenderTexture* GetMinimapImage(const World* world, bool load);
    void ReleaseMinimapImage();

    // The icon record: three words, a byte count and the icon image's bytes. Reading replaces
    // the record and makes the texture; false (the record unchanged) when it is damaged.
    void SaveIcon(ChunkedBinaryWriter& writer) const;
    bool LoadIcon(BinaryReader& reader);
    // A new icon image of that size (the first word stays), and its texture.
    void SetIcon(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes);
    const std::vector<std::uint8_t>& GetIconData() const { return iconData_; }
    std::uint32_t GetIconWord(int index) const { return iconWords_[index]; }
    RenderTexture* GetIcon() const { return iconTexture_; }

    // A device reset takes the textures; afterwards the icon comes back, and the minimap when
    // asked for (`reloadMinimap`, for a region whose level is there).
    void PreDeviceReset();
    void PostDeviceReset(const World* world, bool reloadMinimap);

private:
    void MakeIconTexture();

    unsigned int minimapOffset_ = 0;
    unsigned int minimapSize_ = 0;
    RenderTexture* minimapTexture_ = nullptr; // owned through the render device
    std::uint32_t iconWords_[3] = {0, 0, 0};
    std::vector<std::uint8_t> iconData_;
    RenderTexture* iconTexture_ = nullptr; // owned through the render device
};

} // namespace GAME
