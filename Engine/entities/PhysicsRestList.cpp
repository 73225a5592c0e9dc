#include "entities/PhysicsRestList.h"

#include "core/collision/CollisionContact.h"
#include "core/math/MathUtil.h"
#include "core/math/OBBox.h"
#include "core/objects/ObjectManager.h"
#include "entities/Entity.h"
#include "entities/PhysicsRigidBody.h"
#include "terrain/TerrainBase.h"
#include "world/GroundEdits.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace GAME {
namespace {

static_assert(PhysicsRestList::kLiftDepth == 0.5f * PhysicsRigidBody::kMaxJointDepth);

// Contacts asked of the world for one place a body is tried at.
constexpr int kGroundContacts = 64;
// The most steps a body is raised by from where it lies to find the top of the ground it sank
// into, and the halvings of the step between the last place the ground meets it and the first
// clear of it.
constexpr int kLiftSteps = 1024;
constexpr int kLiftRefinements = 12;

const Entity* Resolve(unsigned int id)
{
    const Object* object = ObjectManager::Get()->GetObjectById(id);
    return object != nullptr && object->IsA(Entity::classInfo) ? static_cast<const Entity*>(object) : nullptr;
}

// Whether the ground (not an entity, not water) cuts into the box: a contact facing up, as one
// that holds a rigid body, or down, where the box reaches up through a floor from below, or any
// as deep as a lift (a box half in the ground may be pushed out sideways); a wall the box only
// leans on does not count.
bool MeetsGround(const World& world, const Entity& entity, const OBBox& box)
{
    CollisionContact contacts[kGroundContacts];
    const int found = world.FindCollisions(&entity, box, contacts, kGroundContacts,
                                           WorldVec3(entity.GetRegion(), Vec3()), ENTITY_LIST_INITIALIZED,
                                           PHYSICS_SURFACE_OTHER);
    for (int i = 0; i < found; ++i) {
        const CollisionContact& contact = contacts[i];
        if (contact.entity == nullptr && contact.surface != PHYSICS_SURFACE_WATER &&
            (std::fabs(contact.normal.y) >= PhysicsRigidBody::kSupportNormalY ||
             contact.depth >= PhysicsRestList::kLiftDepth))
            return true;
    }
    return false;
}

// The highest of the terrain's samples round the box's plan, in the region's coordinates: its
// ground between samples (interpolated, or as the triangles that collide) lies no higher. +infinity
// for a plan too wide or not finite to look over.
float HighestSampleUnder(const TerrainBase& terrain, const ABBox& box)
{
    constexpr float kWidest = 256.0f;
    const float x0 = std::floor(box.center.x - box.extents.x), x1 = std::ceil(box.center.x + box.extents.x);
    const float z0 = std::floor(box.center.z - box.extents.z), z1 = std::ceil(box.center.z + box.extents.z);
    if (!(x1 - x0 <= kWidest) || !(z1 - z0 <= kWidest))
        return Infinity;
    float highest = -Infinity;
    for (float z = z0; z <= z1; z += 1.0f)
        for (float x = x0; x <= x1; x += 1.0f)
            highest = std::max(highest, terrain.GetHeightInterpolated(x, z));
    return highest;
}

// The height of the box's centre in the world.
float WorldHeight(const Region* region, const ABBox& box)
{
    return box.center.y + float(region->GetOffsetFromWorld().y);
}

} // namespace

void PhysicsRestList::Add(const Entity& entity, const std::vector<const Entity*>& supports)
{
    const WorldCoords at = entity.GetCoords();
    Rest& rest = rests_[entity.GetObjectId()];
    rest.region = at.GetRegion();
    rest.at = at.GetRegionCoords();
    const ABBox& box = entity.GetRegionBoundingBox();
    rest.box = ABBox(box.center, box.extents + Vec3(kMoveTolerance, kMoveTolerance, kMoveTolerance));
    const GroundEdits* edits = GroundEdits::Of(rest.region);
    rest.groundSeen = edits != nullptr ? edits->GetLatest() : 0;
    rest.supports.clear();
    for (const Entity* support : supports) {
        if (support == nullptr || support == &entity || support->GetRegion() == nullptr)
            continue;
        const WorldCoords frame = support->GetCoords();
        // The body's place in the support's region, then in the support's frame. Any point will
        // do where the frame cannot be inverted: the frame is compared with itself.
        WorldVec3 held(at.GetRegion(), rest.at.origin);
        held.MakeRelative(frame.GetRegion());
        const Coords coords = frame.GetRegionCoords();
        rest.supports.push_back({support->GetObjectId(), frame.GetRegion(), coords,
                                 coords.Inverse().TransformPoint(held.GetRegionPosition())});
    }
}

