#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/IntVec3.h"
#include "core/math/OBBox.h"
#include "core/math/Vec3.h"
#include "core/threads/CriticalSection.h"
#include "entities/pathing/PathFace.h"
#include "graphics/SimplePolygon.h"

#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class Entity;
class PathMeshErrorBuffer;
class Region;
class TerrainTile;

// Where a region's ground may not be walked. The terrain form is an X by Z grid of cells, each
// with an impassable flag, an invisible flag and a height (kNoHeight for none), row by row at
// z*X + x. The grid form is an X by Y by Z lattice of cells, at (z*Y + y)*X + x, each with a list
// of walkable faces in its own frame. Beside the cells it files tile contours, boxes and path
// faces by owner, and holds the path layer's opaque buffers (one token buffer, three path and
// three collision buffers), which it only stores, copies, saves (the token) and loads.
//
// A cell outside the grid, or of an array that does not exist, reads impassable, visible and
// without height, and cannot be set.
//
// Threads: the operations documented "locked" hold the object's re-entrant lock for their whole
// run; the rest take none, and a caller that needs several calls atomic brackets them with
// Lock and Unlock (which the locked operations may then enter again from the same thread).
class GAME_API ImpassableData {
public:
    static constexpr std::uint32_t kVersion = 116;
    static constexpr std::int32_t kNoHeight = -9999999;
    // Half the size of a grid cell's box on every axis, for box queries.
    static constexpr float kCellHalfExtent = 72.0f;
    // Box queries reach this much further up and down than the box asked for.
    static constexpr float kBoxQueryHeightMargin = 500.0f;
    static constexpr int kNumBufferSlots = 3;

    // A walkable triangle in its cell's frame.
    struct PassableFace {
        Vec3 corners[3];
        bool operator==(const PassableFace&) const = default;
    };

    ImpassableData();
    ~ImpassableData();
    ImpassableData(const ImpassableData&) = delete;
    ImpassableData& operator=(const ImpassableData&) = delete;

    // Frees the cell arrays and (locked) empties the path-layer buffers. Sizes, flags, the filed
    // contours, boxes and path faces and the region stay.
    void Clear();
    // Empties the filed contours, boxes and path faces.
    void CleanForLoad();
    // A terrain grid of X by Z cells (Y unchanged): arrays of another size are made anew, all
    // cells passable, visible and without height; arrays of this size keep their cells.
    // Sizes IsValidSize refuses are logged and change nothing.
    void PrimeForTerrain(int x, int z);
    // A grid of X by Y by Z cells without faces, each in the identity frame; nothing when the
    // face lists exist already. Sizes IsValidSize refuses are logged and change nothing.
    void PrimeForGrid(int x, int y, int z);
    // The sizes Load takes, and so the only ones the setters give: none negative or above
    // INT32_MAX, at most INT32_MAX cells of X by Z, and X and Z both 0 or neither (a grid
    // without a column or a row has no cells, whatever its other side says).
    static bool IsValidSize(std::int64_t x, std::int64_t y, std::int64_t z);
    bool HasBeenLoadedOrPrimed() const { return loadedOrPrimed_; }

    void SetRegion(Region* region) { region_ = region; }
    void SetRegionHint(int hint) { regionHint_ = hint; }
    int GetRegionHint() const { return regionHint_; }
    void SetOffset(const IntVec3& offset) { offset_ = offset; }
    const IntVec3& GetOffset() const { return offset_; }
    void SetBoundingBox(const ABBox& box) { boundingBox_ = box; }
    const ABBox& GetBoundingBox() const { return boundingBox_; }
    // Has the region take its box anew; nothing without a region.
    void RecalculateRegionBox();
    int GetSizeX() const { return sizeX_; }
    int GetSizeY() const { return sizeY_; }
    int GetSizeZ() const { return sizeZ_; }

    void EnableInvalidate() { invalidationEnabled_ = true; }
    void DisableInvalidate() { invalidationEnabled_ = false; }
    // While invalidation is enabled: forgets the cached path faces and clears the valid flag.
    void Invalidate();
    void Validate() { valid_ = true; }
    bool GetIsValid() const { return valid_; }
    // Path faces computed from the cells; invalidation empties them.
    const std::vector<PathFace>& GetCachedPathFaces() const { return cachedPathFaces_; }
    std::vector<PathFace>& GetCachedPathFaces() { return cachedPathFaces_; }

    void Lock() const { lock_.Enter(); }
    void Unlock() const { lock_.Exit(); }

    // Terrain cells (x the column, z the row); all locked.
    bool GetImpassable(int x, int z) const;
    // Invalidates, then stores.
    void SetImpassable(int x, int z, bool impassable);
    bool GetInvisible(int x, int z) const;
    void SetInvisible(int x, int z, bool invisible);
    // x and z are held to the grid.
    int GetHeight(int x, int z) const;
    void SetHeight(int x, int z, int height);
    // The X*Z flag bytes (non-zero impassable); null when they do not exist.
    const std::uint8_t* GetImpassableBuffer() const;

