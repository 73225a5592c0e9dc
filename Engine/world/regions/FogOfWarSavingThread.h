#pragma once

#include "core/EngineApi.h"
#include "core/threads/Thread.h"
#include "world/regions/FogOfWar.h"

#include <memory>
#include <string>

namespace GAME {

// The thread that writes a region's fog of war to its file ("FOW Saving Thread"). It is handed a
// fog the region no longer uses, writes it and frees it; it touches nothing else. The region
// gives it a job only while it is not running.
class GAME_API FogOfWarSavingThread : public Thread {
public:
    void SetJob(std::unique_ptr<FogOfWar> fog, std::string path)
    {
        fog_ = std::move(fog);
        path_ = std::move(path);
    }

protected:
    void Run() override;

private:
    std::unique_ptr<FogOfWar> fog_;
    std::string path_;
};

} // namespace GAME
