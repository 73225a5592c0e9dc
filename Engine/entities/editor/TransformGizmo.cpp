/*
 * Implements the move and rotate handle on top of camera projection. Mouse fractions become
 * viewport pixels, and the handle's arrows and circles are projected and picked by screen
 * distance. Hover and press both go through UpdateAxisSelection. A press that picks something
 * freezes the selection and records the start mouse and frame. Later moves call MoveAlongAxes or
 * RotateAboutAxis, which rebuild coords_ from that start on every call, so no error accumulates.
 * Render reads the same coords_, selection, grab point and angle.
 */
#include "entities/editor/TransformGizmo.h"

#include "core/Engine.h"
#include "core/math/Ray.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/Viewport.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/scene/Camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace GAME {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
// A projected axis shorter than this is seen end-on: its screen direction means nothing.
constexpr float kMinAxisPixels = 1.0f;
// Nearer to the eye than this along the view, a point has no place on a perspective screen.
constexpr float kMinDepth = 1e-4f;
// Radial directions turned further from the viewer than this are hidden.
constexpr float kFacing = 0.2f;
// Arrows pointing along the view are not drawn.
constexpr float kEndOnCosine = 1.0f - 0.0001f;
const Color kSelectedColour(1.0f, 1.0f, 0.0f, 1.0f);
const Color kGrey(0.5f, 0.5f, 0.5f, 1.0f);

// Axis 0 is x, 1 is y, and any other value is z.
const Vec3& Axis(const Coords& coords, int axis)
{
    return axis == 0 ? coords.xAxis : axis == 1 ? coords.yAxis : coords.zAxis;
}

// The two axes spanning the plane of the circle about `axis`, in the order first, second.
void CircleSpan(const Coords& coords, int axis, Vec3& first, Vec3& second)
{
    // For axis 0 the circle lies in the y-z plane, for 1 in z-x, and for 2 in x-y.
    first = Axis(coords, (axis + 1) % 3).Unit();
    second = Axis(coords, (axis + 2) % 3).Unit();
}

Vec3 CirclePoint(const Vec3& centre, float radius, const Vec3& first, const Vec3& second, int k)
{
    // 32 segments between the points at k * 2pi / 31: the last overlaps the first.
    const float angle = static_cast<float>(k) * kTwoPi / static_cast<float>(TransformGizmo::kCircleSegments - 1);
    return centre + (first * std::cos(angle) + second * std::sin(angle)) * radius;
}

Vec2 MousePixels(const Vec2& mouse, const Viewport& viewport)
{
    // Mouse fractions are scaled by the viewport size: (0.5, 0.25) in an 800 by 600 viewport is
    // pixel (400, 150).
    return {mouse.x * static_cast<float>(viewport.GetWidth()), mouse.y * static_cast<float>(viewport.GetHeight())};
}

// The point in viewport pixels; false behind a perspective camera or when it has no finite place.
bool ProjectToPixels(const Camera& camera, const Viewport& viewport, const Vec3& point, Vec2& pixels)
{
    if (camera.GetType() == CAMERA_PERSPECTIVE) {
        const Coords& eye = camera.GetCoords();
        // Only a perspective camera gets this depth test; an orthographic projection is accepted
        // whenever it is finite.
        if (Dot(point - eye.origin, eye.zAxis) <= kMinDepth)
            return false;
    }
    pixels = camera.Project(point, viewport);
    return std::isfinite(pixels.x) && std::isfinite(pixels.y);
}

float Dot2(const Vec2& a, const Vec2& b)
{
    return a.x * b.x + a.y * b.y;
}

// The parameter (clamped to [0, 1]) of the point of segment a-b nearest p, and its distance.
float DistanceToSegment(const Vec2& p, const Vec2& a, const Vec2& b, float& t)
{
    const Vec2 ab = b - a;
    const float lengthSquared = ab.LengthSquared();
    // A zero-length segment measures to its first end. For p (5, 5) and a segment from (0, 0) to
    // (10, 0), t is 0.5 and the distance is 5.
    t = lengthSquared > 0.0f ? std::clamp(Dot2(p - a, ab) / lengthSquared, 0.0f, 1.0f) : 0.0f;
    const Vec2 d = p - (a + ab * t);
    return std::sqrt(d.LengthSquared());
}

