#include "terrain/TerrainPlugBuilder.h"

#include "graphics/SimplePolygon.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainSeams.h"
#include "terrain/TerrainTile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace GAME {

namespace {

// Tile outline points keep their height and direction as float bits in the data words.
float FloatFromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

TriangulationData::Point OutlinePoint(const SimplePolygon::Point& p)
{
    TriangulationData::Point point;
    point.x = p.x;
    point.y = p.y;
    point.height = FloatFromBits(p.data[0]);
    for (int k = 0; k < 3; ++k)
        point.attributes[k] = FloatFromBits(p.data[k + 1]);
    return point;
}

TerrainPlug::Vertex PlugVertex(const TriangulationData::Point& p)
{
    TerrainPlug::Vertex v;
    v.x = p.x;
    v.z = p.y;
    v.height = p.height;
    v.nx = p.attributes[0];
    v.ny = p.attributes[1];
    v.nz = p.attributes[2];
    return v;
}

bool IsFinite(const SimplePolygon::Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Where a segment from p to p + d leaves or enters a rectangle, by the Liang-Barsky clip: the
// part inside runs from t0 to t1, each end on the side that cut it (-1 for an end left whole).
struct Clip {
    double t0 = 0.0;
    double t1 = 1.0;
    int side0 = -1; // 0: x = low, 1: x = high, 2: z = low, 3: z = high
    int side1 = -1;

    bool Cut(double p, double d, double low, double high, int lowSide)
    {
        // Inside while t r <= q on both sides: the low side (r = -d, q = p - low), then the
        // high side (r = d, q = high - p); r < 0 enters there, r > 0 leaves.
        for (int k = 0; k < 2; ++k) {
            const double q = k == 0 ? p - low : high - p;
            const double r = k == 0 ? -d : d;
            const int side = lowSide + k;
            if (r == 0.0) {
                if (q < 0.0)
                    return false;
                continue;
            }
            const double t = q / r;
            if (r < 0.0) {
                if (t > t1)
                    return false;
                if (t > t0) {
                    t0 = t;
                    side0 = side;
                }
            } else {
                if (t < t0)
                    return false;
                if (t < t1) {
                    t1 = t;
                    side1 = side;
                }
            }
        }
        return true;
    }
};

} // namespace

TerrainPlugBuilder::TerrainPlugBuilder(Terrain& terrain, const DirtyRect& cells) : terrain_(terrain)
{
    const int cellsX = int(terrain.GetNumXSamples()) - 1;
    const int cellsZ = int(terrain.GetNumYSamples()) - 1;
    const int x0 = std::max(cells.x, 0);
    const int z0 = std::max(cells.y, 0);
    const int x1 = int(std::min<std::int64_t>(std::int64_t(cells.x) + cells.width, cellsX));
    const int z1 = int(std::min<std::int64_t>(std::int64_t(cells.y) + cells.height, cellsZ));
    cells_ = DirtyRect(x0, z0, std::max(x1 - x0, 0), std::max(z1 - z0, 0));
    builder_.SetPrecision(Terrain::kPlugWeldTolerance);
    for (int z = z0; z < z1 && !hasHiddenCells_; ++z)
        for (int x = x0; x < x1 && !hasHiddenCells_; ++x)
            hasHiddenCells_ = terrain.IsInvisible(x, z);
    // The cells' outline goes in first: a crossing on it takes its height from it.
    if (hasHiddenCells_)
        TerrainSeams::AddCellOutline(terrain, cells_, builder_);
}

bool TerrainPlugBuilder::IsHidden(int x, int z) const
{
    return x >= cells_.x && x < cells_.x + cells_.width && z >= cells_.y && z < cells_.y + cells_.height &&
           terrain_.IsInvisible(x, z);
}

TriangulationData::Point TerrainPlugBuilder::OnGridLine(float x, float z) const
{
    const int lastX = int(terrain_.GetNumXSamples()) - 1;
    const int lastZ = int(terrain_.GetNumYSamples()) - 1;
    // Along a column when x is whole, else along a row; the corners at both ends of the cell edge.
    const bool column = std::floor(x) == x;
    const int ax = std::clamp(int(std::floor(x)), 0, lastX);
    const int az = std::clamp(int(std::floor(z)), 0, lastZ);
    const int bx = column ? ax : std::min(ax + 1, lastX);
    const int bz = column ? std::min(az + 1, lastZ) : az;
    const float t = column ? z - float(az) : x - float(ax);
    const float ha = terrain_.GetHeight(unsigned(ax), unsigned(az));
    const float hb = terrain_.GetHeight(unsigned(bx), unsigned(bz));
    const Vec3 na = terrain_.GetFastNormal(unsigned(ax), unsigned(az));
    const Vec3 nb = terrain_.GetFastNormal(unsigned(bx), unsigned(bz));
    TriangulationData::Point point;
    point.x = x;
    point.y = z;
    point.height = ha + (hb - ha) * t;
    point.attributes[0] = na.x + (nb.x - na.x) * t;
    point.attributes[1] = na.y + (nb.y - na.y) * t;
    point.attributes[2] = na.z + (nb.z - na.z) * t;
    return point;
}

void TerrainPlugBuilder::AddTile(const TerrainTile& tile)
{
    if (!hasHiddenCells_)
        return;
    const double low[2] = {double(cells_.x), double(cells_.y)};
    const double high[2] = {double(cells_.x + cells_.width), double(cells_.y + cells_.height)};
    SimplePolygon outline;
    for (unsigned int c = 0; c < tile.GetNumContours(); ++c) {
        tile.GetContour(outline, c);
        const int n = outline.GetNumPoints();
        for (int k = 0; k < n; ++k) {
            const SimplePolygon::Point& p = outline.GetPoint(k);
            const SimplePolygon::Point& q = outline.GetPoint((k + 1) % n);
            if (!IsFinite(p) || !IsFinite(q))
                continue;
            const double dx = double(q.x) - p.x;
            const double dz = double(q.y) - p.y;
            Clip clip;
            if (!clip.Cut(p.x, dx, low[0], high[0], 0) || !clip.Cut(p.y, dz, low[1], high[1], 2) || clip.t0 > clip.t1)
                continue;
            // An end cut by a side lies on that grid line exactly, with the terrain's height
            // there, as the square beyond the side places it too.
            const auto end = [&](double t, int side, const SimplePolygon::Point& whole) {
                if (side < 0)
                    return OutlinePoint(whole);
                float x = float(p.x + t * dx);
                float z = float(p.y + t * dz);
                if (side < 2)
                    x = float(side == 0 ? low[0] : high[0]);
                else
                    z = float(side == 2 ? low[1] : high[1]);
                return OnGridLine(x, z);
            };
            builder_.AddSegment(end(clip.t0, clip.side0, p), end(clip.t1, clip.side1, q));
        }
    }
}

std::vector<TerrainPlug::Triangle> TerrainPlugBuilder::Build()
{
    std::vector<TerrainPlug::Triangle> plug;
    if (!hasHiddenCells_)
        return plug;
    // Every border edge is a segment, so no triangle straddles one: the cell under its centre
    // says on which side it lies.
    for (const TriangulationData::Triangle& triangle : builder_.TriangulateKeepingCrossings()) {
        TerrainPlug::Triangle corners;
        double cx = 0.0;
        double cz = 0.0;
        for (int k = 0; k < 3; ++k) {
            corners.corners[k] = PlugVertex(builder_.GetPoint(triangle[std::size_t(k)]));
            cx += corners.corners[k].x;
            cz += corners.corners[k].z;
        }
        if (IsHidden(int(std::floor(cx / 3.0)), int(std::floor(cz / 3.0))))
            plug.push_back(corners);
    }
    return plug;
}

} // namespace GAME
