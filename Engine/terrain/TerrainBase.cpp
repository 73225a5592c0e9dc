/*
 * Implements the shared part of every terrain kind. It cuts the sample grid into blocks, files the
 * blocks, tiles and plugs in one Space tree, and routes ray, collision, grass and device-reset
 * calls through that tree to the objects. A set of objects whose render data is loaded is kept
 * beside the tree, and objects not drawn recently are unloaded from it. A kind must set the sample
 * counts before ConstructBlocks runs. Tiles and plugs must leave the tree before it is destroyed,
 * which the destructor and Unload both do.
 */
#include "terrain/TerrainBase.h"

#include "core/math/Geometry.h"
#include "core/math/MathUtil.h"
#include "core/math/Vec2.h"
#include "entities/Entity.h"
#include "entities/PhysicsGrassWind.h"
#include "terrain/TerrainBlock.h"
#include "terrain/TerrainPlug.h"
#include "terrain/TerrainTile.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// A box that reaches every height.
constexpr float kAllHeights = 1e30f;

} // namespace

TerrainBase::TerrainBase(TerrainBaseType type, Region* region) : type_(type), region_(region) {}

TerrainBase::~TerrainBase()
{
    // This runs before the members are destroyed, so every plug is deleted and every tile detached
    // while space_ still exists.
    ReleasePlacedObjects();
}

TerrainBlock* TerrainBase::GetBlock(unsigned int bx, unsigned int by) const
{
    if (blocks_ == nullptr || bx >= blocksX_ || by >= blocksY_)
        return nullptr;
    // Blocks are stored row by row: with 3 blocks across, block (1, 2) is element 2 * 3 + 1 = 7.
    return &blocks_[std::size_t(by) * blocksX_ + bx];
}

ABBox TerrainBase::GetBoundingBox() const
{
    // Without a tree the box spans Y 0..24.
    float centerY = 12.0f;
    float halfY = 12.0f;
    if (space_ != nullptr) {
        centerY = space_->GetRoot().GetCenter().y;
        halfY = space_->GetRoot().GetHalfExtents().y;
    }
    // Samples are one unit apart, so 10 samples span X 0..9: the half width and the centre are
    // both 4.5.
    const float halfX = (float(numXSamples_) - 1.0f) * 0.5f;
    const float halfZ = (float(numYSamples_) - 1.0f) * 0.5f;
    return ABBox(Vec3(halfX, centerY, halfZ), Vec3(halfX, halfY, halfZ));
}

void TerrainBase::InitializeBlocks(bool withMapGeometry)
{
    if (withMapGeometry)
        CreateMapGeometry();
    ConstructBlocks();
}

void TerrainBase::ConstructBlocks()
{
    // Objects already placed (tiles of a terrain being rebuilt) move to the new tree.
    std::vector<TerrainObject*> placed;
    // The old blocks leave the tree first, so GetAllObjects then returns only the tiles and plugs
    // that must survive the rebuild.
    if (space_ != nullptr) {
        for (unsigned int i = 0; i < blocksX_ * blocksY_; ++i)
            RemoveObjectFromSpace(&blocks_[i]);
        space_->GetAllObjects(placed);
        for (TerrainObject* object : placed)
            space_->RemoveObject(object);
    }
    // The set must drop the old blocks before their array is freed, or it would keep dangling
    // pointers.
    for (unsigned int i = 0; i < blocksX_ * blocksY_; ++i)
        loaded_.erase(&blocks_[i]);
    blocks_.reset();

    // n samples make n - 1 cells, and (n + 7) / 9 rounds (n - 1) / 9 up. For example, 20 samples
    // make 19 cells and 3 blocks, while 1 sample makes no block.
    blocksX_ = (numXSamples_ + 7) / kBlockCells;
    blocksY_ = (numYSamples_ + 7) / kBlockCells;
    if (blocksX_ > 0 && blocksY_ > 0)
        blocks_ = std::make_unique<TerrainBlock[]>(std::size_t(blocksX_) * blocksY_);
    else
        blocksX_ = blocksY_ = 0;
    for (unsigned int by = 0; by < blocksY_; ++by) {
        for (unsigned int bx = 0; bx < blocksX_; ++bx) {
            // The last block in a row may be partial: with 20 samples, block 2 gets min(10, 20 -
            // 18) = 2 samples.
            const unsigned int samplesX = std::min(kBlockCells + 1, numXSamples_ - kBlockCells * bx);
            const unsigned int samplesY = std::min(kBlockCells + 1, numYSamples_ - kBlockCells * by);
            blocks_[std::size_t(by) * blocksX_ + bx].Initialize(this, bx, by, samplesX, samplesY);
        }
    }

    // The tree is a square whose side is 9 times a power of two: 3 x 2 blocks give 9 * 4 = 36,
    // with its centre at (18, 18).
    const float side = float(kBlockCells * NextPowerOfTwo(std::max(blocksX_, blocksY_)));
    space_ = std::make_unique<ObjectSpace>(Vec2(side * 0.5f, side * 0.5f), Vec2(side * 0.5f, side * 0.5f));
    for (unsigned int i = 0; i < blocksX_ * blocksY_; ++i)
        space_->AddObject(&blocks_[i]);
    // Placed objects are filed again only after every block is in the new tree.
    for (TerrainObject* object : placed)
        space_->AddObject(object);
}

