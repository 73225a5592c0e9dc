#pragma once

#include "graphics/RenderDevice.h"

#include "ProcessorSeconds.h"

namespace GAME::Bench {

// One round of a drawing side of a paired benchmark (PairedRounds.h): the processor seconds that
// `render` takes, or -1 when it drew no faces or another number than in the side's earlier
// rounds. `faces` keeps the side's count between rounds (0 before the first); the device counts
// the primitives of its draw calls, drawn or not. The thread that renders only.
template <class Render>
double FaceCountedRound(RenderDevice& device, Render&& render, int& faces)
{
    const int before = device.GetNumFacesRendered();
    const double seconds = ProcessorSeconds(render);
    const int drawn = device.GetNumFacesRendered() - before;
    if (drawn <= 0 || (faces != 0 && drawn != faces))
        return -1.0;
    faces = drawn;
    return seconds;
}

} // namespace GAME::Bench
