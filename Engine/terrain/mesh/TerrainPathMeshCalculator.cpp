#include "terrain/mesh/TerrainPathMeshCalculator.h"

#include "core/math/ABBox.h"
#include "core/system/Log.h"
#include "graphics/SimplePolygon.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainObject.h"
#include "terrain/TerrainTile.h"
#include "terrain/mesh/CellOutlineTracer.h"
#include "terrain/mesh/NavigationCellGrid.h"
#include "terrain/mesh/OutlineEdgeSet.h"
#include "terrain/mesh/TriangulationData.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

namespace GAME {

namespace {

constexpr float kMergeTolerance = 0.01f;
// Lattice points every this many samples keep long open stretches from becoming slivers.
constexpr unsigned int kExtraPointSpacing = 20;

struct Offset64 {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;
};

// One region's part of the grid: its terrain, its offset Or into the grid (a sample (sx, sz)
// lies at grid point (sx + Or.x, sz + Or.z)) and the cells it covers.
struct RegionCells {
    std::int32_t index = -1;
    Terrain* terrain = nullptr;
    Offset64 offset;
    Offset64 fromWorld;
    CellOutlineTracer::Range range;

    // The height of grid point (p, q): its terrain sample's, which lies inside the terrain for
    // every corner of the range's cells.
    float HeightAt(std::int64_t p, std::int64_t q) const
    {
        return terrain->GetHeight(unsigned(p - offset.x), unsigned(q - offset.z)) + float(offset.y);
    }
};

Terrain* EditableTerrainOf(Region* region)
{
    if (region == nullptr)
        return nullptr;
    Level* level = region->GuaranteedGetLevel(false);
    Terrain* terrain = level != nullptr ? level->GetEditableTerrain() : nullptr;
    if (terrain == nullptr || terrain->GetNumXSamples() < 2 || terrain->GetNumYSamples() < 2)
        return nullptr;
    // A terrain left empty by a failed load reports no samples; anything else would read past them.
    if (terrain->GetSamples().size() != std::size_t(terrain->GetNumXSamples()) * terrain->GetNumYSamples())
        return nullptr;
    return terrain;
}

std::int64_t Clamp(std::int64_t v, std::int64_t lo, std::int64_t hi)
{
    return std::min(std::max(v, lo), hi);
}

std::vector<RegionCells> FindRegionCells(const std::vector<Region*>& regions, const IntABBox& box,
                                         const NavigationCellGrid& grid)
{
    const Offset64 minimum{std::int64_t(box.center.x) - box.extents.x, std::int64_t(box.center.y) - box.extents.y,
                           std::int64_t(box.center.z) - box.extents.z};
    std::vector<RegionCells> found;
    for (std::size_t r = 0; r < regions.size(); ++r) {
        Terrain* terrain = EditableTerrainOf(regions[r]);
        if (terrain == nullptr)
            continue;
        const IntVec3& fromWorld = regions[r]->GetOffsetFromWorld();
        RegionCells cells;
        cells.index = std::int32_t(r);
        cells.terrain = terrain;
        cells.fromWorld = {fromWorld.x, fromWorld.y, fromWorld.z};
        cells.offset = {fromWorld.x - minimum.x, fromWorld.y - minimum.y, fromWorld.z - minimum.z};
        cells.range.i0 = Clamp(cells.offset.x, 0, grid.GetWidth());
        cells.range.i1 = Clamp(std::int64_t(terrain->GetNumXSamples()) + cells.offset.x - 1, 0, grid.GetWidth());
        cells.range.j0 = Clamp(cells.offset.z, 0, grid.GetHeight());
        cells.range.j1 = Clamp(std::int64_t(terrain->GetNumYSamples()) + cells.offset.z - 1, 0, grid.GetHeight());
        found.push_back(cells);
    }
    return found;
}

// Invisible cells lie under tiles, whose own surface is walked on.
void Rasterise(const std::vector<RegionCells>& regions, NavigationCellGrid& grid)
{
    for (const RegionCells& cells : regions) {
        for (std::int64_t j = cells.range.j0; j < cells.range.j1; ++j) {
            for (std::int64_t i = cells.range.i0; i < cells.range.i1; ++i) {
                const int x = int(i - cells.offset.x);
                const int z = int(j - cells.offset.z);
                const bool blocked = cells.terrain->IsImpassable(x, z) && !cells.terrain->IsInvisible(x, z);
                grid.Set(int(i), int(j), blocked, cells.index);
            }
        }
    }
}

float FloatFromBits(std::uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// The contours of the attached tiles as segments; a contour point that is not a number would
// spoil the whole region's triangulation, so its contour is left out.
void AddTileEdges(const Terrain& terrain, const ABBox& regionBox, const Offset64& offset,
                  TriangulationData& triangulation)
{
    std::vector<TerrainObject*> objects;
    terrain.GetObjectsInBox(objects, regionBox);
    SimplePolygon contour;
    std::vector<OutlineEdgeSet::Point> points;
    for (TerrainObject* object : objects) {
        if (!object->IsA(TerrainTile::classInfo))
            continue;
        const auto* tile = static_cast<const TerrainTile*>(object);
        if (!tile->IsAttached())
            continue;
        for (unsigned int c = 0; c < tile->GetNumContours(); ++c) {
            tile->GetContour(contour, c);
            points.clear();
            bool finite = true;
            for (int j = 0; j < contour.GetNumPoints(); ++j) {
                const SimplePolygon::Point& p = contour.GetPoint(j);
                OutlineEdgeSet::Point point;
                point.x = p.x + float(offset.x);
                point.y = p.y + float(offset.z);
                point.height = FloatFromBits(p.data[0]) + float(offset.y);
                for (int a = 0; a < 3; ++a)
                    point.attributes[a] = FloatFromBits(p.data[a + 1]);
                finite = finite && std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.height) &&
                         std::isfinite(point.attributes[0]) && std::isfinite(point.attributes[1]) &&
                         std::isfinite(point.attributes[2]);
                points.push_back(point);
            }
            if (!finite) {
                LogMessage(LOG_WARNING, "Tile contour %u with a point that is not a number left out of the path mesh.", c);
                continue;
            }
            for (std::size_t j = 0; j < points.size(); ++j)
                triangulation.AddSegment(points[j], points[(j + 1) % points.size()]);
        }
    }
}

void AddExtraPoints(const Terrain& terrain, const Offset64& offset, TriangulationData& triangulation)
{
    for (unsigned int sz = 0; sz < terrain.GetNumYSamples(); sz += kExtraPointSpacing) {
        for (unsigned int sx = 0; sx < terrain.GetNumXSamples(); sx += kExtraPointSpacing) {
            TriangulationData::Point point;
            point.x = float(std::int64_t(sx) + offset.x);
            point.y = float(std::int64_t(sz) + offset.z);
            point.height = terrain.GetHeightInterpolated(float(sx), float(sz)) + float(offset.y);
            triangulation.AddPoint(point);
        }
    }
}

// The mesher keeps islands enclosed by outline edges, so a blocked patch inside walkable ground
// comes back as triangles: those are dropped by the cell under their centroid.
bool LiesOnBlockedCell(const PathFace& face, const NavigationCellGrid& grid)
{
    const double x = std::floor((double(face.corners[0].x) + face.corners[1].x + face.corners[2].x) / 3.0);
    const double z = std::floor((double(face.corners[0].z) + face.corners[1].z + face.corners[2].z) / 3.0);
    if (!(x >= 0.0 && z >= 0.0 && x < grid.GetWidth() && z < grid.GetHeight()))
        return false;
    return grid.IsBlocked(std::int64_t(x), std::int64_t(z));
}

void EmitFaces(const TriangulationData& triangulation, std::int32_t region, const NavigationCellGrid& grid,
               std::vector<PathFace>& faces)
{
    const auto corner = [&](std::uint32_t index) {
        const TriangulationData::Point p = triangulation.GetPoint(index);
        return Vec3(p.x, p.height, p.y);
    };
    for (const TriangulationData::Triangle& t : triangulation.Triangulate()) {
        // The mesher turns counter-clockwise in the plan; path faces turn the other way.
        PathFace face;
        face.section = region;
        face.gridFace = false;
        face.corners[0] = corner(t[2]);
        face.corners[1] = corner(t[1]);
        face.corners[2] = corner(t[0]);
        if (!LiesOnBlockedCell(face, grid))
            faces.push_back(face);
    }
}

bool IsWhole(float v)
{
    return std::floor(v) == v;
}

// Whether grid point (x, z) lies on the border of the range's cells.
bool OnBorder(const CellOutlineTracer::Range& range, float x, float z)
{
    const bool acrossX = x >= float(range.i0) && x <= float(range.i1);
    const bool acrossZ = z >= float(range.j0) && z <= float(range.j1);
    return ((x == float(range.i0) || x == float(range.i1)) && acrossZ) ||
           ((z == float(range.j0) || z == float(range.j1)) && acrossX);
}

// Each region triangulates on its own, so a seam is split only where that region's own graph
// puts points. The points of `from` (its first `count`) that lie on the border both regions
// share go into `to`'s graph as well, at `to`'s heights, so that the two sides of the seam are
// cut at the same places and their faces meet edge to edge.
void ShareSeamPoints(const TriangulationData& from, std::size_t count, const RegionCells& fromCells,
                     const RegionCells& toCells, TriangulationData& to)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        const TriangulationData::Point p = from.GetPoint(i);
        if (!IsWhole(p.x) || !IsWhole(p.y) || !OnBorder(fromCells.range, p.x, p.y) || !OnBorder(toCells.range, p.x, p.y))
            continue;
        TriangulationData::Point point;
        point.x = p.x;
        point.y = p.y;
        point.height = toCells.HeightAt(std::int64_t(p.x), std::int64_t(p.y));
        to.AddPoint(point);
    }
}

} // namespace

