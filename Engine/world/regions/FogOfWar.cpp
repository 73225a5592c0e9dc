/*
 * Holds a fog byte grid sized from a region's extent, mirrors it into a render-device texture and
 * stores it in a versioned binary file. Initialize or Read set the grid, its sides and its scales
 * together; AddVisibility lowers cells, IsInFog and GetCell read them, and UpdateTexture pushes
 * the changes into the texture. The texture follows the device: it is released before a reset and
 * made again from the grid afterwards, and nothing is made while there is no device.
 */
#include "world/regions/FogOfWar.h"

#include "core/Engine.h"
#include "core/math/MathUtil.h"
#include "core/system/Log.h"
#include "core/system/SystemFunctions.h"
#include "data/files/DiskFile.h"
#include "data/files/ReplacingFile.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

constexpr std::uint32_t kVersion = 1;
// Five four-byte fields: version, width, height and the two scales.
constexpr std::size_t kHeaderBytes = 20;

// Example: an extent of 100 is raised to at least 16, then rounded up to the power of two 128,
// then capped at 512; an extent of 5 gives 16.
int GridSide(int extent)
{
    return static_cast<int>(std::min<std::uint32_t>(NextPowerOfTwo(std::uint32_t(std::max(extent, FogOfWar::kMinCells))),
                                                    FogOfWar::kMaxCells));
}

bool IsValidSide(std::uint32_t side)
{
    return side >= std::uint32_t(FogOfWar::kMinCells) && side <= std::uint32_t(FogOfWar::kMaxCells) && IsPowerOfTwo(side);
}

// Rounds halves upward: 2.5 gives 3 and -0.5 gives 0.
int RoundToInt(float value)
{
    return TruncateToInt32(std::floor(value + 0.5f));
}

RenderDevice* Device()
{
    // Null when the engine, its graphics engine or its device is missing.
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

} // namespace

FogOfWar::~FogOfWar()
{
    Destroy();
}

bool FogOfWar::Initialize(int extentX, int extentZ)
{
    Destroy();
    // Keeping the extents at 1 or more keeps the scale divisions finite.
    extentX = std::max(extentX, 1);
    extentZ = std::max(extentZ, 1);
    width_ = GridSide(extentX);
    height_ = GridSide(extentZ);
    // The scales are cells per region unit: an extent of 100 on a 128-cell side gives 1.28.
    scaleX_ = float(width_) / float(extentX);
    scaleZ_ = float(height_) / float(extentZ);
    // Every cell starts fully fogged.
    grid_.assign(std::size_t(width_) * height_, 255);
    return CreateTexture();
}

bool FogOfWar::CreateTexture()
{
    DestroyTexture();
    RenderDevice* device = Device();
    // Neither a missing device nor an empty grid counts as failure: the texture is simply absent.
    if (device == nullptr || grid_.empty())
        return true;
    texture_ = device->CreateTexture(width_, height_, grid_.data());
    if (texture_ == nullptr)
        LogMessage(LOG_WARNING, "The fog-of-war texture of %d by %d could not be made", width_, height_);
    return texture_ != nullptr;
}

void FogOfWar::DestroyTexture()
{
    if (texture_ == nullptr)
        return;
    // Without a device any more its resources went with it.
    if (RenderDevice* device = Device())
        device->DestroyTexture(texture_);
    texture_ = nullptr;
}

void FogOfWar::UpdateTexture()
{
    if (texture_ != nullptr && !grid_.empty())
        texture_->Refresh(grid_.data());
}

void FogOfWar::PostDeviceReset()
{
    if (!grid_.empty())
        CreateTexture();
}

void FogOfWar::Destroy()
{
    DestroyTexture();
    grid_.clear();
    grid_.shrink_to_fit();
    width_ = 0;
    height_ = 0;
}

std::uint8_t FogOfWar::GetCell(int column, int storedRow) const
{
    if (column < 0 || storedRow < 0 || column >= width_ || storedRow >= height_ || grid_.empty())
        return 255;
    return grid_[std::size_t(storedRow) * width_ + column];
}

bool FogOfWar::IsInFog(const Vec3& point) const
{
    const float x = point.x * scaleX_;
    const float z = point.z * scaleZ_;
    // Negative coordinates lie outside, whatever truncation toward zero would make of them.
    if (grid_.empty() || !(x >= 0.0f) || !(z >= 0.0f))
        return true;
    if (x >= float(width_) || z >= float(height_))
        return true;
    const int column = static_cast<int>(x);
    const int row = static_cast<int>(z);
    // Rows are flipped because storage starts at the largest Z; with a height of 128, row 0 is
    // stored row 127.
    return GetCell(column, height_ - row - 1) > 150;
}

