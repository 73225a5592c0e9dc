/*
 * Creates, on construction, the render targets the lighting passes share, and destroys the ones
 * that exist on destruction. The colour format of the shadow surfaces comes from
 * ShadowColourFormat. Point surfaces 1 to 3 reuse surface 0's colour texture and 5 to 7 reuse
 * surface 4's, each with its own depth, except on R200 or when the owner has no texture. The
 * destructor detaches the canvas from any of these surfaces before destroying them, and unloads
 * the lookup texture it loaded.
 */
#include "graphics/lighting/LightingRenderTargets.h"

#include "core/math/Color.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/device/RenderSurface.h"

namespace GAME {

namespace {

constexpr const char* kInvTransparencyMask = "System/Textures/InvTransparencyMask.tex";

} // namespace

RenderTextureFormat LightingRenderTargets::ShadowColourFormat(const GraphicsCanvas& canvas,
                                                              RenderGenerationId generation)
{
    // RGB16 only when the canvas supports 16-bit colour with depth and the generation is not R200;
    // otherwise RGBA.
    return canvas.Supports16bitColorWithDepth() && generation != RENDER_GENERATION_R200 ? RENDER_TEXTURE_FORMAT_RGB16
                                                                                         : RENDER_TEXTURE_FORMAT_RGBA;
}

LightingRenderTargets::LightingRenderTargets(GraphicsEngine& graphics, GraphicsCanvas& canvas, int directionalSize,
                                             int pointSize)
    : graphics_(graphics), canvas_(canvas)
{
    const RenderGenerationId generation = graphics.GetGenerationId();
    const RenderTextureFormat colour = ShadowColourFormat(canvas, generation);
    const int width = canvas.GetWidth();
    const int height = canvas.GetHeight();
    sceneTarget_ = canvas.CreateTextureSurface(width, height, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D24);
    directional_ = canvas.CreateTextureSurface(directionalSize, directionalSize, colour, RENDER_TEXTURE_FORMAT_D16);
    // Point maps of one size share one colour buffer, each with a depth buffer of its own;
    // on R200 the depth is read through the colour, so each has its own.
    const bool shared = generation != RENDER_GENERATION_R200;
    for (int i = 0; i < kPointSurfaces; ++i) {
        // With kPointSurfaces at 8 and pointSize at 512, surfaces 0 to 3 are 512 square and
        // surfaces 4 to 7 are 256.
        const int size = i < kPointSurfaces / 2 ? pointSize : pointSize / 2;
        const int first = i < kPointSurfaces / 2 ? 0 : kPointSurfaces / 2;
        // For surfaces 0 and 4 the owner is still null here, so each makes its own colour buffer;
        // the other surfaces find theirs already made.
        RenderSurface* owner = points_[static_cast<std::size_t>(first)];
        if (shared && i != first && owner != nullptr && owner->GetTexture() != nullptr)
            points_[i] = canvas.CreateTextureSurface(size, size, owner->GetTexture(), RENDER_TEXTURE_FORMAT_D16);
        else
            points_[i] = canvas.CreateTextureSurface(size, size, colour, RENDER_TEXTURE_FORMAT_D16);
    }
    white_ = canvas.CreateTextureSurface(kWhiteSize, kWhiteSize, colour, RENDER_TEXTURE_FORMAT_D16);
    if (white_ != nullptr) {
        RenderSurface* previous = canvas.GetTargetSurface();
        // The white surface is cleared once, here, and the caller's target is put back afterwards.
        canvas.ClearRenderSurface(white_, Color(1.0f, 1.0f, 1.0f, 1.0f), RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        canvas.SetTargetSurface(previous);
    }
    transparencyMask_ = canvas.CreateTextureSurface(width, height, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D16);
    invTransparencyMask_ = graphics.LoadTexture(kInvTransparencyMask);
}

LightingRenderTargets::~LightingRenderTargets()
{
    // The canvas must not go on drawing into a surface that is gone.
    RenderSurface* target = canvas_.GetTargetSurface();
    bool targeted = target == sceneTarget_ || target == directional_ || target == white_ || target == transparencyMask_;
    for (RenderSurface* point : points_)
        targeted = targeted || target == point;
    if (targeted)
        canvas_.SetTargetSurface(nullptr);
    // Surfaces sharing a colour buffer go before the one that owns it.
    for (int i = kPointSurfaces - 1; i >= 0; --i) {
        if (points_[i] != nullptr)
            canvas_.DestroySurface(points_[i]);
    }
    // These surfaces go after the point surfaces; null entries, left where the device made no
    // surface, are skipped.
    for (RenderSurface** surface : {&sceneTarget_, &directional_, &white_, &transparencyMask_}) {
        if (*surface != nullptr)
            canvas_.DestroySurface(*surface);
    }
    if (invTransparencyMask_ != nullptr)
        graphics_.UnloadTexture(invTransparencyMask_);
}

RenderSurface* LightingRenderTargets::GetPointShadowSurface(int index) const
{
    return index >= 0 && index < kPointSurfaces ? points_[static_cast<std::size_t>(index)] : nullptr;
}

} // namespace GAME
