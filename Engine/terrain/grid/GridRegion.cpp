#include "terrain/grid/GridRegion.h"

#include "core/Engine.h"
#include "core/math/Color.h"
#include "core/math/MathUtil.h"
#include "core/objects/Name.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "data/files/FileSystem.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/Entity.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "terrain/grid/GridFloorQuery.h"
#include "terrain/grid/GridSystem.h"
#include "world/GroundEdits.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"
#include "world/regions/RegionPaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace GAME {

namespace {

constexpr std::uint32_t kVersion = 2;
constexpr std::uint32_t kChunkLattice = 1;
constexpr std::uint32_t kChunkLinks = 2;
// Render flag of the scene renderer under which grid meshes are drawn.
constexpr std::uint32_t kRenderGridMeshes = 4;
// Contacts one cell mesh may give one collision box.
constexpr int kContactsPerMesh = 32;

const PhysicsMesh* PhysicsOf(const GraphicsMeshInstance& instance)
{
    const GraphicsMesh* mesh = instance.GetMesh();
    return mesh != nullptr ? mesh->GetPhysicsMesh() : nullptr;
}

// a * b when it stays within limit.
bool MultiplyWithin(std::uint64_t a, std::uint64_t b, std::uint64_t limit, std::uint64_t& product)
{
    if (a != 0 && b > limit / a)
        return false;
    product = a * b;
    return product <= limit;
}

// The contacts written by a cell mesh, carried from its space into the region's.
void ToRegion(const Coords& frame, CollisionContact* contacts, int count)
{
    for (int i = 0; i < count; ++i) {
        contacts[i].position = frame.TransformPoint(contacts[i].position);
        contacts[i].normal = frame.TransformVector(contacts[i].normal);
        contacts[i].entity = nullptr;
    }
}

OBBox ToObject(const Coords& frame, const OBBox& box)
{
    return OBBox(box.extents, frame.Inverse() * box.coords);
}

// How the face is crossed by a ray along the direction: +1 leaving the solid behind it, -1
// entering it, 0 along it.
int Crossing(const PhysicsMesh& shape, const PhysicsMesh::Face& face, const Vec3& direction)
{
    const Vec3& a = shape.GetVertex(int(face.vertices[0]));
    const float along =
        Dot(Cross(shape.GetVertex(int(face.vertices[1])) - a, shape.GetVertex(int(face.vertices[2])) - a), direction);
    return along > 0.0f ? 1 : (along < 0.0f ? -1 : 0);
}

// How many corners of one face lie where corners of the other do: 2 where they share an edge, 3
// where they are the same triangle.
int SharedCorners(const PhysicsMesh& shape, const PhysicsMesh::Face& a, const PhysicsMesh::Face& b)
{
    int shared = 0;
    for (const std::uint32_t i : a.vertices)
        for (const std::uint32_t j : b.vertices)
            shared += shape.GetVertex(int(i)) == shape.GetVertex(int(j)) ? 1 : 0;
    return shared;
}

// Whether the ray, going on from its origin, at some point has left more of the shape's solids
// than it has entered: its origin lies inside one, however many the shape is made of (boxes side
// by side, overlapping or one inside another, sharing faces or not), and whatever faces lie past
// it (a ceiling over a block). Faces met at the same distance are taken together, so that two
// solids' walls that meet in one plane cancel; of those, faces crossed the same way that join at
// an edge the ray meets are one crossing (the two triangles of a quad met on its diagonal), as
// many times over as the same triangle is there (two solids' walls that coincide).
bool LeavesMoreThanItEnters(const PhysicsMesh& shape, const Ray& ray, std::vector<PhysicsMesh::RayHit>& hits)
{
    std::sort(hits.begin(), hits.end(),
              [](const PhysicsMesh::RayHit& a, const PhysicsMesh::RayHit& b) { return a.distance < b.distance; });
    std::vector<int> crossings;
    std::vector<int> copies;
    std::vector<std::size_t> joinedTo;
    int left = 0;
    for (std::size_t first = 0; first < hits.size();) {
        const float distance = hits[first].distance;
        std::size_t end = first;
        while (end < hits.size() && hits[end].distance <= distance + 1e-5f * (1.0f + distance))
            ++end;
        // The faces of the group joined by shared edges, each set counted as often as the most
        // copies of one of its triangles.
        const std::size_t count = end - first;
        crossings.assign(count, 0);
        copies.assign(count, 1);
        joinedTo.resize(count);
        const auto root = [&joinedTo](std::size_t i) {
            while (joinedTo[i] != i)
                i = joinedTo[i];
            return i;
        };
        for (std::size_t i = 0; i < count; ++i) {
            joinedTo[i] = i;
            const PhysicsMesh::Face& face = shape.GetFace(hits[first + i].face);
            crossings[i] = Crossing(shape, face, ray.direction);
            for (std::size_t j = 0; j < i; ++j) {
                if (crossings[j] != crossings[i] || crossings[i] == 0)
                    continue;
                const int shared = SharedCorners(shape, face, shape.GetFace(hits[first + j].face));
                if (shared < 2)
                    continue;
                if (shared == 3) {
                    ++copies[i];
                    ++copies[j];
                }
                const std::size_t joined = root(j);
                const std::size_t own = root(i);
                if (joined != own)
                    joinedTo[joined] = own;
            }
        }
        for (std::size_t i = 0; i < count; ++i)
            copies[root(i)] = std::max(copies[root(i)], copies[i]);
        for (std::size_t i = 0; i < count; ++i)
            left += root(i) == i ? crossings[i] * copies[i] : 0;
        if (left > 0)
            return true;
        first = end;
    }
    return false;
}

// The point moved a hair off any face or edge it may lie on exactly (a centre of mass on the side
// two blocks share, a ray along the diagonal of a quad), by more than a float's step there.
Vec3 OffEveryFace(const Vec3& point)
{
    const auto nudge = [](float value, float share) { return value + share * 1e-4f * (1.0f + std::fabs(value) / 256.0f); };
    return Vec3(nudge(point.x, 1.1f), nudge(point.y, 0.7f), nudge(point.z, 1.3f));
}

// Half the height of a box that reaches every height of the grid.
constexpr float kAllHeights = 1e30f;

} // namespace

