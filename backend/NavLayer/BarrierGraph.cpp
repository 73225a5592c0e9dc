#include "BarrierGraph.h"

#include "NavCollider.h"
#include "NavGround.h"
#include "ObstacleCache.h"
#include "WallCache.h"

#include <algorithm>

namespace GAME::Nav {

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
    std::int32_t clock = 0;
    // Depth first, so that each subtree is one run of the walk: (node, next incident link).
    std::vector<std::pair<std::int32_t, std::int32_t>> stack;
    for (int r = 0; r < n; ++r) {
        if (root_[r] >= 0)
            continue;
        root_[r] = r;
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

bool BarrierGraph::Parts(const Point& a, const Point& b, NavCollider& collider)
{
    Build();
    // Points off the ground's range are not told (nor are their products exact).
    if (a == b || !InCoordinateRange(a) || !InCoordinateRange(b))
        return false;
    if (++stamp_ == 0) {
        std::fill(crossedAt_.begin(), crossedAt_.end(), 0);
        std::fill(classStamp_.begin(), classStamp_.end(), 0);
        stamp_ = 1;
    }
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
    near_.clear();
    linkGrid_.NearSegment(a, b, 0, near_);
    std::vector<std::int32_t> crossedNonTree;
    for (const int l : near_) {
        const Link& link = links_[l];
        if (!CrossesOdd(nodes_[link.u].inside, link.inside, nodes_[link.v].inside, a, b))
            continue;
        if (link.tree) {
            const int below = enter_[link.u] < enter_[link.v] ? link.v : link.u;
            crossedStarts_.push_back(enter_[below]);
            crossedEnds_.push_back(leave_[below]);
        } else {
            crossedAt_[l] = stamp_;
            crossedNonTree.push_back(l);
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
    if (crossedStarts_.empty()) {
        for (const std::int32_t l : crossedNonTree)
            if (parts(l))
                return true;
    } else {
        for (const std::int32_t l : nonTree_)
            if (parts(l))
                return true;
    }

    // The context's movers on one floor join the regions for this query; a cycle through them
    // parts the points when the parities the crossings give its members disagree.
    const int burned = collider.GetObstacles().BurnedCount();
    const int count = collider.GetNumObstacles();
    if (count == burned)
        return false;
    movers_.clear();
    std::vector<std::int32_t> moverIndex;
    for (int i = burned; i < count; ++i) {
        const Obstacle& obstacle = collider.GetObstacles().At(i);
        const Polygon& region = collider.RegionOf(ObstacleClipper(i));
        Node node;
        node.region = &region;
        node.box = Box::Of(region.data(), static_cast<int>(region.size()));
        if (region.size() < 3 || !OneFloor(node.box.Grown(reach_)) || !PointInside(region, nullptr, node.inside, clip_) ||
            ground_.WalkMeetsWall(obstacle.face, obstacle.polygon.data(), static_cast<int>(obstacle.polygon.size())))
            continue;
        movers_.push_back(node);
        moverIndex.push_back(i);
    }
    const std::size_t elements = nodes_.size() + movers_.size();
    if (classStamp_.size() < elements) {
        classStamp_.resize(elements, 0);
        classParent_.resize(elements);
        classParity_.resize(elements);
    }
    const int base = static_cast<int>(nodes_.size());
    for (std::size_t m = 0; m < movers_.size(); ++m) {
        const Node& mover = movers_[m];
        const Polygon& region = *mover.region;
        Point inside;
        // With the regions: the mover's class against the class of the region's tree.
        near_.clear();
        nodeGrid_.Near(mover.box, near_);
        for (const int v : near_) {
            const Polygon& other = *nodes_[v].region;
            if (!PointInside(region, &other, inside, clip_))
                continue;
            const int crossed = CrossesOdd(mover.inside, inside, nodes_[v].inside, a, b) ? 1 : 0;
            if (!Join(base + static_cast<int>(m), root_[v], crossed ^ Parity(v)))
                return true;
        }
        // With the movers before it.
        for (std::size_t o = 0; o < m; ++o) {
            const Polygon& other = *movers_[o].region;
            if (!mover.box.Overlaps(movers_[o].box) || !PointInside(region, &other, inside, clip_))
                continue;
            const int crossed = CrossesOdd(mover.inside, inside, movers_[o].inside, a, b) ? 1 : 0;
            if (!Join(base + static_cast<int>(m), base + static_cast<int>(o), crossed))
                return true;
        }
    }
    return false;
}

} // namespace GAME::Nav
