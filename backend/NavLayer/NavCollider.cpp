/*
 * Answers whether one shape, placed at a point or swept along a straight line, reaches into a wall
 * or an obstacle of a ground mesh, and where it may cross face edges. With the mesh's wall cache
 * it tests the reference point or segment against forbidden regions and walks the ground only to
 * learn which floor a met obstacle stands on. Without the cache it builds the placed shape or
 * swept hull, walks the faces it covers and tests walls and obstacles exactly. Obstacle regions
 * come from the burned cache or are made once per query and kept. The scratch lists near_ and
 * met_, and the ground's walked and marked faces, are overwritten by each call, so a Walk must
 * come before GetWalked or Relevant.
 */
#include "NavCollider.h"

#include "NavGround.h"
#include "ObstacleCache.h"
#include "WallCache.h"

#include <algorithm>
#include <cmath>

namespace GAME::Nav {

namespace {

// How far a free point is kept from the region that closes it, in mesh units.
constexpr double kClearance = 1.0;

// Corners run top-left, top-right, bottom-right, bottom-left; for p = (0, 0) and radius 5 that is
// (-5, 5), (5, 5), (5, -5), (-5, -5).
Polygon SquareAround(const Point& p, std::int64_t radius)
{
    return {{p.x - radius, p.y + radius}, {p.x + radius, p.y + radius}, {p.x + radius, p.y - radius},
            {p.x - radius, p.y - radius}};
}

// llround rounds halves away from zero, so (2.5, -2.5) becomes (3, -3).
Point Rounded(const DPoint& p)
{
    return {static_cast<std::int64_t>(std::llround(p.x)), static_cast<std::int64_t>(std::llround(p.y))};
}

} // namespace

// burned_ is kept only beside a wall cache and only when its size matches the set's burned count;
// otherwise burned regions are made per query. obstacles_ is declared before burned_, so it is
// already moved in when BurnedCount is read.
NavCollider::NavCollider(NavGround& ground, const ShapeGeometry& shape, ObstacleSet obstacles, WallCache* walls,
                         ObstacleCache* burned)
    : ground_(ground),
      shape_(shape),
      obstacles_(std::move(obstacles)),
      walls_(walls),
      cached_(walls != nullptr),
      burned_(walls != nullptr && burned != nullptr && burned->Size() == obstacles_.BurnedCount() ? burned : nullptr)
{
}

// Growing the box by the circumradius catches obstacles whose forbidden region, which is wider
// than the obstacle by the shape, may reach the box.
void NavCollider::ObstaclesNear(const Box& box, std::vector<int>& out, int first, int last) const
{
    obstacles_.Near(box.Grown(shape_.circumradius), out, first, last);
}

// Reads the ground's face marks, so it is only meaningful right after a Walk over the area in
// question.
bool NavCollider::Relevant(const Obstacle& obstacle) const
{
    for (int f : obstacle.faces)
        if (ground_.IsMarked(f))
            return true;
    return false;
}

// The callers must have walked the region first, because Relevant reads the marks that walk
// leaves.
bool NavCollider::HitsObstacle(const Polygon& region) const
{
    if (obstacles_.IsEmpty())
        return false;
    const int count = static_cast<int>(region.size());
    const Box box = Box::Of(region.data(), count);
    near_.clear();
    obstacles_.Near(box, near_);
    for (const int i : near_) {
        const Obstacle& obstacle = obstacles_.At(i);
        if (Relevant(obstacle) &&
            MeetsInterior(region.data(), count, obstacle.polygon.data(), int(obstacle.polygon.size())))
            return true;
    }
    return false;
}

Polygon NavCollider::SweptHull(const Point& from, const Point& to) const
{
    return Nav::SweptHull(shape_.sorted, from, to);
}

Polygon NavCollider::WallRegion(const Point& p, const Point& q) const
{
    return Nav::SweptHull(shape_.reflected, p, q);
}

// Uses two stages: cheap region tests gather the met obstacles into met_, and only if some are met
// does it decide the floor. This happens first through lineFaces, then through a full walk.
bool NavCollider::MeetsObstacle(const Point& from, int face, const Point& to, const std::vector<int>* lineFaces)
{
    if (obstacles_.IsEmpty())
        return false;
    // The shape moving along the line reaches into an obstacle exactly when its reference point
    // passes into the obstacle's forbidden region.
    near_.clear();
    obstacles_.NearSegment(from, to, shape_.circumradius, near_);
    met_.clear();
    for (const int i : near_) {
        const Polygon& region = RegionOf(ObstacleClipper(i));
        if (SegmentMeetsInterior(region.data(), static_cast<int>(region.size()), from, to))
            met_.push_back(i);
    }
    if (met_.empty())
        return false;
    // An obstacle counts only on the floor the shape walks: the faces its sweep reaches. Those
    // under the line are among them, and most obstacles met stand on one.
    if (lineFaces != nullptr) {
        // binary_search requires each obstacle's faces to be sorted. A miss here proves nothing,
        // so the walk below still runs.
        for (const int i : met_) {
            const std::vector<int>& under = obstacles_.At(i).faces;
            for (const int f : *lineFaces)
                if (std::binary_search(under.begin(), under.end(), f))
                    return true;
        }
    }
    // A zero-length move is the shape standing still, whose swept hull is just the placed polygon.
    const Polygon swept = from == to ? Translated(shape_.polygon, from) : SweptHull(from, to);
    ground_.Walk(face, swept.data(), static_cast<int>(swept.size()));
    for (const int i : met_)
        if (Relevant(obstacles_.At(i)))
            return true;
    return false;
}

bool NavCollider::CollidesAt(const Point& at, int face)
{
    // A face outside the mesh counts as a collision.
    if (face < 0 || face >= ground_.GetNumFaces())
        return true;
    // The fast path needs the point to lie in the given face, because the cache lists walls by
    // face; otherwise it falls back to the exact polygon test.
    if (cached_ && ground_.Contains(face, at)) {
        // Every wall whose region holds a point of the face is listed for the face.
        int end = -1;
        return walls_->LineMeetsWall(at, face, at, end) || MeetsObstacle(at, face, at, &walls_->LineFaces());
    }
    const Polygon placed = Translated(shape_.polygon, at);
    return ground_.WalkMeetsWall(face, placed.data(), static_cast<int>(placed.size())) ||
           HitsObstacle(placed);
}

// endFace is written only when the move is free; a move starting on an invalid face counts as
// colliding.
bool NavCollider::CollidesAlong(const Point& from, int face, const Point& to, int* endFace)
{
    if (face < 0 || face >= ground_.GetNumFaces())
        return true;
    if (from == to) {
        if (endFace != nullptr)
            *endFace = face;
        return CollidesAt(from, face);
    }
    if (cached_) {
        // The shape sweeping along the line reaches into a wall exactly when its reference point
        // passes into the wall's forbidden region.
        int end = -1;
        if (walls_->LineMeetsWall(from, face, to, end) || MeetsObstacle(from, face, to, &walls_->LineFaces()))
            return true;
        if (endFace != nullptr)
            *endFace = end;
        return false;
    }
    const Polygon swept = SweptHull(from, to);
    if (ground_.WalkMeetsWall(face, swept.data(), static_cast<int>(swept.size())) || HitsObstacle(swept))
        return true;
    // A negative face means the line leaves the mesh, which is treated as a collision.
    const int end = ground_.LocateAlong(face, from, to);
    if (end < 0)
        return true;
    if (endFace != nullptr)
        *endFace = end;
    return false;
}

// Always takes the exact, uncached path. Wall clippers are face * 3 + edge for edges with no
// neighbour, so face 4, edge 2 gives 14.
void NavCollider::ClippersAlong(const Point& from, int face, const Point& to, std::vector<std::int32_t>& out)
{
    out.clear();
    if (face < 0 || face >= ground_.GetNumFaces())
        return;
    const Polygon swept = SweptHull(from, to);
    const int count = static_cast<int>(swept.size());
    ground_.Walk(face, swept.data(), count);
    const Box box = Box::Of(swept.data(), count);
    // GetWalked holds the faces marked by the Walk just above. Each boundary edge is first
    // filtered by box overlap before the exact interior test.
    for (int f : ground_.GetWalked()) {
        for (int k = 0; k < 3; ++k) {
            if (ground_.GetFace(f).neighbour[k] >= 0)
                continue;
            const Point wall[2] = {ground_.Corner(f, k), ground_.Corner(f, k + 1)};
            if (Box::Of(wall, 2).Overlaps(box) && MeetsInterior(swept.data(), count, wall, 2))
                out.push_back(f * 3 + k);
        }
    }
    near_.clear();
    obstacles_.Near(box, near_);
    for (const int i : near_) {
        if (!Relevant(obstacles_.At(i)))
            continue;
        // The sweep reaches into the obstacle exactly when the line enters its region.
        const Polygon& region = RegionOf(ObstacleClipper(i));
        if (SegmentMeetsInterior(region.data(), static_cast<int>(region.size()), from, to))
            out.push_back(ObstacleClipper(i));
    }
}

bool NavCollider::ObstaclesAlong(const Point& from, int face, const Point& to)
{
    // Unlike CollidesAt, an invalid face here reports no obstacle.
    if (face < 0 || face >= ground_.GetNumFaces() || obstacles_.IsEmpty())
        return false;
    return MeetsObstacle(from, face, to);
}

// Both the wall cache and obstacleRegions_ hand out references that stay valid for the query.
// kNoClipper maps to index -1 and so returns the static empty polygon.
const Polygon& NavCollider::RegionOf(std::int32_t clipper) const
{
    static const Polygon none;
    if (clipper >= 0) {
        // clipper is non-negative here, so only the upper bound of its face needs checking.
        if (clipper / 3 >= ground_.GetNumFaces())
            return none;
        // The aliasing shared_ptr has an empty owner, so the cache points at shape_ without owning
        // it; shape_ must outlive the collider.
        if (walls_ == nullptr) {
            // A wall cache for this query alone; the collider only uses the shape.
            ownWalls_ = std::make_unique<WallCache>(ground_, std::shared_ptr<const ShapeGeometry>(std::shared_ptr<void>(), &shape_));
            walls_ = ownWalls_.get();
        }
        return walls_->RegionOf(clipper);
    }
    const int index = ObstacleOfClipper(clipper);
    if (index < 0 || index >= GetNumObstacles())
        return none;
    if (burned_ != nullptr && index < obstacles_.BurnedCount())
        return burned_->RegionOf(index);
    // try_emplace builds the region only the first time an index is asked about.
    const auto [at, made] = obstacleRegions_.try_emplace(index);
    if (made)
        at->second = ForbiddenRegion(shape_.polygon, obstacles_.At(index).polygon);
    return at->second;
}

bool NavCollider::InsideWallRegion(const Point& p) const
{
    // On a mesh with no faces RegionOf(0) returns before making the cache, so walls_ stays null
    // and the answer is false.
    if (walls_ == nullptr)
        RegionOf(0); // makes the query's own wall cache
    return walls_ != nullptr && walls_->InsideWallRegion(p);
}

std::size_t NavCollider::FreeWallCornersWithin(const Ellipse& ellipse) const
{
    if (walls_ == nullptr)
        RegionOf(0); // makes the query's own wall cache
    return walls_ != nullptr ? walls_->FreeCornersWithin(ellipse) : 0;
}

// A bad corner index, or an unknown clipper with an empty region, gives false. Only corners at the
// same floor block, meaning heights within kFloorGap.
bool NavCollider::IsFreeCorner(std::int32_t clipper, int corner) const
{
    const Polygon& region = RegionOf(clipper);
    if (corner < 0 || corner >= static_cast<int>(region.size()))
        return false;
    const Point p = region[corner];
    float height = 0.0f;
    // A wall corner's height is taken from the ground at that corner on the wall's own face.
    if (clipper >= 0) {
        // RegionOf made the wall cache.
        if (!walls_->FreeCorners(clipper)[corner])
            return false;
        height = ground_.HeightAt(clipper / 3, double(p.x), double(p.y));
    } else if (const int index = ObstacleOfClipper(clipper); burned_ != nullptr && index < obstacles_.BurnedCount()) {
        // The walls and the other burned obstacles were asked about once for the mesh: only the
        // movers are left.
        if (!burned_->FreeCorners(index)[corner])
            return false;
        height = obstacles_.At(index).height;
        std::vector<int> near;
        // Starting at BurnedCount limits the check to movers, and the early return skips the loop
        // over all obstacles below.
        ObstaclesNear(Box::Around(p, 0), near, obstacles_.BurnedCount());
        for (const int i : near)
            if (std::fabs(obstacles_.At(i).height - height) <= kFloorGap && CoversCorner(RegionOf(ObstacleClipper(i)), p))
                return false;
        return true;
    } else {
        // This branch covers movers, and burned obstacles when no burned cache is kept. Boundary
        // walls within circumradius + 1 of the corner are checked exactly here because no cache
        // flag exists for them.
        height = obstacles_.At(ObstacleOfClipper(clipper)).height;
        const Box around = Box::Around(p, shape_.circumradius + 1);
        std::vector<int> faces;
        ground_.FacesNear(around, faces);
        for (const int f : faces) {
            for (int k = 0; k < 3; ++k) {
                if (ground_.GetFace(f).neighbour[k] >= 0)
                    continue;
                const Point wall[2] = {ground_.Corner(f, k), ground_.Corner(f, k + 1)};
                if (Box::Of(wall, 2).Overlaps(around) &&
                    std::fabs(ground_.HeightAt(f, double(p.x), double(p.y)) - height) <= kFloorGap &&
                    CoversCorner(RegionOf(f * 3 + k), p))
                    return false;
            }
        }
    }
    // Wall corners and uncached obstacle corners are also blocked by any other obstacle's region
    // on their floor; the region's own clipper is skipped.
    std::vector<int> near;
    ObstaclesNear(Box::Around(p, 0), near);
    for (const int i : near)
        if (ObstacleClipper(i) != clipper && std::fabs(obstacles_.At(i).height - height) <= kFloorGap &&
            CoversCorner(RegionOf(ObstacleClipper(i)), p))
            return false;
    return true;
}

namespace {

// A parameter range along the edge covered by one clipper's region.
struct Cut {
    double t0, t1;
    std::int32_t clipper;
};

// The parts of [0, 1] no cut covers, kept clear of the cuts.
void Complement(std::vector<Cut>& cuts, double length, std::vector<Span>& out)
{
    // Sweeps the cuts by start, keeping cursor at the furthest end seen so far, and emits each
    // gap. Example with length 100 (margin 0.01): cuts [0.2, 0.3] by wall c and [0.25, 0.5] by
    // obstacle d give [0, 0.19] closed by c, then [0.51, 1] opened by d. A cut inside one already
    // covered changes nothing.
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.t0 < b.t0; });
    // The one-unit clearance converted to parameter units. On a zero-length edge the margin is the
    // whole edge, so every clipped end empties its span.
    const double margin = length > 0.0 ? kClearance / length : 1.0;
    double cursor = 0.0;
    std::int32_t cursorClip = kNoClipper;
    const auto emit = [&](double t0, std::int32_t c0, double t1, std::int32_t c1) {
        if (c0 != kNoClipper)
            t0 += margin;
        if (c1 != kNoClipper)
            t1 -= margin;
        if (t0 <= t1)
            out.push_back({static_cast<float>(t0), static_cast<float>(t1), c0, c1});
    };
    // cursorClip follows the cut that reached furthest, which is the one that actually closes the
    // next gap's start.
    for (const Cut& cut : cuts) {
        if (cut.t0 > cursor)
            emit(cursor, cursorClip, cut.t0, cut.clipper);
        if (cut.t1 > cursor) {
            cursor = cut.t1;
            cursorClip = cut.clipper;
        }
    }
    // Open ends at 0 and 1 carry kNoClipper and are not shrunk; an equal t0 and t1 still yields a
    // one-point span.
    if (cursor < 1.0)
        emit(cursor, cursorClip, 1.0, kNoClipper);
}

} // namespace

