/*
 * Draws the polylines its kinds fill as textured ribbons. Each update advances the time and may
 * pause once the top percentage is reached; kinds then refill the lines, bounds and start point
 * and call UpdateBoundingBox. AddToScene registers the effect as a renderable of its region.
 * RenderPass turns the camera's viewing axis into region space, picks each polyline's drawn range
 * from the percentages and hands it to DrawLine. DrawLine finds the sides, writes two vertices per
 * point and two triangles per segment into the canvas's dynamic buffers, and draws them.
 */
#include "entities/effects/LineEffect.h"

#include "core/Engine.h"
#include "core/math/Mat4.h"
#include "core/math/MathUtil.h"
#include "core/objects/Name.h"
#include "core/system/Log.h"
#include "data/resources/BaseResourceManager.h"
#include "data/resources/ResourceLoader.h"
#include "entities/effects/TexturedVertex.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include <cmath>
#include <cstring>

namespace GAME {

GAME_DEFINE_CLASS(LineEffect, Entity)

namespace {

constexpr const char* kDefaultTexture = "Sandbox/Danvel/LightningTESTA.tex";
constexpr const char* kDefaultShader = "Shaders/Effects/TrailAdditive.ssh";

// trunc(count × percent), kept within 0..count whatever the percentage.
int PointIndex(std::size_t count, float percent)
{
    // Example: 10 points at 0.35 give 3.5, truncated to index 3; at 1.2 the index stops at 10.
    const float index = static_cast<float>(count) * percent;
    // Written as a negated test so that NaN also gives 0.
    if (!(index > 0.0f))
        return 0;
    if (index >= static_cast<float>(count))
        return static_cast<int>(count);
    return static_cast<int>(index);
}

// The unit vector across `direction` as seen along the axis; false when the two are parallel or
// either has no length.
bool SideOf(const Vec3& axis, const Vec3& direction, Vec3& side)
{
    const Vec3 across = Cross(axis, direction);
    const float squared = across.LengthSquared();
    // The threshold scales with the direction's length, so a short segment is judged by its angle
    // to the axis rather than its size; the finite check rejects overflowing products.
    if (!(squared > 1e-12f * direction.LengthSquared()) || !std::isfinite(squared))
        return false;
    side = across / std::sqrt(squared);
    return true;
}

} // namespace

LineEffect::LineEffect()
    : boundsMin_(Infinity, Infinity, Infinity), boundsMax_(-Infinity, -Infinity, -Infinity)
{
    // The declaration matches the TexturedVertex that DrawLine writes; RenderPass draws nothing
    // while it is missing.
    draw_.MakeDeclaration(TexturedVertex::kElements.data(), static_cast<int>(TexturedVertex::kElements.size()));
    SetTexture(kDefaultTexture);
    SetShader(kDefaultShader);
}

LineEffect::~LineEffect() = default;

void LineEffect::SetTexture(const char* name)
{
    // A null name is stored as an empty string, so draw_ is always given a string.
    textureName_ = name != nullptr ? name : "";
    draw_.SetTexture(textureName_);
    draw_.RequestLoad();
}

void LineEffect::SetShader(const char* name)
{
    shaderName_ = name != nullptr ? name : "";
    draw_.SetShader(shaderName_);
    draw_.RequestLoad();
}

void LineEffect::SetTopBottomPercent(float top, float bottom)
{
    topPercent_ = top;
    bottomPercent_ = bottom;
}

void LineEffect::SetColour(float red, float green, float blue, float alpha)
{
    red_ = red;
    green_ = green;
    blue_ = blue;
    alpha_ = alpha;
}

void LineEffect::SetTextureStretch(float stretch)
{
    if (stretch > 0.0f)
        textureStretch_ = stretch;
}

void LineEffect::SetTaperCount(int count)
{
    taperCount_ = count > 1 ? count : 1;
}

void LineEffect::UpdateSelf(int elapsedMilliseconds)
{
    Entity::UpdateSelf(elapsedMilliseconds);
    // Time stands still while paused, including once paused at the target.
    if (!paused_)
        time_ += elapsedMilliseconds;
    // Checked after the time step, so the frame that reaches the target still counts. After
    // SetPause(false) the effect does not pause again, because pausedAtTarget_ stays set.
    if (pauseAtTargetRequested_ && !pausedAtTarget_ && topPercent_ > 0.9999f) {
        paused_ = true;
        pausedAtTarget_ = true;
    }
}

void LineEffect::UpdateBoundingBox()
{
    // The box follows the entity's origin once it is in a region; before that it sits on the start
    // point.
    const Vec3 centre =
        GetRegion() != nullptr ? GetCoords().GetOrigin().GetRegionPosition() : startPoint_.GetRegionPosition();
    Vec3 extents;
    for (int axis = 0; axis < 3; ++axis) {
        // Bounds not yet set run from +infinity to -infinity: no extent.
        const float half = (boundsMax_[axis] - boundsMin_[axis]) * 0.5f;
        // Example: FlyingBolt's bounds of -1 to 1 give a half extent of 1 on each axis.
        extents[axis] = half >= 0.0f && std::isfinite(half) ? half : 0.0f;
    }
    SetRegionBoundingBox(ABBox(centre, extents));
}

void LineEffect::AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum)
{
    // The ribbon itself is drawn later through RenderPass, and only for an effect that is in a
    // region.
    Entity::AddToScene(renderer, frustum);
    if (Region* region = GetRegion())
        renderer.AddRenderable(this, region);
}

