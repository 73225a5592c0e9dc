#pragma once

#include "core/EngineApi.h"
#include "data/resources/Resource.h"

#include <memory>
#include <string>

namespace GAME {

class EffectData;

// An effect file, shared by name through the engine's effect resource manager and read on the
// loader's thread. A file that is not an effect (wrong version, a record cut short) fails to
// load and has no data: its effects have no emitters and end at once.
//
// Threads: loads on any thread under the resource's lock; GetEffectData on the main thread.
// The budget (or a reload) may drop the data on another thread and a later use reads it again,
// so callers hold the resource's lock while they use the data, fetch it at each use and never
// keep it across frames.
class GAME_API EffectResource : public Resource {
public:
    EffectResource(BaseResourceManager* manager, const std::string& fileName);
    ~EffectResource() override;

    InitResult Initialize(const void* data, int size) override;
    void InitializeDefault() override;
    void Destroy() override;

    // Loads the file on the calling thread when it is not loaded yet; null without data.
    const EffectData* GetEffectData() const;
    bool GetIsReadyToUse() const { return GetLoadedState() == LOADED; }

private:
    std::unique_ptr<EffectData> data_;
};

} // namespace GAME
