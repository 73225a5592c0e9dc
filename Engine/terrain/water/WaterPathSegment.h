#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec2.h"
#include "terrain/water/ControlPoint.h"
#include "terrain/water/WaterBezier.h"
#include "terrain/water/WaterElement.h"

namespace GAME {

// One segment of a river, between two consecutive control points: a ribbon of rows of 10
// vertices across, one row per step along its Bezier curve, drawn as one strip through the
// water's strip index buffer. The first and last segments of a river fade in and out at their
// outer ends.
//
// Threads: its river's.
class GAME_API WaterPathSegment : public WaterElement {
public:
    enum Flags : unsigned int {
        FIRST_SEGMENT = 1,
        LAST_SEGMENT = 2,
    };

    static constexpr unsigned int kVerticesAcross = 10;
    static constexpr unsigned int kMaxSteps = 64;

    WaterPathSegment(RenderDevice& device, const WaterType* waterType, GraphicsReflectionPlane* reflectionPlane);

    // Lays the ribbon between the two points at the height: one step per two units of curve,
    // at most 64. A curve shorter than 2 units has no steps, no geometry and draws nothing. The
    // box covers the ribbon's edges; a vertex buffer that cannot be made is logged.
    void BuildGeometry(const ControlPoint& a, const ControlPoint& b, float height, unsigned int flags,
                       const WaterGround& ground);
    void DestroyGeometry() { ReleaseVertexBuffer(); }
    // Rewrites the depth codes, keeping the alpha; false, logged, without a vertex buffer.
    bool UpdateGeometry(const WaterGround& ground) override;
    void Render(RenderDevice& device, unsigned int pass) const override;
    const Name& GetShaderStyle() const override;
    const Name& GetReflectShaderStyle() const override;

    // Whether the point (X, Z) lies on the ribbon: past neither end point along its tangent and
    // nearer the curve than the width there. t is the curve parameter found.
    bool HitTest(const Vec2& point, float& t) const;
    // A box in the X-Z plane that holds every point HitTest accepts: the curve's control points
    // widened by the larger width (the curve keeps within their hull).
    const Vec2& GetHitLow() const { return hitLow_; }
    const Vec2& GetHitHigh() const { return hitHigh_; }
    // The unit direction of flow at t: along the curve, or the second point's tangent near the
    // end; zero where the curve has no direction.
    Vec2 GetFlowDirection(float t) const;

    const WaterBezier& GetCurve() const { return curve_; }
    unsigned int GetNumSteps() const { return steps_; }
    unsigned int GetNumVertices() const { return steps_ > 0 ? (steps_ + 1) * kVerticesAcross : 0; }
    unsigned int GetNumIndices() const { return steps_ * 2 * kVerticesAcross; }
    unsigned int GetNumTriangles() const { return steps_ > 0 ? steps_ * 2 * kVerticesAcross - 2 : 0; }

private:
    void SetHitBounds();

    ControlPoint a_;
    ControlPoint b_;
    WaterBezier curve_{};
    unsigned int steps_ = 0;
    Vec2 hitLow_;
    Vec2 hitHigh_;
};

} // namespace GAME
