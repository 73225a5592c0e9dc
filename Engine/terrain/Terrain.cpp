#include "terrain/Terrain.h"

#include "core/Engine.h"
#include "core/Log.h"
#include "core/MathUtil.h"
#include "core/ObjectManager.h"
#include "entities/PhysicsGrassWind.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderIndexBuffer.h"
#include "graphics/device/RenderVertexBuffer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "terrain/ClipTriangleToOBBox.h"
#include "terrain/TerrainBlock.h"
#include "terrain/TerrainType.h"
#include "world/Region.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

// Objects whose geometry an edit may change lie within this distance of the edited samples.
constexpr float kEditMargin = 5.0f;
// Contacts one triangle can give: a triangle clipped to a box keeps at most nine vertices.
constexpr int kContactsPerTriangle = 9;
// A box that reaches every height.
constexpr float kAllHeights = 1e30f;

RenderDevice* Device()
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

// A coordinate held to [0, last]; NaN gives 0.
float ClampCoordinate(float value, float last)
{
    if (!(value > 0.0f))
        return 0.0f;
    return value > last ? last : value;
}

} // namespace

Terrain::Terrain(Region* region)
    : TerrainBase(TERRAIN_EDITABLE, region), renderInterface_(std::make_unique<TerrainRenderInterface>(this))
{
}

Terrain::~Terrain()
{
    Unload();
}

void Terrain::New(unsigned int cellsX, unsigned int cellsY)
{
    Unload();
    renderInterface_ = std::make_unique<TerrainRenderInterface>(this);
    SetNumSamples(cellsX + 1, cellsY + 1);
    samples_.assign(std::size_t(cellsX + 1) * (cellsY + 1), Sample());
    offsets_.assign(samples_.size(), Offset());
    impassable_.assign(std::size_t(cellsX) * cellsY, 0);
    InitializeBlocks(true);
}

void Terrain::ReleaseLayers()
{
    for (TerrainLayer& layer : layers_) {
        if (layer.terrainType == nullptr)
            continue;
        if (ObjectManager::HasInstantiated())
            ObjectManager::Get()->DestroyObjectEx(layer.terrainType, __FILE__, __LINE__);
        else
            delete layer.terrainType;
    }
    layers_.clear();
}

void Terrain::Unload()
{
    ReleaseLayers();
    DestroyMapGeometry();
    samples_.clear();
    offsets_.clear();
    impassable_.clear();
    heightDirty_.Clear();
    opacityDirty_.Clear();
    TerrainBase::Unload();
    renderInterface_.reset();
}

std::size_t Terrain::GetNumCells() const
{
    const unsigned int x = GetNumXSamples();
    const unsigned int y = GetNumYSamples();
    return x > 1 && y > 1 ? std::size_t(x - 1) * (y - 1) : 0;
}

void Terrain::Update(const Frustum* frusta, unsigned int count, int ms)
{
    ProcessDirtyRects();
    // Layer visibility follows opacity edits once layer editing is in place.
    opacityDirty_.Clear();
    UnloadOldObjects();
    UpdateObjects(frusta, count, ms);
}

void Terrain::ProcessDirtyRects()
{
    const int numX = int(GetNumXSamples());
    const int numY = int(GetNumYSamples());
    for (int i = 0; i < heightDirty_.GetNumRects(); ++i) {
        const DirtyRect& rect = heightDirty_.GetRect(i);
        const int x0 = std::max(rect.x, 0);
        const int z0 = std::max(rect.y, 0);
        const int x1 = std::min(rect.x + rect.width, numX);
        const int z1 = std::min(rect.y + rect.height, numY);
        if (x0 >= x1 || z0 >= z1)
            continue;
        for (int z = z0; z < z1; ++z) {
            for (int x = x0; x < x1; ++x) {
                const std::size_t index = SampleIndex(unsigned(x), unsigned(z));
                samples_[index].height = offsets_[index].GetHeight();
            }
        }
        UpdateVertexBuffer(DirtyRect(x0, z0, x1 - x0, z1 - z0));

        const ABBox area(Vec3((float(x0) + float(x1 - 1)) * 0.5f, 0.0f, (float(z0) + float(z1 - 1)) * 0.5f),
                         Vec3(float(x1 - 1 - x0) * 0.5f + kEditMargin, kAllHeights,
                              float(z1 - 1 - z0) * 0.5f + kEditMargin));
        std::vector<TerrainObject*> objects;
        GetObjectsInBox(objects, area);
        for (TerrainObject* object : objects) {
            object->InvalidateGeometry();
            if (object->IsA(TerrainBlock::classInfo)) {
                static_cast<TerrainBlock*>(object)->UpdateBoundingBox();
                UpdateObjectInSpace(object);
            }
        }
    }
    heightDirty_.Clear();
}

