/*
 * Implements one terrain block: its bounding box, its list of layers, its grass and its ray and
 * collision queries. Initialize stores the block's place and sample counts, builds the box from
 * interpolated heights, and then collects the layers inside that box. Grass is built lazily by
 * PrepareGrass. Each layer with a blade texture borrows a buffer pair from the terrain and gets
 * blades on a lattice, and the four vertices of each blade are tagged with the spring-grid point
 * they follow. DisplaceGrass and CreateGrassWind add velocity to grid points and widen the dirty
 * area, which Update then steps after writing the current displacements to the buffers.
 */
#include "terrain/TerrainBlock.h"

#include "core/math/MathUtil.h"
#include "core/system/Log.h"
#include "entities/PhysicsGrassWind.h"
#include "graphics/device/RenderVertexBuffer.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainType.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

// Registers the class under its name, with TerrainObject's class info as its parent.
RTTI_ClassInfo TerrainBlock::classInfo("TerrainBlock", &TerrainObject::classInfo, nullptr);

namespace {

// Block (bx, by) starts at sample (kCells * bx, kCells * by).
constexpr int kCells = int(TerrainBase::kBlockCells);

// A box edge as a cell index: truncated, and never below 0.
int CellIndex(float value)
{
    // The negated test also sends NaN to 0, so -3.2 gives 0 and 4.9 gives 4.
    if (!(value > 0.0f))
        return 0;
    // The cap keeps the float-to-int conversion inside int's range.
    return value >= 2147483520.0f ? 2147483520 : static_cast<int>(value);
}

// Grid coordinates per unit: the reciprocal of the blade spacing.
constexpr float kGridPerUnit = 1.724138f;
// The highest grid index, 16 for a 17-point grid.
constexpr int kLastGridIndex = int(TerrainBlock::kGridSize) - 1;
// Blade types shorter than this grow no grass in low quality.
constexpr float kLowQualityMinBladeHeight = 1.75f;

// A grid coordinate, truncated toward zero and held to the grid; NaN gives 0.
int GridIndex(float value)
{
    // The negated test sends NaN and negatives to 0, and the cap sends anything at or past 16 to
    // 16: 20.3 gives 16 and 3.9 gives 3.
    if (!(value > 0.0f))
        return 0;
    return value >= float(kLastGridIndex) ? kLastGridIndex : int(value);
}

// A position's hash input: the value truncated toward zero, taken as an unsigned 32-bit number.
std::uint32_t HashOf(float value)
{
    // Goes through int64 so that negatives wrap instead of converting a negative float straight to
    // unsigned: -2.5 gives -2, then 4294967294.
    return std::uint32_t(std::int64_t(value));
}

float ClampVelocity(float v)
{
    // Clamped per component, so a velocity of (3, -0.5) becomes (2, -0.5).
    return std::clamp(v, -TerrainBlock::kMaxVelocity, TerrainBlock::kMaxVelocity);
}

// The bytes of one blade vertex: position, normal and texture coordinates.
void WriteBladeVertex(float* out, const Vec3& position, const Vec3& normal, float u, float v)
{
    // Eight floats of 4 bytes each match kBladeVertexBytes (32), which is the stride the blade
    // buffer is written with.
    const float values[8] = {position.x, position.y, position.z, normal.x, normal.y, normal.z, u, v};
    std::memcpy(out, values, sizeof(values));
}

} // namespace

void TerrainBlock::Initialize(TerrainBase* terrain, unsigned int bx, unsigned int by, unsigned int samplesX,
                              unsigned int samplesY)
{
    terrain_ = terrain;
    blockX_ = bx;
    blockY_ = by;
    samplesX_ = samplesX;
    samplesY_ = samplesY;
    // The box must exist before UpdateLayers, because the layers are gathered inside it.
    UpdateBoundingBox();
    UpdateLayers();
}

