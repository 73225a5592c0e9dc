/*
 * Wraps one library ground mesh together with the regions its sections stand for, a box in whole
 * world units whose low corner is the origin of local coordinates, per-section terrain height
 * callbacks, a lazily made collision context, and the paths and portals tied to it. A mesh comes
 * from BuildFromFaces, which writes faces as XML for the library, or from Load, which reads the
 * blocks Save writes; either files it with the path finder as a holder. Queries turn world points
 * into local ones, then into mesh units with x and z horizontal and y as height, and back. Clear
 * takes the owner's lock, tells registered paths and releases the library objects.
 */
#include "entities/pathing/PathMesh.h"

#include "core/system/Log.h"
#include "core/threads/CriticalSection.h"
#include "core/threads/Thread.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/pathing/CountdownQuery.h"
#include "entities/pathing/ObstacleFootprint.h"
#include "entities/pathing/Path.h"
#include "entities/pathing/PathFinder.h"
#include "entities/pathing/PathFinderImpl.h"
#include "entities/pathing/StringOutputStream.h"
#include "entities/pathing/TerrainHeightCallback.h"
#include "entities/pathing/WriterOutputStream.h"
#include "entities/pathing/library/iCollisionContext.h"
#include "entities/pathing/library/iGroundMesh.h"
#include "entities/pathing/library/iMover.h"
#include "entities/pathing/library/iNavEngine.h"
#include "entities/pathing/library/iPath.h"
#include "entities/pathing/library/iShape.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace GAME {

namespace {

// Load reads the header as one 32-bit word and wants this tag in its low three bytes and kVersion
// in the top byte; Save writes the three letters and then the version byte.
constexpr std::uint32_t kTag = 'P' | ('T' << 8) | ('H' << 16);
constexpr std::uint32_t kVersion = 4;
constexpr std::uint32_t BLOCK_GROUND = 1;
constexpr std::uint32_t BLOCK_COLLISION = 2;
constexpr std::uint32_t BLOCK_PATHING = 3;
// Save and LoadBlocks use shape indices below this, and it must agree with the path finder's own
// shape count.
constexpr int kNumShapes = 3;
// A section on disk: its region id and its height-callback flag.
constexpr std::size_t kSectionBytes = 20;
// How far above a point the library looks for the floor under it, in mesh units: the rounding
// of the point's height, not a storey.
constexpr std::int32_t kPlacementRaise = 3;
// Mesh units are kept in the range the library computes exactly in.
constexpr double kUnitLimit = double(1 << 28) - 1.0;

// Colours of the debug boxes drawn at placed path ends and at portal choke points.
const Color kDebugPointColour(1.0f, 1.0f, 0.0f, 1.0f);
const Color kDebugChokeColour(0.0f, 1.0f, 1.0f, 1.0f);

// Null when there is no world or the world has no region with this id; LoadBlocks refuses any
// section for which this is null.
Region* RegionById(const RegionId& id)
{
    World* world = World::Of(nullptr);
    return world != nullptr ? world->GetRegionById(id, false) : nullptr;
}

void DrawDebugBox(const WorldVec3& at, const Color& colour)
{
    // The debug queue belongs to the main thread.
    if (!IsMainThread() || at.GetRegion() == nullptr)
        return;
    DebugRenderManager::Get()->RenderBox(at.GetRegion(), ABBox(at.GetRegionPosition(), Vec3(0.4f, 0.4f, 0.4f)), colour);
}

} // namespace

PathMesh::PathMesh() = default;

PathMesh::~PathMesh()
{
    // Clear tells the paths and releases the library mesh before the members are destroyed.
    Clear();
}

// Example: 0.126 is 12.6 units, 13.1 with the half, and 13 once truncated; 0.123 gives 12.
std::int32_t PathMesh::ToMeshUnits(float v)
{
    // Adding one half and truncating (toward zero), as saved meshes were made.
    const double units = double(v) / double(kScale) + 0.5;
    // A NaN fails this test too and so gives the lower limit.
    if (!(units > -kUnitLimit))
        return static_cast<std::int32_t>(-kUnitLimit);
    return static_cast<std::int32_t>(std::min(units, kUnitLimit));
}

