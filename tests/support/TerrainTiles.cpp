/*
 * Builds tile meshes whose shape is only an outline contour around a placeholder triangle, and
 * measures the ground covered by the terrain's plugs. PlugArea sums signed triangle areas.
 * SampleGround tests a grid of points against every plug triangle and adds one for each point the
 * terrain draws itself. It then reports the points covered zero times or more than once.
 */
#include "support/TerrainTiles.h"

#include "core/math/ABBox.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainObject.h"
#include "terrain/TerrainPlug.h"

#include "support/MeshFiles.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace GAME::TestSupport {

std::string SquareOutlineTileMesh(float halfSide)
{
    MeshFileBuilder mesh;
    for (int i = 0; i < 3; ++i)
        mesh.AddVertex({0, 0, 0});
    // Three origin vertices and one index triangle form the only face; all of the shape comes from
    // the contour.
    mesh.indices = {0, 1, 2};
    mesh.faceSets.push_back({0, 0, 1, 0, ABBox({0, 0, 0}, {0, 0, 0}), {}});
    mesh.AddPlainMaterial();
    const float h = halfSide;
    // The square's corners sit at ±h in x and z on the ground, each paired with (0, 1, 0); the
    // bounds rise to y = 1.
    mesh.contours = {{{{-h, 0, -h}, {0, 1, 0}}, {{h, 0, -h}, {0, 1, 0}}, {{h, 0, h}, {0, 1, 0}}, {{-h, 0, h}, {0, 1, 0}}}};
    mesh.bounds = std::pair{Vec3(-h, 0, -h), Vec3(h, 1, h)};
    return mesh.Build();
}

std::string OutlineTileMesh(const std::vector<Vec2>& outline)
{
    MeshFileBuilder mesh;
    for (int i = 0; i < 3; ++i)
        mesh.AddVertex({0, 0, 0});
    mesh.indices = {0, 1, 2};
    mesh.faceSets.push_back({0, 0, 1, 0, ABBox({0, 0, 0}, {0, 0, 0}), {}});
    mesh.AddPlainMaterial();
    // The bounds start at the first point, so the outline must not be empty.
    Vec2 low(outline.front());
    Vec2 high(outline.front());
    std::vector<std::pair<Vec3, Vec3>> contour;
    for (const Vec2& p : outline) {
        contour.push_back({Vec3(p.x, 0, p.y), Vec3(0, 1, 0)});
        low = Vec2(std::min(low.x, p.x), std::min(low.y, p.y));
        high = Vec2(std::max(high.x, p.x), std::max(high.y, p.y));
    }
    mesh.contours = {contour};
    mesh.bounds = std::pair{Vec3(low.x, 0, low.y), Vec3(high.x, 1, high.y)};
    return mesh.Build();
}

double PlugArea(const TerrainBase& terrain)
{
    std::vector<TerrainObject*> objects;
    terrain.GetAllObjects(objects);
    double area = 0.0;
    for (const TerrainObject* object : objects) {
        if (!object->IsA(TerrainPlug::classInfo))
            continue;
        for (const TerrainPlug::Triangle& t : static_cast<const TerrainPlug*>(object)->GetTriangles()) {
            const TerrainPlug::Vertex& a = t.corners[0];
            const TerrainPlug::Vertex& b = t.corners[1];
            const TerrainPlug::Vertex& c = t.corners[2];
            // This is half the x–z cross product, signed by winding, so opposite windings cancel.
            // For example, (0,0), (1,0), (0,1) adds 0.5.
            area += 0.5 * ((double(b.x) - a.x) * (double(c.z) - a.z) - (double(c.x) - a.x) * (double(b.z) - a.z));
        }
    }
    return area;
}

} // namespace GAME::TestSupport

