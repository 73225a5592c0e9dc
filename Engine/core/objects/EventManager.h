#pragma once

#include "core/EngineApi.h"
#include "core/objects/Singleton.h"
#include "core/threads/CriticalSection.h"

#include <map>
#include <string>
#include <vector>

namespace GAME {

class EventHandlerInterface;
class GameEvent;

// Routes game events by name: receivers register for a name, and Send calls every receiver of
// that name at once, in registration order, on the sender's thread. Receivers are not owned and
// must unregister before they are destroyed.
// Any thread: every operation holds the manager's re-entrant lock, also while receivers run, so
// a receiver may send, register or unregister from HandleEvent.
class GAME_API EventManager : public Singleton<EventManager> {
public:
    // Appends the receiver to the name's list; registering twice means being called twice. A
    // null receiver is refused (logged).
    void Register(const std::string& name, EventHandlerInterface* receiver);
    // Removes the first entry of the receiver in the name's list; nothing when it is not there.
    void UnRegister(const std::string& name, EventHandlerInterface* receiver);
    // Calls HandleEvent of every receiver of the name. The list is walked by index and its length
    // read again after each call: a receiver registered meanwhile is called in the same send, and
    // one that unregisters itself makes the receiver after it wait for the next send.
    void Send(const GameEvent* event, const std::string& name);
    // Logs every send with its receivers, counted by kind.
    void EnableDebugging(bool enabled);

private:
    friend class Singleton<EventManager>;
    EventManager() = default;
    virtual ~EventManager() = default;

    void LogReceivers(const std::string& name, const std::vector<EventHandlerInterface*>& receivers) const;

    mutable CriticalSection lock_;
    std::map<std::string, std::vector<EventHandlerInterface*>> receivers_;
    bool debugging_ = false;
};

} // namespace GAME