Ray RayThroughPixels(const Camera& camera, const Viewport& viewport, const Vec2& pixels)
{
    const Vec2 image(pixels.x / static_cast<float>(viewport.GetWidth()),
                     pixels.y / static_cast<float>(viewport.GetHeight()));
    return camera.GetRayThroughImagePoint(image, viewport);
}

} // namespace

void TransformGizmo::SetMode(Mode mode)
{
    mode_ = mode;
    // Changing mode drops any drag in progress but keeps the selection.
    dragging_ = false;
}

Vec3 TransformGizmo::SnapToGrid(const Vec3& p) const
{
    if (gridSpacing_.x == 0.0f || gridSpacing_.y == 0.0f || gridSpacing_.z == 0.0f)
        return p;
    Vec3 snapped;
    for (int i = 0; i < 3; ++i)
        snapped[i] = std::floor(p[i] / gridSpacing_[i] + 0.5f) * gridSpacing_[i];
    return snapped;
}

int TransformGizmo::GetSelectedAxis() const
{
    // In move mode several axes can be selected; this reports only the lowest.
    for (int axis = 0; axis < 3; ++axis) {
        if (selected_[static_cast<std::size_t>(axis)])
            return axis;
    }
    return -1;
}

float TransformGizmo::GetDistanceToCircle(const Camera& camera, const Viewport& viewport, int axis,
                                          const Vec2& mousePixels, Vec3& nearest) const
{
    Vec3 first, second;
    CircleSpan(coords_, axis, first, second);
    const Vec3 view = camera.GetCoords().zAxis;
    float best = Infinity;
    for (int k = 0; k < kCircleSegments; ++k) {
        const Vec3 a = CirclePoint(coords_.origin, size_, first, second, k);
        const Vec3 b = CirclePoint(coords_.origin, size_, first, second, k + 1);
        const Vec3 radial = (a + b) * 0.5f - coords_.origin;
        // Segments turned away from the viewer cannot be picked, matching the back halves that
        // Render leaves out.
        if (Dot(radial, view) > kFacing * radial.Length())
            continue;
        Vec2 pa, pb;
        if (!ProjectToPixels(camera, viewport, a, pa) || !ProjectToPixels(camera, viewport, b, pb))
            continue;
        float t = 0.0f;
        const float distance = DistanceToSegment(mousePixels, pa, pb, t);
        if (distance < best) {
            best = distance;
            // The nearest point is taken on the world chord at the screen parameter t.
            nearest = a + (b - a) * t;
        }
    }
    return best;
}

void TransformGizmo::UpdateAxisSelection(const Camera& camera, const Viewport& viewport, const Vec2& mouse)
{
    const Vec2 pixels = MousePixels(mouse, viewport);
    switch (mode_) {
    case MODE_MOVE: {
        // Selection is cleared first, so a handle whose origin cannot be projected leaves nothing
        // picked.
        selected_ = {};
        Vec2 origin;
        if (!ProjectToPixels(camera, viewport, coords_.origin, origin))
            return;
        for (int axis = 0; axis < 3; ++axis) {
            Vec2 tip;
            if (!ProjectToPixels(camera, viewport, coords_.origin + Axis(coords_, axis) * size_, tip))
                continue;
            if (std::sqrt((tip - origin).LengthSquared()) < kMinAxisPixels)
                continue;
            float t = 0.0f;
            selected_[static_cast<std::size_t>(axis)] = DistanceToSegment(pixels, origin, tip, t) < kPickPixels;
        }
        return;
    }
    case MODE_ROTATE: {
        selected_ = {};
        std::array<float, 3> distances{};
        std::array<Vec3, 3> nearest{};
        for (int axis = 0; axis < 3; ++axis)
            distances[static_cast<std::size_t>(axis)] =
                GetDistanceToCircle(camera, viewport, axis, pixels, nearest[static_cast<std::size_t>(axis)]);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const float d = distances[axis];
            // The comparisons are strict. A tie for nearest, such as 4, 4 and 12 pixels, picks no
            // circle, and circles that cannot be measured (infinity) never pass the kPickPixels
            // test.
            if (d < kPickPixels && d < distances[(axis + 1) % 3] && d < distances[(axis + 2) % 3]) {
                selected_[axis] = true;
                // Hover sets this too, but the pick made by the press sets the value the drag
                // measures against.
                grabPoint_ = nearest[axis];
            }
        }
        return;
    }
    default:
        return;
    }
}