void TerrainPathMeshCalculator::CreateNavigationMesh(const std::vector<Region*>& regions, const IntABBox& box,
                                                     std::vector<PathFace>& faces) const
{
    NavigationCellGrid grid;
    if (!grid.Reset(box))
        return;
    const std::vector<RegionCells> cells = FindRegionCells(regions, box, grid);
    Rasterise(cells, grid);

    const Vec3 extents(float(box.extents.x), float(box.extents.y), float(box.extents.z));
    std::vector<std::unique_ptr<TriangulationData>> graphs(cells.size());
    for (std::size_t r = 0; r < cells.size(); ++r) {
        const RegionCells& c = cells[r];
        if (c.range.IsEmpty())
            continue;
        const CellOutlineTracer tracer(grid, c.range, [&c](std::int64_t p, std::int64_t q) { return c.HeightAt(p, q); });
        graphs[r] = std::make_unique<TriangulationData>();
        TriangulationData& triangulation = *graphs[r];
        OutlineEdgeSet edges;
        tracer.AddOutlineEdges(edges);
        edges.Merge(kMergeTolerance);
        edges.AddSegmentsTo(triangulation);
        // Each neighbour's seam is merged on its own, so seam segments end where the neighbour
        // changes and meet the neighbour's own seam points.
        for (std::size_t k = 0; k < regions.size(); ++k) {
            edges.Clear();
            tracer.AddSeamEdges(std::int32_t(k), edges);
            edges.Merge(kMergeTolerance);
            edges.AddSegmentsTo(triangulation);
        }
        const ABBox regionBox(Vec3(float(box.center.x - c.fromWorld.x), float(box.center.y - c.fromWorld.y),
                                   float(box.center.z - c.fromWorld.z)),
                              extents);
        AddTileEdges(*c.terrain, regionBox, c.offset, triangulation);
        AddExtraPoints(*c.terrain, c.offset, triangulation);
    }
    std::vector<std::size_t> ownPoints(cells.size(), 0);
    for (std::size_t r = 0; r < cells.size(); ++r)
        ownPoints[r] = graphs[r] ? graphs[r]->GetNumPoints() : 0;
    for (std::size_t to = 0; to < cells.size(); ++to) {
        for (std::size_t from = 0; from < cells.size(); ++from) {
            if (to != from && graphs[to] && graphs[from])
                ShareSeamPoints(*graphs[from], ownPoints[from], cells[from], cells[to], *graphs[to]);
        }
    }
    for (std::size_t r = 0; r < cells.size(); ++r) {
        if (graphs[r])
            EmitFaces(*graphs[r], cells[r].index, grid, faces);
    }
}

} // namespace GAME