// Only the blocks go; the tree and the tiles and plugs in it stay.
void TerrainBase::DestroyTerrainBlocks()
{
    for (unsigned int i = 0; i < blocksX_ * blocksY_; ++i) {
        RemoveObjectFromSpace(&blocks_[i]);
        loaded_.erase(&blocks_[i]);
    }
    blocks_.reset();
    blocksX_ = blocksY_ = 0;
    DestroyMapGeometry();
}

void TerrainBase::AddObjectToSpace(TerrainObject* object)
{
    if (space_ != nullptr && object != nullptr)
        space_->AddObject(object);
}

void TerrainBase::RemoveObjectFromSpace(TerrainObject* object)
{
    if (space_ != nullptr && object != nullptr)
        space_->RemoveObject(object);
}

void TerrainBase::UpdateObjectInSpace(TerrainObject* object)
{
    if (space_ != nullptr && object != nullptr)
        space_->UpdateObject(object);
}

void TerrainBase::GetObjectsInBox(std::vector<TerrainObject*>& objects, const ABBox& box) const
{
    if (space_ != nullptr)
        space_->GetObjectsInBox(objects, box);
}

void TerrainBase::GetAllObjects(std::vector<TerrainObject*>& objects) const
{
    if (space_ != nullptr)
        space_->GetAllObjects(objects);
}

void TerrainBase::GetObjectsInFrustum(std::vector<TerrainObject*>& objects, const Frustum* frusta, unsigned int count,
                                      std::vector<bool>* firstFlags) const
{
    if (space_ != nullptr && frusta != nullptr)
        space_->GetObjectsInFrustum(objects, frusta, count, false, firstFlags);
}

void TerrainBase::AddLoadedObject(TerrainObject* object)
{
    if (object != nullptr)
        loaded_.insert(object);
}

void TerrainBase::UnloadObject(TerrainObject* object)
{
    if (object == nullptr)
        return;
    // The object leaves the set before it unloads, so nothing it asks of the terrain meanwhile
    // finds it still listed.
    loaded_.erase(object);
    object->Unload();
}

void TerrainBase::DeletePlug(TerrainPlug* plug)
{
    if (plug == nullptr)
        return;
    // The plug leaves the tree and the set before it is deleted, so neither keeps a dangling
    // pointer.
    RemoveObjectFromSpace(plug);
    loaded_.erase(plug);
    delete plug;
}

void TerrainBase::UnloadOldObjects()
{
    UnloadOldObjects(TerrainObject::GetCurrentFrame());
}

void TerrainBase::UnloadOldObjects(unsigned int now)
{
    // Erasing goes through the returned iterator so the loop stays valid.
    for (auto it = loaded_.begin(); it != loaded_.end();) {
        TerrainObject* object = *it;
        // The signed difference keeps a frame counter that wrapped from unloading everything.
        if (static_cast<int>(now - object->GetLastFrameUsed()) >= kUnloadAfterFrames) {
            // With now = 100, an object last used at 89 (difference 11) is unloaded and one used
            // at 90 is kept. With now = 5 and a last use of 0xFFFFFFFE, the difference is 7, so
            // the object is kept.
            it = loaded_.erase(it);
            object->Unload();
        } else {
            ++it;
        }
    }
}

void TerrainBase::UnloadLoadedObjects()
{
    // Unloading may ask the terrain for things, but never adds to the set.
    const std::set<TerrainObject*> loaded = std::move(loaded_);
    // A moved-from set is valid but in an unspecified state; clearing it makes it surely empty.
    loaded_.clear();
    for (TerrainObject* object : loaded)
        object->Unload();
}

void TerrainBase::UpdateObjects(const Frustum* frusta, unsigned int count, int ms)
{
    std::vector<TerrainObject*> objects;
    GetObjectsInFrustum(objects, frusta, count, nullptr);
    for (TerrainObject* object : objects)
        object->Update(this, ms);
}

