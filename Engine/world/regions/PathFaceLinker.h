#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec3.h"
#include "entities/pathing/PathFace.h"

#include <cstdint>
#include <vector>

namespace GAME {

// Finds the neighbours of path faces: two edges are neighbours when their corners, rounded down
// to hundredths, lie within kTolerance of each other in plan (height differences up to
// kFlatHeight are ignored), the same way round or reversed. Only edges of the same edge key (the
// sum of their corners' whole coordinates) are compared, in key order and, within a key, in face
// order; a later match overwrites an earlier one.
//
// Keeps its tables between calls to reuse their memory. One thread at a time.
class GAME_API PathFaceLinker {
public:
    static constexpr float kTolerance = 0.015f;
    static constexpr float kFlatHeight = 0.2f;

    // Sets every face's neighbours (none where no edge matches).
    void Link(std::vector<PathFace>& faces);

    // The point with each coordinate truncated to hundredths.
    static Vec3 Round(const Vec3& v);
    // |dx| + |dz| when the heights differ by at most kFlatHeight, else |dx| + |dy| + |dz|.
    static float PlanTolerantDistance(const Vec3& p, const Vec3& q);
    // The key of the edge between two rounded corners; the same for the reversed edge.
    static std::uint32_t EdgeKey(const Vec3& start, const Vec3& end);

private:
    struct Edge {
        std::uint32_t key = 0;
        std::uint32_t face = 0;
        std::uint32_t k = 0;
        Vec3 start;
        Vec3 end;
    };
    // An edge filed by the plan cell of its start point, for keys shared by many edges.
    struct CellEntry {
        std::int64_t cell = 0;
        std::uint32_t position = 0;
        bool operator<(const CellEntry& o) const { return cell < o.cell || (cell == o.cell && position < o.position); }
    };

    static bool Matches(const Edge& a, const Edge& b);
    static void Apply(std::vector<PathFace>& faces, const Edge& a, const Edge& b);
    void LinkSmallGroup(std::vector<PathFace>& faces, std::size_t begin, std::size_t end) const;
    void LinkLargeGroup(std::vector<PathFace>& faces, std::size_t begin, std::size_t end);
    void CollectNear(const Vec3& point, std::uint32_t after);

    std::vector<Edge> edges_;
    std::vector<CellEntry> cells_;
    std::vector<std::uint32_t> candidates_;
};

} // namespace GAME