// A grid payload read and checked whole before any of it is applied.
struct GridPayload {
    bool haveLattice = false;
    std::string system;
    int x = 0;
    int y = 0;
    int z = 0;
    Array3D<signed char> lattice;
    Array3D<GridRegion::FeatureCell> features;
    std::vector<GridPortalLink> links;
};

GridRegion::GridRegion(Region* region) : region_(region)
{
    SetSystem(kDefaultSystem);
}

GridRegion::~GridRegion()
{
    DestroyCells();
    cellSpace_.reset();
    DestroySystem(system_);
    DestroySystem(standing_);
    DestroySystem(retired_);
}

void GridRegion::DestroySystem(GridSystem* system)
{
    if (system != nullptr)
        ObjectManager::Get()->DestroyObjectEx(system, __FILE__, __LINE__);
}

Vec3 GridRegion::GetCellSpacing() const
{
    return system_ != nullptr ? system_->GetCellSpacing() : Vec3(1.0f, 1.0f, 1.0f);
}

Vec3 GridRegion::GetCellCenter(int x, int y, int z) const
{
    const Vec3 spacing = GetCellSpacing();
    return Vec3((float(x) + 0.5f) * spacing.x, float(y) * spacing.y, (float(z) + 0.5f) * spacing.z);
}

Coords GridRegion::GetCellCoords(int x, int y, int z, int rotation) const
{
    Coords coords = Coords::Rotation(Vec3(0.0f, 1.0f, 0.0f), float(rotation) * 3.1415927f * 0.5f);
    coords.origin = GetCellCenter(x, y, z);
    return coords;
}

// ---------------------------------------------------------------------------------------------
// What stood in the cells

GridRegion::Placed GridRegion::PlacedOf(const Cell& cell)
{
    const GraphicsMeshInstance* instance = cell.meshInstance.get();
    if (instance == nullptr)
        return {nullptr, Coords(), cell.builtSystem};
    return {instance->GetMesh(), instance->GetObjectToRegionCoords(), cell.builtSystem};
}

bool GridRegion::Shows(const Cell& cell, const GraphicsMesh* mesh, const Coords& coords, std::uint32_t system)
{
    const GraphicsMeshInstance* instance = cell.meshInstance.get();
    const GraphicsMesh* shown = instance != nullptr ? instance->GetMesh() : nullptr;
    if (shown == nullptr || mesh == nullptr)
        return shown == mesh;
    return shown == mesh && cell.builtSystem == system && instance->GetObjectToRegionCoords() == coords;
}

std::uint64_t GridRegion::SeenChanges() const
{
    const GroundEdits* edits = GroundEdits::Of(region_);
    return edits != nullptr ? edits->GetSeen() : 0;
}

void GridRegion::Remember(Cell& cell, const Placed& was, std::uint64_t number) const
{
    // What rests on the grid rests on what stood when it last took the changes in, however often
    // the cell changed since.
    const std::uint64_t seen = SeenChanges();
    if (cell.changed <= seen) {
        cell.previousMesh = was.mesh;
        cell.previousCoords = was.coords;
        cell.previousSystem = was.system;
    }
    cell.changed = number;
    // Back as it stood then: nothing resting on it saw a change.
    if (cell.previousSystem != 0 && Shows(cell, cell.previousMesh, cell.previousCoords, cell.previousSystem))
        cell.changed = std::min(number, seen);
}

bool GridRegion::KnowsPrevious(const Cell& cell) const
{
    if (cell.previousSystem == 0)
        return false;
    return cell.previousMesh == nullptr || cell.previousSystem == systemSerial_ ||
           (retired_ != nullptr && cell.previousSystem == retiredSerial_) ||
           (standing_ != nullptr && cell.previousSystem == standingSerial_);
}

