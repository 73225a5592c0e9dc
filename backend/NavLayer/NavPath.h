#pragma once

#include "entities/pathing/library/iPath.h"

#include <cstddef>
#include <vector>

namespace GAME::Nav {

// The library's path: positions joined by straight legs. A mover walking it drops the points it
// passes from the front and moves the first point with it; the length left stays known without a
// sum over the points, so that a walk costs time in proportion to its steps and points.
// One thread at a time.
class NavPath final : public iPath {
public:
    explicit NavPath(std::vector<NavPosition> points);

    int Size() const override { return static_cast<int>(points_.size() - first_); }
    NavPosition Point(int index) const override;
    double Length() const override;
    void Release() override { delete this; }

    // The points left, first to last.
    std::vector<NavPosition> Points() const { return {points_.begin() + static_cast<std::ptrdiff_t>(first_), points_.end()}; }
    // Drops the first point (one that was passed); nothing when none is left.
    void DropFirst();
    // Moves the first point (where a walk stopped on the first leg).
    void SetFirst(const NavPosition& position);

private:
    ~NavPath() = default;

    std::vector<NavPosition> points_;
    std::size_t first_ = 0;
    // Per point: the length of the legs from it to the last point.
    std::vector<double> lengthFrom_;
};

} // namespace GAME::Nav