bool PhysicsRestList::WasMoved(const Entity& entity, const Rest& rest)
{
    // Nothing else moves a body at rest: any change is the game's, however small.
    const WorldCoords now = entity.GetCoords();
    return now.GetRegion() != rest.region || !(now.GetRegionCoords() == rest.at);
}

bool PhysicsRestList::HasMoved(const Support& support)
{
    const Entity* entity = Resolve(support.id);
    if (entity == nullptr || entity->GetRegion() == nullptr)
        return true;
    const WorldCoords now = entity->GetCoords();
    if (now.GetRegion() != support.region)
        return true;
    const Vec3 shift = now.GetRegionCoords().TransformPoint(support.held) - support.frame.TransformPoint(support.held);
    return !(shift.LengthSquared() <= kMoveTolerance * kMoveTolerance);
}

bool PhysicsRestList::GroundChanged(const Entity& entity, Rest& rest, float& reach)
{
    const Region* region = entity.GetRegion();
    const GroundEdits* edits = GroundEdits::Of(region);
    return edits != nullptr && edits->MetSince(rest.groundSeen, *region, rest.box, &reach);
}

float PhysicsRestList::LiftOntoGround(const Entity& entity, float reach, bool standsOnAnother)
{
    const World* world = World::Of(entity.GetRegion());
    OBBox box;
    if (world == nullptr || !entity.GetCollisionProxy(box))
        return 0.0f;
    const ABBox bounds = ABBox::FromOBBox(box);
    // Where the body lies on a terrain, only that terrain's ground can have risen into it, and its
    // samples tell how high: the edit's box may reach higher (a peak elsewhere in it, the heights
    // of many older edits) up to a floor above, where the body does not belong.
    const Level* level = entity.GetRegion()->GetLevelPtr();
    if (level != nullptr && level->GetTerrain() != nullptr)
        reach = std::min(reach, HighestSampleUnder(*level->GetTerrain(), bounds));
    const float deepest = reach - (bounds.center.y - bounds.extents.y);
    const float height = 2.0f * bounds.extents.y;
    if (!(deepest >= kLiftDepth) || !(height > 0.0f) || !std::isfinite(height))
        return 0.0f;
    const auto meets = [&](float lift) {
        OBBox raised = box;
        raised.coords.origin.y += lift;
        return MeetsGround(*world, entity, raised);
    };
    // Up from where the body lies, in steps shorter than it is high, so that every floor on the
    // way cuts through it at some step: from the first place the ground meets it to the first
    // place clear above that, the top of the ground it sank into. Lowered from the top of the edit
    // instead, it would stop on whatever floor lies over it (a ceiling, a level above). The ground
    // the edit raised stays under the edit's top.
    const float step = 0.75f * height;
    const float top = std::min(deepest + kLiftDepth, float(kLiftSteps) * step);
    float met = -1.0f;
    float clear = -1.0f;
    float lift = 0.0f;
    for (int i = 0; i <= kLiftSteps; ++i) {
        if (meets(lift)) {
            met = lift;
        } else if (met >= 0.0f) {
            clear = lift;
            break;
        } else if (lift == 0.0f && standsOnAnother) {
            // Clear of the ground where it stands on another entity: the ground did not rise into
            // it, and a floor above is no place for it (were what it stands on buried, that
            // rises, and the body with it).
            return 0.0f;
        }
        if (lift >= top)
            break;
        // Met where it lies, it need not rise unless the ground still meets it kLiftDepth up.
        lift = std::min(top, lift == 0.0f && met == 0.0f ? std::min(kLiftDepth, step) : lift + step);
    }
    if (!(clear > kLiftDepth))
        return 0.0f;
    for (int i = 0; i < kLiftRefinements; ++i) {
        const float middle = 0.5f * (met + clear);
        if (meets(middle))
            met = middle;
        else
            clear = middle;
    }
    return clear >= kLiftDepth ? clear : 0.0f;
}

