#pragma once

#include "entities/pathing/library/iPath.h"

#include <vector>

namespace GAME::Nav {

// The library's path: positions joined by straight legs.
class NavPath final : public iPath {
public:
    explicit NavPath(std::vector<NavPosition> points) : points_(std::move(points)) {}

    int Size() const override { return static_cast<int>(points_.size()); }
    NavPosition Point(int index) const override;
    double Length() const override;
    void Release() override { delete this; }

    std::vector<NavPosition>& Points() { return points_; }
    const std::vector<NavPosition>& Points() const { return points_; }

private:
    ~NavPath() = default;
    std::vector<NavPosition> points_;
};

} // namespace GAME::Nav