void GridRegion::ReleaseRetired()
{
    if (retired_ == nullptr)
        return;
    const GroundEdits* edits = GroundEdits::Of(region_);
    if (edits != nullptr && edits->GetSeen() < retiredUntil_)
        return;
    DestroySystem(retired_);
    retired_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Building cells

void GridRegion::UpdateCell(int x, int y, int z)
{
    ReleaseRetired();
    Cell* cell = cells_.At(x, y, z).get();
    if (system_ == nullptr || cell == nullptr)
        return;
    const FeatureCell& feature = features_.At(x, y, z);
    const GraphicsMesh* mesh = nullptr;
    int rotation = 0;
    if (feature.feature < 1) {
        const int ci[4] = {2 * x, 2 * x + 2, 2 * x + 2, 2 * x};
        const int ck[4] = {2 * z, 2 * z, 2 * z + 2, 2 * z + 2};
        const int ei[4] = {2 * x + 1, 2 * x + 2, 2 * x + 1, 2 * x};
        const int ek[4] = {2 * z, 2 * z + 1, 2 * z + 2, 2 * z + 1};
        signed char cornerValues[4];
        char corners[5] = {};
        char edges[5] = {};
        for (int n = 0; n < 4; ++n) {
            cornerValues[n] = lattice_.At(ci[n], y, ck[n]);
            corners[n] = char(cornerValues[n] + '0');
            edges[n] = char(lattice_.At(ei[n], y, ek[n]) + '0');
        }
        // An edge counts only between two equal, set corners.
        for (int n = 0; n < 4; ++n) {
            if (cornerValues[n] != cornerValues[(n + 1) % 4] || cornerValues[n] == 0)
                edges[n] = 'x';
        }
        mesh = system_->GetMeshForCell(corners, edges, GetCellFloor(x, y, z) != 0, rotation);
    } else if (unsigned(feature.feature - 1) < system_->GetNumFeatures()) {
        mesh = system_->GetFeatureMesh(unsigned(feature.feature - 1));
        rotation = feature.rotation;
    }

    const std::optional<ABBox> before = cell->IsInSpace() ? std::optional<ABBox>(cell->spaceBox) : std::nullopt;
    const Placed was = PlacedOf(*cell);
    DestroyCell(x, y, z);
    cell->builtSystem = systemSerial_;
    if (mesh != nullptr) {
        const Coords coords = GetCellCoords(x, y, z, rotation);
        MakePortal(*cell, *mesh, coords);
        // The instance takes its own counted reference to the mesh.
        cell->meshInstance = std::make_unique<GraphicsMeshInstance>();
        cell->meshInstance->SetMesh(mesh);
        cell->meshInstance->SetObjectToRegionCoords(coords);
        cell->meshInstance->UpdateBoundingBox(true);
        cell->rotation = rotation;
        cell->box = ABBox::FromOBBox(cell->meshInstance->GetRegionSpaceBoundingBox());
        // Rays and boxes look for the collision shape through the tree: its box is filed too.
        cell->spaceBox = cell->box;
        if (const PhysicsMesh* physics = PhysicsOf(*cell->meshInstance)) {
            const ABBox& shape = physics->GetBoundingBox();
            cell->spaceBox = cell->spaceBox.Union(
                ABBox::FromOBBox(OBBox(shape.extents, coords * Coords::Translation(shape.center))));
        }
        if (cellSpace_ != nullptr)
            cellSpace_->AddObject(cell);
    }
    // What rests on the cell learns that it changed: where its shape was and where it is.
    std::optional<ABBox> changed = before;
    if (cell->IsInSpace())
        changed = changed ? changed->Union(cell->spaceBox) : cell->spaceBox;
    if (changed) {
        const std::uint64_t number = GroundEdits::Note(region_, *changed);
        // A cell built again as it stood (its neighbours' edits rebuild it) changes nothing.
        if (!Shows(*cell, was.mesh, was.coords, was.system))
            Remember(*cell, was, number);
    }
    boundingBoxValid_ = false;
}

void GridRegion::MakePortal(Cell& cell, const GraphicsMesh& mesh, const Coords& coords)
{
    static const Name kChokePoint = Name::Create("ChokePoint");
    if (portalsDeferred_ || region_ == nullptr || mesh.GetNumPortals() != 1)
        return;
    Portal* portal = region_->CreatePortal();
    cell.portal = portal;
    portal->SetCoords(coords);
    std::vector<Triangle> triangles;
    for (const auto& source : mesh.GetPortal(0))
        triangles.push_back(Triangle{{source.corners[0], source.corners[1], source.corners[2]}});
    portal->SetTriangles(triangles);
    if (const AttachPoint* choke = mesh.GetAttachPoint(kChokePoint))
        portal->SetLocalChokePoint(choke->coords);
}

void GridRegion::DestroyCell(int x, int y, int z)
{
    Cell* cell = cells_.At(x, y, z).get();
    if (cell == nullptr)
        return;
    if (cell->portal != nullptr) {
        region_->DestroyPortal(cell->portal);
        cell->portal = nullptr;
    }
    cell->meshInstance.reset();
    if (cell->IsInSpace() && cellSpace_ != nullptr)
        cellSpace_->RemoveObject(cell);
}

void GridRegion::DestroyCells()
{
    // A floorless grid keeps its width but has no cells: walk nothing.
    if (cells_.Values().empty())
        return;
    for (int z = 0; z < cells_.GetDimZ(); ++z)
        for (int y = 0; y < cells_.GetDimY(); ++y)
            for (int x = 0; x < cells_.GetDimX(); ++x) {
                DestroyCell(x, y, z);
                cells_.At(x, y, z).reset();
            }
}

void GridRegion::BuildCellSpace()
{
    if (cellSpace_ != nullptr)
        return;
    const ABBox box = GetBoundingBox();
    cellSpace_ = std::make_unique<Space<Cell>>(Vec2(box.center.x, box.center.z), Vec2(box.extents.x, box.extents.z));
}

void GridRegion::NumberCells()
{
    for (int x = 0; x < Columns(); ++x)
        for (int y = 0; y < y_; ++y)
            for (int z = 0; z < z_; ++z) {
                Cell& cell = *cells_.At(x, y, z);
                cell.x = x;
                cell.y = y;
                cell.z = z;
            }
}

void GridRegion::UpdateAllCells()
{
    for (int x = 0; x < Columns(); ++x)
        for (int y = 0; y < y_; ++y)
            for (int z = 0; z < z_; ++z)
                UpdateCell(x, y, z);
}

void GridRegion::UpdateBoundingBox() const
{
    const Vec3 spacing = GetCellSpacing();
    Vec3 low(0.0f, 0.0f, 0.0f);
    Vec3 high(float(x_) * spacing.x, float(y_) * spacing.y, float(z_) * spacing.z);
    for (int x = 0; x < Columns(); ++x)
        for (int y = 0; y < y_; ++y)
            for (int z = 0; z < z_; ++z) {
                const Cell* cell = cells_.At(x, y, z).get();
                const PhysicsMesh* physics =
                    cell != nullptr && cell->meshInstance != nullptr ? PhysicsOf(*cell->meshInstance) : nullptr;
                if (physics == nullptr)
                    continue;
                const ABBox placed = ABBox::FromOBBox(
                    OBBox(physics->GetBoundingBox().extents,
                          GetCellCoords(x, y, z, cell->rotation) * Coords::Translation(physics->GetBoundingBox().center)));
                low = Min(low, placed.center - placed.extents);
                high = Max(high, placed.center + placed.extents);
            }
    boundingBox_ = ABBox((low + high) * 0.5f, (high - low) * 0.5f);
    boundingBoxValid_ = true;
}

ABBox GridRegion::GetBoundingBox() const
{
    if (!boundingBoxValid_)
        UpdateBoundingBox();
    return boundingBox_;
}

// ---------------------------------------------------------------------------------------------
// Editing

void GridRegion::SetSystem(const std::string& path)
{
    ReleaseRetired();
    // The system the cells are built with: the grid's, or the one a record that did not load
    // replaced.
    GridSystem* const built = standing_ != nullptr ? standing_ : system_;
    const std::uint32_t builtSerial = standing_ != nullptr ? standingSerial_ : systemSerial_;
    standing_ = nullptr;
    // What this replaces is `built`, or no system after a record that did not load.
    ChangeSystem(path);
    if (system_ == nullptr) {
        // A record that does not load builds nothing: the cells keep their pieces, and the system
        // they came from stays.
        standing_ = built;
        standingSerial_ = builtSerial;
        return;
    }
    UpdateAllCells();
    const GroundEdits* edits = GroundEdits::Of(region_);
    const std::uint64_t latest = edits != nullptr ? edits->GetLatest() : 0;
    // Where what rests on the grid stood on the replaced pieces when it last took the changes in,
    // it rests on them until it has taken these in: the system stays until then. A system put in
    // since then held nothing.
    if (built != nullptr && edits != nullptr && edits->GetSeen() >= systemBuiltAt_ && latest > edits->GetSeen()) {
        DestroySystem(retired_);
        retired_ = built;
        retiredSerial_ = builtSerial;
        retiredUntil_ = latest;
    } else {
        DestroySystem(built);
    }
    systemBuiltAt_ = latest;
}

GridSystem* GridRegion::ChangeSystem(const std::string& path)
{
    systemFileName_ = path;
    ++systemSerial_;
    GridSystem* const replaced = system_;
    system_ = nullptr;
    // A record path from a file never reaches outside the database: such a path gives no system,
    // as a missing record does.
    const std::string record = FileSystem::ConvertFileName(path);
    if (!record.empty() && RegionPaths::IsContainedPath(record))
        system_ = ObjectManager::Get()->CreateObjectFromFile<GridSystem>(record, 0, true);
    minWallOpacity_ = system_ != nullptr ? system_->GetMinWallOpacity() : 0.0f;
    return replaced;
}

bool GridRegion::IsValidSize(std::uint64_t x, std::uint64_t y, std::uint64_t z)
{
    return x >= 1 && y >= 1 && z >= 1 && x <= kMaxCells && y <= kMaxCells && z <= kMaxCells &&
           x * y * z <= kMaxCells;
}

bool GridRegion::Resize(int x, int y, int z)
{
    if (x < 0 || y < 0 || z < 0 || !IsValidSize(std::uint64_t(x), std::uint64_t(y), std::uint64_t(z))) {
        LogMessage(LOG_ERROR, "Grid region: a size of %d x %d x %d cells is refused", x, y, z);
        return false;
    }
    if (x == x_ && y == y_ && z == z_)
        return true;
    DestroyCells();
    cellSpace_.reset();
    x_ = x;
    y_ = y;
    z_ = z;
    lattice_.Resize(2 * x + 1, y, 2 * z + 1, 0);
    features_.Resize(x, y, z, FeatureCell{});
    cells_ = Array3D<std::unique_ptr<Cell>>(x, y, z);
    for (auto& cell : cells_.Values())
        cell = std::make_unique<Cell>();
    NumberCells();
    BuildCellSpace();
    UpdateAllCells();
    fading_.Resize(2 * x + 1, y, 2 * z + 1);
    return true;
}

void GridRegion::SetLatticeValue(int i, int y, int k, signed char value)
{
    if (i < 0 || i > 2 * x_ || y < 0 || y >= y_ || k < 0 || k > 2 * z_)
        return;
    lattice_.At(i, y, k) = value;
    const int cx = i / 2;
    const int cz = k / 2;
    const bool evenI = (i & 1) == 0;
    const bool evenK = (k & 1) == 0;
    const auto rebuild = [this, y](int x, int z) {
        if (Exists(x, y, z))
            UpdateCell(x, y, z);
    };
    rebuild(cx, cz);
    if (evenK)
        rebuild(cx, cz - 1);
    if (evenI)
        rebuild(cx - 1, cz);
    if (evenI && evenK)
        rebuild(cx - 1, cz - 1);
}

void GridRegion::SetCellFloor(int x, int y, int z, signed char value)
{
    if (!Exists(x, y, z))
        return;
    lattice_.At(2 * x + 1, y, 2 * z + 1) = value;
    UpdateCell(x, y, z);
}

void GridRegion::SetCellFeature(int x, int y, int z, signed char feature, signed char rotation)
{
    if (x < 0 || y < 0 || z < 0 || x_ <= 0 || y_ <= 0 || z_ <= 0)
        return;
    x = std::min(x, x_ - 1);
    y = std::min(y, y_ - 1);
    z = std::min(z, z_ - 1);
    features_.At(x, y, z) = FeatureCell{feature, rotation};
    const int order[9][2] = {{-1, -1}, {-1, 1}, {-1, 0}, {0, -1}, {0, 1}, {0, 0}, {1, -1}, {1, 1}, {1, 0}};
    for (const auto& d : order) {
        if (Exists(x + d[0], y, z + d[1]))
            UpdateCell(x + d[0], y, z + d[1]);
    }
}

void GridRegion::Rotate()
{
    lattice_.Rotate();
    features_.Rotate();
    fading_.Rotate();
    // Each place keeps its cell, and with it what stood there, which is what rests there stood
    // on: the turn gives the cell the piece turned onto its place. Places the turned grid no
    // longer holds lose their cells; those it newly holds get cells where nothing stood.
    Array3D<std::unique_ptr<Cell>> placed(z_, y_, x_);
    for (int z = 0; z < z_ && Columns() > 0; ++z)
        for (int y = 0; y < y_; ++y)
            for (int x = 0; x < x_; ++x) {
                if (placed.Contains(x, y, z)) {
                    placed.At(x, y, z) = std::move(cells_.At(x, y, z));
                    continue;
                }
                const Cell& dropped = *cells_.At(x, y, z);
                if (dropped.IsInSpace())
                    GroundEdits::Note(region_, dropped.spaceBox);
                DestroyCell(x, y, z);
                cells_.At(x, y, z).reset();
            }
    for (auto& cell : placed.Values()) {
        if (cell != nullptr)
            continue;
        cell = std::make_unique<Cell>();
        cell->builtSystem = systemSerial_;
    }
    cells_ = std::move(placed);
    std::swap(x_, z_);
    NumberCells();
    for (int x = 0; x < Columns(); ++x)
        for (int y = 0; y < y_; ++y)
            for (int z = 0; z < z_; ++z) {
                const FeatureCell pair = features_.At(x, y, z);
                SetCellFeature(x, y, z, pair.feature, static_cast<signed char>((pair.rotation + 1) % 4));
                UpdateCell(x, y, z);
            }
}

// ---------------------------------------------------------------------------------------------
// File

void GridRegion::Save(BinaryWriter& writer) const
{
    writer.WriteUInt32(kVersion);
    writer.BeginBlock(kChunkLattice);
    writer.WriteString(systemFileName_);
    writer.WriteUInt32(std::uint32_t(x_));
    writer.WriteUInt32(std::uint32_t(y_));
    writer.WriteUInt32(std::uint32_t(z_));
    // A grid without floors holds no bytes, however wide it is.
    const int latticeX = y_ > 0 ? 2 * x_ + 1 : 0;
    for (int i = 0; i < latticeX; ++i)
        for (int y = 0; y < y_; ++y)
            for (int k = 0; k <= 2 * z_; ++k)
                writer.WriteUInt8(std::uint8_t(lattice_.At(i, y, k)));
    for (int x = 0; x < Columns(); ++x)
        for (int y = 0; y < y_; ++y)
            for (int z = 0; z < z_; ++z) {
                writer.WriteUInt8(std::uint8_t(features_.At(x, y, z).feature));
                writer.WriteUInt8(std::uint8_t(features_.At(x, y, z).rotation));
            }
    writer.EndBlock();

    // The links come from the live portals; while those wait for PostLoad, the loaded links
    // stand for them.
    std::vector<GridPortalLink> links = portalsDeferred_ ? portalLinks_ : std::vector<GridPortalLink>();
    if (!portalsDeferred_) {
        for (int x = 0; x < Columns(); ++x)
            for (int y = 0; y < y_; ++y)
                for (int z = 0; z < z_; ++z) {
                    const Portal* portal = cells_.At(x, y, z)->portal;
                    if (portal != nullptr)
                        links.push_back({portal->GetId(), portal->GetConnectedPortalId(),
                                         portal->GetConnectedRegionId(), x, y, z});
                }
    }
    if (links.empty())
        return;
    writer.BeginBlock(kChunkLinks);
    writer.WriteUInt32(std::uint32_t(links.size()));
    for (const GridPortalLink& link : links) {
        writer.WriteUniqueId(link.portalId);
        writer.WriteUniqueId(link.connectedPortalId);
        link.connectedRegion.Write(writer);
        writer.WriteUInt32(std::uint32_t(link.x));
        writer.WriteUInt32(std::uint32_t(link.y));
        writer.WriteUInt32(std::uint32_t(link.z));
    }
    writer.EndBlock();
}

bool GridRegion::ReadLatticeChunk(BinaryReader& reader, GridPayload& payload) const
{
    const std::uint32_t length = reader.ReadUInt32();
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "Grid region: the lattice chunk is too short for its system path");
        return false;
    }
    // An over-long or cut path leaves the grid without a system; X, Y, Z follow the length word.
    payload.system.clear();
    if (length <= BinaryReader::kMaxStringLength && length <= reader.GetRemaining()) {
        payload.system.assign(reinterpret_cast<const char*>(reader.GetData() + reader.Tell()), length);
        reader.Seek(reader.Tell() + length);
    }
    const std::uint32_t x = reader.ReadUInt32();
    const std::uint32_t y = reader.ReadUInt32();
    const std::uint32_t z = reader.ReadUInt32();
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "Grid region: the lattice chunk is too short for its size");
        return false;
    }
    // A side of 0 holds no cells however large the others are, and would only make the level's
    // box (and the water sized to it) as wide as they say: refused, as are more cells in all
    // than the editor makes.
    if (!IsValidSize(x, y, z)) {
        LogMessage(LOG_ERROR, "Grid region: a size of %u x %u x %u cells is refused", x, y, z);
        return false;
    }
    // The lattice and feature bytes must all be there before anything is allocated.
    const std::uint64_t remaining = reader.GetRemaining();
    std::uint64_t latticeRow = 0;
    std::uint64_t latticeBytes = 0;
    std::uint64_t cellRow = 0;
    std::uint64_t cells = 0;
    const bool fits = MultiplyWithin(2ull * x + 1, y, remaining, latticeRow) &&
                      MultiplyWithin(latticeRow, 2ull * z + 1, remaining, latticeBytes) &&
                      MultiplyWithin(x, y, remaining, cellRow) && MultiplyWithin(cellRow, z, remaining, cells) &&
                      latticeBytes + 2 * cells <= remaining;
    if (!fits) {
        LogMessage(LOG_ERROR, "Grid region: %u x %u x %u cells need more than the %llu bytes of the lattice chunk", x,
                   y, z, static_cast<unsigned long long>(remaining));
        return false;
    }
    payload.x = int(x);
    payload.y = int(y);
    payload.z = int(z);
    payload.lattice = Array3D<signed char>(2 * payload.x + 1, payload.y, 2 * payload.z + 1);
    for (int i = 0; i <= 2 * payload.x; ++i)
        for (int fy = 0; fy < payload.y; ++fy)
            for (int k = 0; k <= 2 * payload.z; ++k)
                payload.lattice.At(i, fy, k) = static_cast<signed char>(reader.ReadUInt8());
    payload.features = Array3D<FeatureCell>(payload.x, payload.y, payload.z);
    for (int fx = 0; fx < payload.x; ++fx)
        for (int fy = 0; fy < payload.y; ++fy)
            for (int fz = 0; fz < payload.z; ++fz) {
                FeatureCell& cell = payload.features.At(fx, fy, fz);
                cell.feature = static_cast<signed char>(reader.ReadUInt8());
                cell.rotation = static_cast<signed char>(reader.ReadUInt8());
            }
    payload.haveLattice = true;
    return !reader.HasFailed();
}