bool PhysicsRestList::StandsOnAnother(const Rest& rest)
{
    const float bottom = WorldHeight(rest.region, rest.box) - rest.box.extents.y + kMoveTolerance;
    for (const Support& support : rest.supports) {
        const Entity* under = Resolve(support.id);
        if (under == nullptr || under->GetRegion() == nullptr)
            continue;
        const ABBox& box = under->GetRegionBoundingBox();
        if (WorldHeight(under->GetRegion(), box) + box.extents.y <= bottom + kLiftDepth)
            return true;
    }
    return false;
}

void PhysicsRestList::LiftWhatRestsOn(std::vector<Comeback>& back) const
{
    std::map<unsigned int, float> lifts;
    std::map<unsigned int, std::size_t> backAt;
    for (std::size_t i = 0; i < back.size(); ++i) {
        backAt[back[i].id] = i;
        if (back[i].lift > 0.0f)
            lifts[back[i].id] = back[i].lift;
    }
    // From the lowest body up, so that what a body rests on has its lift first.
    std::vector<std::pair<float, unsigned int>> order;
    order.reserve(rests_.size());
    for (const auto& [id, rest] : rests_)
        order.emplace_back(WorldHeight(rest.region, rest.box) - rest.box.extents.y, id);
    std::sort(order.begin(), order.end());
    for (const auto& [bottom, id] : order) {
        const Rest& rest = rests_.at(id);
        const auto own = lifts.find(id);
        float lift = own != lifts.end() ? own->second : 0.0f;
        for (const Support& support : rest.supports) {
            const auto under = lifts.find(support.id);
            const auto held = rests_.find(support.id);
            // A support beside the body or over it leans on it: the body does not stand on it.
            if (under != lifts.end() && held != rests_.end() &&
                WorldHeight(held->second.region, held->second.box) < bottom)
                lift = std::max(lift, under->second);
        }
        if (lift <= 0.0f || (own != lifts.end() && lift == own->second))
            continue;
        lifts[id] = lift;
        const auto at = backAt.find(id);
        if (at != backAt.end())
            back[at->second].lift = lift;
        else
            back.push_back({id, lift});
    }
}

void PhysicsRestList::TakeDisturbed(std::vector<Comeback>& comebacks)
{
    std::vector<Comeback> back;
    bool lifted = false;
    for (auto entry = rests_.begin(); entry != rests_.end();) {
        const Entity* entity = Resolve(entry->first);
        Rest& rest = entry->second;
        if (entity == nullptr || entity->GetRegion() == nullptr || entity->IsSimulationEnabled()) {
            entry = rests_.erase(entry);
            continue;
        }
        // Where the game moved the body, it stays as put: it rises with nothing.
        if (WasMoved(*entity, rest)) {
            back.push_back({entry->first, 0.0f});
            entry = rests_.erase(entry);
            continue;
        }
        float reach = 0.0f;
        const bool ground = GroundChanged(*entity, rest, reach);
        if (ground || std::any_of(rest.supports.begin(), rest.supports.end(), HasMoved)) {
            back.push_back({entry->first, ground ? LiftOntoGround(*entity, reach, StandsOnAnother(rest)) : 0.0f});
            lifted = lifted || back.back().lift > 0.0f;
        }
        ++entry;
    }
    if (lifted)
        LiftWhatRestsOn(back);
    std::sort(back.begin(), back.end(), [](const Comeback& a, const Comeback& b) { return a.id < b.id; });
    for (const Comeback& comeback : back) {
        rests_.erase(comeback.id);
        comebacks.push_back(comeback);
    }
}

} // namespace GAME
