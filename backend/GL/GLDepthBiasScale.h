#pragma once

#include "graphics/device/RenderTypes.h"

#include <array>

namespace GAME {

// How many polygon offset units make one step of the device's depth bias (1 / 65536 of the depth
// range) in a depth buffer of each format. A unit of polygon offset is the smallest depth
// difference the driver guarantees to resolve, which the driver chooses: 2^-24 of the range in
// some 24-bit buffers, about twice that in llvmpipe's. So the units are measured, once, by
// drawing at a known depth with and without an offset and reading both depths back.
//
// Main thread (the drawing context), which must be current.
class GLDepthBiasScale {
public:
    // Measures every depth format. It draws into framebuffers of its own and leaves the
    // framebuffer, program, viewport, scissor, blend, cull, depth and polygon-offset states
    // changed: call it before the device's state cache sends anything.
    static GLDepthBiasScale Measure();

    // The polygon offset units of one step in a buffer of `depthFormat` (a 24-bit buffer's for
    // a format that is not a depth format).
    float UnitsPerStep(RenderTextureFormat depthFormat) const;

private:
    // D16, D24 and D32, each measured or, where measuring failed, as nominal for its bits.
    std::array<float, 3> unitsPerStep_{1.0f, 256.0f, 256.0f};
};

} // namespace GAME
