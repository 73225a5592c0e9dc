/*
 * Implements a trigger that owns its conditions and actions and evaluates them in OnStatusChange.
 * When it fires, it runs its actions through its container, refreshes the container's status and
 * announces a quest update. The file-local helpers find, remove and reorder the owned lists by
 * pointer identity. A definition is read into locals with ReadList and taken into the trigger only
 * when every block and entry has read. Saved state is streamed separately, by index, into the
 * conditions and actions the trigger already holds.
 */
#include "entities/triggers/Trigger.h"

#include "core/objects/EventManager.h"
#include "core/system/Log.h"
#include "data/streams/IOStream.h"
#include "entities/triggers/QuestUpdateEvent.h"
#include "entities/triggers/TriggerActionFactory.h"
#include "entities/triggers/TriggerConditionFactory.h"
#include "entities/triggers/TriggerContainer.h"
#include "entities/triggers/TriggerStreamLimits.h"

#include <algorithm>
#include <utility>

namespace GAME {

namespace {

const std::string kQuestUpdateEvent = "GameEvent_QuestUpdate";

// Matches by address, not by value; returns end() when no entry owns the object.
template <class T>
auto FindIn(std::vector<std::unique_ptr<T>>& list, const T* object)
{
    return std::find_if(list.begin(), list.end(), [object](const auto& entry) { return entry.get() == object; });
}

template <class T>
void Remove(std::vector<std::unique_ptr<T>>& list, const T* object)
{
    // Erasing destroys the object, because the list owns it through its unique_ptr.
    const auto found = FindIn(list, object);
    if (found != list.end())
        list.erase(found);
}

template <class T>
void MoveTowardsFront(std::vector<std::unique_ptr<T>>& list, const T* object)
{
    const auto found = FindIn(list, object);
    // Swaps with the neighbour in front, so [a, b, c] with b gives [b, a, c]; the first entry is
    // left alone.
    if (found != list.end() && found != list.begin())
        std::iter_swap(found, found - 1);
}

template <class T>
void MoveTowardsBack(std::vector<std::unique_ptr<T>>& list, const T* object)
{
    const auto found = FindIn(list, object);
    // The found + 1 check keeps the last entry in place.
    if (found != list.end() && found + 1 != list.end())
        std::iter_swap(found, found + 1);
}

template <class T>
T* At(const std::vector<std::unique_ptr<T>>& list, int index)
{
    // The sign is checked before the cast, so a negative index gives null rather than wrapping to
    // a huge size_t.
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)].get()
                                                                        : nullptr;
}

// Reads one list of a definition: its block, the count and each entry's class name and block.
// Entries of kinds that are not registered are logged and skipped. False when the list does not
// read whole; the stream is then read on as far as it goes, so that it ends where it would have.
template <class T, class Spawn>
bool ReadList(IOStream& stream, const char* countName, const char* classProperty, const char* kind, const Spawn& spawn,
              std::vector<std::unique_ptr<T>>& read)
{
    // A block that does not open marks the list incomplete, but reading goes on so the stream
    // stays in step.
    bool whole = TriggerStreamLimits::OpenBlock(stream);
    // A count the stream does not hold stays below 0.
    int count = -1;
    stream.StreamPropertyEx(countName, count);
    // A count that is missing, negative or above kMaxCount still marks the list incomplete; the
    // loop then runs over whatever ClampCount returns.
    if (count < 0 || count > TriggerStreamLimits::kMaxCount)
        whole = false;
    count = TriggerStreamLimits::ClampCount(count);
    for (int index = 0; index < count; ++index) {
        std::string className;
        // A missing class name or entry block ends the list early; entries already read stay in
        // `read`, but the result is false.
        if (!TriggerStreamLimits::ReadEntryName(stream, classProperty, className) || !TriggerStreamLimits::OpenBlock(stream)) {
            whole = false;
            break;
        }
        std::unique_ptr<T> entry = spawn(className, index);
        // An unregistered kind is logged and its block skipped, and it does not make the list
        // incomplete, so `read` can hold fewer entries than the count.
        if (entry == nullptr)
            LogMessage(LOG_ERROR, "Couldn't Find Trigger %s : %s", kind, className.c_str());
        else
            entry->Serialize(&stream);
        // A kind may leave properties of its own unread: the block's end is looked for.
        stream.EndBlock();
        if (entry != nullptr)
            read.push_back(std::move(entry));
    }
    return whole;
}

} // namespace

