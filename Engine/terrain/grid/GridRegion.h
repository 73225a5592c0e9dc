#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionBox.h"
#include "core/collision/CollisionContact.h"
#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Frustum.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"
#include "terrain/Space.h"
#include "terrain/grid/Array3D.h"
#include "terrain/grid/GridFloorQuery.h"
#include "terrain/grid/GridPortalLink.h"
#include "terrain/grid/GridWallFading.h"
#include "world/GeometryBus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class Entity;
class GraphicsMesh;
class GraphicsMeshInstance;
class GraphicsSceneRenderer;
class GridSystem;
class Portal;
class Region;
class WorldVec3;
struct GridPayload;

// The indoor ground of a level: X by Z cells on each of Y floors. What stands in a cell is
// derived, not stored: a lattice of small values marks corner posts, wall segments and floors,
// and each cell takes the wall piece of the grid system that fits the lattice around it (turned
// to fit), or a feature mesh a designer put there. Each built cell owns a mesh instance and, when
// its mesh has one portal outline, a portal of the region. Edits rebuild only the cells they
// touch. Positions are in the region's coordinates.
//
// Lattice point (i, y, k), 0 <= i <= 2X, 0 <= k <= 2Z, lies at (i * spacing.x / 2, k *
// spacing.z / 2) on floor y: both even a corner post, one odd a wall segment between the two
// corners beside it, both odd the floor of cell ((i - 1) / 2, y, (k - 1) / 2).
//
// Threads: the main thread. The level's loading thread runs Load; cells built then make no
// portal (the region's portals are the main thread's) until PostLoad makes them.
class GAME_API GridRegion {
public:
    // Feature number below 1: none; n: the system's feature n - 1. Rotation in quarter turns.
    struct FeatureCell {
        signed char feature = 0;
        signed char rotation = 0;
        bool operator==(const FeatureCell&) const = default;
    };

    // One built cell: the element of the cell tree.
    struct Cell : SpaceElement<Cell> {
        std::unique_ptr<GraphicsMeshInstance> meshInstance;
        int rotation = 0;
        Portal* portal = nullptr; // made and destroyed through the region
        ABBox box;                // the instance's box in the region
        ABBox spaceBox;           // what the tree files: the instance's box and its collision shape's
        int x = 0;                // the cell's place in the grid
        int y = 0;
        int z = 0;
        // The number of the ground's change (GroundEdits) that last gave the cell another piece,
        // or its piece another place, and what stood in it when what rests on the grid last took
        // the changes in (GroundEdits::GetSeen), which is what such things rest on: the mesh
        // (null for none) and its place, and the serial of the system whose mesh it was (the mesh
        // is the system's; read only while that system is kept). A previous system of 0: what
        // stood is not known (the cell was made with the grid since).
        std::uint64_t changed = 0;
        const GraphicsMesh* previousMesh = nullptr;
        Coords previousCoords;
        std::uint32_t previousSystem = 0;
        // The serial of the system the cell was last built with; 0 before its first build.
        std::uint32_t builtSystem = 0;
        const ABBox& GetSpaceBox() const { return spaceBox; }
        // The ray (in the region) against the collision shape of the cell's piece; the distance
        // is +infinity without a hit or a shape.
        void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const;
    };

    static constexpr const char* kDefaultSystem = "Records/Underground/Crypt/Crypt.dbr";
    // The most cells a grid holds, all floors together.
    static constexpr std::uint64_t kMaxCells = std::uint64_t(1) << 20;

    explicit GridRegion(Region* region);
    virtual ~GridRegion();
    GridRegion(const GridRegion&) = delete;
    GridRegion& operator=(const GridRegion&) = delete;

    Region* GetRegion() const { return region_; }
    const GridSystem* GetSystem() const { return system_; }
    const std::string& GetSystemFileName() const { return systemFileName_; }
    int GetXNumCells() const { return x_; }
    int GetYNumCells() const { return y_; }
    int GetZNumCells() const { return z_; }
    // The system's spacing, (1, 1, 1) without a system.
    Vec3 GetCellSpacing() const;
    int GetHighestVisibleFloor() const { return highestVisibleFloor_; }
    void SetHighestVisibleFloor(int floor) { highestVisibleFloor_ = floor; }
    void InvalidateBoundingBox() { boundingBoxValid_ = false; }
    float GetMinWallOpacity() const { return minWallOpacity_; }

    // Unchecked: callers keep the indices inside the grid.
    signed char GetLatticeValue(int i, int y, int k) const { return lattice_.At(i, y, k); }
    signed char GetCellFloor(int x, int y, int z) const { return lattice_.At(2 * x + 1, y, 2 * z + 1); }
    const FeatureCell& GetCellFeature(int x, int y, int z) const { return features_.At(x, y, z); }
    // The built cell, for looking at what stands there.
    const Cell& GetBuiltCell(int x, int y, int z) const { return *cells_.At(x, y, z); }
    // The centre of the cell's floor square at the floor's base height.
    Vec3 GetCellCenter(int x, int y, int z) const;
    // The cell centre with the grid's axes turned about Y by rotation quarter turns.
    Coords GetCellCoords(int x, int y, int z, int rotation) const;
    const std::vector<GridPortalLink>& GetPortalLinks() const { return portalLinks_; }

