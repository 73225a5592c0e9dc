#pragma once

#include "core/math/Vec2.h"
#include "terrain/water/ControlPoint.h"

#include <cmath>

namespace GAME {

// The cubic Bezier curve of a water curve's segment in the X-Z plane: from the first control
// point through its outgoing handle and the second point's incoming handle to the second point.
// Plain value, any thread.
struct WaterBezier {
    Vec2 p0, p1, p2, p3;

    static WaterBezier Between(const ControlPoint& a, const ControlPoint& b)
    {
        return {a.position, a.position + a.tangent, b.position - b.tangent, b.position};
    }

    // Also defined beyond 0..1, where the curve runs on.
    Vec2 Evaluate(float t) const
    {
        const float s = 1.0f - t;
        return p0 * (s * s * s) + (p1 * s + p2 * t) * (3.0f * s * t) + p3 * (t * t * t);
    }
    // The length of the polyline through the points at t = k / steps, k = 0..steps; 0 for no
    // steps.
    float Length(unsigned int steps) const
    {
        float length = 0.0f;
        Vec2 previous = p0;
        for (unsigned int k = 1; k <= steps; ++k) {
            const Vec2 point = Evaluate(float(k) / float(steps));
            length += std::sqrt((point - previous).LengthSquared());
            previous = point;
        }
        return length;
    }
};

} // namespace GAME
