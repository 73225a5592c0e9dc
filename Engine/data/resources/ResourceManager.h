#pragma once

#include "core/EngineApi.h"
#include "data/resources/BaseResourceManager.h"
#include "data/resources/Resource.h"

#include <memory>
#include <string>

namespace GAME {

// The manager of one resource type. T derives from Resource and has a constructor taking
// (BaseResourceManager*, const std::string& name).
template <class T>
class GAME_API ResourceManager : public BaseResourceManager {
public:
    explicit ResourceManager(ResourceLoader* loader) : BaseResourceManager(loader) {}
    // Waits for a load still running on one of its resources before this part of the manager
    // goes: that load may ask the manager for more resources, which CreateResource makes. A
    // subclass that overrides what a load calls does the same in its own destructor.
    ~ResourceManager() override { UnloadAllResources(); }

    const T* LoadResource(const std::string& name) override
    {
        return static_cast<const T*>(BaseResourceManager::LoadResource(name));
    }

protected:
    std::unique_ptr<Resource> CreateResource(const std::string& name) override
    {
        return std::make_unique<T>(this, name);
    }
};

} // namespace GAME