TerrainTile* TerrainBase::CreateTile(const Coords& coords, const GraphicsMesh* mesh)
{
    // The unique_ptr frees the tile if filing it throws; after filing, the caller owns it.
    auto tile = std::make_unique<TerrainTile>(this, coords, mesh);
    AddTile(tile.get());
    return tile.release();
}

void TerrainBase::DestroyTile(TerrainTile* tile)
{
    if (tile == nullptr)
        return;
    RemoveTile(tile);
    delete tile;
}

void TerrainBase::MoveTile(TerrainTile* tile, const Coords& coords)
{
    if (tile == nullptr)
        return;
    // The tile leaves first, so the area at its old place is dirtied and its attachment is decided
    // again at the new coordinates.
    RemoveTile(tile);
    tile->SetCoords(coords);
    AddTile(tile);
}

void TerrainBase::AddTile(TerrainTile* tile)
{
    if (tile == nullptr)
        return;
    const bool attached = !IsTileOverlapping(tile);
    tile->SetAttached(attached);
    // A tile that is not attached is still filed in the tree, so queries still reach it.
    AddObjectToSpace(tile);
    if (attached)
        AddTileDirtyRects(tile);
    tile->UpdateLayers();
}

void TerrainBase::RemoveTile(TerrainTile* tile)
{
    if (tile == nullptr)
        return;
    // Only an attached tile blended into the ground, so only it dirties the area it leaves.
    if (tile->IsAttached())
        AddTileDirtyRects(tile);
    // A tile that was never filed is not removed.
    if (tile->IsInSpace())
        RemoveObjectFromSpace(tile);
    tile->SetAttached(false);
}

void TerrainBase::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    // These defaults are the answer when there is no tree.
    hit.distance = Infinity;
    hit.surface = PHYSICS_SURFACE_OTHER;
    if (space_ != nullptr)
        space_->GetIntersection(ray, hit, surface);
}

void TerrainBase::GetIntersection(const Ray&, int, int, int, int, Intersection& hit, int&, int&) const
{
    // The base has no cells, so it reports a miss and leaves hitX and hitY as they were.
    hit.distance = Infinity;
}

int TerrainBase::GatherContacts(const OBBox& box, const ABBox& bounds, CollisionContact* contacts, int max,
                                PhysicsSurface surface) const
{
    if (space_ == nullptr || contacts == nullptr || max <= 0)
        return 0;
    std::vector<TerrainObject*> objects;
    space_->GetObjectsInBox(objects, bounds);
    int count = 0;
    for (const TerrainObject* object : objects) {
        if (count >= max)
            break;
        // Each object writes after the contacts already found, into the room left: with max 8 and
        // 3 written so far, the next object gets contacts + 3 and a limit of 5.
        count += object->FindCollisions(this, box, contacts + count, max - count, surface);
    }
    return count;
}

int TerrainBase::FindCollisions(const Entity* entity, CollisionContact* contacts, int max, const Region* region,
                                PhysicsSurface surface) const
{
    OBBox proxy;
    if (entity == nullptr || region == nullptr || !entity->GetCollisionProxy(proxy))
        return 0;
    // The offset is where the entity's region's origin lies in `region`. Moving both the proxy and
    // its bounds by it puts them in the terrain's coordinates.
    const Vec3 offset = region->GetRelativePosition(WorldVec3(entity->GetRegion(), Vec3()));
    ABBox bounds = entity->GetRegionBoundingBox();
    bounds.center += offset;
    proxy.coords.origin += offset;
    return GatherContacts(proxy, bounds, contacts, max, surface);
}

int TerrainBase::FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const
{
    // The tree is searched with the box's axis-aligned bounds, and each object found then tests
    // the oriented box itself.
    return GatherContacts(box, ABBox::FromOBBox(box), contacts, max, surface);
}

void TerrainBase::FindCollisions(std::vector<CollisionBox>& boxes, const ABBox& area, PhysicsSurface surface) const
{
    if (space_ == nullptr)
        return;
    std::vector<TerrainObject*> objects;
    space_->GetObjectsInBox(objects, area);
    for (const TerrainObject* object : objects)
        object->FindCollisions(this, boxes, surface);
}

void TerrainBase::ReleasePlacedObjects()
{
    if (space_ == nullptr)
        return;
    std::vector<TerrainObject*> objects;
    space_->GetAllObjects(objects);
    for (TerrainObject* object : objects) {
        // Objects that are neither tiles nor plugs, the blocks, stay in the tree.
        if (object->IsA(TerrainTile::classInfo)) {
            // The tile's entity deletes it later; it must not point into a tree that is gone.
            space_->RemoveObject(object);
            static_cast<TerrainTile*>(object)->SetAttached(false);
        } else if (object->IsA(TerrainPlug::classInfo)) {
            // Plugs are the terrain's own.
            space_->RemoveObject(object);
            loaded_.erase(object);
            delete static_cast<TerrainPlug*>(object);
        }
    }
}