namespace GAME::TestSupport {

std::string GroundCoverage::Describe() const
{
    std::ostringstream text;
    // Reports the counts and areas, then each kept fault position.
    text << points << " points: " << uncovered << " uncovered (" << UncoveredArea() << " m2), " << overlapped
         << " covered more than once (" << OverlappedArea() << " m2)";
    for (const Vec2& p : faults)
        text << "; at " << p.x << "," << p.y;
    return text.str();
}

GroundCoverage SampleGround(const TerrainBase& terrain)
{
    constexpr double kOffsetX = 0.0371;
    constexpr double kOffsetZ = 0.0713;
    const double step = GroundCoverage::kStep;
    const int cellsX = int(terrain.GetNumXSamples()) - 1;
    const int cellsZ = int(terrain.GetNumYSamples()) - 1;
    GroundCoverage coverage;
    if (cellsX < 1 || cellsZ < 1)
        return coverage;
    // For example, 64 cells and a step of 0.5 give int(63.9629 / 0.5) + 1 = 128 columns.
    const int columns = int((cellsX - kOffsetX) / step) + 1;
    const int rows = int((cellsZ - kOffsetZ) / step) + 1;
    const auto column = [&](double x) { return x - kOffsetX; };
    std::vector<int> count(std::size_t(columns) * std::size_t(rows), 0);

    std::vector<TerrainObject*> objects;
    terrain.GetAllObjects(objects);
    for (const TerrainObject* object : objects) {
        if (!object->IsA(TerrainPlug::classInfo))
            continue;
        for (const TerrainPlug::Triangle& t : static_cast<const TerrainPlug*>(object)->GetTriangles()) {
            const double ax = t.corners[0].x, az = t.corners[0].z;
            const double bx = t.corners[1].x, bz = t.corners[1].z;
            const double cx = t.corners[2].x, cz = t.corners[2].z;
            // Only grid points inside the triangle's bounding box are tested; ceil and floor keep
            // them inside it, and the grid clamps them.
            const int i0 = std::max(int(std::ceil(column(std::min({ax, bx, cx})) / step)), 0);
            const int i1 = std::min(int(std::floor(column(std::max({ax, bx, cx})) / step)), columns - 1);
            const int j0 = std::max(int(std::ceil((std::min({az, bz, cz}) - kOffsetZ) / step)), 0);
            const int j1 = std::min(int(std::floor((std::max({az, bz, cz}) - kOffsetZ) / step)), rows - 1);
            for (int j = j0; j <= j1; ++j) {
                for (int i = i0; i <= i1; ++i) {
                    const double px = kOffsetX + i * step;
                    const double pz = kOffsetZ + j * step;
                    const double d0 = (bx - ax) * (pz - az) - (bz - az) * (px - ax);
                    const double d1 = (cx - bx) * (pz - bz) - (cz - bz) * (px - bx);
                    const double d2 = (ax - cx) * (pz - cz) - (az - cz) * (px - cx);
                    // A point on an edge counts as inside for either winding, so a point on an
                    // edge shared by two triangles counts for both.
                    const bool inside = (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
                    if (inside)
                        ++count[std::size_t(j) * std::size_t(columns) + std::size_t(i)];
                }
            }
        }
    }
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            const double px = kOffsetX + i * step;
            const double pz = kOffsetZ + j * step;
            int& here = count[std::size_t(j) * std::size_t(columns) + std::size_t(i)];
            // Ground the terrain draws itself counts once, so an invisible cell needs exactly one
            // plug. The cell is the point's integer part.
            if (!terrain.IsInvisible(int(px), int(pz)))
                ++here;
            ++coverage.points;
            // Exactly one cover is correct; zero counts as uncovered, and more counts as
            // overlapped.
            if (here == 1)
                continue;
            (here == 0 ? coverage.uncovered : coverage.overlapped) += 1;
            // Only the first eight faulty points are kept, in row order.
            if (coverage.faults.size() < 8)
                coverage.faults.emplace_back(float(px), float(pz));
        }
    }
    return coverage;
}

} // namespace GAME::TestSupport