void TerrainBlock::UpdateBoundingBox()
{
    if (terrain_ == nullptr)
        return;
    const unsigned int x0 = kCells * blockX_;
    const unsigned int y0 = kCells * blockY_;
    float low = Infinity;
    float high = -Infinity;
    // Samples the height at every integer sample the block covers and keeps the lowest and
    // highest.
    for (unsigned int y = y0; y < y0 + samplesY_; ++y) {
        for (unsigned int x = x0; x < x0 + samplesX_; ++x) {
            const float h = terrain_->GetHeightInterpolated(float(x), float(y));
            low = std::min(low, h);
            high = std::max(high, h);
        }
    }
    // With no samples, low stays at Infinity and high at -Infinity, so the box falls back to a
    // flat one at height 0.
    if (low > high)
        low = high = 0.0f;
    // Half the span between the first and last sample: 10 samples span 9 units, so the half is 4.5
    // and the centre is x0 + 4.5.
    const float halfX = (float(samplesX_) - 1.0f) * 0.5f;
    const float halfY = (float(samplesY_) - 1.0f) * 0.5f;
    SetBoundingBox(ABBox(Vec3(float(x0) + halfX, (high + low) * 0.5f, float(y0) + halfY),
                         Vec3(halfX, (high - low) * 0.5f, halfY)));
}

bool TerrainBlock::HasLayer(unsigned int layer) const
{
    // The ascending order lets the scan stop early: with layers {1, 4, 7}, asking for 3 stops at 4
    // and returns false.
    for (unsigned int present : layers_) {
        if (present == layer)
            return true;
        if (present > layer)
            return false;
    }
    return false;
}

void TerrainBlock::UpdateLayers()
{
    layers_.clear();
    if (terrain_ != nullptr)
        terrain_->GetLayersInBox(layers_, GetBoundingBox());
    // grass_ is indexed in parallel with layers_, so any change to the layer list drops the grass.
    ReleaseGrass();
}

void TerrainBlock::Unload()
{
    TerrainObject::Unload();
    ReleaseGrass();
}

void TerrainBlock::PreLoad(bool mainFrustum)
{
    TerrainObject::PreLoad(mainFrustum);
    if (terrain_ == nullptr)
        return;
    // Preloads the terrain type of each layer present, so the type is ready before the block
    // draws.
    for (unsigned int layer : layers_) {
        if (TerrainType* type = terrain_->GetLayerTerrainType(layer))
            type->PreLoad(mainFrustum);
    }
}

void TerrainBlock::InvalidateGeometry()
{
    ReleaseGrass();
}

void TerrainBlock::PreDeviceReset()
{
    ReleaseGrass();
}

// ---------------------------------------------------------------------------------------------
// Grass

const TerrainBlock::GrassRecord* TerrainBlock::GetGrassRecord(unsigned int layer) const
{
    // grass_ mirrors layers_ by index but is empty before the first build, so both sizes bound the
    // walk; the ascending order allows the early break.
    for (std::size_t i = 0; i < layers_.size() && i < grass_.size(); ++i) {
        if (layers_[i] == layer)
            return &grass_[i];
        if (layers_[i] > layer)
            break;
    }
    return nullptr;
}

void TerrainBlock::ReleaseGrass()
{
    for (GrassRecord& record : grass_) {
        // Only records that actually hold buffers hand them back; layers skipped during the build
        // have none.
        if (terrain_ != nullptr && (record.geometry.blades != nullptr || record.geometry.displacements != nullptr))
            terrain_->DestroyGrassGeometry(record.geometry);
    }
    grass_.clear();
    displacement_.clear();
    velocity_.clear();
    // A default GridArea is empty, since min 1000000 is greater than max 0.
    dirty_ = GridArea();
    grassInvalid_ = true;
}

void TerrainBlock::PrepareGrass()
{
    if (terrain_ == nullptr)
        return;
    // Grass built for the other quality level is dropped here so that it is rebuilt below.
    if (!grassInvalid_ && terrain_->LowQuality() != lowQuality_)
        ReleaseGrass();
    if (!grassInvalid_)
        return;
    BuildGrass();
}