void Terrain::PreLoad(const Frustum* frusta, unsigned int count)
{
    std::vector<TerrainObject*> objects;
    GetObjectsInFrustum(objects, frusta, count, nullptr);
    for (TerrainObject* object : objects) {
        if (!object->IsPreLoaded(true))
            object->PreLoad(true);
    }
}

void Terrain::AddToScene(GraphicsSceneRenderer& scene, const Frustum& frustum)
{
    Region* region = GetRegion();
    if (region == nullptr)
        return;
    std::vector<TerrainObject*> objects;
    GetObjectsInFrustum(objects, &frustum, 1, nullptr);
    for (TerrainObject* object : objects) {
        object->MarkUsed();
        object->AddToScene(scene, this);
    }
    if (renderInterface_ != nullptr)
        renderInterface_->Update(region->GetOffsetFromWorld(), frustum, objects);
}

void Terrain::PreDeviceReset()
{
    TerrainBase::PreDeviceReset();
    DestroyMapGeometry();
}

void Terrain::PostDeviceReset()
{
    CreateMapGeometry();
    TerrainBase::PostDeviceReset();
}

void Terrain::ReloadGenerationDependentData()
{
    for (TerrainLayer& layer : layers_) {
        if (layer.terrainType != nullptr)
            layer.terrainType->ReloadBumpmaps();
    }
}

float Terrain::GetHeight(unsigned int x, unsigned int z) const
{
    assert(x < GetNumXSamples() && z < GetNumYSamples());
    return samples_[SampleIndex(x, z)].height;
}

float Terrain::GetBaseHeight(unsigned int x, unsigned int z) const
{
    assert(x < GetNumXSamples() && z < GetNumYSamples());
    return offsets_[SampleIndex(x, z)].baseHeight;
}

void Terrain::SetBaseHeight(unsigned int x, unsigned int z, float height)
{
    assert(x < GetNumXSamples() && z < GetNumYSamples());
    const std::size_t index = SampleIndex(x, z);
    offsets_[index].baseHeight = height;
    samples_[index].height = offsets_[index].GetHeight();
}

bool Terrain::IsInvisible(int x, int z) const
{
    if (x < 0 || z < 0 || unsigned(x) >= GetNumXSamples() || unsigned(z) >= GetNumYSamples())
        return false;
    return samples_[SampleIndex(unsigned(x), unsigned(z))].invisible != 0;
}

void Terrain::SetInvisible(int x, int z, bool invisible)
{
    assert(x >= 0 && z >= 0 && unsigned(x) < GetNumXSamples() && unsigned(z) < GetNumYSamples());
    samples_[SampleIndex(unsigned(x), unsigned(z))].invisible = invisible ? 1 : 0;
}

bool Terrain::IsImpassable(int x, int z) const
{
    if (x < 0 || z < 0 || GetNumCells() == 0 || unsigned(x) >= GetNumXSamples() - 1 ||
        unsigned(z) >= GetNumYSamples() - 1)
        return true;
    return impassable_[CellIndex(unsigned(x), unsigned(z))] != 0;
}

void Terrain::SetPassable(int x, int z, int value)
{
    if (value == 0 || x < 0 || z < 0 || GetNumCells() == 0 || unsigned(x) >= GetNumXSamples() - 1 ||
        unsigned(z) >= GetNumYSamples() - 1)
        return;
    impassable_[CellIndex(unsigned(x), unsigned(z))] = value == 1 ? 0 : 1;
}