void PathMesh::Clear()
{
    // With nothing to release or tell, only the section list is dropped and the owner's lock is
    // not taken.
    if (mesh_ == nullptr && paths_.empty()) {
        sections_.clear();
        return;
    }
    // Forget nulls owner_, so the owner is kept here to remove this mesh from its holders
    // afterwards; that happens under the owner's lock, inside which the holders lock is taken
    // last.
    PathFinderImpl* owner = owner_;
    if (owner != nullptr) {
        CriticalSectionLock lock(owner->GetLock());
        Forget();
        owner->RemoveHolder(this);
    } else {
        Forget();
    }
}

void PathMesh::Forget()
{
    std::vector<Path*> paths;
    // Swapping first means the loop walks a list that no call from a path can change, and paths_
    // is already empty while the paths are told.
    paths.swap(paths_);
    for (Path* path : paths)
        path->OnMeshDeleted(this);
    context_ = nullptr;
    // The library mesh is released before the height callbacks it was handed are freed below.
    if (mesh_ != nullptr)
        mesh_->Release();
    mesh_ = nullptr;
    heightCallbacks_.clear();
    heightFlags_.clear();
    sections_.clear();
    owner_ = nullptr;
}

Region* PathMesh::SectionRegion(int section) const
{
    // Negative or out-of-range indices give null, and PositionToWorld falls back to section 0 in
    // that case.
    if (section < 0 || static_cast<std::size_t>(section) >= sections_.size())
        return nullptr;
    return RegionById(sections_[section]);
}

// ---------------------------------------------------------------------------------------------
// The saved form

void PathMesh::Save(BinaryWriter& writer) const
{
    // Nothing at all is written for an empty or unowned mesh, not even the header.
    if (mesh_ == nullptr || owner_ == nullptr)
        return;
    writer.WriteBytes("PTH", 3);
    writer.WriteUInt8(static_cast<std::uint8_t>(kVersion));
    writer.BeginBlock(BLOCK_GROUND);
    // The ground block holds the section count, then each section's region id and height flag, the
    // six box values, and last the library's ground data in its "tok" form; LoadBlocks reads them
    // in that order.
    writer.WriteUInt32(static_cast<std::uint32_t>(sections_.size()));
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        sections_[i].Write(writer);
        writer.WriteBool(i < heightFlags_.size() && heightFlags_[i]);
    }
    // Box values are written as raw 32-bit patterns and read back as signed integers, so negative
    // coordinates survive.
    for (std::int32_t v : {box_.center.x, box_.center.y, box_.center.z, box_.extents.x, box_.extents.y, box_.extents.z})
        writer.WriteUInt32(static_cast<std::uint32_t>(v));
    WriterOutputStream out(writer);
    mesh_->SaveGround("tok", out);
    writer.EndBlock();
    // Only the preprocessing a shape has: an empty block would not load again, and a mesh read
    // from a form without some of it must save a form that reads back.
    for (int s = 0; s < kNumShapes; ++s) {
        iShape* shape = owner_->GetShape(s);
        if (mesh_->HasCollisionPreprocessing(shape)) {
            writer.BeginBlock(BLOCK_COLLISION);
            // Each preprocessing block starts with its shape index so that LoadBlocks can find the
            // shape again.
            writer.WriteUInt32(static_cast<std::uint32_t>(s));
            mesh_->SaveCollisionPreprocessing(shape, out);
            writer.EndBlock();
        }
        if (mesh_->HasPathPreprocessing(shape)) {
            writer.BeginBlock(BLOCK_PATHING);
            writer.WriteUInt32(static_cast<std::uint32_t>(s));
            mesh_->SavePathPreprocessing(shape, out);
            writer.EndBlock();
        }
    }
}

