/*
 * Reads and serves the terrain the game draws. Load checks an eight-word header, sets the sample
 * grid and hands the rest to ReadBody, which reads heights, per-sample layer bits, layers with
 * their opacity (ReadLayers) and plugs (ReadPlugs), checking sizes against the bytes left; any
 * failure unloads. LoadRenderData then makes the device objects (layer textures, opacity textures,
 * the map vertex buffer and grass index buffer), which PreDeviceReset drops and PostDeviceReset
 * remakes only once render data was loaded. Height, normal and opacity queries index heights_,
 * layerBits_ and each layer's opacity row by row, and ray and collision queries run
 * TerrainCellWalk over the CellGrid view.
 */
#include "terrain/TerrainRT.h"

#include "core/Engine.h"
#include "core/collision/ClipTriangleToOBBox.h"
#include "core/math/MathUtil.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "data/files/FileSystem.h"
#include "data/streams/BinaryReader.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderVertexBuffer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "terrain/TerrainCellWalk.h"
#include "terrain/TerrainPlug.h"
#include "terrain/TerrainRenderInterfaceRT.h"
#include "terrain/TerrainSampleCell.h"
#include "terrain/TerrainTile.h"
#include "terrain/TerrainType.h"
#include "world/regions/Region.h"
#include "world/regions/RegionPaths.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

// Only the first four words are used (version, layer count, X and Y samples); the other four are
// read past.
constexpr int kHeaderWords = 8;
// Contacts one triangle can give: a triangle clipped to a box keeps at most nine vertices, and
// a cell's two triangles share a scratch of twelve.
constexpr int kCellScratchContacts = 12;

// Null when there is no engine, no graphics engine or no device; the texture and geometry methods
// then do nothing.
RenderDevice* Device()
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

bool IsPowerOfTwoOrZero(std::uint32_t n)
{
    // n & (n - 1) clears the lowest set bit, so it is 0 only for 0 and powers of two: 256 & 255 =
    // 0, but 6 & 5 = 4.
    return (n & (n - 1)) == 0;
}

// A box coordinate as an index, truncated toward zero and held to [low, high].
int HeldIndex(float value, int low, int high)
{
    // Written as !(value > low) so that NaN also lands on low. With low 0 and high 7: -0.5 gives
    // 0, 3.9 gives 3, 9 gives 7.
    if (!(value > float(low)))
        return low;
    if (!(value < float(high)))
        return high;
    return int(value);
}

// Null is ignored. While the object manager exists the type goes back through it, otherwise it is
// deleted directly.
void DestroyTerrainType(TerrainType* type)
{
    if (type == nullptr)
        return;
    if (ObjectManager::HasInstantiated())
        ObjectManager::Get()->DestroyObjectEx(type, "Engine/TerrainRT", 77);
    else
        delete type;
}

} // namespace

// The render interface lives as long as the terrain and is the one AddToScene registers each
// frame.
TerrainRT::TerrainRT(Region* region)
    : TerrainBase(TERRAIN_RUN_TIME, region), renderInterface_(std::make_unique<TerrainRenderInterfaceRT>(this))
{
}

TerrainRT::~TerrainRT()
{
    Unload();
}

// ---------------------------------------------------------------------------------------------
// Loading