std::unique_ptr<Trigger> Trigger::Spawn(unsigned int id)
{
    return std::make_unique<Trigger>(id);
}

Trigger::~Trigger() = default;

void Trigger::AddCondition(std::unique_ptr<TriggerCondition> condition)
{
    // A null condition is dropped without any log entry.
    if (condition != nullptr)
        conditions_.push_back(std::move(condition));
}

void Trigger::AddAction(std::unique_ptr<TriggerAction> action)
{
    if (action == nullptr)
        return;
    // The flag is only ever set here; removing the action later does not clear it.
    if (action->UpdatesUI())
        updatesInterface_ = true;
    actions_.push_back(std::move(action));
}

void Trigger::RemoveCondition(TriggerCondition* condition)
{
    Remove(conditions_, condition);
}

void Trigger::RemoveAction(TriggerAction* action)
{
    Remove(actions_, action);
}

void Trigger::MoveUp(TriggerCondition* condition)
{
    MoveTowardsFront(conditions_, condition);
}

void Trigger::MoveDown(TriggerCondition* condition)
{
    MoveTowardsBack(conditions_, condition);
}

void Trigger::MoveUp(TriggerAction* action)
{
    MoveTowardsFront(actions_, action);
}

void Trigger::MoveDown(TriggerAction* action)
{
    MoveTowardsBack(actions_, action);
}

TriggerCondition* Trigger::GetConditionAtIdx(int index) const
{
    return At(conditions_, index);
}

TriggerAction* Trigger::GetActionAtIdx(int index) const
{
    return At(actions_, index);
}

TriggerContainer* Trigger::ContainerForCall()
{
    // The flag is set on the first miss and never cleared here, so later calls without a container
    // return null without logging.
    if (parent_ == nullptr && !missingContainerLogged_) {
        missingContainerLogged_ = true;
        LogMessage(LOG_ERROR, "Trigger %u has no container: its actions and status refresh are skipped", id_);
    }
    return parent_;
}

void Trigger::ExecuteActions()
{
    TriggerContainer* container = ContainerForCall();
    if (container == nullptr)
        return;
    // Actions run in list order, all with the primary action target.
    for (const auto& action : actions_)
        container->ExecuteAction(action.get(), actionTarget_);
}

void Trigger::Fire(bool executeActions)
{
    // Setting the flag before the actions run means an action that calls OnStatusChange on this
    // trigger returns at once.
    hasFired_ = true;
    if (executeActions)
        ExecuteActions();
}

void Trigger::ReFire(unsigned int target)
{
    // Bypasses the container and the fired flag, and calls each action that can fire again
    // directly with the given target.
    for (const auto& action : actions_) {
        if (action->CanReFire())
            action->Execute(target, true);
    }
}

void Trigger::OnStatusChange(bool force)
{
    // A fired trigger returns here, before the status refresh and the event, so neither happens
    // for it.
    if (hasFired_)
        return;
    // The arming functor is asked even when forced; force only skips the conditions. For example,
    // an arming functor answering false with force true does not fire.
    bool fires = armingFunctor_ == nullptr || (*armingFunctor_)();
    if (fires && !force) {
        bool all = true;
        for (const auto& condition : conditions_) {
            // Each condition reports through `all`; the loop stops at the first that leaves it
            // false, so later conditions are not asked.
            condition->IsSatisfied(all);
            if (!all)
                break;
        }
        fires = all;
    }
    if (fires) {
        // As in Fire, the flag is set before the actions so that re-entrant evaluation stops
        // early.
        hasFired_ = true;
        ExecuteActions();
        if (notifyFunctor_ != nullptr)
            (*notifyFunctor_)(*this);
    }
    // The status refresh and the event follow every evaluation of an unfired trigger, whether or
    // not it fired.
    if (TriggerContainer* container = ContainerForCall())
        container->RefreshStatus(this);
    const QuestUpdateEvent event(false);
    EventManager::Get()->Send(&event, kQuestUpdateEvent);
}

