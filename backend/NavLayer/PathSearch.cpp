#include "PathSearch.h"

#include "NavGround.h"

#include "entities/pathing/library/iQueryCallback.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace GAME::Nav {

namespace {

constexpr int kWrapPasses = 4;
// How deep and how often a colliding leg is bent round what it meets before the search among
// forbidden regions takes over.
constexpr int kLegWrapDepth = 6;
constexpr int kLegWraps = 96;
// The most corners the search for a shorter way than the one found weighs: past that, the
// found way stands.
constexpr std::size_t kMaxImprovingCorners = 200;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// How much of the landmarks' bound the face search trusts: their distances run between edge
// middles, a little off the ways the search weighs, and an estimate kept under the way left
// keeps the corridor the shortest.
constexpr double kLandmarkTrust = 0.95;

using OpenList = std::priority_queue<std::pair<double, int>, std::vector<std::pair<double, int>>,
                                     std::greater<std::pair<double, int>>>;

Point Rounded(const DPoint& p)
{
    return {static_cast<std::int64_t>(std::llround(p.x)), static_cast<std::int64_t>(std::llround(p.y))};
}

int Sign(double v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// A corner of a forbidden region moved a unit away from the region's middle, so that the shape
// standing there only touches what the region stands for.
Point PushedOut(const Polygon& region, const Point& corner)
{
    double cx = 0.0, cy = 0.0;
    for (const Point& v : region)
        cx += double(v.x), cy += double(v.y);
    cx /= double(region.size());
    cy /= double(region.size());
    return {corner.x + Sign(double(corner.x) - cx), corner.y + Sign(double(corner.y) - cy)};
}

// The way from prev to next round the region, on the side away from it as the way turns at
// the bend (+1: left, the region on its left; 0: either, the shorter): the corners of the region
// on the hull of the region and the two points, between them on that side. The turn is the
// funnel's, not where the bend lies beside the line from prev to next: when the bend lies all but
// on that line, a neighbour's wrap moving it a unit would put the way round the far side. The
// bend itself when the straight way does not enter the region (a later shortcut drops it if it
// stands in no way: in plan alone that cannot be told, as a path may pass over itself on another
// floor). Written into `chain`, whose room is kept from call to call.
void WrapOne(const Polygon& region, const Point& prev, const Point& next, const DPoint& bend, int turn,
             std::vector<Point>& chain)
{
    chain.clear();
    if (!SegmentMeetsInterior(region.data(), static_cast<int>(region.size()), prev, next)) {
        chain.push_back(Rounded(bend));
        return;
    }
    std::vector<Point> points;
    points.reserve(region.size() + 2);
    points.insert(points.end(), region.begin(), region.end());
    points.push_back(prev);
    points.push_back(next);
    const Polygon hull = ConvexHull(std::move(points));
    const int m = static_cast<int>(hull.size());
    int ip = -1, in = -1;
    for (int i = 0; i < m; ++i) {
        if (hull[i] == prev)
            ip = i;
        if (hull[i] == next)
            in = i;
    }
    if (ip < 0 || in < 0 || ip == in) {
        chain.push_back(Rounded(bend));
        return;
    }
    // Going clockwise round the hull from prev to next passes left of the line prev-next: the
    // way round a region it turns right round.
    const auto length = [&](int step) {
        double sum = 0.0;
        for (int j = ip; j != in; j = (j + step) % m)
            sum += Distance(hull[j], hull[(j + step) % m]);
        return sum;
    };
    const int step = turn < 0 || (turn == 0 && length(1) <= length(m - 1)) ? 1 : m - 1;
    for (int j = (ip + step) % m; j != in; j = (j + step) % m)
        chain.push_back(PushedOut(region, hull[j]));
}

// The way from a to b round the hull of the points, on the side the hull reaches into least,
// its corners pushed out of the hull; empty when a or b is not on the hull of all of them.
std::vector<Point> AroundHull(const std::vector<Point>& corners, const Point& a, const Point& b)
{
    const Polygon hull = ConvexHull(corners);
    if (hull.size() < 3)
        return {};
    double left = 0.0, right = 0.0;
    for (const Point& v : hull) {
        const double side = double(Orient(a, b, v));
        left = std::max(left, side);
        right = std::max(right, -side);
    }
    std::vector<Point> points;
    points.reserve(hull.size() + 2);
    points.insert(points.end(), hull.begin(), hull.end());
    points.push_back(a);
    points.push_back(b);
    const Polygon outer = ConvexHull(std::move(points));
    const int m = static_cast<int>(outer.size());
    int ia = -1, ib = -1;
    for (int i = 0; i < m; ++i) {
        if (outer[i] == a)
            ia = i;
        if (outer[i] == b)
            ib = i;
    }
    if (ia < 0 || ib < 0 || ia == ib)
        return {};
    // Going clockwise round the outer hull from a to b passes left of the line a-b.
    const int step = left <= right ? 1 : m - 1;
    std::vector<Point> chain;
    for (int j = (ia + step) % m; j != ib; j = (j + step) % m)
        chain.push_back(PushedOut(hull, outer[j]));
    return chain;
}

} // namespace

void PathSearch::Scratch::Begin(int faces)
{
    stamp_ += 2;
    if (marks_.size() != static_cast<std::size_t>(faces) || stamp_ < 2) {
        marks_.assign(static_cast<std::size_t>(faces), 0);
        nodes_.resize(static_cast<std::size_t>(faces));
        stamp_ = 2;
    }
    open_.clear();
}

PathSearch::PathSearch(NavCollider& collider, const ShapePreprocessing& preprocessing, int staticObstacles,
                       iQueryCallback* callback, Scratch& scratch, const FaceLandmarks* landmarks,
                       BarrierGraph* barriers, int improvingSteps)
    : collider_(collider),
      ground_(collider.GetGround()),
      preprocessing_(preprocessing),
      staticObstacles_(staticObstacles),
      callback_(callback),
      scratch_(scratch),
      landmarks_(landmarks),
      barriers_(barriers),
      improvingSteps_(std::max(0, improvingSteps))
{
    if (callback_ != nullptr)
        frequency_ = untilAsked_ = std::max(1, callback_->Frequency());
}

bool PathSearch::Sweep(const Point& from, int face, const Point& to, int* endFace)
{
    if (!Step())
        return true;
    ++work_.lines;
    return collider_.CollidesAlong(from, face, to, endFace);
}

bool PathSearch::ShutOff(const NavPosition& from, const NavPosition& to)
{
    if (!shutOffAsked_) {
        shutOffAsked_ = true;
        // The check's work is the search's, on the same budget.
        shutOff_ = barriers_ != nullptr &&
                   barriers_->Parts({from.x, from.y}, {to.x, to.y}, collider_, [this] { return Step(); });
    }
    return shutOff_ || stopped_;
}

bool PathSearch::Step()
{
    if (stopped_)
        return false;
    ++work_.steps;
    if (allowance_ >= 0) {
        // Spent, it stays spent: the caller's budget, which could stop the search and drop the
        // way found, is never asked in its stead.
        if (allowance_ == 0)
            return false;
        --allowance_;
        return true;
    }
    if (callback_ != nullptr && --untilAsked_ == 0) {
        untilAsked_ = frequency_;
        stopped_ = callback_->ShouldStop();
    }
    return !stopped_;
}

bool PathSearch::Arrives(int face, const NavPosition& to) const
{
    return ground_.SamePlace(face, to.x, to.y, to.cell);
}

void PathSearch::SpansOf(int face, int edge, std::vector<Span>& spans)
{
    const int faceEdge = face * 3 + edge;
    spans.assign(preprocessing_.SpansBegin(faceEdge), preprocessing_.SpansEnd(faceEdge));
    collider_.SubtractObstacles(face, edge, staticObstacles_, spans);
}

bool PathSearch::Find(const NavPosition& from, const NavPosition& to, std::vector<NavPosition>& out)
{
    const Point start{from.x, from.y};
    const Point goal{to.x, to.y};
    if (collider_.CollidesAt(start, from.cell) || collider_.CollidesAt(goal, to.cell))
        return false;
    if (Validate(from, {start, goal}, out) && Arrives(out.back().cell, to)) {
        out.back().cell = to.cell;
        return true;
    }

    std::vector<int> corridor;
    std::vector<Portal> portals;
    if (!Corridor(from, to, corridor, portals))
        return false;
    std::vector<Bend> bends = Funnel(ToD(start), ToD(goal), portals);
    // Bends closed by the same thing are one bend round it. Turning one way round it and then
    // the other, the funnel's line (which knows only where edges may be crossed) cut through it
    // between the two: the way goes round it on either side, the shorter.
    bends.erase(std::unique(bends.begin(), bends.end(),
                            [](Bend& a, const Bend& b) {
                                if (a.clipper == kNoClipper || a.clipper != b.clipper)
                                    return false;
                                if (a.side != b.side)
                                    a.side = 0;
                                return true;
                            }),
                bends.end());
    std::vector<Point> wrapped = Wrap(bends, start, goal);
    // A wrapped corner that stands in another region (walls meeting where a bend was wrapped)
    // is dropped: the legs either side are bent round what they meet instead.
    if (wrapped.size() > 2)
        wrapped.erase(std::remove_if(wrapped.begin() + 1, wrapped.end() - 1, [this](const Point& p) { return Blocked(p); }),
                      wrapped.end() - 1);
    // Legs that are free are kept as they are; only those that collide are mended.
    if (RepairLegs(from, to, wrapped, out) && Arrives(out.back().cell, to)) {
        out.back().cell = to.cell;
        Improve(from, to, out);
        return !stopped_;
    }
    if (stopped_ || ShutOff(from, to))
        return false;
    // Failing that, the shortest way over the corners of every region reaching into the
    // corridor's faces, however many, or into more faces about them.
    if (!AroundFaces(from, to, std::move(corridor), out))
        return false;
    Improve(from, to, out);
    return !stopped_;
}

bool PathSearch::AroundFaces(const NavPosition& from, const NavPosition& to, std::vector<int> faces,
                             std::vector<NavPosition>& out)
{
    std::vector<char> taken(static_cast<std::size_t>(ground_.GetNumFaces()), 0);
    for (const int f : faces)
        taken[static_cast<std::size_t>(f)] = 1;
    std::vector<std::int32_t> clippers;
    // The faces before `looked` have their regions among the clippers; those from `frontier` on
    // may have neighbours not yet taken.
    std::size_t looked = 0, frontier = 0;
    for (int rings = 1;; rings *= 2) {
        RegionsAlong(std::span<const int>(faces).subspan(looked), clippers);
        looked = faces.size();
        if (SearchCorners(from, to, clippers, nullptr, kInfinity, out))
            return true;
        if (stopped_ || !Widen(rings, faces, taken, frontier))
            return false;
    }
}

bool PathSearch::Widen(int rings, std::vector<int>& faces, std::vector<char>& taken, std::size_t& frontier)
{
    const std::size_t before = faces.size();
    for (int ring = 0; ring < rings && frontier < faces.size(); ++ring) {
        const std::size_t end = faces.size();
        for (std::size_t i = frontier; i < end; ++i) {
            const int face = faces[i];
            for (int k = 0; k < 3; ++k) {
                // An edge the shape crosses nowhere, even without the context's movers, leads
                // nowhere it may go.
                const int next = ground_.GetFace(face).neighbour[k];
                if (next < 0 || taken[static_cast<std::size_t>(next)] ||
                    preprocessing_.SpansBegin(face * 3 + k) == preprocessing_.SpansEnd(face * 3 + k))
                    continue;
                if (!Step())
                    return false;
                taken[static_cast<std::size_t>(next)] = 1;
                faces.push_back(next);
            }
        }
        frontier = end;
    }
    return faces.size() > before;
}

void PathSearch::Improve(const NavPosition& from, const NavPosition& to, std::vector<NavPosition>& out)
{
    if (out.size() <= 2)
        return;
    double length = 0.0;
    for (std::size_t i = 1; i < out.size(); ++i)
        length += Distance(Point{out[i - 1].x, out[i - 1].y}, Point{out[i].x, out[i].y});
    // Every shorter way lies in the ellipse of points whose distances from the two ends add up
    // to less than the length.
    const Ellipse ellipse{ToD({from.x, from.y}), ToD({to.x, to.y}), length};
    // A way must be shorter by more than the rounding of its corners to count.
    if (length - 1.0 <= Length(ellipse.a, ellipse.b))
        return;
    const Box box = ellipse.Bounds();
    // Walls with many corners about (a maze, where ways wind far from the straight line):
    // weighing them all would cost more than the search did, and the corridor's way stands.
    if (collider_.FreeWallCornersWithin(ellipse) > kMaxImprovingCorners)
        return;
    // The regions with a corner in the ellipse where a way may bend, given up as soon as they
    // hold too many corners to weigh.
    const Point ends[2] = {{from.x, from.y}, {to.x, to.y}};
    std::vector<std::int32_t> clippers;
    std::size_t corners = 0;
    const auto weigh = [&](std::int32_t clipper) {
        const Polygon& region = collider_.RegionOf(clipper);
        bool bends = false;
        for (std::size_t c = 0; c < region.size(); ++c) {
            if (Distance(ends[0], region[c]) + Distance(region[c], ends[1]) < length &&
                collider_.IsFreeCorner(clipper, int(c))) {
                bends = true;
                ++corners;
            }
        }
        if (bends)
            clippers.push_back(clipper);
        return corners <= kMaxImprovingCorners;
    };
    const std::int64_t reach = collider_.GetShape().circumradius;
    std::vector<int> faces;
    ground_.FacesNear(box.Grown(reach), faces);
    for (const int f : faces) {
        for (int k = 0; k < 3; ++k) {
            if (ground_.GetFace(f).neighbour[k] >= 0)
                continue;
            const Point wall[2] = {ground_.Corner(f, k), ground_.Corner(f, k + 1)};
            if (Box::Of(wall, 2).Grown(reach).Overlaps(box) && !weigh(f * 3 + k))
                return;
        }
    }
    std::vector<int> obstacles;
    collider_.ObstaclesNear(box, obstacles);
    for (const int i : obstacles)
        if (!weigh(ObstacleClipper(i)))
            return;
    // A way must be shorter by more than the rounding of its corners to count.
    std::vector<NavPosition> shorter;
    allowance_ = improvingSteps_;
    const bool found = SearchCorners(from, to, clippers, nullptr, length - 1.0, shorter);
    allowance_ = -1;
    if (found)
        out.swap(shorter);
}

bool PathSearch::RepairLegs(const NavPosition& from, const NavPosition& to, const std::vector<Point>& points,
                            std::vector<NavPosition>& out)
{
    const std::int64_t radius = collider_.GetShape().circumradius;
    out.assign(1, from);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const NavPosition here = out.back();
        const Point at{here.x, here.y};
        int end = -1;
        if (!Sweep(at, here.cell, points[i], &end)) {
            out.push_back({static_cast<std::int32_t>(points[i].x), static_cast<std::int32_t>(points[i].y), end});
            continue;
        }
        // The leg clips a region that no bend stands for (the corner of a wall reaching into a
        // face between two crossings): bend it round what it meets; failing that, go round the
        // regions near the leg, looking a little further when the near ones leave no way.
        const std::size_t mark = out.size();
        wrapsLeft_ = kLegWraps;
        if (WrapLeg(here, points[i], i + 1 == points.size() ? to.cell : -1, kLegWrapDepth, out))
            continue;
        out.resize(mark);
        // The searches among regions would cover all the ground the leg's ends reach before
        // they told that no way joins the start to the goal.
        if (stopped_ || ShutOff(from, to))
            return false;
        const Point leg[2] = {at, points[i]};
        const NavPosition target{static_cast<std::int32_t>(points[i].x), static_cast<std::int32_t>(points[i].y),
                                 i + 1 == points.size() ? to.cell : -1};
        std::vector<NavPosition> detour;
        bool found = false;
        for (const std::int64_t margin : {2 * radius + 2, 6 * radius + 2}) {
            found = AmongRegions(here, target, Box::Of(leg, 2).Grown(margin), detour);
            if (found || stopped_)
                break;
        }
        if (!found)
            return false;
        out.insert(out.end(), detour.begin() + 1, detour.end());
    }
    Shortcut(out);
    return true;
}