bool PathMesh::Load(BinaryReader& reader)
{
    // Clearing first means a failed load leaves an empty mesh, never the previous one.
    Clear();
    if (reader.GetRemaining() < 8) {
        LogMessage(LOG_ERROR, "Path mesh data is too short");
        return false;
    }
    const std::uint32_t header = reader.ReadUInt32();
    // The top byte must equal kVersion exactly, so both older and newer saved forms are refused.
    if ((header & 0xFFFFFFu) != kTag || (header >> 24) != kVersion) {
        LogMessage(LOG_ERROR, "Path mesh data is not a version %u path mesh", kVersion);
        return false;
    }
    PathFinderImpl& owner = PathFinder::Get()->GetImpl();
    if (owner.GetNavEngine() == nullptr) {
        LogMessage(LOG_ERROR, "Path mesh not loaded: no path-finding library");
        return false;
    }
    // owner_ is set before reading because LoadBlocks asks the owner for the engine and the
    // shapes; Forget resets it when loading fails.
    owner_ = &owner;
    // Data holding only preprocessing or unknown blocks loads no ground and is refused.
    const bool loaded = LoadBlocks(reader) && mesh_ != nullptr;
    if (!loaded) {
        Forget();
        return false;
    }
    // The mesh is filed as a holder only once it is fully loaded.
    owner.AddHolder(this);
    return true;
}