bool TerrainRT::Load(BinaryReader& reader, int levelVersion)
{
    // A second Load starts from an empty terrain.
    Unload();
    std::uint32_t header[kHeaderWords];
    for (std::uint32_t& word : header)
        word = reader.ReadUInt32();
    // The failure flag is checked once, after all eight words.
    if (reader.HasFailed()) {
        LogMessage(LOG_ERROR, "Run-time terrain data ends before its header");
        return false;
    }
    const std::uint32_t version = header[0];
    const std::uint32_t numLayers = header[1];
    const std::uint32_t numX = header[2];
    const std::uint32_t numY = header[3];
    if (version != kFormVersion) {
        LogMessage(LOG_ERROR, "Run-time terrain form version %u is not read (only %u is)", version, kFormVersion);
        return false;
    }
    // A side of one sample passes the power-of-two test but has no cells: refused as well.
    if (numX < 2 || numY < 2 || !IsPowerOfTwoOrZero(numX - 1) || !IsPowerOfTwoOrZero(numY - 1)) {
        LogMessage(LOG_ERROR, "Run-time terrain of %u by %u samples is not a power of two plus one on each side", numX,
                   numY);
        return false;
    }
    // Set before ReadBody, which derives every size from the sample counts. Example: 257 by 257
    // samples gives 256 by 256 cells.
    SetNumSamples(numX, numY);
    if (!ReadBody(reader, numLayers)) {
        LogMessage(LOG_ERROR, "Run-time terrain data of %u by %u samples and %u layers is short or damaged", numX, numY,
                   numLayers);
        // Drops the heights, layers and plugs read before the failure.
        Unload();
        return false;
    }
    return true;
}

bool TerrainRT::ReadBody(BinaryReader& reader, std::uint32_t numLayers)
{
    // Every size is checked against the bytes left before anything is allocated, in 64 bits and
    // divided rather than multiplied where a product could still overflow.
    const std::uint64_t samples = std::uint64_t(GetNumXSamples()) * GetNumYSamples();
    // Bit 0 is visibility and layer i uses bit i + 1, so L layers need L + 1 bits: 7 layers fit in
    // 1 byte, 8 layers need 2.
    const std::uint64_t layerBytes = numLayers / 8 + 1;
    // Each sample needs a 4-byte height and its layer bytes. Example: 257 by 257 samples and 3
    // layers need at least 66049 * 5 bytes.
    if (samples > reader.GetRemaining() / (4 + layerBytes))
        return false;
    heights_.resize(samples);
    for (float& height : heights_)
        height = reader.ReadFloat();
    // A height that is not a number would answer every query near it with NaN and let rays
    // through the ground, as in the editor form.
    if (!std::all_of(heights_.begin(), heights_.end(), [](float h) { return std::isfinite(h); })) {
        LogMessage(LOG_ERROR, "Run-time terrain has heights that are not finite");
        return false;
    }
    // Stored only once the heights have passed, so a failed read leaves no stride for empty bits.
    layerBytes_ = unsigned(layerBytes);
    // One run of layerBytes per sample, so a sample's first byte is at SampleIndex * layerBytes_.
    layerBits_.resize(samples * layerBytes);
    if (!reader.ReadBytes(layerBits_.data(), layerBits_.size()))
        return false;
    if (!ReadLayers(reader, numLayers))
        return false;
    // Runs once heights and layer bits are in and before any plug is added to the space.
    InitializeBlocks(false);
    return ReadPlugs(reader);
}

bool TerrainRT::ReadLayers(BinaryReader& reader, std::uint32_t numLayers)
{
    // At least 1, since each side has at least 2 samples, so the division below cannot be by zero.
    const std::uint64_t cells = std::uint64_t(GetNumXSamples() - 1) * (GetNumYSamples() - 1);
    // Each layer has at least its name's length word, and each but the first its opacity.
    const std::uint64_t left = reader.GetRemaining();
    // Needs 4 * L bytes of length words plus (L - 1) * cells opacity bytes; the first test keeps
    // left - 4 * L from wrapping. Example: 3 layers over 65536 cells need at least 12 + 131072
    // bytes.
    if (numLayers > 0 && (numLayers > left / 4 || std::uint64_t(numLayers - 1) > (left - 4 * std::uint64_t(numLayers)) / cells))
        return false;
    layers_.resize(numLayers);
    for (std::uint32_t i = 0; i < numLayers; ++i) {
        Layer& layer = layers_[i];
        std::string name;
        // An over-long name reads as empty, and only its length word is taken.
        reader.ReadString(name);
        if (reader.HasFailed())
            return false;
        if (i > 0) {
            // Layer 0 keeps an empty map; GetLayerOpacity answers 255 for it.
            layer.opacity.resize(cells);
            if (!reader.ReadBytes(layer.opacity.data(), layer.opacity.size()))
                return false;
        }
        // The opacity is already read, so a nameless layer keeps the stream aligned and stays
        // without a type.
        if (name.empty())
            continue;
        // A record name from the file never reaches outside the database: such a layer stays
        // without a type, like one whose record does not exist.
        const std::string record = FileSystem::ConvertFileName(name);
        if (!RegionPaths::IsContainedPath(record)) {
            LogMessage(LOG_WARNING, "Terrain layer record '%s' is not a database path", record.c_str());
            continue;
        }
        layer.terrainType = ObjectManager::Get()->CreateObjectFromFile<TerrainType>(record, 0, true);
        if (layer.terrainType == nullptr)
            LogMessage(LOG_WARNING, "Failed to load terrain type %s.", name.c_str());
    }
    return true;
}