void TerrainBlock::BuildGrass()
{
    // One empty record per layer, keeping the same indices as layers_.
    grass_.assign(layers_.size(), GrassRecord());
    grassInvalid_ = false;
    lowQuality_ = terrain_->LowQuality();
    terrain_->AddLoadedObject(this);

    bool anyGeometry = false;
    for (std::size_t i = 0; i < grass_.size(); ++i) {
        const TerrainType* type = terrain_->GetLayerTerrainType(layers_[i]);
        if (type == nullptr || type->GetBladeTexture() == nullptr)
            continue;
        // In low quality, blade types shorter than 1.75 get no buffers at all.
        if (lowQuality_ && type->GetBladeHeight() < kLowQualityMinBladeHeight)
            continue;
        GrassRecord& record = grass_[i];
        record.geometry = terrain_->CreateGrassGeometry();
        // A partial pair is handed back and the record reset, so every record holds both buffers
        // or neither.
        if (record.geometry.blades == nullptr || record.geometry.displacements == nullptr) {
            LogMessage(LOG_ERROR, "Couldn't create grass buffers for terrain block (%u, %u)", blockX_, blockY_);
            terrain_->DestroyGrassGeometry(record.geometry);
            record.geometry = TerrainBase::GrassGeometry();
            continue;
        }
        // Four grid indices for each possible blade: 350 × 4 = 1400 entries.
        record.gridIndices.assign(std::size_t(kMaxBlades) * 4, 0);
        anyGeometry = true;
    }
    // Blades are placed only after every layer has tried for buffers, and only into records that
    // got them.
    if (anyGeometry) {
        for (std::size_t i = 0; i < grass_.size(); ++i) {
            const TerrainType* type = terrain_->GetLayerTerrainType(layers_[i]);
            if (grass_[i].geometry.blades != nullptr && type != nullptr && type->GetBladeTexture() != nullptr)
                PlaceBlades(grass_[i], unsigned(i), *type);
        }
    }
    // The spring grids are sized even when no layer got buffers; Update then stops at
    // WriteDisplacements because it returns false.
    displacement_.assign(kGridPoints, Vec2());
    velocity_.assign(kGridPoints, Vec2());
    dirty_ = GridArea();
}