bool PathSearch::Blocked(const Point& p)
{
    if (collider_.InsideWallRegion(p))
        return true;
    nearObstacles_.clear();
    collider_.ObstaclesNear(Box::Around(p, 0), nearObstacles_);
    for (const int i : nearObstacles_) {
        const Polygon& region = collider_.RegionOf(ObstacleClipper(i));
        if (StrictlyInside(region.data(), static_cast<int>(region.size()), p))
            return true;
    }
    return false;
}

bool PathSearch::WrapLeg(const NavPosition& here, const Point& to, int toCell, int depth,
                         std::vector<NavPosition>& out)
{
    const Point at{here.x, here.y};
    int end = -1;
    if (!Sweep(at, here.cell, to, &end)) {
        if (toCell >= 0 && !ground_.SamePlace(end, static_cast<std::int32_t>(to.x), static_cast<std::int32_t>(to.y), toCell))
            return false;
        out.push_back({static_cast<std::int32_t>(to.x), static_cast<std::int32_t>(to.y), toCell >= 0 ? toCell : end});
        return true;
    }
    if (depth <= 0 || --wrapsLeft_ < 0 || !Step())
        return false;
    std::vector<std::int32_t> clippers;
    // Telling what a line meets costs as much as testing it.
    if (!Step())
        return false;
    ++work_.lines;
    collider_.ClippersAlong(at, here.cell, to, clippers);
    if (clippers.empty())
        return false; // the leg leaves the ground: no region to go round
    // Round the first region the leg enters; the legs after it are bent in turn.
    std::vector<Point> corners;
    double first = kInfinity;
    for (std::size_t i = 0; i < clippers.size(); ++i) {
        Polygon region = collider_.RegionOf(clippers[i]);
        double t0 = 0.0, t1 = 0.0;
        if (!ClipSegment(region, ToD(at), ToD(to), t0, t1))
            t0 = 1.0;
        if (t0 < first || corners.empty()) {
            first = t0;
            corners = std::move(region);
            std::swap(clippers[0], clippers[i]);
        }
    }
    clippers.resize(1);
    // A corner inside another region (walls meeting at a corner) is no place to stand: the legs
    // either side of it are bent round that region instead.
    std::vector<Point> chain = AroundHull(corners, at, to);
    chain.erase(std::remove_if(chain.begin(), chain.end(), [this](const Point& c) { return Blocked(c); }), chain.end());
    if (chain.empty())
        return false;
    const std::size_t mark = out.size();
    NavPosition from = here;
    for (const Point& c : chain) {
        if (!WrapLeg(from, c, -1, depth - 1, out)) {
            out.resize(mark);
            return false;
        }
        from = out.back();
    }
    if (!WrapLeg(from, to, toCell, depth - 1, out)) {
        out.resize(mark);
        return false;
    }
    return true;
}

