/*
 * Folds each condition's state into its trigger's overall result, forwards list operations to the
 * parent trigger, and streams the base properties before the derived kind's.
 */
#include "entities/triggers/TriggerCondition.h"

#include "data/streams/IOStream.h"
#include "entities/triggers/Trigger.h"

namespace GAME {

void TriggerCondition::IsSatisfied(bool& all)
{
    // Folded from all = true over every condition, this gives their AND. For example, not_ true
    // with satisfied_ false keeps all true, and a false all stays false.
    all = all && (not_ ? !satisfied_ : satisfied_);
}

void TriggerCondition::RemoveFromParent()
{
    if (parent_ != nullptr)
        parent_->RemoveCondition(this);
}

void TriggerCondition::MoveUpInParent()
{
    if (parent_ != nullptr)
        parent_->MoveUp(this);
}

void TriggerCondition::MoveDownInParent()
{
    if (parent_ != nullptr)
        parent_->MoveDown(this);
}

void TriggerCondition::Serialize(IOStream* stream)
{
    stream->StreamPropertyEx("comments", comments_);
    stream->StreamPropertyEx("isNot", not_);
    stream->StreamPropertyEx("isResettable", resettable_);
    stream->StreamPropertyEx("isQuestCritical", questCritical_);
    SerializeProperties(stream);
}

void TriggerCondition::StreamProperties(IOStream* stream)
{
    stream->StreamPropertyEx("isSatisfied", satisfied_);
    stream->StreamPropertyEx("comments", comments_);
    StreamState(stream);
    if (!stream->IsReading() || !resettable_)
        return;
    // This runs after StreamState, so a restored true is overridden.
    satisfied_ = false;
    if (parent_ != nullptr)
        parent_->Reset();
}

} // namespace GAME
