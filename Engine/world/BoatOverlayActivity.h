#pragma once

#include "core/EngineApi.h"
#include "core/math/Vec2.h"
#include "world/OverlayActivity.h"

namespace GAME {

class GraphicsTexture;

// The boat crossing: for five seconds a map, blinking between two pictures every 500 ms, with a
// ship sailing across it from (350, 460) to (700, 314) (its top-left corner, in canvas pixels).
// Its three textures are loaded through the engine's graphics engine while it lives.
class GAME_API BoatOverlayActivity : public OverlayActivity {
public:
    static constexpr int kDurationMs = 5000;
    static constexpr int kBlinkMs = 500;
    static constexpr const char* kFirstMap = "Sandbox/Quillo/BoatMap.tex";
    static constexpr const char* kSecondMap = "Sandbox/Quillo/BoatMap2.tex";
    static constexpr const char* kShip = "Sandbox/Quillo/PirateShip.tex";

    BoatOverlayActivity();
    ~BoatOverlayActivity() override;
    BoatOverlayActivity(const BoatOverlayActivity&) = delete;
    BoatOverlayActivity& operator=(const BoatOverlayActivity&) = delete;

    // Finished once more than five seconds have passed.
    void Update(int milliseconds) override;
    // The map (the second picture while elapsed / 500 is even) centred on (512, 384), then the
    // ship, each at its own size.
    void Render(GraphicsCanvas& canvas) const override;

    int GetElapsed() const { return elapsed_; }
    // The ship's top-left corner now.
    Vec2 GetShipPosition() const;

private:
    int elapsed_ = 0;
    const GraphicsTexture* firstMap_ = nullptr;  // counted with the graphics engine
    const GraphicsTexture* secondMap_ = nullptr; // counted with the graphics engine
    const GraphicsTexture* ship_ = nullptr;      // counted with the graphics engine
    Vec2 shipStart_{350.0f, 460.0f};
    Vec2 shipEnd_{700.0f, 314.0f};
};

} // namespace GAME