void Trigger::RemoveFromParent()
{
    if (parent_ != nullptr)
        parent_->RemoveTrigger(this);
}

void Trigger::MoveUpInParent()
{
    if (parent_ != nullptr)
        parent_->MoveTriggerUp(this);
}

void Trigger::MoveDownInParent()
{
    if (parent_ != nullptr)
        parent_->MoveTriggerDown(this);
}

void Trigger::UpdateContainerUI()
{
    if (parent_ != nullptr)
        parent_->UpdateContainerUI(this);
}

void Trigger::UpdateDialogTab(const std::string& tab)
{
    if (parent_ != nullptr)
        parent_->UpdateDialogTab(tab);
}

void Trigger::GetQuestInformation(std::vector<std::string>& lines)
{
    for (const auto& condition : conditions_)
        condition->GetQuestInformation(lines);
}

bool Trigger::ContainsToken(const char* token) const
{
    // Conditions are searched first; the actions are asked only when no condition names the token.
    return std::any_of(conditions_.begin(), conditions_.end(),
                       [token](const auto& condition) { return condition->ContainsToken(token); }) ||
           std::any_of(actions_.begin(), actions_.end(),
                       [token](const auto& action) { return action->ContainsToken(token); });
}

void Trigger::RemoveTokenReferences(const char* token)
{
    for (const auto& condition : conditions_)
        condition->RemoveTokenReferences(token);
    for (const auto& action : actions_)
        action->RemoveTokenReferences(token);
}

bool Trigger::Serialize(IOStream* stream)
{
    // Writing has no failure path, so it always reports true.
    if (!stream->IsReading()) {
        WriteDefinition(*stream);
        return true;
    }
    if (ReadDefinition(*stream))
        return true;
    LogMessage(LOG_ERROR, "Trigger %u: its definition does not read whole; the trigger is left as it was", id_);
    return false;
}

void Trigger::WriteDefinition(IOStream& stream)
{
    // The definition is three blocks in turn: these texts, then the conditions list, then the
    // actions list.
    stream.BeginBlock();
    stream.StreamPropertyEx("displayTag", displayTag_);
    stream.StreamPropertyEx("displayBitmap", bitmap_);
    stream.StreamPropertyEx("comments", comments_);
    stream.StreamPropertyEx("isActive", active_);
    stream.EndBlock();

    const auto writeEach = [&stream](const char* countName, const char* classProperty, const auto& list) {
        stream.BeginBlock();
        int count = static_cast<int>(list.size());
        stream.StreamPropertyEx(countName, count);
        for (const auto& entry : list) {
            // The class name precedes the entry's block so that a reader can spawn the right kind
            // before reading its properties.
            std::string className = entry->GetClassName();
            stream.StreamPropertyEx(classProperty, className);
            stream.BeginBlock();
            entry->Serialize(&stream);
            stream.EndBlock();
        }
        stream.EndBlock();
    };
    writeEach("conditionCount", "conditionClassName", conditions_);
    writeEach("actionCount", "actionClassName", actions_);
}