bool TerrainRT::ReadPlugs(BinaryReader& reader)
{
    // The plug count comes straight after the layers.
    const std::uint32_t count = reader.ReadUInt32();
    // Each plug has at least its two count words.
    if (reader.HasFailed() || std::uint64_t(count) * 8 > reader.GetRemaining())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto plug = std::make_unique<TerrainPlug>();
        // A plug that fails to read ends the load, while one that reads but has a defect is
        // skipped and the next one is read.
        if (!plug->Read(reader))
            return false;
        // Checked against the layer count, which is why the layers are read first.
        if (const char* defect = plug->GetDefect(GetNumTextureLayers())) {
            LogMessage(LOG_WARNING, "Terrain plug %u is skipped: %s", i, defect);
            continue;
        }
        plug->SetTerrain(this);
        plug->UpdateBoundingBox();
        plug->CreateBuffers();
        // A plug that returns or is skipped above is freed by its unique_ptr.
        AddObjectToSpace(plug.release()); // the tree holds it until Unload deletes it
    }
    return true;
}

bool TerrainRT::LoadRenderData()
{
    // A layer without a terrain type still gets an opacity texture.
    for (Layer& layer : layers_) {
        if (layer.terrainType != nullptr)
            layer.terrainType->LoadTextures();
        CreateOpacityTexture(layer);
    }
    CreateMapGeometry();
    // Set even when no device or texture was made, so PostDeviceReset tries again after a reset.
    renderDataLoaded_ = true;
    return true;
}

void TerrainRT::CreateOpacityTexture(Layer& layer) const
{
    RenderDevice* device = Device();
    // An existing texture is kept, so a second call makes nothing new.
    if (device == nullptr || layer.opacityTexture != nullptr)
        return;
    // Covers layer 0 and any layer without a map: an 8 by 8 texture of 0xFF bytes.
    if (layer.opacity.empty()) {
        const std::vector<std::uint8_t> opaque(kOpaqueTextureSide * kOpaqueTextureSide, 0xFF);
        layer.opacityTexture = device->CreateTexture(kOpaqueTextureSide, kOpaqueTextureSide, opaque.data());
        return;
    }
    // Texel bytes 0, 0, c, o: the opacity, and a contrast that falls as the layer becomes opaque.
    std::vector<Pixel> texels(layer.opacity.size());
    for (std::size_t k = 0; k < texels.size(); ++k) {
        const int o = layer.opacity[k];
        // Examples: o = 0 gives c = 255 (508 held), o = 100 gives 108, any o from 127 up gives 0.
        const int c = std::clamp((127 - o) * 4, 0, 255);
        texels[k] = (Pixel(o) << 24) | (Pixel(c) << 16);
    }
    // One texel per cell, so the texture is (X-1) by (Y-1).
    layer.opacityTexture = device->CreateTexture(int(GetNumXSamples() - 1), int(GetNumYSamples() - 1), texels.data(),
                                                 1, RENDER_USAGE_STATIC);
    if (layer.opacityTexture == nullptr)
        LogMessage(LOG_ERROR, "Couldn't create terrain layer opacity texture");
}

