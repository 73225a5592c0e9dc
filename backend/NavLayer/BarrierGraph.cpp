#include "BarrierGraph.h"

#include "NavCollider.h"
#include "NavGround.h"
#include "ObstacleCache.h"
#include "WallCache.h"

#include <algorithm>

namespace GAME::Nav {

namespace {

// Looking at a region or a link costs far less than taking up a mover: a step for a run of them.
constexpr unsigned kLookedPerStep = 64;

} // namespace

BarrierGraph::BarrierGraph(NavGround& ground, WallCache& walls, ObstacleCache& burnedRegions,
                           const std::vector<Obstacle>& burned)
    : ground_(ground), walls_(walls), burnedRegions_(burnedRegions), burned_(burned), reach_(walls.GetShape().circumradius + 1)
{
}

int BarrierGraph::NumRegions()
{
    Build();
    return static_cast<int>(nodes_.size());
}

int BarrierGraph::NumOverlaps()
{
    Build();
    return static_cast<int>(links_.size());
}

void BarrierGraph::Build()
{
    if (built_)
        return;
    built_ = true;
    NavGround& ground = ground_;
    // Faces another face overlaps in plan: a floor above or below.
    const int faces = ground.GetNumFaces();
    stacked_.assign(static_cast<std::size_t>(faces), 0);
    for (int f = 0; f < faces; ++f) {
        const Point triangle[3] = {ground.Corner(f, 0), ground.Corner(f, 1), ground.Corner(f, 2)};
        near_.clear();
        ground.FacesNear(ground.GetFaceBox(f), near_);
        for (const int g : near_) {
            if (g <= f)
                continue;
            const Point other[3] = {ground.Corner(g, 0), ground.Corner(g, 1), ground.Corner(g, 2)};
            if (MeetsInterior(triangle, 3, other, 3))
                stacked_[f] = stacked_[g] = anyStacked_ = 1;
        }
    }
    // The regions (stable: the caches keep them where they are).
    for (int f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k)
            if (ground.GetFace(f).neighbour[k] < 0)
                AddRegion(walls_.RegionOf(f * 3 + k));
    for (int i = 0; i < burnedRegions_.Size(); ++i) {
        // An obstacle over a wall may stand on faces its own walk does not reach: then where it
        // overlaps the shape is not told by plan alone.
        const Obstacle& obstacle = burned_[i];
        if (!ground.WalkMeetsWall(obstacle.face, obstacle.polygon.data(), static_cast<int>(obstacle.polygon.size())))
            AddRegion(burnedRegions_.RegionOf(i));
    }
    nodeGrid_.Build(static_cast<int>(nodes_.size()), [this](int i) { return nodes_[i].box; });
    for (int u = 0; u < static_cast<int>(nodes_.size()); ++u) {
        near_.clear();
        nodeGrid_.Near(nodes_[u].box, near_);
        for (const int v : near_)
            if (v > u)
                Connect(u, v);
    }
    linkGrid_.Build(static_cast<int>(links_.size()), [this](int l) {
        const Point corners[3] = {nodes_[links_[l].u].inside, links_[l].inside, nodes_[links_[l].v].inside};
        return Box::Of(corners, 3);
    });
    Plant();
    crossedAt_.assign(links_.size(), 0);
    treeStamp_.assign(nodes_.size(), 0);
}

bool BarrierGraph::OneFloor(const Box& box)
{
    if (!anyStacked_)
        return true;
    faces_.clear();
    ground_.FacesNear(box, faces_);
    for (const int f : faces_)
        if (stacked_[f])
            return false;
    return true;
}

void BarrierGraph::AddRegion(const Polygon& region)
{
    Node node;
    node.region = &region;
    node.box = Box::Of(region.data(), static_cast<int>(region.size()));
    if (region.size() >= 3 && OneFloor(node.box.Grown(reach_)) && PointInside(region, nullptr, node.inside, clip_))
        nodes_.push_back(node);
}

void BarrierGraph::Connect(int u, int v)
{
    const Polygon& a = *nodes_[u].region;
    const Polygon& b = *nodes_[v].region;
    // Regions that only touch, or whose overlap is too thin to hold a point of whole units, are
    // left apart.
    if (!nodes_[u].box.Overlaps(nodes_[v].box))
        return;
    Link link;
    link.u = u;
    link.v = v;
    if (PointInside(a, &b, link.inside, clip_))
        links_.push_back(link);
}

void BarrierGraph::Plant()
{
    const int n = static_cast<int>(nodes_.size());
    std::vector<std::int32_t> start(static_cast<std::size_t>(n) + 1, 0), incident(links_.size() * 2);
    for (const Link& l : links_)
        ++start[l.u + 1], ++start[l.v + 1];
    for (int i = 0; i < n; ++i)
        start[i + 1] += start[i];
    std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t l = 0; l < links_.size(); ++l) {
        incident[fill[links_[l].u]++] = static_cast<std::int32_t>(l);
        incident[fill[links_[l].v]++] = static_cast<std::int32_t>(l);
    }
    root_.assign(n, -1);
    enter_.assign(n, 0);
    leave_.assign(n, 0);
    walk_.assign(n, 0);
    std::int32_t clock = 0;
    // Depth first, so that each subtree is one run of the walk: (node, next incident link).
    std::vector<std::pair<std::int32_t, std::int32_t>> stack;
    for (int r = 0; r < n; ++r) {
        if (root_[r] >= 0)
            continue;
        root_[r] = r;
        walk_[clock] = r;
        enter_[r] = clock++;
        stack.push_back({r, start[r]});
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next == start[node + 1]) {
                leave_[node] = clock;
                stack.pop_back();
                continue;
            }
            Link& link = links_[incident[next++]];
            const int other = link.u == node ? link.v : link.u;
            if (root_[other] >= 0)
                continue;
            link.tree = true;
            root_[other] = r;
            walk_[clock] = other;
            enter_[other] = clock++;
            stack.push_back({other, start[other]});
        }
    }
    for (std::size_t l = 0; l < links_.size(); ++l)
        if (!links_[l].tree)
            nonTree_.push_back(static_cast<std::int32_t>(l));
}

