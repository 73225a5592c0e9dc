#pragma once

#include "core/EngineApi.h"

#include <cmath>

namespace GAME {

struct Coords;

// A unit rotation quaternion, scalar part w stored last. Plain value, any thread.
struct GAME_API Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    bool operator==(const Quaternion& o) const = default;

    // From the nine axis floats of a frame in stored order: X.x, X.y, X.z, Y.x, ... Z.z.
    static Quaternion FromRotation(const float m[9])
    {
        const float t = m[0] + m[4] + m[8] + 1.0f;
        if (t > 0.0001f) {
            const float s = std::sqrt(t);
            return {(m[5] - m[7]) / (2.0f * s), (m[6] - m[2]) / (2.0f * s), (m[1] - m[3]) / (2.0f * s), s / 2.0f};
        }
        if (m[0] > m[4] && m[0] > m[8]) {
            const float s = 2.0f * std::sqrt(m[0] + 1.0f - m[4] - m[8]);
            return {s / 4.0f, (m[3] + m[1]) / s, (m[6] + m[2]) / s, (m[5] - m[7]) / s};
        }
        // A tie of the x and y diagonal above z goes to y: the z branch would take the root of
        // (nearly) zero there.
        if (m[4] >= m[0] && m[4] > m[8]) {
            const float s = 2.0f * std::sqrt(m[4] + 1.0f - m[0] - m[8]);
            return {(m[3] + m[1]) / s, s / 4.0f, (m[7] + m[5]) / s, (m[6] - m[2]) / s};
        }
        const float s = 2.0f * std::sqrt(m[8] + 1.0f - m[0] - m[4]);
        return {(m[6] + m[2]) / s, (m[7] + m[5]) / s, s / 4.0f, (m[1] - m[3]) / s};
    }
    // The same from a frame's axes (defined in Coords.h).
    static Quaternion FromRotation(const Coords& coords);
};

static_assert(sizeof(Quaternion) == 16);

} // namespace GAME