bool GridRegion::ReadLinkChunk(BinaryReader& reader, GridPayload& payload) const
{
    const std::uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || std::uint64_t(count) * GridPortalLink::kFileSize > reader.GetRemaining()) {
        LogMessage(LOG_ERROR, "Grid region: the portal-link chunk is too short for its %u links", count);
        return false;
    }
    payload.links.assign(count, GridPortalLink());
    for (GridPortalLink& link : payload.links) {
        link.portalId = reader.ReadUniqueId();
        link.connectedPortalId = reader.ReadUniqueId();
        link.connectedRegion.Read(reader);
        link.x = reader.ReadInt32();
        link.y = reader.ReadInt32();
        link.z = reader.ReadInt32();
    }
    return !reader.HasFailed();
}

bool GridRegion::Load(BinaryReader& reader)
{
    const std::uint32_t version = reader.ReadUInt32();
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "Grid region: the payload is too short for its version");
        return false;
    }
    GridPayload payload;
    if (version == 1) {
        if (!ReadLatticeChunk(reader, payload))
            return false;
    } else if (version == kVersion) {
        // Each chunk is read within its size, and the walk goes on at its end.
        while (reader.GetRemaining() > 0) {
            const std::uint32_t id = reader.ReadUInt32();
            const std::uint32_t size = reader.ReadUInt32();
            if (reader.HasFailed() || size > reader.GetRemaining()) {
                LogMessage(LOG_ERROR, "Grid region: a chunk runs past the end of the payload");
                return false;
            }
            const std::size_t start = reader.Tell();
            BinaryReader chunk(reader.GetData() + start, size);
            if (id == kChunkLattice && !ReadLatticeChunk(chunk, payload))
                return false;
            if (id == kChunkLinks && !ReadLinkChunk(chunk, payload))
                return false;
            reader.Seek(start + size);
        }
        if (!payload.haveLattice) {
            LogMessage(LOG_ERROR, "Grid region: the payload has no lattice chunk");
            return false;
        }
    } else {
        LogMessage(LOG_ERROR, "Grid region: version %u is not read", version);
        return false;
    }
    Apply(payload);
    return true;
}

