#include "graphics/lighting/ShadowMapFit.h"

#include "core/math/Coords.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {

namespace {

// Below this sine of the angle between view and light the light-space perspective has no
// direction to work along.
constexpr float kMinSinGamma = 0.01f;
// How far, relative to the points' distance from the origin, the bounds are pushed out: more
// than the rounding of a matrix through them on those points, in whatever order a compiler
// evaluates it.
constexpr float kRoundingMargin = 32.0f * std::numeric_limits<float>::epsilon();

struct Bounds {
    Vec3 min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
             std::numeric_limits<float>::infinity()};
    Vec3 max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity()};

    void Add(const Vec3& p)
    {
        min = Min(min, p);
        max = Max(max, p);
    }
    // No extent below a small one relative to the values, so that nothing divides by zero.
    void Widen()
    {
        for (int axis = 0; axis < 3; ++axis) {
            const float least = 1e-4f * std::max({1.0f, std::fabs(min[axis]), std::fabs(max[axis])});
            if (max[axis] - min[axis] < least) {
                const float middle = 0.5f * (min[axis] + max[axis]);
                min[axis] = middle - 0.5f * least;
                max[axis] = middle + 0.5f * least;
            }
        }
    }
    // A thin axis (a volume seen edge-on) is otherwise lost in that rounding: its points would
    // land just off the map.
    void Pad(float reach)
    {
        const float pad = kRoundingMargin * reach;
        min = min - Vec3(pad, pad, pad);
        max = max + Vec3(pad, pad, pad);
    }
    Vec3 Size() const { return max - min; }
};

// The largest distance of a point from the origin.
float Reach(std::span<const Vec3> points)
{
    float reach = 0.0f;
    for (const Vec3& p : points)
        reach = std::max(reach, p.Length());
    return reach;
}

bool AllFinite(std::span<const Vec3> points)
{
    return !points.empty() && std::all_of(points.begin(), points.end(), [](const Vec3& p) { return p.IsFinite(); });
}

bool IsFinite(const Mat4& m)
{
    return std::all_of(std::begin(m.m), std::end(m.m), [](float x) { return std::isfinite(x); });
}

// A unit vector perpendicular to a unit vector.
Vec3 AnyPerpendicular(const Vec3& v)
{
    const Vec3 other = std::fabs(v.x) < 0.9f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
    return Cross(v, other).Unit();
}

