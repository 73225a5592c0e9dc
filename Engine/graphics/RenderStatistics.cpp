#include "graphics/RenderStatistics.h"

namespace GAME {

void RenderStatistics::Render(GraphicsCanvas&) {}

} // namespace GAME
