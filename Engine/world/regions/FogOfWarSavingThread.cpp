/*
 * Writes the handed fog to its path when both are set, then frees the fog in either case.
 */
#include "world/regions/FogOfWarSavingThread.h"

namespace GAME {

void FogOfWarSavingThread::Run()
{
    SetThreadName("FOW Saving Thread");
    if (fog_ != nullptr && !path_.empty())
        fog_->Write(path_);
    fog_.reset();
}

} // namespace GAME