void PathSearch::Extend(CorridorFunnel& funnel, int last, const DPoint& l, const DPoint& r, int at, const DPoint* goal)
{
    // The goal, a portal of no width, is never where the way bends.
    constexpr std::int32_t kGoal = -2;
    pending_.assign(1, {l, r, at});
    if (goal != nullptr)
        pending_.push_back({*goal, *goal, kGoal});
    // pending_[tail] is the new portal; the corridor's own portals go before it.
    std::size_t tail = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        if (funnel.Narrow(pending_[i].left, pending_[i].right, pending_[i].at) == CorridorFunnel::Step::Narrowed)
            continue;
        // The portals after the bend's are taken again: those waiting here, or else the
        // corridor's own from the bend to `last` first.
        const std::int32_t bend = funnel.leftAt;
        const auto taken = pending_.begin() + static_cast<std::ptrdiff_t>(i) + 1;
        const auto found = std::find_if(pending_.begin(), taken, [bend](const PendingPortal& p) { return p.at == bend; });
        if (found != taken) {
            i = static_cast<std::size_t>(found - pending_.begin());
            continue;
        }
        chain_.clear();
        for (int f = last; f != bend && f >= 0; f = scratch_.At(f).parent) {
            PendingPortal portal{{}, {}, f};
            PortalOf(f, portal.left, portal.right);
            chain_.push_back(portal);
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(tail));
        pending_.insert(pending_.begin(), chain_.rbegin(), chain_.rend());
        tail = chain_.size();
        i = std::size_t(-1);
    }
}