bool BarrierGraph::CrossesOdd(const Point& p, const Point& q, const Point& r, const Point& a, const Point& b)
{
    // Points on the line through a and b count as left of it (as if the line were moved a little
    // to its right), so that a path crosses it once wherever it passes through a point of the
    // line. No point of the path is a or b, and neither lies on the path: the path stays inside
    // regions, which the two points stand free of.
    const auto crosses = [&](const Point& s, const Point& e) {
        const std::int64_t os = Orient(a, b, s), oe = Orient(a, b, e);
        if ((os >= 0) == (oe >= 0))
            return false;
        const Point d = b - a;
        const auto within = [&](const Point& x) {
            const std::int64_t t = Dot(x - a, d);
            return t > 0 && t < Dot(d, d);
        };
        if (os == 0)
            return within(s);
        if (oe == 0)
            return within(e);
        const std::int64_t oa = Orient(s, e, a), ob = Orient(s, e, b);
        return (oa > 0 && ob < 0) || (oa < 0 && ob > 0);
    };
    return crosses(p, q) != crosses(q, r);
}

int BarrierGraph::Parity(int node) const
{
    // A crossed tree link counts for every node of the subtree below it: a run of the walk.
    const std::int32_t t = enter_[node];
    const auto started = std::upper_bound(crossedStarts_.begin(), crossedStarts_.end(), t) - crossedStarts_.begin();
    const auto ended = std::upper_bound(crossedEnds_.begin(), crossedEnds_.end(), t) - crossedEnds_.begin();
    return static_cast<int>((started - ended) & 1);
}

int BarrierGraph::FindClass(int element, int& parity)
{
    if (classStamp_[element] != stamp_) {
        classStamp_[element] = stamp_;
        classParent_[element] = element;
        classParity_[element] = 0;
    }
    parity = 0;
    int at = element;
    while (classParent_[at] != at) {
        parity ^= classParity_[at];
        at = classParent_[at];
    }
    return at;
}

bool BarrierGraph::Join(int x, int y, int parity)
{
    int px = 0, py = 0;
    const int rx = FindClass(x, px), ry = FindClass(y, py);
    if (rx == ry)
        return ((px ^ py) & 1) == parity;
    classParent_[rx] = ry;
    classParity_[rx] = static_cast<std::int8_t>(px ^ py ^ parity);
    return true;
}

