#pragma once

#include "graphics/DisplayWidget.h"

namespace GAME {
class GraphicsEngine;
}

// What the sample host shows until the engine draws a world: a cleared frame, a panel and the
// engine's default texture, drawn straight through the render device.
class SampleScene : public GAME::DisplayWidget {
public:
    explicit SampleScene(GAME::GraphicsEngine& graphics) : graphics_(graphics) {}

    void Render(GAME::GraphicsCanvas& canvas) override;

private:
    GAME::GraphicsEngine& graphics_;
};