void TerrainBlock::PlaceBlades(GrassRecord& record, unsigned int position, const TerrainType& type)
{
    const unsigned int variations = type.GetNumBladeVariations();
    // A type without variations has no blade to pick: it grows none.
    if (variations == 0)
        return;
    const float width = type.GetBladeWidth();
    // Low quality halves the blade height, on top of skipping short types in BuildGrass.
    const float height = lowQuality_ ? type.GetBladeHeight() * 0.5f : type.GetBladeHeight();
    const unsigned int spacing = type.GetBladeSpacing();
    const float minimum = float(type.GetMinimumBladeOpacity());
    const unsigned int layer = layers_[position];

    // Locks room for the full 350 blades: 350 × 4 × 32 = 44800 bytes.
    auto* vertex = static_cast<float*>(
        record.geometry.blades->Lock(0, kMaxBlades * 4 * kBladeVertexBytes, RENDER_LOCK_NONE));
    // On a failed lock the buffers go back to the terrain and numBlades stays 0, so no blades draw
    // for this layer.
    if (vertex == nullptr) {
        LogMessage(LOG_ERROR, "Couldn't lock grass vertex buffer of terrain block (%u, %u)", blockX_, blockY_);
        terrain_->DestroyGrassGeometry(record.geometry);
        record.gridIndices.clear();
        return;
    }

    const float startX = float(kCells * blockX_);
    const float startZ = float(kCells * blockY_);
    // The last covered sample: with 10 samples the lattice runs from startX to startX + 9.
    const float endX = startX + float(samplesX_) - 1.0f;
    const float endZ = startZ + float(samplesY_) - 1.0f;
    // Lattice points are kBladeSpacing apart, starting at the block's first sample, and placement
    // stops once 350 blades are placed.
    for (float z = startZ; z <= endZ && record.numBlades < kMaxBlades; z += kBladeSpacing) {
        for (float x = startX; x <= endX && record.numBlades < kMaxBlades; x += kBladeSpacing) {
            float o = float(terrain_->GetLayerOpacityInterpolated(layer, x - 0.5f, z - 0.5f));
            // Each layer above reduces this layer's opacity by its own share: o = 200 under above
            // = 128 becomes 200 × 127 / 255 ≈ 99.6.
            for (std::size_t j = position + 1; j < layers_.size(); ++j) {
                const float above = float(terrain_->GetLayerOpacityInterpolated(layers_[j], x - 0.5f, z - 0.5f));
                o = (255.0f - above) * o * (1.0f / 255.0f);
            }
            // Written as a negated test so that NaN opacity is skipped too.
            if (!(minimum <= o))
                continue;
            // A point keeps a blade when its hash remainder is below variations, so with 3
            // variations and a spacing of 5, about 3 points in 8 grow one.
            if (HashInt32(HashOf(x * 12343.0f + z * 7873.0f)) % (spacing + variations) >= variations)
                continue;
            const unsigned int variation = HashInt32(HashOf(x * 13.0f + z * 11323.0f)) % variations;
            // Each variation owns a strip of the texture's u range: with 4 variations, variation 2
            // spans u 0.5 to 0.75.
            const float u0 = float(variation) / float(variations);
            const float u1 = u0 + 1.0f / float(variations);
            const float ground = terrain_->GetHeightInterpolated(x, z);
            const Vec3 normal = terrain_->GetNormalInterpolated(x, z);

            // The spring-grid point nearest below the blade: local x = 1.0 gives 1.72, so index 1.
            const int gx = GridIndex((x - startX) * kGridPerUnit);
            const int gz = GridIndex((z - startZ) * kGridPerUnit);
            const std::uint32_t cell = std::uint32_t(gz * int(kGridSize) + gx);
            // All four vertices of the blade follow the same grid point, so the blade bends as a
            // single unit.
            std::fill_n(record.gridIndices.begin() + std::ptrdiff_t(record.numBlades) * 4, 4, cell);

            const float angle = DegreesToRadians(float(HashInt32(HashOf(x * 3219.0f + z * 23113.0f))));
            // Opacity scales the blade, so a half-opaque spot grows a blade of half the width and
            // height.
            const float s = o / 255.0f;
            const float w = width * s;
            const float h = height * s;
            const float dx = std::cos(angle) * w;
            const float dz = std::sin(angle) * w;
            // kBladeVertexBytes / 4 is 8 floats per vertex, so each blade takes 32 floats.
            float* blade = vertex + std::size_t(record.numBlades) * 4 * (kBladeVertexBytes / 4);
            // Top-left, top-right, bottom-right, bottom-left, with v at 0 on top and 1 at the
            // ground, matching the order in which the pool's index buffer reads each quad.
            WriteBladeVertex(blade, Vec3(x - dx, ground + h, z - dz), normal, u0, 0.0f);
            WriteBladeVertex(blade + 8, Vec3(x + dx, ground + h, z + dz), normal, u1, 0.0f);
            WriteBladeVertex(blade + 16, Vec3(x + dx, ground, z + dz), normal, u1, 1.0f);
            WriteBladeVertex(blade + 24, Vec3(x - dx, ground, z - dz), normal, u0, 1.0f);
            ++record.numBlades;
        }
    }
    record.geometry.blades->Unlock();

    // At least one blade's worth of bytes, so the lock size is never zero when the layer grew no
    // blades.
    const unsigned int bytes = std::max(record.numBlades, 1u) * 4 * kDisplacementVertexBytes;
    void* offsets = record.geometry.displacements->Lock(0, bytes, RENDER_LOCK_NONE);
    if (offsets == nullptr) {
        LogMessage(LOG_ERROR, "Couldn't lock grass displacement buffer of terrain block (%u, %u)", blockX_, blockY_);
        terrain_->DestroyGrassGeometry(record.geometry);
        record.gridIndices.clear();
        record.numBlades = 0;
        return;
    }
    // New blades start unbent; only the bytes of the placed blades are cleared.
    std::memset(offsets, 0, std::size_t(record.numBlades) * 4 * kDisplacementVertexBytes);
    record.geometry.displacements->Unlock();
}