// A point taken through a matrix, divided by its w.
Vec3 Project(const Mat4& m, const Vec3& p)
{
    float out[4];
    for (int row = 0; row < 4; ++row)
        out[row] = m.At(row, 0) * p.x + m.At(row, 1) * p.y + m.At(row, 2) * p.z + m.At(row, 3);
    return Vec3(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

// The perspective fits share their end: a frame at the projection centre looking along `forward`
// with y towards the light, a perspective along forward with near n and far f, then the points'
// bounds through both scaled so that x gives the map's first coordinate, the forward distance its
// second, and the height towards the light its depth.
bool FinishPerspective(std::span<const Vec3> points, const Coords& frame, float n, float f, Mat4& out)
{
    const Mat4 view = Mat4::FromCoords(frame.Inverse());
    Mat4 perspective;
    perspective.At(0, 0) = -1.0f;
    perspective.At(1, 1) = 1.0f;
    perspective.At(2, 2) = (f + n) / (f - n);
    perspective.At(2, 3) = -2.0f * f * n / (f - n);
    perspective.At(3, 2) = 1.0f;
    perspective.At(3, 3) = 0.0f;
    const Mat4 projected = perspective * view;
    Bounds bounds;
    float reach = 0.0f;
    for (const Vec3& p : points) {
        const Vec3 q = Project(projected, p);
        bounds.Add(q);
        reach = std::max(reach, q.Length());
    }
    bounds.Widen();
    bounds.Pad(reach);
    const Vec3 size = bounds.Size();
    Mat4 scale;
    scale.At(0, 0) = 2.0f / size.x;
    scale.At(0, 3) = -(bounds.min.x + bounds.max.x) / size.x;
    scale.At(1, 1) = 0.0f;
    scale.At(1, 2) = 2.0f / size.z;
    scale.At(1, 3) = -(bounds.min.z + bounds.max.z) / size.z;
    scale.At(2, 1) = -1.0f / size.y;
    scale.At(2, 2) = 0.0f;
    scale.At(2, 3) = bounds.max.y / size.y;
    const Mat4 fitted = scale * projected;
    if (!IsFinite(fitted))
        return false;
    out = fitted;
    return true;
}

// The frame of the perspective fits, at `at` looking along forward (perpendicular to the light)
// with y pointing towards the light.
Coords PerspectiveFrame(const Vec3& at, const Vec3& forward, const Vec3& lightDirection)
{
    return Coords::LookInDirection(at, forward, -lightDirection);
}

// The view direction made perpendicular to the light, and the sine of the angle between the two;
// false when they are (nearly) parallel.
bool ForwardInLightPlane(const Vec3& viewDirection, const Vec3& lightDirection, Vec3& forward, float& sinGamma)
{
    const float cosGamma = std::clamp(Dot(viewDirection, lightDirection), -1.0f, 1.0f);
    sinGamma = std::sqrt(1.0f - cosGamma * cosGamma);
    if (!(sinGamma >= kMinSinGamma))
        return false;
    forward = Cross(lightDirection, Cross(viewDirection, lightDirection)).Unit();
    return forward.IsFinite();
}

// What both perspective fits start from: the view direction in the light's plane, the sine of
// the angle between view and light, and the corners' bounds (widened) in the frame at the camera.
struct LightPlaneView {
    Vec3 forward;
    float sinGamma = 0.0f;
    Bounds bounds;
};

// False when the view runs (nearly) along the light: the fits fall back to the orthographic one.
bool MeasureInLightPlane(std::span<const Vec3> points, const Vec3& cameraOrigin, const Vec3& viewDirection,
                         const Vec3& lightDirection, LightPlaneView& view)
{
    if (!viewDirection.IsFinite() || !ForwardInLightPlane(viewDirection, lightDirection, view.forward, view.sinGamma))
        return false;
    const Coords toFrame = PerspectiveFrame(cameraOrigin, view.forward, lightDirection).Inverse();
    for (const Vec3& p : points)
        view.bounds.Add(toFrame.TransformPoint(p));
    view.bounds.Widen();
    return true;
}

} // namespace

bool FitOrthographicShadow(std::span<const Vec3> points, const Vec3& lightDirection, Mat4& out)
{
    const Vec3 l = lightDirection.Unit();
    if (!AllFinite(points) || !l.IsFinite())
        return false;
    Coords frame = Coords::LookInDirection(Vec3(), l, AnyPerpendicular(l));
    const Coords toFrame = frame.Inverse();
    Bounds bounds;
    for (const Vec3& p : points)
        bounds.Add(toFrame.TransformPoint(p));
    bounds.Widen();
    bounds.Pad(Reach(points));
    const Vec3 centre = (bounds.min + bounds.max) * 0.5f;
    frame.origin = frame.TransformPoint(Vec3(centre.x, centre.y, bounds.min.z));
    const Vec3 size = bounds.Size();
    Mat4 projection;
    projection.At(0, 0) = -2.0f / size.x;
    projection.At(1, 1) = 2.0f / size.y;
    projection.At(2, 2) = 1.0f / size.z;
    const Mat4 fitted = projection * Mat4::FromCoords(frame.Inverse());
    if (!IsFinite(fitted))
        return false;
    out = fitted;
    return true;
}

bool FitLightSpacePerspectiveShadow(std::span<const Vec3> points, const Vec3& cameraOrigin,
                                    const Vec3& viewDirection, const Vec3& lightDirection, Mat4& out)
{
    const Vec3 l = lightDirection.Unit();
    const Vec3 v = viewDirection.Unit();
    if (!AllFinite(points) || !l.IsFinite() || !cameraOrigin.IsFinite())
        return false;
    LightPlaneView view;
    if (!MeasureInLightPlane(points, cameraOrigin, v, l, view))
        return FitOrthographicShadow(points, l, out);
    const Vec3& forward = view.forward;
    const float sinGamma = view.sinGamma;
    const Bounds& bounds = view.bounds;
    const float depth = std::fabs(bounds.max.z - bounds.min.z);
    const float z0 = 1.0f / sinGamma;
    const float n = (std::sqrt((depth * sinGamma + z0) * z0) + z0) / sinGamma;
    const float f = n + depth;
    // The projection centre stands back from the camera; when the volume reaches further back
    // than that (it runs towards the light behind the camera), it stands back further, so that
    // every point lies well in front of it and none is mirrored by the divide.
    float back = 10.0f * (n - 1.0f);
    if (bounds.min.z + back < 0.1f * n)
        back = n - bounds.min.z;
    const Coords frame = PerspectiveFrame(cameraOrigin - forward * back, forward, l);
    if (FinishPerspective(points, frame, n, f, out))
        return true;
    return FitOrthographicShadow(points, l, out);
}

bool FitTrapezoidShadow(std::span<const Vec3> points, const Vec3& cameraOrigin, const Vec3& viewDirection,
                        const Vec3& lightDirection, float focusDistance, Mat4& out, float* eta)
{
    const Vec3 l = lightDirection.Unit();
    const Vec3 v = viewDirection.Unit();
    if (!AllFinite(points) || !l.IsFinite() || !cameraOrigin.IsFinite())
        return false;
    LightPlaneView view;
    if (!MeasureInLightPlane(points, cameraOrigin, v, l, view))
        return FitOrthographicShadow(points, l, out);
    const Vec3& forward = view.forward;
    const float sinGamma = view.sinGamma;
    const Bounds& bounds = view.bounds;

    // The trapezoid's top edge lies at the nearest point along the view's projection in the
    // light's plane, its base at the farthest; the focus point, focusDistance along the view,
    // is to land at 80 percent of the map's depth (-0.6 of [-1, 1] from the far side).
    const float lambda = bounds.max.z - bounds.min.z;
    const float focus = std::clamp(focusDistance * sinGamma - bounds.min.z, 0.0f, lambda);
    const float denominator = 1.6f * lambda - 2.0f * focus;
    // Past the point where the rule has an answer the trapezoid becomes a rectangle: a far
    // projection centre.
    float distance = denominator > 1e-6f * lambda ? 0.4f * lambda * focus / denominator : 1e3f * lambda;
    distance = std::clamp(distance, 1e-3f * lambda, 1e3f * lambda);
    if (eta != nullptr)
        *eta = distance;
    const Coords frame = PerspectiveFrame(cameraOrigin + forward * (bounds.min.z - distance), forward, l);
    if (FinishPerspective(points, frame, distance, distance + lambda, out))
        return true;
    return FitOrthographicShadow(points, l, out);
}

Mat4 ShadowClipToTexture()
{
    Mat4 b;
    b.At(0, 0) = 0.5f;
    b.At(0, 3) = 0.5f;
    b.At(1, 1) = -0.5f;
    b.At(1, 3) = 0.5f;
    return b;
}

} // namespace GAME
