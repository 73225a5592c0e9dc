/*
 * Builds and queries a triangulated ground. Build checks the raw faces and their links, then
 * caches plan corners, face boxes, height planes and a uniform grid of faces. FacesNear, the
 * walks, height lookups and point location all read these caches. A walk is a breadth-first flood
 * across face links, limited to triangles that touch a convex region; WalkWith drives it, and a
 * callback may end it early. Visits are marked with a rising stamp instead of clearing marks each
 * time; walked_ and both mark arrays are shared, so each walk overwrites the list Walk returned
 * before.
 */
#include "NavGround.h"

#include "entities/pathing/library/iTerrainHeight.h"

#include <algorithm>
#include <cmath>

namespace GAME::Nav {

namespace {

bool InLimit(std::int64_t v)
{
    // This is the same open bound that InCoordinateRange uses, applied to one value.
    return v > -kCoordinateLimit && v < kCoordinateLimit;
}

// A convex set (a point, a segment or a polygon) tested against many triangles: its extent
// along its own edge normals is found once, so that each triangle costs only its own
// projections. Answers as MeetsClosed(triangle, 3, points, count) does.
class ConvexProbe {
public:
    // The probe keeps only a pointer to the points, so the array must outlive it.
    ConvexProbe(const Point* points, int count) : points_(points), count_(count)
    {
        // Edges are counted as in SeparatedByEdgesOf: none for a point, and one for a segment.
        const int edges = count < 2 ? 0 : (count == 2 ? 1 : count);
        for (int i = 0; i < edges; ++i) {
            const Point d = points[(i + 1) % count] - points[i];
            if (d.x == 0 && d.y == 0)
                continue;
            Axis axis{{-d.y, d.x}, Dot(points[0], {-d.y, d.x}), Dot(points[0], {-d.y, d.x})};
            for (int j = 1; j < count; ++j) {
                const std::int64_t v = Dot(points[j], axis.normal);
                axis.low = std::min(axis.low, v);
                axis.high = std::max(axis.high, v);
            }
            axes_.push_back(axis);
        }
    }

