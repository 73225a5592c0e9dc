#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"
#include "entities/triggers/TriggerAction.h"

#include <map>
#include <memory>
#include <string>

namespace GAME {

class TriggerActionProducer;

// Makes trigger actions by the class name of their kind, through the producers the game
// registered. The producers are not owned and must outlive their registration.
// One per process (Get makes it on first use). Main thread.
class GAME_API TriggerActionFactory : public Singleton<TriggerActionFactory> {
public:
    // A null name or producer is ignored; a second registration of a name replaces the first.
    void Register(const char* className, TriggerActionProducer* producer);
    // Null for a name that is not registered.
    std::unique_ptr<TriggerAction> Spawn(const char* className, unsigned int id) const;
    // The factory itself.
    using Singleton<TriggerActionFactory>::Destroy;
    // Deletes the action (nothing for null).
    void Destroy(std::unique_ptr<TriggerAction> action) const {}

private:
    friend class Singleton<TriggerActionFactory>;
    TriggerActionFactory() = default;
    ~TriggerActionFactory() = default;

    std::map<std::string, TriggerActionProducer*> producers_;
};

} // namespace GAME
