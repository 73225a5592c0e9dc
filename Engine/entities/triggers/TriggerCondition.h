#pragma once

#include "core/EngineApi.h"

#include <string>
#include <vector>

namespace GAME {

class GameEvent;
class IOStream;
class Trigger;

// One condition of a trigger. The game derives its kinds, registers a producer for each with the
// condition factory under the kind's class name, and sets satisfied as game events arrive; a
// "not" condition holds while it is not satisfied. A resettable condition lets its trigger fire
// again after a saved state is restored.
//
// Main thread.
class GAME_API TriggerCondition {
public:
    static constexpr unsigned int kNoId = 0xFFFFFFFF;

    TriggerCondition() = default;
    TriggerCondition(unsigned int id, Trigger* parent) : id_(id), parent_(parent) {}
    virtual ~TriggerCondition() = default;
    TriggerCondition(const TriggerCondition&) = delete;
    TriggerCondition& operator=(const TriggerCondition&) = delete;

    // Game events reach the condition through this; the base ignores them.
    virtual void HandleEvent(const GameEvent* event) {}
    // all = all AND (satisfied, or not satisfied for a "not" condition).
    virtual void IsSatisfied(bool& all);
    // The name the kind is registered under with the condition factory.
    virtual const char* GetClassName() const = 0;
    virtual void GetQuestInformation(std::vector<std::string>& lines) {}
    virtual bool ContainsToken(const char* token) const { return false; }
    virtual void RemoveTokenReferences(const char* token) {}
    // The kind's saved state; the base has none.
    virtual void StreamState(IOStream* stream) {}
    // The kind's definition.
    virtual void SerializeProperties(IOStream* stream) = 0;

    // The plain condition has no kind of its own: kinds come from the factory.
    static TriggerCondition* Spawn(const char* className) { return nullptr; }
    static void Destroy(TriggerCondition* condition) { delete condition; }

    unsigned int GetId() const { return id_; }
    // The stored flag.
    bool IsSatisfied() const { return satisfied_; }
    void SetSatisfied(bool satisfied) { satisfied_ = satisfied; }
    void SetNot(bool inverted) { not_ = inverted; }
    bool GetNot() const { return not_; }
    void SetResettable(bool resettable) { resettable_ = resettable; }
    bool GetResettable() const { return resettable_; }
    void SetQuestCritical(bool critical) { questCritical_ = critical; }
    bool GetQuestCritical() const { return questCritical_; }
    void SetName(const std::string& name) { name_ = name; }
    const std::string& GetName() const { return name_; }
    void SetComments(const std::string& comments) { comments_ = comments; }
    const std::string& GetComments() const { return comments_; }
    void SetParent(Trigger* parent) { parent_ = parent; }
    Trigger* GetParent() const { return parent_; }
    void SetDbgParentName(const std::string& name) { dbgParentName_ = name; }
    const std::string& GetDbgParentName() const { return dbgParentName_; }

    // The parent trigger's operations on this condition; nothing without a parent.
    void RemoveFromParent();
    void MoveUpInParent();
    void MoveDownInParent();

    // The definition: "comments", "isNot", "isResettable", "isQuestCritical", then the kind's.
    void Serialize(IOStream* stream);
    // The saved state: "isSatisfied", "comments", then the kind's. Reading a resettable
    // condition clears satisfied and resets its trigger, so that it can fire again.
    void StreamProperties(IOStream* stream);

private:
    unsigned int id_ = kNoId;
    bool satisfied_ = false;
    bool not_ = false;
    bool resettable_ = false;
    bool questCritical_ = true;
    std::string name_;
    std::string dbgParentName_;
    std::string comments_;
    Trigger* parent_ = nullptr; // not owned
};

} // namespace GAME
