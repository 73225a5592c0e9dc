#pragma once

#include <cstdint>

namespace GAME {

// A convex polygon in mesh units around its reference point, vertices clockwise (Y up). Shapes
// do not change once made, so any thread may read one; Release gives it back once nothing
// placed with it is still asked to be made (placed movers keep their own copy).
class iShape {
public:
    virtual int Size() const = 0;
    virtual void Vertex(int index, std::int32_t& x, std::int32_t& y) const = 0;
    virtual void Release() = 0;

protected:
    ~iShape() = default;
};

} // namespace GAME