void GridRegion::Apply(GridPayload& payload)
{
    // Loading runs off the main thread: the portals wait for PostLoad.
    portalsDeferred_ = true;
    DestroyCells();
    cellSpace_.reset();
    portalLinks_ = std::move(payload.links);
    x_ = payload.x;
    y_ = payload.y;
    z_ = payload.z;
    lattice_ = std::move(payload.lattice);
    features_ = std::move(payload.features);
    cells_ = Array3D<std::unique_ptr<Cell>>(x_, y_, z_);
    for (auto& cell : cells_.Values())
        cell = std::make_unique<Cell>();
    NumberCells();
    boundingBoxValid_ = false;
    // The cells are made anew: what stood in them is not known, and the systems the grid held
    // hold nothing of theirs.
    DestroySystem(ChangeSystem(payload.system));
    DestroySystem(standing_);
    standing_ = nullptr;
    DestroySystem(retired_);
    retired_ = nullptr;
    BuildCellSpace();
    UpdateAllCells();
    const GroundEdits* edits = GroundEdits::Of(region_);
    systemBuiltAt_ = edits != nullptr ? edits->GetLatest() : 0;
    fading_.Resize(2 * x_ + 1, y_, 2 * z_ + 1);
    highestVisibleFloor_ = y_ - 1;
}

