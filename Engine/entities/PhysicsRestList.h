#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"

#include <cstdint>
#include <map>
#include <vector>

namespace GAME {

class Entity;
class Region;

// The rigid bodies that left the simulation at rest, each with where it came to rest and the
// entities it touched in its last step (what it rests on and leans against). A body out of the
// simulation is scenery to the bodies still in it; it has to come back once it is moved, or
// something under it moves or goes, or it stays where it was put or in the air. The list says
// which must come back: those the game has moved at all since they came to rest, those whose
// support no longer names an entity in a region or has moved more than kMoveTolerance where it
// held the body, and those whose box (grown by kMoveTolerance) an edit of the ground has met
// since (GroundEdits: the ground names no entity, so it is asked by place).
//
// Entities are kept by object id. Belongs to the physics engine, used under its lock.
class GAME_API PhysicsRestList {
public:
    // How far a support may move under a resting body before the body comes back.
    static constexpr float kMoveTolerance = 0.01f;

    // The entity has left the simulation at rest where it is, touching the supports. A second
    // call for the same entity replaces the first.
    void Add(const Entity& entity, const std::vector<const Entity*>& supports);
    bool Contains(unsigned int id) const { return rests_.count(id) != 0; }
    void Remove(unsigned int id) { rests_.erase(id); }
    void Clear() { rests_.clear(); }
    std::size_t GetSize() const { return rests_.size(); }

    // Appends to `ids`, in order of id, the resting entities that must come back, and forgets
    // them; forgets as well the entities that are gone, have left the world or are simulated
    // again.
    void TakeDisturbed(std::vector<unsigned int>& ids);

private:
    struct Support {
        unsigned int id = 0;
        const Region* region = nullptr;
        // The support's frame when the body came to rest, and the body's place in that frame.
        Coords frame;
        Vec3 held;
    };

    struct Rest {
        // Where the body came to rest.
        const Region* region = nullptr;
        Coords at;
        // Its box there, grown by kMoveTolerance, and the latest edit of the ground known not to
        // meet it.
        ABBox box;
        std::uint64_t groundSeen = 0;
        std::vector<Support> supports;
    };

    // Whether the game has moved the entity since it came to rest.
    static bool WasMoved(const Entity& entity, const Rest& rest);
    // Whether the support is gone or has moved under the body.
    static bool HasMoved(const Support& support);
    // Whether an edit of the ground has met the body's box since the last look.
    static bool GroundChanged(const Entity& entity, Rest& rest);

    std::map<unsigned int, Rest> rests_;
};

} // namespace GAME
