/*
 * Plays a five-second boat crossing overlay. Update adds frame time and finishes the activity past
 * 5000 ms, and Render draws a blinking map centred on the canvas, with the ship moving in a
 * straight line in proportion to elapsed time. The three textures are loaded on construction and
 * unloaded on destruction, each only when the engine has a graphics engine.
 */
#include "world/BoatOverlayActivity.h"

#include "core/Engine.h"
#include "core/math/Color.h"
#include "core/math/Rect.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"

namespace GAME {

namespace {

GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// The texture at its own size with its top-left corner there; nothing without a texture.
void DrawAt(GraphicsCanvas& canvas, const GraphicsTexture* texture, const Vec2& corner)
{
    if (texture == nullptr)
        return;
    const float width = static_cast<float>(texture->GetWidth());
    const float height = static_cast<float>(texture->GetHeight());
    // Destination and source both span the whole texture, so it is drawn unscaled with a white
    // tint.
    canvas.RenderRect(Rect(corner.x, corner.y, width, height), Rect(0.0f, 0.0f, width, height), texture,
                      Color(1.0f, 1.0f, 1.0f, 1.0f));
}

} // namespace

BoatOverlayActivity::BoatOverlayActivity()
{
    if (GraphicsEngine* graphics = Graphics()) {
        firstMap_ = graphics->LoadTexture(kFirstMap);
        secondMap_ = graphics->LoadTexture(kSecondMap);
        ship_ = graphics->LoadTexture(kShip);
    }
}

BoatOverlayActivity::~BoatOverlayActivity()
{
    GraphicsEngine* graphics = Graphics();
    // Without a graphics engine nothing is unloaded.
    if (graphics == nullptr)
        return;
    for (const GraphicsTexture* texture : {firstMap_, secondMap_, ship_}) {
        if (texture != nullptr)
            graphics->UnloadTexture(texture);
    }
}

void BoatOverlayActivity::Update(int milliseconds)
{
    elapsed_ += milliseconds;
    if (elapsed_ > kDurationMs)
        SetFinished();
}

Vec2 BoatOverlayActivity::GetShipPosition() const
{
    // Linear in time: at 2500 ms the ship's corner is halfway, at (525, 387).
    const float travelled = static_cast<float>(elapsed_) * (1.0f / kDurationMs);
    return shipStart_ + (shipEnd_ - shipStart_) * travelled;
}

void BoatOverlayActivity::Render(GraphicsCanvas& canvas) const
{
    // Integer division: 0 to 499 ms shows the second map, 500 to 999 the first, and so on.
    const GraphicsTexture* map = (elapsed_ / kBlinkMs) % 2 == 0 ? secondMap_ : firstMap_;
    if (map != nullptr)
        DrawAt(canvas, map,
               Vec2(512.0f - static_cast<float>(map->GetWidth()) * 0.5f,
                    384.0f - static_cast<float>(map->GetHeight()) * 0.5f));
    DrawAt(canvas, ship_, GetShipPosition());
}

} // namespace GAME