    // Grid cells; all locked.
    // Invalidates, then gives the cell copies of the faces.
    void SetPhysicsFaceData(int x, int y, int z, const std::vector<PassableFace>& faces);
    // Appends the cell's faces carried into world coordinates by the cell's frame.
    void GetPhysicsFaceData(int x, int y, int z, std::vector<PassableFace>& faces) const;
    void ClearCell(int x, int y, int z);
    void SetPhysicsOffsetToWorldCoords(int x, int y, int z, const Coords& coords);
    // Appends, as GetPhysicsFaceData, the faces of every cell whose box (kCellHalfExtent around
    // its frame's origin) overlaps the box; x outermost, z innermost.
    void GetCellMeshesInBox(const ABBox& box, std::vector<PassableFace>& faces) const;

    // Kept for callers; they do nothing.
    void AddEntity(Entity* entity, bool update) {}
    void AddBox(int id, const OBBox& box, bool update) {}
    void CreatePathData(PathMeshErrorBuffer* errors, const char* name) {}
    void RenderPathMesh() const {}

    void AddPathFace(int id, const PathFace& face);
    // Locked: forgets the boxes and path faces filed under the entity's object id.
    void RemoveEntity(const Entity* entity);
    // Locked: appends, in id order, the boxes that the box (its height widened by
    // kBoxQueryHeightMargin) meets.
    void GetOverlappingBoxes(std::vector<OBBox>& boxes, const ABBox& box) const;
    // Locked: appends every filed path face in id order; the box is not consulted.
    void GetOverlappingPathFaces(std::vector<PathFace>& faces, const ABBox& box) const;
    // Locked: moves every box by d and invalidates; nothing for a zero shift.
    void ShiftBoxes(const Vec3& d);
    // Draws every box in white.
    void DebugRenderBoxes() const;

    // Locked: files the tile's placed contours moved by the offset (plan x by x, plan z by z, the
    // height by y; directions unchanged), then invalidates.
    void AddTile(const TerrainTile* tile, const IntVec3& offset);
    // Locked: forgets the tile's contours and invalidates.
    void RemoveTile(const TerrainTile* tile);
    // Locked: appends every filed contour whose points all lie in the box in plan, edges
    // included (heights ignored); a contour without points counts as inside.
    void GetOverlappingContours(std::vector<SimplePolygon>& contours, const ABBox& box) const;

    // The path layer's buffers, all locked; a slot is 0, 1 or 2. The setters keep a copy of
    // length bytes and refuse a negative length or a null pointer with a positive one.
    const char* GetTokBuffer() const;
    int GetTokBufferLength() const;
    void SetTokBuffer(const char* data, int length);
    const char* GetPathBuffer(int slot) const;
    int GetPathBufferLength(int slot) const;
    void SetPathBuffer(int slot, const char* data, int length);
    const char* GetCollisionBuffer(int slot) const;
    int GetCollisionBufferLength(int slot) const;
    void SetCollisionBuffer(int slot, const char* data, int length);

    // Each existing terrain array from a copy of its former cells: MirrorX reverses the columns,
    // MirrorZ the rows, MirrorXZ transposes (and exchanges X and Z).
    void MirrorX();
    void MirrorZ();
    void MirrorXZ();

    // Locked. The version, the sizes, the impassable flags, the token buffer and empty path and
    // collision buffers.
    void Save(BinaryWriter& writer) const;
    // Locked. False, logged, for another version or data that is short or damaged (a size of 0
    // in X or Z with the other not 0 included); the object is then left cleared and not loaded.
    // Flags beyond the X*Z cells are read past; cells the data does not reach read impassable.
    bool Load(BinaryReader& reader);

private:
    using Bytes = std::vector<char>;

    // The index of a terrain cell, or -1 outside the grid or the array.
    std::ptrdiff_t CellIndex(int x, int z, std::size_t arraySize) const;
    std::ptrdiff_t GridIndex(int x, int y, int z, std::size_t arraySize) const;
    std::size_t NumCells() const { return std::size_t(sizeX_) * std::size_t(sizeZ_); }
    void AppendPlacedFaces(std::size_t cell, std::vector<PassableFace>& faces) const;
    static const char* DataOf(const Bytes& bytes) { return bytes.empty() ? nullptr : bytes.data(); }
    static bool Assign(Bytes& bytes, const char* data, int length);
    bool ReadFile(BinaryReader& reader);

    mutable CriticalSection lock_;
    bool invalidationEnabled_ = true;
    Region* region_ = nullptr; // used, not owned
    int regionHint_ = -1;
    int sizeX_ = 0;
    int sizeY_ = 0;
    int sizeZ_ = 0;
    bool valid_ = true;
    std::vector<PathFace> cachedPathFaces_;
    std::vector<std::vector<PassableFace>> cellFaces_;
    std::vector<Coords> cellFrames_;
    // Keyed by the tile's address, which is only compared, never followed.
    std::multimap<const TerrainTile*, SimplePolygon, std::less<>> tileContours_;
    std::multimap<std::int32_t, OBBox> boxes_;
    std::multimap<std::int32_t, PathFace> pathFaces_;
    std::vector<std::int32_t> heights_;
    std::vector<std::uint8_t> impassable_;
    std::vector<std::uint8_t> invisible_;
    std::array<Bytes, kNumBufferSlots> pathBuffers_;
    std::array<Bytes, kNumBufferSlots> collisionBuffers_;
    Bytes tokBuffer_;
    IntVec3 offset_;
    bool loadedOrPrimed_ = false;
    ABBox boundingBox_{Vec3(0, 0, 0), Vec3(1, 1, 1)};
};

} // namespace GAME
