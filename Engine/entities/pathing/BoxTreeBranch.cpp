/*
 * Keeps a branch's box enclosing its children. UpdateBounds refreshes the subtree bottom up, while
 * EncloseChildren uses the children's current boxes.
 */
#include "entities/pathing/BoxTreeBranch.h"

namespace GAME {

void BoxTreeBranch::UpdateBounds()
{
    if (first_)
        first_->UpdateBounds();
    if (second_)
        second_->UpdateBounds();
    EncloseChildren();
}

void BoxTreeBranch::EncloseChildren()
{
    if (first_ && second_)
        SetBox(Enclose(first_->GetBox(), second_->GetBox()));
    else if (first_)
        SetBox(first_->GetBox());
    else if (second_)
        SetBox(second_->GetBox());
}

} // namespace GAME
