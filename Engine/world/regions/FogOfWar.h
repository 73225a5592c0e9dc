#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class RenderTexture;

// Which parts of a region the player has uncovered: a byte grid over the region's X-Z extent,
// 255 where still fogged, lower where seen, mirrored into a texture of one byte per texel made by
// the engine's render device (none while there is no device). Rows are stored from the largest Z
// down.
//
// One thread at a time: the region hands a fog it no longer uses to its saving thread, which only
// writes it. The texture is made and released on the main thread (the region releases it before
// it hands the fog over).
class GAME_API FogOfWar {
public:
    // The radius, in region units, uncovered around a point.
    static constexpr float FOWSize = 30.0f;
    // Grids are powers of two from 16 to 512 cells a side.
    static constexpr int kMinCells = 16;
    static constexpr int kMaxCells = 512;

    FogOfWar() = default;
    virtual ~FogOfWar();
    FogOfWar(const FogOfWar&) = delete;
    FogOfWar& operator=(const FogOfWar&) = delete;

    // A fogged grid for a region of that extent (an extent below 1 counts as 1), and its texture.
    // False when the device failed to make the texture (the grid is there all the same).
    bool Initialize(int extentX, int extentZ);
    // Frees the grid and the texture.
    void Destroy();
    bool HasGrid() const { return !grid_.empty(); }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    float GetScaleX() const { return scaleX_; }
    float GetScaleZ() const { return scaleZ_; }
    // The byte at a column and a stored row (0 is the largest Z); 255 outside the grid.
    std::uint8_t GetCell(int column, int storedRow) const;

    // Fogged means above 150; a point outside the grid is in fog.
    bool IsInFog(const Vec3& point) const;
    // Uncovers the disc around the point (fully within about 14.9 units, lighter out to 30);
    // never darkens a cell.
    void AddVisibility(const Vec3& point, int unused);

    // The grid as a texture; null without one.
    RenderTexture* GetTexture() const { return texture_; }
    // Has the texture take the grid's current bytes.
    void UpdateTexture();
    // A device reset: the texture goes, and comes back from the grid.
    void PreDeviceReset() { DestroyTexture(); }
    void PostDeviceReset();

    // The fog-of-war file: version 1, width, height, the two scales, then the cells column by
    // column. Written to a temporary file beside the path (its folders made) and renamed over
    // it; false, logged, when that fails.
    bool Write(const std::string& path) const;
    // Takes the file's fog (and makes its texture again) when the file is whole and valid
    // (version 1, sides powers of two from 16 to 512, every cell there); otherwise the fog stays
    // as it was and the result is false.
    bool Read(const std::string& path);

private:
    // False when a device refused the texture; true when it made one or there is no device.
    bool CreateTexture();
    void DestroyTexture();

    RenderTexture* texture_ = nullptr; // owned through the render device
    std::vector<std::uint8_t> grid_;
    int width_ = 0;
    int height_ = 0;
    float scaleX_ = 0.0f;
    float scaleZ_ = 0.0f;
};

} // namespace GAME
