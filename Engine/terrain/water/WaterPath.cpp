/*
 * Keeps a river as a list of segments, segment i built between control points i and i + 1, each
 * filed in the water's quad tree and boxed in a hit index used for ray picks. Adding or removing
 * an end point adds or drops the last segment, and the one before is rebuilt so the end fade moves
 * with it. A change of height or ground rebuilds every segment through UpdateSegment, which also
 * refreshes the segment in the quad tree. The reflection plane is a horizontal plane at the
 * river's height whose bounds are the union of the segment boxes; every segment keeps a pointer to
 * it. Load rebuilds all of this from the control points it reads.
 */
#include "terrain/water/WaterPath.h"

#include "core/math/Color.h"
#include "core/math/Plane.h"
#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "terrain/water/WaterRecordText.h"
#include "terrain/water/WaterType.h"

namespace GAME {

WaterPath::WaterPath(unsigned int index, Space<WaterElement>& space, RenderDevice& device, Water* water)
    : WaterCurve(CURVE_PATH, index, space, device, water)
{
}

WaterPath::~WaterPath()
{
    DestroySegments();
}

void WaterPath::DestroySegments()
{
    // Each segment leaves the quad tree before clear frees it, so the tree never keeps a pointer
    // to a freed element.
    for (const std::unique_ptr<WaterPathSegment>& segment : segments_)
        GetSpace().RemoveObject(segment.get());
    segments_.clear();
    // The hit index is emptied to match the now empty segment list.
    hitIndex_.Resize(0);
}

void WaterPath::Initialize(const char* typeName, float height, const ControlPoint& first)
{
    DestroySegments();
    GetControlPoints().clear();
    // A null name is passed on as an empty one. The result is ignored, so a name that finds no
    // type leaves the river without one.
    AcquireWaterType(typeName != nullptr ? typeName : "");
    // The height is set before UpdateReflectionPlane so the plane lies at the new height. With no
    // segments yet, only the plane moves and its bounds stay as they were.
    SetHeight(height);
    UpdateReflectionPlane();
    AddControlPoint(first);
}

void WaterPath::SetWaterType(const char* typeName)
{
    AcquireWaterType(typeName != nullptr ? typeName : "");
    // Each segment keeps its own type pointer, so each one is handed the new type, or null when
    // none was found.
    for (const std::unique_ptr<WaterPathSegment>& segment : segments_)
        segment->SetWaterType(GetWaterType());
}

unsigned int WaterPath::SegmentFlags(unsigned int i) const
{
    unsigned int flags = 0;
    // With 3 segments, segment 0 gets FIRST_SEGMENT, segment 2 gets LAST_SEGMENT and segment 1
    // gets neither. A lone segment gets both.
    if (i + 1 == segments_.size())
        flags |= WaterPathSegment::LAST_SEGMENT;
    if (i == 0)
        flags |= WaterPathSegment::FIRST_SEGMENT;
    return flags;
}

void WaterPath::BuildSegment(unsigned int i)
{
    const std::vector<ControlPoint>& points = GetControlPoints();
    WaterPathSegment& segment = *segments_[i];
    // points[i + 1] exists because the list always holds one segment fewer than there are control
    // points.
    segment.BuildGeometry(points[i], points[i + 1], GetHeight(), SegmentFlags(i), GetGround());
    // The index is resized when its count lags the list. After a push_back it is one short; during
    // Load it starts at 0 and grows to the full count on the first build.
    if (hitIndex_.GetCount() != segments_.size())
        hitIndex_.Resize(segments_.size());
    hitIndex_.Set(i, segment.GetHitLow(), segment.GetHitHigh());
}

void WaterPath::AddControlPoint(const ControlPoint& point)
{
    std::vector<ControlPoint>& points = GetControlPoints();
    points.push_back(point);
    // The new point becomes the current one even when it makes no segment.
    SetCurrentControlPoint(static_cast<unsigned int>(points.size() - 1));
    // A single point has no pair, so no segment is made yet.
    if (points.size() < 2)
        return;
    segments_.push_back(std::make_unique<WaterPathSegment>(GetDevice(), GetWaterType(), &GetReflectionPlane()));
    const unsigned int last = static_cast<unsigned int>(segments_.size() - 1);
    // The segment is built before it is added, so the quad tree files it by its real box.
    BuildSegment(last);
    GetSpace().AddObject(segments_[last].get());
    UpdateReflectionPlane();
    // The previous last segment has lost its LAST_SEGMENT flag. It is rebuilt to drop its end
    // fade, and UpdateSegment re-files it.
    if (last > 0)
        UpdateSegment(last - 1);
}

void WaterPath::RemoveEndControlPoint()
{
    if (!segments_.empty()) {
        // The segment is taken out of the tree before pop_back frees it.
        GetSpace().RemoveObject(segments_.back().get());
        segments_.pop_back();
        hitIndex_.Resize(segments_.size());
    }
    DropEndControlPoint();
    UpdateReflectionPlane();
}

void WaterPath::UpdateSegment(unsigned int segment)
{
    // An index past the end is ignored.
    if (segment >= segments_.size())
        return;
    BuildSegment(segment);
    // The rebuilt box may have moved, so the quad tree is told.
    GetSpace().UpdateObject(segments_[segment].get());
}

void WaterPath::UpdateHeight(float height)
{
    // An exactly equal height does nothing, not even a rebuild.
    if (height == GetHeight())
        return;
    SetHeight(height);
    GraphicsReflectionPlane& plane = GetReflectionPlane();
    // This keeps the convention of UpdateReflectionPlane: normal (0, 1, 0) with d = -height, so a
    // point at y = height gives 0.
    plane.plane.d = -height;
    plane.bounds.center.y = height;
    // Every segment's vertices and box take the new height. The plane's X-Z bounds are left as
    // they were.
    Update();
}

void WaterPath::Update()
{
    for (unsigned int i = 0; i < segments_.size(); ++i)
        UpdateSegment(i);
}

void WaterPath::UpdateReflectionPlane()
{
    GraphicsReflectionPlane& plane = GetReflectionPlane();
    // For example, with a height of 3 the plane is y = 3: normal up, d = -3.
    plane.plane = Plane(Vec3(0.0f, 1.0f, 0.0f), -GetHeight());
    // Without segments the plane moves but its old bounds stay.
    if (segments_.empty())
        return;
    ABBox bounds = segments_.front()->GetBoundingBox();
    for (std::size_t i = 1; i < segments_.size(); ++i)
        bounds = bounds.Union(segments_[i]->GetBoundingBox());
    bounds.center.y = GetHeight();
    plane.bounds = bounds;
}

void WaterPath::DrawEditing(GraphicsPrimitiveDrawer& drawer, const Vec3& offset) const
{
    // Lifts a curve point (x, z) to the surface height and shifts it by the offset.
    const auto at = [&](const Vec2& p) { return Vec3(p.x, GetHeight(), p.y) + offset; };
    drawer.SetColor(Color(1.0f, 1.0f, 1.0f, 0.9f));
    for (const std::unique_ptr<WaterPathSegment>& segment : segments_) {
        const WaterBezier& curve = segment->GetCurve();
        const unsigned int steps = segment->GetNumSteps();
        drawer.Begin(GraphicsPrimitiveDrawer::LINES);
        Vec2 previous = curve.p0;
        for (unsigned int k = 1; k <= steps; ++k) {
            // The last piece ends exactly at p3. With steps = 4 the line runs through t = 0, .25,
            // .5, .75 and then p3.
            const Vec2 next = k == steps ? curve.p3 : curve.Evaluate(float(k) / float(steps));
            drawer.SetVertex(at(previous));
            drawer.SetVertex(at(next));
            previous = next;
        }
        // A segment with no steps (a curve under 2 units) is still drawn, as one straight line
        // from p0 to p3.
        if (steps == 0) {
            drawer.SetVertex(at(curve.p0));
            drawer.SetVertex(at(curve.p3));
        }
        drawer.End();
    }
    WaterCurve::DrawEditing(drawer, offset);
}

bool WaterPath::Load(BinaryReader& reader, unsigned int)
{
    DestroySegments();
    std::string typeName;
    // Counts as untyped only when the name was read as written and is empty. An empty name that
    // comes from an over-long length does not count.
    const bool savedUntyped = ReadWaterRecordText(reader, typeName) && typeName.empty();
    // The acquire runs even when it will fail, so the type held before is given back.
    const bool typed = AcquireWaterType(typeName);
    if (!typed)
        LogMessage(LOG_ERROR, "Failed to load water type '%s' for water path.", typeName.c_str());
    SetHeight(reader.ReadFloat());
    if (!ReadControlPoints(reader))
        return false;
    const std::size_t points = GetControlPoints().size();
    // One segment per consecutive pair: 4 points give 3 segments, and 0 or 1 point gives none.
    for (std::size_t i = 1; i < points; ++i)
        segments_.push_back(std::make_unique<WaterPathSegment>(GetDevice(), GetWaterType(), &GetReflectionPlane()));
    // Every segment exists before any is built, so SegmentFlags sees the final count. Otherwise
    // each segment would be flagged as the last when built.
    for (unsigned int i = 0; i < segments_.size(); ++i) {
        BuildSegment(i);
        GetSpace().AddObject(segments_[i].get());
    }
    UpdateReflectionPlane();
    // Success needs either a resolved type or an untyped save, and no read fault.
    return (typed || savedUntyped) && !reader.HasFailed();
}

void WaterPath::Save(BinaryWriter& writer) const
{
    const char* typeName = GetWaterTypeName();
    // A river without a type writes an empty name, which Load reads back as a saved untyped river.
    writer.WriteString(typeName != nullptr ? typeName : "");
    writer.WriteFloat(GetHeight());
    WriteControlPoints(writer);
}

void WaterPath::ConstructSegmentGeometry()
{
    // Update rebuilds each segment, and BuildGeometry creates each vertex buffer again.
    Update();
}

void WaterPath::DestroySegmentGeometry()
{
    for (const std::unique_ptr<WaterPathSegment>& segment : segments_)
        segment->DestroyGeometry();
}

float WaterPath::RayIntersection(const Ray& ray, float maxDistance, unsigned int& segment, float& t) const
{
    const float height = GetHeight();
    // For a ray that does not point down, the normal is flipped so the plane faces the ray either
    // way.
    const Plane surface = ray.direction.y < 0.0f ? Plane(Vec3(0.0f, 1.0f, 0.0f), -height)
                                                 : Plane(Vec3(0.0f, -1.0f, 0.0f), height);
    const float distance = surface.RayIntersection(ray);
    // Written as a negation so that a NaN distance also gives infinity.
    if (!(distance < maxDistance))
        return Infinity;
    const Vec3 hit = ray.GetPoint(distance);
    const Vec2 point(hit.x, hit.z);
    float at = 0.0f;
    const std::size_t found =
        hitIndex_.FindFirst(point, [&](std::size_t i) { return segments_[i]->HitTest(point, at); });
    if (found == WaterSegmentIndex::kNone)
        return Infinity;
    segment = static_cast<unsigned int>(found);
    t = at;
    return distance;
}

void WaterPath::CalcSurfaceVelocity(unsigned int segment, float t, Vec3& velocity) const
{
    const WaterType* type = GetWaterType();
    // Without a type or such a segment the velocity is left untouched.
    if (segment >= segments_.size() || type == nullptr)
        return;
    const Vec2 direction = segments_[segment]->GetFlowDirection(t);
    const float speed = type->ScrollSpeed();
    // For example, direction (0, 1) at speed 2 gives (0, 0, 2). The flow stays level, so y is
    // always 0.
    velocity = Vec3(direction.x * speed, 0.0f, direction.y * speed);
}

} // namespace GAME
