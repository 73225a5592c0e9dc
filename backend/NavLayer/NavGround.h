#pragma once

#include "NavGeometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
class iTerrainHeight;
}

namespace GAME::Nav {

// The ground of a mesh: vertices, clockwise triangles in plan, the face across each edge (-1: a
// wall), each face's section (-1: none) and user data, and a plan grid that finds the faces
// near a point. Built once and then only read, apart from the height sources and the per-query
// marks. One thread at a time.
class NavGround {
public:
    struct Vertex {
        std::int32_t x = 0, y = 0, h = 0;
    };
    struct Face {
        std::int32_t v[3] = {0, 0, 0};
        std::int32_t section = -1;
        std::int32_t userData = -1;
        // The face across the edge from vertex k to vertex k + 1.
        std::int32_t neighbour[3] = {-1, -1, -1};
    };

    // Checks and indexes the ground; false with the reason when a face refers to a missing
    // vertex or face, is not clockwise in plan, or a link is not returned by its neighbour
    // across the same edge.
    bool Build(std::vector<Vertex> vertices, std::vector<Face> faces, std::string& error);

    int GetNumFaces() const { return static_cast<int>(faces_.size()); }
    int GetNumVertices() const { return static_cast<int>(vertices_.size()); }
    const Face& GetFace(int f) const { return faces_[f]; }
    const Vertex& GetVertex(int v) const { return vertices_[v]; }
    const std::vector<Vertex>& GetVertices() const { return vertices_; }
    const std::vector<Face>& GetFaces() const { return faces_; }
    Point Corner(int face, int k) const
    {
        const Vertex& v = vertices_[faces_[face].v[k % 3]];
        return {v.x, v.y};
    }
    const Box& GetFaceBox(int face) const { return faceBoxes_[face]; }
    // A face's plan corners and links in one record, for searches that step from face to face.
    struct PlanFace {
        std::int32_t x[3], y[3];
        std::int32_t neighbour[3];
    };
    const PlanFace& GetPlanFace(int face) const { return planFaces_[face]; }
    const Box& GetBounds() const { return bounds_; }
    bool Contains(int face, const Point& p) const { return InTriangle(Corner(face, 0), Corner(face, 1), Corner(face, 2), p); }

    // Heights in mesh units: the face's plane, or the source of its section when it has one.
    void SetHeightSource(int section, iTerrainHeight* source);
    float HeightAt(int face, double x, double y) const;

    // The faces whose boxes meet the box, each once, appended.
    void FacesNear(const Box& box, std::vector<int>& out) const;

    // The faces reachable from `start` across joined edges whose triangles meet the convex
    // region (closed), `start` included; marks them for IsMarked until the next walk.
    const std::vector<int>& Walk(int start, const Point* region, int count);
    // The same walk, stopping at the first wall (an edge with no face across) of a reached face
    // that reaches into the region's interior: true when there is one. The walk is complete,
    // and its marks good, only when there is none.
    bool WalkMeetsWall(int start, const Point* region, int count);
    bool IsMarked(int face) const { return face >= 0 && face < GetNumFaces() && marks_[face] == stamp_; }
    const std::vector<int>& GetWalked() const { return walked_; }

    // Whether a line that ended on the face reached the position's place on its floor: its face,
    // or a face beside it at the same height there (a point on an edge lies in both).
    bool SamePlace(int face, std::int32_t x, std::int32_t y, int positionFace) const;

    // The face reached by following the straight line from `from` (on face `start`) to `to`
    // across joined edges; -1 when the line leaves the ground first.
    int LocateAlong(int start, const Point& from, const Point& to) const;
    // One step of that: the face across the edge by which the line leaves `current` (not the
    // edge `entry` it came in by, -1 for none); -1 when it leaves by a wall or not at all.
    int ExitAlong(int current, int entry, const Point& from, const Point& to) const;

private:
    void BuildGrid();
    // Walk's search, telling `reached(face, regionBox)` of each face as it is marked; stops and
    // answers true as soon as that does.
    template <typename Reached>
    bool WalkWith(int start, const Point* region, int count, Reached&& reached);
    int CellIndex(std::int64_t cx, std::int64_t cy) const { return static_cast<int>(cy * gridWidth_ + cx); }

    std::vector<Vertex> vertices_;
    std::vector<Face> faces_;
    std::vector<Box> faceBoxes_;
    std::vector<PlanFace> planFaces_;
    struct Plane {
        double a = 0, b = 0, c = 0;
    };
    std::vector<Plane> planes_;
    std::vector<iTerrainHeight*> heightSources_;
    Box bounds_;

    // Plan grid: the faces whose boxes meet each cell.
    std::int64_t cellSize_ = 1;
    std::int64_t gridWidth_ = 0;
    std::int64_t gridHeight_ = 0;
    std::vector<std::int32_t> cellStart_;
    std::vector<std::int32_t> cellFaces_;
    mutable std::vector<std::uint32_t> nearMarks_;
    mutable std::uint32_t nearStamp_ = 0;

    std::vector<std::uint32_t> marks_;
    std::uint32_t stamp_ = 0;
    std::vector<int> walked_;
};

} // namespace GAME::Nav
