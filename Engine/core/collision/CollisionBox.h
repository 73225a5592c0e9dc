#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionContact.h"
#include "core/math/ABBox.h"
#include "core/math/OBBox.h"

namespace GAME {

// A collision query for one oriented box that keeps the four deepest contacts at or below a
// limit. Plain value; one thread at a time.
struct GAME_API CollisionBox {
    static constexpr unsigned MAX_CONTACTS = 4;

    float limit = 0.0f;
    OBBox box;
    ABBox bounds;
    unsigned weakestIndex = 0;
    unsigned numContacts = 0;
    CollisionContact contacts[MAX_CONTACTS];

    CollisionBox() = default;
    CollisionBox(const OBBox& obb, float limit_);

    // False when the contact is deeper than the limit, or when all slots are taken by contacts
    // at least as deep.
    bool AddContact(const CollisionContact& contact);
    void Translate(const Vec3& v);
};

} // namespace GAME
