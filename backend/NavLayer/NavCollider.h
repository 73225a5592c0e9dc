#pragma once

#include "NavGeometry.h"
#include "NavObstacle.h"
#include "NavShape.h"
#include "ObstacleSet.h"

#include "entities/pathing/library/NavTypes.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace GAME::Nav {

class NavGround;
class ObstacleCache;
class WallCache;

// What cut an end of a free span: a wall (face * 3 + edge, so >= 0), an obstacle of the query's
// list (ObstacleClipper(index)), or nothing.
constexpr std::int32_t kNoClipper = -1;
inline std::int32_t ObstacleClipper(int index) { return -2 - index; }
inline int ObstacleOfClipper(std::int32_t clipper) { return -2 - clipper; }

// A stretch [t0, t1] of a face edge (from its corner k to corner k + 1) where the shape's
// reference point may cross, with what closes it at each end.
struct Span {
    float t0 = 0.0f;
    float t1 = 1.0f;
    std::int32_t clip0 = kNoClipper;
    std::int32_t clip1 = kNoClipper;
};

// The collision queries of one shape over a ground and a list of obstacles (burned ones first,
// then the movers of a context). Exact in integer arithmetic: a shape collides when it reaches
// into a wall or an obstacle; touching is free. One query object per call, one thread.
class NavCollider {
public:
    // `walls`, when given, is the mesh's wall cache for the shape: placings and straight moves
    // are then answered by the reference point against forbidden regions (the walls' from the
    // cache, the obstacles' from `burned` when given, for the burned ones, else made once a
    // query), and the ground is walked only to tell the floor of an obstacle met.
    NavCollider(NavGround& ground, const ShapeGeometry& shape, ObstacleSet obstacles, WallCache* walls = nullptr,
                ObstacleCache* burned = nullptr);

    bool CollidesAt(const Point& at, int face);
    // The straight sweep from one point to the other; when it is free, the face under `to`
    // reached along the line.
    bool CollidesAlong(const Point& from, int face, const Point& to, int* endFace);
    // What the straight sweep reaches into: the clippers of every wall and obstacle it meets.
    void ClippersAlong(const Point& from, int face, const Point& to, std::vector<std::int32_t>& out);
    // The same against the obstacles only (a walked path's walls were checked when it was made).
    bool ObstaclesAlong(const Point& from, int face, const Point& to);

    // Where the shape may cross the edge, against the walls and the first `obstacleCount`
    // obstacles (the burned ones): the static part of the path preprocessing.
    void StaticSpans(int face, int edge, int obstacleCount, std::vector<Span>& out);
    // Cuts the spans by the obstacles from index `first` on near the edge.
    void SubtractObstacles(int face, int edge, int first, std::vector<Span>& spans);

    // The free position nearest the point within the distance; no position when none is found.
    NavPosition ClosestFree(const Point& at, int face, std::int64_t maxDistance);

    // Where the reference point may not stand because of a clipper.
    // Made once a query and kept; empty for an unknown clipper.
    const Polygon& RegionOf(std::int32_t clipper) const;
    // Whether a way may bend at the corner of the clipper's region: no other region holds it
    // inside or on a side between two corners.
    bool IsFreeCorner(std::int32_t clipper, int corner) const;
    // Whether the point lies strictly inside a wall's region, of any floor.
    bool InsideWallRegion(const Point& p) const;
    // At least the number of corners of walls' regions within the ellipse where a way may bend.
    std::size_t FreeWallCornersWithin(const Ellipse& ellipse) const;
    const ShapeGeometry& GetShape() const { return shape_; }
    NavGround& GetGround() { return ground_; }
    int GetNumObstacles() const { return obstacles_.Size(); }
    const ObstacleSet& GetObstacles() const { return obstacles_; }
    // Appends the index of every obstacle in [first, last) whose forbidden region may meet the
    // box (its own box grown by the shape meets it), in increasing order.
    void ObstaclesNear(const Box& box, std::vector<int>& out, int first = 0, int last = -1) const;

private:
    // After a complete walk: whether the region reaches into an obstacle standing on the walked
    // faces.
    bool HitsObstacle(const Polygon& region) const;
    // Whether the shape moving in a straight line from one point to the other (or standing at
    // one, when they are the same) reaches into an obstacle on the floor it walks, from the
    // obstacles' regions; walls are not looked at. `lineFaces`, when given, are faces the line
    // passes through from `face` on: an obstacle standing on one of them is on the shape's floor
    // without a walk over the ground.
    bool MeetsObstacle(const Point& from, int face, const Point& to, const std::vector<int>* lineFaces = nullptr);
    bool Relevant(const Obstacle& obstacle) const;
    // The ground the shape covers moving in a straight line from one point to another.
    Polygon SweptHull(const Point& from, const Point& to) const;
    // Where the reference point may not stand because of the wall from p to q.
    Polygon WallRegion(const Point& p, const Point& q) const;

    NavGround& ground_;
    const ShapeGeometry& shape_;
    ObstacleSet obstacles_;
    mutable WallCache* walls_;
    mutable std::unique_ptr<WallCache> ownWalls_;
    // Set only with the mesh's wall cache, which the fast answers need.
    const bool cached_;
    ObstacleCache* burned_;
    // The forbidden regions of the obstacles asked about, by index: node-based, so that the
    // regions handed out stay where they are.
    mutable std::unordered_map<int, Polygon> obstacleRegions_;
    mutable std::vector<int> near_;
    std::vector<int> met_;
};

} // namespace GAME::Nav