void NavCollider::StaticSpans(int face, int edge, int obstacleCount, std::vector<Span>& out)
{
    const Point a = ground_.Corner(face, edge);
    const Point b = ground_.Corner(face, edge + 1);
    // Sweeping the shape along the edge itself finds every face whose boundary walls could clip
    // the crossing; the Walk also sets the marks Relevant reads.
    const Polygon swept = SweptHull(a, b);
    ground_.Walk(face, swept.data(), static_cast<int>(swept.size()));
    const DPoint da = ToD(a);
    const DPoint db = ToD(b);
    std::vector<Cut> cuts;
    double t0, t1;
    const Box box = Box::Of(swept.data(), static_cast<int>(swept.size()));
    for (int f : ground_.GetWalked()) {
        for (int k = 0; k < 3; ++k) {
            if (ground_.GetFace(f).neighbour[k] >= 0)
                continue;
            const Point wall[2] = {ground_.Corner(f, k), ground_.Corner(f, k + 1)};
            if (!Box::Of(wall, 2).Overlaps(box))
                continue;
            // Wall regions are rebuilt here from the reflected shape rather than read from the
            // cache.
            const Polygon region = WallRegion(wall[0], wall[1]);
            if (ClipSegment(region, da, db, t0, t1))
                cuts.push_back({t0, t1, f * 3 + k});
        }
    }
    std::vector<int> near;
    // The end index is clamped so that an obstacleCount larger than the list is harmless.
    obstacles_.Near(box, near, 0, std::min(obstacleCount, GetNumObstacles()));
    for (const int i : near) {
        const Obstacle& obstacle = obstacles_.At(i);
        if (!Relevant(obstacle))
            continue;
        if (ClipSegment(RegionOf(ObstacleClipper(i)), da, db, t0, t1))
            cuts.push_back({t0, t1, ObstacleClipper(i)});
    }
    Complement(cuts, Distance(a, b), out);
}

