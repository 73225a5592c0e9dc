/*
 * Keeps a region's water: layers, river paths and wave sets, each held in a fixed table of owned
 * slots, with a count that bounds the slots in use. These objects put their elements into a shared
 * spatial space and draw with the device's index buffers, shaders and textures. Initialize must
 * run first; it sizes the block grid and creates the space and device resources, and adding or
 * loading refuses to work without it. Each frame, Update advances waves and ripples and AddToScene
 * hands the render interface and ripple set to the renderer. Ray queries over layers and paths
 * answer intersection, surface and collision questions, and Save and Load write and read one chunk
 * holding a header, then type records, layers, paths and wave sets in that order.
 */
#include "terrain/water/Water.h"

#include "core/Engine.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "data/database/LoadTable.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/effects/EffectEntity.h"
#include "entities/Entity.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/lighting/GraphicsReflectionManager.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "terrain/water/WaterBlock.h"
#include "terrain/water/WaterLayer.h"
#include "terrain/water/WaterPath.h"
#include "terrain/water/WaterType.h"
#include "terrain/water/WaterTypeManager.h"
#include "terrain/water/WaterWaveSegment.h"
#include "terrain/water/WaterWaveSet.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <limits>

namespace GAME {

namespace {

// The least bytes of a water type record: 15 numbers and three string lengths.
constexpr std::size_t kMinTypeRecordBytes = 72;

// The texture file for each waves texture, paired by index with the style name on the next line;
// entries 0 and 2 share a style.
constexpr const char* kWavesTextureFiles[Water::kNumWavesTextures] = {
    "Effects/Waves/Wake.tex", "Effects/Waves/Bump.tex", "Effects/Waves/ShoreWave.tex"};
// The constructor turns these into Names once, so GetWavesStyle returns stored Names and builds
// none.
constexpr const char* kWavesStyleNames[Water::kNumWavesTextures] = {"blendStyle", "bumpStyle", "blendStyle"};

// Returns null when there is no engine; callers then skip every graphics call.
GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// A 16-bit index buffer of `count` indices filled by `fill(indices)`; null, with the warning
// logged, when the device refuses it.
template <class Fill>
RenderIndexBuffer* CreateIndexBuffer(RenderDevice& device, unsigned int count, Fill fill, const char* failure)
{
    // Each index is 2 bytes, which matches the uint16_t pointer that Lock returns below.
    RenderIndexBuffer* buffer = device.CreateIndexBuffer(count, 2);
    if (buffer == nullptr) {
        LogMessage(LOG_WARNING, "%s", failure);
        return nullptr;
    }
    std::uint16_t* indices = buffer->Lock();
    // A buffer that cannot be locked is destroyed here, so the caller gets either a filled buffer
    // or null and never a half-made one.
    if (indices == nullptr) {
        LogMessage(LOG_WARNING, "%s", failure);
        device.DestroyIndexBuffer(buffer);
        return nullptr;
    }
    // The fill callback writes all `count` indices into the locked memory before Unlock.
    fill(indices);
    buffer->Unlock();
    return buffer;
}

// The lowest empty slot below the limit, or the limit when the count has reached it or every slot
// below it is taken.
template <class Table>
unsigned int FindEmptySlot(const Table& table, unsigned int count)
{
    // When the count has reached the table size every slot is taken, and the size returned tells
    // the caller the table is full.
    if (count >= table.size())
        return static_cast<unsigned int>(table.size());
    // The search runs over the whole table, so a hole below the count is reused first. For
    // example, with a table of 8, a count of 3 and slots 0 to 2 filled, it returns 3.
    const auto slot = std::find(table.begin(), table.end(), nullptr);
    return static_cast<unsigned int>(slot - table.begin());
}

// Empties the slot of the object (when it holds it) and lowers the count when it was the last.
template <class Table, class T>
void EmptySlot(Table& table, unsigned int& count, const T* object)
{
    // The object's own index locates its slot; an object that is not the one stored there is left
    // untouched.
    const unsigned int slot = object->GetIndex();
    if (slot >= table.size() || table[slot].get() != object)
        return;
    table[slot].reset();
    // The count drops by one only. With slots 0 and 2 filled and a count of 3, emptying slot 2
    // leaves a count of 2 while slot 1 stays empty, so the count bounds the used slots but does
    // not tally them, and every loop must skip null slots.
    if (count > 0 && slot == count - 1)
        --count;
}

} // namespace

// Only the waves style Names are set up here; the device, buffers and space wait for Initialize.
Water::Water(Region* region) : region_(region), renderInterface_(*this), rippleSet_(random_)
{
    for (unsigned int i = 0; i < kNumWavesTextures; ++i)
        wavesStyles_[i] = Name::Create(kWavesStyleNames[i]);
}

Water::~Water()
{
    // Teardown order: the objects, space, buffers, shaders and textures first, then the ripple
    // buffers, then the render interface.
    ReleaseDeviceResources();
    rippleSet_.ReleaseBuffers();
    renderInterface_.Destroy();
}

// Resets every slot, including any above the counts, then zeroes the counts.
void Water::DestroyObjects()
{
    for (auto& layer : layers_)
        layer.reset();
    for (auto& path : paths_)
        path.reset();
    for (auto& waveSet : waveSets_)
        waveSet.reset();
    numLayers_ = 0;
    numPaths_ = 0;
    numWaveSets_ = 0;
}

void Water::ReleaseIndexBuffers()
{
    // Buffers are destroyed only through the device that made them; without a device the pointers
    // are simply cleared.
    if (device_ != nullptr) {
        if (blockIndexBuffer_ != nullptr)
            device_->DestroyIndexBuffer(blockIndexBuffer_);
        if (wavesIndexBuffer_ != nullptr)
            device_->DestroyIndexBuffer(wavesIndexBuffer_);
    }
    blockIndexBuffer_ = nullptr;
    wavesIndexBuffer_ = nullptr;
}

void Water::CreateIndexBuffers()
{
    // Any old buffers are destroyed first, so repeated calls, such as after a device reset,
    // replace them rather than pile them up.
    ReleaseIndexBuffers();
    if (device_ == nullptr)
        return;
    // Each of the two buffers ends up null, with a warning logged, if the device refuses it, and
    // the other is still attempted.
    blockIndexBuffer_ = CreateIndexBuffer(
        *device_, kBlockIndexCount, [](std::uint16_t* indices) { WaterBlock::FillStripIndices(indices, kBlockIndexCount); },
        "Unable to create index Buffer for water.");
    wavesIndexBuffer_ = CreateIndexBuffer(*device_, WaterWaveSegment::kIndexCount, WaterWaveSegment::FillIndices,
                                          "Unable to create index buffer for waves.");
}

void Water::ReleaseDeviceResources()
{
    // The objects' elements live in the space and hold buffers of the device: they go first.
    DestroyObjects();
    // The space goes after the objects because their elements live in it.
    space_.reset();
    ReleaseIndexBuffers();
    // Shaders and textures are unloaded only while the graphics engine exists, but the pointers
    // are cleared below either way.
    if (GraphicsEngine* graphics = Graphics()) {
        graphics->UnloadShader2(wavesShader_);
        graphics->UnloadShader2(waterShader_);
        for (const GraphicsTexture*& texture : wavesTextures_) {
            if (texture != nullptr)
                graphics->UnloadTexture(texture);
        }
    }
    wavesShader_ = nullptr;
    waterShader_ = nullptr;
    wavesTextures_.fill(nullptr);
    renderInterface_.Destroy();
}

void Water::Initialize(unsigned int sizeX, unsigned int sizeZ, const TerrainBase* terrain, const GridRegion* grid)
{
    // The terrain and grid are stored even when no device is available and the call returns early.
    terrain_ = terrain;
    grid_ = grid;
    GraphicsEngine* graphics = Graphics();
    RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    if (device == nullptr)
        return;
    // Re-initializing drops every existing layer, path and wave set along with the device
    // resources.
    ReleaseDeviceResources();
    rippleSet_.ReleaseBuffers();
    device_ = device;
    renderInterface_.Initialize(device_);
    rippleSet_.Initialize(device_);

    sizeX_ = sizeX;
    sizeZ_ = sizeZ;
    // Rounds up in 64 bits so a size near the unsigned limit cannot wrap. A size of three blocks
    // plus one cell gives four blocks.
    blocksX_ = static_cast<unsigned int>((std::uint64_t(sizeX) + kBlockCells - 1) / kBlockCells);
    blocksZ_ = static_cast<unsigned int>((std::uint64_t(sizeZ) + kBlockCells - 1) / kBlockCells);
    blockSize_ = kBlockSize;

    // The space is a square centred on the region's middle with half the longer side as its
    // half-extent, so it covers both axes. A 256 by 128 region gives centre (128, 64) and
    // half-extents (128, 128).
    const float half = float(std::max(sizeX, sizeZ)) * 0.5f;
    space_ = std::make_unique<Space<WaterElement>>(Vec2(float(sizeX) * 0.5f, float(sizeZ) * 0.5f), Vec2(half, half));
    CreateIndexBuffers();
    rippleSet_.CreateBuffers();
    LoadSplashEffects();

    for (unsigned int i = 0; i < kNumWavesTextures; ++i)
        wavesTextures_[i] = graphics->LoadTexture(kWavesTextureFiles[i]);
    wavesShader_ = graphics->LoadShader2(kWavesShaderFile);
    waterShader_ = graphics->LoadShader2(kWaterShaderFile);
}

// A missing table leaves the effect names as they were. Absent keys read as empty names, which
// CreateSplash skips.
void Water::LoadSplashEffects()
{
    const LoadTable* table = ObjectManager::Get()->LoadTableFile(kInteractionRecord);
    if (table == nullptr)
        return;
    wakeSplashEffect_ = table->GetValue("WakeSplashEffect", "");
    objectSplashEffect_ = table->GetValue("ObjectSplashEffect", "");
    bodySplashEffect_ = table->GetValue("BodySplashEffect", "");
}

const Name& Water::GetWavesStyle(unsigned int i) const
{
    static const Name none;
    return i < kNumWavesTextures ? wavesStyles_[i] : none;
}

// ---------------------------------------------------------------------------------------------
// Frame

void Water::Update(int milliseconds)
{
    // A zero or negative step skips both waves and ripples.
    if (milliseconds <= 0)
        return;
    for (unsigned int i = 0; i < numWaveSets_; ++i) {
        if (waveSets_[i] != nullptr)
            waveSets_[i]->UpdateWaves(milliseconds);
    }
    rippleSet_.Update(milliseconds);
}

void Water::AddToScene(GraphicsSceneRenderer& renderer, const Frustum& frustum)
{
    if (region_ == nullptr || !renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_WATER))
        return;
    // Water types are refreshed on each scene add, so edits to a type reach its objects before
    // they are drawn.
    UpdateWaterTypes();
    // When the render interface's Update returns false, neither it nor the ripples are added this
    // frame.
    if (!renderInterface_.Update(region_->GetOffsetFromWorld(), frustum))
        return;
    renderer.AddRenderable(&renderInterface_, region_);
    renderer.AddRenderable(&rippleSet_, region_);
}

