/*
 * Builds one river segment between two control points. It takes the Bezier curve between them,
 * pushes two edge curves out by the points' widths, and lays rows of 10 vertices across at each
 * step along the curve. Each vertex gets texture coordinates that run along the curve, a flow
 * direction, an alpha that fades the river's outer ends and a depth code taken from the ground. It
 * also keeps a hit box wide enough for the water's hit index, a hit test that bisects along the
 * curve for the nearest parameter, and a flow direction. UpdateGeometry rewrites only the depth
 * codes, and Render draws the strip.
 */
#include "terrain/water/WaterPathSegment.h"

#include "core/math/ABBox.h"
#include "core/system/Log.h"
#include "graphics/RenderDevice.h"
#include "terrain/water/WaterGround.h"
#include "terrain/water/WaterType.h"
#include "terrain/water/WaterVertexLock.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// One step per two units of curve, at most kMaxSteps; none for a curve shorter than 2 units (or
// one whose length is not a number).
unsigned int StepsFor(float length)
{
    // Length 9 gives 4.5, so 4 steps; length 200 gives 100, capped at 64; length 1.5 gives 0.75,
    // so 0.
    const float steps = length * 0.5f;
    // A NaN fails this comparison, so it gets 0 steps.
    if (!(steps >= 1.0f))
        return 0;
    return steps >= float(WaterPathSegment::kMaxSteps) ? WaterPathSegment::kMaxSteps
                                                         : static_cast<unsigned int>(steps);
}

// The unit perpendicular of the curve's direction from t0 to t1 (zero where it has none).
Vec2 Perpendicular(const WaterBezier& curve, float t0, float t1)
{
    // The chord from t0 to t1 is turned a quarter turn: (dx, dy) becomes (-dy, dx). For example, a
    // direction (1, 0) gives (0, 1).
    const Vec2 d = curve.Evaluate(t1) - curve.Evaluate(t0);
    return UnitOrZero(Vec2(-d.y, d.x));
}

float Length(const Vec2& v)
{
    return std::sqrt(v.LengthSquared());
}

// Opaque rows, but the outer ends of a river fade: its last row and first row are clear and the
// rows next to them half clear.
std::uint32_t RowAlpha(unsigned int row, unsigned int steps, unsigned int flags)
{
    std::uint32_t alpha = 0xFF;
    if (flags & WaterPathSegment::LAST_SEGMENT) {
        if (row == steps)
            alpha = 0;
        else if (row + 1 == steps)
            alpha = 0x7F;
    }
    // FIRST_SEGMENT is checked second, so it wins where both flags apply. With steps = 1 on a lone
    // segment, row 0 gets 0 and row 1 gets 0x7F. With steps = 4 the rows get 0, 0x7F, 0xFF, 0x7F,
    // 0.
    if (flags & WaterPathSegment::FIRST_SEGMENT) {
        if (row == 0)
            alpha = 0;
        else if (row == 1)
            alpha = 0x7F;
    }
    return alpha;
}

} // namespace

WaterPathSegment::WaterPathSegment(RenderDevice& device, const WaterType* waterType,
                                   GraphicsReflectionPlane* reflectionPlane)
    : WaterElement(ELEMENT_PATH_SEGMENT, device, waterType, reflectionPlane)
{
}

