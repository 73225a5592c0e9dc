#pragma once

#include "core/EngineApi.h"
#include "entities/triggers/TriggerCondition.h"

#include <memory>

namespace GAME {

// Makes the conditions of one kind; the game registers one per kind with the condition factory.
// Main thread.
class GAME_API TriggerConditionProducer {
public:
    virtual std::unique_ptr<TriggerCondition> Make(unsigned int id) = 0;
    virtual ~TriggerConditionProducer() = default;
};

} // namespace GAME