void Water::AddReflectionPlanes(GraphicsReflectionManager& manager, Region* region, const Frustum& frustum) const
{
    // Every layer's and path's reflection surface is reset before the early return, so each call
    // starts from reset surfaces even when nothing is gathered.
    for (unsigned int i = 0; i < numLayers_; ++i) {
        if (layers_[i] != nullptr)
            layers_[i]->ResetReflectionSurface();
    }
    for (unsigned int i = 0; i < numPaths_; ++i) {
        if (paths_[i] != nullptr)
            paths_[i]->ResetReflectionSurface();
    }
    if (space_ == nullptr || frustum.planes.empty())
        return;
    std::vector<WaterElement*> elements;
    space_->GetObjectsInFrustum(elements, &frustum, 1, true, nullptr);
    std::vector<const GraphicsReflectionPlane*> added;
    for (const WaterElement* element : elements) {
        GraphicsReflectionPlane* plane = element->GetReflectionPlane();
        if (plane == nullptr)
            continue; // wave segments reflect nothing
        // Several elements can share one plane. The list registers each plane with the manager
        // once, while every element still widens that plane's bounds below.
        if (std::find(added.begin(), added.end(), plane) == added.end()) {
            // The plane is tagged with the caller's region only when it is first registered.
            plane->region = region;
            added.push_back(plane);
            manager.AddReflectionPlane(*plane);
        }
        manager.UpdatePlaneElementBounds(plane, element->GetBoundingBox());
    }
}

