#pragma once

#include "NavGeometry.h"
#include "NavObstacle.h"
#include "ObstacleGrid.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace GAME::Nav {

class NavCollider;
class NavGround;
class ObstacleCache;
class WallCache;

// For one shape on one ground: the forbidden regions of the walls and the burned obstacles that
// overlap one another, as a graph drawn inside them: a point inside each region, and for each two
// that overlap a point inside both, joined to the two by straight lines, which stay inside the
// regions. A ring of overlapping regions shuts off what it rings, and the graph has a cycle round
// every such ring. A cycle parts two points exactly when the line between them crosses it an odd
// number of times, so whether any ring parts them is told from the lines of the graph the line
// crosses, without a search.
//
// The movers of a query's context join the graph for that query. A cycle the line crosses runs
// through a region the line meets, so only the movers of the groups of overlapping regions that
// hold such a region can close one: those are taken up, outward from the line, and the rest of
// the context is never looked at. A query's work follows the movers near its line and the rings
// they join, not the number the context holds.
//
// Only regions where the ground is one floor deep take part: in plan alone, a ring on one floor
// would seem to shut off the floor beneath. A region left out, or two regions whose overlap holds
// no point of whole units, can only keep a ring from being seen, never make one up.
//
// Made on first use; belongs to the mesh, which drops it when its burned obstacles change. One
// thread at a time.
class BarrierGraph {
public:
    // The caches must be the same shape's and outlive the graph, with the burned obstacles. The
    // graph is made when first asked.
    BarrierGraph(NavGround& ground, WallCache& walls, ObstacleCache& burnedRegions, const std::vector<Obstacle>& burned);

    // Whether a ring of regions, the collider's movers among them, parts the two points, which
    // stand free of every region: then no way joins them. False tells nothing. `step`, when
    // given, is called for each piece of the work (a mover taken up, a run of regions or links
    // looked at); once it returns false the check stops, telling nothing.
    using Step = std::function<bool()>;
    bool Parts(const Point& a, const Point& b, NavCollider& collider, const Step& step = {});

    // The regions and overlaps taken part (the graph is made first).
    int NumRegions();
    int NumOverlaps();

private:
    struct Node {
        const Polygon* region = nullptr;
        Box box;
        Point inside;
    };
    // Two overlapping regions: the lines from the one's point to `inside` and on to the other's.
    struct Link {
        std::int32_t u = 0, v = 0;
        Point inside;
        bool tree = false;
    };

    void Build();
    // Whether every face near the box lies on one floor there.
    bool OneFloor(const Box& box);
    void AddRegion(const Polygon& region);
    // Links the two regions when they overlap.
    void Connect(int u, int v);
    // The spanning forest of the links, with each node's place in a walk of its tree.
    void Plant();
    // Whether the line from a to b crosses the path from p over q to r an odd number of times.
    static bool CrossesOdd(const Point& p, const Point& q, const Point& r, const Point& a, const Point& b);
    // The parity of the crossed tree links between the node and its tree's root.
    int Parity(int node) const;
    // Union of parity classes for a query's movers; false when the two were already told apart
    // the other way.
    int FindClass(int element, int& parity);
    bool Join(int x, int y, int parity);
    // Whether the movers joined to the regions give a cycle that parts the two points, the
    // crossings of the regions' own links being known. Stopped by `step`: false.
    bool MoversPart(const Point& a, const Point& b, NavCollider& collider, const Step& step);
    // Counts a region or a link looked at, a step for each run of them; false when `step`
    // stopped the check.
    bool Look(const Step& step);
    // Takes up the context's mover (an index of the collider's obstacles) once a query: its
    // place among the movers taken up, or why it has none.
    static constexpr std::int32_t kLeftOut = -1; // off one floor, or against a wall
    static constexpr std::int32_t kStopped = -2; // `step` stopped the check
    std::int32_t TakeUp(int obstacle, NavCollider& collider, const Step& step);
    // Whether the two regions overlap, with a point of whole units inside both.
    bool Overlap(const Polygon& a, const Box& boxA, const Polygon& b, const Box& boxB, Point& inside);
    // Queues a mover taken up to be looked round, once.
    void Queue(std::int32_t mover);
    // Queues the movers overlapping the node's region; false when `step` stopped the check.
    bool QueueOverlapping(int node, NavCollider& collider, const Step& step);
    // Queues the movers overlapping the regions of the tree rooted at the node, once a query.
    bool SpreadOver(int root, NavCollider& collider, const Step& step);

    NavGround& ground_;
    WallCache& walls_;
    ObstacleCache& burnedRegions_;
    const std::vector<Obstacle>& burned_;
    bool built_ = false;
    std::int64_t reach_;
    std::vector<char> stacked_; // per face: another face overlaps it in plan
    char anyStacked_ = 0;
    std::vector<Node> nodes_;
    std::vector<Link> links_;
    ObstacleGrid nodeGrid_;
    ObstacleGrid linkGrid_;
    // Per node: its tree's root, the walk's first visit and one past its subtree's last.
    std::vector<std::int32_t> root_, enter_, leave_;
    // The nodes in the order of the walk: a tree's are one run.
    std::vector<std::int32_t> walk_;
    std::vector<std::int32_t> nonTree_;

    // Per query.
    std::vector<std::int32_t> crossedStarts_, crossedEnds_;
    std::vector<std::uint32_t> crossedAt_;
    std::uint32_t stamp_ = 0;
    unsigned looked_ = 0;
    std::vector<int> near_;
    std::vector<int> nearMovers_;
    std::vector<int> faces_;
    std::vector<DPoint> clip_[2];
    std::vector<std::int32_t> crossedNonTree_;
    // The roots of the trees with a link the line crosses.
    std::vector<std::int32_t> crossedTrees_;
    // The movers taken up, in the order found, each taken up, queued or looked round; the queue
    // of those to look round; per mover of the context, the query that took it up and its place
    // among those taken up (or kLeftOut); per root, the query that queued the movers by its tree.
    enum : char { kTaken, kQueued, kLookedRound };
    std::vector<Node> movers_;
    std::vector<char> moverState_;
    std::vector<std::int32_t> queue_;
    std::vector<std::uint32_t> moverStamp_;
    std::vector<std::int32_t> moverSlot_;
    std::vector<std::uint32_t> treeStamp_;
    std::vector<std::int32_t> classParent_;
    std::vector<std::int8_t> classParity_;
    std::vector<std::uint32_t> classStamp_;
};

} // namespace GAME::Nav