    // The triangle's normals are projected fresh on every call, while the probe's own axes reuse
    // the ranges found at construction. Touching counts as meeting.
    bool Meets(const Point (&triangle)[3]) const
    {
        if (count_ <= 0)
            return false;
        for (int i = 0; i < 3; ++i) {
            const Point d = triangle[(i + 1) % 3] - triangle[i];
            if (d.x == 0 && d.y == 0)
                continue;
            const Point normal{-d.y, d.x};
            std::int64_t lowT = Dot(triangle[0], normal), highT = lowT;
            for (int j = 1; j < 3; ++j) {
                const std::int64_t v = Dot(triangle[j], normal);
                lowT = std::min(lowT, v);
                highT = std::max(highT, v);
            }
            std::int64_t low = Dot(points_[0], normal), high = low;
            for (int j = 1; j < count_; ++j) {
                const std::int64_t v = Dot(points_[j], normal);
                low = std::min(low, v);
                high = std::max(high, v);
            }
            // Because the comparisons are strict, projections that only touch are not separated.
            if (highT < low || high < lowT)
                return false;
        }
        for (const Axis& axis : axes_) {
            std::int64_t lowT = Dot(triangle[0], axis.normal), highT = lowT;
            for (int j = 1; j < 3; ++j) {
                const std::int64_t v = Dot(triangle[j], axis.normal);
                lowT = std::min(lowT, v);
                highT = std::max(highT, v);
            }
            if (highT < axis.low || axis.high < lowT)
                return false;
        }
        return true;
    }

private:
    // An edge normal of the probe, with the probe's extent along it.
    struct Axis {
        Point normal;
        std::int64_t low, high;
    };
    const Point* points_;
    int count_;
    std::vector<Axis> axes_;
};

} // namespace

bool NavGround::Build(std::vector<Vertex> vertices, std::vector<Face> faces, std::string& error)
{
    const auto count = static_cast<std::int64_t>(faces.size());
    const auto vertexCount = static_cast<std::int64_t>(vertices.size());
    if (count == 0) {
        error = "the mesh has no faces";
        return false;
    }
    // Capping faces at 2^24 and vertices at 2^25 keeps every index within the int fields used
    // below.
    if (count > (std::int64_t{1} << 24) || vertexCount > (std::int64_t{1} << 25)) {
        error = "the mesh is too large";
        return false;
    }
    for (const Vertex& v : vertices) {
        if (!InLimit(v.x) || !InLimit(v.y) || !InLimit(v.h)) {
            error = "a vertex lies outside the coordinate range";
            return false;
        }
    }
    for (std::int64_t f = 0; f < count; ++f) {
        const Face& face = faces[f];
        for (int k = 0; k < 3; ++k) {
            if (face.v[k] < 0 || face.v[k] >= vertexCount) {
                error = "face " + std::to_string(f) + " refers to a missing vertex";
                return false;
            }
            // -1 marks a wall; any other value must name a different, existing face.
            if (face.neighbour[k] < -1 || face.neighbour[k] >= count || face.neighbour[k] == f) {
                error = "face " + std::to_string(f) + " is joined to a missing face";
                return false;
            }
        }
        const Vertex& a = vertices[face.v[0]];
        const Vertex& b = vertices[face.v[1]];
        const Vertex& c = vertices[face.v[2]];
        // Orient >= 0 refuses counter-clockwise and zero-area faces, which also keeps det nonzero
        // in the plane fit below.
        if (Orient({a.x, a.y}, {b.x, b.y}, {c.x, c.y}) >= 0) {
            error = "face " + std::to_string(f) + " is not clockwise in plan";
            return false;
        }
    }
    // Every link is returned by the neighbour across the same two vertices.
    for (std::int64_t f = 0; f < count; ++f) {
        for (int k = 0; k < 3; ++k) {
            const int g = faces[f].neighbour[k];
            if (g < 0)
                continue;
            const int a = faces[f].v[k];
            const int b = faces[f].v[(k + 1) % 3];
            bool returned = false;
            for (int j = 0; j < 3 && !returned; ++j)
                returned = faces[g].v[j] == b && faces[g].v[(j + 1) % 3] == a && faces[g].neighbour[j] == f;
            if (!returned) {
                error = "the link of face " + std::to_string(f) + " is not returned by face " + std::to_string(g);
                return false;
            }
        }
    }

    // State is replaced only after every check passes, so a failed Build leaves the earlier ground
    // untouched.
    vertices_ = std::move(vertices);
    faces_ = std::move(faces);
    faceBoxes_.resize(faces_.size());
    planFaces_.resize(faces_.size());
    planes_.resize(faces_.size());
    bounds_ = Box();
    for (std::size_t f = 0; f < faces_.size(); ++f) {
        const Point corners[3] = {Corner(int(f), 0), Corner(int(f), 1), Corner(int(f), 2)};
        faceBoxes_[f] = Box::Of(corners, 3);
        for (int k = 0; k < 3; ++k) {
            // Checked coordinates are below 2^28, so they fit in 32 bits.
            planFaces_[f].x[k] = static_cast<std::int32_t>(corners[k].x);
            planFaces_[f].y[k] = static_cast<std::int32_t>(corners[k].y);
            planFaces_[f].neighbour[k] = faces_[f].neighbour[k];
        }
        bounds_ = bounds_.Union(faceBoxes_[f]);
        const Vertex& v0 = vertices_[faces_[f].v[0]];
        const Vertex& v1 = vertices_[faces_[f].v[1]];
        const Vertex& v2 = vertices_[faces_[f].v[2]];
        const double dx1 = v1.x - v0.x, dy1 = v1.y - v0.y, dh1 = v1.h - v0.h;
        const double dx2 = v2.x - v0.x, dy2 = v2.y - v0.y, dh2 = v2.h - v0.h;
        const double det = dx1 * dy2 - dx2 * dy1;
        Plane& plane = planes_[f];
        // Cramer's rule fits h = a x + b y + c through the three vertices.
        plane.a = (dh1 * dy2 - dh2 * dy1) / det;
        plane.b = (dx1 * dh2 - dx2 * dh1) / det;
        plane.c = v0.h - plane.a * v0.x - plane.b * v0.y;
    }
    marks_.assign(faces_.size(), 0);
    stamp_ = 0;
    BuildGrid();
    return true;
}

void NavGround::BuildGrid()
{
    const std::int64_t width = bounds_.maxX - bounds_.minX + 1;
    const std::int64_t height = bounds_.maxY - bounds_.minY + 1;
    // The grid aims at about two faces per cell: 1000 by 1000 bounds with 20000 faces gives 10000
    // cells, each of side 10.
    const double cells = std::max<double>(1.0, static_cast<double>(faces_.size()) / 2.0);
    cellSize_ = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(width) * height / cells))));
    gridWidth_ = (width + cellSize_ - 1) / cellSize_;
    gridHeight_ = (height + cellSize_ - 1) / cellSize_;
    // counts is offset by one, so after the running sum counts[c] starts cell c's list and
    // counts[c + 1] ends it.
    std::vector<std::int32_t> counts(static_cast<std::size_t>(gridWidth_ * gridHeight_) + 1, 0);
    const auto forCells = [this](const Box& box, auto&& visit) {
        const std::int64_t x0 = (box.minX - bounds_.minX) / cellSize_;
        const std::int64_t x1 = (box.maxX - bounds_.minX) / cellSize_;
        const std::int64_t y0 = (box.minY - bounds_.minY) / cellSize_;
        const std::int64_t y1 = (box.maxY - bounds_.minY) / cellSize_;
        for (std::int64_t y = y0; y <= y1; ++y)
            for (std::int64_t x = x0; x <= x1; ++x)
                visit(CellIndex(x, y));
    };
    for (const Box& box : faceBoxes_)
        forCells(box, [&](int cell) { ++counts[cell + 1]; });
    for (std::size_t i = 1; i < counts.size(); ++i)
        counts[i] += counts[i - 1];
    cellStart_ = counts;
    cellFaces_.assign(static_cast<std::size_t>(counts.back()), 0);
    // Here counts serves as per-cell write cursors, while cellStart_ was copied earlier and keeps
    // the starts.
    for (std::size_t f = 0; f < faceBoxes_.size(); ++f)
        forCells(faceBoxes_[f], [&](int cell) { cellFaces_[counts[cell]++] = static_cast<std::int32_t>(f); });
    nearMarks_.assign(faces_.size(), 0);
    nearStamp_ = 0;
}

