#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"

#include <map>
#include <vector>

namespace GAME {

class Entity;
class Region;

// The rigid bodies that left the simulation at rest, each with the entities it touched in its
// last step (what it rests on and leans against). A body out of the simulation is scenery to the
// bodies still in it; it has to come back once something under it moves or goes, or it stays in
// the air. The list says which must come back: those whose support no longer names an entity in
// a region, or has moved more than kMoveTolerance where it held the body.
//
// Entities are kept by object id. Belongs to the physics engine, used under its lock.
class GAME_API PhysicsRestList {
public:
    // How far a support may move under a resting body before the body comes back.
    static constexpr float kMoveTolerance = 0.01f;

    // The entity has left the simulation at rest, touching the supports. A second call for the
    // same entity replaces the first.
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

    // Whether the support is gone or has moved under the body.
    static bool HasMoved(const Support& support);

    std::map<unsigned int, std::vector<Support>> rests_;
};

} // namespace GAME
