/*
 * Builds, on demand and for one shape, the forbidden region of each wall: a face edge with no
 * neighbour, swept as the hull of the reflected shape between the edge's two corners. RegionIndex
 * makes a region the first time its face edge is asked for and appends it to walls_, with its box
 * in wallBoxes_; every other method reaches regions through it. WallsOf lists per face the regions
 * that reach into it, and LineMeetsWall walks a line face by face, testing those lists.
 * FreeCorners, FreeCornersWithin and InsideWallRegion each build their own cache on first call.
 * The per-face tables are sized from the ground's face count at construction and never rebuilt.
 */
#include "WallCache.h"

#include "NavGround.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME::Nav {

// faceWalls_ and known_ hold one entry per face. wallIndex_ holds one per face edge, with -1
// meaning that no region has been made yet.
WallCache::WallCache(NavGround& ground, std::shared_ptr<const ShapeGeometry> shape)
    : ground_(ground),
      shape_(std::move(shape)),
      faceWalls_(static_cast<std::size_t>(ground.GetNumFaces())),
      known_(static_cast<std::size_t>(ground.GetNumFaces()), 0),
      wallIndex_(static_cast<std::size_t>(ground.GetNumFaces()) * 3, -1)
{
}

// Maps face * 3 + edge to a position in walls_, for example face 5 edge 2 to entry 17, and makes
// the region on first request.
int WallCache::RegionIndex(int faceEdge)
{
    std::int32_t& index = wallIndex_[faceEdge];
    if (index < 0) {
        // The new wall will sit at walls_.size(), so the index is stored before the push_back.
        index = static_cast<std::int32_t>(walls_.size());
        const int face = faceEdge / 3, edge = faceEdge % 3;
        Polygon region = SweptHull(shape_->reflected, ground_.Corner(face, edge), ground_.Corner(face, edge + 1));
        const Box box = Box::Of(region.data(), static_cast<int>(region.size()));
        walls_.push_back({std::move(region), box, {}});
        // wallBoxes_ grows together with walls_, so one index addresses both.
        wallBoxes_.push_back(box);
    }
    return index;
}

// A point exactly on one of the region's corners is not covered, because both dot products must be
// strictly positive. For the side (0,0)-(10,0), p = (5,0) gives dots of 50 and 50 and counts,
// while p = (0,0) gives a dot of 0 and does not. A region with fewer than three corners covers
// nothing.
bool CoversCorner(const Polygon& region, const Point& p)
{
    const int n = static_cast<int>(region.size());
    if (n < 3)
        return false;
    if (StrictlyInside(region.data(), n, p))
        return true;
    for (int i = 0; i < n; ++i) {
        const Point& a = region[i];
        const Point& b = region[(i + 1) % n];
        if (Orient(a, b, p) == 0 && Dot(p - a, b - a) > 0 && Dot(p - b, a - b) > 0)
            return true;
    }
    return false;
}

