#pragma once

#include "core/EngineApi.h"

#include <string>

namespace GAME {

class IOStream;
class Trigger;

// One action of a trigger. The game derives its kinds and registers a producer for each with the
// action factory under the kind's class name; the trigger's container runs the actions of a
// trigger that fired.
//
// Main thread.
class GAME_API TriggerAction {
public:
    TriggerAction(unsigned int id, Trigger* parent) : id_(id), parent_(parent) {}
    virtual ~TriggerAction() = default;
    TriggerAction(const TriggerAction&) = delete;
    TriggerAction& operator=(const TriggerAction&) = delete;

    // Does what the action does for the target; `refire` when the trigger fires it again.
    virtual void Execute(unsigned int target, bool refire) {}
    // The name the kind is registered under with the action factory.
    virtual const char* GetClassName() const = 0;
    virtual bool ContainsToken(const char* token) const { return false; }
    virtual void RemoveTokenReferences(const char* token) {}
    virtual bool CanReFire() const { return false; }
    virtual bool CanDelay() const { return false; }
    // The kind's saved state; the base has none.
    virtual void StreamState(IOStream* stream) {}
    // The kind's definition.
    virtual void SerializeProperties(IOStream* stream) = 0;

    // The plain action has no kind of its own: kinds come from the factory.
    static TriggerAction* Spawn(const char* className) { return nullptr; }
    static void Destroy(TriggerAction* action) { delete action; }

    unsigned int GetId() const { return id_; }
    // Whether running the action changes the editing interface.
    bool UpdatesUI() const { return updatesInterface_; }
    void SetName(const std::string& name) { name_ = name; }
    const std::string& GetName() const { return name_; }
    void SetComments(const std::string& comments) { comments_ = comments; }
    const std::string& GetComments() const { return comments_; }
    void SetParent(Trigger* parent) { parent_ = parent; }
    Trigger* GetParent() const { return parent_; }
    void SetDbgParentName(const std::string& name) { dbgParentName_ = name; }
    const std::string& GetDbgParentName() const { return dbgParentName_; }

    // The parent trigger's operations on this action; nothing without a parent.
    void RemoveFromParent();
    void MoveUpInParent();
    void MoveDownInParent();

    // The definition: "comments", then the kind's.
    void Serialize(IOStream* stream);
    // The saved state: "comments", then the kind's.
    void StreamProperties(IOStream* stream);

protected:
    void SetUpdatesUI(bool updates) { updatesInterface_ = updates; }

private:
    unsigned int id_;
    Trigger* parent_; // not owned
    std::string name_;
    std::string dbgParentName_;
    std::string comments_;
    bool updatesInterface_ = false;
};

} // namespace GAME