void WaterPathSegment::BuildGeometry(const ControlPoint& a, const ControlPoint& b, float height, unsigned int flags,
                                     const WaterGround& ground)
{
    a_ = a;
    b_ = b;
    curve_ = WaterBezier::Between(a, b);
    // The steps come from the curve's length: a 30-unit curve gets 15 steps.
    steps_ = StepsFor(curve_.Length(20));
    // The hit bounds are set before any early return, so even a segment with no steps has a hit
    // box.
    SetHitBounds();

    // The edges: the centre curve moved out by the widths, along the points' normals at the ends
    // and along the curve's perpendiculars at a third and two thirds.
    const Vec2 p1 = Perpendicular(curve_, 0.33333334f, 0.43333334f);
    const Vec2 p2 = Perpendicular(curve_, 0.6666667f, 0.76666665f);
    const WaterBezier plus{curve_.p0 + a.normal * a.width, curve_.p1 + p1 * a.width, curve_.p2 + p2 * b.width,
                           curve_.p3 + b.normal * b.width};
    const WaterBezier minus{curve_.p0 - a.normal * a.width, curve_.p1 - p1 * a.width, curve_.p2 - p2 * b.width,
                            curve_.p3 - b.normal * b.width};

    // At least one row, so the box is sampled at both ends even when there are no steps.
    const unsigned int rows = std::max(steps_, 1u);
    Vec2 low(Infinity, Infinity), high(-Infinity, -Infinity);
    for (unsigned int r = 0; r <= rows; ++r) {
        const float t = float(r) / float(rows);
        for (const Vec2& edge : {plus.Evaluate(t), minus.Evaluate(t)}) {
            low = Vec2(std::min(low.x, edge.x), std::min(low.y, edge.y));
            high = Vec2(std::max(high.x, edge.x), std::max(high.y, edge.y));
        }
    }
    // The box is half a unit... rather, it has a half-height of 1 about the surface height. Its
    // X-Z extent comes from the edge points sampled at each row.
    SetBoundingBox(ABBox(Vec3((low.x + high.x) * 0.5f, height, (low.y + high.y) * 0.5f),
                         Vec3((high.x - low.x) * 0.5f, 1.0f, (high.y - low.y) * 0.5f)));

    // A segment with no steps drops any old buffer, but keeps its box and hit bounds, so it stays
    // filed.
    if (steps_ == 0) {
        ReleaseVertexBuffer();
        return;
    }
    // On failure no buffer is held. Render then skips the segment and UpdateGeometry reports it.
    if (CreateVertexBuffer(RENDER_USAGE_STATIC, GetNumVertices() * unsigned(sizeof(WaterVertex))) == nullptr) {
        LogMessage(LOG_ERROR, "Failed to create vertex buffer for water segment.");
        return;
    }
    // DISCARD is used because every vertex is written below.
    const WaterVertexLock vertices(GetVertexBuffer(), GetNumVertices(), RENDER_LOCK_DISCARD);
    if (!vertices)
        return;

    const WaterType* type = GetWaterType();
    // Without a type, the texture scales are 1.
    const Vec2 scale = type != nullptr ? type->GetUsableTextureScale() : Vec2(1.0f, 1.0f);
    const float length = curve_.Length(steps_);
    const float inverseLength = length > 0.0f ? 1.0f / length : 0.0f;
    // The texture repeats a whole number of times along the curve, at least once. Length 25 with
    // scale.x 10 gives 2 repeats; length 5 gives 1.
    const float repeats = length / scale.x >= 1.0f ? std::floor(length / scale.x) : 1.0f;
    // The first row flows along a's tangent. Later rows use the direction each edge stepped.
    const Vec2 startDirection = UnitOrZero(a.tangent);

    float u = 0.0f;
    Vec2 previousPlus, previousMinus;
    for (unsigned int r = 0; r <= steps_; ++r) {
        const float t = float(r) / float(steps_);
        const float width = (1.0f - t) * a.width + t * b.width;
        const Vec2 edgePlus = plus.Evaluate(t);
        const Vec2 edgeMinus = minus.Evaluate(t);
        Vec2 directionPlus = startDirection, directionMinus = startDirection;
        if (r > 0) {
            const Vec2 stepPlus = edgePlus - previousPlus;
            const Vec2 stepMinus = edgeMinus - previousMinus;
            directionPlus = UnitOrZero(stepPlus);
            directionMinus = UnitOrZero(stepMinus);
            // u grows by the mean of the two edges' steps, as a share of the centre curve's
            // length, times the repeats. It therefore ends near the repeat count, though not
            // exactly, since the edges are not the centre curve's length.
            u += (Length(stepPlus) + Length(stepMinus)) * 0.5f * inverseLength * repeats;
        }
        previousPlus = edgePlus;
        previousMinus = edgeMinus;

        const std::uint32_t alpha = RowAlpha(r, steps_, flags);
        for (unsigned int k = 0; k < kVerticesAcross; ++k) {
            // s runs 0, 1/9, ..., 1 across the row: k = 0 lies on the plus edge and k = 9 on the
            // minus edge.
            const float s = float(k) / float(kVerticesAcross - 1);
            const Vec2 position = edgePlus * (1.0f - s) + edgeMinus * s;
            const Vec2 flow = directionPlus * (1.0f - s) + directionMinus * s;
            WaterVertex& vertex = vertices[r * kVerticesAcross + k];
            vertex.position = Vec3(position.x, height, position.y);
            // Across the river the texture repeats every scale.y units of width.
            vertex.texCoord = Vec2(width * s / scale.y, u);
            // The flow is turned a quarter turn: (fx, fy) becomes (fy, -fx).
            vertex.textureDirection = Vec2(flow.y, -flow.x);
            vertex.packed =
                WaterVertex::Pack(alpha, WaterVertex::DepthCode(height - ground.GetHeight(position.x, position.y)));
        }
    }
}