    // Editing; each rebuilds the cells it touches.
    void SetSystem(const std::string& path);
    // False, logged, with the grid as it was, for a side below 1 or more than kMaxCells cells:
    // Load refuses such a grid.
    bool Resize(int x, int y, int z);
    // Whether a grid of that size may be made or loaded: every side at least 1, kMaxCells cells
    // at most.
    static bool IsValidSize(std::uint64_t x, std::uint64_t y, std::uint64_t z);
    // Nothing outside the lattice.
    void SetLatticeValue(int i, int y, int k, signed char value);
    // Nothing outside the grid.
    void SetCellFloor(int x, int y, int z, signed char value);
    // Indices past the grid are held to its last cell; negative ones, or an empty grid, do nothing.
    void SetCellFeature(int x, int y, int z, signed char feature, signed char rotation);
    // A quarter turn of the whole grid about Y.
    void Rotate();

    // The payload of a level's ground chunk for a grid.
    void Save(BinaryWriter& writer) const;
    // Applies only a whole, checked payload: on bad data (bytes missing, a size IsValidSize
    // refuses) it logs, returns false and leaves the grid as it was.
    bool Load(BinaryReader& reader);
    // On the main thread once the level is loaded: makes the portals of the cells whose mesh has
    // one and gives them their saved ids and links.
    void PostLoad();

    // Queries (virtual so tests can stand in simpler ground).
    virtual ABBox GetBoundingBox() const;
    // Fills the hit of the nearest cell (of cells hit at the same distance, the first by floor,
    // then X, then Z); the distance is +infinity (the rest untouched) on a miss. Only the cells
    // whose boxes the ray meets in the cell tree are tried, nearest box first.
    virtual void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const;
    // A grid's floor is its own geometry: the height the level reports is always 0.
    virtual float GetGroundHeight(float x, float z) const { return 0.0f; }
    // How high the floor of the cells' pieces reaches under a box that came to rest on the grid
    // when its ground's latest change was `since`, and that changes since, reaching up to `reach`,
    // may have met (the region's coordinates), as a terrain's heights tell it: faces no higher
    // than `resting` hold it from below, and of those over it only ground that may have risen into
    // it counts, never a ceiling or a storey over it (GridFloorQuery: the floor, and the height
    // past what it takes for a ceiling). Where what stood in a changed cell is not known and
    // nothing there holds the box, the storeys below are asked as well, then `heldElsewhere`: a
    // floor anywhere under the box holds it, and so does whatever else the caller finds that can
    // have held it (another region's ground, an entity; a box that needs no holding). Only a box
    // that nothing but the grid can have held is put on a piece over it. -Infinity where no piece
    // has a face facing up under the plan.
    GridFloorQuery::Heights GetFloorHeight(const ABBox& box, float resting, std::uint64_t since, float reach,
                                           const std::function<bool()>& heldElsewhere) const;
    // Whether a cell among those GetFloorHeight asks was given another piece, or its piece
    // another place, since the change `since`: a cell built again as it stood changes nothing.
    bool ChangedUnder(const ABBox& box, float resting, std::uint64_t since, float reach) const;
    // Whether the point lies inside the solid of a cell's piece: going straight up from it, and
    // along the region's x and z both ways, it comes to a place where it has left the piece's
    // solids through more faces than it has entered them by (the nearest faces of a block round it
    // face away from it). A plane, a roof or a storey's floor over it, or a room's walls round it,
    // enclose nothing.
    bool Encloses(const Vec3& point) const;
    // Writes at most max contacts of the box with the cells; returns how many.
    virtual int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const;
    // Adds the contacts of the cells in `area` to each box.
    virtual void FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, PhysicsSurface surface) const;
    // The geometry gathering of the region asks here; the cells add nothing.
    virtual void GeometryBusStop(const ABBox& box, std::vector<GeometryBus::SimpleFace>& faces) const {}
    // The entity's collision proxy, moved from its region into `region` (the grid's).
    virtual int FindCollisions(const Entity* entity, CollisionContact* contacts, int max, const Region* region,
                               PhysicsSurface surface) const;
    // The mesh instances of the cells whose boxes meet the box, in the cell tree's order.
    void GetCellMeshesInBox(const ABBox& box, std::vector<const GraphicsMeshInstance*>& out) const;
    // Appends each instance met by any of the frusta once (y, then x, then z).
    void GetMeshesInFrustum(std::vector<GraphicsMeshInstance*>& out, const Frustum* frusta, unsigned count) const;

    // Drawing: only when the renderer draws grid meshes (render flag 4).
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum& frustum, const Frustum* clip);
    // Fades the sections of the instances seen by the frusta towards the min wall opacity, and
    // destroys a replaced system kept for what rests on the grid once that no longer needs it.
    void Update(const Frustum* frusta, unsigned count, int elapsedMilliseconds);
    // Marks the sections of the instances in the frustum that hide what it looks at.
    void UpdateTransparency(const Frustum& frustum);
    // Fades the lattice walls between the eye (from) and the focus (to).
    void UpdateTransparency(const WorldVec3& from, const WorldVec3& to, float elapsedMilliseconds);
    void ClearTransparency() { fading_.Clear(); }
    float GetWallOpacity(int i, int y, int k) const { return fading_.GetOpacity(i, y, k); }
    // The editor's marker of a lattice point, drawn in `region`'s frame.
    void RenderLattice(int i, int y, int k, Region* region) const;