void TerrainRT::DestroyOpacityTexture(Layer& layer)
{
    if (layer.opacityTexture == nullptr)
        return;
    if (RenderDevice* device = Device())
        device->DestroyTexture(layer.opacityTexture);
    // Cleared even without a device, so the next CreateOpacityTexture makes a new one.
    layer.opacityTexture = nullptr;
}

void TerrainRT::Unload()
{
    // The blocks give their grass buffers back before the pool goes.
    UnloadLoadedObjects();
    for (Layer& layer : layers_) {
        DestroyOpacityTexture(layer);
        // Nulled so a second Unload does not destroy it again.
        DestroyTerrainType(layer.terrainType);
        layer.terrainType = nullptr;
    }
    layers_.clear();
    heights_.clear();
    layerBits_.clear();
    layerBytes_ = 0;
    // The base unloads after the layers and sample data, and the map geometry after the base.
    TerrainBase::Unload();
    DestroyMapGeometry();
    renderDataLoaded_ = false;
}

void TerrainRT::PreDeviceReset()
{
    // Only device objects go; terrain types, heights and opacity maps stay for PostDeviceReset.
    TerrainBase::PreDeviceReset();
    for (Layer& layer : layers_)
        DestroyOpacityTexture(layer);
    DestroyMapGeometry();
}

void TerrainRT::PostDeviceReset()
{
    // Skipped before LoadRenderData, so a reset during loading does not create render data early.
    if (renderDataLoaded_) {
        // As LoadRenderData made them, so that a reset does not change how the layers look.
        for (Layer& layer : layers_)
            CreateOpacityTexture(layer);
        CreateMapGeometry();
    }
    TerrainBase::PostDeviceReset();
}

void TerrainRT::ReloadGenerationDependentData()
{
    // Only the types' bumpmaps are reloaded; opacity textures and map geometry are untouched.
    for (Layer& layer : layers_) {
        if (layer.terrainType != nullptr)
            layer.terrainType->ReloadBumpmaps();
    }
}

// ---------------------------------------------------------------------------------------------
// Frames

void TerrainRT::AddToScene(GraphicsSceneRenderer& scene, const Frustum& frustum)
{
    Region* region = GetRegion();
    // A terrain without a region adds nothing to the scene.
    if (region == nullptr)
        return;
    std::vector<TerrainObject*> objects;
    // One frustum and no first-frustum flags.
    GetObjectsInFrustum(objects, &frustum, 1, nullptr);
    if (objects.empty())
        return;
    for (TerrainObject* object : objects) {
        object->MarkUsed();
        object->AddToScene(scene, this);
    }
    // The interface is updated with the same object list after each object has added itself, then
    // added once as a renderable.
    renderInterface_->Update(region->GetOffsetFromWorld(), frustum, objects);
    scene.AddRenderable(renderInterface_.get(), region);
}

void TerrainRT::Update(const Frustum* frusta, unsigned int count, int ms)
{
    UnloadOldObjects();
    UpdateObjects(frusta, count, ms);
}

void TerrainRT::PreLoad(const Frustum* frusta, unsigned int count)
{
    std::vector<TerrainObject*> objects;
    std::vector<bool> firstFrustum;
    GetObjectsInFrustum(objects, frusta, count, &firstFrustum);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Entries past the end of firstFrustum count as not in the main frustum.
        const bool main = i < firstFrustum.size() && firstFrustum[i];
        // An object already preloaded for that flag is left alone.
        if (!objects[i]->IsPreLoaded(main))
            objects[i]->PreLoad(main);
    }
}

// ---------------------------------------------------------------------------------------------
// Samples and layers

TerrainType* TerrainRT::GetLayerTerrainType(unsigned int layer)
{
    // A layer index past the end gives null.
    return layer < layers_.size() ? layers_[layer].terrainType : nullptr;
}

const TerrainType* TerrainRT::GetLayerTerrainType(unsigned int layer) const
{
    return layer < layers_.size() ? layers_[layer].terrainType : nullptr;
}

