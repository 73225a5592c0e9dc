#pragma once

#include "NavGeometry.h"
#include "NavShape.h"
#include "ObstacleGrid.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace GAME::Nav {

class NavGround;

// Heights further apart than this, in mesh units, are different floors where walls and obstacles
// cover each other's corners.
constexpr float kFloorGap = 200.0f;

// Whether the point lies inside the convex region or on one of its sides between two corners.
bool CoversCorner(const Polygon& region, const Point& p);

// For one shape on one ground: the walls a shape standing on each face may reach into, with
// their forbidden regions, found when a query first asks about the face and kept after. A
// straight move then needs only the faces under its line and those walls, not a walk over every
// face its sweep covers. Belongs to the mesh; one thread at a time.
class WallCache {
public:
    WallCache(NavGround& ground, std::shared_ptr<const ShapeGeometry> shape);

    const ShapeGeometry& GetShape() const { return *shape_; }
    // The forbidden region of the wall on the face's edge (face * 3 + edge).
    const Polygon& RegionOf(int faceEdge) { return walls_[RegionIndex(faceEdge)].region; }
    // Per corner of that region: whether it lies before the wall and no other wall's region of
    // the same floor holds it inside or on a side between two corners, so that a way may bend
    // there.
    const std::vector<char>& FreeCorners(int faceEdge);
    // At least the number of free corners of every wall's region within the ellipse: a count
    // over a coarse grid, made on first use from every wall of the ground.
    std::size_t FreeCornersWithin(const Ellipse& ellipse);

    // Whether the point lies strictly inside the forbidden region of a wall, of any floor: a
    // grid of every wall's region, made on first use.
    bool InsideWallRegion(const Point& p);

    // Whether the reference point moving from one point to the other passes into the forbidden
    // region of a wall on its way; when it does not, the face reached at `to`, found along the
    // line (-1 when the line leaves the ground, which counts as meeting a wall).
    bool LineMeetsWall(const Point& from, int face, const Point& to, int& endFace);
    // After a line that met no wall: the faces it passed through, from its first face to its end
    // face. A shape swept along the line reaches each of them.
    const std::vector<int>& LineFaces() const { return lineFaces_; }

private:
    struct Wall {
        Polygon region;
        Box box;
        std::vector<char> freeCorners; // empty until asked for
    };
    // The walls (indices into walls_) whose forbidden regions reach into the closed face.
    const std::vector<std::int32_t>& WallsOf(int face);
    int RegionIndex(int faceEdge);

    NavGround& ground_;
    std::shared_ptr<const ShapeGeometry> shape_;
    std::vector<std::vector<std::int32_t>> faceWalls_;
    std::vector<char> known_;
    std::deque<Wall> walls_; // a deque, so that regions handed out stay where they are
    // The walls' region boxes again, side by side, for the lines' first test.
    std::vector<Box> wallBoxes_;
    std::vector<std::int32_t> wallIndex_; // per face edge, -1 until its region is made
    // Per wall: the stamp of the last line that tested it, as the regions of one wall reach
    // into several faces along a line.
    std::vector<std::uint32_t> tested_;
    std::uint32_t lineStamp_ = 0;
    std::vector<int> lineFaces_;
    // Every wall (face * 3 + edge) filed by its region's box, for InsideWallRegion.
    std::vector<std::int32_t> gridWalls_;
    ObstacleGrid regionGrid_;
    std::vector<int> nearWalls_;
    // Free corners per cell of a grid over the ground's bounds, summed from the low corner
    // (cornerSums_[(y + 1) * (width + 1) + x + 1] counts cells [0, x] x [0, y]).
    std::vector<std::uint32_t> cornerSums_;
    std::int64_t sumCell_ = 1;
    int sumWidth_ = 0;
    int sumHeight_ = 0;
};

} // namespace GAME::Nav
