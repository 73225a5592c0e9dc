/*
 * Draws a spinner from a base texture and a pie texture cut into slices around a centre point, and
 * fades the slices on and off one after another. SetWedgeMode lays out one rim point per slice
 * from the pie texture's width, so the constructors load the textures first. Update advances the
 * widget's fade, each slice's opacity and the switching, and Render draws the base, then the
 * slices as triangles. Copies load their own textures and shader, and Unload gives them back.
 */
#include "graphics/widgets/PieOmatic.h"

#include "core/Engine.h"
#include "core/math/Color.h"
#include "core/math/Rect.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/shaders/GraphicsShader2.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace GAME {

namespace {

constexpr const char* kShaderName = "Shaders/BasicTexture.ssh";
// How long a pie slice takes to fade; wedge slices switch at once.
constexpr float kPieSwitchMs = 1000.0f * 0.5f;
// The tiny fade time makes the step so large that any update of 1 ms or more takes a wedge slice
// straight to its target.
constexpr float kWedgeSwitchMs = 1000.0f * 0.0000001f;
// One full cycle of switching takes about two seconds.
constexpr int kCycleMs = 2000;

GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// Moves `value` by at most `step` toward `target`.
float Approach(float value, float target, float step)
{
    // Example: value 0.2, target 1, step 0.5 gives 0.7, then 1 on the next call because the
    // remaining 0.3 is within the step.
    if (std::fabs(value - target) < step)
        return target;
    return value < target ? value + step : value - step;
}

} // namespace

PieOmatic::PieOmatic(const std::string& baseTexture, const std::string& pieTexture)
{
    Load(baseTexture, pieTexture);
    SetWedgeMode(false);
}

// Copies the animation state but loads the textures again by file name, so each instance has its
// own loads to give back in its destructor; an empty name loads nothing.
PieOmatic::PieOmatic(const PieOmatic& other)
    : segments_(other.segments_), fade_(other.fade_), fadeTarget_(other.fadeTarget_),
      currentSegment_(other.currentSegment_), elapsed_(other.elapsed_), wedgeMode_(other.wedgeMode_),
      scale_(other.scale_)
{
    Load(other.baseTexture_ != nullptr ? other.baseTexture_->GetFileName() : std::string(),
         other.pieTexture_ != nullptr ? other.pieTexture_->GetFileName() : std::string());
}

// Builds the copy before releasing anything, then takes its pointers and nulls them so the copy's
// destructor unloads nothing this object now holds.
PieOmatic& PieOmatic::operator=(const PieOmatic& other)
{
    if (this == &other)
        return *this;
    PieOmatic copy(other);
    Unload();
    baseTexture_ = std::exchange(copy.baseTexture_, nullptr);
    pieTexture_ = std::exchange(copy.pieTexture_, nullptr);
    shader_ = std::exchange(copy.shader_, nullptr);
    segments_ = std::move(copy.segments_);
    fade_ = copy.fade_;
    fadeTarget_ = copy.fadeTarget_;
    currentSegment_ = copy.currentSegment_;
    elapsed_ = copy.elapsed_;
    wedgeMode_ = copy.wedgeMode_;
    scale_ = copy.scale_;
    return *this;
}

PieOmatic::~PieOmatic()
{
    Unload();
}

void PieOmatic::Load(const std::string& baseTexture, const std::string& pieTexture)
{
    GraphicsEngine* graphics = Graphics();
    if (graphics == nullptr)
        return;
    if (!baseTexture.empty())
        baseTexture_ = graphics->LoadTexture(baseTexture);
    if (!pieTexture.empty())
        pieTexture_ = graphics->LoadTexture(pieTexture);
    shader_ = graphics->LoadShader2(kShaderName);
    // The slices are laid out from the pie texture's width, so it is needed now.
    for (const Resource* resource : {static_cast<const Resource*>(baseTexture_), static_cast<const Resource*>(pieTexture_),
                                     static_cast<const Resource*>(shader_)})
        if (resource != nullptr)
            resource->EnsureAvailable();
}

void PieOmatic::Unload()
{
    GraphicsEngine* graphics = Graphics();
    if (graphics != nullptr) {
        graphics->UnloadTexture(baseTexture_);
        graphics->UnloadTexture(pieTexture_);
        graphics->UnloadShader2(shader_);
    }
    baseTexture_ = nullptr;
    pieTexture_ = nullptr;
    shader_ = nullptr;
}

void PieOmatic::SetWedgeMode(bool wedgeMode)
{
    wedgeMode_ = wedgeMode;
    currentSegment_ = 0;
    if (pieTexture_ == nullptr)
        return;
    const int n = SegmentCount();
    segments_.resize(n);
    // Half the diagonal of a square of the texture's width, so rim points reach its corners: a
    // 128-pixel texture gives about 90.5. The texture-coordinate radius is the same fraction of
    // the unit square, about 0.707 from the middle.
    const float radius = static_cast<float>(pieTexture_->GetWidth()) * 0.5f * std::numbers::sqrt2_v<float>;
    const float uvRadius = std::numbers::sqrt2_v<float> * 0.5f;
    for (int i = 0; i < n; ++i) {
        // Slice 0 points up (y grows downwards) and the slices go clockwise.
        const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n) -
                        std::numbers::pi_v<float> * 0.5f;
        segments_[i] = {radius * std::cos(a), radius * std::sin(a), 0.5f + uvRadius * std::cos(a),
                        0.5f + uvRadius * std::sin(a), 1.0f, 1.0f};
    }
}