bool PathMesh::LoadBlocks(BinaryReader& reader)
{
    iNavEngine* engine = owner_->GetNavEngine();
    // Each block is a 32-bit id, a 32-bit size and that many bytes. The main reader moves past the
    // bytes before the block is parsed, so unknown blocks are skipped whole and each block is read
    // through a reader bounded by its size.
    while (reader.GetRemaining() > 0) {
        if (reader.GetRemaining() < 8) {
            LogMessage(LOG_ERROR, "Path mesh block header runs past the end of the data");
            return false;
        }
        const std::uint32_t id = reader.ReadUInt32();
        const std::uint32_t size = reader.ReadUInt32();
        if (size > reader.GetRemaining()) {
            LogMessage(LOG_ERROR, "Path mesh block %u of %u bytes runs past the end of the data", id, size);
            return false;
        }
        const std::uint8_t* data = reader.GetData() + reader.Tell();
        reader.Seek(reader.Tell() + size);
        BinaryReader block(data, size);
        switch (id) {
        case BLOCK_GROUND: {
            if (mesh_ != nullptr) {
                LogMessage(LOG_ERROR, "Path mesh holds a second ground");
                return false;
            }
            const std::uint32_t count = block.ReadUInt32();
            // Bounding the count by the bytes left keeps a corrupt count from sizing huge vectors:
            // with 100 bytes left, at most 5 sections are accepted.
            if (block.HasFailed() || count > block.GetRemaining() / kSectionBytes) {
                LogMessage(LOG_ERROR, "Path mesh sections run past their block");
                return false;
            }
            std::vector<RegionId> sections(count);
            std::vector<bool> flags(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                sections[i].Read(block);
                flags[i] = block.ReadBool();
                // Every section must name a region the world has now, so a mesh loads only once
                // all of its regions exist.
                if (RegionById(sections[i]) == nullptr) {
                    LogMessage(LOG_ERROR, "Path mesh section %u names a region the world does not have", i);
                    return false;
                }
            }
            std::int32_t box[6];
            for (std::int32_t& v : box)
                v = block.ReadInt32();
            if (block.HasFailed()) {
                LogMessage(LOG_ERROR, "Path mesh box runs past its block");
                return false;
            }
            // The library gets the rest of the block, after the box, as its ground data.
            mesh_ = engine->LoadMesh("tok", reinterpret_cast<const char*>(block.GetData() + block.Tell()),
                                     block.GetRemaining());
            if (mesh_ == nullptr)
                return false;
            box_ = IntABBox(IntVec3(box[0], box[1], box[2]), IntVec3(box[3], box[4], box[5]));
            sections_ = std::move(sections);
            // The callbacks need mesh_, box_ and sections_ already set, so they are installed
            // last.
            InstallHeightCallbacks(flags);
            break;
        }
        case BLOCK_COLLISION:
        case BLOCK_PATHING: {
            const std::uint32_t s = block.ReadUInt32();
            // Preprocessing must follow the ground block and name one of the shapes; if the
            // library fails to read any such block, the whole load fails.
            if (mesh_ == nullptr || block.HasFailed() || s >= kNumShapes) {
                LogMessage(LOG_ERROR, "Path mesh preprocessing block %u is out of place", id);
                return false;
            }
            const char* bytes = reinterpret_cast<const char*>(block.GetData() + block.Tell());
            iShape* shape = owner_->GetShape(static_cast<int>(s));
            const bool read = id == BLOCK_COLLISION ? mesh_->LoadCollisionPreprocessing(shape, bytes, block.GetRemaining())
                                                    : mesh_->LoadPathPreprocessing(shape, bytes, block.GetRemaining());
            if (!read)
                return false;
            break;
        }
        default:
            // Blocks of later versions are skipped.
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Building

std::string PathMesh::WriteFaces(const std::vector<PathFace>& faces, std::size_t regionCount)
{
    // Each face adds its own three vertices, unshared, so face i's corners are vertices 3i, 3i+1
    // and 3i+2, as the edge starts below name them. A vertex's x and y are the world's horizontal
    // x and z, and its z is the height.
    std::string xml = "<mesh>\n<mesh3D>\n<verts>\n";
    char line[160];
    for (const PathFace& face : faces) {
        for (const Vec3& c : face.corners) {
            std::snprintf(line, sizeof line, "<vert x=\"%d\" y=\"%d\" z=\"%d\" />\n", ToMeshUnits(c.x), ToMeshUnits(c.z),
                          ToMeshUnits(c.y));
            xml += line;
        }
    }
    xml += "</verts>\n<tris>\n";
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const PathFace& face = faces[i];
        const int first = static_cast<int>(3 * i);
        xml += "<tri ";
        // Any section other than -1 goes into the face's user data, which PositionToWorld reads
        // back to find the region.
        if (face.section != -1) {
            std::snprintf(line, sizeof line, "userData=\"%d\"", face.section);
            xml += line;
        }
        // Only a section of the mesh follows a terrain.
        if (!face.gridFace && face.section >= 0 && static_cast<std::size_t>(face.section) < regionCount) {
            // This is the test BuildFromFaces uses to mark sections for height callbacks, so a
            // face's sectionID and the callbacks installed agree.
            std::snprintf(line, sizeof line, " sectionID=\"%d\"", face.section);
            xml += line;
        }
        std::snprintf(line, sizeof line, " edge0StartVert=\"%d\" edge1StartVert=\"%d\" edge2StartVert=\"%d\"", first,
                      first + 1, first + 2);
        xml += line;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t neighbour = face.neighbours[k];
            // A connection is written only toward an earlier face, so each shared edge appears
            // once: if faces 2 and 5 meet, only face 5 names face 2.
            if (neighbour == -1 || neighbour >= static_cast<std::int32_t>(i))
                continue;
            std::snprintf(line, sizeof line, " edge%dConnection=\"%d\"", k, neighbour);
            xml += line;
        }
        xml += " />\n";
    }
    xml += "</tris>\n</mesh3D>\n</mesh>\n";
    return xml;
}

bool PathMesh::BuildFromFaces(const IntABBox& box, const std::vector<Region*>& regions,
                              const std::vector<PathFace>& faces, const std::vector<OBBox>& obstacles)
{
    // Box and sections are set before the checks below, so they remain after a failed build, while
    // no mesh is held and no owner is set.
    Clear();
    box_ = box;
    for (const Region* region : regions)
        sections_.push_back(region != nullptr ? region->GetId() : RegionId());
    if (faces.empty())
        return false;
    PathFinderImpl& owner = PathFinder::Get()->GetImpl();
    iNavEngine* engine = owner.GetNavEngine();
    if (engine == nullptr)
        return false;
    const std::string xml = WriteFaces(faces, regions.size());
    mesh_ = engine->LoadMesh("xml", xml.data(), xml.size());
    if (mesh_ == nullptr)
        return false;
    owner_ = &owner;
    // Sections are marked by the same test WriteFaces uses for sectionID.
    std::vector<bool> marked(regions.size(), false);
    for (const PathFace& face : faces)
        if (!face.gridFace && face.section >= 0 && static_cast<std::size_t>(face.section) < regions.size())
            marked[face.section] = true;
    InstallHeightCallbacks(marked);

    if (!obstacles.empty()) {
        // Obstacles go into a fresh context that is burned into the mesh, making them part of the
        // ground; the movers and the context are released once burned.
        iCollisionContext* context = mesh_->NewContext();
        std::vector<iMover*> placed;
        for (const OBBox& obstacle : obstacles) {
            // Each obstacle is placed at its box origin, within 1 across and below 4 vertically;
            // an origin that cannot be placed is skipped.
            const NavPosition at = PlaceLocal(obstacle.coords.origin, 1.0f, 4.0f);
            if (!at.IsValid())
                continue;
            // The box footprint is scaled by kScale; a footprint the library refuses is logged by
            // PlaceObstacle and skipped.
            if (iMover* mover = PlaceObstacle(ObstacleFootprint::Box(obstacle, kScale), at, false)) {
                context->Add(mover);
                placed.push_back(mover);
            }
        }
        mesh_->BurnContext(context);
        for (iMover* mover : placed)
            mover->Release();
        context->Release();
    }
    // Preprocessing is generated for all the shapes after the obstacles are burned in, so it
    // reflects the final ground.
    for (int s = 0; s < kNumShapes; ++s) {
        mesh_->GenerateCollisionPreprocessing(owner.GetShape(s));
        mesh_->GeneratePathPreprocessing(owner.GetShape(s));
    }
    owner.AddHolder(this);
    // mesh_ was checked above, so a build that gets this far reports success.
    return mesh_ != nullptr;
}

void PathMesh::InstallHeightCallbacks(const std::vector<bool>& flags)
{
    if (mesh_ == nullptr) {
        LogMessage(LOG_WARNING, "Height callbacks not installed for path mesh");
        return;
    }
    // The flags are kept as given, even for regions that are missing now, so Save writes them back
    // unchanged.
    heightFlags_ = flags;
    heightCallbacks_.clear();
    const IntVec3 origin = box_.center - box_.extents;
    for (std::size_t i = 0; i < flags.size() && i < sections_.size(); ++i) {
        if (!flags[i])
            continue;
        Region* region = RegionById(sections_[i]);
        if (region == nullptr)
            continue;
        // Each callback is owned here and given the region, the scale and the box's low corner;
        // the mesh receives only its raw pointer.
        heightCallbacks_.push_back(std::make_unique<TerrainHeightCallback>(region, kScale, origin));
        mesh_->SetTerrainHeight(static_cast<int>(i), heightCallbacks_.back().get());
    }
}

// ---------------------------------------------------------------------------------------------
// Placing and converting

Vec3 PathMesh::ToLocal(const WorldVec3& point) const
{
    // Local coordinates are measured from the box's low corner: with the corner at (90,0,40) and
    // the region's offset at (100,0,50), a point at (1,2,3) in the region is local (11,2,13).
    const IntVec3 origin = box_.center - box_.extents;
    const IntVec3 offset = point.GetRegion() != nullptr ? point.GetRegion()->GetOffsetFromWorld() : IntVec3();
    return point.GetRegionPosition() + ToVec3(offset - origin);
}

NavPosition PathMesh::PlaceLocal(const Vec3& local, float horizontalRange, float maxVertical)
{
    if (mesh_ == nullptr)
        return {};
    const std::int32_t x = ToMeshUnits(local.x);
    const std::int32_t y = ToMeshUnits(local.z);
    const std::int32_t h = ToMeshUnits(local.y);
    // The floor directly under the point is tried first, searched from kPlacementRaise units above
    // its height.
    const NavPosition below = mesh_->PositionAt3D(x, y, h + kPlacementRaise);
    if (below.IsValid())
        return below;
    const std::int32_t across = ToMeshUnits(horizontalRange);
    // Then comes a search within horizontalRange whose height window widens by 1 each try: with
    // maxVertical 4, the windows are 0.01, 1.01, 2.01 and 3.01.
    for (float vertical = 0.01f; vertical < maxVertical; vertical += 1.0f) {
        const NavPosition near = mesh_->PositionNear3D(x, y, h, across, ToMeshUnits(vertical));
        if (near.IsValid())
            return near;
    }
    return {};
}

NavPosition PathMesh::Place(const WorldVec3& point, float horizontalRange, float maxVertical)
{
    if (point.GetRegion() == nullptr)
        return {};
    return PlaceLocal(ToLocal(point), horizontalRange, maxVertical);
}

Vec3 PathMesh::PositionToLocal(const NavPosition& position) const
{
    const float h = mesh_ != nullptr ? mesh_->HeightAt(position) : 0.0f;
    // A position names a whole mesh unit, and adding a half gives that unit's middle: x 12 becomes
    // 0.125.
    return Vec3((float(position.x) + 0.5f) * kScale, (h + 0.5f) * kScale, (float(position.y) + 0.5f) * kScale);
}

WorldVec3 PathMesh::OnFloor(const Vec3& local, const NavPosition& placed, Region* region) const
{
    // The local horizontal point is kept, and only the height comes from the placed position.
    return LocalToWorld(Vec3(local.x, PositionToLocal(placed).y, local.z), region);
}

WorldVec3 PathMesh::LocalToWorld(const Vec3& local, Region* region) const
{
    if (region == nullptr)
        return {};
    const IntVec3 origin = box_.center - box_.extents;
    // This is the inverse of ToLocal; a null region gives a default WorldVec3.
    return WorldVec3(region, local + ToVec3(origin - region->GetOffsetFromWorld()));
}

WorldVec3 PathMesh::PositionToWorld(const NavPosition& position) const
{
    // The region comes from the cell's user data, the section written by WriteFaces; a cell
    // without a usable section falls back to section 0.
    Region* region = mesh_ != nullptr ? SectionRegion(mesh_->GetUserData(position.cell)) : nullptr;
    if (region == nullptr)
        region = SectionRegion(0);
    return LocalToWorld(PositionToLocal(position), region);
}

bool PathMesh::Contains(const WorldVec3& point)
{
    // Any point that places within 2 across and 2 vertically counts as being on this mesh.
    return Place(point, 2.0f, 2.0f).IsValid();
}

bool PathMesh::FindFloorPosition(WorldVec3& point, float verticalRange)
{
    if (owner_ == nullptr || point.GetRegion() == nullptr)
        return false;
    // Unlike FindPath and GetFurthestPoint, this query takes the owner's lock itself.
    CriticalSectionLock lock(owner_->GetLock());
    const NavPosition at = Place(point, 0.01f, verticalRange);
    if (!at.IsValid())
        return false;
    // The point keeps its region and gets the floor position; it is left unchanged when nothing is
    // found.
    point = LocalToWorld(PositionToLocal(at), point.GetRegion());
    return true;
}

iCollisionContext* PathMesh::GetContext()
{
    // The context is made on first use and kept, so all queries share one context until Forget
    // drops it.
    if (context_ == nullptr && mesh_ != nullptr)
        context_ = mesh_->NewContext();
    return context_;
}

iMover* PathMesh::PlaceObstacle(const std::vector<std::int32_t>& footprint, const NavPosition& at, bool sphere)
{
    if (mesh_ == nullptr || owner_ == nullptr || !at.IsValid())
        return nullptr;
    iNavEngine* engine = owner_->GetNavEngine();
    // The footprint holds x,y pairs, so its size is halved for the corner count, and an odd last
    // value is ignored.
    const int count = static_cast<int>(footprint.size() / 2);
    if (engine == nullptr || !engine->IsValidShape(count, footprint.data())) {
        LogCategoryMessage(LOG_ERROR, owner_->GetLogCategory(),
                           sphere ? "PlaceObstacle (sphere) generated an invalid shape"
                                  : "PlaceObstacle generated an invalid shape");
        return nullptr;
    }
    iShape* shape = engine->NewShape(count, footprint.data());
    // The shape is released once the mover is placed, and the returned mover is the caller's to
    // release, as BuildFromFaces does.
    iMover* mover = shape != nullptr ? mesh_->PlaceMover(shape, at) : nullptr;
    if (shape != nullptr)
        shape->Release();
    return mover;
}

// ---------------------------------------------------------------------------------------------
// Queries

Path* PathMesh::FindPath(int shapeIndex, const WorldVec3& from, const WorldVec3& to, const Vec3& startDirection,
                         float sectionLength, float turnRatio1, float turnRatio2, float endSearchRadius, Vec3& miss,
                         unsigned int budget)
{
    if (mesh_ == nullptr || owner_ == nullptr)
        return nullptr;
    iShape* shape = owner_->GetShape(shapeIndex);
    if (shape == nullptr)
        return nullptr;
    if (from.GetRegion() == nullptr)
        return nullptr;
    const Vec3 fromLocal = ToLocal(from);
    // The local start is kept before placement so that later code can tell whether placement moved
    // it.
    NavPosition start = PlaceLocal(fromLocal, 2.0f, 10.0f);
    NavPosition end = Place(to, 2.0f, 10.0f);
    if (!start.IsValid() || !end.IsValid())
        return nullptr;
    if (owner_->IsDebugging()) {
        DrawDebugBox(PositionToWorld(start), kDebugPointColour);
        DrawDebugBox(PositionToWorld(end), kDebugPointColour);
    }
    // miss is how far the placed end lies from the requested target, in world terms.
    miss = PositionToWorld(end) - to;

    iCollisionContext* context = GetContext();
    // A start inside an obstacle is moved to the nearest free spot within 1.5.
    if (mesh_->CollidesAt(shape, context, start)) {
        start = mesh_->ClosestFree(shape, context, start, ToMeshUnits(1.5f));
        if (!start.IsValid()) {
            LogCategoryMessage(LOG_INFO, owner_->GetLogCategory(), "start point couldn't be found");
            return nullptr;
        }
    }
    // A clear straight line within one region skips the search and becomes a two-point Path.
    if (from.GetRegion() == to.GetRegion() && !mesh_->CollidesAlong(shape, context, start, end)) {
        // The line runs on the floor between where its ends were placed: from a point beside the
        // mesh or inside something its first stretch would cross ground the shape cannot stand
        // on, and from a point above the floor it would slope down through the air.
        const bool moved = start.x != ToMeshUnits(fromLocal.x) || start.y != ToMeshUnits(fromLocal.z);
        return new Path(shape, OnFloor(moved ? PositionToLocal(start) : fromLocal, start, from.GetRegion()),
                        OnFloor(ToLocal(to), end, to.GetRegion()), this);
    }
    if (mesh_->CollidesAt(shape, context, end)) {
        const std::int32_t radius = ToMeshUnits(endSearchRadius);
        // When the end is blocked, a search radius of zero or less gives no path.
        if (endSearchRadius / kScale <= 0.0f)
            return nullptr;
        end = mesh_->ClosestFree(shape, context, end, radius);
        if (!end.IsValid())
            return nullptr;
    }
    CountdownQuery query(budget);
    iPath* found = mesh_->ShortestPath(shape, context, start, end, &query);
    // A search that the countdown stopped is dropped, even if it returned a path.
    if (query.HasStopped() || found == nullptr) {
        if (found != nullptr)
            found->Release();
        return nullptr;
    }
    // The start direction goes in as hundredths, so (0.6, 0, 0.8) becomes 60 and 80; its y is not
    // used.
    iPath* curved = mesh_->CurvedPath(shape, context, found, static_cast<std::int32_t>(startDirection.x * 100.0f),
                                      static_cast<std::int32_t>(startDirection.z * 100.0f), ToMeshUnits(sectionLength),
                                      turnRatio1, turnRatio2);
    // The shortest path is released once curved, and the new Path keeps the curved one.
    found->Release();
    if (curved == nullptr)
        return nullptr;
    Path* path = new Path(shape, curved, this);
    if (owner_->IsDebugging() && IsMainThread())
        path->DebugRender();
    return path;
}

Path* PathMesh::FindPathToMesh(int shape, const WorldVec3& from, WorldVec3& junction, PathMesh* target,
                               const Vec3& startDirection, float sectionLength, float turnRatio1, float turnRatio2,
                               float endSearchRadius, Vec3& miss, unsigned int budget)
{
    if (mesh_ == nullptr || target == nullptr)
        return nullptr;
    Path* best = nullptr;
    const Portal* bestPortal = nullptr;
    Vec3 bestMiss;
    // Each portal whose far region is loaded and whose far choke point lies on target is tried,
    // with its own choke point on this mesh as the goal. The shortest path wins, ties keep the
    // first one found, and the others are deleted.
    for (Portal* portal : std::vector<Portal*>(portals_)) {
        const Region* region = portal->GetConnectedRegion();
        const Portal* other = portal->GetConnectedPortal();
        if (region == nullptr || !region->IsLevelLoaded() || other == nullptr)
            continue;
        if (!target->Contains(other->GetChokePoint().GetOrigin()))
            continue;
        const WorldVec3 choke = portal->GetChokePoint().GetOrigin();
        if (owner_ != nullptr && owner_->IsDebugging())
            DrawDebugBox(choke, kDebugChokeColour);
        Vec3 pathMiss;
        Path* path = FindPath(shape, from, choke, startDirection, sectionLength, turnRatio1, turnRatio2,
                              endSearchRadius, pathMiss, budget);
        if (path == nullptr)
            continue;
        if (best == nullptr || path->GetLength() < best->GetLength()) {
            delete best;
            best = path;
            bestPortal = portal;
            bestMiss = pathMiss;
        } else {
            delete path;
        }
    }
    if (best == nullptr)
        return nullptr;
    // The choke point in the region the path ends in: a portal of the neighbouring region may
    // stand on this mesh too, and the step to it must not be lost.
    const WorldVec3 end = best->GetEnd();
    WorldVec3 choke = bestPortal->GetChokePoint().GetOrigin();
    choke.MakeRelative(end.GetRegion());
    best->AddSegment(end, choke);
    // junction reports the far portal's choke point, which target was checked to contain.
    junction = bestPortal->GetConnectedPortal()->GetChokePoint().GetOrigin();
    miss = bestMiss;
    return best;
}

WorldVec3 PathMesh::GetFurthestPoint(int shapeIndex, const WorldVec3& from, const WorldVec3& to)
{
    if (mesh_ == nullptr || owner_ == nullptr)
        return {};
    iShape* shape = owner_->GetShape(shapeIndex);
    const NavPosition start = Place(from, 0.01f, 2.0f);
    if (shape == nullptr || !start.IsValid())
        return {};
    const Vec3 delta = to - from;
    const float distance = delta.Length();
    // A zero, NaN or infinite distance gives a default WorldVec3, as does every other failure
    // here.
    if (!(distance > 0.0f) || !std::isfinite(distance))
        return {};
    const Vec3 direction = delta * (1.0f / distance);
    // Candidates run from one unit short of the target back toward the start in steps of 1,
    // stopping above 1, and the first reachable one is returned. For a distance of 4.5 the tries
    // are 3.5, 2.5 and 1.5; a distance of 2 or less tries none.
    for (float t = distance - 1.0f; t > 1.0f; t -= 1.0f) {
        WorldVec3 candidate = from;
        candidate.TranslateInRegion(direction * t);
        const NavPosition at = Place(candidate, 0.01f, 0.1f);
        if (at.IsValid() && !mesh_->CollidesAlong(shape, GetContext(), start, at))
            return PositionToWorld(at);
    }
    return {};
}

bool PathMesh::SaveGroundToFile(const char* path) const
{
    if (mesh_ == nullptr || path == nullptr)
        return false;
    StringOutputStream out;
    // Only the library ground is written here, without the header, sections, box or preprocessing
    // that Save writes.
    mesh_->SaveGround("tok", out);
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(out.Bytes().data(), 1, out.Bytes().size(), file) == out.Bytes().size();
    // The result is true only when every byte was written and the file closed without error.
    return std::fclose(file) == 0 && written;
}

void PathMesh::DetachPortal(const Portal* portal)
{
    const auto it = std::find(portals_.begin(), portals_.end(), portal);
    // Only the first match is removed.
    if (it != portals_.end())
        portals_.erase(it);
}

bool PathMesh::HasPortal(const Portal* portal) const
{
    return std::find(portals_.begin(), portals_.end(), portal) != portals_.end();
}

void PathMesh::RegisterPath(Path* path)
{
    // A path registered twice is held only once.
    if (std::find(paths_.begin(), paths_.end(), path) == paths_.end())
        paths_.push_back(path);
}

void PathMesh::UnregisterPath(const Path* path)
{
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
}

} // namespace GAME
