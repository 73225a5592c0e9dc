/*
 * Keeps a path's points and, per point, the summed length of the legs after it. The length left is
 * then one leg measured anew plus one lookup, however many points were dropped from the front.
 */
#include "NavPath.h"

#include <cmath>

namespace GAME::Nav {

namespace {

double LegLength(const NavPosition& a, const NavPosition& b)
{
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

NavPath::NavPath(std::vector<NavPosition> points) : points_(std::move(points)), lengthFrom_(points_.size(), 0.0)
{
    // Summed from the back: for points A, B, C with legs of 3 and 4, the lengths are 7, 4, 0.
    for (std::size_t i = points_.size(); i-- > 1;)
        lengthFrom_[i - 1] = lengthFrom_[i] + LegLength(points_[i - 1], points_[i]);
}

NavPosition NavPath::Point(int index) const
{
    // An index outside the points left gives a default position.
    if (index < 0 || index >= Size())
        return {};
    return points_[first_ + static_cast<std::size_t>(index)];
}

double NavPath::Length() const
{
    // The first point may have moved since the lengths were summed: its leg is measured anew.
    if (Size() < 2)
        return 0.0;
    return LegLength(points_[first_], points_[first_ + 1]) + lengthFrom_[first_ + 1];
}

void NavPath::DropFirst()
{
    if (first_ < points_.size())
        ++first_;
}

void NavPath::SetFirst(const NavPosition& position)
{
    if (first_ < points_.size())
        points_[first_] = position;
}

} // namespace GAME::Nav