bool BarrierGraph::Parts(const Point& a, const Point& b, NavCollider& collider, const Step& step)
{
    Build();
    // Points off the ground's range are not told (nor are their products exact).
    if (a == b || !InCoordinateRange(a) || !InCoordinateRange(b))
        return false;
    if (++stamp_ == 0) {
        std::fill(crossedAt_.begin(), crossedAt_.end(), 0);
        std::fill(classStamp_.begin(), classStamp_.end(), 0);
        std::fill(moverStamp_.begin(), moverStamp_.end(), 0);
        std::fill(treeStamp_.begin(), treeStamp_.end(), 0);
        stamp_ = 1;
    }
    looked_ = 0;
    // Ends inside a region (of another floor, as the collider saw it) leave the count untold.
    for (const Point& end : {a, b}) {
        near_.clear();
        nodeGrid_.Near(Box::Around(end, 0), near_);
        for (const int i : near_)
            if (StrictlyInside(nodes_[i].region->data(), static_cast<int>(nodes_[i].region->size()), end))
                return false;
    }
    // The links the line crosses: the tree's by the runs of the walk below them, the others by
    // a mark.
    crossedStarts_.clear();
    crossedEnds_.clear();
    crossedNonTree_.clear();
    crossedTrees_.clear();
    near_.clear();
    linkGrid_.NearSegment(a, b, 0, near_);
    for (const int l : near_) {
        if (!Look(step))
            return false;
        const Link& link = links_[l];
        if (!CrossesOdd(nodes_[link.u].inside, link.inside, nodes_[link.v].inside, a, b))
            continue;
        crossedTrees_.push_back(root_[link.u]);
        if (link.tree) {
            const int below = enter_[link.u] < enter_[link.v] ? link.v : link.u;
            crossedStarts_.push_back(enter_[below]);
            crossedEnds_.push_back(leave_[below]);
        } else {
            crossedAt_[l] = stamp_;
            crossedNonTree_.push_back(l);
        }
    }
    std::sort(crossedStarts_.begin(), crossedStarts_.end());
    std::sort(crossedEnds_.begin(), crossedEnds_.end());
    // A cycle of one tree closed by a link the tree leaves out parts the points when the line
    // crosses it an odd number of times.
    const auto parts = [&](std::int32_t l) {
        const Link& link = links_[l];
        return ((crossedAt_[l] == stamp_ ? 1 : 0) ^ Parity(link.u) ^ Parity(link.v)) != 0;
    };
    for (const std::int32_t l : crossedStarts_.empty() ? crossedNonTree_ : nonTree_) {
        if (!Look(step))
            return false;
        if (parts(l))
            return true;
    }
    return MoversPart(a, b, collider, step);
}

bool BarrierGraph::Look(const Step& step)
{
    return ++looked_ % kLookedPerStep != 0 || !step || step();
}

std::int32_t BarrierGraph::TakeUp(int obstacle, NavCollider& collider, const Step& step)
{
    const int index = obstacle - collider.GetObstacles().BurnedCount();
    if (moverStamp_[index] == stamp_)
        return moverSlot_[index];
    if (step && !step())
        return kStopped;
    moverStamp_[index] = stamp_;
    moverSlot_[index] = kLeftOut;
    const Obstacle& footprint = collider.GetObstacles().At(obstacle);
    Node node;
    node.region = &collider.RegionOf(ObstacleClipper(obstacle));
    const Polygon& region = *node.region;
    node.box = Box::Of(region.data(), static_cast<int>(region.size()));
    if (region.size() < 3 || !OneFloor(node.box.Grown(reach_)) || !PointInside(region, nullptr, node.inside, clip_) ||
        ground_.WalkMeetsWall(footprint.face, footprint.polygon.data(), static_cast<int>(footprint.polygon.size())))
        return kLeftOut;
    moverSlot_[index] = static_cast<std::int32_t>(movers_.size());
    movers_.push_back(node);
    moverState_.push_back(kTaken);
    const std::size_t elements = nodes_.size() + movers_.size();
    if (classStamp_.size() < elements) {
        classStamp_.resize(std::max(elements, 2 * classStamp_.size()), 0);
        classParent_.resize(classStamp_.size());
        classParity_.resize(classStamp_.size());
    }
    return moverSlot_[index];
}

bool BarrierGraph::Overlap(const Polygon& a, const Box& boxA, const Polygon& b, const Box& boxB, Point& inside)
{
    return boxA.Overlaps(boxB) && PointInside(a, &b, inside, clip_);
}

void BarrierGraph::Queue(std::int32_t mover)
{
    if (moverState_[mover] != kTaken)
        return;
    moverState_[mover] = kQueued;
    queue_.push_back(mover);
}