void GridRegion::PostLoad()
{
    if (portalsDeferred_) {
        portalsDeferred_ = false;
        for (int x = 0; x < Columns(); ++x)
            for (int y = 0; y < y_; ++y)
                for (int z = 0; z < z_; ++z) {
                    Cell& cell = *cells_.At(x, y, z);
                    if (cell.meshInstance != nullptr && cell.meshInstance->GetMesh() != nullptr)
                        MakePortal(cell, *cell.meshInstance->GetMesh(), GetCellCoords(x, y, z, cell.rotation));
                }
    }
    for (const GridPortalLink& link : portalLinks_) {
        if (!Exists(link.x, link.y, link.z))
            continue;
        Portal* portal = cells_.At(link.x, link.y, link.z)->portal;
        if (portal == nullptr)
            continue;
        portal->SetId(link.portalId);
        portal->SetConnectedPortalId(link.connectedPortalId);
        portal->SetConnectedRegionId(link.connectedRegion);
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

void GridRegion::GetCellMeshesInBox(const ABBox& box, std::vector<const GraphicsMeshInstance*>& out) const
{
    out.clear();
    if (cellSpace_ == nullptr)
        return;
    std::vector<Cell*> cells;
    cellSpace_->GetObjectsInBox(cells, box);
    out.reserve(cells.size());
    for (const Cell* cell : cells)
        out.push_back(cell->meshInstance.get());
}

int GridRegion::FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const
{
    if (max <= 0)
        return 0;
    std::vector<const GraphicsMeshInstance*> instances;
    GetCellMeshesInBox(ABBox::FromOBBox(box), instances);
    int written = 0;
    for (const GraphicsMeshInstance* instance : instances) {
        if (written >= max)
            break;
        const PhysicsMesh* physics = PhysicsOf(*instance);
        if (physics == nullptr)
            continue;
        const Coords& frame = instance->GetObjectToRegionCoords();
        const int found = physics->FindCollisions(ToObject(frame, box), contacts + written, max - written, surface);
        ToRegion(frame, contacts + written, found);
        written += found;
    }
    return written;
}

void GridRegion::GetCellsUnder(const ABBox& box, float resting, float reach, std::vector<Cell*>& cells,
                               float& low) const
{
    // From a little under where the box rests (what held it) up to what the edits reached (a
    // piece that rose over it is within its edit's box); any storey's, as a piece may reach below
    // its storey's base (a pit) or above its top (a platform).
    const float bottom = box.center.y - box.extents.y;
    low = bottom - 2.0f * std::fabs(resting - bottom);
    if (cellSpace_ == nullptr)
        return;
    const float high = std::isfinite(reach) ? std::max(reach, box.center.y + box.extents.y) : kAllHeights;
    if (!(low <= high))
        return;
    const ABBox window(Vec3(box.center.x, 0.5f * (low + high), box.center.z),
                       Vec3(box.extents.x, 0.5f * (high - low), box.extents.z));
    cellSpace_->GetObjectsInBox(cells, window);
}

bool GridRegion::ChangedUnder(const ABBox& box, float resting, std::uint64_t since, float reach) const
{
    std::vector<Cell*> cells;
    float low = 0.0f;
    GetCellsUnder(box, resting, reach, cells, low);
    return std::any_of(cells.begin(), cells.end(), [since](const Cell* cell) { return cell->changed > since; });
}

bool GridRegion::Encloses(const Vec3& point) const
{
    if (cellSpace_ == nullptr)
        return false;
    std::vector<Cell*> cells;
    cellSpace_->GetObjectsInBox(cells, ABBox(point, Vec3()));
    static constexpr Vec3 kAround[] = {Vec3(0.0f, 1.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f), Vec3(-1.0f, 0.0f, 0.0f),
                                       Vec3(0.0f, 0.0f, 1.0f), Vec3(0.0f, 0.0f, -1.0f)};
    std::vector<PhysicsMesh::RayHit> hits;
    const Vec3 nudged = OffEveryFace(point);
    return std::any_of(cells.begin(), cells.end(), [&](const Cell* cell) {
        const PhysicsMesh* shape = cell->meshInstance != nullptr ? PhysicsOf(*cell->meshInstance) : nullptr;
        if (shape == nullptr)
            return false;
        const Coords toObject = cell->meshInstance->GetObjectToRegionCoords().Inverse();
        const Vec3 at = toObject.TransformPoint(nudged);
        return std::all_of(std::begin(kAround), std::end(kAround), [&](const Vec3& way) {
            const Ray ray(at, toObject.TransformVector(way));
            shape->GetFacesOnRay(ray, PHYSICS_SURFACE_OTHER, hits);
            return LeavesMoreThanItEnters(*shape, ray, hits);
        });
    });
}

GridFloorQuery::Heights GridRegion::GetFloorHeight(const ABBox& box, float resting, std::uint64_t since, float reach,
                                                   const std::function<bool()>& heldElsewhere) const
{
    std::vector<Cell*> cells;
    float low = 0.0f;
    GetCellsUnder(box, resting, reach, cells, low);
    GridFloorQuery floor(box, resting);
    for (const Cell* cell : cells) {
        const PhysicsMesh* shape = cell->meshInstance != nullptr ? PhysicsOf(*cell->meshInstance) : nullptr;
        if (shape == nullptr)
            continue;
        GridFloorQuery::Cell known;
        known.changed = cell->changed > since;
        known.previousKnown = KnowsPrevious(*cell);
        if (known.previousKnown && cell->previousMesh != nullptr) {
            known.previousShape = cell->previousMesh->GetPhysicsMesh();
            known.previousFrame = cell->previousCoords;
        }
        floor.AddPiece(*shape, cell->meshInstance->GetObjectToRegionCoords(), known);
    }
    if (floor.NeedsGroundBelow() && (HasFloorBelow(floor, box, low) || (heldElsewhere && heldElsewhere())))
        floor.HoldFromBelow();
    return floor.GetHeights();
}

bool GridRegion::HasFloorBelow(const GridFloorQuery& floor, const ABBox& box, float below) const
{
    // From under the grid's lowest shape.
    const ABBox grid = GetBoundingBox();
    const float deepest = grid.center.y - grid.extents.y - 1.0f;
    if (cellSpace_ == nullptr || !(deepest < below))
        return false;
    const ABBox window(Vec3(box.center.x, 0.5f * (deepest + below), box.center.z),
                       Vec3(box.extents.x, 0.5f * (below - deepest), box.extents.z));
    std::vector<Cell*> cells;
    cellSpace_->GetObjectsInBox(cells, window);
    return std::any_of(cells.begin(), cells.end(), [&](const Cell* cell) {
        const PhysicsMesh* shape = cell->meshInstance != nullptr ? PhysicsOf(*cell->meshInstance) : nullptr;
        return shape != nullptr && floor.HasFaceBelow(*shape, cell->meshInstance->GetObjectToRegionCoords(), below);
    });
}

void GridRegion::FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, PhysicsSurface surface) const
{
    std::vector<const GraphicsMeshInstance*> instances;
    GetCellMeshesInBox(area, instances);
    CollisionContact found[kContactsPerMesh];
    for (CollisionBox& box : boxes) {
        for (const GraphicsMeshInstance* instance : instances) {
            const PhysicsMesh* physics = PhysicsOf(*instance);
            if (physics == nullptr || !ABBox::FromOBBox(instance->GetRegionSpaceBoundingBox()).Intersects(box.bounds))
                continue;
            const Coords& frame = instance->GetObjectToRegionCoords();
            const int count = physics->FindCollisions(ToObject(frame, box.box), found, kContactsPerMesh, surface);
            ToRegion(frame, found, count);
            for (int i = 0; i < count; ++i)
                box.AddContact(found[i]);
        }
    }
}

int GridRegion::FindCollisions(const Entity* entity, CollisionContact* contacts, int max, const Region* region,
                               PhysicsSurface surface) const
{
    OBBox box;
    if (entity == nullptr || !entity->GetCollisionProxy(box))
        return 0;
    if (region != nullptr)
        box.coords.origin += region->GetRelativePosition(WorldVec3(entity->GetRegion(), Vec3()));
    return FindCollisions(box, contacts, max, surface);
}

void GridRegion::Cell::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    hit.distance = Infinity;
    const PhysicsMesh* physics = meshInstance != nullptr ? PhysicsOf(*meshInstance) : nullptr;
    if (physics == nullptr)
        return;
    const Coords toObject = meshInstance->GetObjectToRegionCoords().Inverse();
    physics->GetIntersection(Ray(toObject.TransformPoint(ray.origin), toObject.TransformVector(ray.direction)), hit,
                             surface);
}

