#pragma once

#include "core/EngineApi.h"
#include "core/math/IntABBox.h"
#include "core/math/OBBox.h"
#include "core/math/Vec3.h"
#include "entities/pathing/PathFace.h"
#include "entities/pathing/library/NavTypes.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/RegionId.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class Path;
class PathFinderImpl;
class Portal;
class Region;
class TerrainHeightCallback;
class iCollisionContext;
class iGroundMesh;
class iMover;
class iShape;

// The walkable ground of one level area for the path finder: one ground mesh of the path-finding
// library with its preprocessing for the path finder's three shapes, the regions of its
// sections, and the integer box (world units) under which the path finder files it. The mesh
// origin is the box's minimum corner; the library's positions are relative to it, in mesh units
// of kScale world units.
//
// Saved form ("PTH", version 4), little endian: "PTH" and a version byte; block 1: u32 n, n x
// (RegionId, u32 has-height-callback), six u32 (box centre, half extents), then the library's
// "tok" ground to the block's end; for each shape s = 0, 1, 2: block 2 (u32 s, the collision
// preprocessing) and block 3 (u32 s, the path preprocessing), each only when the shape has it.
// A block is u32 id, u32 size.
//
// Threads: a level's loading thread builds or loads a mesh that nobody else knows yet; once the
// path finder has it, everything runs under the path finder's lock (FindFloorPosition and Clear
// take it themselves).
class GAME_API PathMesh {
public:
    static constexpr float kScale = 0.01f;

    PathMesh();
    ~PathMesh();
    PathMesh(const PathMesh&) = delete;
    PathMesh& operator=(const PathMesh&) = delete;

    bool HasMesh() const { return mesh_ != nullptr; }
    // Tells every path on the mesh, frees the library mesh, its height callbacks and its context,
    // and forgets the sections.
    void Clear();

    void Save(BinaryWriter& writer) const;
    // Reads the saved form from the reader's data to its end. False, with nothing kept, when the
    // data is damaged, names a region the world does not know, or the library refuses it.
    bool Load(BinaryReader& reader);
    // Builds the mesh from faces whose corners are relative to the box's minimum corner;
    // section i is region i; the obstacle boxes (box coordinates too) are burned in. False when
    // there are no faces or the library refuses them.
    bool BuildFromFaces(const IntABBox& box, const std::vector<Region*>& regions, const std::vector<PathFace>& faces,
                        const std::vector<OBBox>& obstacles);
    // The XML ground the build hands to the library.
    static std::string WriteFaces(const std::vector<PathFace>& faces, std::size_t regionCount);
    // One terrain-height callback per flagged section whose region the world knows.
    void InstallHeightCallbacks(const std::vector<bool>& flags);

    const IntABBox& GetBox() const { return box_; }
    const std::vector<RegionId>& GetSections() const { return sections_; }
    iGroundMesh* GetGroundMesh() const { return mesh_; }

    // The point placed on the mesh within 2 units across and up or down.
    bool Contains(const WorldVec3& point);
    // Moves the point onto the mesh (the nearest place straight below or within the vertical
    // range); false, the point unchanged, when there is none.
    bool FindFloorPosition(WorldVec3& point, float verticalRange);
    // The path of the shape between two points on the mesh (see the path finder); `miss` becomes
    // the vector from where `to` was placed to `to`.
    Path* FindPath(int shape, const WorldVec3& from, const WorldVec3& to, const Vec3& startDirection,
                   float sectionLength, float turnRatio1, float turnRatio2, float endSearchRadius, Vec3& miss,
                   unsigned int budget);
    // The shortest path to a portal of this mesh whose far side lies on the target mesh, ending
    // at the portal's choke point; `junction` becomes the far side's choke point.
    Path* FindPathToMesh(int shape, const WorldVec3& from, WorldVec3& junction, PathMesh* target,
                         const Vec3& startDirection, float sectionLength, float turnRatio1, float turnRatio2,
                         float endSearchRadius, Vec3& miss, unsigned int budget);
    // The furthest point towards `to`, in whole units back from it, that the shape reaches in a
    // straight line; a point without region when there is none.
    WorldVec3 GetFurthestPoint(int shape, const WorldVec3& from, const WorldVec3& to);
    // Debugging: the "tok" ground to a file.
    bool SaveGroundToFile(const char* path) const;

    void AttachPortal(Portal* portal) { portals_.push_back(portal); }
    void DetachPortal(const Portal* portal);
    bool HasPortal(const Portal* portal) const;
    void RegisterPath(Path* path);
    void UnregisterPath(const Path* path);

    // Placing and converting.
    NavPosition Place(const WorldVec3& point, float horizontalRange, float maxVertical);
    NavPosition PlaceLocal(const Vec3& local, float horizontalRange, float maxVertical);
    Vec3 ToLocal(const WorldVec3& point) const;
    Vec3 PositionToLocal(const NavPosition& position) const;
    // In the region of the face's section (else the first section's region).
    WorldVec3 PositionToWorld(const NavPosition& position) const;
    WorldVec3 LocalToWorld(const Vec3& local, Region* region) const;
    static std::int32_t ToMeshUnits(float v);

    // The mesh's collision context (made on first use), which holds the dynamic obstacles.
    iCollisionContext* GetContext();
    // A library obstacle of the footprint (mesh units around the point) placed at the point, in
    // the context; null (logged) when the library refuses the footprint or the point is off the
    // mesh.
    iMover* PlaceObstacle(const std::vector<std::int32_t>& footprint, const NavPosition& at, bool sphere);

private:
    void Forget();
    bool LoadBlocks(BinaryReader& reader);
    Region* SectionRegion(int section) const;
    // The local point (x, z) on the floor where it was placed, in the region.
    WorldVec3 OnFloor(const Vec3& local, const NavPosition& placed, Region* region) const;

    PathFinderImpl* owner_ = nullptr; // the path finder whose library made the mesh
    iGroundMesh* mesh_ = nullptr;
    IntABBox box_;
    std::vector<RegionId> sections_;
    std::vector<bool> heightFlags_;
    std::vector<std::unique_ptr<TerrainHeightCallback>> heightCallbacks_;
    iCollisionContext* context_ = nullptr;
    std::vector<Path*> paths_;
    std::vector<Portal*> portals_;
};

} // namespace GAME
