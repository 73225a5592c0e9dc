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
// Contacts push a body out of the ground only while they are shallow: a body that an edit left
// deep in the ground would fall through it. Such a body rises onto the ground before it is
// simulated again, and what rests on it (and on that, and so on) rises as far. Only ground that
// rose into the body lifts it, as high as its level's terrain or grid now says it is there: where
// the ground went down or away the body falls, and it is never put onto a floor over it. What a
// grid's cell held when the list last looked is what its bodies rest on: when a body comes to
// rest, and after each look, the list tells the world's record of ground changes how far it has
// taken them in (GroundEdits::MarkSeen).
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

    // A resting entity that must come back, and how far up (its region's y axis) it must be put
    // first: onto ground that an edit raised into it deeper than kLiftDepth, or as far as the
    // resting bodies it stands on rise; 0 for most.
    struct Comeback {
        unsigned int id = 0;
        float lift = 0.0f;
    };

    // How deep the ground may reach into a body before it is lifted: half the depth at which
    // contacts stop pushing, as the body's fall in a step adds to it.
    static constexpr float kLiftDepth = 0.125f;

    // Appends the resting entities that must come back, in order of id, and forgets them;
    // forgets as well the entities that are gone, have left the world or are simulated again.
    void TakeDisturbed(std::vector<Comeback>& comebacks);
    // Where the list is empty, nothing rests on the ground of the region's world: every change of
    // it so far counts as taken in (what the ground kept for resting bodies may go).
    void MarkSeenWhileEmpty(const Region* region) const;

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
    // Whether an edit of the ground has met the body's box since the last look; `reach` becomes
    // the height (the region's coordinates) such edits reach up to.
    static bool GroundChanged(const Entity& entity, Rest& rest, float& reach);
    // Whether one of the body's supports lies under it (its top no higher than kLiftDepth above
    // the body's bottom): the body stands on another entity rather than on the ground.
    static bool StandsOnAnother(const Rest& rest);
    // Whether anything but its level's grid can hold the body where it rests, so that a grid piece
    // over it is not ground that rose over it: the grid's pieces do not reach deep into it from
    // its sides nor enclose its centre of mass, and its gravity is off, or other entities that it
    // collides with or other regions' ground hold it from under and, with what of them it leans
    // on, reach round its centre of mass (seen from above), enough to hold it up alone. What
    // touched it when it came to rest and has gone since holds nothing.
    static bool HeldElsewhere(const Entity& entity);
    // How far the entity must rise to stand on the ground of its level that an edit since the
    // change `since` raised into it, touching it: judged by its own shape against that ground, no
    // higher than `reach` (the region's coordinates), nor than that ground's own height under it
    // (a terrain's highest sample round it, the floor of a grid's pieces there). 0 where the
    // ground stays less than kLiftDepth deep in it (unless it lies wholly over a body thinner than
    // that), went down or away from under it, or where it stands on another entity and the ground
    // does not reach it (a grid's piece whose solid encloses its centre of mass does). Two
    // collision queries for most bodies an edit meets, a few dozen at most, however far it rises
    // and however thin it is.
    static float LiftOntoGround(const Entity& entity, const Rest& rest, float reach, std::uint64_t since);
    // Gives every resting body (those coming back among them) the greatest lift of the resting
    // bodies under it that it rests on, from the lowest up; a body not coming back that must rise
    // joins `back`.
    void LiftWhatRestsOn(std::vector<Comeback>& back) const;

    std::map<unsigned int, Rest> rests_;
};

} // namespace GAME
