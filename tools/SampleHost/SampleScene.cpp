/*
 * Draws the sample host's frame. It clears to dark blue and draws the walking camera's view of the
 * world into a small viewport. It then overlays a blended panel and the default texture directly
 * through the render device.
 */
#include "SampleScene.h"

#include "SampleWalk.h"

#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/lighting/GraphicsPortalRenderer.h"
#include "graphics/scene/Camera.h"
#include "world/coords/WorldCoords.h"

void SampleScene::Render(GAME::GraphicsCanvas& canvas)
{
    GAME::RenderDevice* device = canvas.GetRenderDevice();
    const float width = static_cast<float>(canvas.GetWidth());
    const float height = static_cast<float>(canvas.GetHeight());
    device->SetClearColor(GAME::Color(0.1f, 0.2f, 0.4f, 1.0f));
    device->Clear(GAME::RENDER_CLEAR_COLOR | GAME::RENDER_CLEAR_DEPTH);
    // The world is drawn first so that the overlays lie on top of it. RenderWorld resets the
    // canvas's target surface, full-frame viewport and default state before it returns.
    RenderWorld(canvas);

    // A half-transparent panel over the left half, and the checked default texture on the right.
    device->SetSourceBlendFactor(GAME::RENDER_BLEND_SOURCE_ALPHA);
    device->SetDestinationBlendFactor(GAME::RENDER_BLEND_INVERSE_SOURCE_ALPHA);
    device->RenderRect(GAME::Rect(width * 0.05f, height * 0.1f, width * 0.4f, height * 0.8f),
                       GAME::Color(1.0f, 0.8f, 0.2f, 0.75f), 0.0f);
    // Blending goes back to plain replacement before the opaque texture is drawn.
    device->SetSourceBlendFactor(GAME::RENDER_BLEND_ONE);
    device->SetDestinationBlendFactor(GAME::RENDER_BLEND_ZERO);
    device->SetTexture(0, graphics_.GetDefaultTexture());
    const float side = height * 0.5f;
    device->RenderTexturedRect(GAME::Rect(0.0f, 0.0f, 2.0f, 2.0f),
                               GAME::Rect(width * 0.55f, (height - side) / 2.0f, side, side),
                               GAME::Color(1.0f, 1.0f, 1.0f, 1.0f), 0.0f);
    // Unbinds the texture so it does not stay bound after this frame's drawing.
    device->SetTexture(0, nullptr);
}

void SampleScene::RenderWorld(GAME::GraphicsCanvas& canvas)
{
    if (walk_ == nullptr || walk_->GetCamera().GetRegion() == nullptr)
        return;
    const int width = canvas.GetWidth();
    const int height = canvas.GetHeight();
    // Integer division truncates. At 1280 by 720, the window starts at x 704 and y 15 and is 512
    // by 150 pixels.
    const GAME::Viewport window(width * 11 / 20, height / 48, width * 2 / 5, height * 5 / 24);
    GAME::Camera camera;
    // A fresh camera at the walk's current position in its region, with near and far planes of 0.1
    // and 200.
    camera.SetCoords(walk_->GetCamera().GetRegionCoords());
    camera.SetNearPlane(0.1f);
    camera.SetFarPlane(200.0f);
    GAME::GraphicsPortalRenderer renderer(canvas, walk_->GetCamera().GetRegion(), camera, window, false);
    renderer.Render();
    canvas.SetTargetSurface(nullptr);
    canvas.SetViewport(GAME::Viewport(0, 0, width, height));
    canvas.SetDefaultState();
}