const RenderTexture* TerrainRT::GetLayerOpacityTexture(unsigned int layer) const
{
    return layer < layers_.size() ? layers_[layer].opacityTexture : nullptr;
}

unsigned int TerrainRT::GetLayerOpacity(unsigned int layer, unsigned int x, unsigned int y) const
{
    // Layer 0 is fully opaque at any cell, even outside the grid.
    if (layer == 0)
        return 255;
    const unsigned int cellsX = GetNumXSamples() - 1;
    // x and y are cell indices, one fewer per side than samples.
    if (layer >= layers_.size() || GetNumXSamples() < 2 || GetNumYSamples() < 2 || x >= cellsX ||
        y >= GetNumYSamples() - 1 || layers_[layer].opacity.empty())
        return 0;
    // Row-major by cells: with 257 samples per row, cell (3, 2) is at 2 * 256 + 3 = 515.
    return layers_[layer].opacity[std::size_t(y) * cellsX + x];
}

unsigned int TerrainRT::GetLayerOpacityInterpolated(unsigned int layer, float x, float y) const
{
    if (layer >= layers_.size() || GetNumXSamples() < 2 || GetNumYSamples() < 2)
        return 0;
    // Opacity is kept per cell, so the grid here is by (Y-1).
    const TerrainSampleCell c =
        TerrainSampleCell::Around(x, y, GetNumXSamples() - 1, GetNumYSamples() - 1);
    const float o00 = float(GetLayerOpacity(layer, c.x0, c.z0));
    const float o10 = float(GetLayerOpacity(layer, c.x1, c.z0));
    const float o01 = float(GetLayerOpacity(layer, c.x0, c.z1));
    const float o11 = float(GetLayerOpacity(layer, c.x1, c.z1));
    const float a = o00 + (o10 - o00) * c.fx;
    const float b = o01 + (o11 - o01) * c.fx;
    // A bilinear blend, truncated: o00 = 0, o10 = 255, fx = 0.5, fz = 0 gives a = 127.5, so 127.
    return static_cast<unsigned int>(a + (b - a) * c.fz) & 0xFFu;
}

float TerrainRT::GetHeight(unsigned int x, unsigned int y) const
{
    // The assert is the only bounds check.
    assert(x < GetNumXSamples() && y < GetNumYSamples());
    return heights_[SampleIndex(x, y)];
}

float TerrainRT::GetHeightInterpolated(float x, float y) const
{
    // An empty terrain answers height 0.
    if (heights_.empty())
        return 0.0f;
    // Unlike opacity, heights are sampled on the sample grid itself.
    const TerrainSampleCell c = TerrainSampleCell::Around(x, y, GetNumXSamples(), GetNumYSamples());
    const float h00 = heights_[SampleIndex(c.x0, c.z0)];
    const float h10 = heights_[SampleIndex(c.x1, c.z0)];
    const float h01 = heights_[SampleIndex(c.x0, c.z1)];
    const float h11 = heights_[SampleIndex(c.x1, c.z1)];
    const float a = h00 + (h10 - h00) * c.fx;
    const float b = h01 + (h11 - h01) * c.fx;
    return a + (b - a) * c.fz;
}

Vec3 TerrainRT::GetFastNormal(unsigned int x, unsigned int y)
{
    const unsigned int numX = GetNumXSamples();
    const unsigned int numY = GetNumYSamples();
    assert(x < numX && y < numY);
    // On the border the neighbour on the far side stands in for the missing one, so the
    // difference along that axis is 0.
    const float dx = x > 0 && x + 1 < numX ? GetHeight(x - 1, y) - GetHeight(x + 1, y) : 0.0f;
    const float dz = y > 0 && y + 1 < numY ? GetHeight(x, y - 1) - GetHeight(x, y + 1) : 0.0f;
    return Vec3(dx, 2.0f, dz).Unit();
}