const std::vector<char>& WallCache::FreeCorners(int faceEdge)
{
    const int index = RegionIndex(faceEdge);
    // A non-empty list means the corners were already worked out. An empty region yields an empty
    // list on every call.
    if (!walls_[index].freeCorners.empty() || walls_[index].region.empty())
        return walls_[index].freeCorners;
    // Half-width of the box around each corner used to find nearby faces whose walls could cover
    // it.
    const std::int64_t reach = shape_->circumradius + 1;
    std::vector<char> free(walls_[index].region.size(), 1);
    std::vector<int> near;
    const int face = faceEdge / 3;
    const Point a = ground_.Corner(face, faceEdge % 3), b = ground_.Corner(face, faceEdge % 3 + 1);
    for (std::size_t c = 0; c < free.size(); ++c) {
        const Point p = walls_[index].region[c];
        // Behind the wall lies no ground of this floor: the face is right of its edge.
        if (Orient(a, b, p) > 0) {
            free[c] = 0;
            continue;
        }
        // Height of this face's plane under the corner. Walls whose face plane lies more than
        // kFloorGap away here belong to another floor.
        const float height = ground_.HeightAt(face, double(p.x), double(p.y));
        const Box around = Box::Around(p, reach);
        near.clear();
        ground_.FacesNear(around, near);
        for (const int f : near) {
            for (int k = 0; k < 3 && free[c]; ++k) {
                // Only walls count: edges with a neighbour are skipped, and so is the wall being
                // worked on.
                if (ground_.GetFace(f).neighbour[k] >= 0 || f * 3 + k == faceEdge)
                    continue;
                const Point wall[2] = {ground_.Corner(f, k), ground_.Corner(f, k + 1)};
                // Walls of another floor cover nothing here.
                if (!Box::Of(wall, 2).Overlaps(around) ||
                    std::fabs(ground_.HeightAt(f, double(p.x), double(p.y)) - height) > kFloorGap)
                    continue;
                // The deque keeps the region where it is while others are added.
                const Polygon& other = walls_[RegionIndex(f * 3 + k)].region;
                if (CoversCorner(other, p))
                    free[c] = 0;
            }
            // Once some wall covers the corner, the remaining nearby faces are not looked at.
            if (!free[c])
                break;
        }
    }
    // Even a list of all zeros is non-empty, so it is not worked out again.
    walls_[index].freeCorners = std::move(free);
    return walls_[index].freeCorners;
}

std::size_t WallCache::FreeCornersWithin(const Ellipse& ellipse)
{
    const Box& bounds = ground_.GetBounds();
    if (cornerSums_.empty()) {
        // The longer side of the bounds is cut into 64 cells. For bounds of 0..999 by 0..499, span
        // is 1000 and sumCell_ is (1000 + 63) / 64 = 16, giving sumWidth_ 999 / 16 + 1 = 63 and
        // sumHeight_ 499 / 16 + 1 = 32.
        constexpr int kCells = 64;
        const std::int64_t span = std::max(bounds.maxX - bounds.minX, bounds.maxY - bounds.minY) + 1;
        sumCell_ = std::max<std::int64_t>(1, (span + kCells - 1) / kCells);
        sumWidth_ = static_cast<int>((bounds.maxX - bounds.minX) / sumCell_ + 1);
        sumHeight_ = static_cast<int>((bounds.maxY - bounds.minY) / sumCell_ + 1);
        std::vector<std::uint32_t> counts(static_cast<std::size_t>(sumWidth_) * sumHeight_, 0);
        for (int f = 0; f < ground_.GetNumFaces(); ++f) {
            for (int k = 0; k < 3; ++k) {
                if (ground_.GetFace(f).neighbour[k] >= 0)
                    continue;
                const Polygon& region = RegionOf(f * 3 + k);
                const std::vector<char>& free = FreeCorners(f * 3 + k);
                for (std::size_t c = 0; c < free.size(); ++c) {
                    if (!free[c])
                        continue;
                    // Corners outside the bounds are clamped into the edge cells.
                    const std::int64_t x = std::clamp<std::int64_t>((region[c].x - bounds.minX) / sumCell_, 0, sumWidth_ - 1);
                    const std::int64_t y = std::clamp<std::int64_t>((region[c].y - bounds.minY) / sumCell_, 0, sumHeight_ - 1);
                    ++counts[static_cast<std::size_t>(y) * sumWidth_ + x];
                }
            }
        }
        // The table has an extra zero row and column, so at(0, y) and at(x, 0) are always zero.
        cornerSums_.assign(static_cast<std::size_t>(sumWidth_ + 1) * (sumHeight_ + 1), 0);
        // Standard inclusive prefix sum: the cell's count plus the sum above and the sum to the
        // left, minus their overlap.
        for (int y = 0; y < sumHeight_; ++y)
            for (int x = 0; x < sumWidth_; ++x)
                cornerSums_[static_cast<std::size_t>(y + 1) * (sumWidth_ + 1) + x + 1] =
                    counts[static_cast<std::size_t>(y) * sumWidth_ + x] +
                    cornerSums_[static_cast<std::size_t>(y) * (sumWidth_ + 1) + x + 1] +
                    cornerSums_[static_cast<std::size_t>(y + 1) * (sumWidth_ + 1) + x] -
                    cornerSums_[static_cast<std::size_t>(y) * (sumWidth_ + 1) + x];
    }
    // Row by row of cells, those the ellipse reaches into. Corners may lie a shape's reach
    // outside the ground's bounds: the edge cells hold them.
    const Box box = ellipse.Bounds();
    if (box.IsEmpty())
        return 0;
    // Cell column or row of a coordinate, clamped to [0, cells - 1].
    const auto cell = [this](std::int64_t v, std::int64_t origin, int cells) {
        return static_cast<int>(std::clamp<std::int64_t>((v - origin) / sumCell_, 0, cells - 1));
    };
    const auto at = [this](int x, int y) { return cornerSums_[static_cast<std::size_t>(y) * (sumWidth_ + 1) + x]; };
    std::size_t count = 0;
    for (int y = cell(box.minY, bounds.minY, sumHeight_); y <= cell(box.maxY, bounds.minY, sumHeight_); ++y) {
        // The edge rows hold what lies beyond the bounds too.
        const double low = y == 0 ? -std::numeric_limits<double>::infinity() : double(bounds.minY + y * sumCell_);
        const double high = y == sumHeight_ - 1 ? std::numeric_limits<double>::infinity() : double(bounds.minY + (y + 1) * sumCell_);
        double x0 = 0.0, x1 = 0.0;
        // XRange gives the ellipse's x extent within the horizontal band [low, high]. The row is
        // skipped when the ellipse misses the band.
        if (!ellipse.XRange(low, high, x0, x1))
            continue;
        const int c0 = cell(static_cast<std::int64_t>(std::floor(x0)), bounds.minX, sumWidth_);
        const int c1 = cell(static_cast<std::int64_t>(std::ceil(x1)), bounds.minX, sumWidth_);
        // Sum of row y over columns c0..c1 from four table reads. Whole cells are counted,
        // including corners that lie outside the ellipse, so the result can be too high but never
        // too low.
        count += at(c1 + 1, y + 1) - at(c0, y + 1) - at(c1 + 1, y) + at(c0, y);
    }
    return count;
}