void PieOmatic::Update(int milliseconds)
{
    // Taken as unsigned, so that a negative time counts as the longest.
    const unsigned int ms = std::min(static_cast<unsigned int>(milliseconds), kMaxUpdateMs);

    // The whole widget fades at 0.001 per millisecond, 0 to 1 in one second; in pie mode a slice
    // fades fully in 500 ms.
    if (fade_ != fadeTarget_)
        fade_ = Approach(fade_, fadeTarget_, 0.001f * static_cast<float>(ms));

    const float step = static_cast<float>(ms) / (wedgeMode_ ? kWedgeSwitchMs : kPieSwitchMs);
    for (Segment& segment : segments_)
        if (segment.opacity != segment.target)
            segment.opacity = Approach(segment.opacity, segment.target, step);

    const int n = SegmentCount();
    // Example: with 8 slices one switches every 250 ms. In pie mode the remainder carries over, so
    // a 600 ms update, if not clamped lower, switches two slices and keeps 100 ms; wedge mode
    // resets to 0 and switches at most one slice per update.
    const int interval = kCycleMs / n;
    elapsed_ += static_cast<int>(ms);
    while (elapsed_ >= interval) {
        elapsed_ = wedgeMode_ ? 0 : elapsed_ - interval;
        // Only slices that exist switch: without a pie texture there are none.
        if (currentSegment_ < static_cast<int>(segments_.size()))
            FlipSegment(currentSegment_);
        currentSegment_ = (currentSegment_ + 1) % n;
    }
}

void PieOmatic::FlipSegment(int index)
{
    Segment& segment = segments_[index];
    // Sends the target to whichever end it is farther from, and the opacity eases there over later
    // updates.
    segment.target = segment.target <= 0.5f ? 1.0f : 0.0f;
}

void PieOmatic::Render(GraphicsCanvas& canvas, const Vec2& centre) const
{
    canvas.SetViewport(Viewport(0, 0, canvas.GetWidth(), canvas.GetHeight()));
    if (baseTexture_ == nullptr || pieTexture_ == nullptr)
        return;

    const float width = static_cast<float>(baseTexture_->GetWidth()) * scale_;
    const float height = static_cast<float>(baseTexture_->GetHeight()) * scale_;
    canvas.RenderRect(Rect(centre.x - width * 0.5f, centre.y - height * 0.5f, width, height), baseTexture_->GetRect(),
                      baseTexture_, Color(1.0f, 1.0f, 1.0f, fade_));

    GraphicsPrimitiveDrawer drawer(canvas);
    drawer.Enable2DMode(canvas.GetViewport());
    drawer.SetTexture0(pieTexture_->GetTexture());
    drawer.SetShader(shader_);
    drawer.Begin(GraphicsPrimitiveDrawer::TRIANGLES);
    const auto vertex = [&](const Vec2& position, const Vec2& uv, float alpha) {
        drawer.SetColor(Color(1.0f, 1.0f, 1.0f, alpha * fade_));
        drawer.SetTexCoord(uv);
        drawer.SetVertex(position);
    };
    const Vec2 middleUv(0.5f, 0.5f);
    const int n = static_cast<int>(segments_.size());
    // Slice i spans from its rim point to the next one, the last wrapping to the first. Wedge mode
    // draws one triangle at slice i's own opacity, while pie mode splits it at the rim midpoint
    // into two triangles whose shared edge takes the mean of both slices' opacities, so neighbours
    // blend.
    for (int i = 0; i < n; ++i) {
        const Segment& from = segments_[i];
        const Segment& to = segments_[(i + 1) % n];
        const Vec2 a(centre.x + scale_ * from.x, centre.y + scale_ * from.y);
        const Vec2 b(centre.x + scale_ * to.x, centre.y + scale_ * to.y);
        const Vec2 aUv(from.u, from.v);
        const Vec2 bUv(to.u, to.v);
        if (wedgeMode_) {
            vertex(centre, middleUv, from.opacity);
            vertex(a, aUv, from.opacity);
            vertex(b, bUv, from.opacity);
            continue;
        }
        const Vec2 m((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
        const Vec2 mUv((aUv.x + bUv.x) * 0.5f, (aUv.y + bUv.y) * 0.5f);
        const float mean = (from.opacity + to.opacity) * 0.5f;
        vertex(centre, middleUv, mean);
        vertex(a, aUv, from.opacity);
        vertex(m, mUv, mean);
        vertex(centre, middleUv, mean);
        vertex(b, bUv, to.opacity);
        vertex(m, mUv, mean);
    }
    drawer.End();
    drawer.Flush();
}

} // namespace GAME
