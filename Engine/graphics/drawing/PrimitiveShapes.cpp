/*
 * Turns boxes, circles, arrows and oriented quads into line or triangle vertices for a
 * GraphicsPrimitiveDrawer, each shape in a Begin/End run of its own, so the drawer's batching
 * decides when anything reaches the device. Both box types go through their eight corners and
 * share the edge and face index tables below. Position offsets, shader and camera come from the
 * drawer's state at the time of the call.
 */
#include "graphics/drawing/PrimitiveShapes.h"

#include "graphics/drawing/GraphicsPrimitiveDrawer.h"

#include <cmath>

namespace GAME {

namespace {

constexpr float kTwoPi = 6.28318530718f;

// Pairs of corner indices: 0 to 3 and 4 to 7 each close a loop and i joins i + 4, giving 24
// vertices per box.
constexpr int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Two triangles per face over the same corner numbering, 36 vertices per box.
constexpr int kBoxTriangles[12][3] = {{0, 1, 2}, {2, 3, 0}, {4, 5, 6}, {6, 7, 4}, {0, 4, 5}, {5, 1, 0},
                                      {1, 5, 6}, {6, 2, 1}, {3, 2, 6}, {6, 7, 3}, {0, 3, 7}, {7, 4, 0}};

void WireframeCorners(GraphicsPrimitiveDrawer& drawer, const Vec3 (&corners)[8])
{
    drawer.Begin(GraphicsPrimitiveDrawer::LINES);
    for (const auto& edge : kBoxEdges) {
        drawer.SetVertex(corners[edge[0]]);
        drawer.SetVertex(corners[edge[1]]);
    }
    drawer.End();
}

void SolidCorners(GraphicsPrimitiveDrawer& drawer, const Vec3 (&corners)[8])
{
    drawer.Begin(GraphicsPrimitiveDrawer::TRIANGLES);
    for (const auto& triangle : kBoxTriangles) {
        for (int corner : triangle)
            drawer.SetVertex(corners[corner]);
    }
    drawer.End();
}

// Angle 0 lies at centre + (radius, 0, 0) and a quarter turn at centre + (0, 0, radius); y is
// kept, so the circle is flat in x and z.
Vec3 CirclePoint(const Vec3& centre, float radius, float angle)
{
    return {centre.x + radius * std::cos(angle), centre.y, centre.z + radius * std::sin(angle)};
}

} // namespace

void DrawWireframeBox(GraphicsPrimitiveDrawer& drawer, const ABBox& box)
{
    Vec3 corners[8];
    box.GetCorners(corners);
    WireframeCorners(drawer, corners);
}

void DrawWireframeBox(GraphicsPrimitiveDrawer& drawer, const OBBox& box)
{
    Vec3 corners[8];
    box.GetCorners(corners);
    WireframeCorners(drawer, corners);
}

void DrawSolidBox(GraphicsPrimitiveDrawer& drawer, const ABBox& box)
{
    Vec3 corners[8];
    box.GetCorners(corners);
    SolidCorners(drawer, corners);
}

void DrawSolidBox(GraphicsPrimitiveDrawer& drawer, const OBBox& box)
{
    Vec3 corners[8];
    box.GetCorners(corners);
    SolidCorners(drawer, corners);
}

void DrawWireframeCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned int segments)
{
    // One segment would divide the turn by zero steps.
    if (segments < 2)
        return;
    // With segments 5 the step is a quarter turn and the lines run 0 to 90, ..., 270 to 360 and
    // 360 to 450 degrees.
    const float step = kTwoPi / static_cast<float>(segments - 1);
    drawer.Begin(GraphicsPrimitiveDrawer::LINES);
    // Two vertices a line, so past 500 segments the run exceeds kMaxVertices and the drawer drops
    // the rest.
    for (unsigned int i = 0; i < segments; ++i) {
        drawer.SetVertex(CirclePoint(centre, radius, static_cast<float>(i) * step));
        drawer.SetVertex(CirclePoint(centre, radius, static_cast<float>(i + 1) * step));
    }
    drawer.End();
}

void DrawSolidCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned int segments)
{
    if (segments < 2)
        return;
    const float step = kTwoPi / static_cast<float>(segments - 1);
    drawer.Begin(GraphicsPrimitiveDrawer::TRIANGLES);
    // With segments 5 this is four quarter-turn slices sharing the centre; past 334 segments the
    // run exceeds kMaxVertices.
    for (unsigned int i = 0; i + 1 < segments; ++i) {
        drawer.SetVertex(centre);
        drawer.SetVertex(CirclePoint(centre, radius, static_cast<float>(i) * step));
        drawer.SetVertex(CirclePoint(centre, radius, static_cast<float>(i + 1) * step));
    }
    drawer.End();
}

void DrawArrow(GraphicsPrimitiveDrawer& drawer, const Vec3& from, const Vec3& to, const Color& fill,
               const Color& outline, Vec3 normal)
{
    // The head is a fifth of the arrow, from the tip back along the shaft.
    const Vec3 back = (from - to) * 0.2f;
    // Zero when the arrow has no length or the normal is zero or runs along the arrow; Unit below
    // would then have no direction.
    const Vec3 across = Cross(normal, back);
    if (across.LengthSquared() == 0.0f || !across.IsFinite())
        return;
    // Fixed lengths, not scaled by the arrow: the shaft's base and the head are each one unit
    // across, and the head sits 0.1 along the normal.
    const Vec3 w = across.Unit() * 0.5f;
    const Vec3 lift = normal.Unit() * 0.1f;

    // Colour is baked into vertices, so switching between fill and outline before each Begin
    // flushes nothing.
    const auto lines = [&](std::initializer_list<Vec3> points) {
        drawer.SetColor(outline);
        drawer.Begin(GraphicsPrimitiveDrawer::LINES);
        for (const Vec3& point : points)
            drawer.SetVertex(point);
        drawer.End();
    };
    const auto triangle = [&](const Vec3& a, const Vec3& b, const Vec3& c) {
        drawer.SetColor(fill);
        drawer.Begin(GraphicsPrimitiveDrawer::TRIANGLES);
        drawer.SetVertex(a);
        drawer.SetVertex(b);
        drawer.SetVertex(c);
        drawer.End();
    };
    triangle(from - w, from + w, to);
    lines({from - w, from + w, from - w, to, from + w, to});
    const Vec3 tip = to + lift;
    const Vec3 left = to + back - w + lift;
    const Vec3 right = to + back + w + lift;
    triangle(tip, left, right);
    lines({tip, right, tip, left, left, right});
}

void Draw2DOrientedQuad(GraphicsPrimitiveDrawer& drawer, const Vec2& centre, const Vec2& toward, const Vec2& size)
{
    const Vec2 facing = toward - centre;
    if (facing.LengthSquared() == 0.0f)
        return;
    // Example: centre (0, 0), toward (0, 10), size (4, 2) gives f (0, 1), s (-2, 0) and corners
    // (-2, 1), (2, 1), (2, -1), (-2, -1).
    const Vec2 f = facing.Unit() * (size.y * 0.5f);
    const Vec2 side = Vec2(-f.y, f.x);
    // The side is zero only when size.y is 0, where Unit would have no direction.
    const Vec2 s = side.LengthSquared() > 0.0f ? side.Unit() * (size.x * 0.5f) : Vec2();
    const Vec2 p1 = centre + f + s;
    const Vec2 p2 = centre + f - s;
    const Vec2 p3 = centre - f - s;
    const Vec2 p4 = centre - f + s;
    // The texture coordinate is taken at SetVertex, so it is set before each point.
    const auto corner = [&](const Vec2& point, float u, float v) {
        drawer.SetTexCoord(Vec2(u, v));
        drawer.SetVertex(point);
    };
    // Two triangles sharing the diagonal p2 to p4; v is 0 at the facing end.
    drawer.Begin(GraphicsPrimitiveDrawer::TRIANGLES);
    corner(p1, 1.0f, 0.0f);
    corner(p2, 0.0f, 0.0f);
    corner(p4, 1.0f, 1.0f);
    corner(p2, 0.0f, 0.0f);
    corner(p3, 0.0f, 1.0f);
    corner(p4, 1.0f, 1.0f);
    drawer.End();
}

} // namespace GAME
