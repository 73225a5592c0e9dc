#pragma once

#include "core/EngineApi.h"
#include "entities/triggers/TriggerAction.h"

#include <memory>

namespace GAME {

// Makes the actions of one kind; the game registers one per kind with the action factory.
// Main thread.
class GAME_API TriggerActionProducer {
public:
    virtual std::unique_ptr<TriggerAction> Make(unsigned int id) = 0;
    virtual ~TriggerActionProducer() = default;
};

} // namespace GAME