void GridRegion::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    hit.distance = Infinity;
    if (cellSpace_ == nullptr)
        return;
    // Every cell whose box the ray meets, gathered from the tree (accepting none stops the tree
    // from trying them itself), then tried nearest box first until the boxes lie beyond the
    // nearest hit. A cell's hit lies inside its box, so none of the rest could be nearer; the
    // slack lets a cell whose box begins at that distance still tie, within rounding.
    struct Candidate {
        float entry;
        const Cell* cell;
    };
    std::vector<Candidate> candidates;
    Intersection none;
    cellSpace_->GetIntersection(ray, none, surface, [&](const Cell& cell) {
        candidates.push_back({cell.spaceBox.GetIntersection(ray), &cell});
        return false;
    });
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.entry < b.entry; });
    const auto order = [this](const Cell& cell) {
        return (std::uint64_t(cell.y) * std::uint64_t(x_) + std::uint64_t(cell.x)) * std::uint64_t(z_) +
               std::uint64_t(cell.z);
    };
    const Cell* nearest = nullptr;
    for (const Candidate& candidate : candidates) {
        if (candidate.entry > hit.distance + 1e-5f * (1.0f + hit.distance))
            break;
        Intersection found;
        candidate.cell->GetIntersection(ray, found, surface);
        // As the cells were tried in the grid's order: of equal distances the first cell keeps it.
        if (found.distance < hit.distance ||
            (found.distance == hit.distance && nearest != nullptr && order(*candidate.cell) < order(*nearest))) {
            hit = found;
            nearest = candidate.cell;
        }
    }
    if (hit.distance < Infinity)
        hit.point = ray.origin + ray.direction * hit.distance;
}

