/*
 * Draws a ribbon behind a moving blade from samples of two anchor points on its parent. Each
 * update reads the anchors and appends a segment when the upper anchor has moved. It then shrinks
 * every segment towards its middle, fades its alpha, drops dead segments at the old end, and
 * smooths what remains into render points with a Catmull-Rom spline. RenderPass writes two
 * vertices per render point, newest first and already in scene space, and two triangles between
 * neighbours. Start and Stop decide whether new segments take the trail's alpha or zero.
 */
#include "entities/effects/WeaponTrail.h"

#include "core/Engine.h"
#include "core/objects/Name.h"
#include "core/system/Log.h"
#include "data/database/LoadTable.h"
#include "data/resources/BaseResourceManager.h"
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
#include "world/coords/WorldVec3.h"

#include <algorithm>
#include <cstdint>

namespace GAME {

GAME_DEFINE_CLASS(WeaponTrail, Entity)

namespace {

constexpr float kMinSampleMove = 0.0001f;
constexpr float kMinTrailOrigin = 0.1f;
constexpr float kDeadAlpha = 0.0001f;
constexpr float kDeadWidth = 0.01f;
// Samples further apart than this are not joined: the blade jumped.
constexpr float kMaxGap = 10.0f;
constexpr float kPointsPerUnit = 10.0f;
constexpr int kMaxPointsPerPair = 32;
constexpr float kShownOnce = 0.99f;
constexpr const char* kDefaultShader = "Shaders/Effects/TrailAdditive.ssh";
constexpr const char* kDefaultTexture = "System/Textures/White.tex";

// Position, colour bytes, texture coordinate: the order of WeaponTrail::Vertex.
constexpr VertexElement kElements[3] = {{0, 0, 2}, {0, 14, 4}, {0, 4, 1}};

// The fallback anchors are a one-unit edge down the z axis, used when there is no parent or both
// attached anchors read as the region origin.
const Vec3 kDefaultUpper(0.0f, 0.0f, 0.0f);
const Vec3 kDefaultLower(0.0f, 0.0f, -1.0f);

// A point of the uniform Catmull-Rom spline from p1 (t = 0) to p2 (t = 1).
Vec3 CatmullRom(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
}

float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

} // namespace

WeaponTrail::WeaponTrail() = default;

WeaponTrail::~WeaponTrail() = default;

void WeaponTrail::Load(const LoadTable& table)
{
    // Repeats per unit of trail length below zero would make the texture coordinates endless.
    const float distance = table.GetFloat("TextureDistance", 1.0f);
    if (distance > 0.0f)
        textureDistance_ = distance;
    // Record colours are integers from 0 to 255, and a missing key gives 0: Red256 of 128 gives
    // about 0.502.
    red_ = static_cast<float>(table.GetInt("Red256", 0)) / 255.0f;
    green_ = static_cast<float>(table.GetInt("Green256", 0)) / 255.0f;
    blue_ = static_cast<float>(table.GetInt("Blue256", 0)) / 255.0f;
    alpha_ = static_cast<float>(table.GetInt("Alpha256", 0)) / 255.0f;
    fadeAlpha_ = table.GetBool("FadeAlpha", true);
    shrinkSpeed_ = table.GetFloat("TrailShrinkSpeed", 7.0f);
    fadeTime_ = table.GetInt("MSFadeTime", 500);
    textureRepeat_ = table.GetBool("TextureRepeat", true);
    dragUVs_ = table.GetBool("DragUVs", true);

    // Only the names are set here; AddToScene adds nothing until both the texture and the shader
    // report ready.
    draw_.SetShader(table.GetValue("Shader", kDefaultShader));
    draw_.SetTexture(table.GetValue("Texture", kDefaultTexture));
}

void WeaponTrail::PreLoad(bool inView)
{
    Entity::PreLoad(inView);
    if (!inView)
        return;
    draw_.PreLoad();
}

void WeaponTrail::InitialUpdate()
{
    Entity::InitialUpdate();
    // Declared with kElements, which matches the Vertex that RenderPass writes.
    draw_.MakeDeclaration(kElements, 3);
    upperAnchor_ = kDefaultUpper;
    lowerAnchor_ = kDefaultLower;
    UpdateBoundingBox();
}

void WeaponTrail::Start()
{
    UpdateBoundingBox();
    // Clearing initialized_ makes the next update take the current coords as the previous ones.
    initialized_ = false;
    active_ = true;
}

void WeaponTrail::Stop()
{
    // Stopping keeps the trail: new segments get alpha 0, while the existing ones go on shrinking
    // and fading.
    active_ = false;
}

void WeaponTrail::UpdateBoundingBox()
{
    // A fixed box reaching 1 each way around the entity, or around zero while it has no region.
    const Vec3 extents(1.0f, 1.0f, 1.0f);
    if (GetRegion() == nullptr) {
        SetRegionBoundingBox(ABBox(Vec3(), extents));
        return;
    }
    SetRegionBoundingBox(ABBox(GetCoords().GetRegionCoords().origin, extents));
}

void WeaponTrail::UpdateSelf(int elapsedMilliseconds)
{
    Entity::UpdateSelf(elapsedMilliseconds);
    // A frame longer than kMaxFrameMilliseconds drops the whole trail rather than joining samples
    // taken far apart.
    if (elapsedMilliseconds > kMaxFrameMilliseconds)
        segments_.clear();
    GetAnchorPoints();

    const Coords coords = GetCoords().GetRegionCoords();
    // A zero previous origin also counts as unset.
    if (!initialized_ || previousCoords_.origin == Vec3()) {
        previousCoords_ = coords;
        initialized_ = true;
    }
    InternalUpdate(elapsedMilliseconds, coords);
    // Cleaning comes after the fade, so segments that reach zero alpha this frame are dropped in
    // the same frame; FillPoints then works from the cleaned list.
    CleanSegmentList();

    previousCoords_ = coords;
    UpdateBoundingBox();
    FillPoints();
}

void WeaponTrail::GetAnchorPoints()
{
    upperAnchor_ = kDefaultUpper;
    lowerAnchor_ = kDefaultLower;
    const Entity* parent = GetParent();
    if (parent == nullptr)
        return;
    // Built once, on the first call; point set 0 uses Anchor1 and Anchor2, and any other set uses
    // Anchor3 and Anchor4.
    static const Name anchors[4] = {Name::Create("Anchor1"), Name::Create("Anchor2"), Name::Create("Anchor3"),
                                    Name::Create("Anchor4")};
    const int first = pointSetIndex_ == 0 ? 0 : 2;
    Region* region = GetRegion();
    const auto inRegion = [&](const Name& name) {
        // The parent's attached coords are moved into this entity's region, so all segments share
        // one frame.
        WorldVec3 position = parent->GetAttachedCoords(name).GetOrigin();
        position.MakeRelative(region);
        return position.GetRegionPosition();
    };
    const Vec3 upper = inRegion(anchors[first]);
    const Vec3 lower = inRegion(anchors[first + 1]);
    // Both anchors at the region origin are treated as absent attachments, and the defaults stay.
    if (upper == Vec3() && lower == Vec3())
        return;
    upperAnchor_ = upper;
    lowerAnchor_ = lower;
}

void WeaponTrail::InternalUpdate(int elapsedMilliseconds, const Coords& coords)
{
    // While the entity is within 0.1 of its region's origin, nothing is sampled, and scaling and
    // fading are also skipped for that frame.
    if (coords.origin.Length() < kMinTrailOrigin)
        return;
    Segment segment;
    segment.upper = upperAnchor_;
    segment.lower = lowerAnchor_;
    segment.red = red_;
    segment.green = green_;
    segment.blue = blue_;
    segment.alpha = active_ ? alpha_ : 0.0f;
    // At kMaxSegments the new sample is not stored, but older segments still shrink and fade.
    bool append = segments_.size() < kMaxSegments;
    if (!segments_.empty()) {
        const Segment& last = segments_.back();
        const float moved = (segment.upper - last.upper).Length();
        // u grows by the upper anchor's travel over the texture distance: a move of 0.5 with a
        // distance of 2 adds 0.25.
        segment.u = last.u + moved / textureDistance_;
        // A move under kMinSampleMove adds no sample, so a still blade does not pile up segments.
        append = append && moved >= kMinSampleMove;
    }
    if (append)
        segments_.push_back(segment);
    ScaleSegments(elapsedMilliseconds);
    DecrementAlpha(elapsedMilliseconds);
}

void WeaponTrail::ScaleSegments(int elapsedMilliseconds)
{
    // Not below 0: a long frame would turn the segments inside out.
    const float factor = std::max(0.0f, 1.0f - static_cast<float>(elapsedMilliseconds) * 0.001f * shrinkSpeed_);
    for (Segment& segment : segments_) {
        const Vec3 middle = (segment.upper + segment.lower) * 0.5f;
        segment.upper = middle + (segment.upper - middle) * factor;
        segment.lower = middle + (segment.lower - middle) * factor;
    }
}

void WeaponTrail::DecrementAlpha(int elapsedMilliseconds)
{
    if (!fadeAlpha_)
        return;
    const float step =
        fadeTime_ > 0 ? static_cast<float>(elapsedMilliseconds) / static_cast<float>(fadeTime_) : 1.0f;
    for (Segment& segment : segments_) {
        // No fade time fades at once, whatever the frame.
        segment.alpha = fadeTime_ > 0 ? std::max(0.0f, segment.alpha - step) : 0.0f;
    }
}

void WeaponTrail::CleanSegmentList()
{
    const auto dead = [&](const Segment& oldest, const Segment& next) {
        // With fading, the oldest segment goes only when it and its successor are both invisible,
        // because a visible successor still needs it as the far edge of its quad. Without fading,
        // it goes once its anchors are 0.01 or less apart.
        if (fadeAlpha_)
            return oldest.alpha <= kDeadAlpha && next.alpha <= kDeadAlpha;
        return (oldest.upper - oldest.lower).Length() <= kDeadWidth;
    };
    std::size_t removed = 0;
    // The newest segment is never removed.
    while (segments_.size() - removed >= 2 && dead(segments_[removed], segments_[removed + 1]))
        ++removed;
    segments_.erase(segments_.begin(), segments_.begin() + static_cast<std::ptrdiff_t>(removed));
}

void WeaponTrail::FillPoints()
{
    renderPoints_.clear();
    const std::size_t count = segments_.size();
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const Segment& a = segments_[i];
        const Segment& b = segments_[i + 1];
        const float gap = std::max((b.upper - a.upper).Length(), (b.lower - a.lower).Length());
        // The first gap over kMaxGap ends the render points: neither that pair nor any newer
        // segment is added.
        if (gap > kMaxGap)
            break;
        // Example: a larger anchor gap of 1.5 gives 15 spline points, and a gap of 5 is held at
        // 32.
        const int n = std::min(kMaxPointsPerPair, static_cast<int>(gap * kPointsPerUnit));
        // Each pair adds a and its n spline points, the last of which (t = 1) is b itself; when n
        // is 0, b is added only as the next pair's a.
        renderPoints_.push_back(a);
        if (n == 0)
            continue;
        // Missing neighbours are mirrored across the ends.
        const Vec3 upperBefore = i > 0 ? segments_[i - 1].upper : a.upper - (b.upper - a.upper);
        const Vec3 lowerBefore = i > 0 ? segments_[i - 1].lower : a.lower - (b.lower - a.lower);
        const Vec3 upperAfter = i + 2 < count ? segments_[i + 2].upper : b.upper + (b.upper - a.upper);
        const Vec3 lowerAfter = i + 2 < count ? segments_[i + 2].lower : b.lower + (b.lower - a.lower);
        for (int j = 1; j <= n; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(n);
            Segment point;
            point.upper = CatmullRom(upperBefore, a.upper, b.upper, upperAfter, t);
            point.lower = CatmullRom(lowerBefore, a.lower, b.lower, lowerAfter, t);
            point.u = Lerp(a.u, b.u, t);
            point.red = Lerp(a.red, b.red, t);
            point.green = Lerp(a.green, b.green, t);
            point.blue = Lerp(a.blue, b.blue, t);
            point.alpha = Lerp(a.alpha, b.alpha, t);
            renderPoints_.push_back(point);
        }
    }
}