void NavGround::SetHeightSource(int section, iTerrainHeight* source)
{
    // Sections outside 0 to 2^20 are ignored. The table grows with nulls, and a null source makes
    // the section fall back to its planes.
    if (section < 0 || section > (1 << 20))
        return;
    if (static_cast<std::size_t>(section) >= heightSources_.size())
        heightSources_.resize(static_cast<std::size_t>(section) + 1, nullptr);
    heightSources_[section] = source;
}

float NavGround::HeightAt(int face, double x, double y) const
{
    const int section = faces_[face].section;
    if (section >= 0 && static_cast<std::size_t>(section) < heightSources_.size() && heightSources_[section]) {
        // Floor splits a coordinate into a whole cell and a fraction: x = -2.25 gives cell -3 and
        // fraction 0.75.
        const double fx = std::floor(x);
        const double fy = std::floor(y);
        return heightSources_[section]->HeightAt(static_cast<std::int32_t>(fx), static_cast<std::int32_t>(fy),
                                                 static_cast<float>(x - fx), static_cast<float>(y - fy));
    }
    const Plane& plane = planes_[face];
    return static_cast<float>(plane.a * x + plane.b * y + plane.c);
}

void NavGround::FacesNear(const Box& box, std::vector<int>& out) const
{
    if (faces_.empty() || !box.Overlaps(bounds_))
        return;
    // When the stamp wraps to zero, all marks are cleared so old marks cannot match again.
    if (++nearStamp_ == 0) {
        std::fill(nearMarks_.begin(), nearMarks_.end(), 0);
        nearStamp_ = 1;
    }
    // The box is clamped to the bounds so that cell indices stay inside the grid.
    const std::int64_t x0 = (std::max(box.minX, bounds_.minX) - bounds_.minX) / cellSize_;
    const std::int64_t x1 = (std::min(box.maxX, bounds_.maxX) - bounds_.minX) / cellSize_;
    const std::int64_t y0 = (std::max(box.minY, bounds_.minY) - bounds_.minY) / cellSize_;
    const std::int64_t y1 = (std::min(box.maxY, bounds_.maxY) - bounds_.minY) / cellSize_;
    for (std::int64_t y = y0; y <= y1; ++y) {
        for (std::int64_t x = x0; x <= x1; ++x) {
            const int cell = CellIndex(x, y);
            for (std::int32_t i = cellStart_[cell]; i < cellStart_[cell + 1]; ++i) {
                const int f = cellFaces_[i];
                // A face is listed in every cell its box covers, so marks prevent duplicates; out
                // is appended to, never cleared.
                if (nearMarks_[f] == nearStamp_ || !faceBoxes_[f].Overlaps(box))
                    continue;
                nearMarks_[f] = nearStamp_;
                out.push_back(f);
            }
        }
    }
}

