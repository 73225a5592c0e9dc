#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace GAME::TestSupport {

// The shortest ways of an octagon among axis-aligned squares in a square room, by a visibility
// graph over the corners of the regions its centre must keep out of (the squares grown by the
// octagon), in floating point: what a path search must come close to. Any unit; the octagon's
// vertices are (a, b), (b, a), ... round its centre, and the room's walls keep the centre within
// [b, size - b] on both axes. Lines are tested against the regions filed in a grid, so that a
// maze of many blocks stays quick. One thread.
class ShortestWays {
public:
    // Squares as {x0, y0, x1, y1}.
    ShortestWays(double roomSize, double a, double b, const std::vector<std::array<double, 4>>& squares);

    // The length of the shortest way between the points; infinite when there is none.
    double Shortest(double x0, double y0, double x1, double y1) const;

private:
    struct Corner {
        double x, y;
    };
    using Region = std::vector<Corner>;
    // A corner where a way may bend, with its region's corners either side of it.
    struct Bend {
        Corner at, before, after;
    };
    struct Arc {
        std::size_t to;
        double length;
    };

    bool Inside(const Corner& c) const;
    // Whether a shortest way may leave the bend towards the point: the line keeps its region on
    // one side.
    static bool Tangent(const Bend& bend, const Corner& towards);
    // The bends seen from bend u along lines tangent at both ends, made on first use.
    const std::vector<Arc>& ArcsOf(std::size_t u) const;
    // Whether the segment stays out of every region's interior (touching is free).
    bool Clear(const Corner& a, const Corner& b) const;
    static bool ClearOf(const Region& region, const Corner& a, const Corner& b);
    int CellOf(double v) const;

    double low_, high_;
    std::vector<Region> regions_;
    std::vector<Bend> bends_;
    mutable std::vector<std::vector<Arc>> arcs_;
    mutable std::vector<char> arcsMade_;
    // Per grid cell of `cell_` units from the room's origin: the regions whose boxes meet it.
    double cell_ = 1.0;
    int cells_ = 1;
    std::vector<std::vector<int>> grid_;
    mutable std::vector<std::uint32_t> seen_;
    mutable std::uint32_t stamp_ = 0;
};

} // namespace GAME::TestSupport