void PathSearch::PortalOf(int face, DPoint& left, DPoint& right) const
{
    const Scratch::Node& node = scratch_.At(face);
    if (node.parent < 0) {
        left = right = start_;
        return;
    }
    // Leaving a clockwise face across the edge a -> b, a lies on the left.
    const DPoint a = ToD(ground_.Corner(node.parent, node.via));
    const DPoint b = ToD(ground_.Corner(node.parent, node.via + 1));
    left = {a.x + node.used.t0 * (b.x - a.x), a.y + node.used.t0 * (b.y - a.y)};
    right = {a.x + node.used.t1 * (b.x - a.x), a.y + node.used.t1 * (b.y - a.y)};
}

bool PathSearch::Corridor(const NavPosition& from, const NavPosition& to, std::vector<int>& faces,
                          std::vector<Portal>& portals)
{
    const DPoint goal{double(to.x), double(to.y)};
    // Without movers the preprocessed spans are the crossings as they stand.
    const bool movers = staticObstacles_ < collider_.GetNumObstacles();
    scratch_.Begin(ground_.GetNumFaces());
    // The open list, least estimate first; stale entries are skipped.
    std::vector<std::uint64_t>& open = scratch_.Open();
    const auto greater = std::greater<std::uint64_t>();
    Scratch::Node& origin = scratch_.Reach(from.cell);
    start_ = {double(from.x), double(from.y)};
    origin.funnel = CorridorFunnel::At(start_, from.cell);
    origin.estimate = Length(start_, goal);
    open.push_back(Scratch::OpenKey(origin.estimate, from.cell));
    std::vector<Span> cut;
    const FaceLandmarks::Goal aim = landmarks_ != nullptr ? landmarks_->GoalAt(to.cell) : FaceLandmarks::Goal{};
    while (!open.empty()) {
        std::pop_heap(open.begin(), open.end(), greater);
        const int face = Scratch::FaceOfKey(open.back());
        open.pop_back();
        if (scratch_.Closed(face))
            continue;
        scratch_.Close(face);
        if (face == to.cell)
            break;
        if (!Step())
            return false;
        // Copied: reaching a neighbour may move the records.
        const CorridorFunnel here = scratch_.At(face).funnel;
        const NavGround::PlanFace& plan = ground_.GetPlanFace(face);
        for (int k = 0; k < 3; ++k) {
            const int next = plan.neighbour[k];
            if (next < 0 || scratch_.Closed(next))
                continue;
            const Span* first = preprocessing_.SpansBegin(face * 3 + k);
            const Span* last = preprocessing_.SpansEnd(face * 3 + k);
            if (movers) {
                SpansOf(face, k, cut);
                first = cut.data();
                last = cut.data() + cut.size();
            }
            if (first == last)
                continue;
            const int l = k == 2 ? 0 : k + 1;
            const DPoint a{double(plan.x[k]), double(plan.y[k])};
            const DPoint b{double(plan.x[l]), double(plan.y[l])};
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double length2 = dx * dx + dy * dy;
            // The span nearest where the straight way from the apex to the goal crosses the
            // edge, else nearest the apex.
            const DPoint& apex = here.apex;
            double t = length2 > 0 ? ((apex.x - a.x) * dx + (apex.y - a.y) * dy) / length2 : 0.0;
            const double ca = CrossD(apex, goal, a), cb = CrossD(apex, goal, b);
            if ((ca > 0) != (cb > 0) && ca != cb)
                t = ca / (ca - cb);
            const Span* best = first;
            double bestGap = kInfinity;
            for (const Span* span = first; span != last; ++span) {
                const double gap = std::fabs(std::clamp(t, double(span->t0), double(span->t1)) - t);
                if (gap < bestGap) {
                    bestGap = gap;
                    best = span;
                }
            }
            // Leaving a clockwise face across the edge a -> b, a lies on the left.
            const DPoint left{a.x + best->t0 * dx, a.y + best->t0 * dy};
            const DPoint right{a.x + best->t1 * dx, a.y + best->t1 * dy};
            CorridorFunnel funnel = here;
            double estimate = 0.0;
            if (next == to.cell) {
                Extend(funnel, face, left, right, next, &goal);
                estimate = funnel.toApex + Length(funnel.apex, goal);
            } else {
                Extend(funnel, face, left, right, next, nullptr);
                // The landmarks' bound on the way on from the portal is taken where it says more.
                const double ahead = landmarks_ != nullptr ? kLandmarkTrust * landmarks_->Bound(next, aim) : 0.0;
                double toPortal = 0.0;
                estimate = funnel.ToGoal(left, right, goal, ahead > 0.0 ? &toPortal : nullptr);
                estimate = std::max(estimate, toPortal + ahead);
            }
            const bool reached = scratch_.Reached(next);
            Scratch::Node& target = scratch_.Reach(next);
            if (!reached || estimate < target.estimate) {
                target.estimate = estimate;
                target.parent = face;
                target.via = static_cast<std::int8_t>(k);
                target.funnel = funnel;
                target.used = *best;
                open.push_back(Scratch::OpenKey(estimate, next));
                std::push_heap(open.begin(), open.end(), greater);
            }
        }
    }
    if (!scratch_.Closed(to.cell))
        return false;
    faces.clear();
    for (int f = to.cell; f >= 0; f = scratch_.At(f).parent)
        faces.push_back(f);
    std::reverse(faces.begin(), faces.end());
    portals.clear();
    for (std::size_t i = 1; i < faces.size(); ++i) {
        const Scratch::Node& node = scratch_.At(faces[i]);
        Portal portal{{}, {}, node.used.clip0, node.used.clip1};
        PortalOf(faces[i], portal.left, portal.right);
        portals.push_back(portal);
    }
    return true;
}