Vec2 TerrainBlock::GetGridPoint(unsigned int i, unsigned int j) const
{
    // Grid points sit kBladeSpacing apart from the block's first sample: 17 points span 16 × 0.58
    // = 9.28 units.
    return Vec2(float(kCells * blockX_) + kBladeSpacing * float(i), float(kCells * blockY_) + kBladeSpacing * float(j));
}

TerrainBlock::GridArea TerrainBlock::GetGridRange(float x, float z, float radius) const
{
    const float localX = x - float(kCells * blockX_);
    const float localZ = z - float(kCells * blockY_);
    GridArea area;
    area.minX = GridIndex((localX - radius) * kGridPerUnit);
    // The +1 rounds the upper end up: local x = 2 with radius 1 gives min GridIndex(1.72) = 1 and
    // max GridIndex(6.17) = 6.
    area.maxX = GridIndex((localX + radius) * kGridPerUnit + 1.0f);
    area.minZ = GridIndex((localZ - radius) * kGridPerUnit);
    area.maxZ = GridIndex((localZ + radius) * kGridPerUnit + 1.0f);
    return area;
}

void TerrainBlock::GrowDirtyArea(const GridArea& area)
{
    // Takes the union with the dirty area; because an empty area has a huge min and a max of 0,
    // the union with it is just the other area.
    dirty_.minX = std::min(dirty_.minX, area.minX);
    dirty_.maxX = std::max(dirty_.maxX, area.maxX);
    dirty_.minZ = std::min(dirty_.minZ, area.minZ);
    dirty_.maxZ = std::max(dirty_.maxZ, area.maxZ);
}

void TerrainBlock::DisplaceGrass(float x, float z, float radius, float strength)
{
    // The grid is empty until the grass is built, so pushes before that do nothing.
    if (velocity_.empty())
        return;
    const GridArea area = GetGridRange(x, z, radius);
    GrowDirtyArea(area);
    for (int j = area.minZ; j <= area.maxZ; ++j) {
        for (int i = area.minX; i <= area.maxX; ++i) {
            const Vec2 d = GetGridPoint(unsigned(i), unsigned(j)) - Vec2(x, z);
            const float length = std::sqrt(d.LengthSquared());
            // Skips points outside the radius and the exact centre, where the division below would
            // be by zero.
            if (!(length < radius) || !(length > 0.0f))
                continue;
            Vec2& v = velocity_[std::size_t(j) * kGridSize + std::size_t(i)];
            // d × (strength / length) is the outward unit direction scaled by strength, so each
            // point in range gains the same push whatever its distance.
            v += d * (strength / length);
            v = Vec2(ClampVelocity(v.x), ClampVelocity(v.y));
        }
    }
}

