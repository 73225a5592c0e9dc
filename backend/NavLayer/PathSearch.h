#pragma once

#include "BarrierGraph.h"
#include "CorridorFunnel.h"
#include "FaceLandmarks.h"
#include "NavCollider.h"
#include "NavGeometry.h"
#include "ShapePreprocessing.h"

#include "entities/pathing/library/NavTypes.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace GAME {
class iQueryCallback;
}

namespace GAME::Nav {

// One shortest-path query of a shape between two free positions of a mesh:
//  1. A* over the faces, crossing each edge where the shape fits (the path preprocessing, cut
//     by the context's movers), gives a corridor of faces; each face is keyed by the least
//     length of a way through its corridor's funnel to the goal, or where they say more, by the
//     way to its portal and the ground's landmarks' estimate of the way left;
//  2. the funnel over the crossings gives the shortest line through the corridor, bending at
//     the ends of crossings, each closed by a wall or an obstacle;
//  3. each bend is wrapped round the region its closer forbids the shape (the closer grown by
//     the shape), touching that region's corners, on the side the funnel turns, until the bends
//     settle;
//  4. every leg is checked exactly; one that collides is bent round the regions it meets, the
//     first it enters each time, and failing that replaced by the shortest way among the
//     forbidden regions near it, searched over their corners; failing that, the same search
//     runs over the whole corridor, and then over ever more faces about it.
// Before the searches among forbidden regions, which cover all the ground the two ends reach
// before they tell that none joins them, the shape's barrier graph is asked whether a ring of
// walls and obstacles parts the two: then there is no way, told at once.
// The callback is asked every few steps whether to stop. A step is a face or a corner taken up,
// a line tested, a run of corners weighed, or a piece of the barrier graph's work (a mover taken
// up, a run of its regions looked at), so that the budget bounds the work done; the last look for
// a shorter way than the one found spends a bounded allowance of its own.
class PathSearch {
public:
    // The records of the search over faces, kept by the mesh between its queries so that a query
    // neither allocates nor clears one a face: a record counts only when it carries the query's
    // stamp.
    class Scratch {
    public:
        struct Node {
            // The least length of a way from the start through the face's corridor to the goal.
            double estimate = 0.0;
            // The funnel of the way through the corridor, which enters the face across the
            // parent's edge `via` where the span `used` lets it.
            CorridorFunnel funnel;
            Span used;
            std::int32_t parent = -1;
            std::int8_t via = -1;
        };
        // Starts a query over `faces` faces: every face reads as unreached.
        void Begin(int faces);
        bool Reached(int face) const { return marks_[face] - stamp_ <= 1; }
        bool Closed(int face) const { return marks_[face] == stamp_ + 1; }
        void Close(int face) { marks_[face] = stamp_ + 1; }
        // The face's record, made fresh (open, not yet costed) when the query has not reached it.
        Node& Reach(int face)
        {
            if (!Reached(face)) {
                marks_[face] = stamp_;
                nodes_[face] = Node{};
            }
            return nodes_[face];
        }
        // The record of a face the query has reached.
        Node& At(int face) { return nodes_[face]; }
        // The open list: a binary heap of keys, least first (see OpenKey).
        std::vector<std::uint64_t>& Open() { return open_; }
        // A face with its estimate as one key: the estimate's float bits above the face, which
        // order as the estimates do, as estimates are never negative.
        static std::uint64_t OpenKey(double estimate, int face)
        {
            const float rounded = static_cast<float>(estimate);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &rounded, sizeof bits);
            return (std::uint64_t(bits) << 32) | std::uint32_t(face);
        }
        static int FaceOfKey(std::uint64_t key) { return static_cast<int>(static_cast<std::uint32_t>(key)); }

    private:
        // Per face: the query's stamp once reached, one more once closed; kept apart from the
        // records so that the checks of a step stay within a small array.
        std::vector<std::uint32_t> marks_;
        std::vector<Node> nodes_;
        std::uint32_t stamp_ = 0;
        std::vector<std::uint64_t> open_;
    };

    // The steps the search for a shorter way may take, of its own: far more than it takes among
    // the corners it weighs, and the way found stands when they run out.
    static constexpr int kImprovingSteps = 4096;

    // `landmarks`, when given, are the ground's; `barriers`, when given, the shape's.
    // `improvingSteps` is the allowance of the search for a shorter way (tests lower it).
    PathSearch(NavCollider& collider, const ShapePreprocessing& preprocessing, int staticObstacles,
               iQueryCallback* callback, Scratch& scratch, const FaceLandmarks* landmarks = nullptr,
               BarrierGraph* barriers = nullptr, int improvingSteps = kImprovingSteps);

    // False when there is no path or the search was stopped.
    bool Find(const NavPosition& from, const NavPosition& to, std::vector<NavPosition>& out);
    bool WasStopped() const { return stopped_; }

    // What a search did: its steps (faces and corners taken up, lines tested, runs of corners
    // weighed, the barrier graph's pieces of work), on which the callback's budget is spent, and
    // among them the lines tested.
    struct Work {
        std::uint64_t steps = 0;
        std::uint64_t lines = 0;
    };
    const Work& GetWork() const { return work_; }

private:
    struct Portal {
        DPoint left, right;
        std::int32_t clipLeft = kNoClipper, clipRight = kNoClipper;
    };
    struct Bend {
        DPoint point;
        int side = 0; // +1: the path turns left round it, -1: right, 0: either way
        std::int32_t clipper = kNoClipper;
    };

