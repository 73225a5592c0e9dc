#pragma once

#include "core/EngineApi.h"
#include "core/math/MathUtil.h"

#include <cmath>

namespace GAME {

// Three floats: positions and directions everywhere. Plain value, any thread.
struct GAME_API Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // Multiplies by the reciprocal, as every caller expects.
    Vec3 operator/(float s) const { return *this * (1.0f / s); }
    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const
    {
        const float squared = LengthSquared();
        return squared == 0.0f ? 0.0f : std::sqrt(squared);
    }
    // The zero vector has no unit vector: its result is not finite, and callers never pass it.
    Vec3 Unit() const { return *this * (1.0f / Length()); }
    // The part of this vector along the unit vector u.
    Vec3 ProjectOnto(const Vec3& u) const { return u * (x * u.x + y * u.y + z * u.z); }

    // Index of the component of largest absolute value; x wins ties, then y.
    int GetDominantAxis() const
    {
        const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
        if (ax >= ay && ax >= az)
            return 0;
        return ay >= az ? 1 : 2;
    }

    // A unit vector perpendicular to this unit vector.
    Vec3 GetPerpendicular() const;

    Vec3 Abs() const { return {std::fabs(x), std::fabs(y), std::fabs(z)}; }
    bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

    // Reads "(x, y, z)" with any white space around the parts, in the C locale. Reading stops at
    // the first part that does not match; the components read so far are set and the others keep
    // their values.
    Vec3& Parse(const char* text);
};

static_assert(sizeof(Vec3) == 12);

inline Vec3 operator*(float s, const Vec3& v) { return v * s; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The names the camera, portal and gizmo code use.
inline float DotProduct(const Vec3& a, const Vec3& b) { return Dot(a, b); }
inline Vec3 CrossProduct(const Vec3& a, const Vec3& b) { return Cross(a, b); }

inline Vec3 Vec3::GetPerpendicular() const
{
    const Vec3 other = std::fabs(y) <= 1.0f - 0.0001f ? Vec3(0.0f, 1.0f, 0.0f) : Vec3(1.0f, 0.0f, 0.0f);
    return Cross(*this, other).Unit();
}

// Per component; ties take b's component.
inline Vec3 Min(const Vec3& a, const Vec3& b) { return {Min(a.x, b.x), Min(a.y, b.y), Min(a.z, b.z)}; }
inline Vec3 Max(const Vec3& a, const Vec3& b) { return {Max(a.x, b.x), Max(a.y, b.y), Max(a.z, b.z)}; }

inline Vec3 LerpVec3(const Vec3& a, const Vec3& b, float t) { return a * (1.0f - t) + b * t; }

} // namespace GAME