void Terrain::InternalAddLayer(TerrainType* type, const std::uint8_t* opacity)
{
    TerrainLayer layer;
    layer.terrainType = type;
    const std::size_t cells = GetNumCells();
    if (opacity != nullptr)
        layer.opacity.assign(opacity, opacity + cells);
    else
        layer.opacity.assign(cells, layers_.empty() ? 255 : 0);
    layer.visibility.assign(cells, 0);
    if (type != nullptr)
        type->LoadTextures();
    layers_.push_back(std::move(layer));
}

void Terrain::SetLayerOpacity(unsigned int layer, unsigned int x, unsigned int z, std::uint8_t value)
{
    if (layer == 0 || layer >= layers_.size())
        return;
    assert(x + 1 < GetNumXSamples() && z + 1 < GetNumYSamples());
    layers_[layer].opacity[CellIndex(x, z)] = value;
}

TerrainType* Terrain::GetLayerTerrainType(unsigned int layer)
{
    return layer < layers_.size() ? layers_[layer].terrainType : nullptr;
}

const TerrainType* Terrain::GetLayerTerrainType(unsigned int layer) const
{
    return layer < layers_.size() ? layers_[layer].terrainType : nullptr;
}

unsigned int Terrain::GetLayerOpacity(unsigned int layer, unsigned int x, unsigned int z) const
{
    assert(layer < layers_.size() && x + 1 < GetNumXSamples() && z + 1 < GetNumYSamples());
    return layers_[layer].opacity[CellIndex(x, z)];
}

void Terrain::GetLayersInBox(std::vector<unsigned int>& layers, const ABBox&) const
{
    // Until layer visibility is kept, every layer counts as present everywhere.
    for (unsigned int i = 0; i < layers_.size(); ++i)
        layers.push_back(i);
}

float Terrain::GetHeightInterpolated(float x, float z) const
{
    const unsigned int numX = GetNumXSamples();
    const unsigned int numY = GetNumYSamples();
    if (numX == 0 || numY == 0 || samples_.empty())
        return 0.0f;
    x = ClampCoordinate(x, float(numX - 1));
    z = ClampCoordinate(z, float(numY - 1));
    const unsigned int ix = unsigned(x);
    const unsigned int iz = unsigned(z);
    const unsigned int ix1 = ix + 1 < numX ? ix + 1 : ix;
    const unsigned int iz1 = iz + 1 < numY ? iz + 1 : iz;
    const float fx = x - float(ix);
    const float fz = z - float(iz);
    const float h00 = samples_[SampleIndex(ix, iz)].height;
    const float h10 = samples_[SampleIndex(ix1, iz)].height;
    const float h01 = samples_[SampleIndex(ix, iz1)].height;
    const float h11 = samples_[SampleIndex(ix1, iz1)].height;
    const float a = h00 + (h10 - h00) * fx;
    const float b = h01 + (h11 - h01) * fx;
    return a + (b - a) * fz;
}

Vec3 Terrain::GetFastNormal(unsigned int x, unsigned int z)
{
    const unsigned int numX = GetNumXSamples();
    const unsigned int numY = GetNumYSamples();
    assert(x < numX && z < numY);
    // On the border the neighbour on the far side stands in for the missing one, so the
    // difference along that axis is 0.
    const float dx = x > 0 && x + 1 < numX ? GetHeight(x - 1, z) - GetHeight(x + 1, z) : 0.0f;
    const float dz = z > 0 && z + 1 < numY ? GetHeight(x, z - 1) - GetHeight(x, z + 1) : 0.0f;
    return Vec3(dx, 2.0f, dz).Unit();
}

