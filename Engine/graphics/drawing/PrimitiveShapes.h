#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Color.h"
#include "core/math/OBBox.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

namespace GAME {

class GraphicsPrimitiveDrawer;

// Shapes drawn through a primitive drawer, each in a Begin/End run of its own, in the drawer's
// current colour unless they take colours. Main thread, as the drawer.

// The twelve edges of the box's corners (ABBox::GetCorners order) as lines.
GAME_API void DrawWireframeBox(GraphicsPrimitiveDrawer& drawer, const ABBox& box);
GAME_API void DrawWireframeBox(GraphicsPrimitiveDrawer& drawer, const OBBox& box);
// The six faces as twelve triangles.
GAME_API void DrawSolidBox(GraphicsPrimitiveDrawer& drawer, const ABBox& box);
GAME_API void DrawSolidBox(GraphicsPrimitiveDrawer& drawer, const OBBox& box);
// A circle in the horizontal plane through the centre: `segments` lines over segments - 1
// steps (the last line repeats the first), or a fan of segments - 1 triangles. Fewer than two
// segments draw nothing.
GAME_API void DrawWireframeCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius,
                                  unsigned int segments);
GAME_API void DrawSolidCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius,
                              unsigned int segments);
// A flat arrow from `from` to the tip `to`, lying across `normal`: a filled shaft triangle and a
// head lifted a tenth along the normal, each outlined. The drawer's colour is left at the
// outline's. An arrow without length, or whose normal runs along it, draws nothing.
GAME_API void DrawArrow(GraphicsPrimitiveDrawer& drawer, const Vec3& from, const Vec3& to, const Color& fill,
                        const Color& outline, Vec3 normal);
// A textured quad of `size` (across, along) in the 2D plane, centred on `centre` and facing
// `toward`; the texture's top edge is at the facing end. The texture coordinate is left at
// (1, 1). A quad facing its own centre draws nothing.
GAME_API void Draw2DOrientedQuad(GraphicsPrimitiveDrawer& drawer, const Vec2& centre, const Vec2& toward,
                                 const Vec2& size);

} // namespace GAME