void Water::PreDeviceReset()
{
    // Everything built on the device is dropped: shared index buffers, per-object geometry and
    // reflection surfaces, then ripple buffers. PostDeviceReset rebuilds them in the same order.
    ReleaseIndexBuffers();
    for (unsigned int i = 0; i < numLayers_; ++i) {
        if (layers_[i] != nullptr) {
            layers_[i]->DestroyBlockGeometry();
            layers_[i]->ResetReflectionSurface();
        }
    }
    for (unsigned int i = 0; i < numPaths_; ++i) {
        if (paths_[i] != nullptr) {
            paths_[i]->DestroySegmentGeometry();
            paths_[i]->ResetReflectionSurface();
        }
    }
    for (unsigned int i = 0; i < numWaveSets_; ++i) {
        if (waveSets_[i] != nullptr)
            waveSets_[i]->DestroySegmentGeometry();
    }
    rippleSet_.ReleaseBuffers();
}

void Water::PostDeviceReset()
{
    CreateIndexBuffers();
    for (unsigned int i = 0; i < numLayers_; ++i) {
        if (layers_[i] != nullptr)
            layers_[i]->ConstructBlockGeometry();
    }
    for (unsigned int i = 0; i < numPaths_; ++i) {
        if (paths_[i] != nullptr)
            paths_[i]->ConstructSegmentGeometry();
    }
    for (unsigned int i = 0; i < numWaveSets_; ++i) {
        if (waveSets_[i] != nullptr)
            waveSets_[i]->ConstructSegmentGeometry();
    }
    rippleSet_.CreateBuffers();
}

void Water::LogInfo() const
{
    LogMessage(LOG_INFO, "   size: (%u, %u)", sizeX_, sizeZ_);
    LogMessage(LOG_INFO, "   numBlocks: (%u, %u)", blocksX_, blocksZ_);
    LogMessage(LOG_INFO, "   numLayers: %u", numLayers_);
    LogMessage(LOG_INFO, "   numPaths: %u", numPaths_);
}

// ---------------------------------------------------------------------------------------------
// Queries

