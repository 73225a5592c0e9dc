/*
 * Testing helpers for the math types. Printing for Vec2 and Vec3 lets failure messages show
 * values. The Near assertions compare components within an absolute tolerance. A seeded Mersenne
 * Twister source gives repeatable random scalars, directions, rotations and rigid frames for
 * property tests.
 */
#pragma once

#include "core/math/Coords.h"
#include "core/math/Quaternion.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>

namespace GAME {

// Printing for failure messages of the value types.
inline std::ostream& operator<<(std::ostream& out, const Vec2& v) { return out << '(' << v.x << ", " << v.y << ')'; }
// These are declared in namespace GAME, so argument-dependent lookup finds them for gtest's
// messages.
inline std::ostream& operator<<(std::ostream& out, const Vec3& v)
{
    return out << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}

namespace TestSupport {

inline ::testing::AssertionResult Near(const Vec3& a, const Vec3& b, float tolerance = 1e-5f)
{
    // The tolerance applies to each component, not to the distance. For example, differences of
    // 0.9e-5 on all three axes pass, though the distance is about 1.56e-5.
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not within " << tolerance << " of " << b;
}

inline ::testing::AssertionResult Near(const Coords& a, const Coords& b, float tolerance = 1e-5f)
{
    // Both frames' three axes and their origin are checked, and the first mismatch reports the
    // whole of both frames.
    for (const auto& [x, y] : {std::pair{a.xAxis, b.xAxis}, {a.yAxis, b.yAxis}, {a.zAxis, b.zAxis}, {a.origin, b.origin}})
        if (!Near(x, y, tolerance))
            return ::testing::AssertionFailure() << "frames differ: " << a.xAxis << a.yAxis << a.zAxis << a.origin
                                                 << " vs " << b.xAxis << b.yAxis << b.zAxis << b.origin;
    return ::testing::AssertionSuccess();
}

// Reproducible random values for property tests.
class RandomSource {
public:
    // A fixed default seed makes the same calls give the same values on every run.
    explicit RandomSource(unsigned seed = 12345) : engine_(seed) {}

    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(engine_); }
    // Both bounds are inclusive, whereas Uniform draws from [low, high).
    int Integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
    Vec3 InBox(float half) { return {Uniform(-half, half), Uniform(-half, half), Uniform(-half, half)}; }
    Vec3 UnitVector()
    {
        // This is rejection sampling. Points outside the unit ball are dropped, so the cube's
        // corners do not bias the directions. Points shorter than 0.1 are dropped, so normalising
        // does not blow up rounding.
        for (;;) {
            const Vec3 v = InBox(1.0f);
            const float length = v.Length();
            if (length > 0.1f && length <= 1.0f)
                return v * (1.0f / length);
        }
    }
    Quaternion UnitQuaternion()
    {
        // The same rejection is done in four dimensions, so the normalised quaternions are spread
        // evenly over rotations.
        for (;;) {
            const Quaternion q{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
            const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            if (length > 0.1f && length <= 1.0f)
                return {q.x / length, q.y / length, q.z / length, q.w / length};
        }
    }
    // A rigid frame: a random rotation and origin.
    Coords Frame(float originRange = 10.0f) { return Coords::FromQuaternion(InBox(originRange), UnitQuaternion()); }

private:
    // Every draw advances this state, so only the same seed with the same order of calls repeats a
    // sequence.
    std::mt19937 engine_;
};

} // namespace TestSupport
} // namespace GAME
