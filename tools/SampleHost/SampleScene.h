#pragma once

#include "graphics/DisplayWidget.h"

namespace GAME {
class GraphicsEngine;
}

class SampleWalk;

// What the sample host shows: a cleared frame, the walking camera's view of the sample world
// drawn through the portal renderer in a window at the top right, a panel and the engine's
// default texture, the last two drawn straight through the render device.
class SampleScene : public GAME::DisplayWidget {
public:
    explicit SampleScene(GAME::GraphicsEngine& graphics) : graphics_(graphics) {}

    // The walk whose camera the world is seen from (not owned); null shows no world.
    void SetWalk(const SampleWalk* walk) { walk_ = walk; }
    void Render(GAME::GraphicsCanvas& canvas) override;

private:
    void RenderWorld(GAME::GraphicsCanvas& canvas);

    GAME::GraphicsEngine& graphics_;
    const SampleWalk* walk_ = nullptr;
};
