#include "graphics/lighting/GraphicsReflectionManager.h"

namespace GAME {

// Interface only for now: reflections are gathered and rendered once water supplies planes.
GraphicsReflectionManager::GraphicsReflectionManager() = default;
GraphicsReflectionManager::~GraphicsReflectionManager() = default;

void GraphicsReflectionManager::AddReflectionPlane(GraphicsReflectionPlane&) {}

void GraphicsReflectionManager::UpdatePlaneElementBounds(const GraphicsReflectionPlane*, const ABBox&) {}

int GraphicsReflectionManager::RenderReflections(GraphicsCanvas&, const RenderSet&) { return 0; }

void GraphicsReflectionManager::RenderActivePlaneBounds() const {}

} // namespace GAME
