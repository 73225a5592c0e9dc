/*
 * Turns the boundaries between visible and invisible terrain samples into directed segments for a
 * TriangulationData builder. Add walks a rectangle of samples and compares each sample with its
 * right and upper neighbours. AddCellOutline walks a rectangle of cells and counts everything
 * outside it as visible. Both build every segment end through SamplePoint, so the same grid point
 * always gets the same height and normal.
 */
#include "terrain/TerrainSeams.h"

#include "terrain/Terrain.h"
#include "terrain/mesh/TriangulationData.h"

#include <algorithm>
#include <cstdint>

namespace GAME {

namespace {

// Grid x becomes the point's x and grid z its y. The height is stored separately, and the fast
// normal fills the first three attributes.
TriangulationData::Point SamplePoint(Terrain& terrain, int x, int z)
{
    TriangulationData::Point point;
    point.x = float(x);
    point.y = float(z);
    point.height = terrain.GetHeight(unsigned(x), unsigned(z));
    const Vec3 normal = terrain.GetFastNormal(unsigned(x), unsigned(z));
    point.attributes[0] = normal.x;
    point.attributes[1] = normal.y;
    point.attributes[2] = normal.z;
    return point;
}

} // namespace

void TerrainSeams::Add(Terrain& terrain, const DirtyRect& rect, TriangulationData& builder)
{
    const int numX = int(terrain.GetNumXSamples());
    const int numY = int(terrain.GetNumYSamples());
    // With fewer than two samples along either axis there is no cell, so nothing is added.
    if (numX < 2 || numY < 2)
        return;
    // Along the columns: samples x and x + 1 of a row (x = -1 compares with nothing hidden).
    for (int z = std::max(rect.y, 0); z <= std::min(rect.y + rect.height - 1, numY - 2); ++z) {
        // x starts one left of the rectangle so that column lines inside it are all tested. For
        // example, with rect.x = 4 and width 3, x runs 3..5 and the seam columns x + 1 are 4..6.
        for (int x = std::max(rect.x - 1, -1); x <= std::min(rect.x + rect.width - 2, numX - 2); ++x) {
            const bool here = terrain.IsInvisible(x, z);
            const bool right = terrain.IsInvisible(x + 1, z);
            if (here == right)
                continue;
            const int column = x + 1;
            // Going from z + 1 down to z has direction (0, -1), whose left (1, 0) points at the
            // hidden right sample. The other order puts a hidden sample x on the left.
            if (right)
                builder.AddSegment(SamplePoint(terrain, column, z + 1), SamplePoint(terrain, column, z));
            else
                builder.AddSegment(SamplePoint(terrain, column, z), SamplePoint(terrain, column, z + 1));
        }
    }
    // Along the rows: samples z and z + 1 of a column.
    for (int z = std::max(rect.y - 1, -1); z <= std::min(rect.y + rect.height - 2, numY - 2); ++z) {
        for (int x = std::max(rect.x, 0); x <= std::min(rect.x + rect.width - 1, numX - 2); ++x) {
            const bool here = terrain.IsInvisible(x, z);
            const bool above = terrain.IsInvisible(x, z + 1);
            if (here == above)
                continue;
            const int row = z + 1;
            // From x to x + 1 the direction is (1, 0), whose left (0, 1) points at the hidden
            // upper sample. The reversed order covers a hidden lower sample.
            if (above)
                builder.AddSegment(SamplePoint(terrain, x, row), SamplePoint(terrain, x + 1, row));
            else
                builder.AddSegment(SamplePoint(terrain, x + 1, row), SamplePoint(terrain, x, row));
        }
    }
}

void TerrainSeams::AddCellOutline(Terrain& terrain, const DirtyRect& cells, TriangulationData& builder)
{
    const int numX = int(terrain.GetNumXSamples());
    const int numY = int(terrain.GetNumYSamples());
    const int x0 = std::max(cells.x, 0);
    const int z0 = std::max(cells.y, 0);
    // The sum is widened to 64 bits so cells.x + cells.width cannot overflow int before it is held
    // to the last grid line, numX - 1.
    const int x1 = int(std::min<std::int64_t>(std::int64_t(cells.x) + cells.width, numX - 1));
    const int z1 = int(std::min<std::int64_t>(std::int64_t(cells.y) + cells.height, numY - 1));
    if (x0 >= x1 || z0 >= z1)
        return;
    // Only cells inside the held rectangle count as hidden, which closes the outline at its
    // borders: cell x0 - 1 and cell x1 always read as visible.
    const auto hidden = [&](int x, int z) { return x >= x0 && x < x1 && z >= z0 && z < z1 && terrain.IsInvisible(x, z); };
    // Edges along the columns x0 .. x1, between cells x - 1 and x.
    for (int z = z0; z < z1; ++z) {
        for (int x = x0; x <= x1; ++x) {
            const bool left = hidden(x - 1, z);
            if (left == hidden(x, z))
                continue;
            // Going from z up to z + 1 has direction (0, 1), whose left (-1, 0) points at the
            // hidden cell x - 1.
            if (left)
                builder.AddSegment(SamplePoint(terrain, x, z), SamplePoint(terrain, x, z + 1));
            else
                builder.AddSegment(SamplePoint(terrain, x, z + 1), SamplePoint(terrain, x, z));
        }
    }
    // Edges along the rows z0 .. z1, between cells z - 1 and z.
    for (int z = z0; z <= z1; ++z) {
        for (int x = x0; x < x1; ++x) {
            const bool above = hidden(x, z);
            if (above == hidden(x, z - 1))
                continue;
            // Line z lies below cell z; going from x to x + 1 puts that cell on the left when it
            // is hidden.
            if (above)
                builder.AddSegment(SamplePoint(terrain, x, z), SamplePoint(terrain, x + 1, z));
            else
                builder.AddSegment(SamplePoint(terrain, x + 1, z), SamplePoint(terrain, x, z));
        }
    }
}

} // namespace GAME