void GridRegion::GetMeshesInFrustum(std::vector<GraphicsMeshInstance*>& out, const Frustum* frusta,
                                    unsigned count) const
{
    if (count == 0)
        return;
    for (int y = 0; y < y_; ++y)
        for (int x = 0; x < x_; ++x)
            for (int z = 0; z < z_; ++z) {
                const Cell& cell = *cells_.At(x, y, z);
                if (cell.meshInstance == nullptr)
                    continue;
                for (unsigned f = 0; f < count; ++f) {
                    if (cell.box.IntersectsFrustum(frusta[f])) {
                        out.push_back(cell.meshInstance.get());
                        break;
                    }
                }
            }
}

// ---------------------------------------------------------------------------------------------
// Drawing and fading

void GridRegion::AddToScene(GraphicsSceneRenderer& renderer, const Frustum& frustum, const Frustum*)
{
    if (!renderer.IsRenderFlagSet(kRenderGridMeshes))
        return;
    std::vector<GraphicsMeshInstance*> instances;
    GetMeshesInFrustum(instances, &frustum, 1);
    for (GraphicsMeshInstance* instance : instances) {
        instance->PrepareForRendering();
        renderer.AddRenderable(instance, region_);
    }
}

void GridRegion::Update(const Frustum* frusta, unsigned count, int elapsedMilliseconds)
{
    ReleaseRetired();
    std::vector<GraphicsMeshInstance*> instances;
    GetMeshesInFrustum(instances, frusta, count);
    for (GraphicsMeshInstance* instance : instances)
        instance->UpdateSectionOpacities(elapsedMilliseconds, minWallOpacity_);
}

void GridRegion::UpdateTransparency(const Frustum& frustum)
{
    std::vector<GraphicsMeshInstance*> instances;
    GetMeshesInFrustum(instances, &frustum, 1);
    for (GraphicsMeshInstance* instance : instances)
        instance->SetTransparency(frustum);
}

void GridRegion::UpdateTransparency(const WorldVec3& from, const WorldVec3& to, float elapsedMilliseconds)
{
    if (region_ == nullptr)
        return;
    fading_.Update(lattice_, GetCellSpacing(), minWallOpacity_, region_->GetRelativePosition(from),
                   region_->GetRelativePosition(to), elapsedMilliseconds);
}

void GridRegion::RenderLattice(int i, int y, int k, Region* region) const
{
    DebugRenderManager* debug = DebugRenderManager::Get();
    if (debug == nullptr || region_ == nullptr || region == nullptr)
        return;
    const Vec3 spacing = GetCellSpacing();
    // The point is the grid's; the marker is drawn in `region`'s frame.
    const Vec3 p = region->GetRelativePosition(WorldVec3(
        region_, Vec3(float(i) * spacing.x * 0.5f, (float(y) + 0.5f) * spacing.y, float(k) * spacing.z * 0.5f)));
    debug->RenderBox(region, ABBox(p, Vec3(1.0f, spacing.y, 1.0f)), Color(1.0f, 1.0f, 0.0f, 1.0f));
    char text[32];
    std::snprintf(text, sizeof(text), "(%d %d)", i, k);
    debug->RenderText(text, region, p + Vec3(0.0f, spacing.y, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
}

} // namespace GAME
