/*
 * Routes events by name: Register and UnRegister edit the per-name lists in receivers_, Send walks
 * one list calling each receiver, and LogReceivers adds a count by kind while debugging is on.
 * Every method that touches receivers_ or debugging_ holds lock_ first.
 */
#include "core/objects/EventManager.h"

#include "core/objects/EventHandlerInterface.h"
#include "core/system/Log.h"

#include <algorithm>

namespace GAME {

void EventManager::Register(const std::string& name, EventHandlerInterface* receiver)
{
    // Sends would call through it.
    if (receiver == nullptr) {
        LogMessage(LOG_ERROR, "Null receiver for event '%s' refused", name.c_str());
        return;
    }
    CriticalSectionLock lock(lock_);
    // On a name's first registration, operator[] creates its empty list. UnRegister never removes
    // an emptied list, so Send still finds it and calls nobody.
    receivers_[name].push_back(receiver);
}

void EventManager::UnRegister(const std::string& name, EventHandlerInterface* receiver)
{
    CriticalSectionLock lock(lock_);
    const auto list = receivers_.find(name);
    if (list == receivers_.end())
        return;
    std::vector<EventHandlerInterface*>& receivers = list->second;
    const auto found = std::find(receivers.begin(), receivers.end(), receiver);
    if (found != receivers.end())
        receivers.erase(found);
}

void EventManager::Send(const GameEvent* event, const std::string& name)
{
    CriticalSectionLock lock(lock_);
    const auto list = receivers_.find(name);
    if (list == receivers_.end())
        return;
    // A reference into the map stays valid while receivers register for other names; the index
    // loop stays within the list whatever a receiver adds or removes.
    const std::vector<EventHandlerInterface*>& receivers = list->second;
    // This runs under the lock before any receiver runs, so it reports the list as it stood when
    // the send began.
    if (debugging_)
        LogReceivers(name, receivers);
    for (std::size_t i = 0; i < receivers.size(); ++i)
        receivers[i]->HandleEvent(event);
}

void EventManager::LogReceivers(const std::string& name, const std::vector<EventHandlerInterface*>& receivers) const
{
    LogMessage(LOG_INFO, "Event '%s' sent to %d receivers", name.c_str(), static_cast<int>(receivers.size()));
    std::map<std::string, int> countsByType;
    for (const EventHandlerInterface* receiver : receivers) {
        const char* type = receiver->GetReceiverType();
        // A null kind is counted under the empty string.
        ++countsByType[type != nullptr ? type : ""];
    }
    for (const auto& [type, count] : countsByType)
        LogMessage(LOG_INFO, " * %d receivers of type %s", count, type.c_str());
}

void EventManager::EnableDebugging(bool enabled)
{
    CriticalSectionLock lock(lock_);
    debugging_ = enabled;
}

} // namespace GAME