Vec3 TerrainRT::GetNormalInterpolated(float x, float y)
{
    // An empty terrain answers straight up.
    if (heights_.empty())
        return Vec3(0.0f, 1.0f, 0.0f);
    const TerrainSampleCell c = TerrainSampleCell::Around(x, y, GetNumXSamples(), GetNumYSamples());
    // The four sample normals are blended bilinearly, then made unit length again.
    const Vec3 a = GetFastNormal(c.x0, c.z0) * (1.0f - c.fx) + GetFastNormal(c.x1, c.z0) * c.fx;
    const Vec3 b = GetFastNormal(c.x0, c.z1) * (1.0f - c.fx) + GetFastNormal(c.x1, c.z1) * c.fx;
    return (a * (1.0f - c.fz) + b * c.fz).Unit();
}

bool TerrainRT::IsInvisible(int x, int y) const
{
    if (x < 0 || y < 0 || unsigned(x) >= GetNumXSamples() || unsigned(y) >= GetNumYSamples() || layerBits_.empty())
        return false;
    // A cleared bit 0 in the sample's first byte means the sample is invisible.
    return (layerBits_[SampleIndex(unsigned(x), unsigned(y)) * layerBytes_] & 1u) == 0;
}

bool TerrainRT::HasLayerBit(unsigned int x, unsigned int y, unsigned int layer) const
{
    // No bounds check. Example: layer 7 uses bit 8 % 8 = 0 of byte 1.
    const std::size_t byte = SampleIndex(x, y) * layerBytes_ + (layer + 1) / 8;
    return (layerBits_[byte] & (1u << ((layer + 1) % 8))) != 0;
}

void TerrainRT::GetLayersInBox(std::vector<unsigned int>& layers, const ABBox& box) const
{
    layers.clear();
    if (layerBits_.empty())
        return;
    // The last cell index on each axis.
    const int maxX = int(GetNumXSamples()) - 2;
    const int maxY = int(GetNumYSamples()) - 2;
    // The low corner is held above 0 and the high one below the last cell; a box beside the
    // grid leaves an empty range.
    const int x0 = HeldIndex(box.center.x - box.extents.x, 0, maxX + 1);
    const int y0 = HeldIndex(box.center.z - box.extents.z, 0, maxY + 1);
    // Example: center x 10 with extent 2 gives x0 = 8 and x1 = int(12.5) = 12; a box wholly left
    // of the grid gives x1 = -1 and an empty range.
    const int x1 = HeldIndex(box.center.x + box.extents.x + 0.5f, -1, maxX);
    const int y1 = HeldIndex(box.center.z + box.extents.z + 0.5f, -1, maxY);
    // Walks from the top layer down and inserts at the front, so the list ends in ascending order.
    // A layer's scan stops at its first sample with the bit.
    for (unsigned int layer = unsigned(layers_.size()); layer-- > 0;) {
        bool found = false;
        for (int y = y0; y <= y1 && !found; ++y) {
            for (int x = x0; x <= x1 && !found; ++x)
                found = HasLayerBit(unsigned(x), unsigned(y), layer);
        }
        if (found)
            layers.insert(layers.begin(), layer);
    }
}

// ---------------------------------------------------------------------------------------------
// Rays and contacts

void TerrainRT::GetIntersection(const Ray& ray, int x0, int y0, int x1, int y1, Intersection& hit, int& hitX,
                                int& hitY) const
{
    // CellGrid reports no samples while heights are empty, so the walk has no cells then.
    TerrainCellWalk(CellGrid{*this}).GetIntersection(ray, x0, y0, x1, y1, hit, hitX, hitY);
}

int TerrainRT::FindCollisions(const OBBox& box, int x0, int y0, int x1, int y1, CollisionContact* contacts, int max,
                              PhysicsSurface) const
{
    // The surface argument is not used.
    return TerrainCellWalk(CellGrid{*this}).FindCollisions(box, x0, y0, x1, y1, contacts, max);
}

