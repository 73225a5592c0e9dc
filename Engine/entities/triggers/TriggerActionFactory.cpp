/*
 * Maps kind class names to registered producers, and spawns an action by looking the name up and
 * asking that producer to make one with the given id.
 */
#include "entities/triggers/TriggerActionFactory.h"

#include "entities/triggers/TriggerActionProducer.h"

namespace GAME {

void TriggerActionFactory::Register(const char* className, TriggerActionProducer* producer)
{
    if (className == nullptr || producer == nullptr)
        return;
    producers_[className] = producer;
}

std::unique_ptr<TriggerAction> TriggerActionFactory::Spawn(const char* className, unsigned int id) const
{
    if (className == nullptr)
        return nullptr;
    const auto found = producers_.find(className);
    return found != producers_.end() ? found->second->Make(id) : nullptr;
}

} // namespace GAME