bool WaterPathSegment::UpdateGeometry(const WaterGround& ground)
{
    // The error is logged only when the segment should have geometry, so segments with no steps
    // fail quietly.
    if (GetVertexBuffer() == nullptr) {
        if (steps_ > 0)
            LogMessage(LOG_ERROR, "Failed to update water segment, vertex buffer not allocated.");
        return false;
    }
    // No discard here, since each vertex's position and alpha are read back.
    const WaterVertexLock vertices(GetVertexBuffer(), GetNumVertices(), RENDER_LOCK_NONE);
    if (!vertices)
        return false;
    for (unsigned int n = 0; n < GetNumVertices(); ++n) {
        WaterVertex& vertex = vertices[n];
        const float depth = vertex.position.y - ground.GetHeight(vertex.position.x, vertex.position.z);
        // The alpha is recovered from the top byte of the packed word and passed back unchanged.
        vertex.packed = WaterVertex::Pack(vertex.packed >> 24, WaterVertex::DepthCode(depth));
    }
    return true;
}

void WaterPathSegment::Render(RenderDevice& device, unsigned int) const
{
    if (GetVertexBuffer() == nullptr || steps_ == 0)
        return;
    // For example, 4 steps give 80 strip indices and 78 triangles.
    device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_STRIP, 0, GetNumVertices(), GetNumTriangles(),
                                static_cast<int>(GetVertexOffset()));
}

const Name& WaterPathSegment::GetShaderStyle() const
{
    // The name is created once, on the first call.
    static const Name style = Name::Create("waterPathStyle");
    return style;
}

const Name& WaterPathSegment::GetReflectShaderStyle() const
{
    static const Name style = Name::Create("waterPathReflectStyle");
    return style;
}

void WaterPathSegment::SetHitBounds()
{
    // HitTest accepts a point nearer than the width (at most the larger one) to a point of the
    // curve between its ends, and the curve keeps within the hull of its four control points. A
    // little slack covers the rounding of evaluating the curve.
    const float reach = std::max({0.0f, a_.width, b_.width});
    const Vec2 points[4] = {curve_.p0, curve_.p1, curve_.p2, curve_.p3};
    Vec2 low = points[0], high = points[0];
    for (const Vec2& p : points) {
        low = Vec2(std::min(low.x, p.x), std::min(low.y, p.y));
        high = Vec2(std::max(high.x, p.x), std::max(high.y, p.y));
    }
    const float magnitude = std::max({std::fabs(low.x), std::fabs(low.y), std::fabs(high.x), std::fabs(high.y), reach});
    // With control points within |x|, |z| ≤ 100 and widths 3 and 5, the margin is 5 + 0.001 * 101
    // = 5.101.
    const float margin = reach + 1e-3f * (1.0f + magnitude);
    hitLow_ = Vec2(low.x - margin, low.y - margin);
    hitHigh_ = Vec2(high.x + margin, high.y + margin);
}

bool WaterPathSegment::HitTest(const Vec2& point, float& t) const
{
    // Points behind a along its tangent, or past b along its tangent, are rejected.
    if (Dot(point - a_.position, a_.tangent) < 0.0f || Dot(point - b_.position, b_.tangent) > 0.0f)
        return false;
    float lowT = 0.0f, highT = 1.0f;
    float middle = 0.5f;
    for (;;) {
        // Bisects on whether the point lies ahead of the curve at middle, judged against a short
        // step forward. Halving from a span of 1 stops after five halvings, at a span of 0.03125,
        // and t is that last interval's midpoint.
        middle = (lowT + highT) * 0.5f;
        if (highT - lowT <= 0.05f)
            break;
        const Vec2 centre = curve_.Evaluate(middle);
        const Vec2 along = curve_.Evaluate(middle + 0.025f) - centre;
        if (Dot(along, point - centre) <= 0.0f)
            highT = middle;
        else
            lowT = middle;
    }
    t = middle;
    // Accepted only when the point is strictly nearer than the width blended between a and b at t.
    return Length(point - curve_.Evaluate(middle)) < (1.0f - middle) * a_.width + middle * b_.width;
}

Vec2 WaterPathSegment::GetFlowDirection(float t) const
{
    // A forward difference over 0.05. From t = 0.95 on, b's tangent is used instead, so t + 0.05
    // never passes 1.
    const Vec2 direction = t < 0.95f ? curve_.Evaluate(t + 0.05f) - curve_.Evaluate(t) : b_.tangent;
    return UnitOrZero(direction);
}

} // namespace GAME
