/*
 * Meshes the builder's points and segments with a constrained Delaunay triangulation. AddPoint and
 * AddSegment fill four structures that stay parallel: positions_, extras_ and index_ share
 * indices, and segments_ refers to those indices. Both triangulate calls take the lock and pass
 * the arrays to GuardedMesh, which checks the input, runs Mesh and turns a mesher failure or
 * out-of-memory into an empty result. Mesh inserts the points in spatial order, adds the segments
 * as constraints, floods away the faces reachable from outside and returns the rest as canonical
 * counter-clockwise triangles. TriangulateKeepingCrossings then appends the crossings Mesh
 * reports, in the same order, so that their indices match the triangles.
 */
#include "terrain/mesh/TriangulationData.h"

#include "core/system/Log.h"
#include "terrain/mesh/NearestPointGrid.h"

// The mesher lives in this file only: CGAL's headers are heavy to compile.
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_plus_2.h>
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
#include <optional>
#include <new>
#include <type_traits>
#include <unordered_set>

namespace GAME {

namespace {

// Used by RemoveShortSegments: for example, ends 0.00005 apart in the plan are under this length,
// so that segment is dropped.
constexpr double kShortSegment = 0.0001;
// The index of a vertex the mesher made itself (where two segments cross).
constexpr std::uint32_t kInsertedVertex = std::numeric_limits<std::uint32_t>::max();

// The default marks a vertex the mesher made itself; each input vertex gets its point index when
// it is inserted.
struct VertexInfo {
    std::uint32_t index = kInsertedVertex;
};

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Exact_predicates_tag lets segments cross: the mesher inserts a vertex where they do.
using Mesher = CGAL::Constrained_Delaunay_triangulation_2<Kernel, DataStructure, CGAL::Exact_predicates_tag>;
// The same, remembering which vertices lie on each segment as given, crossings included.
using TracingMesher = CGAL::Constrained_triangulation_plus_2<Mesher>;

// The faces reachable from outside the hull without crossing a segment.
template <class M>
std::unordered_set<typename M::Face_handle> FindOutsideFaces(const M& mesher)
{
    using Face = typename M::Face_handle;
    std::unordered_set<Face> outside;
    std::deque<Face> open;
    auto reach = [&](Face face) {
        if (outside.insert(face).second)
            open.push_back(face);
    };
    // The infinite face and every face touching the infinite vertex seed the flood. The
    // breadth-first walk then steps only across unconstrained edges, so a face behind a closed
    // loop of segments is never reached and stays out of the set.
    reach(mesher.infinite_face());
    typename M::Face_circulator around = mesher.incident_faces(mesher.infinite_vertex());
    const typename M::Face_circulator first = around;
    do {
        reach(around);
    } while (++around != first);
    while (!open.empty()) {
        const Face face = open.front();
        open.pop_front();
        for (int k = 0; k < 3; ++k) {
            if (!mesher.is_constrained(typename M::Edge(face, k)))
                reach(face->neighbor(k));
        }
    }
    return outside;
}

Kernel::Point_2 PointOf(const std::vector<TriangulationData::PlanPosition>& points, std::uint32_t index)
{
    return Kernel::Point_2(points[index].x, points[index].y);
}

// Starts the triangle at its smallest index, keeping its turn.
TriangulationData::Triangle Canonical(const TriangulationData::Triangle& t)
{
    // Rotating keeps the turn, where sorting would not: {7, 2, 5} gives first = 1, so the result
    // is {2, 5, 7}.
    const std::size_t first = std::size_t(std::min_element(t.begin(), t.end()) - t.begin());
    return {t[first], t[(first + 1) % 3], t[(first + 2) % 3]};
}

// A vertex the mesher inserted, kept as a point of its own: where it lies, and the segment
// whose ends give its height and further floats.
struct Crossing {
    double x = 0.0;
    double y = 0.0;
    std::uint32_t segment = 0;
};

struct MeshOutput {
    std::vector<TriangulationData::Triangle> triangles;
    std::vector<Crossing> crossings; // point index = input points + position here
};

// With the tracing mesher, crossings become points of their own; with the plain one, they map
// to the nearest input point.
template <class M>
MeshOutput Mesh(const std::vector<TriangulationData::PlanPosition>& points,
                const std::vector<TriangulationData::Segment>& segments)
{
    // Chosen at compile time, so each mesher type only compiles the branch it can use.
    constexpr bool keepCrossings = std::is_same_v<M, TracingMesher>;
    M mesher;
    // Inserted in spatial order, each point located from the last one's face: in the given order
    // every insertion would walk across the mesh from wherever the last one ended.
    std::vector<std::pair<Kernel::Point_2, std::uint32_t>> sorted;
    sorted.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        sorted.emplace_back(PointOf(points, std::uint32_t(i)), std::uint32_t(i));
    using PointMap = CGAL::First_of_pair_property_map<std::pair<Kernel::Point_2, std::uint32_t>>;
    // Only the pairs are reordered; each still carries its input index, so vertices[i] below still
    // matches points[i].
    CGAL::spatial_sort(sorted.begin(), sorted.end(), CGAL::Spatial_sort_traits_adapter_2<Kernel, PointMap>());
    std::vector<typename M::Vertex_handle> vertices(points.size());
    typename M::Face_handle hint;
    for (const auto& [point, i] : sorted) {
        const typename M::Vertex_handle vertex = mesher.insert(point, hint);
        // A point the mesher already has keeps its first index.
        vertex->info().index = std::min(vertex->info().index, i);
        vertices[i] = vertex;
        hint = vertex->face();
    }
    MeshOutput output;
    if constexpr (keepCrossings) {
        // Each constraint id is paired with its segment's index, so a crossing can later be traced
        // back to the segment's ends.
        std::vector<std::pair<typename M::Constraint_id, std::uint32_t>> constraints;
        for (std::size_t s = 0; s < segments.size(); ++s) {
            const TriangulationData::Segment& segment = segments[s];
            if (segment.first == segment.second)
                continue;
            const typename M::Constraint_id id = mesher.insert_constraint(vertices[segment.first], vertices[segment.second]);
            if (id != typename M::Constraint_id(nullptr))
                constraints.emplace_back(id, std::uint32_t(s));
        }
        // Each crossing takes the first segment through it.
        for (const auto& [id, s] : constraints) {
            // Constraints are walked in segment order, and each new crossing takes the next index
            // after the input points. With 10 input points, the first crossing becomes 10 and the
            // second 11; a crossing already numbered by an earlier segment is skipped.
            for (auto v = mesher.vertices_in_constraint_begin(id); v != mesher.vertices_in_constraint_end(id); ++v) {
                if ((*v)->info().index != kInsertedVertex)
                    continue;
                (*v)->info().index = std::uint32_t(points.size() + output.crossings.size());
                output.crossings.push_back({(*v)->point().x(), (*v)->point().y(), s});
            }
        }
    } else {
        for (const TriangulationData::Segment& segment : segments) {
            if (segment.first == segment.second)
                continue;
            mesher.insert_constraint(vertices[segment.first], vertices[segment.second]);
        }
    }
    // With all points on one line, or with no segments, nothing is enclosed, so no triangles are
    // made. Any crossings found so far are still returned.
    if (mesher.dimension() < 2 || segments.empty())
        return output;

    // Every point as it is kept, at float precision, crossings after the input points.
    std::vector<TriangulationData::PlanPosition> kept;
    if constexpr (keepCrossings) {
        kept.reserve(points.size() + output.crossings.size());
        kept = points;
        for (const Crossing& crossing : output.crossings)
            kept.push_back({float(crossing.x), float(crossing.y)});
    }
    // The grid is built only once a face with an unnumbered vertex is met.
    std::optional<NearestPointGrid> nearest;
    const auto outside = FindOutsideFaces(mesher);
    // Infinite faces are never visited here; finite faces reached by the flood are skipped.
    for (auto face = mesher.finite_faces_begin(); face != mesher.finite_faces_end(); ++face) {
        if (outside.count(face) != 0)
            continue;
        TriangulationData::Triangle triangle;
        for (int k = 0; k < 3; ++k) {
            const typename M::Vertex_handle vertex = face->vertex(k);
            std::uint32_t index = vertex->info().index;
            if (index == kInsertedVertex) {
                if (!nearest)
                    nearest.emplace(points);
                index = nearest->Nearest(vertex->point().x(), vertex->point().y());
            }
            triangle[std::size_t(k)] = index;
        }
        if constexpr (keepCrossings) {
            // A crossing is kept at float precision, as every point is: that can flatten or flip
            // a sliver beside it.
            if (CGAL::orientation(PointOf(kept, triangle[0]), PointOf(kept, triangle[1]), PointOf(kept, triangle[2])) !=
                CGAL::LEFT_TURN)
                continue;
        } else {
            // Mapping a crossing away can repeat a corner, or flatten or flip the triangle.
            if (triangle[0] == triangle[1] || triangle[1] == triangle[2] || triangle[0] == triangle[2])
                continue;
            // Only a strict left turn passes, so collinear and clockwise triangles are both
            // dropped.
            if (CGAL::orientation(PointOf(points, triangle[0]), PointOf(points, triangle[1]),
                                  PointOf(points, triangle[2])) != CGAL::LEFT_TURN)
                continue;
        }
        output.triangles.push_back(Canonical(triangle));
    }
    // Triangle arrays compare lexicographically. Together with Canonical, this makes the order
    // independent of how the mesher iterates its faces.
    std::sort(output.triangles.begin(), output.triangles.end());
    return output;
}

// Refuses input the mesher cannot take; logged.
bool CanMesh(const std::vector<TriangulationData::PlanPosition>& points, const std::vector<TriangulationData::Segment>& segments)
{
    // A non-finite coordinate would break the mesher's predicates, so the whole input is refused
    // rather than partly meshed.
    for (const TriangulationData::PlanPosition& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            LogMessage(LOG_INFO, "Triangulation skipped: a point is not finite");
            return false;
        }
    }
    // Each index must name an existing point, because Mesh reads vertices[] by these indices
    // without further checks.
    for (const TriangulationData::Segment& s : segments) {
        if (s.first >= points.size() || s.second >= points.size()) {
            LogMessage(LOG_INFO, "Triangulation skipped: a segment names a point that does not exist");
            return false;
        }
    }
    return true;
}

template <class M>
MeshOutput GuardedMesh(const std::vector<TriangulationData::PlanPosition>& points,
                       const std::vector<TriangulationData::Segment>& segments)
{
    if (!CanMesh(points, segments))
        return {};
    // Either failure returns an empty MeshOutput: no triangles and no crossings, so callers see
    // the same result as for refused input.
    try {
        return Mesh<M>(points, segments);
    } catch (const CGAL::Failure_exception& failure) {
        LogMessage(LOG_INFO, "%.1023s", failure.what());
    } catch (const std::bad_alloc&) {
        LogMessage(LOG_INFO, "Error:  Out of memory.\n");
    }
    return {};
}

} // namespace