Vec3 Terrain::GetNormalInterpolated(float x, float z)
{
    const unsigned int numX = GetNumXSamples();
    const unsigned int numY = GetNumYSamples();
    if (numX == 0 || numY == 0 || samples_.empty())
        return Vec3(0.0f, 1.0f, 0.0f);
    x = ClampCoordinate(x, float(numX - 1));
    z = ClampCoordinate(z, float(numY - 1));
    const unsigned int ix = unsigned(x);
    const unsigned int iz = unsigned(z);
    const unsigned int ix1 = ix + 1 < numX ? ix + 1 : ix;
    const unsigned int iz1 = iz + 1 < numY ? iz + 1 : iz;
    const float fx = x - float(ix);
    const float fz = z - float(iz);
    const Vec3 a = GetFastNormal(ix, iz) * (1.0f - fx) + GetFastNormal(ix1, iz) * fx;
    const Vec3 b = GetFastNormal(ix, iz1) * (1.0f - fx) + GetFastNormal(ix1, iz1) * fx;
    return (a * (1.0f - fz) + b * fz).Unit();
}

unsigned int Terrain::GetLayerOpacityInterpolated(unsigned int layer, float x, float z) const
{
    if (layer >= layers_.size() || GetNumCells() == 0)
        return 0;
    // Opacity is kept per cell, so the grid here is by (Y-1).
    const unsigned int numX = GetNumXSamples() - 1;
    const unsigned int numY = GetNumYSamples() - 1;
    x = ClampCoordinate(x, float(numX - 1));
    z = ClampCoordinate(z, float(numY - 1));
    const unsigned int ix = unsigned(x);
    const unsigned int iz = unsigned(z);
    const unsigned int ix1 = ix + 1 < numX ? ix + 1 : ix;
    const unsigned int iz1 = iz + 1 < numY ? iz + 1 : iz;
    const float fx = x - float(ix);
    const float fz = z - float(iz);
    const float o00 = float(GetLayerOpacity(layer, ix, iz));
    const float o10 = float(GetLayerOpacity(layer, ix1, iz));
    const float o01 = float(GetLayerOpacity(layer, ix, iz1));
    const float o11 = float(GetLayerOpacity(layer, ix1, iz1));
    const float a = o00 + (o10 - o00) * fx;
    const float b = o01 + (o11 - o01) * fx;
    return static_cast<unsigned int>(a + (b - a) * fz) & 0xFFu;
}

bool Terrain::ClipCellRange(int& x0, int& z0, int& x1, int& z1) const
{
    if (GetNumCells() == 0)
        return false;
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    x1 = std::min(x1, int(GetNumXSamples()) - 2);
    z1 = std::min(z1, int(GetNumYSamples()) - 2);
    return x0 <= x1 && z0 <= z1;
}

void Terrain::GetCellTriangles(int x, int z, Vec3 corners[6]) const
{
    const auto at = [this](int sx, int sz) {
        return Vec3(float(sx), samples_[SampleIndex(unsigned(sx), unsigned(sz))].height, float(sz));
    };
    const Vec3 a = at(x, z);
    const Vec3 b = at(x, z + 1);
    const Vec3 c = at(x + 1, z + 1);
    const Vec3 d = at(x + 1, z);
    corners[0] = a;
    corners[1] = b;
    corners[2] = c;
    corners[3] = c;
    corners[4] = d;
    corners[5] = a;
}

void Terrain::GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& hit, int& hitX,
                              int& hitZ) const
{
    hit.distance = Infinity;
    ForEachVisibleTriangle(x0, z0, x1, z1, [&](int x, int z, const Vec3& a, const Vec3& b, const Vec3& c) {
        const float distance = GetFaceIntersection(MakeFace(a, b, c), ray);
        if (distance < hit.distance) {
            hit.distance = distance;
            hitX = x;
            hitZ = z;
        }
        return true;
    });
}

int Terrain::FindCollisions(const OBBox& box, int x0, int z0, int x1, int z1, CollisionContact* contacts, int max,
                            PhysicsSurface) const
{
    if (contacts == nullptr || max <= 0)
        return 0;
    int count = 0;
    ForEachVisibleTriangle(x0, z0, x1, z1, [&](int, int, const Vec3& a, const Vec3& b, const Vec3& c) {
        const int added = ClipTriangleToOBBox(a, b, c, box, contacts + count, max - count);
        for (int i = count; i < count + added; ++i)
            contacts[i].entity = nullptr;
        count += added;
        return count < max;
    });
    return count;
}

