// Arbitrary points and segments through the triangulation builder: repeated, collinear and
// crossing ones, huge coordinates, NaN and infinity. Every triangle that comes out holds input
// indices only and turns counter-clockwise. The same graph triangulated keeping its crossings
// gives triangles over the builder's points only, crossings finite and on the segments' box.
//
// Input: a precision byte, a point count byte, then per point 5 bytes (int16 x, int16 y, a kind
// byte), then segments as pairs of point-number bytes. Coordinates are whole numbers times 1/16,
// 1 or 2^20, so the orientation check below is exact in 128-bit integers.
#include "terrain/mesh/TriangulationData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using GAME::TriangulationData;

constexpr std::size_t kMaxPoints = 64;
constexpr std::size_t kMaxSegments = 128;

std::int16_t ReadInt16(const std::uint8_t* p)
{
    return std::int16_t(std::uint16_t(p[0] | (p[1] << 8)));
}

float Coordinate(std::int16_t value, unsigned kind)
{
    switch (kind % 8) {
    case 0:
        return float(value) / 16.0f;
    case 1:
        return std::ldexp(float(value), 20);
    case 2:
        return kind >= 128 ? std::numeric_limits<float>::quiet_NaN() : float(value);
    case 3:
        return kind >= 128 ? std::numeric_limits<float>::infinity() : float(value);
    default:
        return float(value);
    }
}

// The coordinate in units of 1/16.
__int128 Fixed(float v)
{
    return __int128(std::ldexp(double(v), 4));
}

void Fail()
{
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    TriangulationData builder;
    TriangulationData keeping;
    // Steps of 0, 1/16 and 1 keep snapped positions on the 1/16 lattice.
    const double steps[3] = {0.0, 1.0 / 16.0, 1.0};
    builder.SetPrecision(steps[data[0] % 3]);
    keeping.SetPrecision(steps[data[0] % 3]);
    const std::size_t count = std::min<std::size_t>(data[1], kMaxPoints);
    std::size_t at = 2;
    std::vector<TriangulationData::Point> points;
    for (std::size_t i = 0; i < count && at + 5 <= size; ++i, at += 5) {
        TriangulationData::Point p;
        p.x = Coordinate(ReadInt16(data + at), data[at + 4]);
        p.y = Coordinate(ReadInt16(data + at + 2), data[at + 4] >> 3);
        p.height = float(i);
        points.push_back(p);
        builder.AddPoint(p);
        keeping.AddPoint(p);
    }
    if (points.empty())
        return 0;
    std::size_t segments = 0;
    for (; at + 2 <= size && segments < kMaxSegments; at += 2, ++segments) {
        const TriangulationData::Point& a = points[data[at] % points.size()];
        const TriangulationData::Point& b = points[data[at + 1] % points.size()];
        if ((data[at] & 0x80) != 0) {
            builder.ToggleSegment(a, b);
            keeping.ToggleSegment(a, b);
        } else {
            builder.AddSegment(a, b);
            keeping.AddSegment(a, b);
        }
    }

    bool finite = true;
    for (std::uint32_t i = 0; i < builder.GetNumPoints(); ++i)
        finite = finite && std::isfinite(builder.GetPoint(i).x) && std::isfinite(builder.GetPoint(i).y);
    const std::vector<TriangulationData::Triangle> triangles = builder.Triangulate();
    if (!finite && !triangles.empty())
        Fail();
    for (const TriangulationData::Triangle& t : triangles) {
        for (std::uint32_t index : t) {
            if (index >= builder.GetNumPoints())
                Fail();
        }
        const TriangulationData::Point a = builder.GetPoint(t[0]);
        const TriangulationData::Point b = builder.GetPoint(t[1]);
        const TriangulationData::Point c = builder.GetPoint(t[2]);
        const __int128 turn = (Fixed(b.x) - Fixed(a.x)) * (Fixed(c.y) - Fixed(a.y)) -
                              (Fixed(c.x) - Fixed(a.x)) * (Fixed(b.y) - Fixed(a.y));
        if (turn <= 0)
            Fail();
    }

    const std::size_t inputs = keeping.GetNumPoints();
    const std::vector<TriangulationData::Triangle> kept = keeping.TriangulateKeepingCrossings();
    if (!finite && (!kept.empty() || keeping.GetNumPoints() != inputs))
        Fail();
    float low = std::numeric_limits<float>::infinity();
    float high = -low;
    for (std::uint32_t i = 0; finite && i < inputs; ++i) {
        low = std::min({low, keeping.GetPoint(i).x, keeping.GetPoint(i).y});
        high = std::max({high, keeping.GetPoint(i).x, keeping.GetPoint(i).y});
    }
    for (std::uint32_t i = std::uint32_t(inputs); i < keeping.GetNumPoints(); ++i) {
        const TriangulationData::Point p = keeping.GetPoint(i);
        // A crossing lies on its segments, inside the box of all points (give or take rounding).
        const float slack = (high - low) * 1e-5f + 1.0f;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.height) || p.x < low - slack ||
            p.x > high + slack || p.y < low - slack || p.y > high + slack)
            Fail();
    }
    for (const TriangulationData::Triangle& t : kept) {
        for (std::uint32_t index : t) {
            if (index >= keeping.GetNumPoints())
                Fail();
        }
    }
    return 0;
}
