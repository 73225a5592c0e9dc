#pragma once

#include "core/EngineApi.h"

#include <cmath>

namespace GAME {

// A 2D point or direction: water paths, hulls, path-finding outlines. Plain value, any thread.
struct GAME_API Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    Vec2 operator-() const { return {-x, -y}; }
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    Vec2& operator+=(const Vec2& o) { x += o.x; y += o.y; return *this; }
    Vec2& operator-=(const Vec2& o) { x -= o.x; y -= o.y; return *this; }
    Vec2& operator*=(float s) { x *= s; y *= s; return *this; }
    bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }

    float LengthSquared() const { return x * x + y * y; }
    // The zero vector has no unit vector: its result is not finite.
    Vec2 Unit() const { return *this * (1.0f / std::sqrt(x * x + y * y)); }
};

inline Vec2 operator*(float s, const Vec2& v) { return v * s; }
inline float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
// The z component of the 3D cross product: positive when b turns counter-clockwise from a.
inline float Cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }

static_assert(sizeof(Vec2) == 8);

} // namespace GAME