bool Trigger::ReadDefinition(IOStream& stream)
{
    // Everything is read aside and taken only once the whole definition has read.
    std::string displayTag = displayTag_;
    std::string bitmap = bitmap_;
    std::string comments = comments_;
    bool active = active_;
    // Each local starts from the trigger's current value, so a property the stream lacks keeps the
    // trigger's own.
    bool whole = TriggerStreamLimits::OpenBlock(stream);
    stream.StreamPropertyEx("displayTag", displayTag);
    stream.StreamPropertyEx("displayBitmap", bitmap);
    stream.StreamPropertyEx("comments", comments);
    stream.StreamPropertyEx("isActive", active);
    // Properties of a later layout are skipped; data that ends in here leaves the next block
    // missing.
    stream.EndBlock();

    // Ids collide past 256 entries, as the stored ids of the game's triggers expect.
    const auto idFor = [this](int index) { return id_ | static_cast<unsigned int>(index); };
    std::vector<std::unique_ptr<TriggerCondition>> conditions;
    const auto spawnCondition = [&](const std::string& className, int index) {
        // The id is the trigger id OR the entry's index, so id 0x1200 with index 5 gives 0x1205.
        std::unique_ptr<TriggerCondition> condition = TriggerConditionFactory::Get()->Spawn(className.c_str(), idFor(index));
        if (condition != nullptr) {
            // When the definition later fails, these spawned entries are destroyed with the local
            // vector and the trigger is untouched.
            condition->SetParent(this);
            condition->SetDbgParentName(debugName_);
        }
        return condition;
    };
    if (!ReadList(stream, "conditionCount", "conditionClassName", "Condition", spawnCondition, conditions))
        whole = false;
    // Closes the conditions list block that ReadList opened, skipping whatever its entries left
    // unread.
    stream.EndBlock();

    std::vector<std::unique_ptr<TriggerAction>> actions;
    const auto spawnAction = [&](const std::string& className, int index) {
        std::unique_ptr<TriggerAction> action = TriggerActionFactory::Get()->Spawn(className.c_str(), idFor(index));
        if (action != nullptr) {
            action->SetParent(this);
            action->SetDbgParentName(debugName_);
        }
        return action;
    };
    if (!ReadList(stream, "actionCount", "actionClassName", "Action", spawnAction, actions))
        whole = false;
    // Nothing follows the last block to show that it ended: its own end marker must be next.
    if (!TriggerStreamLimits::CloseBlock(stream)) {
        whole = false;
        stream.EndBlock();
    }

    // Even a fully structured read is discarded when the stream has gone invalid.
    if (!whole || stream.IsValid() == 0)
        return false;
    // The texts are replaced only now, once the whole definition has read.
    displayTag_ = std::move(displayTag);
    bitmap_ = std::move(bitmap);
    comments_ = std::move(comments);
    active_ = active;
    // Entries are appended after any the trigger already has, and AddAction also records whether
    // an action updates the interface.
    for (auto& condition : conditions)
        AddCondition(std::move(condition));
    for (auto& action : actions)
        AddAction(std::move(action));
    return true;
}

void Trigger::StreamProperties(IOStream* stream)
{
    // The fired flag has its own block ahead of the two lists.
    stream->BeginBlock();
    stream->StreamPropertyEx("hasFired", hasFired_);
    stream->EndBlock();

    // Only the entries the trigger has are restored, however many the stream lists.
    const auto streamEach = [stream](const char* countName, auto& list) {
        stream->BeginBlock();
        // When reading, the count starts at 0, so a stream without a count restores no entries.
        int count = stream->IsReading() ? 0 : static_cast<int>(list.size());
        stream->StreamPropertyEx(countName, count);
        // Restores min(count, entries held): a stream listing 5 against 3 held restores 3, and
        // listing 2 restores only the first 2; EndBlock skips any surplus entries.
        const std::size_t entries = std::min(static_cast<std::size_t>(TriggerStreamLimits::ClampCount(count)), list.size());
        // Stops at the first invalid stream read instead of feeding further entries.
        for (std::size_t index = 0; index < entries && stream->IsValid() != 0; ++index) {
            stream->BeginBlock();
            // Matching is by position, so the lists must be in the order they had when the state
            // was written.
            list[index]->StreamProperties(stream);
            stream->EndBlock();
        }
        stream->EndBlock();
    };
    streamEach("conditionCount", conditions_);
    streamEach("actionCount", actions_);
}

} // namespace GAME