bool Water::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    // The hit starts as a miss, so a false return leaves an infinite distance and a zero point.
    hit.distance = Infinity;
    hit.point = Vec3();
    // Unwalkable and water surfaces are not stopped by water.
    if (surface == PHYSICS_SURFACE_UNWALKABLE || surface == PHYSICS_SURFACE_WATER)
        return false;
    const auto take = [&](float distance) {
        // Keeps only a nearer hit; the negated test also rejects a NaN distance. Each object is
        // also given the current best as its limit.
        if (!(distance < hit.distance))
            return;
        hit.distance = distance;
        hit.point = ray.GetPoint(distance);
        hit.surface = PHYSICS_SURFACE_WATER;
    };
    for (unsigned int i = 0; i < numLayers_; ++i) {
        if (layers_[i] != nullptr)
            take(layers_[i]->RayIntersection(ray, hit.distance));
    }
    for (unsigned int i = 0; i < numPaths_; ++i) {
        if (paths_[i] == nullptr)
            continue;
        // A path's segment and curve parameter are not needed for a plain hit and are dropped.
        unsigned int segment = 0;
        float t = 0.0f;
        take(paths_[i]->RayIntersection(ray, hit.distance, segment, t));
    }
    return hit.distance < Infinity;
}

bool Water::GetWaterPointInfo(const Vec3& point, Vec3& surfacePoint, Vec3& surfaceVelocity) const
{
    surfacePoint = Vec3();
    surfaceVelocity = Vec3();
    // The ray points straight up, so only water at or above the point is found.
    const Ray up(point, Vec3(0.0f, 1.0f, 0.0f));
    float best = Infinity;
    const WaterLayer* layer = nullptr;
    const WaterPath* path = nullptr;
    unsigned int pathSegment = 0;
    float pathT = 0.0f;
    for (unsigned int i = 0; i < numLayers_; ++i) {
        if (layers_[i] == nullptr)
            continue;
        const float distance = layers_[i]->RayIntersection(up, best);
        if (distance < best) {
            best = distance;
            layer = layers_[i].get();
        }
    }
    for (unsigned int i = 0; i < numPaths_; ++i) {
        if (paths_[i] == nullptr)
            continue;
        unsigned int segment = 0;
        float t = 0.0f;
        const float distance = paths_[i]->RayIntersection(up, best, segment, t);
        if (distance < best) {
            best = distance;
            path = paths_[i].get();
            pathSegment = segment;
            pathT = t;
            // A nearer path clears any layer found earlier, so only the nearest object supplies
            // the velocity.
            layer = nullptr;
        }
    }
    if (!(best < Infinity))
        return false;
    surfacePoint = up.GetPoint(best);
    // A layer gives its velocity directly; a path needs the segment and parameter where the ray
    // met it.
    if (layer != nullptr)
        layer->CalcSurfaceVelocity(surfaceVelocity);
    else
        path->CalcSurfaceVelocity(pathSegment, pathT, surfaceVelocity);
    return true;
}

int Water::FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface surface) const
{
    if (contacts == nullptr || max < 1 || surface == PHYSICS_SURFACE_UNWALKABLE || surface == PHYSICS_SURFACE_WATER)
        return 0;
    // The ray starts at the bottom centre of the box's axis-aligned bounds and points up.
    const ABBox bounds = ABBox::FromOBBox(box);
    const Ray up(Vec3(bounds.center.x, bounds.center.y - bounds.extents.y, bounds.center.z), Vec3(0.0f, 1.0f, 0.0f));
    Intersection hit;
    // The caller's surface was filtered above, so a neutral surface is passed here to keep
    // GetIntersection from rejecting it.
    if (!GetIntersection(up, hit, PHYSICS_SURFACE_OTHER))
        return 0;
    // A surface at or above the top of the bounds holds the box under water: no contact.
    if (2.0f * bounds.extents.y <= hit.distance)
        return 0;
    // The depth is the distance from the bounds' bottom up to the surface. With a half-height of 1
    // and water 0.5 above the bottom, the box is 0.5 deep, with one upward contact at the surface
    // point.
    contacts[0] = CollisionContact();
    contacts[0].position = hit.point;
    contacts[0].normal = Vec3(0.0f, 1.0f, 0.0f);
    contacts[0].depth = hit.distance;
    contacts[0].surface = PHYSICS_SURFACE_WATER;
    return 1;
}

int Water::FindCollisions(const Entity* entity, CollisionContact* contacts, int max, PhysicsSurface surface) const
{
    OBBox proxy;
    // An entity without a collision proxy yields no contacts.
    if (entity == nullptr || max <= 0 || !entity->GetCollisionProxy(proxy))
        return 0;
    return FindCollisions(proxy, contacts, max, surface);
}

void Water::FindCollisions(std::vector<CollisionBox>& boxes, const ABBox&, PhysicsSurface surface) const
{
    // Each box is tested on its own and gains at most one contact.
    for (CollisionBox& box : boxes) {
        CollisionContact contact;
        if (FindCollisions(box.box, &contact, 1, surface) > 0)
            box.AddContact(contact);
    }
}

