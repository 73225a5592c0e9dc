/*
 * Names the thread, then has its region load the level, with or without render data as last set.
 */
#include "world/loading/LevelLoadingThread.h"

#include "world/regions/Region.h"

namespace GAME {

void LevelLoadingThread::Run()
{
    SetThreadName("Level Loading Thread");
    region_.LoadLevelInternal(loadRenderData_.load(std::memory_order_relaxed));
}

} // namespace GAME
