/*
 * Edits a water curve's control points. It picks a point, ring or handle under a ray on the
 * curve's horizontal plane, draws the handles and selection marks, mirrors the points, and reads
 * and writes them in the water chunk. Control points lie in the X-Z plane, with a Vec2's y
 * standing for world Z and height_ giving the plane's height. SelectPoint sets current_, which
 * UpdateCurrentControlPoint then uses to rebuild only the segments touching that point; mirroring
 * rebuilds the whole curve through Update.
 */
#include "terrain/water/WaterCurve.h"

#include "core/math/Color.h"
#include "core/math/Plane.h"
#include "core/system/Log.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/drawing/PrimitiveShapes.h"
#include "terrain/water/Water.h"
#include "world/coords/WorldCoords.h"

#include <cmath>

namespace GAME {

namespace {

constexpr float kPointRadius = 0.5f;
constexpr float kRingRadius = 1.0f;
constexpr float kHandleRadius = 0.5f;
// cos 45 degrees
constexpr float kAlongAxis = 0.70710677f;

Vec2 OutHandle(const ControlPoint& point)
{
    // The handle circle sits just beyond the tangent's tip: a position of (0, 0) with a tangent of
    // (2, 0) gives (2.5, 0), and InHandle gives (-2.5, 0).
    return point.position + point.tangent + UnitOrZero(point.tangent) * kHandleRadius;
}

Vec2 InHandle(const ControlPoint& point)
{
    return point.position - point.tangent - UnitOrZero(point.tangent) * kHandleRadius;
}

float Distance(const Vec2& a, const Vec2& b)
{
    return std::sqrt((a - b).LengthSquared());
}

} // namespace

WaterCurve::WaterCurve(CurveType type, unsigned int index, Space<WaterElement>& space, RenderDevice& device,
                       Water* water)
    : WaterObject(index, space, device, water), curveType_(type)
{
}

void WaterCurve::UpdateCurrentControlPoint()
{
    // Segment k joins points k and k + 1. With four points, current 0 rebuilds segment 0 alone,
    // current 3 rebuilds segment 2 alone, and current 1 rebuilds segments 0 and 1.
    if (current_ > 0)
        UpdateSegment(current_ - 1);
    if (current_ + 1 < points_.size())
        UpdateSegment(current_);
}

WaterCurve::SelectionType WaterCurve::SelectPoint(const Ray& ray, const WorldCoords& camera)
{
    // The horizontal plane y = height_; a distance of Infinity means the ray never meets it.
    const float distance = Plane(Vec3(0.0f, 1.0f, 0.0f), -height_).RayIntersection(ray);
    if (distance == Infinity)
        return SELECT_NONE;
    const Vec3 hit3 = ray.GetPoint(distance);
    const Vec2 hit(hit3.x, hit3.z);
    const Vec2 cameraX = UnitOrZero(Vec2(camera.GetXAxis().x, camera.GetXAxis().z));
    // Points are tried in order and the first one claiming the hit wins; its ring is tested before
    // its handles, so the ring takes any hit that also falls on one of that point's handles.
    for (unsigned int i = 0; i < points_.size(); ++i) {
        const ControlPoint& point = points_[i];
        const float d = Distance(point.position, hit);
        if (d < kRingRadius) {
            current_ = i;
            if (d < kPointRadius)
                return SELECT_POINT;
            const Vec2 toPoint = UnitOrZero(point.position - hit);
            // The ring is split by the angle between the camera's X axis, flattened onto X-Z, and
            // the direction to the centre. With camera X (1, 0) and the hit at (0.7, 0) from a
            // point at the origin, the direction (-1, 0) gives |dot| 1 >= 0.707, so the result is
            // along; a hit at (0, 0.7) gives 0, so the result is across.
            return std::fabs(Dot(toPoint, cameraX)) >= kAlongAxis ? SELECT_RING_ALONG_CAMERA_X
                                                                   : SELECT_RING_ACROSS_CAMERA_X;
        }
        if (Distance(OutHandle(point), hit) < kHandleRadius) {
            current_ = i;
            return SELECT_OUT_HANDLE;
        }
        if (Distance(InHandle(point), hit) < kHandleRadius) {
            current_ = i;
            return SELECT_IN_HANDLE;
        }
    }
    return SELECT_NONE;
}

void WaterCurve::DrawEditing(GraphicsPrimitiveDrawer& drawer, const Vec3& offset) const
{
    // Curve points map to (x, height_, y) and are then shifted by the offset.
    const auto at = [&](const Vec2& p) { return Vec3(p.x, height_, p.y) + offset; };
    drawer.SetColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    for (const ControlPoint& point : points_) {
        drawer.Begin(GraphicsPrimitiveDrawer::LINES);
        drawer.SetVertex(at(point.position - point.tangent));
        drawer.SetVertex(at(point.position + point.tangent));
        drawer.End();
        DrawWireframeCircle(drawer, at(OutHandle(point)), kHandleRadius, 16);
        DrawWireframeCircle(drawer, at(InHandle(point)), kHandleRadius, 16);
    }
}

void WaterCurve::DrawSelectionPoints(GraphicsPrimitiveDrawer& drawer, const Vec3& offset) const
{
    // The drawer's current colour is used; each point gets its point and ring circles and a cross
    // of half-length 0.5 along X and Z.
    for (const ControlPoint& point : points_) {
        const Vec3 centre = Vec3(point.position.x, height_, point.position.y) + offset;
        DrawWireframeCircle(drawer, centre, kPointRadius, 20);
        DrawWireframeCircle(drawer, centre, kRingRadius, 20);
        drawer.Begin(GraphicsPrimitiveDrawer::LINES);
        drawer.SetVertex(centre - Vec3(0.5f, 0.0f, 0.0f));
        drawer.SetVertex(centre + Vec3(0.5f, 0.0f, 0.0f));
        drawer.SetVertex(centre - Vec3(0.0f, 0.0f, 0.5f));
        drawer.SetVertex(centre + Vec3(0.0f, 0.0f, 0.5f));
        drawer.End();
    }
}

void WaterCurve::MirrorX(float centre)
{
    for (ControlPoint& point : points_) {
        // Reflects across x = centre, so centre 10 takes x 3 to 17; the tangent's X flips with it
        // so the curve keeps its shape, and UpdateNormal follows each changed tangent.
        point.position.x = 2.0f * centre - point.position.x;
        point.tangent.x = -point.tangent.x;
        point.UpdateNormal();
    }
    Update();
}

void WaterCurve::MirrorZ(float centre)
{
    for (ControlPoint& point : points_) {
        point.position.y = 2.0f * centre - point.position.y;
        point.tangent.y = -point.tangent.y;
        point.UpdateNormal();
    }
    Update();
}

void WaterCurve::MirrorXZ()
{
    const Water* water = GetWater();
    // Without a water the swap is always made; with one, it is skipped when CanSwapXZ refuses the
    // water's block counts.
    if (water != nullptr && !CanSwapXZ(water->GetNumBlocksX(), water->GetNumBlocksZ()))
        return;
    for (ControlPoint& point : points_) {
        std::swap(point.position.x, point.position.y);
        std::swap(point.tangent.x, point.tangent.y);
        point.UpdateNormal();
    }
    Update();
}

bool WaterCurve::ReadControlPoints(BinaryReader& reader)
{
    points_.clear();
    current_ = 0;
    const std::uint32_t count = reader.ReadUInt32();
    // The product is taken in 64 bits so that a huge count cannot wrap around and pass the check;
    // a count that does not fit never reaches resize.
    if (reader.HasFailed() || std::uint64_t(count) * ControlPoint::kRecordSize > reader.GetRemaining()) {
        LogMessage(LOG_ERROR, "Water curve %u: the data ends before its %u control points", GetIndex(), count);
        // Marked as any read past the end is: the record is damaged, not merely without a type.
        reader.ReadBytes(nullptr, reader.GetRemaining() + 1);
        return false;
    }
    points_.resize(count);
    for (ControlPoint& point : points_)
        point.Read(reader);
    // The last point becomes current, or 0 for an empty curve; the result is false if any point
    // read failed.
    current_ = count > 0 ? count - 1 : 0;
    return !reader.HasFailed();
}

void WaterCurve::WriteControlPoints(BinaryWriter& writer) const
{
    // Uses the layout that ReadControlPoints expects: the count, then each point's record.
    writer.WriteUInt32(static_cast<std::uint32_t>(points_.size()));
    for (const ControlPoint& point : points_)
        point.Write(writer);
}

} // namespace GAME
