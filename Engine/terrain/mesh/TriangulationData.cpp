#include "terrain/mesh/TriangulationData.h"

#include "core/system/Log.h"

// The mesher lives in this file only: CGAL's headers are heavy to compile.
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/exceptions.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_set>

namespace GAME {

namespace {

constexpr double kShortSegment = 0.0001;
// The index of a vertex the mesher made itself (where two segments cross).
constexpr std::uint32_t kInsertedVertex = std::numeric_limits<std::uint32_t>::max();

struct VertexInfo {
    std::uint32_t index = kInsertedVertex;
};

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Exact_predicates_tag lets segments cross: the mesher inserts a vertex where they do.
using Mesher = CGAL::Constrained_Delaunay_triangulation_2<Kernel, DataStructure, CGAL::Exact_predicates_tag>;

// The faces reachable from outside the hull without crossing a segment.
std::unordered_set<Mesher::Face_handle> FindOutsideFaces(const Mesher& mesher)
{
    std::unordered_set<Mesher::Face_handle> outside;
    std::deque<Mesher::Face_handle> open;
    auto reach = [&](Mesher::Face_handle face) {
        if (outside.insert(face).second)
            open.push_back(face);
    };
    reach(mesher.infinite_face());
    Mesher::Face_circulator around = mesher.incident_faces(mesher.infinite_vertex());
    const Mesher::Face_circulator first = around;
    do {
        reach(around);
    } while (++around != first);
    while (!open.empty()) {
        const Mesher::Face_handle face = open.front();
        open.pop_front();
        for (int k = 0; k < 3; ++k) {
            if (!mesher.is_constrained(Mesher::Edge(face, k)))
                reach(face->neighbor(k));
        }
    }
    return outside;
}

Kernel::Point_2 PointOf(const std::vector<TriangulationData::PlanPosition>& points, std::uint32_t index)
{
    return Kernel::Point_2(points[index].x, points[index].y);
}

std::uint32_t NearestInputPoint(const std::vector<TriangulationData::PlanPosition>& points, const Kernel::Point_2& p)
{
    std::uint32_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double dx = double(points[i].x) - p.x();
        const double dy = double(points[i].y) - p.y();
        const double distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = std::uint32_t(i);
        }
    }
    return best;
}

// Starts the triangle at its smallest index, keeping its turn.
TriangulationData::Triangle Canonical(const TriangulationData::Triangle& t)
{
    const std::size_t first = std::size_t(std::min_element(t.begin(), t.end()) - t.begin());
    return {t[first], t[(first + 1) % 3], t[(first + 2) % 3]};
}