bool TransformGizmo::HandleMouseButton(const Camera& camera, const Viewport& viewport, int button, int state,
                                       const Vec2& mouse)
{
    if (button != 0)
        return false;
    // Release is reported as handled even when no drag was running.
    if (state == 0) {
        dragging_ = false;
        return true;
    }
    if (state != 1)
        return false;
    UpdateAxisSelection(camera, viewport, mouse);
    if (GetSelectedAxis() < 0)
        return false;
    dragging_ = true;
    dragStartMouse_ = mouse;
    // Every later move of the drag is measured from this mouse position and frame.
    dragStartCoords_ = coords_;
    angle_ = 0.0f;
    return true;
}

bool TransformGizmo::HandleMouseMove(const Camera& camera, const Viewport& viewport, const Vec2& mouse)
{
    // While dragging, the selection is not updated, so the axes picked at the press stay picked
    // until release.
    if (!dragging_) {
        UpdateAxisSelection(camera, viewport, mouse);
        return GetSelectedAxis() >= 0;
    }
    if (mode_ == MODE_MOVE)
        MoveAlongAxes(camera, viewport, mouse);
    else if (mode_ == MODE_ROTATE)
        RotateAboutAxis(camera, viewport, mouse);
    // Modes other than move and rotate still report a drag move as handled.
    return true;
}

void TransformGizmo::MoveAlongAxes(const Camera& camera, const Viewport& viewport, const Vec2& mouse)
{
    // Starting again from the frame at the press makes each move absolute; if the origin cannot be
    // projected, the frame stays at its start.
    coords_ = dragStartCoords_;
    const Vec3 start = dragStartCoords_.origin;
    Vec2 origin;
    if (!ProjectToPixels(camera, viewport, start, origin))
        return;
    // Only the part of the pixel travel along each axis's screen direction counts. If the x arrow
    // points right on screen, a travel of (30, 40) moves along x as far as a 30-pixel slide to the
    // right.
    const Vec2 travel = MousePixels(mouse, viewport) - MousePixels(dragStartMouse_, viewport);
    Vec3 moved = start;
    for (int axis = 0; axis < 3; ++axis) {
        if (!selected_[static_cast<std::size_t>(axis)])
            continue;
        const Vec3& direction = Axis(dragStartCoords_, axis);
        Vec2 tip;
        if (!ProjectToPixels(camera, viewport, start + direction * size_, tip))
            continue;
        const Vec2 onScreen = tip - origin;
        const float length = std::sqrt(onScreen.LengthSquared());
        if (length < kMinAxisPixels)
            continue;
        const Vec2 unit = onScreen * (1.0f / length);
        // The ray passes through the point on the axis's screen line that the mouse reaches when
        // its travel is projected onto that line.
        const Ray ray = RayThroughPixels(camera, viewport, origin + unit * Dot2(travel, unit));
        // The point of the axis line nearest the ray (closest points of two lines).
        const Vec3 w = start - ray.origin;
        const float a = Dot(direction, direction);
        const float b = Dot(direction, ray.direction);
        const float c = Dot(ray.direction, ray.direction);
        const float d = Dot(direction, w);
        const float e = Dot(ray.direction, w);
        const float denominator = a * c - b * b;
        // The denominator equals a times c times the squared sine of the angle between the lines,
        // so this rejects lines within about 0.001 radians of parallel.
        if (!(denominator > 1e-6f * a * c))
            continue; // the ray runs along the axis
        const float s = (b * e - c * d) / denominator;
        if (std::isfinite(s))
            moved += direction * s;
    }
    // Snapping applies to all three coordinates of the sum, so the frame can leave the picked
    // axes: with spacing 1 and only x picked, a start y of 0.3 snaps to 0.
    moved = SnapToGrid(moved);
    if (moved.IsFinite())
        coords_.origin = moved;
}

