#pragma once

#include "NavGeometry.h"

#include "entities/pathing/library/iShape.h"

#include <memory>

namespace GAME::Nav {

// The geometry of a shape: a clockwise, strictly convex polygon around its reference point.
// Never changes once made, so that threads share it.
struct ShapeGeometry {
    Polygon polygon;
    // The vertices sorted by x, then y, and those of the shape reflected through its reference
    // point, sorted the same way: what sweeps and forbidden regions of walls are made from.
    Polygon sorted;
    Polygon reflected;
    Box box;
    // The largest distance of a vertex from the reference point, rounded up.
    std::int64_t circumradius = 0;

    static std::shared_ptr<const ShapeGeometry> Make(const Polygon& polygon);
    bool SameAs(const ShapeGeometry& o) const { return polygon == o.polygon; }
};

// The library's shape object: a handle on shared geometry.
class Shape final : public iShape {
public:
    explicit Shape(std::shared_ptr<const ShapeGeometry> geometry) : geometry_(std::move(geometry)) {}

    int Size() const override { return static_cast<int>(geometry_->polygon.size()); }
    void Vertex(int index, std::int32_t& x, std::int32_t& y) const override;
    void Release() override { delete this; }

    const std::shared_ptr<const ShapeGeometry>& Geometry() const { return geometry_; }
    static const std::shared_ptr<const ShapeGeometry>* GeometryOf(const iShape* shape);

private:
    ~Shape() = default;
    std::shared_ptr<const ShapeGeometry> geometry_;
};

} // namespace GAME::Nav
