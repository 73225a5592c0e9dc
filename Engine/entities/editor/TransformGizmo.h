#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Coords.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

#include <array>

namespace GAME {

class Camera;
class GraphicsCanvas;
class GraphicsPrimitiveDrawer;
struct Viewport;

// The editor's on-screen handle for moving and rotating a selected object's frame. In move mode
// it shows three axis arrows, picks every arrow within kPickPixels of the mouse and turns a drag
// into a move along the picked axes, snapped to the grid when all three spacings are set; in
// rotate mode it shows three axis circles, picks the one circle nearest the mouse and turns a
// drag along it into a turn about that axis. The tools feed it mouse events with the current
// camera and viewport (mouse positions as fractions of the viewport, 0 to 1) and read the frame
// back with GetCoords.
//
// What cannot be measured on screen picks and moves nothing, so the frame never becomes
// non-finite: an axis seen end-on, a mouse ray parallel to an axis or to a circle's plane, and
// points behind a perspective camera.
//
// Plain value. Main thread.
class GAME_API TransformGizmo {
public:
    enum Mode : int {
        MODE_MOVE = 0,
        MODE_ROTATE = 1,
    };

    static constexpr float kPickPixels = 10.0f;
    static constexpr int kCircleSegments = 32;

    TransformGizmo() = default;

    // Length of the arrows and radius of the circles, in world units.
    void SetSize(float size) { size_ = size; }
    float GetSize() const { return size_; }
    // Positions snap to this step per axis, only when all three are non-zero.
    void SetGridSpacing(const Vec3& spacing) { gridSpacing_ = spacing; }
    // Also ends any drag. Other values than move and rotate draw and do nothing.
    void SetMode(Mode mode);
    Mode GetMode() const { return mode_; }
    void SetCoords(const Coords& coords) { coords_ = coords; }
    const Coords& GetCoords() const { return coords_; }
    bool IsAxisSelected(int axis) const { return axis >= 0 && axis < 3 && selected_[static_cast<std::size_t>(axis)]; }
    bool IsDragging() const { return dragging_; }
    // The turn of the current drag, in radians.
    float GetAngle() const { return angle_; }

    // Only button 0 is handled. Release (state 0) ends a drag; press (state 1) picks the axes
    // under the mouse and begins a drag when it picked any. Whether the event was handled.
    bool HandleMouseButton(const Camera& camera, const Viewport& viewport, int button, int state, const Vec2& mouse);
    // Hovering picks (true when an axis is under the mouse); dragging moves or turns the frame
    // from where the drag began (always true).
    bool HandleMouseMove(const Camera& camera, const Viewport& viewport, const Vec2& mouse);
    // Draws the handle with the primitive drawer and the graphics engine's basic shader.
    void Render(GraphicsCanvas& canvas, const Camera& camera, const Viewport& viewport) const;

private:
    void UpdateAxisSelection(const Camera& camera, const Viewport& viewport, const Vec2& mouse);
    Vec3 SnapToGrid(const Vec3& p) const;
    // The screen distance in pixels from the mouse to the visible part of the circle about
    // `axis`, and the circle's point nearest the mouse; +infinity when no part can be measured.
    float GetDistanceToCircle(const Camera& camera, const Viewport& viewport, int axis, const Vec2& mousePixels,
                              Vec3& nearest) const;
    void MoveAlongAxes(const Camera& camera, const Viewport& viewport, const Vec2& mouse);
    void RotateAboutAxis(const Camera& camera, const Viewport& viewport, const Vec2& mouse);
    int GetSelectedAxis() const;
    Color GetAxisColor(int axis) const;
    static void RenderArrow(GraphicsPrimitiveDrawer& drawer, const Vec3& base, const Vec3& tip, const Vec3& view);
    // The circle about `centre` through centre + radius * (first cos a + second sin a), whole.
    static void RenderCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, const Vec3& first,
                             const Vec3& second);
    // Only the segments whose radial direction faces the viewer (dot product with the view at
    // most kFacing).
    static void RenderCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, const Vec3& first,
                             const Vec3& second, const Vec3& view);
    // The fan over the turn of the drag and the two arrows along the circle at the grab point.
    void RenderRotateDrag(GraphicsPrimitiveDrawer& drawer, const Vec3& view) const;

    Mode mode_ = MODE_MOVE;
    float size_ = 1.0f;
    Vec3 gridSpacing_;
    Coords coords_;
    std::array<bool, 3> selected_{};
    bool dragging_ = false;
    Vec2 dragStartMouse_;
    Coords dragStartCoords_;
    Vec3 grabPoint_;
    float angle_ = 0.0f;
    float degreesPerUnit_ = 100.0f;
};

} // namespace GAME