std::vector<TriangulationData::Triangle> Mesh(const std::vector<TriangulationData::PlanPosition>& points,
                                              const std::vector<TriangulationData::Segment>& segments)
{
    Mesher mesher;
    // Inserted in spatial order, each point located from the last one's face: in the given order
    // every insertion would walk across the mesh from wherever the last one ended.
    std::vector<std::pair<Kernel::Point_2, std::uint32_t>> sorted;
    sorted.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        sorted.emplace_back(PointOf(points, std::uint32_t(i)), std::uint32_t(i));
    using PointMap = CGAL::First_of_pair_property_map<std::pair<Kernel::Point_2, std::uint32_t>>;
    CGAL::spatial_sort(sorted.begin(), sorted.end(), CGAL::Spatial_sort_traits_adapter_2<Kernel, PointMap>());
    std::vector<Mesher::Vertex_handle> vertices(points.size());
    Mesher::Face_handle hint;
    for (const auto& [point, i] : sorted) {
        const Mesher::Vertex_handle vertex = mesher.insert(point, hint);
        // A point the mesher already has keeps its first index.
        vertex->info().index = std::min(vertex->info().index, i);
        vertices[i] = vertex;
        hint = vertex->face();
    }
    for (const TriangulationData::Segment& segment : segments) {
        if (segment.first == segment.second)
            continue;
        mesher.insert_constraint(vertices[segment.first], vertices[segment.second]);
    }
    std::vector<TriangulationData::Triangle> triangles;
    if (mesher.dimension() < 2 || segments.empty())
        return triangles;

    const std::unordered_set<Mesher::Face_handle> outside = FindOutsideFaces(mesher);
    for (Mesher::Finite_faces_iterator face = mesher.finite_faces_begin(); face != mesher.finite_faces_end(); ++face) {
        if (outside.count(face) != 0)
            continue;
        TriangulationData::Triangle triangle;
        for (int k = 0; k < 3; ++k) {
            const Mesher::Vertex_handle vertex = face->vertex(k);
            triangle[std::size_t(k)] = vertex->info().index != kInsertedVertex
                                           ? vertex->info().index
                                           : NearestInputPoint(points, vertex->point());
        }
        // Mapping a crossing away can repeat a corner, or flatten or flip the triangle.
        if (triangle[0] == triangle[1] || triangle[1] == triangle[2] || triangle[0] == triangle[2])
            continue;
        if (CGAL::orientation(PointOf(points, triangle[0]), PointOf(points, triangle[1]),
                              PointOf(points, triangle[2])) != CGAL::LEFT_TURN)
            continue;
        triangles.push_back(Canonical(triangle));
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

} // namespace

std::size_t TriangulationData::PositionHash::operator()(const PlanPosition& p) const
{
    // Adding 0 turns -0 into +0, which compares equal.
    const std::uint64_t x = std::bit_cast<std::uint32_t>(p.x + 0.0f);
    const std::uint64_t y = std::bit_cast<std::uint32_t>(p.y + 0.0f);
    return std::hash<std::uint64_t>()((y << 32) ^ (x * 0x9E3779B97F4A7C15ull));
}

TriangulationData::PlanPosition TriangulationData::Snap(const Point& point) const
{
    if (precision_ == 0.0)
        return {point.x, point.y};
    const double scale = 1.0 / precision_;
    return {float(std::floor(double(point.x) * scale + 0.5) * precision_),
            float(std::floor(double(point.y) * scale + 0.5) * precision_)};
}

std::uint32_t TriangulationData::AddPoint(const Point& point)
{
    const PlanPosition position = Snap(point);
    const auto found = index_.find(position);
    if (found != index_.end())
        return found->second;
    const std::uint32_t index = std::uint32_t(positions_.size());
    positions_.push_back(position);
    Extra extra;
    extra.height = point.height;
    std::copy(std::begin(point.attributes), std::end(point.attributes), extra.attributes);
    extras_.push_back(extra);
    index_.emplace(position, index);
    return index;
}

void TriangulationData::AddSegment(const Point& a, const Point& b)
{
    const std::uint32_t i = AddPoint(a);
    const std::uint32_t j = AddPoint(b);
    segments_.emplace_back(i, j);
}

int TriangulationData::FindPoint(const Point& point) const
{
    const auto found = index_.find(Snap(point));
    return found != index_.end() ? int(found->second) : -1;
}

void TriangulationData::ToggleSegment(const Point& a, const Point& b)
{
    const int i = FindPoint(a);
    const int j = FindPoint(b);
    if (i < 0 || j < 0)
        return;
    const Segment reversed{std::uint32_t(j), std::uint32_t(i)};
    const auto found = std::find(segments_.begin(), segments_.end(), reversed);
    if (found != segments_.end())
        segments_.erase(found);
    else
        segments_.emplace_back(std::uint32_t(i), std::uint32_t(j));
}

void TriangulationData::RemoveShortSegments()
{
    std::erase_if(segments_, [this](const Segment& s) {
        const double dx = double(positions_[s.first].x) - positions_[s.second].x;
        const double dy = double(positions_[s.first].y) - positions_[s.second].y;
        return std::sqrt(dx * dx + dy * dy) < kShortSegment;
    });
}

TriangulationData::Point TriangulationData::GetPoint(std::uint32_t index) const
{
    Point point;
    point.x = positions_[index].x;
    point.y = positions_[index].y;
    point.height = extras_[index].height;
    std::copy(std::begin(extras_[index].attributes), std::end(extras_[index].attributes), point.attributes);
    return point;
}

std::vector<TriangulationData::Triangle> TriangulationData::Triangulate() const
{
    if (positions_.empty())
        return {};
    const std::lock_guard<CriticalSection> hold(lock_);
    return RunTriangle(positions_, segments_);
}

std::vector<TriangulationData::Triangle> TriangulationData::RunTriangle(const std::vector<PlanPosition>& points,
                                                                        const std::vector<Segment>& segments)
{
    for (const PlanPosition& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            LogMessage(LOG_INFO, "Triangulation skipped: a point is not finite");
            return {};
        }
    }
    for (const Segment& s : segments) {
        if (s.first >= points.size() || s.second >= points.size()) {
            LogMessage(LOG_INFO, "Triangulation skipped: a segment names a point that does not exist");
            return {};
        }
    }
    try {
        return Mesh(points, segments);
    } catch (const CGAL::Failure_exception& failure) {
        LogMessage(LOG_INFO, "%.1023s", failure.what());
    } catch (const std::bad_alloc&) {
        LogMessage(LOG_INFO, "Error:  Out of memory.\n");
    }
    return {};
}

} // namespace GAME
