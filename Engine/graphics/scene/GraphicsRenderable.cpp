/*
 * Default answers: opaque passes and shadow casting for every renderable.
 */
#include "graphics/scene/GraphicsRenderable.h"

namespace GAME {

float GraphicsRenderable::GetOpacity(int, const Name&)
{
    return 1.0f;
}

bool GraphicsRenderable::GetCastsShadows()
{
    return true;
}

} // namespace GAME