void TerrainBlock::CreateGrassWind(const PhysicsGrassWind& wind)
{
    if (velocity_.empty())
        return;
    // The dirty area grows even when the checks below reject the wind.
    GrowDirtyArea(GetGridRange(wind.centerX, wind.centerZ, wind.radius));
    const Vec2 direction(wind.directionX, wind.directionZ);
    const float directionLength = std::sqrt(direction.LengthSquared());
    if (!(directionLength > 0.0001f) || !(wind.radius > 0.0f))
        return;
    const Vec2 unit = direction * (1.0f / directionLength);
    // Scans the whole grid; the radius test below picks out the points in range.
    for (unsigned int j = 0; j < kGridSize; ++j) {
        for (unsigned int i = 0; i < kGridSize; ++i) {
            const Vec2 d = GetGridPoint(i, j) - Vec2(wind.centerX, wind.centerZ);
            const float length = std::sqrt(d.LengthSquared());
            // Only points within the radius that lie ahead of the centre along the wind direction
            // are pushed.
            if (!(length <= wind.radius) || !(Dot(d, direction) > 0.0f))
                continue;
            // The push grows with the square of the distance: a point at half the radius gets 0.25
            // of the strength, and a point at the edge gets all of it.
            const float falloff = (length / wind.radius) * (length / wind.radius);
            Vec2& v = velocity_[std::size_t(j) * kGridSize + i];
            v += unit * (falloff * wind.strength);
            v = Vec2(ClampVelocity(v.x), ClampVelocity(v.y));
        }
    }
}

bool TerrainBlock::WriteDisplacements()
{
    bool any = false;
    for (std::size_t r = 0; r < grass_.size(); ++r) {
        GrassRecord& record = grass_[r];
        if (record.geometry.displacements == nullptr)
            continue;
        // Counts every record that holds buffers, even one with no blades, so that Update keeps
        // stepping.
        any = true;
        if (record.numBlades == 0)
            continue;
        const TerrainType* type = terrain_->GetLayerTerrainType(layers_[r]);
        // Grid displacements are scaled by the blade height, so taller types bend further for the
        // same spring state.
        const float bladeHeight = type != nullptr ? type->GetBladeHeight() : 0.0f;
        const unsigned int vertices = record.numBlades * 4;
        auto* out = static_cast<float*>(
            record.geometry.displacements->Lock(0, vertices * kDisplacementVertexBytes, RENDER_LOCK_NONE));
        // A buffer that cannot be locked this frame keeps last frame's bend.
        if (out == nullptr)
            continue;
        for (unsigned int k = 0; k < vertices; ++k) {
            // Each vertex takes its grid point's displacement as two floats, the 8 bytes per
            // vertex of the displacement stream.
            const Vec2& d = displacement_[record.gridIndices[k]];
            out[2 * k] = bladeHeight * d.x;
            out[2 * k + 1] = bladeHeight * d.y;
        }
        record.geometry.displacements->Unlock();
    }
    return any;
}

void TerrainBlock::Update(TerrainBase* terrain, int ms)
{
    if (velocity_.empty() || dirty_.IsEmpty())
        return;
    // Writes the current displacements before stepping, so the buffers show the state left by the
    // previous Update.
    if (!WriteDisplacements())
        return;
    // The step is capped: a 120 ms frame is simulated as 0.05 s.
    const float dt = std::min(float(ms) * 0.001f, kMaxStep);
    bool visited = false;
    for (int j = dirty_.minZ; j <= dirty_.maxZ; ++j) {
        for (int i = dirty_.minX; i <= dirty_.maxX; ++i) {
            const std::size_t k = std::size_t(j) * kGridSize + std::size_t(i);
            Vec2& v = velocity_[k];
            Vec2& d = displacement_[k];
            // Velocity is updated first and then moves the displacement. With d = 0.1, v = 0 and
            // dt = 0.05: v = (0 − 0.1 × 50 × 0.05) × 0.95 = −0.2375, and d becomes 0.1 − 0.011875
            // ≈ 0.088.
            v = (v + d * (-kSpring * dt)) * kDamping;
            d += v * dt;
            visited = true;
        }
    }
    if (!visited)
        dirty_ = GridArea();
}

