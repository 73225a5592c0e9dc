#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Color.h"
#include "core/math/Plane.h"
#include "graphics/Viewport.h"
#include "graphics/lighting/GraphicsReflectionPlane.h"

#include <vector>

namespace GAME {

class Camera;
class GraphicsCanvas;
class GraphicsLight;
class Region;
class RenderSurface;

// Renders the planar reflections of one view before the view itself is drawn. Reflecting
// surfaces hand in their planes; planes facing the same way at nearly one height share one
// reflection, rendered once with a mirrored camera into a temporary surface of the canvas that
// every member plane then samples. Lives for one view of one frame. Main thread only.
class GAME_API GraphicsReflectionManager {
public:
    // What one view passes: everything is only used, never owned.
    struct RenderSet {
        RenderSet(const Camera* camera_, Region* region_, const Viewport& viewport_, const GraphicsLight* light_,
                  const Color* skyColor_, const Color* groundColor_)
            : camera(camera_), region(region_), viewport(viewport_), light(light_), skyColor(skyColor_),
              groundColor(groundColor_)
        {
        }

        const Camera* camera;
        Region* region;
        Viewport viewport;
        const GraphicsLight* light;
        const Color* skyColor;
        const Color* groundColor;
    };

    // One group of planes that share a mirrored view (read through GetReflections).
    struct Reflection {
        Plane plane;                      // the first member's, in the reflection's region
        ABBox bounds;                     // around every member, in the reflection's region
        Region* region = nullptr;         // the first member's
        RenderSurface* surface = nullptr; // null until rendered
        std::vector<GraphicsReflectionPlane*> members;
        std::vector<ABBox> elementBounds; // what the planes reflect, in the reflection's region
    };

    GraphicsReflectionManager();
    ~GraphicsReflectionManager();
    GraphicsReflectionManager(const GraphicsReflectionManager&) = delete;
    GraphicsReflectionManager& operator=(const GraphicsReflectionManager&) = delete;

    // Called by the reflecting surfaces while the manager gathers planes.
    void AddReflectionPlane(GraphicsReflectionPlane& plane);
    void UpdatePlaneElementBounds(const GraphicsReflectionPlane* plane, const ABBox& box);

    // Gathers the planes of the levels in the set's view and renders every reflection; returns
    // how many were rendered. A reflection whose surface cannot be made is skipped: it draws
    // nothing, its planes get no surface and it is not counted.
    int RenderReflections(GraphicsCanvas& canvas, const RenderSet& set);

    // Debug boxes for the planes, element bounds and reflections gathered.
    void RenderActivePlaneBounds() const;

    // The reflections gathered so far, in the order they were made.
    const std::vector<Reflection>& GetReflections() const { return reflections_; }

private:
    // Asks the levels in the set's view for their planes.
    void GatherPlanes(const RenderSet& set);
    // False when the reflection was skipped.
    bool RenderReflection(GraphicsCanvas& canvas, const RenderSet& set, Reflection& reflection) const;

    std::vector<Reflection> reflections_;
};

} // namespace GAME