// No walk happens here, so floors are separated by the height test below instead of by Relevant.
void NavCollider::SubtractObstacles(int face, int edge, int first, std::vector<Span>& spans)
{
    if (first >= GetNumObstacles() || spans.empty())
        return;
    const Point a = ground_.Corner(face, edge);
    const Point b = ground_.Corner(face, edge + 1);
    const Point ends[2] = {a, b};
    const Box edgeBox = Box::Of(ends, 2).Grown(shape_.circumradius);
    const DPoint da = ToD(a);
    const DPoint db = ToD(b);
    // The height is taken at the edge's midpoint and compared with each obstacle's height.
    const float edgeHeight = ground_.HeightAt(face, (da.x + db.x) * 0.5, (da.y + db.y) * 0.5);
    std::vector<Cut> cuts;
    double t0, t1;
    std::vector<int> near;
    obstacles_.Near(edgeBox, near, first);
    for (const int i : near) {
        const Obstacle& obstacle = obstacles_.At(i);
        // Obstacles of another floor are told apart by height here; the legs found are checked
        // exactly afterwards.
        if (std::fabs(obstacle.height - edgeHeight) > 250.0f)
            continue;
        // The query's own region of the mover: faces beside one another cut it again.
        if (ClipSegment(RegionOf(ObstacleClipper(i)), da, db, t0, t1))
            cuts.push_back({t0, t1, ObstacleClipper(i)});
    }
    if (cuts.empty())
        return;
    std::sort(cuts.begin(), cuts.end(), [](const Cut& x, const Cut& y) { return x.t0 < y.t0; });
    // Unlike Complement, the length is floored at 1 so that a zero-length edge does not divide by
    // zero.
    const double margin = kClearance / std::max(1.0, Distance(a, b));
    std::vector<Span> result;
    // Each span is split around every cut overlapping it. Example with length 100: span [0, 1] and
    // cut [0.4, 0.6] by c gives [0, 0.39] closed by c and [0.61, 1] opened by c, keeping the
    // span's own outer clippers.
    for (const Span& span : spans) {
        double cursor = span.t0;
        std::int32_t cursorClip = span.clip0;
        for (const Cut& cut : cuts) {
            // Cuts lying wholly before the cursor or past the span are skipped. Otherwise cut.t1 +
            // margin lies beyond the cursor, so the cursor only moves forward.
            if (cut.t1 <= cursor || cut.t0 >= span.t1)
                continue;
            const double end = cut.t0 - margin;
            if (end >= cursor)
                result.push_back({float(cursor), float(end), cursorClip, cut.clipper});
            cursor = cut.t1 + margin;
            cursorClip = cut.clipper;
        }
        if (cursor <= span.t1)
            result.push_back({float(cursor), span.t1, cursorClip, span.clip1});
    }
    spans.swap(result);
}