private:
    // What stands in a cell: its piece's mesh (null for none), where it is placed and the serial
    // of the system the cell was built with (0 where that is not known).
    struct Placed {
        const GraphicsMesh* mesh = nullptr;
        Coords coords;
        std::uint32_t system = 0;
    };
    static Placed PlacedOf(const Cell& cell);
    // Whether the cell shows that mesh of that system placed so; any two empty cells are alike.
    static bool Shows(const Cell& cell, const GraphicsMesh* mesh, const Coords& coords, std::uint32_t system);
    // The number of the latest change that what rests on the grid has taken in; 0 outside a
    // world.
    std::uint64_t SeenChanges() const;
    // The cell, which held `was`, got another piece or place as the change `number`: the first
    // such change since what rests on the grid last took the changes in keeps what stood then.
    void Remember(Cell& cell, const Placed& was, std::uint64_t number) const;
    // Whether what stood in the cell when what rests took the changes in is known, and its mesh
    // may be read (its system is one the grid still holds).
    bool KnowsPrevious(const Cell& cell) const;
    // Whether a face facing up of a cell's piece lies over the box's plan lower than `below`
    // (GetFloorHeight).
    bool HasFloorBelow(const GridFloorQuery& floor, const ABBox& box, float below) const;
    // Destroys the replaced system kept for what rests on the grid once that has taken its
    // change in.
    void ReleaseRetired();
    void UpdateCell(int x, int y, int z);
    // The built cells over the box's plan whose boxes reach from a little under `resting` up to
    // `reach` (GetFloorHeight); `low` becomes that lowest height.
    void GetCellsUnder(const ABBox& box, float resting, float reach, std::vector<Cell*>& cells, float& low) const;
    void DestroyCell(int x, int y, int z);
    void DestroyCells();
    void BuildCellSpace();
    void UpdateBoundingBox() const;
    void UpdateAllCells();
    // Gives every cell its place in the grid, after the cell array was made or turned.
    void NumberCells();
    // Makes the record's system the grid's, without rebuilding the cells; returns the one it
    // replaces, which the caller destroys or keeps.
    GridSystem* ChangeSystem(const std::string& path);
    static void DestroySystem(GridSystem* system);
    void MakePortal(Cell& cell, const GraphicsMesh& mesh, const Coords& coords);
    bool ReadLatticeChunk(BinaryReader& reader, GridPayload& payload) const;
    bool ReadLinkChunk(BinaryReader& reader, GridPayload& payload) const;
    void Apply(GridPayload& payload);
    bool Exists(int x, int y, int z) const { return cells_.Contains(x, y, z); }
    // X for walks over the cells, 0 when there are none: a grid without floors may be wide.
    int Columns() const { return cells_.Values().empty() ? 0 : x_; }

    Region* region_;
    std::unique_ptr<Space<Cell>> cellSpace_;
    std::string systemFileName_;
    GridSystem* system_ = nullptr; // destroyed through the object manager
    int x_ = 0;
    int y_ = 0;
    int z_ = 0;
    Array3D<std::unique_ptr<Cell>> cells_;
    Array3D<signed char> lattice_;
    Array3D<FeatureCell> features_;
    GridWallFading fading_;
    int highestVisibleFloor_ = 0;
    mutable ABBox boundingBox_;
    mutable bool boundingBoxValid_ = false;
    float minWallOpacity_ = 0.0f;
    // Counts the systems the grid has had: a cell's mesh of another serial may be gone.
    std::uint32_t systemSerial_ = 0;
    std::vector<GridPortalLink> portalLinks_;
    // Set while cells are built off the main thread: their portals wait for PostLoad.
    bool portalsDeferred_ = false;
    // The system SetSystem replaced while what rests on the grid stood on its pieces, kept until
    // what rests has taken in the change numbered `retiredUntil_` (GroundEdits::GetSeen), and
    // its serial; destroyed through the object manager.
    GridSystem* retired_ = nullptr;
    std::uint32_t retiredSerial_ = 0;
    std::uint64_t retiredUntil_ = 0;
    // The system the cells are built with where a record that did not load replaced it (the
    // cells keep its pieces), and its serial; destroyed through the object manager.
    GridSystem* standing_ = nullptr;
    std::uint32_t standingSerial_ = 0;
    // The latest change when the cells were built with the system they show.
    std::uint64_t systemBuiltAt_ = 0;
};

} // namespace GAME
