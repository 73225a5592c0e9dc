#pragma once

#include "core/EngineApi.h"
#include "entities/triggers/BooleanCallbackFunctor.h"
#include "entities/triggers/TriggerAction.h"
#include "entities/triggers/TriggerCondition.h"
#include "entities/triggers/VoidCallbackFunctor.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class IOStream;
class TriggerContainer;

// Fires a list of actions once, when all its conditions hold (or when forced), through the
// container the game keeps it in; every evaluation then refreshes the container's status display
// and announces "GameEvent_QuestUpdate". A trigger stays fired until Reset, or until a restored
// resettable condition resets it.
//
// It is written and read through property streams twice over: its definition (Serialize:
// texts, conditions and actions by class name) and its saved state (StreamProperties: what has
// fired and been satisfied). A definition read from a stream appends what it finds; kinds that
// are not registered are logged and skipped. A definition that does not read whole changes
// nothing.
//
// A trigger without a container skips what needs one (running actions, refreshing the status),
// says so once in the log and still announces its evaluations.
//
// Main thread.
class GAME_API Trigger {
public:
    static std::unique_ptr<Trigger> Spawn(unsigned int id);
    // Deletes the trigger with its conditions, actions and functors.
    static void Delete(std::unique_ptr<Trigger> trigger) {}

    explicit Trigger(unsigned int id) : id_(id) {}
    ~Trigger();
    Trigger(const Trigger&) = delete;
    Trigger& operator=(const Trigger&) = delete;

    unsigned int GetId() const { return id_; }

    // Conditions and actions, owned; null is ignored.
    void AddCondition(std::unique_ptr<TriggerCondition> condition);
    // Also notes that the trigger updates the interface when the action does.
    void AddAction(std::unique_ptr<TriggerAction> action);
    // The object is deleted; one that is not in the list is ignored.
    void RemoveCondition(TriggerCondition* condition);
    void RemoveAction(TriggerAction* action);
    // One place towards the front (MoveUp) or the back (MoveDown); the first stays first and the
    // last stays last; an object that is not in the list is ignored.
    void MoveUp(TriggerCondition* condition);
    void MoveDown(TriggerCondition* condition);
    void MoveUp(TriggerAction* action);
    void MoveDown(TriggerAction* action);
    // Null out of range.
    TriggerCondition* GetConditionAtIdx(int index) const;
    TriggerAction* GetActionAtIdx(int index) const;
    int GetConditionCount() const { return static_cast<int>(conditions_.size()); }
    int GetActionCount() const { return static_cast<int>(actions_.size()); }

    // Marks the trigger fired; with `executeActions` the container runs every action for the
    // action target (no functor, no event).
    void Fire(bool executeActions);
    // Runs again, for the target, every action that can fire again.
    void ReFire(unsigned int target);
    // Evaluates the trigger (the game calls this when something it depends on changed): an
    // unfired trigger that is armed (no arming functor, or it answers true) and whose conditions
    // hold in order (or `force`) fires: the container runs its actions and the notify-fired
    // functor hears of it. Then, unless it had fired before, the container refreshes its status
    // and "GameEvent_QuestUpdate" is sent.
    void OnStatusChange(bool force);
    void Reset() { hasFired_ = false; }
    bool HasFired() const { return hasFired_; }
    bool IsActive() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    void SetArmingFunctor(std::unique_ptr<BooleanCallbackFunctor> functor) { armingFunctor_ = std::move(functor); }
    void SetNotifyFiredFunctor(std::unique_ptr<VoidCallbackFunctor> functor) { notifyFunctor_ = std::move(functor); }

    void SetActionTarget(unsigned int target) { actionTarget_ = target; }
    unsigned int GetActionTarget() const { return actionTarget_; }
    void SetSecondaryActionTarget(unsigned int target) { secondaryActionTarget_ = target; }
    unsigned int GetSecondaryActionTarget() const { return secondaryActionTarget_; }
    void SetDisplayTag(const std::string& tag) { displayTag_ = tag; }
    const std::string& GetDisplayTag() const { return displayTag_; }
    void SetBitmap(const std::string& bitmap) { bitmap_ = bitmap; }
    const std::string& GetBitmap() const { return bitmap_; }
    void SetUniqueTag(const std::string& tag) { uniqueTag_ = tag; }
    const std::string& GetUniqueTag() const { return uniqueTag_; }
    void SetComments(const std::string& comments) { comments_ = comments; }
    const std::string& GetComments() const { return comments_; }
    // Given to the conditions and actions read from a definition as their parent's name.
    void SetDebugName(const std::string& name) { debugName_ = name; }
    const std::string& GetDebugName() const { return debugName_; }
    bool UpdatesInterface() const { return updatesInterface_; }

    // The container is not owned.
    void SetParent(TriggerContainer* container) { parent_ = container; }
    TriggerContainer* GetParent() const { return parent_; }
    // The container's operations on this trigger; nothing without a container.
    void RemoveFromParent();
    void MoveUpInParent();
    void MoveDownInParent();
    void UpdateContainerUI();
    void UpdateDialogTab(const std::string& tab);

    // Asks every condition.
    void GetQuestInformation(std::vector<std::string>& lines);
    // Whether a condition or an action names the token.
    bool ContainsToken(const char* token) const;
    void RemoveTokenReferences(const char* token);

    // The definition, written or read. Reading takes the texts and appends the conditions and
    // actions only when the whole definition reads: every block opens and closes, every
    // condition and action the counts promise is there, and the stream stays valid. Otherwise the
    // trigger is left as it was, one line in the log says so, and the result is false.
    bool Serialize(IOStream* stream);
    // The saved state, written or read: the fired flag and the state of the conditions and
    // actions the trigger has, by index.
    void StreamProperties(IOStream* stream);

private:
    // The container, or null after noting in the log (once) that there is none.
    TriggerContainer* ContainerForCall();
    void ExecuteActions();
    void WriteDefinition(IOStream& stream);
    bool ReadDefinition(IOStream& stream);

    unsigned int id_;
    std::vector<std::unique_ptr<TriggerCondition>> conditions_;
    std::vector<std::unique_ptr<TriggerAction>> actions_;
    unsigned int actionTarget_ = 0;
    unsigned int secondaryActionTarget_ = 0;
    std::string displayTag_;
    std::string bitmap_;
    std::string uniqueTag_;
    std::string comments_;
    bool hasFired_ = false;
    std::unique_ptr<BooleanCallbackFunctor> armingFunctor_;
    std::unique_ptr<VoidCallbackFunctor> notifyFunctor_;
    TriggerContainer* parent_ = nullptr; // not owned
    bool updatesInterface_ = false;
    bool active_ = false;
    std::string debugName_;
    bool missingContainerLogged_ = false;
};

} // namespace GAME
