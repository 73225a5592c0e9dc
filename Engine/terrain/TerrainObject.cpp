/*
 * Sets up the root of the terrain object class tree and stamps objects with the engine's frame
 * count.
 */
#include "terrain/TerrainObject.h"

#include "core/Engine.h"

namespace GAME {

RTTI_ClassInfo TerrainObject::classInfo("TerrainObject", nullptr, nullptr);

TerrainObject::TerrainObject() : lastFrameUsed_(GetCurrentFrame()) {}

unsigned int TerrainObject::GetCurrentFrame()
{
    // Without an engine every stamp is 0.
    return gEngine != nullptr ? gEngine->GetFrameCount() : 0;
}

void TerrainObject::MarkUsed()
{
    lastFrameUsed_ = GetCurrentFrame();
}

} // namespace GAME
