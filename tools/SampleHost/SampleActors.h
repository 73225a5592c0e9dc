#pragma once

#include "graphics/DisplayWidget.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/scene/Camera.h"
#include "world/regions/Region.h"

#include <vector>

namespace GAME {
class Actor;
class EffectEntity;
class Engine;
class GraphicsAnim;
} // namespace GAME

// A few actors of the sample data set walking across the ground of a region of their own, moved
// each frame by the root motion of their walk, and drawn lit through a normal renderer over the
// sample scene: sky and ground ambient and a sun whose shadows the walkers throw on the ground,
// and a particle effect whose light glows on the stage.
// Main thread; Shutdown before the engine shuts down.
class SampleActors : public GAME::DisplayWidget {
public:
    explicit SampleActors(GAME::Engine& engine);
    ~SampleActors() override;

    // False, with a warning logged, when the actors cannot be made.
    bool Start();
    // Advances the actors by one frame's time and walks them; one that leaves the region's
    // stage comes back at its other side.
    void Frame(int elapsedMilliseconds);
    void Render(GAME::GraphicsCanvas& canvas) override;
    void Shutdown();

private:
    GAME::Engine& engine_;
    GAME::Region region_;
    GAME::Camera camera_;
    GAME::GraphicsMeshInstance ground_;
    const GAME::GraphicsAnim* walk_ = nullptr; // counted with the graphics engine
    std::vector<GAME::Actor*> actors_;         // the object manager's
    GAME::EffectEntity* glow_ = nullptr;       // the object manager's
};
