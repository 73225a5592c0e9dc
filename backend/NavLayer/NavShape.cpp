/*
 * Builds a shape's shared geometry once: the polygon, its vertices sorted, its reflected vertices
 * sorted, its box and its circumradius rounded up. Shape hands that geometry out through the
 * library's shape interface.
 */
#include "NavShape.h"

#include <algorithm>
#include <cmath>

namespace GAME::Nav {

std::shared_ptr<const ShapeGeometry> ShapeGeometry::Make(const Polygon& polygon)
{
    auto geometry = std::make_shared<ShapeGeometry>();
    geometry->polygon = polygon;
    const auto before = [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    geometry->sorted = polygon;
    std::sort(geometry->sorted.begin(), geometry->sorted.end(), before);
    for (const Point& p : polygon)
        geometry->reflected.push_back(-p);
    std::sort(geometry->reflected.begin(), geometry->reflected.end(), before);
    geometry->box = Box::Of(polygon.data(), static_cast<int>(polygon.size()));
    double radius = 0.0;
    for (const Point& p : polygon)
        radius = std::max(radius, std::hypot(double(p.x), double(p.y)));
    // Rounded up so a circle of this radius holds every vertex: a vertex at (3, 4) gives 5, one at
    // (1, 1) gives 2.
    geometry->circumradius = static_cast<std::int64_t>(std::ceil(radius));
    return geometry;
}

void Shape::Vertex(int index, std::int32_t& x, std::int32_t& y) const
{
    const Polygon& polygon = geometry_->polygon;
    if (index < 0 || index >= static_cast<int>(polygon.size())) {
        // An index out of range gives the origin.
        x = y = 0;
        return;
    }
    x = static_cast<std::int32_t>(polygon[index].x);
    y = static_cast<std::int32_t>(polygon[index].y);
}

const std::shared_ptr<const ShapeGeometry>* Shape::GeometryOf(const iShape* shape)
{
    const auto* own = static_cast<const Shape*>(shape);
    return own != nullptr ? &own->geometry_ : nullptr;
}

} // namespace GAME::Nav