void LineEffect::LogInfo() const
{
    LogMessage(LOG_INFO, "LineEffect:");
    Entity::LogInfo();
}

float LineEffect::Brightness(int i, int bottom, int top) const
{
    const int taper = taperCount_;
    const float rising =
        i < bottom + taper ? 1.0f - static_cast<float>(bottom + taper - 1 - i) / static_cast<float>(taper) : 1.0f;
    const float falling =
        i > top - taper - 1 ? 1.0f - static_cast<float>(i - (top - taper)) / static_cast<float>(taper) : 1.0f;
    return std::min(rising, falling);
}

bool LineEffect::FindSides(const std::vector<Vec3>& points, int bottom, int top, const Vec3& viewAxis,
                           std::vector<Vec3>& sides) const
{
    const auto count = static_cast<std::size_t>(top - bottom);
    // The one side runs across the chord from the last point to the first of the whole polyline,
    // not only of the drawn part.
    if (cameraFacingOff_) {
        Vec3 side;
        if (!SideOf(viewAxis, points.front() - points.back(), side))
            return false;
        sides.assign(count, side);
        return true;
    }
    // Each point looks towards the next point of the polyline, the last one back to its
    // predecessor; a point without a side of its own takes the one before it, leading ones the
    // first found.
    sides.assign(count, Vec3());
    std::size_t firstFound = count;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = static_cast<std::size_t>(bottom) + k;
        // The last point of the polyline uses the segment back from its predecessor; at least two
        // points are drawn, so i - 1 exists there.
        const Vec3 direction = i + 1 < points.size() ? points[i + 1] - points[i] : points[i] - points[i - 1];
        Vec3 side;
        if (SideOf(viewAxis, direction, side)) {
            sides[k] = side;
            if (firstFound == count)
                firstFound = k;
        } else if (firstFound != count) {
            // A point without a side after one has been found copies the previous side; points
            // before the first found side are filled by the loop below.
            sides[k] = sides[k - 1];
        }
    }
    if (firstFound == count)
        return false;
    for (std::size_t k = 0; k < firstFound; ++k)
        sides[k] = sides[firstFound];
    return true;
}

void LineEffect::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas,
                            const GraphicsSceneRenderer& renderer)
{
    // A missing texture still draws, with no texture bound.
    if (draw_.GetLoadedShader() == nullptr || draw_.GetDeclaration() == nullptr)
        return;
    // The points hang off the start point; drawn in the frame of the region the pass maps.
    WorldVec3 start = startPoint_;
    // Only when both regions are known; otherwise the start point keeps the frame of its own
    // region.
    if (pass.region != nullptr && start.GetRegion() != nullptr)
        start.MakeRelative(pass.region);
    const Vec3 origin = start.GetRegionPosition();
    // The camera's viewing axis is in scene space; the sides are found in region space.
    const Vec3 sceneAxis = renderer.GetCamera().GetCoords().zAxis;
    const Coords& toScene = pass.regionToScene;
    // Each component is the dot product with one of regionToScene's axes, which takes the scene
    // axis back into region space when those axes are orthonormal.
    const Vec3 viewAxis(Dot(sceneAxis, toScene.xAxis), Dot(sceneAxis, toScene.yAxis), Dot(sceneAxis, toScene.zAxis));

    for (int line = 0; line < static_cast<int>(lines_.size()); ++line) {
        const std::size_t count = lines_[static_cast<std::size_t>(line)].size();
        const int bottom = PointIndex(count, bottomPercent_);
        int top = PointIndex(count, topPercent_);
        // Fewer than two drawn points make no segment.
        if (top - bottom < 2)
            continue;
        // Keeps the vertices within the kMaxVertices lock: 800 points with bottom 0 draw points 0
        // to 500.
        top = std::min(top, bottom + kMaxDrawnPoints);
        DrawLine(line, bottom, top, origin, viewAxis, pass, canvas, renderer);
    }
}

