#include "graphics/lighting/LightScissor.h"

#include "graphics/scene/Camera.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// The two points where lines through the origin touch the circle of radius r around (a, z) in
// one plane; false when the origin is on or in the circle.
bool TangentPoints(float a, float z, float r, float (&u)[2], float (&w)[2])
{
    const float d2 = a * a + z * z;
    const float r2 = r * r;
    if (!(d2 > r2))
        return false;
    const float t = std::sqrt(d2 - r2);
    const float along = 1.0f - r2 / d2;
    const float across = r * t / d2;
    // The centre scaled towards the origin, moved either way along the perpendicular (-z, a).
    u[0] = a * along - z * across;
    w[0] = z * along + a * across;
    u[1] = a * along + z * across;
    w[1] = z * along - a * across;
    return w[0] > 0.0f && w[1] > 0.0f;
}

} // namespace

Rect GetLightScissorRect(const Camera& camera, const Viewport& viewport, const Vec3& centre, float radius)
{
    const Rect whole = viewport.GetRect();
    const float r = radius + 1.0f;
    if (!centre.IsFinite() || !std::isfinite(r))
        return whole;
    if (centre.z < r + 1.0f)
        return centre.z >= -r ? whole : Rect();

    const float tanHalf = std::tan(camera.GetFOV() * 0.5f);
    const float aspect = viewport.GetAspectRatio() * camera.GetCameraAspect();
    float xs[2], xz[2], ys[2], yz[2];
    if (!TangentPoints(centre.x, centre.z, r, xs, xz) || !TangentPoints(centre.y, centre.z, r, ys, yz))
        return whole;
    float h[2], v[2];
    for (int i = 0; i < 2; ++i) {
        // Camera x runs towards the image's left and y up, the image's y down.
        h[i] = std::clamp(-xs[i] / (tanHalf * xz[i] * aspect), -1.0f, 1.0f);
        v[i] = std::clamp(-ys[i] / (tanHalf * yz[i]), -1.0f, 1.0f);
    }
    const float width = static_cast<float>(viewport.width);
    const float height = static_cast<float>(viewport.height);
    const float left = std::max((std::min(h[0], h[1]) + 1.0f) * width * 0.5f, 0.0f);
    const float right = std::min((std::max(h[0], h[1]) + 1.0f) * width * 0.5f, width);
    const float top = std::max((std::min(v[0], v[1]) + 1.0f) * height * 0.5f, 0.0f);
    const float bottom = std::min((std::max(v[0], v[1]) + 1.0f) * height * 0.5f, height);
    return Rect(whole.x + left, whole.y + top, right - left, bottom - top);
}

} // namespace GAME