void TransformGizmo::RotateAboutAxis(const Camera& camera, const Viewport& viewport, const Vec2& mouse)
{
    const int selected = GetSelectedAxis();
    if (selected < 0)
        return;
    const Vec3 centre = dragStartCoords_.origin;
    // The turn is applied about own, the unflipped axis; the flipped copy only serves to measure
    // the drag.
    const Vec3 own = Axis(dragStartCoords_, selected).Unit();
    // Seen from behind its plane, the circle turns the other way on screen.
    Vec3 axis = own;
    if (Dot(axis, camera.GetCoords().origin - centre) < 0.0f)
        axis = -axis;
    const Ray ray = RayThroughPixels(camera, viewport, MousePixels(mouse, viewport));
    const float across = Dot(ray.direction, axis);
    if (std::fabs(across) < 1e-6f)
        return; // the ray runs in the circle's plane
    // Ray parameter where the ray meets the plane through the centre, normal to the axis.
    const float t = Dot(centre - ray.origin, axis) / across;
    // A perspective ray meets the plane behind the eye: that point has no place on the screen.
    if (!std::isfinite(t) || (camera.GetType() == CAMERA_PERSPECTIVE && t <= 0.0f))
        return;
    const Vec3 hit = ray.GetPoint(t);
    const Vec3 tangent = Cross(axis, grabPoint_ - centre).Unit();
    if (!tangent.IsFinite())
        return;
    // Signed travel of the ray's hit along the circle's tangent at the grab point, at 100 degrees
    // per world unit by default: 0.1 units gives 10 degrees, about 0.1745 radians. The angle is
    // measured from the press, not added to the previous one.
    const float angle = Dot(hit - grabPoint_, tangent) * degreesPerUnit_ * kRadiansPerDegree;
    if (!std::isfinite(angle))
        return;
    angle_ = angle;
    // Only the three axes are turned; the origin stays where it was at the press.
    const Coords turn = Coords::Rotation(own, angle_);
    coords_ = dragStartCoords_;
    coords_.xAxis = turn.TransformVector(dragStartCoords_.xAxis);
    coords_.yAxis = turn.TransformVector(dragStartCoords_.yAxis);
    coords_.zAxis = turn.TransformVector(dragStartCoords_.zAxis);
}

Color TransformGizmo::GetAxisColor(int axis) const
{
    // Selected axes draw yellow; otherwise x is red, y green and z blue.
    if (selected_[static_cast<std::size_t>(axis)])
        return kSelectedColour;
    return Color(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, 1.0f);
}

void TransformGizmo::RenderArrow(GraphicsPrimitiveDrawer& drawer, const Vec3& base, const Vec3& tip, const Vec3& view)
{
    const Vec3 shaft = tip - base;
    const float length = shaft.Length();
    if (!(length > 0.0f))
        return;
    const Vec3 direction = shaft * (1.0f / length);
    // Within about 0.8 degrees of the view direction, the cross product below would be close to
    // zero.
    if (std::fabs(Dot(direction, view.Unit())) > kEndOnCosine)
        return;
    const Vec3 side = Cross(direction, view).Unit();
    // The two barbs of the head run from the tip to a point 10 percent of the length back and 5
    // percent to either side, across the view.
    const Vec3 back = tip - direction * (0.1f * length);
    drawer.Begin(GraphicsPrimitiveDrawer::LINES);
    drawer.SetVertex(base);
    drawer.SetVertex(tip);
    drawer.SetVertex(tip);
    drawer.SetVertex(back + side * (0.05f * length));
    drawer.SetVertex(tip);
    drawer.SetVertex(back - side * (0.05f * length));
    drawer.End();
}

void TransformGizmo::RenderCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius,
                                  const Vec3& first, const Vec3& second)
{
    drawer.Begin(GraphicsPrimitiveDrawer::LINES);
    for (int k = 0; k < kCircleSegments; ++k) {
        // Endpoints are sent in pairs as separate lines; the 32nd segment repeats the first.
        drawer.SetVertex(CirclePoint(centre, radius, first, second, k));
        drawer.SetVertex(CirclePoint(centre, radius, first, second, k + 1));
    }
    drawer.End();
}

void TransformGizmo::RenderCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius,
                                  const Vec3& first, const Vec3& second, const Vec3& view)
{
    drawer.Begin(GraphicsPrimitiveDrawer::LINES);
    for (int k = 0; k < kCircleSegments; ++k) {
        const Vec3 a = CirclePoint(centre, radius, first, second, k);
        const Vec3 b = CirclePoint(centre, radius, first, second, k + 1);
        const Vec3 radial = (a + b) * 0.5f - centre;
        if (Dot(radial, view) > kFacing * radial.Length())
            continue;
        drawer.SetVertex(a);
        drawer.SetVertex(b);
    }
    drawer.End();
}