PhysicsSurface TerrainBlock::GetSurfaceAt(int cellX, int cellY) const
{
    // A block with no layers has no terrain type to ask.
    if (layers_.empty())
        return PHYSICS_SURFACE_OTHER;
    // From the top: a layer shows as much as the layers above leave uncovered; the first whose
    // share is largest wins, and the walk stops once nothing below could beat it.
    float previous = 0.0f;
    float best = 0.0f;
    unsigned int chosen = layers_.front();
    // With a top opacity of 51 (share 0.2), the next layer down gets remaining 0.8, and at opacity
    // 255 its share of 0.8 wins. A top layer at 128 (share ≈ 0.502) leaves 0.498, so the walk
    // breaks and the top layer wins.
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        const float remaining = 1.0f - previous;
        if (best > remaining)
            break;
        const float share = float(terrain_->GetLayerOpacity(*it, unsigned(cellX), unsigned(cellY))) *
                            (1.0f / 255.0f) * remaining;
        previous = share;
        if (share > best) {
            best = share;
            chosen = *it;
        }
    }
    const TerrainType* type = terrain_->GetLayerTerrainType(chosen);
    return type != nullptr ? type->GetSurface() : PHYSICS_SURFACE_OTHER;
}

void TerrainBlock::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    hit.distance = Infinity;
    hit.surface = PHYSICS_SURFACE_OTHER;
    // The cheap test against the block's box comes before any walk over its cells.
    if (terrain_ == nullptr || !(GetBoundingBox().GetIntersection(ray) < Infinity))
        return;
    const int x0 = kCells * int(blockX_);
    const int y0 = kCells * int(blockY_);
    int hitX = 0;
    int hitY = 0;
    // The last cell index is the sample count minus 2: 10 samples give cells x0 through x0 + 8.
    terrain_->GetIntersection(ray, x0, y0, x0 + int(samplesX_) - 2, y0 + int(samplesY_) - 2, hit, hitX, hitY);
    if (!(hit.distance < Infinity))
        return;
    // hitX and hitY are absolute cell indices in the terrain, which is the form GetLayerOpacity
    // takes.
    hit.surface = GetSurfaceAt(hitX, hitY);
    hit.point = ray.GetPoint(hit.distance);
}

void TerrainBlock::GetCellRange(const ABBox& box, int& x0, int& y0, int& x1, int& y1) const
{
    const int startX = kCells * int(blockX_);
    const int startY = kCells * int(blockY_);
    // Clamped to the block's own cells: a box from x = 3.5 to 20 over block 0 with 10 samples
    // gives cells 3 to 8. For block 1 (which starts at 9), a box from 0 to 3 gives 9 to 3, an
    // empty range.
    x0 = std::max(CellIndex(box.center.x - box.extents.x), startX);
    x1 = std::min(CellIndex(box.center.x + box.extents.x), startX + int(samplesX_) - 2);
    y0 = std::max(CellIndex(box.center.z - box.extents.z), startY);
    y1 = std::min(CellIndex(box.center.z + box.extents.z), startY + int(samplesY_) - 2);
}

void TerrainBlock::FindCollisions(const TerrainBase* terrain, std::vector<CollisionBox>& boxes,
                                  PhysicsSurface surface) const
{
    for (CollisionBox& box : boxes) {
        // Tests the box's axis-aligned hull against the block's box before handing its cells to
        // the terrain.
        const ABBox bounds = ABBox::FromOBBox(box.box);
        if (!bounds.Intersects(GetBoundingBox()))
            continue;
        int x0, y0, x1, y1;
        GetCellRange(bounds, x0, y0, x1, y1);
        terrain->FindCollisions(box, x0, y0, x1, y1, surface);
    }
}

int TerrainBlock::FindCollisions(const TerrainBase* terrain, const OBBox& box, CollisionContact* contacts, int max,
                                 PhysicsSurface surface) const
{
    int x0, y0, x1, y1;
    GetCellRange(ABBox::FromOBBox(box), x0, y0, x1, y1);
    // Unlike the list overload, this one skips the block-box test, and the cell range alone bounds
    // the terrain's search.
    return terrain->FindCollisions(box, x0, y0, x1, y1, contacts, max, surface);
}

} // namespace GAME