void LineEffect::DrawLine(int line, int bottom, int top, const Vec3& origin, const Vec3& viewAxis,
                          const RenderablePass& pass, GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer)
{
    const std::vector<Vec3>& points = lines_[static_cast<std::size_t>(line)];
    RenderDynamicVertexBuffer* vertexBuffer = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indexBuffer = canvas.GetDynamicIndexBuffer();
    RenderDevice* device = canvas.GetRenderDevice();
    if (vertexBuffer == nullptr || indexBuffer == nullptr || device == nullptr)
        return;
    if (!FindSides(points, bottom, top, viewAxis, sides_))
        return;
    // The lock always takes the full maximum; the range is capped at kMaxDrawnPoints, so the
    // writes below stay inside it.
    auto* vertices = static_cast<unsigned char*>(vertexBuffer->Lock(kMaxVertices * sizeof(TexturedVertex)));
    if (vertices == nullptr)
        return;
    const float fade = GetFadeMultiplier(line);
    // The texture is laid along the whole polyline, so it stays put as the drawn part moves.
    float along = 0.0f;
    // Adds up the length before bottom so that u counts from point 0: with 0.14 spacing and bottom
    // 3, along starts at 0.42.
    for (int i = 1; i <= bottom; ++i)
        along += (points[static_cast<std::size_t>(i)] - points[static_cast<std::size_t>(i) - 1]).Length();
    for (int i = bottom; i < top; ++i) {
        const Vec3& point = points[static_cast<std::size_t>(i)];
        if (i > bottom)
            along += (point - points[static_cast<std::size_t>(i) - 1]).Length();
        const float brightness = Brightness(i, bottom, top);
        // Half the width on each side, scaled by brightness, so the ribbon narrows where it
        // tapers.
        const Vec3 side = sides_[static_cast<std::size_t>(i - bottom)] * (brightness * width_ * 0.5f);
        TexturedVertex pair[2];
        pair[0].position = origin + point - side;
        pair[1].position = origin + point + side;
        // With the default stretch of 5, the texture repeats once every 5 units along the
        // polyline.
        pair[0].u = pair[1].u = along / textureStretch_;
        pair[0].v = 0.0f;
        pair[1].v = 1.0f;
        // Brightness and fade scale all four channels, alpha included; MakePixel clamps each
        // channel to a byte.
        pair[0].colour = pair[1].colour =
            MakePixel(brightness * red_ * fade, brightness * green_ * fade, brightness * blue_ * fade,
                      brightness * alpha_ * fade);
        // Vertex 2k is point bottom + k minus its side; vertex 2k + 1 is the point plus its side.
        std::memcpy(vertices + static_cast<std::size_t>(2 * (i - bottom)) * sizeof(TexturedVertex), pair, sizeof(pair));
    }
    vertexBuffer->Unlock();

    // n drawn points give n - 1 segments, drawn below as 2n vertices and 2(n - 1) triangles.
    const auto segments = static_cast<unsigned int>(top - bottom - 1);
    std::uint32_t* indices = indexBuffer->Lock(6 * segments);
    if (indices == nullptr)
        return;
    // Two triangles a segment: point j's vertices are 2j (one side) and 2j + 1 (the other).
    for (std::uint32_t j = 0; j < segments; ++j) {
        const std::uint32_t v = 2 * j;
        const std::uint32_t quad[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
        std::memcpy(indices + 6 * j, quad, sizeof(quad));
    }
    indexBuffer->Unlock();
    const GraphicsTexture* texture = draw_.GetLoadedTexture();
    // The vertices are in region space, so the region-to-scene matrix is applied before
    // world-to-screen.
    draw_.DrawTriangles(canvas, sizeof(TexturedVertex), renderer.GetWorldToScreenMatrix() * Mat4::FromCoords(pass.regionToScene),
                        texture != nullptr ? texture->GetTexture() : nullptr, GetObjectName(), 2 * (segments + 1),
                        2 * segments);
}

} // namespace GAME