void TerrainRT::FindCollisions(CollisionBox& box, int x0, int y0, int x1, int y1, PhysicsSurface) const
{
    // A cell's two triangles share one scratch: the second gets what room the first left.
    CollisionContact found[kCellScratchContacts];
    int used = 0;
    int lastY = -1;
    int lastX = -1;
    const TerrainCellWalk walk(CellGrid{*this});
    walk.ForEachVisibleTriangle(x0, y0, x1, y1, [&](int x, int y, const Vec3& a, const Vec3& b, const Vec3& c) {
        // Assumes the walk gives a cell's triangles one after another; the scratch is reset when
        // it reaches a new cell.
        if (x != lastX || y != lastY) {
            used = 0;
            lastX = x;
            lastY = y;
        }
        // Only the room left is offered, so a cell adds at most twelve contacts.
        const int added = ClipTriangleToOBBox(a, b, c, box.box, found + used, kCellScratchContacts - used);
        for (int i = used; i < used + added; ++i) {
            // Terrain contacts carry no entity.
            found[i].entity = nullptr;
            box.AddContact(found[i]);
        }
        used += added;
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Grass and geometry

TerrainBase::GrassGeometry TerrainRT::CreateGrassGeometry()
{
    return grass_.Create();
}

void TerrainRT::DestroyGrassGeometry(GrassGeometry& geometry)
{
    grass_.Destroy(geometry);
}

void TerrainRT::CreateMapGeometry()
{
    RenderDevice* device = Device();
    // Nothing is made without heights or a device, or when the buffer already exists.
    if (heights_.empty() || device == nullptr || vertexBuffer_ != nullptr)
        return;
    const VertexElement elements[2] = {{0, 0, 2}, {0, 1, 2}};
    vertexDeclaration_ = device->CreateVertexDeclaration(elements, 2);
    // One vertex per sample, written as six floats: x, height, y, then the fast normal.
    const unsigned int bytes = unsigned(heights_.size()) * kVertexSize;
    vertexBuffer_ = device->CreateVertexBuffer(RENDER_USAGE_STATIC, bytes);
    if (vertexBuffer_ == nullptr) {
        LogMessage(LOG_ERROR, "Couldn't create terrain vertex buffer");
        return;
    }
    // On a failed lock the buffer stays unfilled, and the grass index buffer is still made.
    if (auto* vertex = static_cast<float*>(vertexBuffer_->Lock(0, bytes, RENDER_LOCK_NONE))) {
        for (unsigned int y = 0; y < GetNumYSamples(); ++y) {
            for (unsigned int x = 0; x < GetNumXSamples(); ++x, vertex += 6) {
                const Vec3 normal = GetFastNormal(x, y);
                const float values[6] = {float(x), GetHeight(x, y), float(y), normal.x, normal.y, normal.z};
                std::memcpy(vertex, values, sizeof(values));
            }
        }
        vertexBuffer_->Unlock();
    } else {
        LogMessage(LOG_ERROR, "Couldn't lock terrain vertex buffer");
    }
    grass_.CreateIndexBuffer();
}

void TerrainRT::DestroyMapGeometry()
{
    // Without a device the pointers are still cleared, and the grass pool is released as well.
    RenderDevice* device = Device();
    if (device != nullptr) {
        if (vertexBuffer_ != nullptr)
            device->DestroyVertexBuffer(vertexBuffer_);
        if (vertexDeclaration_ != nullptr)
            device->DestroyVertexDeclaration(vertexDeclaration_);
    }
    vertexBuffer_ = nullptr;
    vertexDeclaration_ = nullptr;
    grass_.DestroyIndexBuffer();
    grass_.Release();
}

GraphicsShader2* TerrainRT::GetLayerShader() const
{
    return renderInterface_->GetLayerShader();
}

bool TerrainRT::LowQuality() const
{
    return renderInterface_->LowQuality();
}

bool TerrainRT::IsTileOverlapping(TerrainTile* tile) const
{
    // The overlap answer is the base's near-border test.
    return IsTileNearBorder(tile);
}

} // namespace GAME
