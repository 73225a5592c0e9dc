/*
 * Forwards an action's list operations to its parent trigger, and streams the shared "comments"
 * property before the derived kind's own definition or saved state.
 */
#include "entities/triggers/TriggerAction.h"

#include "data/streams/IOStream.h"
#include "entities/triggers/Trigger.h"

namespace GAME {

void TriggerAction::RemoveFromParent()
{
    // Without a parent, this call and the two move calls do nothing instead of failing.
    if (parent_ != nullptr)
        parent_->RemoveAction(this);
}

void TriggerAction::MoveUpInParent()
{
    if (parent_ != nullptr)
        parent_->MoveUp(this);
}

void TriggerAction::MoveDownInParent()
{
    if (parent_ != nullptr)
        parent_->MoveDown(this);
}

void TriggerAction::Serialize(IOStream* stream)
{
    stream->StreamPropertyEx("comments", comments_);
    SerializeProperties(stream);
}

void TriggerAction::StreamProperties(IOStream* stream)
{
    stream->StreamPropertyEx("comments", comments_);
    StreamState(stream);
}

} // namespace GAME
