#pragma once

#include "graphics/device/RenderTypes.h"

namespace GAME::BackEnd {

// The per-pixel states that decide what a drawn pixel does to the target, as the device
// interface sets them: blending, the alpha and depth tests, and which channels are written.
// A plain value, the same on every back end.
struct PixelState {
    RenderBlendFactor source = RENDER_BLEND_ONE;
    RenderBlendFactor destination = RENDER_BLEND_ZERO;
    RenderTestFunction alphaTest = RENDER_TEST_ALWAYS;
    float alphaReference = 0.0f;
    RenderTestFunction depthTest = RENDER_TEST_LESS_EQUAL;
    bool depthWrite = true;
    bool colourWrite = true;
    bool alphaWrite = true;
};

} // namespace GAME::BackEnd
