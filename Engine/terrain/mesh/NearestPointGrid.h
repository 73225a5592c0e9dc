#pragma once

#include "core/EngineApi.h"
#include "terrain/mesh/TriangulationData.h"

#include <cstdint>
#include <vector>

namespace GAME {

// Plan points filed in a grid of square cells, about two to a cell, answering which point lies
// nearest to a position: a search looks at the rings of cells around the position's cell only
// until no nearer point can lie further out, so a look-up costs a few cells however many points
// there are. The answer is the one a scan of every point gives: the smallest squared distance,
// and the lowest index among equally near points.
//
// Threads: read-only after construction; the points must outlive the grid and stay unchanged.
class GAME_API NearestPointGrid {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    explicit NearestPointGrid(const std::vector<TriangulationData::PlanPosition>& points);

    // kNone without points.
    std::uint32_t Nearest(double x, double y) const;

private:
    int Column(double x) const;
    int Row(double y) const;
    std::size_t CellOf(double x, double y) const;

    const std::vector<TriangulationData::PlanPosition>& points_;
    double cell_ = 1.0;
    double originX_ = 0.0;
    double originY_ = 0.0;
    int columns_ = 1;
    int rows_ = 1;
    std::vector<std::uint32_t> starts_;  // per cell, its first entry of indices_; one more at the end
    std::vector<std::uint32_t> indices_; // point indices by cell, ascending within a cell
};

} // namespace GAME
