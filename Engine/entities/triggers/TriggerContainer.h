#pragma once

#include "core/EngineApi.h"

#include <string>

namespace GAME {

class Trigger;
class TriggerAction;

// Where the game keeps its triggers: it reorders and removes them for the editing interface,
// runs their actions and shows their status. Supplied by the game; triggers only call it.
// Main thread.
class GAME_API TriggerContainer {
public:
    virtual ~TriggerContainer() = default;

    virtual void RemoveTrigger(Trigger* trigger) = 0;
    virtual void MoveTriggerUp(Trigger* trigger) = 0;
    virtual void MoveTriggerDown(Trigger* trigger) = 0;
    virtual void UpdateContainerUI(Trigger* trigger) = 0;
    virtual void UpdateDialogTab(const std::string& tab) = 0;
    // Runs one action of a trigger that fired, for the target.
    virtual void ExecuteAction(TriggerAction* action, unsigned int target) = 0;
    // The trigger was evaluated: its status may have changed.
    virtual void RefreshStatus(Trigger* trigger) = 0;
};

} // namespace GAME
