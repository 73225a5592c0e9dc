/*
 * Maps kind class names to registered producers, and spawns a condition by looking the name up and
 * asking that producer to make one with the given id.
 */
#include "entities/triggers/TriggerConditionFactory.h"

#include "entities/triggers/TriggerConditionProducer.h"

namespace GAME {

void TriggerConditionFactory::Register(const char* className, TriggerConditionProducer* producer)
{
    if (className == nullptr || producer == nullptr)
        return;
    producers_[className] = producer;
}

std::unique_ptr<TriggerCondition> TriggerConditionFactory::Spawn(const char* className, unsigned int id) const
{
    if (className == nullptr)
        return nullptr;
    const auto found = producers_.find(className);
    return found != producers_.end() ? found->second->Make(id) : nullptr;
}

} // namespace GAME
