#pragma once

#include "core/math/ABBox.h"
#include "core/math/Plane.h"

namespace GAME {

class Region;
class RenderSurface;

// One reflecting surface's plane as the reflection manager sees it. Owned by the reflecting
// surface (a water layer or path); the manager keeps a pointer for the frame and writes the
// surface the reflection was rendered into. Plain value, main thread.
struct GraphicsReflectionPlane {
    Plane plane;                          // in the region's space
    ABBox bounds;                         // in the region's space
    Region* region = nullptr;             // a plane without a region is ignored
    RenderSurface* reflectionSurface = nullptr; // written by the manager; valid until the frame ends
    unsigned int surfaceFrame = 0;              // the engine frame the manager wrote the surface in
};

} // namespace GAME