std::vector<PathSearch::Bend> PathSearch::Funnel(const DPoint& from, const DPoint& to,
                                                 const std::vector<Portal>& corridor) const
{
    std::vector<Portal> portals;
    portals.reserve(corridor.size() + 2);
    portals.push_back({from, from});
    portals.insert(portals.end(), corridor.begin(), corridor.end());
    portals.push_back({to, to});
    const auto same = [](const DPoint& a, const DPoint& b) { return a.x == b.x && a.y == b.y; };

    std::vector<Bend> bends;
    DPoint apex = from, left = from, right = from;
    std::size_t leftIndex = 0, rightIndex = 0;
    for (std::size_t i = 1; i < portals.size(); ++i) {
        const DPoint& l = portals[i].left;
        const DPoint& r = portals[i].right;
        // A right end left of the right side narrows the funnel, unless it passes the left side.
        if (CrossD(apex, right, r) >= 0.0) {
            if (same(apex, right) || CrossD(apex, left, r) < 0.0) {
                right = r;
                rightIndex = i;
            } else {
                if (!same(left, apex))
                    bends.push_back({left, 1, portals[leftIndex].clipLeft});
                apex = right = left;
                rightIndex = i = leftIndex;
                continue;
            }
        }
        if (CrossD(apex, left, l) <= 0.0) {
            if (same(apex, left) || CrossD(apex, right, l) > 0.0) {
                left = l;
                leftIndex = i;
            } else {
                if (!same(right, apex))
                    bends.push_back({right, -1, portals[rightIndex].clipRight});
                apex = left = right;
                leftIndex = i = rightIndex;
                continue;
            }
        }
    }
    return bends;
}