void WeaponTrail::AddToScene(GraphicsSceneRenderer& renderer, const Frustum*)
{
    const GraphicsTexture* texture = draw_.GetTexture();
    const GraphicsShader2* shader = draw_.GetShader();
    if (texture == nullptr || shader == nullptr || !texture->GetIsReadyToUse() || !shader->GetIsReadyToUse())
        return;
    if (Region* region = GetRegion())
        renderer.AddRenderable(this, region);
}

const GraphicsTexture* WeaponTrail::GetTexture(int, const Name&)
{
    return draw_.GetTexture();
}

void WeaponTrail::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas,
                             const GraphicsSceneRenderer& renderer)
{
    // The loop below walks from the newest point, so the cap on drawn points drops the oldest
    // ones.
    const std::size_t count = std::min(renderPoints_.size(), kMaxDrawnPoints);
    GraphicsShader2* shader = draw_.GetShader();
    const GraphicsTexture* texture = draw_.GetTexture();
    if (count < 2 || shader == nullptr || texture == nullptr)
        return;
    RenderDynamicVertexBuffer* vertexBuffer = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indexBuffer = canvas.GetDynamicIndexBuffer();
    RenderDevice* device = canvas.GetRenderDevice();
    if (vertexBuffer == nullptr || indexBuffer == nullptr || device == nullptr)
        return;

    const unsigned int vertexCount = static_cast<unsigned int>(2 * count);
    auto* vertices = static_cast<Vertex*>(vertexBuffer->Lock(vertexCount * sizeof(Vertex)));
    if (vertices == nullptr)
        return;
    // The stored u keeps the texture fixed to the path only when it repeats without dragging;
    // otherwise u is the distance measured back from the blade, so the texture slides with it.
    const bool fixedInWorld = textureRepeat_ && !dragUVs_;
    float measured = 0.0f;
    float step = 0.0f;
    // Newest first: the texture is measured from the blade.
    for (std::size_t k = 0; k < count; ++k) {
        const Segment& point = renderPoints_[renderPoints_.size() - 1 - k];
        if (k > 0) {
            const Segment& newer = renderPoints_[renderPoints_.size() - k];
            // step is the upper edge's distance to the newer point, over the texture distance.
            step = (point.upper - newer.upper).Length() / textureDistance_;
            measured += step;
        }
        const float u = fixedInWorld ? point.u : measured;
        // Shown once, the texture ends where the trail reaches its far edge.
        const float alpha = !textureRepeat_ && measured + step > kShownOnce ? 0.0f : point.alpha;
        const Pixel colour = MakePixel(point.red, point.green, point.blue, alpha);
        // The upper edge gets v 0 and the lower edge v 1; both are moved into scene space here,
        // which is why the draw applies only world-to-screen.
        vertices[2 * k] = Vertex{pass.regionToScene.TransformPoint(point.upper), colour, u, 0.0f};
        vertices[2 * k + 1] = Vertex{pass.regionToScene.TransformPoint(point.lower), colour, u, 1.0f};
    }
    vertexBuffer->Unlock();

    const unsigned int triangles = static_cast<unsigned int>(2 * (count - 1));
    std::uint32_t* indices = indexBuffer->Lock(3 * triangles);
    if (indices == nullptr)
        return;
    for (std::uint32_t k = 0; k + 1 < count; ++k) {
        const std::uint32_t v = 2 * k;
        // Triangles (v+2, v+3, v+1) and (v, v+2, v+1) join render point k to the older point k +
        // 1.
        const std::uint32_t pair[6] = {v + 2, v + 3, v + 1, v, v + 2, v + 1};
        std::copy(pair, pair + 6, indices + 6 * k);
    }
    indexBuffer->Unlock();

    // The vertices are placed in the scene already.
    draw_.DrawTriangles(canvas, sizeof(Vertex), renderer.GetWorldToScreenMatrix(), texture->GetTexture(0), "WeaponTrail",
                        vertexCount, triangles);
}

void WeaponTrail::LogInfo() const
{
    LogMessage(LOG_INFO, "WeaponTrail:");
    Entity::LogInfo();
}

} // namespace GAME