const std::vector<std::int32_t>& WallCache::WallsOf(int face)
{
    std::vector<std::int32_t>& out = faceWalls_[face];
    // known_ is set before the list is filled, and a face whose list stays empty is not worked out
    // again.
    if (known_[face])
        return out;
    known_[face] = 1;
    // Wherever the shape stands on the face it covers the face grown by the shape; the walls it
    // may reach are those of the faces joined to this one under that.
    std::vector<Point> grown;
    // Each face corner plus each shape point; their hull is the triangle grown by the shape.
    grown.reserve(shape_->polygon.size() * 3);
    for (int k = 0; k < 3; ++k)
        for (const Point& s : shape_->polygon)
            grown.push_back(ground_.Corner(face, k) + s);
    const Polygon reach = ConvexHull(std::move(grown));
    const Point triangle[3] = {ground_.Corner(face, 0), ground_.Corner(face, 1), ground_.Corner(face, 2)};
    const Box faceBox = ground_.GetFaceBox(face);
    const std::int64_t margin = shape_->circumradius + 1;
    for (const int f : ground_.Walk(face, reach.data(), static_cast<int>(reach.size()))) {
        for (int k = 0; k < 3; ++k) {
            if (ground_.GetFace(f).neighbour[k] >= 0)
                continue;
            const Point wall[2] = {ground_.Corner(f, k), ground_.Corner(f, k + 1)};
            // A cheap box test first: the wall's box, grown by the shape's circumradius plus one,
            // must meet the face's box.
            if (!Box::Of(wall, 2).Grown(margin).Overlaps(faceBox))
                continue;
            const int index = RegionIndex(f * 3 + k);
            const Polygon& region = walls_[index].region;
            // Only regions whose interior meets the triangle are listed, so a region that merely
            // touches the face's boundary is left out.
            if (MeetsInterior(region.data(), static_cast<int>(region.size()), triangle, 3))
                out.push_back(index);
        }
    }
    return out;
}