template <typename Reached>
bool NavGround::WalkWith(int start, const Point* region, int count, Reached&& reached)
{
    walked_.clear();
    if (++stamp_ == 0) {
        std::fill(marks_.begin(), marks_.end(), 0);
        stamp_ = 1;
    }
    // An invalid start returns false, with walked_ emptied but the stamp already advanced.
    if (start < 0 || start >= GetNumFaces())
        return false;
    const Box regionBox = Box::Of(region, count);
    const ConvexProbe probe(region, count);
    marks_[start] = stamp_;
    walked_.push_back(start);
    // The start face is taken without testing it against the region.
    if (reached(start, regionBox))
        return true;
    // walked_ doubles as the breadth-first queue, growing while it is read.
    for (std::size_t i = 0; i < walked_.size(); ++i) {
        const Face& face = faces_[walked_[i]];
        for (int k = 0; k < 3; ++k) {
            const int g = face.neighbour[k];
            // The cheap box test runs before the exact probe.
            if (g < 0 || marks_[g] == stamp_ || !faceBoxes_[g].Overlaps(regionBox))
                continue;
            const Point triangle[3] = {Corner(g, 0), Corner(g, 1), Corner(g, 2)};
            if (!probe.Meets(triangle))
                continue;
            marks_[g] = stamp_;
            walked_.push_back(g);
            if (reached(g, regionBox))
                return true;
        }
    }
    return false;
}

const std::vector<int>& NavGround::Walk(int start, const Point* region, int count)
{
    WalkWith(start, region, count, [](int, const Box&) { return false; });
    return walked_;
}

bool NavGround::WalkMeetsWall(int start, const Point* region, int count)
{
    // The walk stops at the first reached face that has a wall edge (no neighbour) whose segment
    // enters the region's interior; a wall that only touches the region does not count.
    return WalkWith(start, region, count, [&](int f, const Box& box) {
        const Face& face = faces_[f];
        for (int k = 0; k < 3; ++k) {
            if (face.neighbour[k] >= 0)
                continue;
            const Point wall[2] = {Corner(f, k), Corner(f, k + 1)};
            if (Box::Of(wall, 2).Overlaps(box) && MeetsInterior(region, count, wall, 2))
                return true;
        }
        return false;
    });
}

bool NavGround::SamePlace(int face, std::int32_t x, std::int32_t y, int positionFace) const
{
    // Equal indices match before any range check, so two -1 values also match.
    if (face == positionFace)
        return true;
    const Point p{x, y};
    if (face < 0 || positionFace < 0 || face >= GetNumFaces() || positionFace >= GetNumFaces())
        return false;
    // Otherwise both faces must contain the point in plan, with heights there within 2 units: 10
    // and 11.5 match, 10 and 13 do not.
    return Contains(face, p) && Contains(positionFace, p) &&
           std::fabs(HeightAt(face, x, y) - HeightAt(positionFace, x, y)) <= 2.0f;
}

int NavGround::ExitAlong(int current, int entry, const Point& from, const Point& to) const
{
    int exit = -1;
    for (int k = 0; k < 3 && exit < 0; ++k) {
        if (k == entry)
            continue;
        const Point a = Corner(current, k);
        const Point b = Corner(current, k + 1);
        // Only edges with `to` strictly beyond them can lead towards it.
        if (Orient(a, b, to) <= 0)
            continue; // `to` lies on the inner side of this edge
        const std::int64_t oa = Orient(from, to, a);
        const std::int64_t ob = Orient(from, to, b);
        // The line from `from` to `to` must reach the edge, with the edge's ends not both strictly
        // on one side. The result is the neighbour across that edge, which is -1 at a wall.
        if ((oa > 0 && ob > 0) || (oa < 0 && ob < 0))
            continue;
        exit = k;
    }
    return exit < 0 ? -1 : faces_[current].neighbour[exit];
}

int NavGround::LocateAlong(int start, const Point& from, const Point& to) const
{
    if (start < 0 || start >= GetNumFaces())
        return -1;
    int current = start;
    int entry = -1;
    // The step cap bounds the loop at one more than the face count, so a cycle of links cannot
    // keep it running.
    for (int step = 0; step <= GetNumFaces(); ++step) {
        if (Contains(current, to))
            return current;
        const int next = ExitAlong(current, entry, from, to);
        if (next < 0)
            return -1;
        // The entry edge of the next face is the one linked back to current, and it is skipped on
        // the next exit search.
        entry = -1;
        for (int k = 0; k < 3; ++k)
            if (faces_[next].neighbour[k] == current)
                entry = k;
        current = next;
    }
    return -1;
}

} // namespace GAME::Nav