void FogOfWar::AddVisibility(const Vec3& point, int)
{
    if (grid_.empty() || !point.IsFinite())
        return;
    constexpr float r = FOWSize;
    const auto range = [](float centre, float scale, int cells, int& low, int& high) {
        // Bounded before rounding, so that no scale read from a file overflows the integers.
        const float limit = float(cells) + 2.0f;
        // The range is widened by one cell on each side and clamped to [0, cells], so the loops
        // below never index outside the grid.
        low = std::clamp(RoundToInt(std::clamp(centre * scale - r * scale, -limit, limit)) - 1, 0, cells);
        high = std::clamp(RoundToInt(std::clamp(centre * scale + r * scale, -limit, limit)) + 1, 0, cells);
    };
    int column0, column1, row0, row1;
    range(point.x, scaleX_, width_, column0, column1);
    range(point.z, scaleZ_, height_, row0, row1);
    for (int row = row0; row < row1; ++row) {
        const float dz = float(row) / scaleZ_ - point.z;
        // A row whose Z distance alone reaches the radius has no cell inside the disc.
        if (!(dz * dz < r * r))
            continue;
        for (int column = column0; column < column1; ++column) {
            const float dx = float(column) / scaleX_ - point.x;
            const float squared = dx * dx + dz * dz;
            if (!(squared < r * r))
                continue;
            // Example: at distance 20, v is round(170) = 170 and the value 86; any distance giving
            // v below 127 clears the cell to 0, and values near the rim exceed 255, so min leaves
            // those cells unchanged.
            const int v = RoundToInt(std::sqrt(squared) * 8.5f);
            const int value = v < 127 ? 0 : 2 * v - 254;
            std::uint8_t& cell = grid_[std::size_t(height_ - row - 1) * width_ + column];
            // Taking the minimum means visibility only ever grows.
            cell = static_cast<std::uint8_t>(std::min<int>(cell, value));
        }
    }
}

bool FogOfWar::Write(const std::string& path) const
{
    BinaryWriter writer(1024);
    writer.WriteUInt32(kVersion);
    writer.WriteUInt32(static_cast<std::uint32_t>(width_));
    writer.WriteUInt32(static_cast<std::uint32_t>(height_));
    writer.WriteFloat(scaleX_);
    writer.WriteFloat(scaleZ_);
    // The cells are written column by column, each column in stored-row order, so the largest Z
    // comes first.
    for (int x = 0; x < width_; ++x)
        for (int i = 0; i < height_; ++i)
            writer.WriteUInt8(grid_[std::size_t(width_) * i + x]);

    // Only a path with a folder part has its folders made.
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        CreateDirectories(path.substr(0, slash));
    ReplacingFile file(path);
    // The conditions run in order: a failed buffer stops the file from being created, and the
    // commit happens only after a complete write.
    const bool written = !writer.HasFailed() && file.Create() &&
                         file.File().WriteAt(0, writer.GetBuffer(), writer.GetSize()) && file.Commit();
    if (!written)
        LogMessage(LOG_WARNING, "Could not write fog of war %s", path.c_str());
    return written;
}

bool FogOfWar::Read(const std::string& path)
{
    DiskFile file;
    if (!file.OpenRead(path))
        return false;
    const std::int64_t size = file.GetSize();
    // The largest accepted file is 20 header bytes plus 512 by 512 cells.
    if (size < std::int64_t(kHeaderBytes) || size > std::int64_t(kHeaderBytes) + kMaxCells * kMaxCells) {
        LogMessage(LOG_WARNING, "Fog of war %s has a wrong size", path.c_str());
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file.ReadAt(0, bytes.data(), bytes.size()))
        return false;
    BinaryReader reader(bytes.data(), bytes.size());
    const std::uint32_t version = reader.ReadUInt32();
    const std::uint32_t width = reader.ReadUInt32();
    const std::uint32_t height = reader.ReadUInt32();
    const float scaleX = reader.ReadFloat();
    const float scaleZ = reader.ReadFloat();
    // Scales must be positive and finite: AddVisibility divides by them. Bytes beyond the cells
    // are tolerated; too few are refused.
    if (version != kVersion || !IsValidSide(width) || !IsValidSide(height) || !(scaleX > 0.0f) || !(scaleZ > 0.0f) ||
        !IsFinite(scaleX) || !IsFinite(scaleZ) ||
        reader.GetRemaining() < std::size_t(width) * height) {
        LogMessage(LOG_WARNING, "Fog of war %s is not a valid fog-of-war file", path.c_str());
        return false;
    }
    // The grid is read into a local vector, so the members change only after every check has
    // passed.
    std::vector<std::uint8_t> grid(std::size_t(width) * height);
    for (std::uint32_t x = 0; x < width; ++x)
        for (std::uint32_t i = 0; i < height; ++i)
            grid[std::size_t(width) * i + x] = reader.ReadUInt8();
    grid_ = std::move(grid);
    width_ = int(width);
    height_ = int(height);
    scaleX_ = scaleX;
    scaleZ_ = scaleZ;
    // The texture is made again from the new grid; Read still returns true when the device refuses
    // it.
    CreateTexture();
    return true;
}

} // namespace GAME