bool WallCache::InsideWallRegion(const Point& p)
{
    if (gridWalls_.empty()) {
        std::vector<Box> boxes;
        for (int f = 0; f < ground_.GetNumFaces(); ++f)
            for (int k = 0; k < 3; ++k)
                if (ground_.GetFace(f).neighbour[k] < 0) {
                    gridWalls_.push_back(f * 3 + k);
                    // boxes and gridWalls_ are filled in the same order, so grid entry i stands
                    // for face edge gridWalls_[i].
                    boxes.push_back(wallBoxes_[RegionIndex(f * 3 + k)]);
                }
        // A ground with no walls: one entry that holds nothing, so the grid is made only once.
        if (gridWalls_.empty())
            gridWalls_.push_back(-1);
        // Asked about points only: cells of about one region's box.
        regionGrid_.Build(boxes, 1.0);
    }
    nearWalls_.clear();
    // A zero-size box at p asks the grid only for the cells that hold the point.
    regionGrid_.Near(Box::Around(p, 0), nearWalls_);
    for (const int i : nearWalls_) {
        const Polygon& region = walls_[RegionIndex(gridWalls_[i])].region;
        // A point on a region's boundary does not count as inside.
        if (StrictlyInside(region.data(), static_cast<int>(region.size()), p))
            return true;
    }
    return false;
}

bool WallCache::LineMeetsWall(const Point& from, int face, const Point& to, int& endFace)
{
    endFace = -1;
    // A start face that does not exist counts as meeting a wall.
    if (face < 0 || face >= ground_.GetNumFaces())
        return true;
    const Point ends[2] = {from, to};
    const Box box = Box::Of(ends, 2);
    // A new stamp marks walls as untested without clearing tested_. When the counter wraps to zero
    // after 2^32 lines, tested_ is cleared so that an old stamp cannot match.
    if (++lineStamp_ == 0) {
        std::fill(tested_.begin(), tested_.end(), 0);
        lineStamp_ = 1;
    }
    // Every point of the line lies in one of the faces the line passes through (closed), and
    // every wall whose region reaches into such a face is listed for it.
    int current = face;
    int entry = -1;
    lineFaces_.clear();
    // At most one pass more than there are faces. A walk that has not reached `to` by then counts
    // as meeting a wall.
    for (int step = 0; step <= ground_.GetNumFaces(); ++step) {
        lineFaces_.push_back(current);
        const std::vector<std::int32_t>& walls = WallsOf(current);
        // WallsOf may have added new walls, so tested_ is grown to cover their indices.
        if (tested_.size() < walls_.size())
            tested_.resize(walls_.size(), 0);
        for (const std::int32_t index : walls) {
            // A wall already tested in an earlier face of this line, or whose box misses the
            // line's box, is skipped.
            if (tested_[index] == lineStamp_ || !wallBoxes_[index].Overlaps(box))
                continue;
            tested_[index] = lineStamp_;
            const Polygon& region = walls_[index].region;
            if (SegmentMeetsInterior(region.data(), static_cast<int>(region.size()), from, to))
                return true;
        }
        if (ground_.Contains(current, to)) {
            endFace = current;
            return false;
        }
        // entry is the edge the line came in through (-1 on the first face). A negative result
        // means the line leaves the ground.
        const int next = ground_.ExitAlong(current, entry, from, to);
        if (next < 0)
            return true;
        entry = -1;
        // The edge of the next face that leads back to the current one becomes the next entry
        // edge.
        for (int k = 0; k < 3; ++k)
            if (ground_.GetFace(next).neighbour[k] == current)
                entry = k;
        current = next;
    }
    return true;
}

} // namespace GAME::Nav
