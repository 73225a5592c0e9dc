/*
 * Keeps up to four contacts no deeper than the limit, replacing the shallowest kept one when a
 * deeper contact arrives. Translate moves the box, its bounds and the kept contacts together.
 */
#include "core/collision/CollisionBox.h"

namespace GAME {

CollisionBox::CollisionBox(const OBBox& obb, float limit_)
    : limit(limit_), box(obb), bounds(ABBox::FromOBBox(obb))
{
}

bool CollisionBox::AddContact(const CollisionContact& contact)
{
    // A contact exactly at the limit is accepted.
    if (contact.depth > limit)
        return false;
    if (numContacts < MAX_CONTACTS) {
        contacts[numContacts++] = contact;
    } else if (contact.depth > contacts[weakestIndex].depth) {
        contacts[weakestIndex] = contact;
    } else {
        return false;
    }
    // Rescanned after every change, so weakestIndex always names the shallowest slot.
    weakestIndex = 0;
    for (unsigned i = 1; i < numContacts; ++i)
        if (contacts[i].depth < contacts[weakestIndex].depth)
            weakestIndex = i;
    return true;
}

void CollisionBox::Translate(const Vec3& v)
{
    bounds.center += v;
    box.coords.origin += v;
    for (unsigned i = 0; i < numContacts; ++i)
        contacts[i].position += v;
}

} // namespace GAME
