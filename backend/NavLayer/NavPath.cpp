#include "NavPath.h"

#include <cmath>

namespace GAME::Nav {

NavPosition NavPath::Point(int index) const
{
    if (index < 0 || index >= Size())
        return {};
    return points_[index];
}

double NavPath::Length() const
{
    double length = 0.0;
    for (std::size_t i = 1; i < points_.size(); ++i) {
        const double dx = double(points_[i].x) - points_[i - 1].x, dy = double(points_[i].y) - points_[i - 1].y;
        length += std::sqrt(dx * dx + dy * dy);
    }
    return length;
}

} // namespace GAME::Nav
