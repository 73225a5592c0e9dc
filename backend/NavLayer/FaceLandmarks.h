#pragma once

#include <cstdint>
#include <vector>

namespace GAME::Nav {

class NavGround;

// Distances through the ground from a few landmark edges, far apart, to every face, for a
// search's estimate of the way left: by the triangle inequality, the way between two faces is
// at least the difference of their distances from any one landmark. In a maze, where the
// straight line says little, this keeps the search near the way that is really there.
// Shapes and obstacles only close crossings, which makes ways longer, so one table serves every
// shape and context of a ground. Distances run over a graph of the faces' corners and edge
// middles, so a face's entry is the span of its points' distances. Built once; then only read,
// by any thread.
class FaceLandmarks {
public:
    static constexpr int kLandmarks = 8;

    explicit FaceLandmarks(const NavGround& ground);

    // What a search towards the face needs of it, taken once a query.
    struct Goal {
        float low[kLandmarks];
        float high[kLandmarks];
    };
    Goal GoalAt(int face) const;

    // About the least the way from the face to the goal's face can be: the graph's ways are a
    // little longer than straight ones, so it may come out a few percent over. Zero where the
    // landmarks tell nothing (faces they do not reach).
    float Bound(int face, const Goal& goal) const
    {
        const Span* spans = &spans_[static_cast<std::size_t>(face) * kLandmarks];
        float best = 0.0f;
        for (int l = 0; l < kLandmarks; ++l) {
            const float ahead = goal.low[l] - spans[l].high;
            const float behind = spans[l].low - goal.high[l];
            best = ahead > best ? ahead : best;
            best = behind > best ? behind : best;
        }
        return best;
    }

private:
    struct Span {
        float low, high;
    };
    struct Link {
        std::int32_t to;
        double cost;
    };
    // The graph the distances run over: each face's corners and edge middles (face * 6 + point),
    // each seeing the others of its face, joined to the same points of the faces across its
    // edges. Kept only while the table is built.
    void BuildLinks(const NavGround& ground);
    // Distances from the point to every point, infinite where unreached.
    void Distances(int source, std::vector<double>& out) const;

    std::vector<Span> spans_; // face-major: the landmarks of one face in one line of the cache
    std::vector<std::int32_t> linkStart_;
    std::vector<Link> links_;
};

} // namespace GAME::Nav