// An invalid face or a negative distance returns a default NavPosition. A point already free is
// returned as is, its coordinates narrowed to 32 bits.
NavPosition NavCollider::ClosestFree(const Point& at, int face, std::int64_t maxDistance)
{
    NavPosition none;
    if (face < 0 || face >= ground_.GetNumFaces() || maxDistance < 0)
        return none;
    if (!CollidesAt(at, face))
        return {static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y), face};

    // The reach square is widened by the circumradius so that regions of walls and obstacles just
    // beyond maxDistance, which can still push a candidate around, are gathered.
    const Polygon reach = SquareAround(at, maxDistance + shape_.circumradius);
    ground_.Walk(face, reach.data(), static_cast<int>(reach.size()));
    std::vector<Polygon> regions;
    const Box reachBox = Box::Of(reach.data(), 4);
    for (int f : ground_.GetWalked()) {
        for (int k = 0; k < 3; ++k) {
            if (ground_.GetFace(f).neighbour[k] >= 0)
                continue;
            const Point wall[2] = {ground_.Corner(f, k), ground_.Corner(f, k + 1)};
            if (Box::Of(wall, 2).Overlaps(reachBox))
                regions.push_back(WallRegion(wall[0], wall[1]));
        }
    }
    std::vector<int> near;
    obstacles_.Near(reachBox, near);
    // Obstacle regions are made directly here rather than through RegionOf's per-query store.
    for (const int i : near)
        if (Relevant(obstacles_.At(i)))
            regions.push_back(ForbiddenRegion(shape_.polygon, obstacles_.At(i).polygon));

    // Candidates: the feet of the point on every edge of every region, and the regions' corners,
    // each pushed out of its region.
    struct Candidate {
        double distance;
        Point point;
    };
    std::vector<Candidate> candidates;
    const DPoint p = ToD(at);
    const double limit = static_cast<double>(maxDistance);
    // The distance is measured after rounding, so only points that will actually be returned are
    // compared with the limit.
    const auto consider = [&](const DPoint& c) {
        const Point rounded = Rounded(c);
        const double d = Distance(rounded, at);
        if (d <= limit)
            candidates.push_back({d, rounded});
    };
    for (const Polygon& region : regions) {
        const std::size_t n = region.size();
        DPoint centre;
        // The vertex average serves only to tell which way each corner points outward.
        for (const Point& v : region)
            centre.x += double(v.x) / double(n), centre.y += double(v.y) / double(n);
        for (std::size_t i = 0; i < n; ++i) {
            const DPoint a = ToD(region[i]);
            const DPoint b = ToD(region[(i + 1) % n]);
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            if (length <= 0.0)
                continue;
            const DPoint foot = ClosestPointOnSegment(a, b, p);
            // Outside a clockwise polygon is left of its edges.
            const double push = kClearance + 0.5;
            // Moves the foot 1.5 units along the edge's left normal. For the edge (0, 0)->(10, 0)
            // and p = (4, -3), the foot (4, 0) becomes (4, 1.5), which rounds to (4, 2) at
            // distance 5.
            consider({foot.x - (b.y - a.y) / length * push, foot.y + (b.x - a.x) / length * push});
            const double ox = a.x - centre.x, oy = a.y - centre.y;
            // Nudges each corner one unit per axis away from the centre: corner (10, 0) with
            // centre (5, 5) becomes (11, -1).
            consider({a.x + (ox > 0 ? 1.0 : ox < 0 ? -1.0 : 0.0), a.y + (oy > 0 ? 1.0 : oy < 0 ? -1.0 : 0.0)});
        }
    }
    // stable_sort keeps the generation order among equal distances, so ties resolve the same way
    // on every run.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    for (const Candidate& candidate : candidates) {
        // A candidate must be reached along the straight line from the start, so one across a hole
        // or off the mesh is dropped.
        const int candidateFace = ground_.LocateAlong(face, at, candidate.point);
        if (candidateFace < 0 || CollidesAt(candidate.point, candidateFace))
            continue;
        return {static_cast<std::int32_t>(candidate.point.x), static_cast<std::int32_t>(candidate.point.y),
                candidateFace};
    }
    return none;
}

} // namespace GAME::Nav