std::vector<Point> PathSearch::Wrap(const std::vector<Bend>& bends, const Point& from, const Point& to) const
{
    const std::size_t n = bends.size();
    // The regions stay where the collider keeps them for the whole query.
    std::vector<const Polygon*> regions(n, nullptr);
    std::vector<std::vector<Point>> chains(n);
    // The ends each chain was last wrapped between: a chain whose ends have not moved since
    // would come out the same.
    std::vector<std::pair<Point, Point>> wrappedBetween(n);
    std::vector<char> wrapped(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (bends[i].clipper != kNoClipper)
            regions[i] = &collider_.RegionOf(bends[i].clipper);
        chains[i] = {Rounded(bends[i].point)};
    }
    std::vector<Point> chain;
    for (int pass = 0; pass < kWrapPasses; ++pass) {
        // Each chain depends only on its neighbours: a pass that changes none has settled them.
        bool changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (regions[i] == nullptr || regions[i]->size() < 3)
                continue;
            Point prev = from, next = to;
            for (std::size_t j = i; j-- > 0;)
                if (!chains[j].empty()) {
                    prev = chains[j].back();
                    break;
                }
            for (std::size_t j = i + 1; j < n; ++j)
                if (!chains[j].empty()) {
                    next = chains[j].front();
                    break;
                }
            if (wrapped[i] && wrappedBetween[i].first == prev && wrappedBetween[i].second == next)
                continue;
            wrapped[i] = 1;
            wrappedBetween[i] = {prev, next};
            WrapOne(*regions[i], prev, next, bends[i].point, bends[i].side, chain);
            if (chain != chains[i]) {
                chains[i].assign(chain.begin(), chain.end());
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    std::vector<Point> points{from};
    for (const std::vector<Point>& chain : chains)
        for (const Point& p : chain)
            if (!(p == points.back()))
                points.push_back(p);
    if (!(to == points.back()) || points.size() == 1)
        points.push_back(to);
    return points;
}

bool PathSearch::Validate(const NavPosition& from, const std::vector<Point>& points, std::vector<NavPosition>& out)
{
    out.assign(1, from);
    int face = from.cell;
    for (std::size_t i = 1; i < points.size(); ++i) {
        int end = -1;
        if (Sweep(points[i - 1], face, points[i], &end))
            return false;
        face = end;
        out.push_back({static_cast<std::int32_t>(points[i].x), static_cast<std::int32_t>(points[i].y), face});
    }
    Shortcut(out);
    return true;
}

void PathSearch::Shortcut(std::vector<NavPosition>& points)
{
    // A bend that a straight free line can skip is no bend (corners of the corridor that stand
    // in no way, and wraps the neighbouring ones made unnecessary).
    for (std::size_t i = 1; i + 1 < points.size();) {
        const NavPosition& a = points[i - 1];
        const NavPosition& b = points[i + 1];
        int end = -1;
        if (!Sweep({a.x, a.y}, a.cell, {b.x, b.y}, &end) && ground_.SamePlace(end, b.x, b.y, b.cell))
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void PathSearch::RegionsInBox(const Box& box, std::vector<std::int32_t>& clippers)
{
    const std::int64_t reach = collider_.GetShape().circumradius;
    near_.clear();
    ground_.FacesNear(box.Grown(reach), near_);
    for (const int f : near_) {
        for (int k = 0; k < 3; ++k) {
            if (ground_.GetFace(f).neighbour[k] >= 0)
                continue;
            const Point wall[2] = {ground_.Corner(f, k), ground_.Corner(f, k + 1)};
            if (Box::Of(wall, 2).Grown(reach).Overlaps(box))
                clippers.push_back(f * 3 + k);
        }
    }
    nearObstacles_.clear();
    collider_.ObstaclesNear(box, nearObstacles_);
    for (const int i : nearObstacles_)
        clippers.push_back(ObstacleClipper(i));
}

void PathSearch::RegionsAlong(std::span<const int> faces, std::vector<std::int32_t>& clippers)
{
    const std::int64_t reach = collider_.GetShape().circumradius;
    for (const int f : faces)
        RegionsInBox(ground_.GetFaceBox(f).Grown(reach), clippers);
    std::sort(clippers.begin(), clippers.end());
    clippers.erase(std::unique(clippers.begin(), clippers.end()), clippers.end());
}

bool PathSearch::AmongRegions(const NavPosition& from, const NavPosition& to, const Box& box,
                              std::vector<NavPosition>& out)
{
    std::vector<std::int32_t> clippers;
    RegionsInBox(box, clippers);
    std::sort(clippers.begin(), clippers.end());
    clippers.erase(std::unique(clippers.begin(), clippers.end()), clippers.end());
    return SearchCorners(from, to, clippers, &box, kInfinity, out);
}

bool PathSearch::SearchCorners(const NavPosition& from, const NavPosition& to, const std::vector<std::int32_t>& clippers,
                               const Box* within, double bound, std::vector<NavPosition>& out)
{
    const Point start{from.x, from.y};
    const Point goal{to.x, to.y};

    // Nodes: the two ends, then the corners of the regions that may be bends, pushed out, inside
    // the box and the ellipse of ways shorter than the bound.
    struct Node {
        Point point;
        const Polygon* region = nullptr;
        int corner = -1;
    };
    std::vector<Node> nodes{{start}, {goal}};
    for (const std::int32_t clipper : clippers) {
        const Polygon& region = collider_.RegionOf(clipper);
        for (std::size_t c = 0; c < region.size(); ++c) {
            // Corners inside other regions are left to the sweeps, which tell floors apart.
            const Point p = PushedOut(region, region[c]);
            if (within != nullptr && !within->Contains(p))
                continue;
            if (Distance(start, p) + Distance(p, goal) >= bound || !collider_.IsFreeCorner(clipper, int(c)))
                continue;
            nodes.push_back({p, &region, int(c)});
        }
        if (!Step())
            return false;
    }
    // A shortest way only leaves a corner along a line that keeps the region on one side. The
    // side is told from the corner itself, not from the node a unit off it: a point beside one
    // of the corner's sides would otherwise seem to lie beyond it.
    const auto tangent = [&](const Node& at, const Point& towards) {
        if (at.region == nullptr)
            return true;
        const Polygon& region = *at.region;
        const int m = int(region.size());
        const Point& o = region[at.corner];
        const Point d = towards - o;
        const std::int64_t s1 = Cross(d, region[(at.corner + m - 1) % m] - o);
        const std::int64_t s2 = Cross(d, region[(at.corner + 1) % m] - o);
        return !((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0));
    };

    const std::size_t n = nodes.size();
    std::vector<double> g(n, kInfinity), toGoal(n);
    std::vector<int> parent(n, -1), face(n, -1);
    std::vector<char> closed(n, 0);
    for (std::size_t v = 0; v < n; ++v)
        toGoal[v] = Distance(nodes[v].point, goal);
    OpenList open;
    std::uint32_t weighed = 0;
    g[0] = 0.0;
    g[1] = bound;
    face[0] = from.cell;
    open.push({toGoal[0], 0});
    while (!open.empty()) {
        const int u = open.top().second;
        open.pop();
        if (closed[u])
            continue;
        closed[u] = 1;
        if (u == 1)
            break;
        if (!Step())
            return false;
        for (std::size_t v = 1; v < n; ++v) {
            if (closed[v])
                continue;
            // Weighing corners costs too, if far less than a sweep: a step for a run of them.
            if ((++weighed & 255) == 0 && !Step())
                return false;
            const double cost = g[u] + Distance(nodes[u].point, nodes[v].point);
            // A way through v that cannot beat the way to the goal found so far needs no sweep.
            if (cost >= g[v] || cost + toGoal[v] >= g[1])
                continue;
            if (!tangent(nodes[u], nodes[v].point) || !tangent(nodes[v], nodes[u].point))
                continue;
            int end = -1;
            if (Sweep(nodes[u].point, face[u], nodes[v].point, &end))
                continue;
            if (v == 1 && to.cell >= 0 && !Arrives(end, to))
                continue;
            g[v] = cost;
            parent[v] = u;
            face[v] = end;
            open.push({cost + toGoal[v], int(v)});
        }
    }
    if (!closed[1] || parent[1] < 0)
        return false;
    std::vector<int> order;
    for (int v = 1; v >= 0; v = parent[v])
        order.push_back(v);
    std::reverse(order.begin(), order.end());
    out.clear();
    for (int v : order)
        out.push_back({static_cast<std::int32_t>(nodes[v].point.x), static_cast<std::int32_t>(nodes[v].point.y), face[v]});
    if (to.cell >= 0)
        out.back().cell = to.cell;
    return true;
}

} // namespace GAME::Nav
