#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"
#include "entities/triggers/TriggerCondition.h"

#include <map>
#include <memory>
#include <string>

namespace GAME {

class TriggerConditionProducer;

// Makes trigger conditions by the class name of their kind, through the producers the game
// registered. The producers are not owned and must outlive their registration.
// One per process (Get makes it on first use). Main thread.
class GAME_API TriggerConditionFactory : public Singleton<TriggerConditionFactory> {
public:
    // A null name or producer is ignored; a second registration of a name replaces the first.
    void Register(const char* className, TriggerConditionProducer* producer);
    // Null for a name that is not registered.
    std::unique_ptr<TriggerCondition> Spawn(const char* className, unsigned int id) const;
    // The factory itself.
    using Singleton<TriggerConditionFactory>::Destroy;
    // Deletes the condition (nothing for null).
    void Destroy(std::unique_ptr<TriggerCondition> condition) const {}

private:
    friend class Singleton<TriggerConditionFactory>;
    TriggerConditionFactory() = default;
    ~TriggerConditionFactory() = default;

    std::map<std::string, TriggerConditionProducer*> producers_;
};

} // namespace GAME