void TerrainBase::DisplaceGrass(float x, float z, float radius, float strength)
{
    std::vector<TerrainObject*> objects;
    // The query box is a square of side 2 * radius over every height, so objects are picked by X
    // and Z alone.
    GetObjectsInBox(objects, ABBox(Vec3(x, 0.0f, z), Vec3(radius, kAllHeights, radius)));
    for (TerrainObject* object : objects)
        object->DisplaceGrass(x, z, radius, strength);
}

void TerrainBase::CreateGrassWind(const PhysicsGrassWind& wind)
{
    std::vector<TerrainObject*> objects;
    GetObjectsInBox(objects, ABBox(Vec3(wind.centerX, 0.0f, wind.centerZ), Vec3(wind.radius, kAllHeights, wind.radius)));
    for (TerrainObject* object : objects)
        object->CreateGrassWind(wind);
}

void TerrainBase::RemoveGrassWind()
{
    std::vector<TerrainObject*> objects;
    GetAllObjects(objects);
    for (TerrainObject* object : objects)
        object->RemoveGrassWind();
}

void TerrainBase::Unload()
{
    // The loaded set is emptied first, so render data is released while every object it names
    // still exists.
    UnloadLoadedObjects();
    ReleasePlacedObjects();
    space_.reset();
    blocks_.reset();
    blocksX_ = blocksY_ = 0;
    numXSamples_ = numYSamples_ = 0;
}

void TerrainBase::PreDeviceReset()
{
    std::vector<TerrainObject*> objects;
    GetAllObjects(objects);
    for (TerrainObject* object : objects)
        object->PreDeviceReset();
}

void TerrainBase::PostDeviceReset()
{
    std::vector<TerrainObject*> objects;
    GetAllObjects(objects);
    for (TerrainObject* object : objects)
        object->PostDeviceReset();
}

bool TerrainBase::IsPointInFace(const IntersectionFace& face, const Vec3& p)
{
    // Project onto the two axes other than the normal's dominant one.
    const auto project = [axis = face.plane.normal.GetDominantAxis()](const Vec3& v) {
        switch (axis) {
        case 0:
            return Vec2(v.z, v.y);
        case 1:
            return Vec2(v.z, v.x);
        default:
            return Vec2(v.x, v.y);
        }
    };
    const Vec2 a = project(face.a);
    const Vec2 e0 = project(face.b) - a;
    const Vec2 e1 = project(face.c) - a;
    const Vec2 d = project(p) - a;
    // s and t are the point's weights along edges b - a and c - a. For a = (0,0), b = (1,0), c =
    // (0,1), point (0.25, 0.25) gives s = t = 0.25, which is inside; point (1, 1) gives s + t = 2,
    // which is outside.
    const float inverse = 1.0f / (e0.x * e1.y - e0.y * e1.x);
    const float s = (d.x * e1.y - d.y * e1.x) * inverse;
    const float t = (e0.x * d.y - e0.y * d.x) * inverse;
    // A face without area gives NaN here, and NaN is never inside.
    return s >= 0.0f && t >= 0.0f && 1.0f - (s + t) >= 0.0f;
}

float TerrainBase::GetFaceIntersection(const IntersectionFace& face, const Ray& ray)
{
    Vec3 point;
    const float t = IntersectRayPlane(ray.origin, ray.direction, face.plane, point);
    // Only a finite distance is tested, and the point at that distance must fall inside the
    // triangle.
    if (t < Infinity && IsPointInFace(face, ray.GetPoint(t)))
        return t;
    return Infinity;
}

bool TerrainBase::IsTileNearBorder(const TerrainTile* tile) const
{
    if (tile == nullptr)
        return false;
    const ABBox terrain = GetBoundingBox();
    const ABBox& box = tile->GetBoundingBox();
    const Vec3 terrainLow = terrain.center - terrain.extents;
    const Vec3 terrainHigh = terrain.center + terrain.extents;
    const Vec3 low = box.center - box.extents;
    const Vec3 high = box.center + box.extents;
    // The edges count as near. With the terrain's low X at 0 and a margin of 2, a tile whose low X
    // is 2 is near the border, but one at 2.5 is not.
    return terrainLow.x + kTileBorderMargin >= low.x || terrainLow.z + kTileBorderMargin >= low.z ||
           terrainHigh.x - kTileBorderMargin <= high.x || terrainHigh.z - kTileBorderMargin <= high.z;
}

} // namespace GAME