void Terrain::FindCollisions(CollisionBox& box, int x0, int z0, int x1, int z1, PhysicsSurface) const
{
    ForEachVisibleTriangle(x0, z0, x1, z1, [&](int, int, const Vec3& a, const Vec3& b, const Vec3& c) {
        CollisionContact found[kContactsPerTriangle];
        const int added = ClipTriangleToOBBox(a, b, c, box.box, found, kContactsPerTriangle);
        for (int i = 0; i < added; ++i)
            box.AddContact(found[i]);
        return true;
    });
}

bool Terrain::SlopeImpassable(int x, int z) const
{
    const float h[4] = {GetHeight(unsigned(x), unsigned(z)), GetHeight(unsigned(x + 1), unsigned(z)),
                        GetHeight(unsigned(x), unsigned(z + 1)), GetHeight(unsigned(x + 1), unsigned(z + 1))};
    const float mean = (h[0] + h[1] + h[2] + h[3]) * 0.25f;
    for (float corner : h) {
        if (std::fabs(corner - mean) > kMaxSlopeDeviation)
            return true;
    }
    return false;
}

void Terrain::PathingFirstPass()
{
    if (GetNumCells() == 0)
        return;
    for (unsigned int z = 0; z + 1 < GetNumYSamples(); ++z) {
        for (unsigned int x = 0; x + 1 < GetNumXSamples(); ++x) {
            std::uint8_t& cell = impassable_[CellIndex(x, z)];
            if (samples_[SampleIndex(x, z)].invisible != 0)
                cell = 0;
            else
                cell = SlopeImpassable(int(x), int(z)) ? 1 : 0;
        }
    }
}

void Terrain::DisplaceGrass(float x, float z, float radius, float strength)
{
    std::vector<TerrainObject*> objects;
    GetObjectsInBox(objects, ABBox(Vec3(x, 0.0f, z), Vec3(radius, kAllHeights, radius)));
    for (TerrainObject* object : objects)
        object->DisplaceGrass(x, z, radius, strength);
}

void Terrain::CreateGrassWind(const PhysicsGrassWind& wind)
{
    std::vector<TerrainObject*> objects;
    GetObjectsInBox(objects, ABBox(Vec3(wind.centerX, 0.0f, wind.centerZ), Vec3(wind.radius, kAllHeights, wind.radius)));
    for (TerrainObject* object : objects)
        object->CreateGrassWind(wind);
}

void Terrain::RemoveGrassWind()
{
    std::vector<TerrainObject*> objects;
    GetAllObjects(objects);
    for (TerrainObject* object : objects)
        object->RemoveGrassWind();
}

TerrainBase::GrassGeometry Terrain::CreateGrassGeometry()
{
    if (!grassPool_.empty()) {
        const GrassGeometry geometry = grassPool_.front();
        grassPool_.pop_front();
        return geometry;
    }
    GrassGeometry geometry;
    if (RenderDevice* device = Device()) {
        geometry.blades = device->CreateVertexBuffer(RENDER_USAGE_DYNAMIC, kGrassBladeBufferBytes);
        geometry.displacements = device->CreateVertexBuffer(RENDER_USAGE_DYNAMIC, kGrassDisplacementBufferBytes);
    }
    return geometry;
}

void Terrain::DestroyGrassGeometry(GrassGeometry& geometry)
{
    if (geometry.blades == nullptr)
        return;
    RenderDevice* device = Device();
    if (grassPool_.size() > kMaxGrassBufferCacheSize && device != nullptr) {
        device->DestroyVertexBuffer(geometry.blades);
        device->DestroyVertexBuffer(geometry.displacements);
    } else {
        grassPool_.push_back(geometry);
    }
    geometry = GrassGeometry();
}