void TransformGizmo::RenderRotateDrag(GraphicsPrimitiveDrawer& drawer, const Vec3& view) const
{
    const int selected = GetSelectedAxis();
    if (selected < 0)
        return;
    const Vec3 centre = coords_.origin;
    // Turning about an axis leaves that axis unchanged, so coords_ gives the same axis as the
    // frame at the drag's start.
    const Vec3 axis = Axis(coords_, selected).Unit();
    const Vec3 radius = grabPoint_ - centre;
    // At the press the angle is 0, so no fan is drawn until the drag turns.
    if (angle_ != 0.0f) {
        Color fan(selected == 0 ? 1.0f : 0.0f, selected == 1 ? 1.0f : 0.0f, selected == 2 ? 1.0f : 0.0f, 0.25f);
        drawer.SetColor(fan);
        // One triangle per 2 pi / 32 of turn or less: 0.5 radians divided by about 0.196 gives
        // 2.55, so 3 triangles. The loop draws at most 128.
        const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(angle_) / (kTwoPi / kCircleSegments))));
        drawer.Begin(GraphicsPrimitiveDrawer::TRIANGLES);
        for (int k = 0; k < steps && k < kCircleSegments * 4; ++k) {
            const float a0 = angle_ * static_cast<float>(k) / static_cast<float>(steps);
            const float a1 = angle_ * static_cast<float>(k + 1) / static_cast<float>(steps);
            drawer.SetVertex(centre);
            drawer.SetVertex(centre + Coords::Rotation(axis, a0).TransformVector(radius));
            drawer.SetVertex(centre + Coords::Rotation(axis, a1).TransformVector(radius));
        }
        drawer.End();
    }
    const Vec3 tangent = Cross(axis, radius).Unit();
    if (!tangent.IsFinite())
        return;
    const Vec3 reach = tangent * (size_ * 0.5f);
    // The arrow in the direction of a positive turn lights up for an angle of zero or more, and
    // the other for a negative angle; the unlit arrow is grey.
    drawer.SetColor(angle_ >= 0.0f ? kSelectedColour : kGrey);
    RenderArrow(drawer, grabPoint_, grabPoint_ + reach, view);
    drawer.SetColor(angle_ < 0.0f ? kSelectedColour : kGrey);
    RenderArrow(drawer, grabPoint_, grabPoint_ - reach, view);
}

void TransformGizmo::Render(GraphicsCanvas& canvas, const Camera& camera, const Viewport& viewport) const
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    if (graphics == nullptr)
        return;
    GraphicsPrimitiveDrawer drawer(canvas);
    drawer.SetShader(graphics->GetBasicShader());
    drawer.SetCamera(nullptr, camera, viewport);
    const Vec3 view = camera.GetCoords().zAxis;
    const Vec3& centre = coords_.origin;

    if (mode_ == MODE_MOVE) {
        for (int axis = 0; axis < 3; ++axis) {
            drawer.SetColor(GetAxisColor(axis));
            RenderArrow(drawer, centre, centre + Axis(coords_, axis) * size_, view);
        }
        return;
    }
    if (mode_ != MODE_ROTATE)
        return;
    // Rotate mode draws grey half-length axis lines and a whole grey circle in the camera's image
    // plane, then the three coloured circles with their back halves culled, then the drag overlay.
    drawer.SetColor(kGrey);
    drawer.Begin(GraphicsPrimitiveDrawer::LINES);
    for (int axis = 0; axis < 3; ++axis) {
        drawer.SetVertex(centre);
        drawer.SetVertex(centre + Axis(coords_, axis) * (size_ * 0.5f));
    }
    drawer.End();
    RenderCircle(drawer, centre, size_, camera.GetCoords().xAxis.Unit(), camera.GetCoords().yAxis.Unit());
    for (int axis = 0; axis < 3; ++axis) {
        Vec3 first, second;
        CircleSpan(coords_, axis, first, second);
        drawer.SetColor(GetAxisColor(axis));
        RenderCircle(drawer, centre, size_, first, second, view);
    }
    RenderRotateDrag(drawer, view);
}

} // namespace GAME
