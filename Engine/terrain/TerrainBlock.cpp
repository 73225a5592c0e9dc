#include "terrain/TerrainBlock.h"

#include "core/math/MathUtil.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainType.h"

#include <algorithm>
#include <cmath>

namespace GAME {

RTTI_ClassInfo TerrainBlock::classInfo("TerrainBlock", &TerrainObject::classInfo, nullptr);

namespace {

constexpr int kCells = int(TerrainBase::kBlockCells);

// A box edge as a cell index: truncated, and never below 0.
int CellIndex(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 2147483520.0f ? 2147483520 : static_cast<int>(value);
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
    for (unsigned int y = y0; y < y0 + samplesY_; ++y) {
        for (unsigned int x = x0; x < x0 + samplesX_; ++x) {
            const float h = terrain_->GetHeightInterpolated(float(x), float(y));
            low = std::min(low, h);
            high = std::max(high, h);
        }
    }
    if (low > high)
        low = high = 0.0f;
    const float halfX = (float(samplesX_) - 1.0f) * 0.5f;
    const float halfY = (float(samplesY_) - 1.0f) * 0.5f;
    SetBoundingBox(ABBox(Vec3(float(x0) + halfX, (high + low) * 0.5f, float(y0) + halfY),
                         Vec3(halfX, (high - low) * 0.5f, halfY)));
}

bool TerrainBlock::HasLayer(unsigned int layer) const
{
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
}

PhysicsSurface TerrainBlock::GetSurfaceAt(int cellX, int cellY) const
{
    if (layers_.empty())
        return PHYSICS_SURFACE_OTHER;
    // From the top: a layer shows as much as the layers above leave uncovered; the first whose
    // share is largest wins, and the walk stops once nothing below could beat it.
    float previous = 0.0f;
    float best = 0.0f;
    unsigned int chosen = layers_.front();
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
    if (terrain_ == nullptr || !(GetBoundingBox().GetIntersection(ray) < Infinity))
        return;
    const int x0 = kCells * int(blockX_);
    const int y0 = kCells * int(blockY_);
    int hitX = 0;
    int hitY = 0;
    terrain_->GetIntersection(ray, x0, y0, x0 + int(samplesX_) - 2, y0 + int(samplesY_) - 2, hit, hitX, hitY);
    if (!(hit.distance < Infinity))
        return;
    hit.surface = GetSurfaceAt(hitX, hitY);
    hit.point = ray.GetPoint(hit.distance);
}

void TerrainBlock::GetCellRange(const ABBox& box, int& x0, int& y0, int& x1, int& y1) const
{
    const int startX = kCells * int(blockX_);
    const int startY = kCells * int(blockY_);
    x0 = std::max(CellIndex(box.center.x - box.extents.x), startX);
    x1 = std::min(CellIndex(box.center.x + box.extents.x), startX + int(samplesX_) - 2);
    y0 = std::max(CellIndex(box.center.z - box.extents.z), startY);
    y1 = std::min(CellIndex(box.center.z + box.extents.z), startY + int(samplesY_) - 2);
}

void TerrainBlock::FindCollisions(const TerrainBase* terrain, std::vector<CollisionBox>& boxes,
                                  PhysicsSurface surface) const
{
    for (CollisionBox& box : boxes) {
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
    return terrain->FindCollisions(box, x0, y0, x1, y1, contacts, max, surface);
}

} // namespace GAME