// The y bits fill the upper half of the key and the multiplied x bits are mixed in, so both
// coordinates affect the hash.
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

// A position already known returns its index, and the new point's height and attributes are
// ignored. Otherwise the next index is positions_.size(), and all three containers grow together.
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

// Both ends may snap to one position, which gives a segment from an index to itself; Mesh skips
// such segments.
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

// Only the reversed direction (j, i) is searched for, and only its first occurrence is erased.
// With a at index 2 and b at index 4, an existing (4, 2) is removed; otherwise (2, 4) is added.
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
    // The length is computed in double from the stored snapped positions; zero-length segments
    // fall under the limit too.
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

// An empty builder returns before taking the lock. The lock serialises triangulations of this
// builder only.
std::vector<TriangulationData::Triangle> TriangulationData::Triangulate() const
{
    if (positions_.empty())
        return {};
    const std::lock_guard<CriticalSection> hold(lock_);
    return RunTriangle(positions_, segments_);
}

std::vector<TriangulationData::Triangle> TriangulationData::TriangulateKeepingCrossings()
{
    if (positions_.empty())
        return {};
    const std::lock_guard<CriticalSection> hold(lock_);
    MeshOutput output = GuardedMesh<TracingMesher>(positions_, segments_);
    // Each crossing's extras are taken from its segment's ends at t, the clamped projection onto
    // the segment. For a = (0, 0), b = (4, 0) and a crossing at (1, 0), t = 0.25, so heights 2 and
    // 6 give 3.
    for (const Crossing& crossing : output.crossings) {
        const Segment& segment = segments_[crossing.segment];
        const PlanPosition& a = positions_[segment.first];
        const PlanPosition& b = positions_[segment.second];
        const Extra& from = extras_[segment.first];
        const Extra& to = extras_[segment.second];
        const double dx = double(b.x) - a.x;
        const double dy = double(b.y) - a.y;
        const double length2 = dx * dx + dy * dy;
        const double t = length2 > 0.0 ? std::clamp(((crossing.x - a.x) * dx + (crossing.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
        const auto along = [t](float u, float v) { return float(double(u) + (double(v) - double(u)) * t); };
        Extra extra;
        extra.height = along(from.height, to.height);
        for (int k = 0; k < 3; ++k)
            extra.attributes[k] = along(from.attributes[k], to.attributes[k]);
        const PlanPosition position{float(crossing.x), float(crossing.y)};
        // try_emplace leaves an earlier entry for the same float position in place. The point is
        // still appended, so its index stays points.size() plus its place in crossings, as Mesh
        // assigned.
        index_.try_emplace(position, std::uint32_t(positions_.size()));
        positions_.push_back(position);
        extras_.push_back(extra);
    }
    // These triangles may refer to the crossing points just appended to positions_.
    return std::move(output.triangles);
}

std::vector<TriangulationData::Triangle> TriangulationData::RunTriangle(const std::vector<PlanPosition>& points,
                                                                        const std::vector<Segment>& segments)
{
    // Uses the plain mesher, so crossings map to the nearest input point and the crossing list is
    // discarded.
    return GuardedMesh<Mesher>(points, segments).triangles;
}

} // namespace GAME