    // One step of the search: false when the callback stopped it.
    bool Step();
    // A straight sweep, as a step: a line that may not be tested for the budget collides.
    bool Sweep(const Point& from, int face, const Point& to, int* endFace);
    // Whether a ring of walls and obstacles parts the start from the goal, asked once a query,
    // or the search was stopped while asking: the asking is steps of the search.
    bool ShutOff(const NavPosition& from, const NavPosition& to);
    // Takes the portal from `l` to `r` of face `at`, entered from `last`, into the funnel of
    // last's corridor, and then the goal when given; after a bend the portals past it are taken
    // again.
    void Extend(CorridorFunnel& funnel, int last, const DPoint& l, const DPoint& r, int at, const DPoint* goal);
    // The portal the corridor enters the face by, left and right as the way goes (the start
    // twice for the start's face).
    void PortalOf(int face, DPoint& left, DPoint& right) const;
    bool Corridor(const NavPosition& from, const NavPosition& to, std::vector<int>& faces, std::vector<Portal>& portals);
    std::vector<Bend> Funnel(const DPoint& from, const DPoint& to, const std::vector<Portal>& portals) const;
    std::vector<Point> Wrap(const std::vector<Bend>& bends, const Point& from, const Point& to) const;
    // Checks every leg and drops the bends a free straight line skips.
    bool Validate(const NavPosition& from, const std::vector<Point>& points, std::vector<NavPosition>& out);
    void Shortcut(std::vector<NavPosition>& points);
    // Each leg that collides replaced by the shortest way among the forbidden regions near it.
    bool RepairLegs(const NavPosition& from, const NavPosition& to, const std::vector<Point>& points,
                    std::vector<NavPosition>& out);
    // Appends a way from `here` to the point round whatever the straight leg reaches into: the
    // leg is bent round the hull of the regions it meets, on the side they reach into least,
    // and each new leg that still meets something is bent in turn, at most `depth` deep. A
    // target cell of -1 is reached on whatever floor the way arrives.
    bool WrapLeg(const NavPosition& here, const Point& to, int toCell, int depth, std::vector<NavPosition>& out);
    // Whether the point lies inside the forbidden region of a wall or an obstacle (on any floor).
    bool Blocked(const Point& p);
    // The shortest way among the forbidden regions in the box, over their corners; a goal
    // without a face (cell -1) is reached on whatever floor the way arrives.
    bool AmongRegions(const NavPosition& from, const NavPosition& to, const Box& box, std::vector<NavPosition>& out);
    // The shortest way over the corners of the clippers' regions that are corners of their union
    // (within the box, when given) and shorter than the bound; false when there is none.
    bool SearchCorners(const NavPosition& from, const NavPosition& to, const std::vector<std::int32_t>& clippers,
                       const Box* within, double bound, std::vector<NavPosition>& out);
    // Appends the clippers of the walls and obstacles whose regions may reach into the box.
    void RegionsInBox(const Box& box, std::vector<std::int32_t>& clippers);
    // The same for the faces, each clipper once.
    void RegionsAlong(std::span<const int> faces, std::vector<std::int32_t>& clippers);
    // The shortest way over the corners of the regions reaching into the faces, searched again
    // over more faces about them, twice as many rings of neighbours each time, until a way is
    // found or the faces hold all the shape may reach. The faces tell only where the shape may
    // cross their edges, not whether a ring of regions inside a face parts its sides: then the
    // corridor runs where no way goes, and the way round may lie in faces far from it.
    bool AroundFaces(const NavPosition& from, const NavPosition& to, std::vector<int> faces,
                     std::vector<NavPosition>& out);
    // Takes up the faces the given number of rings of neighbours beyond those from `frontier`
    // on, across edges the shape may cross, a step each; false when none was left or the search
    // was stopped.
    bool Widen(int rings, std::vector<int>& faces, std::vector<char>& taken, std::size_t& frontier);
    // A shorter way than the one found, when one exists among few enough corners near it. Its
    // steps are an allowance of its own, not the callback's: the way found stands either way.
    void Improve(const NavPosition& from, const NavPosition& to, std::vector<NavPosition>& out);
    void SpansOf(int face, int edge, std::vector<Span>& spans);
    // Whether a line that ended on the face reached the goal's place (and floor).
    bool Arrives(int face, const NavPosition& to) const;

    NavCollider& collider_;
    NavGround& ground_;
    const ShapePreprocessing& preprocessing_;
    int staticObstacles_;
    iQueryCallback* callback_;
    Scratch& scratch_;
    const FaceLandmarks* landmarks_;
    BarrierGraph* barriers_;
    const int improvingSteps_;
    int frequency_ = 1;
    int untilAsked_ = 1;
    // Steps left of an allowance being spent instead of the callback's budget (-1: none).
    int allowance_ = -1;
    int wrapsLeft_ = 0;
    struct PendingPortal {
        DPoint left, right;
        std::int32_t at;
    };
    DPoint start_;
    std::vector<PendingPortal> pending_;
    std::vector<PendingPortal> chain_;
    std::vector<int> near_;
    std::vector<int> nearObstacles_;
    bool stopped_ = false;
    bool shutOffAsked_ = false;
    bool shutOff_ = false;
    Work work_;
};

} // namespace GAME::Nav
