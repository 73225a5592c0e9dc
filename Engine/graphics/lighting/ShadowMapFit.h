#pragma once

#include "core/EngineApi.h"
#include "core/math/Mat4.h"
#include "core/math/Vec3.h"

#include <span>

namespace GAME {

// The fits of a directional shadow map: each takes the corner points of the volume whose
// casters the map must hold (scene space), the camera's origin and view direction, and the
// direction the light shines in (unit vectors), and makes the light's view-projection matrix.
// Every point given comes out with x and y in [-1, 1] and depth z in [0, 1] after the divide by
// w, depth growing away from the light. The results are always finite: a fit returns false,
// leaving the matrix alone, only when it has no points or a point is not finite. Stateless; any
// thread.

// A box around the points in a frame looking along the light.
GAME_API bool FitOrthographicShadow(std::span<const Vec3> points, const Vec3& lightDirection, Mat4& out);

// A perspective in the light's plane along the view direction made perpendicular to the light,
// so that texels near the camera are smaller. A view (nearly) parallel to the light falls back
// to the orthographic fit.
GAME_API bool FitLightSpacePerspectiveShadow(std::span<const Vec3> points, const Vec3& cameraOrigin,
                                             const Vec3& viewDirection, const Vec3& lightDirection, Mat4& out);

// A trapezoid around the view's projection in the light's plane, whose focus region at
// `focusDistance` along the view takes 80 percent of the map's depth; `eta`, when given,
// receives the trapezoid's parameter. A view (nearly) parallel to the light falls back to the
// orthographic fit.
GAME_API bool FitTrapezoidShadow(std::span<const Vec3> points, const Vec3& cameraOrigin, const Vec3& viewDirection,
                                 const Vec3& lightDirection, float focusDistance, Mat4& out, float* eta = nullptr);

// Maps clip space to shadow-map coordinates: x and y from [-1, 1] to [0, 1] (y downwards),
// depth unchanged.
GAME_API Mat4 ShadowClipToTexture();

} // namespace GAME