void Water::GetBlocksInFrustum(std::vector<WaterElement*>& elements, const Frustum* frusta, unsigned int count) const
{
    if (space_ != nullptr)
        space_->GetObjectsInFrustum(elements, frusta, count, false, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Ripples and splashes

void Water::CreateRipple(const Vec3& position, float radius, float strength, unsigned int splashType)
{
    // The probe starts 2 below the position, so a point slightly above the water still finds it.
    // The surface must lie less than 4 above the probe, that is, under position.y + 2. At y = 10,
    // a surface at 11.5 passes and one at 12.5 does not.
    const Vec3 below(position.x, position.y - 2.0f, position.z);
    Vec3 surface;
    Vec3 velocity;
    if (!GetWaterPointInfo(below, surface, velocity) || !(surface.y - below.y < 4.0f))
        return;
    // Only a strength of 1 or more leaves a ripple, with four times the radius: a radius of 1.5
    // gives 6.
    if (strength >= 1.0f)
        rippleSet_.AddRipple(surface, 0.5f, radius * 4.0f);
    switch (splashType) {
    case SPLASH_WAKE:
        // A wake splashes only where the surface lies above what makes it.
        if (surface.y - position.y > 0.0f)
            CreateSplash(wakeSplashEffect_, surface);
        break;
    case SPLASH_OBJECT:
        CreateSplash(objectSplashEffect_, surface);
        break;
    case SPLASH_BODY:
        CreateSplash(bodySplashEffect_, surface);
        break;
    default:
        break;
    }
}

void Water::CreateSplash(const std::string& record, const Vec3& point) const
{
    // An empty name means no effect is configured, so nothing is created.
    if (record.empty())
        return;
    auto* effect = ObjectManager::Get()->CreateObjectFromFile<EffectEntity>(record);
    if (effect == nullptr)
        return;
    // The frame uses identity axes with its origin at the surface point, placed in this water's
    // region.
    const WorldCoords coords(region_, Coords(Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f), point));
    effect->StartEmitting();
    // A splash leaves the world once its effect has played out.
    if (!effect->AddToWorld(coords, true))
        ObjectManager::Get()->DestroyObjectEx(effect, __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------------------------
// Editing

WaterLayer* Water::AddWaterLayer(const char* typeName, float height)
{
    // Both the space and the device exist only after Initialize.
    if (device_ == nullptr || space_ == nullptr)
        return nullptr;
    const unsigned int slot = FindEmptySlot(layers_, numLayers_);
    // The bound is kMaxLayers, so when FindEmptySlot returns the table size the add is refused.
    if (slot >= kMaxLayers)
        return nullptr;
    // The slot is given as the layer's index; RemoveWaterLayer and EmptySlot find it through that
    // index later.
    layers_[slot] = std::make_unique<WaterLayer>(slot, blocksX_, blocksZ_, blockSize_, *space_, *device_, this);
    // A layer whose type is missing is kept without one: the editor may give it one later.
    layers_[slot]->Initialize(typeName, height, Vec2(float(sizeX_), float(sizeZ_)));
    // The count grows only to cover a new top slot; filling a hole below leaves it unchanged.
    numLayers_ = std::max(numLayers_, slot + 1);
    return layers_[slot].get();
}

WaterPath* Water::AddWaterPath(const char* typeName, float height, const ControlPoint& first)
{
    // A path needs a known water type up front, while a layer is kept without one.
    if (typeName == nullptr || !WaterTypeManager::Get()->IsWaterType(typeName) || device_ == nullptr ||
        space_ == nullptr)
        return nullptr;
    const unsigned int slot = FindEmptySlot(paths_, numPaths_);
    if (slot >= kMaxPaths)
        return nullptr;
    paths_[slot] = std::make_unique<WaterPath>(slot, *space_, *device_, this);
    paths_[slot]->Initialize(typeName, height, first);
    numPaths_ = std::max(numPaths_, slot + 1);
    return paths_[slot].get();
}

WaterWaveSet* Water::AddWaveSet(float height, const ControlPoint& first)
{
    if (device_ == nullptr || space_ == nullptr)
        return nullptr;
    const unsigned int slot = FindEmptySlot(waveSets_, numWaveSets_);
    if (slot >= kMaxWaveSets)
        return nullptr;
    waveSets_[slot] = std::make_unique<WaterWaveSet>(slot, *space_, *device_, this);
    waveSets_[slot]->Initialize(height, first);
    numWaveSets_ = std::max(numWaveSets_, slot + 1);
    return waveSets_[slot].get();
}

WaterCurve* Water::AddWaterCurve(const char* typeName, float height, const ControlPoint& first,
                                 WaterCurve::CurveType type)
{
    // Types other than a path or a wave set return null.
    switch (type) {
    case WaterCurve::CURVE_PATH:
        return AddWaterPath(typeName, height, first);
    case WaterCurve::CURVE_WAVE_SET:
        return AddWaveSet(height, first);
    default:
        return nullptr;
    }
}

void Water::RemoveWaterLayer(WaterLayer*& layer)
{
    if (layer == nullptr)
        return;
    const unsigned int slot = layer->GetIndex();
    // The slot is range-checked before the table is indexed. EmptySlot's reset then destroys the
    // layer.
    if (slot < kMaxLayers && layers_[slot].get() == layer) {
        EmptySlot(layers_, numLayers_, layer);
    } else {
        delete layer; // not one of this water's slots, yet the caller hands it over
    }
    // The caller's pointer is nulled, whichever branch freed the layer.
    layer = nullptr;
}

void Water::RemoveWaterCurve(WaterCurve* curve)
{
    if (curve == nullptr)
        return;
    const unsigned int slot = curve->GetIndex();
    // The curve's type picks the table. A curve that is not the object stored at its own slot
    // falls through and is deleted directly.
    if (curve->GetCurveType() == WaterCurve::CURVE_PATH && slot < kMaxPaths && paths_[slot].get() == curve) {
        EmptySlot(paths_, numPaths_, static_cast<WaterPath*>(curve));
        return;
    }
    if (curve->GetCurveType() == WaterCurve::CURVE_WAVE_SET && slot < kMaxWaveSets && waveSets_[slot].get() == curve) {
        EmptySlot(waveSets_, numWaveSets_, static_cast<WaterWaveSet*>(curve));
        return;
    }
    delete curve;
}

WaterLayer* Water::FindLayer(const char* typeName, float height) const
{
    // A null name matches only layers whose type name is empty. The four-iterator std::equal needs
    // equal lengths, and letters match regardless of case; heights must be exactly equal.
    const std::string wanted = typeName != nullptr ? typeName : "";
    for (unsigned int i = 0; i < numLayers_; ++i) {
        const WaterLayer* layer = layers_[i].get();
        if (layer == nullptr || layer->GetHeight() != height)
            continue;
        const char* name = layer->GetWaterTypeName();
        if (name != nullptr && std::equal(wanted.begin(), wanted.end(), name, name + std::strlen(name),
                                          [](char a, char b) { return std::tolower((unsigned char)a) ==
                                                                      std::tolower((unsigned char)b); }))
            return layers_[i].get();
    }
    return nullptr;
}

WaterCurve* Water::SelectCurve(const Ray& ray, WaterCurve::SelectionType& selection, const WorldCoords& camera) const
{
    // Paths are tried before wave sets and the first hit wins, not the nearest. With no hit, the
    // selection ends as SELECT_NONE.
    selection = WaterCurve::SELECT_NONE;
    for (unsigned int i = 0; i < numPaths_; ++i) {
        if (paths_[i] != nullptr && (selection = paths_[i]->SelectPoint(ray, camera)) != WaterCurve::SELECT_NONE)
            return paths_[i].get();
    }
    for (unsigned int i = 0; i < numWaveSets_; ++i) {
        if (waveSets_[i] != nullptr &&
            (selection = waveSets_[i]->SelectPoint(ray, camera)) != WaterCurve::SELECT_NONE)
            return waveSets_[i].get();
    }
    return nullptr;
}

void Water::DrawCurveSelectionPoints(GraphicsPrimitiveDrawer& drawer, const Vec3& offset,
                                     WaterCurve::CurveType type) const
{
    if (type == WaterCurve::CURVE_PATH) {
        for (unsigned int i = 0; i < numPaths_; ++i) {
            if (paths_[i] != nullptr)
                paths_[i]->DrawSelectionPoints(drawer, offset);
        }
    } else if (type == WaterCurve::CURVE_WAVE_SET) {
        for (unsigned int i = 0; i < numWaveSets_; ++i) {
            if (waveSets_[i] != nullptr)
                waveSets_[i]->DrawSelectionPoints(drawer, offset);
        }
    }
}

void Water::Mirror(const Vec3& centre, bool mirrorX, bool mirrorZ, bool mirrorXZ)
{
    // Applied in a fixed order, the XZ swap, then X, then Z, to every layer, path and wave set.
    const auto mirror = [&](WaterObject& object) {
        if (mirrorXZ)
            object.MirrorXZ();
        if (mirrorX)
            object.MirrorX(centre.x);
        if (mirrorZ)
            object.MirrorZ(centre.z);
    };
    for (unsigned int i = 0; i < numLayers_; ++i) {
        if (layers_[i] != nullptr)
            mirror(*layers_[i]);
    }
    for (unsigned int i = 0; i < numPaths_; ++i) {
        if (paths_[i] != nullptr)
            mirror(*paths_[i]);
    }
    for (unsigned int i = 0; i < numWaveSets_; ++i) {
        if (waveSets_[i] != nullptr)
            mirror(*waveSets_[i]);
    }
}

// Only layers and paths are checked; wave sets hold no water type here.
bool Water::IsWaterTypeUsed(const WaterType* type) const
{
    for (unsigned int i = 0; i < numLayers_; ++i) {
        if (layers_[i] != nullptr && layers_[i]->GetWaterType() == type)
            return true;
    }
    for (unsigned int i = 0; i < numPaths_; ++i) {
        if (paths_[i] != nullptr && paths_[i]->GetWaterType() == type)
            return true;
    }
    return false;
}

// Every layer and path using the type is updated; the return tells whether any was.
bool Water::UpdateWaterType(const WaterType* type) const
{
    bool updated = false;
    for (unsigned int i = 0; i < numLayers_; ++i) {
        if (layers_[i] != nullptr && layers_[i]->GetWaterType() == type) {
            layers_[i]->Update();
            updated = true;
        }
    }
    for (unsigned int i = 0; i < numPaths_; ++i) {
        if (paths_[i] != nullptr && paths_[i]->GetWaterType() == type) {
            paths_[i]->Update();
            updated = true;
        }
    }
    return updated;
}

void Water::RemoveWaterType(const WaterType* type)
{
    // The count is taken beforehand because removals can lower numLayers_ during the loop.
    // RemoveWaterLayer nulls only the local pointer, not the slot.
    const unsigned int layers = numLayers_;
    for (unsigned int i = 0; i < layers; ++i) {
        WaterLayer* layer = layers_[i].get();
        if (layer != nullptr && layer->GetWaterType() == type)
            RemoveWaterLayer(layer);
    }
    const unsigned int paths = numPaths_;
    for (unsigned int i = 0; i < paths; ++i) {
        if (paths_[i] != nullptr && paths_[i]->GetWaterType() == type)
            RemoveWaterCurve(paths_[i].get());
    }
}

void Water::UpdateWaterTypes()
{
    for (unsigned int i = 0; i < numLayers_; ++i) {
        if (layers_[i] != nullptr)
            layers_[i]->UpdateWaterType();
    }
    for (unsigned int i = 0; i < numPaths_; ++i) {
        if (paths_[i] != nullptr)
            paths_[i]->UpdateWaterType();
    }
}

// Each layer is cleaned first and then removed if it has no blocks left; a path or wave set with
// fewer than two control points is removed too.
void Water::Cleanup()
{
    const unsigned int layers = numLayers_;
    for (unsigned int i = 0; i < layers; ++i) {
        WaterLayer* layer = layers_[i].get();
        if (layer == nullptr)
            continue;
        layer->Cleanup();
        if (layer->GetNumBlocks() == 0)
            RemoveWaterLayer(layer);
    }
    const unsigned int paths = numPaths_;
    for (unsigned int i = 0; i < paths; ++i) {
        if (paths_[i] != nullptr && paths_[i]->GetNumControlPoints() < 2)
            RemoveWaterCurve(paths_[i].get());
    }
    const unsigned int waveSets = numWaveSets_;
    for (unsigned int i = 0; i < waveSets; ++i) {
        if (waveSets_[i] != nullptr && waveSets_[i]->GetNumControlPoints() < 2)
            RemoveWaterCurve(waveSets_[i].get());
    }
}

// ---------------------------------------------------------------------------------------------
// The water chunk

void Water::Save(BinaryWriter& writer)
{
    // Cleanup runs first, so empty layers and short curves are dropped from the water itself, not
    // just left out of the chunk.
    Cleanup();
    std::vector<const WaterLayer*> layers;
    std::vector<const WaterPath*> paths;
    std::vector<const WaterWaveSet*> waveSets;
    for (unsigned int i = 0; i < numLayers_; ++i) {
        if (layers_[i] != nullptr && layers_[i]->GetNumBlocks() > 0)
            layers.push_back(layers_[i].get());
    }
    for (unsigned int i = 0; i < numPaths_; ++i) {
        if (paths_[i] != nullptr && paths_[i]->GetNumControlPoints() > 1)
            paths.push_back(paths_[i].get());
    }
    for (unsigned int i = 0; i < numWaveSets_; ++i) {
        if (waveSets_[i] != nullptr && waveSets_[i]->GetNumControlPoints() > 1)
            waveSets.push_back(waveSets_[i].get());
    }
    // A type goes once per object that uses it; an object without one (a layer or river whose
    // type was missing) brings no record and is written with an empty type name.
    std::vector<const WaterType*> types;
    for (const WaterLayer* layer : layers) {
        if (layer->GetWaterType() != nullptr)
            types.push_back(layer->GetWaterType());
    }
    for (const WaterPath* path : paths) {
        if (path->GetWaterType() != nullptr)
            types.push_back(path->GetWaterType());
    }
    // The header holds magic, version and four counts; the records follow in the same order, which
    // Load reads back.
    writer.WriteUInt32(kMagic);
    writer.WriteUInt32(kVersion);
    writer.WriteUInt32(static_cast<std::uint32_t>(types.size()));
    writer.WriteUInt32(static_cast<std::uint32_t>(layers.size()));
    writer.WriteUInt32(static_cast<std::uint32_t>(paths.size()));
    writer.WriteUInt32(static_cast<std::uint32_t>(waveSets.size()));
    for (const WaterType* type : types)
        type->Save(writer);
    for (const WaterLayer* layer : layers)
        layer->Save(writer);
    for (const WaterPath* path : paths)
        path->Save(writer);
    for (const WaterWaveSet* waveSet : waveSets)
        waveSet->Save(writer);
}

bool Water::Load(BinaryReader& reader)
{
    // Loading needs Initialize to have created the space and device.
    if (space_ == nullptr || device_ == nullptr)
        return false;
    // Existing objects are dropped before anything is read, so a failed load leaves the water
    // empty.
    DestroyObjects();
    if (reader.ReadUInt32() != kMagic || reader.HasFailed()) {
        LogMessage(LOG_ERROR, "Invalid water data, water will not be loaded.");
        return false;
    }
    const std::uint32_t version = reader.ReadUInt32();
    // A version mismatch only warns; the read version is passed on to every object loader.
    if (version != kVersion && !reader.HasFailed())
        LogMessage(LOG_WARNING, "Warning water data is version %u, current version is %u, please rebuild the map.",
                   version, kVersion);
    const std::uint32_t typeCount = reader.ReadUInt32();
    const std::uint32_t layerCount = reader.ReadUInt32();
    const std::uint32_t pathCount = reader.ReadUInt32();
    // Data before version 2 has no wave-set count and loads no wave sets.
    const std::uint32_t waveSetCount = version >= 2 ? reader.ReadUInt32() : 0;
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "Water data ends inside its header (%zu bytes)", reader.GetSize());
        return false;
    }
    // Objects load into slots 0 to count minus 1, so each count must fit its table.
    if (layerCount > kMaxLayers || pathCount > kMaxPaths || waveSetCount > kMaxWaveSets) {
        LogMessage(LOG_ERROR, "Water data holds %u layers, %u paths and %u wave sets, more than the %u, %u and %u "
                              "slots; water will not be loaded.",
                   layerCount, pathCount, waveSetCount, kMaxLayers, kMaxPaths, kMaxWaveSets);
        return false;
    }
    // Each type record takes at least 72 bytes, so a count the remaining bytes cannot hold is
    // refused before any reading. Ten types need at least 720 bytes, and the 64-bit product cannot
    // overflow.
    if (std::uint64_t(typeCount) * kMinTypeRecordBytes > reader.GetRemaining()) {
        LogMessage(LOG_ERROR, "Water data announces %u water types in %zu bytes; water will not be loaded.",
                   typeCount, reader.GetRemaining());
        return false;
    }

    // The load's own references: every type it added, given back at the end whatever happens.
    std::vector<WaterType*> added;
    bool whole = true;
    for (std::uint32_t i = 0; i < typeCount && whole; ++i) {
        WaterType read;
        if (!read.Load(reader)) {
            LogMessage(LOG_ERROR, "Water type record %u is cut short; water will not be loaded.", i);
            whole = false;
            break;
        }
        // A type the manager does not add is simply not tracked. The references taken here keep
        // the types registered while LoadObjects looks them up by name.
        if (WaterType* type = WaterTypeManager::Get()->AddWaterType(read))
            added.push_back(type);
    }
    if (whole)
        whole = LoadObjects(reader, version, layerCount, pathCount, waveSetCount);
    // A failure destroys whatever objects did load, so no part of a chunk stays.
    if (!whole)
        DestroyObjects();
    for (WaterType* type : added)
        WaterTypeManager::Get()->ReleaseWaterType(type);
    return whole;
}

bool Water::LoadObjects(BinaryReader& reader, std::uint32_t version, std::uint32_t layers, std::uint32_t paths,
                        std::uint32_t waveSets)
{
    // Every object a chunk holds loads, or the whole chunk is refused: one left out would be
    // dropped by the next save. A layer or river saved without a type has an empty name, written
    // with a zero length, and loads without one. Every type a record names comes with the chunk's
    // type records, so a name that finds none is damage, and so is a length above the format's
    // limit, which reads as an empty name too (a damaged record before it can leave the rest of
    // the record in step).
    for (std::uint32_t i = 0; i < layers; ++i) {
        // Each object is built with its slot index and loaded before it is stored. A failed one is
        // freed by its unique_ptr, and the counts cover only objects that loaded.
        auto layer = std::make_unique<WaterLayer>(i, blocksX_, blocksZ_, blockSize_, *space_, *device_, this);
        if (!layer->Load(reader, version)) {
            LogMessage(LOG_ERROR, "Water layer %u did not load; water will not be loaded.", i);
            return false;
        }
        layers_[i] = std::move(layer);
        // Raising the count per object keeps DestroyObjects and the loops consistent if a later
        // object fails.
        numLayers_ = i + 1;
    }
    for (std::uint32_t i = 0; i < paths; ++i) {
        auto path = std::make_unique<WaterPath>(i, *space_, *device_, this);
        if (!path->Load(reader, version)) {
            LogMessage(LOG_ERROR, "Water path %u did not load; water will not be loaded.", i);
            return false;
        }
        paths_[i] = std::move(path);
        numPaths_ = i + 1;
    }
    for (std::uint32_t i = 0; i < waveSets; ++i) {
        auto waveSet = std::make_unique<WaterWaveSet>(i, *space_, *device_, this);
        if (!waveSet->Load(reader, version)) {
            LogMessage(LOG_ERROR, "Water wave set %u did not load; water will not be loaded.", i);
            return false;
        }
        waveSets_[i] = std::move(waveSet);
        numWaveSets_ = i + 1;
    }
    return true;
}

} // namespace GAME
