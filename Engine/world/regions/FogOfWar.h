#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// Which parts of a region the player has uncovered: a byte grid over the region's X-Z extent,
// 255 where still fogged, lower where seen. Rows are stored from the largest Z down. One thread
// at a time: the region hands a fog it no longer uses to its saving thread, which only writes it.
//
// The grid is not mirrored into a render texture yet (there is no texture from raw bytes in the
// render device); GetTexture answers null.
class GAME_API FogOfWar {
public:
    // The radius, in region units, uncovered around a point.
    static constexpr float FOWSize = 30.0f;
    // Grids are powers of two from 16 to 512 cells a side.
    static constexpr int kMinCells = 16;
    static constexpr int kMaxCells = 512;

    FogOfWar() = default;
    virtual ~FogOfWar() = default;

    // A fogged grid for a region of that extent (an extent below 1 counts as 1).
    bool Initialize(int extentX, int extentZ);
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

    void* GetTexture() const { return nullptr; }
    void UpdateTexture() {}
    void PreDeviceReset() {}
    void PostDeviceReset() {}

    // The fog-of-war file: version 1, width, height, the two scales, then the cells column by
    // column. Written to a temporary file beside the path (its folders made) and renamed over
    // it; false, logged, when that fails.
    bool Write(const std::string& path) const;
    // Takes the file's fog when the file is whole and valid (version 1, sides powers of two from
    // 16 to 512, every cell there); otherwise the fog stays as it was and the result is false.
    bool Read(const std::string& path);

private:
    std::vector<std::uint8_t> grid_;
    int width_ = 0;
    int height_ = 0;
    float scaleX_ = 0.0f;
    float scaleZ_ = 0.0f;
};

} // namespace GAME
