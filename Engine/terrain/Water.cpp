/*
 * Turns an entity, or each of several collision boxes, into a box query against the virtual box
 * overload, which finds no contacts unless a subclass overrides it.
 */
#include "terrain/Water.h"

#include "entities/Entity.h"

namespace GAME {

int Water::FindCollisions(const Entity* entity, CollisionContact* contacts, int max, PhysicsSurface surface) const
{
    OBBox proxy;
    // With no entity, no room for contacts or no collision proxy, the result is zero contacts.
    if (entity == nullptr || max <= 0 || !entity->GetCollisionProxy(proxy))
        return 0;
    return FindCollisions(proxy, contacts, max, surface);
}

void Water::FindCollisions(std::vector<CollisionBox>& boxes, const ABBox&, PhysicsSurface surface) const
{
    for (CollisionBox& box : boxes) {
        CollisionContact contact;
        // Asks for at most one contact per box.
        if (FindCollisions(box.box, &contact, 1, surface) > 0)
            box.AddContact(contact);
    }
}

} // namespace GAME
