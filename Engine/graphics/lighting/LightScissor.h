#pragma once

#include "core/EngineApi.h"
#include "core/math/Rect.h"
#include "core/math/Vec3.h"
#include "graphics/Viewport.h"

namespace GAME {

class Camera;

// The screen rectangle (pixels of the target) outside of which a point light of that radius,
// centred at `centre` in camera space (depth along +z), lights nothing: the planes through the
// eye tangent to its sphere, grown by one unit, bound it. The whole viewport when the eye is in or
// near the sphere or the tangents cannot be found; the empty rectangle (0, 0, 0, 0) when the
// sphere lies wholly behind the eye. Stateless; any thread.
GAME_API Rect GetLightScissorRect(const Camera& camera, const Viewport& viewport, const Vec3& centre, float radius);

} // namespace GAME
