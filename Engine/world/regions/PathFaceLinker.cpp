#include "world/regions/PathFaceLinker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {

namespace {

// Groups of up to this many edges are compared pair by pair; larger ones (keys shared by many
// unrelated edges on large flat meshes) are first split by plan cells.
constexpr std::size_t kSmallGroup = 24;
// Wider than the tolerance, so that a matching pair always lies in the same or touching cells.
constexpr double kCellSize = 0.02;

// Truncation toward zero into the 32-bit range; NaN gives 0.
std::int32_t TruncClamped(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::int32_t PlanCell(float v)
{
    return TruncClamped(std::floor(static_cast<double>(v) / kCellSize));
}

std::int64_t CellKey(std::int64_t x, std::int64_t z)
{
    return (x << 32) ^ (z & 0xFFFFFFFFll);
}

} // namespace

Vec3 PathFaceLinker::Round(const Vec3& v)
{
    return Vec3(std::trunc(v.x * 100.0f) * 0.01f, std::trunc(v.y * 100.0f) * 0.01f, std::trunc(v.z * 100.0f) * 0.01f);
}

float PathFaceLinker::PlanTolerantDistance(const Vec3& p, const Vec3& q)
{
    const float dx = std::fabs(p.x - q.x);
    const float dy = std::fabs(p.y - q.y);
    const float dz = std::fabs(p.z - q.z);
    if (dy <= kFlatHeight)
        return dx + dz;
    return dx + dy + dz;
}

std::uint32_t PathFaceLinker::EdgeKey(const Vec3& start, const Vec3& end)
{
    const auto ix = [](float v) { return static_cast<std::uint32_t>(TruncClamped(v)); };
    const std::uint32_t sx = ix(end.x) + ix(start.x);
    const std::uint32_t sy = ix(end.y) + ix(start.y);
    const std::uint32_t sz = ix(end.z) + ix(start.z);
    return (sx * 1000u + sy) * 1000u + sz;
}

bool PathFaceLinker::Matches(const Edge& a, const Edge& b)
{
    if (PlanTolerantDistance(a.start, b.start) < kTolerance && PlanTolerantDistance(a.end, b.end) < kTolerance)
        return true;
    return PlanTolerantDistance(a.start, b.end) < kTolerance && PlanTolerantDistance(a.end, b.start) < kTolerance;
}

void PathFaceLinker::Apply(std::vector<PathFace>& faces, const Edge& a, const Edge& b)
{
    faces[a.face].neighbours[a.k] = static_cast<std::int32_t>(b.face);
    faces[b.face].neighbours[b.k] = static_cast<std::int32_t>(a.face);
}

void PathFaceLinker::Link(std::vector<PathFace>& faces)
{
    edges_.clear();
    edges_.reserve(faces.size() * 3);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        PathFace& face = faces[f];
        for (std::uint32_t k = 0; k < 3; ++k) {
            face.neighbours[k] = -1;
            Edge edge;
            edge.face = static_cast<std::uint32_t>(f);
            edge.k = k;
            edge.start = Round(face.corners[k]);
            edge.end = Round(face.corners[(k + 1) % 3]);
            edge.key = EdgeKey(edge.start, edge.end);
            edges_.push_back(edge);
        }
    }
    // Within a key the edges stay in the order they were filed (face, then edge), without the
    // temporary buffer a stable sort would take.
    std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.face < b.face || (a.face == b.face && a.k < b.k);
    });

    for (std::size_t begin = 0; begin < edges_.size();) {
        std::size_t end = begin + 1;
        while (end < edges_.size() && edges_[end].key == edges_[begin].key)
            ++end;
        if (end - begin <= kSmallGroup)
            LinkSmallGroup(faces, begin, end);
        else
            LinkLargeGroup(faces, begin, end);
        begin = end;
    }
}

void PathFaceLinker::LinkSmallGroup(std::vector<PathFace>& faces, std::size_t begin, std::size_t end) const
{
    for (std::size_t i = begin; i < end; ++i) {
        for (std::size_t j = i + 1; j < end; ++j) {
            if (Matches(edges_[i], edges_[j]))
                Apply(faces, edges_[i], edges_[j]);
        }
    }
}

void PathFaceLinker::LinkLargeGroup(std::vector<PathFace>& faces, std::size_t begin, std::size_t end)
{
    // Same pairs in the same order as the pair-by-pair pass, but each edge only meets the edges
    // whose start lies in a cell touching its own start (same way round) or its end (reversed).
    cells_.clear();
    for (std::size_t p = begin; p < end; ++p) {
        const Edge& edge = edges_[p];
        cells_.push_back({CellKey(PlanCell(edge.start.x), PlanCell(edge.start.z)), static_cast<std::uint32_t>(p)});
    }
    std::sort(cells_.begin(), cells_.end());
    for (std::size_t i = begin; i < end; ++i) {
        candidates_.clear();
        CollectNear(edges_[i].start, static_cast<std::uint32_t>(i));
        CollectNear(edges_[i].end, static_cast<std::uint32_t>(i));
        std::sort(candidates_.begin(), candidates_.end());
        candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
        for (const std::uint32_t j : candidates_) {
            if (Matches(edges_[i], edges_[j]))
                Apply(faces, edges_[i], edges_[j]);
        }
    }
}

void PathFaceLinker::CollectNear(const Vec3& point, std::uint32_t after)
{
    const std::int64_t cx = PlanCell(point.x);
    const std::int64_t cz = PlanCell(point.z);
    for (std::int64_t x = cx - 1; x <= cx + 1; ++x) {
        for (std::int64_t z = cz - 1; z <= cz + 1; ++z) {
            const std::int64_t cell = CellKey(x, z);
            auto it = std::lower_bound(cells_.begin(), cells_.end(), CellEntry{cell, after + 1});
            for (; it != cells_.end() && it->cell == cell; ++it)
                candidates_.push_back(it->position);
        }
    }
}

} // namespace GAME