bool BarrierGraph::QueueOverlapping(int node, NavCollider& collider, const Step& step)
{
    const Node& region = nodes_[node];
    nearMovers_.clear();
    collider.ObstaclesNear(region.box, nearMovers_, collider.GetObstacles().BurnedCount());
    Point inside;
    for (const int i : nearMovers_) {
        const std::int32_t m = TakeUp(i, collider, step);
        if (m == kStopped)
            return false;
        if (m >= 0 && moverState_[m] == kTaken && Overlap(*movers_[m].region, movers_[m].box, *region.region, region.box, inside))
            Queue(m);
    }
    return true;
}

bool BarrierGraph::SpreadOver(int root, NavCollider& collider, const Step& step)
{
    if (treeStamp_[root] == stamp_)
        return true;
    treeStamp_[root] = stamp_;
    for (std::int32_t t = enter_[root]; t < leave_[root]; ++t)
        if (!Look(step) || !QueueOverlapping(walk_[t], collider, step))
            return false;
    return true;
}

bool BarrierGraph::MoversPart(const Point& a, const Point& b, NavCollider& collider, const Step& step)
{
    // The context's movers on one floor join the regions; a cycle through them parts the points
    // when the parities the crossings give its members disagree. Such a cycle has a link the line
    // crosses, inside a region the line meets: a mover's, or a region's that a mover overlaps, or
    // one of a tree whose own links the line crosses. The movers are looked round from those, and
    // then from the movers and the trees' regions overlapping the ones looked round, until their
    // groups are whole.
    const ObstacleSet& obstacles = collider.GetObstacles();
    const int burned = obstacles.BurnedCount();
    const std::size_t count = static_cast<std::size_t>(obstacles.Size() - burned);
    if (count == 0)
        return false;
    if (moverStamp_.size() < count) {
        moverStamp_.resize(count, 0);
        moverSlot_.resize(count, kLeftOut);
    }
    movers_.clear();
    moverState_.clear();
    queue_.clear();
    nearMovers_.clear();
    obstacles.NearSegment(a, b, collider.GetShape().circumradius, nearMovers_);
    for (auto i = std::lower_bound(nearMovers_.begin(), nearMovers_.end(), burned); i != nearMovers_.end(); ++i) {
        const std::int32_t m = TakeUp(*i, collider, step);
        if (m == kStopped)
            return false;
        const Polygon* region = m >= 0 ? movers_[m].region : nullptr;
        if (region != nullptr && SegmentMeetsInterior(region->data(), static_cast<int>(region->size()), a, b))
            Queue(m);
    }
    near_.clear();
    nodeGrid_.NearSegment(a, b, 0, near_);
    for (const int v : near_) {
        if (!Look(step))
            return false;
        const Polygon& region = *nodes_[v].region;
        if (SegmentMeetsInterior(region.data(), static_cast<int>(region.size()), a, b) &&
            !QueueOverlapping(v, collider, step))
            return false;
    }
    for (const std::int32_t root : crossedTrees_)
        if (!SpreadOver(root, collider, step))
            return false;

    const int base = static_cast<int>(nodes_.size());
    Point inside;
    for (std::size_t q = 0; q < queue_.size(); ++q) {
        const std::int32_t m = queue_[q];
        moverState_[m] = kLookedRound;
        // Copied: taking up movers may move the list.
        const Node mover = movers_[m];
        // With the regions: the mover's class against the class of the region's tree, whose
        // other movers are looked round too.
        near_.clear();
        nodeGrid_.Near(mover.box, near_);
        for (const int v : near_) {
            if (!PointInside(*mover.region, nodes_[v].region, inside, clip_))
                continue;
            const int crossed = CrossesOdd(mover.inside, inside, nodes_[v].inside, a, b) ? 1 : 0;
            if (!Join(base + m, root_[v], crossed ^ Parity(v)))
                return true;
            if (!SpreadOver(root_[v], collider, step))
                return false;
        }
        // With the movers it overlaps, each pair once: a mover looked round before met this one.
        nearMovers_.clear();
        collider.ObstaclesNear(mover.box, nearMovers_, burned);
        for (const int i : nearMovers_) {
            const std::int32_t o = TakeUp(i, collider, step);
            if (o == kStopped)
                return false;
            if (o < 0 || o == m || moverState_[o] == kLookedRound)
                continue;
            const Node& other = movers_[o];
            if (!Overlap(*mover.region, mover.box, *other.region, other.box, inside))
                continue;
            const int crossed = CrossesOdd(mover.inside, inside, other.inside, a, b) ? 1 : 0;
            if (!Join(base + m, base + o, crossed))
                return true;
            Queue(o);
        }
    }
    return false;
}

} // namespace GAME::Nav
