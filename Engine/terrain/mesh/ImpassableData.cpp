/*
 * Stores the passability data of a region and reads and writes it as a binary file. For a terrain
 * of sizeX_ by sizeZ_ cells it keeps impassable, invisible and height values. For a grid of sizeX_
 * by sizeY_ by sizeZ_ cells it keeps a face list and a frame for each cell. It also keeps entity
 * boxes and path faces by object id, tile contours, and byte buffers for the path layer. Most
 * accessors take lock_ and reach cells through CellIndex or GridIndex, which turn coordinates
 * outside the sizes or beyond the array into -1. Edits that change passability call Invalidate.
 * Load reads the whole file into locals and commits it only after every part checks out.
 */
#include "terrain/mesh/ImpassableData.h"

#include "core/math/Color.h"
#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/Entity.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "terrain/TerrainTile.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace GAME {

namespace {

// The two reserved words of the file, written as the format always had them.
constexpr std::uint32_t kReservedWords[2] = {0, 7};
// The largest size on a side, cell count and buffer length the file holds.
constexpr std::int64_t kMaxSize = std::numeric_limits<std::int32_t>::max();

// Slots run from 0 to kNumBufferSlots - 1; every buffer accessor checks this before touching
// pathBuffers_ or collisionBuffers_.
bool Valid(int slot)
{
    return slot >= 0 && slot < ImpassableData::kNumBufferSlots;
}

// Reads the bits of a 32-bit word as a float; AddTile uses it with AsBits to add a height offset
// to a float kept in a point's integer data.
float AsFloat(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t AsBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The cells rebuilt from a copy of their former contents: new cell i takes old cell from(i).
template <typename T, typename From>
void Rearrange(std::vector<T>& cells, std::size_t expected, From from)
{
    // A size that differs from the cell count, as in arrays never primed, leaves the cells
    // untouched.
    if (cells.size() != expected || cells.empty())
        return;
    // The copy is needed because from(i) may name a cell that the loop has already overwritten.
    const std::vector<T> old = cells;
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = old[from(i)];
}

} // namespace

ImpassableData::ImpassableData() = default;

ImpassableData::~ImpassableData()
{
    Clear();
}

// Sizes, loadedOrPrimed_, boxes, path faces and tile contours survive this; CleanForLoad drops the
// last three.
void ImpassableData::Clear()
{
    invisible_.clear();
    impassable_.clear();
    cellFaces_.clear();
    cellFrames_.clear();
    heights_.clear();
    const CriticalSectionLock hold(lock_);
    tokBuffer_.clear();
    for (int i = 0; i < kNumBufferSlots; ++i) {
        pathBuffers_[i].clear();
        collisionBuffers_[i].clear();
    }
}

void ImpassableData::CleanForLoad()
{
    tileContours_.clear();
    boxes_.clear();
    pathFaces_.clear();
}

// Each side must lie between 0 and the int32 maximum, and x * z must also fit in that range. The
// product may be zero only when both x and z are zero, so 0 by 5 is refused. y is not part of the
// product. Two factors at most 2^31 - 1 cannot overflow the 64-bit product.
bool ImpassableData::IsValidSize(std::int64_t x, std::int64_t y, std::int64_t z)
{
    if (x < 0 || y < 0 || z < 0 || x > kMaxSize || y > kMaxSize || z > kMaxSize)
        return false;
    const std::int64_t cells = x * z;
    return cells <= kMaxSize && (cells != 0 || (x == 0 && z == 0));
}

// The check uses the current sizeY_. Arrays already of the right size keep their contents, so
// priming again at the same size loses no flags or heights.
void ImpassableData::PrimeForTerrain(int x, int z)
{
    if (!IsValidSize(x, sizeY_, z)) {
        LogMessage(LOG_ERROR, "Impassable data: a terrain of %d by %d cells is refused", x, z);
        return;
    }
    sizeX_ = x;
    sizeZ_ = z;
    // Arrays of an earlier size would be read past their end: they are made anew.
    const std::size_t cells = NumCells();
    if (impassable_.size() != cells)
        impassable_.assign(cells, 0);
    if (invisible_.size() != cells)
        invisible_.assign(cells, 0);
    if (heights_.size() != cells)
        heights_.assign(cells, kNoHeight);
    loadedOrPrimed_ = true;
}

// Only the first priming sets up the grid: once cellFaces_ holds cells, later calls change neither
// sizes nor frames.
void ImpassableData::PrimeForGrid(int x, int y, int z)
{
    if (!cellFaces_.empty())
        return;
    if (!IsValidSize(x, y, z)) {
        LogMessage(LOG_ERROR, "Impassable data: a grid of %d by %d by %d cells is refused", x, y, z);
        return;
    }
    sizeX_ = x;
    sizeY_ = y;
    sizeZ_ = z;
    const std::size_t cells = std::size_t(x) * std::size_t(y) * std::size_t(z);
    cellFrames_.assign(cells, Coords::Identity());
    cellFaces_.assign(cells, {});
    loadedOrPrimed_ = true;
}

void ImpassableData::RecalculateRegionBox()
{
    if (region_ != nullptr)
        region_->UpdateBoundingBox();
}

// While invalidation is disabled, edits go through without dropping cachedPathFaces_ or clearing
// valid_.
void ImpassableData::Invalidate()
{
    if (!invalidationEnabled_)
        return;
    cachedPathFaces_.clear();
    valid_ = false;
}

// ---------------------------------------------------------------------------------------------
// Terrain cells

std::ptrdiff_t ImpassableData::CellIndex(int x, int z, std::size_t arraySize) const
{
    // Cells are stored by row: index = z * sizeX_ + x, so (3, 2) on a 10-wide terrain is cell 23.
    if (x < 0 || z < 0 || x >= sizeX_ || z >= sizeZ_)
        return -1;
    const std::size_t index = std::size_t(z) * std::size_t(sizeX_) + std::size_t(x);
    // The sizes may have moved on since the array was made (a grid primed over a terrain).
    return index < arraySize ? std::ptrdiff_t(index) : -1;
}

bool ImpassableData::GetImpassable(int x, int z) const
{
    const CriticalSectionLock hold(lock_);
    const std::ptrdiff_t i = CellIndex(x, z, impassable_.size());
    // A cell outside the terrain reads as impassable, while GetInvisible below reads such a cell
    // as visible.
    return i < 0 || impassable_[std::size_t(i)] != 0;
}

void ImpassableData::SetImpassable(int x, int z, bool impassable)
{
    const CriticalSectionLock hold(lock_);
    const std::ptrdiff_t i = CellIndex(x, z, impassable_.size());
    if (i < 0)
        return;
    // This invalidates even when the flag already had the new value. SetInvisible does not
    // invalidate at all.
    Invalidate();
    impassable_[std::size_t(i)] = impassable ? 1 : 0;
}

bool ImpassableData::GetInvisible(int x, int z) const
{
    const CriticalSectionLock hold(lock_);
    const std::ptrdiff_t i = CellIndex(x, z, invisible_.size());
    return i >= 0 && invisible_[std::size_t(i)] != 0;
}

void ImpassableData::SetInvisible(int x, int z, bool invisible)
{
    const CriticalSectionLock hold(lock_);
    const std::ptrdiff_t i = CellIndex(x, z, invisible_.size());
    if (i >= 0)
        invisible_[std::size_t(i)] = invisible ? 1 : 0;
}

int ImpassableData::GetHeight(int x, int z) const
{
    const CriticalSectionLock hold(lock_);
    // An empty grid has no cell to hold the arguments to.
    if (sizeX_ <= 0 || sizeZ_ <= 0)
        return kNoHeight;
    // Coordinates are held to the edge, so on a 10 by 10 terrain x = -5 reads column 0 and x = 99
    // reads column 9.
    const std::ptrdiff_t i = CellIndex(std::clamp(x, 0, sizeX_ - 1), std::clamp(z, 0, sizeZ_ - 1), heights_.size());
    return i < 0 ? kNoHeight : heights_[std::size_t(i)];
}

void ImpassableData::SetHeight(int x, int z, int height)
{
    const CriticalSectionLock hold(lock_);
    if (sizeX_ <= 0 || sizeZ_ <= 0)
        return;
    const std::ptrdiff_t i = CellIndex(std::clamp(x, 0, sizeX_ - 1), std::clamp(z, 0, sizeZ_ - 1), heights_.size());
    if (i >= 0)
        heights_[std::size_t(i)] = height;
}

const std::uint8_t* ImpassableData::GetImpassableBuffer() const
{
    return impassable_.empty() ? nullptr : impassable_.data();
}

// ---------------------------------------------------------------------------------------------
// Grid cells

std::ptrdiff_t ImpassableData::GridIndex(int x, int y, int z, std::size_t arraySize) const
{
    if (x < 0 || y < 0 || z < 0 || x >= sizeX_ || y >= sizeY_ || z >= sizeZ_)
        return -1;
    // Index = (z * sizeY_ + y) * sizeX_ + x; with sizeX_ 4 and sizeY_ 2, cell (1, 1, 3) is (3 * 2
    // + 1) * 4 + 1 = 29.
    const std::size_t index = (std::size_t(z) * std::size_t(sizeY_) + std::size_t(y)) * std::size_t(sizeX_) + std::size_t(x);
    return index < arraySize ? std::ptrdiff_t(index) : -1;
}

void ImpassableData::SetPhysicsFaceData(int x, int y, int z, const std::vector<PassableFace>& faces)
{
    const CriticalSectionLock hold(lock_);
    const std::ptrdiff_t i = GridIndex(x, y, z, cellFaces_.size());
    if (i < 0)
        return;
    Invalidate();
    // The cell's whole face list is replaced, not extended.
    cellFaces_[std::size_t(i)] = faces;
}

// Places each face corner through the cell's frame and appends the result without clearing faces.
// The caller must pass a cell index valid for both cellFaces_ and cellFrames_.
void ImpassableData::AppendPlacedFaces(std::size_t cell, std::vector<PassableFace>& faces) const
{
    const Coords& frame = cellFrames_[cell];
    for (const PassableFace& face : cellFaces_[cell]) {
        PassableFace placed;
        for (int c = 0; c < 3; ++c)
            placed.corners[c] = frame.TransformPoint(face.corners[c]);
        faces.push_back(placed);
    }
}

void ImpassableData::GetPhysicsFaceData(int x, int y, int z, std::vector<PassableFace>& faces) const
{
    const CriticalSectionLock hold(lock_);
    // Bounding the index by the shorter array lets AppendPlacedFaces read both arrays at that
    // cell.
    const std::ptrdiff_t i = GridIndex(x, y, z, std::min(cellFaces_.size(), cellFrames_.size()));
    if (i >= 0)
        AppendPlacedFaces(std::size_t(i), faces);
}

void ImpassableData::ClearCell(int x, int y, int z)
{
    const CriticalSectionLock hold(lock_);
    const std::ptrdiff_t i = GridIndex(x, y, z, cellFaces_.size());
    if (i < 0)
        return;
    Invalidate();
    cellFaces_[std::size_t(i)].clear();
}

void ImpassableData::SetPhysicsOffsetToWorldCoords(int x, int y, int z, const Coords& coords)
{
    const CriticalSectionLock hold(lock_);
    const std::ptrdiff_t i = GridIndex(x, y, z, cellFrames_.size());
    if (i < 0)
        return;
    Invalidate();
    cellFrames_[std::size_t(i)] = coords;
}

// Treats each cell as a cube of half extent kCellHalfExtent around its frame origin and tests it
// per axis against the box. For example, a centre 5 units from the box centre on x overlaps when
// kCellHalfExtent plus box.extents.x is at least 5.
void ImpassableData::GetCellMeshesInBox(const ABBox& box, std::vector<PassableFace>& faces) const
{
    const CriticalSectionLock hold(lock_);
    const std::size_t cells = std::min(cellFaces_.size(), cellFrames_.size());
    for (int x = 0; x < sizeX_; ++x) {
        for (int y = 0; y < sizeY_; ++y) {
            for (int z = 0; z < sizeZ_; ++z) {
                const std::ptrdiff_t i = GridIndex(x, y, z, cells);
                if (i < 0)
                    continue;
                const Vec3& centre = cellFrames_[std::size_t(i)].origin;
                if (std::fabs(centre.x - box.center.x) <= kCellHalfExtent + box.extents.x &&
                    std::fabs(centre.y - box.center.y) <= kCellHalfExtent + box.extents.y &&
                    std::fabs(centre.z - box.center.z) <= kCellHalfExtent + box.extents.z)
                    GetPhysicsFaceData(x, y, z, faces);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Boxes and path faces

void ImpassableData::AddPathFace(int id, const PathFace& face)
{
    pathFaces_.emplace(id, face);
}

void ImpassableData::RemoveEntity(const Entity* entity)
{
    if (entity == nullptr)
        return;
    const CriticalSectionLock hold(lock_);
    // Boxes and path faces are keyed by the object id cut to 32 bits.
    const auto id = static_cast<std::int32_t>(entity->GetObjectId());
    boxes_.erase(id);
    pathFaces_.erase(id);
    // Invalidates only when some box keeps an id at or above the removed one. With boxes 3, 5 and
    // 9, removing 5 finds 9 and invalidates, while removing 9 finds none and leaves the cache.
    if (invalidationEnabled_ && boxes_.lower_bound(id) != boxes_.end()) {
        cachedPathFaces_.clear();
        valid_ = false;
    }
}

void ImpassableData::GetOverlappingBoxes(std::vector<OBBox>& boxes, const ABBox& box) const
{
    const CriticalSectionLock hold(lock_);
    ABBox query = box;
    // The query is raised and lowered by kBoxQueryHeightMargin, so boxes slightly above or below
    // the given box are still returned.
    query.extents.y += kBoxQueryHeightMargin;
    for (const auto& [id, stored] : boxes_) {
        if (query.IntersectsOBBox(stored))
            boxes.push_back(stored);
    }
}

void ImpassableData::GetOverlappingPathFaces(std::vector<PathFace>& faces, const ABBox&) const
{
    const CriticalSectionLock hold(lock_);
    // Every stored path face is appended; the box does not narrow the result.
    for (const auto& [id, face] : pathFaces_)
        faces.push_back(face);
}

void ImpassableData::ShiftBoxes(const Vec3& d)
{
    const CriticalSectionLock hold(lock_);
    // A zero shift returns before Invalidate, keeping the cache. Only box origins move; path faces
    // and tile contours stay where they are.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
        return;
    for (auto& [id, box] : boxes_)
        box.coords.origin = box.coords.origin + d;
    Invalidate();
}

void ImpassableData::DebugRenderBoxes() const
{
    const CriticalSectionLock hold(lock_);
    if (boxes_.empty())
        return;
    DebugRenderManager* debug = DebugRenderManager::Get();
    for (const auto& [id, box] : boxes_)
        debug->RenderBox(region_, box, Color(1, 1, 1, 1));
}

// ---------------------------------------------------------------------------------------------
// Tile contours

void ImpassableData::AddTile(const TerrainTile* tile, const IntVec3& offset)
{
    if (tile == nullptr)
        return;
    const CriticalSectionLock hold(lock_);
    SimplePolygon contour;
    // Each contour is shifted into the region: offset x onto point.x, offset z onto point.y, and
    // offset y onto the height kept as float bits in data[0].
    for (unsigned int i = 0; i < tile->GetNumContours(); ++i) {
        tile->GetContour(contour, i);
        for (int p = 0; p < contour.GetNumPoints(); ++p) {
            SimplePolygon::Point& point = contour.GetPoint(p);
            point.x += float(offset.x);
            point.y += float(offset.z);
            point.data[0] = AsBits(AsFloat(point.data[0]) + float(offset.y));
        }
        tileContours_.emplace(tile, contour);
    }
    Invalidate();
}

void ImpassableData::RemoveTile(const TerrainTile* tile)
{
    const CriticalSectionLock hold(lock_);
    tileContours_.erase(tile);
    Invalidate();
}

void ImpassableData::GetOverlappingContours(std::vector<SimplePolygon>& contours, const ABBox& box) const
{
    const CriticalSectionLock hold(lock_);
    for (const auto& [tile, contour] : tileContours_) {
        bool inside = true;
        // A contour is taken only when every point lies within the box on x and z, point.y being
        // compared with the z centre. A contour without points counts as inside.
        for (int p = 0; p < contour.GetNumPoints() && inside; ++p) {
            const SimplePolygon::Point& point = contour.GetPoint(p);
            inside = std::fabs(point.x - box.center.x) <= box.extents.x && std::fabs(point.y - box.center.z) <= box.extents.z;
        }
        if (inside)
            contours.push_back(contour);
    }
}

// ---------------------------------------------------------------------------------------------
// Path-layer buffers

bool ImpassableData::Assign(Bytes& bytes, const char* data, int length)
{
    // A negative length is refused. Null data passes only with length 0, which leaves the buffer
    // empty.
    if (length < 0 || (length > 0 && data == nullptr))
        return false;
    bytes.assign(data, data + length);
    return true;
}

const char* ImpassableData::GetTokBuffer() const
{
    const CriticalSectionLock hold(lock_);
    // The pointer goes into the buffer's storage, so it holds only until the buffer is next set or
    // cleared.
    return DataOf(tokBuffer_);
}

int ImpassableData::GetTokBufferLength() const
{
    const CriticalSectionLock hold(lock_);
    return int(tokBuffer_.size());
}

void ImpassableData::SetTokBuffer(const char* data, int length)
{
    const CriticalSectionLock hold(lock_);
    if (!Assign(tokBuffer_, data, length))
        LogMessage(LOG_WARNING, "Impassable data: a token buffer of %d bytes is refused", length);
}

const char* ImpassableData::GetPathBuffer(int slot) const
{
    const CriticalSectionLock hold(lock_);
    // A slot out of range gives null here and length 0 below.
    return Valid(slot) ? DataOf(pathBuffers_[std::size_t(slot)]) : nullptr;
}

int ImpassableData::GetPathBufferLength(int slot) const
{
    const CriticalSectionLock hold(lock_);
    return Valid(slot) ? int(pathBuffers_[std::size_t(slot)].size()) : 0;
}

void ImpassableData::SetPathBuffer(int slot, const char* data, int length)
{
    const CriticalSectionLock hold(lock_);
    if (!Valid(slot) || !Assign(pathBuffers_[std::size_t(slot)], data, length))
        LogMessage(LOG_WARNING, "Impassable data: a path buffer of %d bytes for slot %d is refused", length, slot);
}

const char* ImpassableData::GetCollisionBuffer(int slot) const
{
    const CriticalSectionLock hold(lock_);
    return Valid(slot) ? DataOf(collisionBuffers_[std::size_t(slot)]) : nullptr;
}

int ImpassableData::GetCollisionBufferLength(int slot) const
{
    const CriticalSectionLock hold(lock_);
    return Valid(slot) ? int(collisionBuffers_[std::size_t(slot)].size()) : 0;
}

void ImpassableData::SetCollisionBuffer(int slot, const char* data, int length)
{
    const CriticalSectionLock hold(lock_);
    if (!Valid(slot) || !Assign(collisionBuffers_[std::size_t(slot)], data, length))
        LogMessage(LOG_WARNING, "Impassable data: a collision buffer of %d bytes for slot %d is refused", length,
                   slot);
}

// ---------------------------------------------------------------------------------------------
// Mirroring

void ImpassableData::MirrorX()
{
    const std::size_t nx = std::size_t(sizeX_);
    // Keeps the row start and reflects the column: with nx 4, index 5 (x 1 of row 1) takes old
    // index 4 + 2 = 6 (x 2).
    const auto from = [nx](std::size_t i) { return i - i % nx + (nx - 1 - i % nx); };
    Rearrange(impassable_, NumCells(), from);
    Rearrange(invisible_, NumCells(), from);
    Rearrange(heights_, NumCells(), from);
}

void ImpassableData::MirrorZ()
{
    const std::size_t nx = std::size_t(sizeX_);
    const std::size_t nz = std::size_t(sizeZ_);
    // Reflects the row and keeps the column: with nx 4 and nz 3, index 1 takes old index 2 * 4 + 1
    // = 9.
    const auto from = [nx, nz](std::size_t i) { return (nz - 1 - i / nx) * nx + i % nx; };
    Rearrange(impassable_, NumCells(), from);
    Rearrange(invisible_, NumCells(), from);
    Rearrange(heights_, NumCells(), from);
}

void ImpassableData::MirrorXZ()
{
    // Old cell (x, z) goes to new cell (z, x) of a grid Z wide, so the rows of the new grid are
    // the old columns: new cell index j = x*Z + z takes old index z*X + x.
    const std::size_t nx = std::size_t(sizeX_);
    const std::size_t nz = std::size_t(sizeZ_);
    // With X 3 and Z 2, new index 1 (x 0, z 1) takes old index 1 * 3 + 0 = 3, which is old cell
    // (0, 1).
    const auto from = [nx, nz](std::size_t j) { return (j % nz) * nx + j / nz; };
    Rearrange(impassable_, NumCells(), from);
    Rearrange(invisible_, NumCells(), from);
    Rearrange(heights_, NumCells(), from);
    // The sizes are swapped after the rearranging, so CellIndex uses the new width of Z from here
    // on.
    std::swap(sizeX_, sizeZ_);
}

// ---------------------------------------------------------------------------------------------
// File

void ImpassableData::Save(BinaryWriter& writer) const
{
    const CriticalSectionLock hold(lock_);
    writer.WriteUInt32(kVersion);
    writer.WriteUInt32(std::uint32_t(sizeX_));
    writer.WriteUInt32(std::uint32_t(sizeY_));
    writer.WriteUInt32(std::uint32_t(sizeZ_));
    // Flags are written only when they cover every cell; otherwise a count of 0 is written and no
    // bytes follow.
    const bool hasFlags = !impassable_.empty() && impassable_.size() == NumCells();
    writer.WriteUInt32(hasFlags ? std::uint32_t(impassable_.size()) : 0);
    if (hasFlags)
        writer.WriteBytes(impassable_.data(), impassable_.size());
    writer.WriteUInt32(kReservedWords[0]);
    writer.WriteUInt32(kReservedWords[1]);
    writer.WriteUInt32(std::uint32_t(tokBuffer_.size()));
    writer.WriteBytes(tokBuffer_.data(), tokBuffer_.size());
    // The path and collision buffers belong to the running path layer: they are not stored.
    for (int i = 0; i < 2 * kNumBufferSlots; ++i)
        writer.WriteUInt32(0);
}

bool ImpassableData::Load(BinaryReader& reader)
{
    // Clearing before reading means a file without flags leaves the cell arrays empty rather than
    // holding those of an earlier load.
    Clear();
    const CriticalSectionLock hold(lock_);
    if (ReadFile(reader)) {
        loadedOrPrimed_ = true;
        return true;
    }
    // Nothing of a damaged file is kept, and it does not count as loaded: copied into a terrain
    // it would make every cell impassable.
    Clear();
    loadedOrPrimed_ = false;
    return false;
}

bool ImpassableData::ReadFile(BinaryReader& reader)
{
    const std::uint32_t version = reader.ReadUInt32();
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "Impassable data ends before its version");
        return false;
    }
    if (version != kVersion) {
        LogMessage(LOG_ERROR, "Impassable data of version %u cannot be read (only %u)", version, kVersion);
        return false;
    }
    const std::uint32_t x = reader.ReadUInt32();
    const std::uint32_t y = reader.ReadUInt32();
    const std::uint32_t z = reader.ReadUInt32();
    const std::uint32_t flagBytes = reader.ReadUInt32();
    // One check after all four reads is enough: a failed read leaves the reader failed for the
    // values that follow.
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "Impassable data ends inside its sizes");
        return false;
    }
    // A grid without a column or without a row that claims a size on its other side is damaged
    // too (every walk over it would step through empty rows).
    if (!IsValidSize(x, y, z)) {
        LogMessage(LOG_ERROR, "Impassable data of %u by %u by %u cells is too large or has cells on one side only", x,
                   y, z);
        return false;
    }
    // x and z are at most the int32 maximum by this point, so the 64-bit product cannot overflow.
    const std::uint64_t cells = std::uint64_t(x) * z;
    // The flags run to their count; the cells come from the data, so a grid larger than what
    // follows is damaged.
    if (flagBytes > reader.GetRemaining() || (flagBytes > 0 && cells > reader.GetRemaining())) {
        LogMessage(LOG_ERROR, "Impassable data of %u by %u cells with %u flag bytes runs past its end (%zu bytes)",
                   x, z, flagBytes, reader.GetRemaining());
        return false;
    }
    std::vector<std::uint8_t> impassable;
    if (flagBytes > 0 && cells > 0) {
        // Cells the flags do not reach are not known to be walkable.
        impassable.assign(std::size_t(cells), 1);
        const std::size_t copied = std::min<std::size_t>(flagBytes, std::size_t(cells));
        reader.ReadBytes(impassable.data(), copied);
        reader.Seek(reader.Tell() + (flagBytes - copied));
        if (flagBytes != cells)
            LogMessage(LOG_WARNING, "Impassable data of %u by %u cells holds %u flag bytes", x, z, flagBytes);
    } else {
        // No flags, or no cells (only a 0 by 0 grid after IsValidSize): any flag bytes are stepped
        // over unread.
        reader.Seek(reader.Tell() + flagBytes);
    }
    // The reserved words are read only to step past them, and their values are ignored.
    reader.ReadUInt32(); // reserved
    reader.ReadUInt32(); // reserved
    Bytes token;
    std::array<Bytes, kNumBufferSlots> paths;
    std::array<Bytes, kNumBufferSlots> collisions;
    const auto readBuffer = [&reader](Bytes& bytes, const char* what) {
        const std::uint32_t length = reader.ReadUInt32();
        // Each length must fit in the bytes left and in kMaxSize. A read cut short fails the whole
        // file through ReadBytes.
        if (reader.HasFailed() || length > reader.GetRemaining() || length > kMaxSize) {
            LogMessage(LOG_ERROR, "Impassable data: its %s buffer runs past its end", what);
            return false;
        }
        bytes.resize(length);
        return reader.ReadBytes(bytes.data(), length);
    };
    if (!readBuffer(token, "token"))
        return false;
    for (Bytes& path : paths)
        if (!readBuffer(path, "path"))
            return false;
    for (Bytes& collision : collisions)
        if (!readBuffer(collision, "collision"))
            return false;

    // Nothing is stored in the object until every buffer has read cleanly, so a failure above
    // leaves the cleared state Load restores.
    sizeX_ = int(x);
    sizeY_ = int(y);
    sizeZ_ = int(z);
    // Loaded flags come with fresh invisible and height arrays: all cells visible, all heights
    // kNoHeight.
    if (!impassable.empty()) {
        impassable_ = std::move(impassable);
        invisible_.assign(impassable_.size(), 0);
        heights_.assign(impassable_.size(), kNoHeight);
    }
    tokBuffer_ = std::move(token);
    pathBuffers_ = std::move(paths);
    collisionBuffers_ = std::move(collisions);
    return true;
}

} // namespace GAME