void Terrain::ReleaseGrassPool()
{
    RenderDevice* device = Device();
    for (GrassGeometry& geometry : grassPool_) {
        if (device == nullptr)
            break;
        device->DestroyVertexBuffer(geometry.blades);
        device->DestroyVertexBuffer(geometry.displacements);
    }
    grassPool_.clear();
}

void Terrain::CreateMapGeometry()
{
    RenderDevice* device = Device();
    if (samples_.empty() || device == nullptr || vertexBuffer_ != nullptr)
        return;
    const VertexElement elements[2] = {{0, 0, 2}, {0, 1, 2}};
    vertexDeclaration_ = device->CreateVertexDeclaration(elements, 2);
    vertexBuffer_ = device->CreateVertexBuffer(RENDER_USAGE_STATIC, unsigned(samples_.size()) * kVertexSize);
    if (vertexBuffer_ == nullptr) {
        LogMessage(LOG_ERROR, "Couldn't create terrain vertex buffer");
        return;
    }
    UpdateVertexBuffer(DirtyRect(0, 0, int(GetNumXSamples()), int(GetNumYSamples())));

    grassIndexBuffer_ = device->CreateIndexBuffer(kMaxNumGrassPlanes * 6, 2);
    if (grassIndexBuffer_ == nullptr)
        return;
    if (std::uint16_t* indices = grassIndexBuffer_->Lock()) {
        for (unsigned int i = 0; i < kMaxNumGrassPlanes; ++i) {
            const std::uint16_t first = std::uint16_t(4 * i);
            const std::uint16_t plane[6] = {first, std::uint16_t(first + 3), std::uint16_t(first + 2),
                                            std::uint16_t(first + 2), std::uint16_t(first + 1), first};
            std::memcpy(indices + 6 * i, plane, sizeof(plane));
        }
        grassIndexBuffer_->Unlock();
    }
}

void Terrain::DestroyMapGeometry()
{
    RenderDevice* device = Device();
    if (device != nullptr) {
        if (vertexBuffer_ != nullptr)
            device->DestroyVertexBuffer(vertexBuffer_);
        if (vertexDeclaration_ != nullptr)
            device->DestroyVertexDeclaration(vertexDeclaration_);
        if (grassIndexBuffer_ != nullptr)
            device->DestroyIndexBuffer(grassIndexBuffer_);
    }
    vertexBuffer_ = nullptr;
    vertexDeclaration_ = nullptr;
    grassIndexBuffer_ = nullptr;
    ReleaseGrassPool();
}

void Terrain::UpdateVertexBuffer(const DirtyRect& rect)
{
    if (vertexBuffer_ == nullptr)
        return;
    const int numX = int(GetNumXSamples());
    const int x0 = std::max(rect.x, 0);
    const int z0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.width, numX);
    const int z1 = std::min(rect.y + rect.height, int(GetNumYSamples()));
    for (int z = z0; z < z1 && x0 < x1; ++z) {
        const unsigned int offset = unsigned(SampleIndex(unsigned(x0), unsigned(z))) * kVertexSize;
        auto* vertex = static_cast<float*>(vertexBuffer_->Lock(offset, unsigned(x1 - x0) * kVertexSize, RENDER_LOCK_NONE));
        if (vertex == nullptr) {
            LogMessage(LOG_ERROR, "Couldn't lock terrain vertex buffer");
            return;
        }
        for (int x = x0; x < x1; ++x, vertex += 6) {
            const Vec3 normal = GetFastNormal(unsigned(x), unsigned(z));
            const float values[6] = {float(x), GetHeight(unsigned(x), unsigned(z)), float(z),
                                     normal.x, normal.y, normal.z};
            std::memcpy(vertex, values, sizeof(values));
        }
        vertexBuffer_->Unlock();
    }
}

GraphicsShader2* Terrain::GetLayerShader() const
{
    return renderInterface_ != nullptr ? renderInterface_->GetLayerShader() : nullptr;
}

bool Terrain::LowQuality() const
{
    return renderInterface_ != nullptr && renderInterface_->LowQuality();
}

} // namespace GAME
