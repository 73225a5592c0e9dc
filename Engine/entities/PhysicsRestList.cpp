#include "entities/PhysicsRestList.h"

#include "core/collision/CollisionContact.h"
#include "core/math/MathUtil.h"
#include "core/math/OBBox.h"
#include "core/objects/ObjectManager.h"
#include "entities/Entity.h"
#include "entities/PhysicsRigidBody.h"
#include "terrain/TerrainBase.h"
#include "terrain/grid/GridRegion.h"
#include "world/GroundEdits.h"
#include "world/World.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace GAME {
namespace {

static_assert(PhysicsRestList::kLiftDepth == 0.5f * PhysicsRigidBody::kMaxJointDepth);

// Contacts asked of the world for one place a body is tried at.
constexpr int kGroundContacts = 64;
// Contacts asked of the level's own ground for one place a body is tried at: the first few tell
// whether it cuts into the body (a list they fill counts as cutting).
constexpr int kLevelGroundContacts = 16;
// How far over the ground a lifted body may be put: how close the halving brings the places it
// lies between. A hundredth of a thin body's thickness, lest it fall through the ground in its
// first step; far from the region's zero point it grows with the height, to stay some steps of a
// float's precision.
constexpr float kClearance = 0.001f;
constexpr float kClearancePerThickness = 0.01f;
constexpr float kClearancePerUnit = 1e-6f;
// The most halvings between a place the ground reaches into the body and a place clear of it: a
// bound on the work that holds whatever their distance (from 2.4 km down to 0.001 takes 22).
constexpr int kLiftRefinements = 24;
// Half the width of the upright column over a point that tells whether ground lies over it.
constexpr float kColumnHalfWidth = 1e-3f;
// How far under a body at rest what holds it is looked for.
constexpr float kHeldWithin = 0.02f;
// The least part of a body's width that is looked at for a grid's pieces through it.
constexpr float kNarrowestInner = 0.25f;
// How near the middle of a body's plan a point under it counts as under its middle, and how far
// past a straight line round it the points may leave it and still surround it (radians).
constexpr float kUnderTheMiddle = 1e-3f;
constexpr float kAroundSlack = 1e-3f;

const Entity* Resolve(unsigned int id)
{
    const Object* object = ObjectManager::Get()->GetObjectById(id);
    return object != nullptr && object->IsA(Entity::classInfo) ? static_cast<const Entity*>(object) : nullptr;
}

// Whether a contact of the ground cuts into the box: one facing up, as one that holds a rigid
// body, or down, where the box reaches up through a floor from below, or any as deep as a lift (a
// box half in the ground may be pushed out sideways); a wall the box only leans on does not.
bool CutsInto(const CollisionContact& contact)
{
    return std::fabs(contact.normal.y) >= PhysicsRigidBody::kSupportNormalY ||
           contact.depth >= PhysicsRestList::kLiftDepth;
}

// Whether the ground (not an entity, not water) of any region cuts into the box.
bool MeetsGround(const World& world, const Entity& entity, const OBBox& box)
{
    CollisionContact contacts[kGroundContacts];
    const int found = world.FindCollisions(&entity, box, contacts, kGroundContacts,
                                           WorldVec3(entity.GetRegion(), Vec3()), ENTITY_LIST_INITIALIZED,
                                           PHYSICS_SURFACE_OTHER);
    for (int i = 0; i < found; ++i) {
        const CollisionContact& contact = contacts[i];
        if (contact.entity == nullptr && contact.surface != PHYSICS_SURFACE_WATER && CutsInto(contact))
            return true;
    }
    return false;
}

// The contacts of a box of the region with the level's own ground (its terrain or its grid); at
// most max.
int FindLevelGroundCollisions(const Level& level, const OBBox& box, CollisionContact* contacts, int max)
{
    if (const TerrainBase* terrain = level.GetTerrain())
        return terrain->FindCollisions(box, contacts, max, PHYSICS_SURFACE_OTHER);
    if (const GridRegion* grid = level.GetGridRegion())
        return grid->FindCollisions(box, contacts, max, PHYSICS_SURFACE_OTHER);
    return 0;
}

// Whether the level's own ground, where it lies no higher than `limit`, cuts into the box
// (CutsInto); a full list of contacts counts as cutting, as one left out may.
bool LevelGroundCuts(const Level& level, const OBBox& box, float limit)
{
    CollisionContact contacts[kLevelGroundContacts];
    const int found = FindLevelGroundCollisions(level, box, contacts, kLevelGroundContacts);
    return found >= kLevelGroundContacts || std::any_of(contacts, contacts + found, [limit](const CollisionContact& c) {
               return c.position.y <= limit && CutsInto(c);
           });
}

// Whether the level's own ground lies straight over the point, up to `limit`: where nothing of it
// cuts into a body, whether the body lies wholly under it.
bool GroundOver(const Level& level, const Vec3& point, float limit)
{
    if (!(limit > point.y))
        return false;
    OBBox column;
    column.coords = Coords::Translation(Vec3(point.x, 0.5f * (point.y + limit), point.z));
    column.extents = Vec3(kColumnHalfWidth, 0.5f * (limit - point.y), kColumnHalfWidth);
    CollisionContact contact;
    return FindLevelGroundCollisions(level, column, &contact, 1) > 0;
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
    // Counted rather than stepped by adding 1 to a coordinate, which from 2^24 on no longer changes
    // it; there the samples asked fall together, and the terrain holds them to its edge.
    const int columns = int(x1 - x0);
    const int rows = int(z1 - z0);
    float highest = -Infinity;
    for (int row = 0; row <= rows; ++row)
        for (int column = 0; column <= columns; ++column)
            highest = std::max(highest, terrain.GetHeightInterpolated(x0 + float(column), z0 + float(row)));
    return highest;
}

// The entity's centre of mass in its region.
Vec3 CentreOfMass(const Entity& entity)
{
    return entity.GetCoords().GetRegionCoords().TransformPoint(entity.GetCenterOfMass());
}

// The height of the box's centre in the world.
float WorldHeight(const Region* region, const ABBox& box)
{
    return box.center.y + float(region->GetOffsetFromWorld().y);
}

// The box raised by `lift` along its region's y axis.
OBBox Raised(const OBBox& box, float lift)
{
    OBBox at = box;
    at.coords.origin.y += lift;
    return at;
}

// Whether the level's own ground lies deep in the box, from under it or beside it: a contact at
// least kLiftDepth deep that does not press it down from over it.
bool DeepInGround(const Level& level, const OBBox& box)
{
    CollisionContact contacts[kLevelGroundContacts];
    const int found = FindLevelGroundCollisions(level, box, contacts, kLevelGroundContacts);
    return std::any_of(contacts, contacts + found, [](const CollisionContact& contact) {
        return contact.depth >= PhysicsRestList::kLiftDepth && contact.normal.y > -PhysicsRigidBody::kSupportNormalY;
    });
}

// How far the box, its lowest point at `bottom`, must rise to stand on the level's own ground
// whose top under it is `top` (the region's coordinates); 0 where that ground stays less than
// kLiftDepth deep in it and does not lie wholly over it.
float LiftOnto(const Level& level, const OBBox& box, float bottom, float top)
{
    if (!std::isfinite(top) || !std::isfinite(bottom))
        return 0.0f;
    // Raised by `lift`, the body meets that ground where the ground cuts into it, or where the
    // ground lies over its middle: where nothing of the ground cuts into a body, it lies wholly
    // under the ground (which gives a body it encloses no contact) or wholly over it.
    const float thickness = 2.0f * std::min({box.extents.x, box.extents.y, box.extents.z});
    const float clearance =
        std::min(kClearance, kClearancePerThickness * thickness) + std::fabs(top) * kClearancePerUnit;
    const float limit = top + clearance;
    const auto meets = [&](float lift) {
        const OBBox at = Raised(box, lift);
        return LevelGroundCuts(level, at, limit) || GroundOver(level, at.coords.origin, limit);
    };
    // Ground less than kLiftDepth deep lifts only a body it lies wholly over: a thin one, whose
    // contacts with it would not push it out.
    float met = PhysicsRestList::kLiftDepth;
    if (!(top - bottom >= PhysicsRestList::kLiftDepth)) {
        if (!GroundOver(level, box.coords.origin, limit))
            return 0.0f;
        met = 0.0f;
    } else if (!meets(PhysicsRestList::kLiftDepth)) {
        return 0.0f;
    }
    // With its lowest point over `top` the body is clear of that ground. From there it comes
    // down, by halving between that place and `met`, to where the ground just reaches it, at once
    // where the ground reaches `top` under it, as a flat raise or a grid's floor does. It is put
    // over the ground there, at most a clearance over it, as close as a body at rest lies: put
    // deeper into the ground or further over it, a thin body falls through more often than one
    // woken where it rested. The work does not grow with the raise, nor with how thin the body is
    // (a few more halvings bring a thin one closer). Where the body does not fit under what lies
    // over that ground, it is put on the ground all the same: its contacts with what it reaches
    // into push it while they are shallow, and it is never carried through that to the storey
    // above (nor left in the ground to fall through it).
    float clear = limit - bottom;
    const float touching = clear - 2.0f * clearance;
    (meets(touching) ? met : clear) = touching;
    for (int i = 0; i < kLiftRefinements && clear - met > clearance; ++i) {
        const float middle = 0.5f * (met + clear);
        (meets(middle) ? met : clear) = middle;
    }
    return clear;
}

// Whether the points, seen from above, surround the middle (it lies within the polygon round them,
// on its edge included): what touches a body at those points can hold it up alone.
bool Surround(const std::vector<Vec3>& points, const Vec3& middle)
{
    std::vector<float> angles;
    angles.reserve(points.size());
    for (const Vec3& point : points) {
        const float dx = point.x - middle.x;
        const float dz = point.z - middle.z;
        if (dx * dx + dz * dz <= kUnderTheMiddle * kUnderTheMiddle)
            return true;
        angles.push_back(std::atan2(dz, dx));
    }
    if (angles.size() < 2)
        return false;
    // Surrounded where no gap between the directions to the points, going round, is wider than a
    // half turn.
    std::sort(angles.begin(), angles.end());
    float widest = angles.front() + 2.0f * Pi - angles.back();
    for (std::size_t i = 1; i < angles.size(); ++i)
        widest = std::max(widest, angles[i] - angles[i - 1]);
    return widest <= Pi + kAroundSlack;
}

// What the contacts found under and beside a body at rest tell of what holds it.
struct Holders {
    // Some contact holds it from under.
    bool fromUnder = false;
    // Where those that do not press it down touch it.
    std::vector<Vec3> touching;

    // Takes the contacts in (water holds nothing up); whether the list was full, leaving some out.
    bool Add(const CollisionContact* contacts, int found, int max)
    {
        for (int i = 0; i < found; ++i) {
            const CollisionContact& contact = contacts[i];
            if (contact.surface == PHYSICS_SURFACE_WATER || !(contact.normal.y > -PhysicsRigidBody::kSupportNormalY))
                continue;
            fromUnder = fromUnder || contact.normal.y >= PhysicsRigidBody::kSupportNormalY;
            touching.push_back(contact.position);
        }
        return found >= max;
    }
};

// Adds to `holders` what of the region touches the box (of the body's region): the level's
// entities that the body collides with, as the solver's own contacts have them and, for a region
// other than the body's own (whose ground is the grid that asks), the level's ground. Whether a
// list was full.
bool AddHolders(const Entity& entity, const Region& region, const OBBox& box, Holders& holders)
{
    const Level& level = *region.GetLevelPtr();
    const WorldVec3 origin(entity.GetRegion(), Vec3());
    CollisionContact contacts[kGroundContacts];
    bool full = false;
    if (&region != entity.GetRegion()) {
        const Vec3 base = region.GetRelativePosition(origin);
        OBBox there = box;
        there.coords.origin += base;
        const int found = FindLevelGroundCollisions(level, there, contacts, kGroundContacts);
        for (int i = 0; i < found; ++i)
            contacts[i].position -= base;
        full = holders.Add(contacts, found, kGroundContacts);
    }
    const int found = level.FindEntityCollisions(&entity, box, contacts, kGroundContacts, origin,
                                                 ENTITY_LIST_INITIALIZED, PHYSICS_SURFACE_OTHER);
    return holders.Add(contacts, found, kGroundContacts) || full;
}

// The box cut in four along its own x and z axes through the point (held inside it).
std::array<OBBox, 4> Quarters(const OBBox& box, const Vec3& point)
{
    const Vec3 local = box.coords.Inverse().TransformPoint(point);
    const float x = std::clamp(local.x, -box.extents.x, box.extents.x);
    const float z = std::clamp(local.z, -box.extents.z, box.extents.z);
    std::array<OBBox, 4> quarters;
    std::size_t next = 0;
    for (const auto& [x0, x1] : {std::pair{-box.extents.x, x}, std::pair{x, box.extents.x}})
        for (const auto& [z0, z1] : {std::pair{-box.extents.z, z}, std::pair{z, box.extents.z}}) {
            OBBox& quarter = quarters[next++];
            quarter.coords = box.coords;
            quarter.coords.origin = box.coords.TransformPoint(Vec3(0.5f * (x0 + x1), 0.0f, 0.5f * (z0 + z1)));
            quarter.extents = Vec3(0.5f * (x1 - x0), box.extents.y, 0.5f * (z1 - z0));
        }
    return quarters;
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
    GroundEdits* edits = GroundEdits::Of(rest.region);
    rest.groundSeen = edits != nullptr ? edits->GetLatest() : 0;
    // It rests on the ground as it stands now.
    if (edits != nullptr)
        edits->MarkSeen(rest.groundSeen);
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

bool PhysicsRestList::HeldElsewhere(const Entity& entity)
{
    const World* world = World::Of(entity.GetRegion());
    const Level* level = entity.GetRegion()->GetLevelPtr();
    OBBox box;
    if (world == nullptr || level == nullptr || !entity.GetCollisionProxy(box))
        return false;
    // What holds a body at rest lies at its underside, a few thousandths into it or under it: the
    // body lowered a little (less than half its height, lest a thin one pass wholly under a face)
    // meets it from below, and ground a little lower that did not hold it stays clear. Lowered so,
    // it is clear of a face over it that only touches its top.
    const ABBox bounds = ABBox::FromOBBox(box);
    const OBBox lowered = Raised(box, -std::min(kHeldWithin, bounds.extents.y));
    // Where the grid's pieces reach further into it than kLiftDepth from its sides (a block risen
    // through part of it), it cannot stay where it rests, whatever else holds it: the grid's floor
    // decides. The body narrowed by that much still meets them.
    OBBox inner = lowered;
    inner.extents.x = std::max(inner.extents.x - kLiftDepth, kNarrowestInner * inner.extents.x);
    inner.extents.z = std::max(inner.extents.z - kLiftDepth, kNarrowestInner * inner.extents.z);
    CollisionContact met;
    if (FindLevelGroundCollisions(*level, inner, &met, 1) > 0)
        return false;
    // Nor where a piece's solid encloses its centre of mass (a block loaded round it, or over its
    // middle), which no face of the piece crosses the narrowed body to tell: ground just under its
    // own floor, or its gravity off, leaves it inside the block.
    const Vec3 centre = CentreOfMass(entity);
    const GridRegion* grid = level->GetGridRegion();
    if (grid != nullptr && grid->Encloses(centre))
        return false;
    // Nothing need hold a body that does not fall.
    if (!entity.GetGravityEnabled())
        return true;
    const ABBox reach = ABBox::FromOBBox(lowered);
    Holders holders;
    for (const Region* region : world->GetLoadedRegions()) {
        const ABBox there(region->GetRelativePosition(WorldVec3(entity.GetRegion(), reach.center)), reach.extents);
        if (!region->IsLevelLoaded() || region->GetLevelPtr() == nullptr || !region->GetBoundingBox().Intersects(there))
            continue;
        // A full list may hold only what lies on one side of the centre (a wide body on finely
        // sampled ground): each quarter of the body round the centre is asked as well.
        if (AddHolders(entity, *region, lowered, holders))
            for (const OBBox& quarter : Quarters(lowered, centre))
                AddHolders(entity, *region, quarter, holders);
    }
    // Alone, they hold it up only where they reach round its centre of mass: a body mostly on its
    // grid's floor with an edge over other ground, or beside a slope of it or a wall, is held by
    // the grid.
    return holders.fromUnder && Surround(holders.touching, centre);
}

float PhysicsRestList::LiftOntoGround(const Entity& entity, const Rest& rest, float reach, std::uint64_t since)
{
    const World* world = World::Of(entity.GetRegion());
    const Level* level = entity.GetRegion()->GetLevelPtr();
    OBBox box;
    if (world == nullptr || level == nullptr || !entity.GetCollisionProxy(box))
        return 0.0f;
    const ABBox bounds = ABBox::FromOBBox(box);
    const float bottom = bounds.center.y - bounds.extents.y;
    // Only the level's own ground can have risen into the body, and it tells how high, as its
    // terrain's samples or its grid's pieces have it now: the edit's box may reach higher (a peak
    // elsewhere in it, the heights of many older edits, a ceiling over the body) where the body
    // does not belong. Nothing of that ground over `top` counts: a ceiling or the storey above is
    // not the ground that rose, and where the ground went down, the body falls. A terrain's
    // samples are cheap: where they stay under the body's top and less than kLiftDepth into it,
    // the ground neither cuts deep into the body nor lies over it.
    const TerrainBase* terrain = level->GetTerrain();
    const GridRegion* grid = terrain == nullptr ? level->GetGridRegion() : nullptr;
    const float resting = bottom + kLiftDepth;
    float top = -Infinity;
    if (terrain != nullptr) {
        top = std::min(reach, HighestSampleUnder(*terrain, bounds));
        if (!(top - bottom >= kLiftDepth) && !(top > bounds.center.y + bounds.extents.y))
            return 0.0f;
    }
    // A grid's cells given the pieces they had change nothing.
    if (grid != nullptr && !grid->ChangedUnder(bounds, resting, since, reach))
        return 0.0f;
    // The body is judged by its own shape against that ground. Where the ground no longer cuts
    // into it raised by kLiftDepth but still does where it lies, the ground reaches less deep
    // than that into it: its contacts push it out. So a body that an edit only touched (on a
    // slope, on bumps, on a ramp, leaning on a kerb) stays as it lay, however far the ground rises
    // across its plan. Two queries settle most bodies an edit meets. A grid's floor may also have
    // risen wholly over part of the body, beside the floor it still touches, giving that part no
    // contact: that is ruled out only where no ground lies over the body's middle.
    if (!LevelGroundCuts(*level, Raised(box, kLiftDepth), Infinity)) {
        // Where a full list leaves it unknown whether the ground cuts into the body where it lies,
        // it is looked at further.
        CollisionContact contacts[kLevelGroundContacts];
        const int found = FindLevelGroundCollisions(*level, box, contacts, kLevelGroundContacts);
        if (std::any_of(contacts, contacts + found, CutsInto) &&
            (grid == nullptr || !GroundOver(*level, box.coords.origin, reach)))
            return 0.0f;
    }
    // Clear of the ground where it stands on another entity: the ground did not rise into it (were
    // what it stands on buried, that rises, and the body with it). A grid's block that rose round
    // its centre of mass gives it no contact, and does not leave it there.
    if (StandsOnAnother(rest) && !MeetsGround(*world, entity, box) &&
        !(grid != nullptr && grid->Encloses(CentreOfMass(entity))))
        return 0.0f;
    // Otherwise the ground rose into it deeper than that, or wholly over it, or went down or away
    // from under it. A grid's floor there is looked for only now.
    if (grid == nullptr)
        return LiftOnto(*level, box, bottom, top);
    const GridFloorQuery::Heights floor =
        grid->GetFloorHeight(bounds, resting, since, reach, [&entity] { return HeldElsewhere(entity); });
    const float lift = LiftOnto(*level, box, bottom, std::min(reach, floor.floor));
    // What the floor took for a ceiling over a piece's own face in the body stood beside it, where
    // the body put on that floor still lies deep in the ground: a step that rose over part of it.
    if (floor.pastCeilings > floor.floor && DeepInGround(*level, Raised(box, lift)))
        return LiftOnto(*level, box, bottom, std::min(reach, floor.pastCeilings));
    return lift;
}

void PhysicsRestList::MarkSeenWhileEmpty(const Region* region) const
{
    GroundEdits* edits = rests_.empty() ? GroundEdits::Of(region) : nullptr;
    if (edits != nullptr)
        edits->MarkSeen(edits->GetLatest());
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
    // The ground's records of the worlds looked at, each with its latest change when first met:
    // every body of that world left in the list has taken in the changes up to there.
    std::vector<std::pair<GroundEdits*, std::uint64_t>> looked;
    const Region* lastRegion = nullptr;
    for (auto entry = rests_.begin(); entry != rests_.end();) {
        const Entity* entity = Resolve(entry->first);
        Rest& rest = entry->second;
        if (entity == nullptr || entity->GetRegion() == nullptr || entity->IsSimulationEnabled()) {
            entry = rests_.erase(entry);
            continue;
        }
        if (entity->GetRegion() != lastRegion) {
            lastRegion = entity->GetRegion();
            GroundEdits* edits = GroundEdits::Of(lastRegion);
            if (edits != nullptr && std::none_of(looked.begin(), looked.end(),
                                                 [edits](const auto& seen) { return seen.first == edits; }))
                looked.emplace_back(edits, edits->GetLatest());
        }
        // Where the game moved the body, it stays as put: it rises with nothing.
        if (WasMoved(*entity, rest)) {
            back.push_back({entry->first, 0.0f});
            entry = rests_.erase(entry);
            continue;
        }
        const std::uint64_t since = rest.groundSeen;
        float reach = 0.0f;
        const bool ground = GroundChanged(*entity, rest, reach);
        if (ground || std::any_of(rest.supports.begin(), rest.supports.end(), HasMoved)) {
            back.push_back(
                {entry->first, ground ? LiftOntoGround(*entity, rest, reach, since) : 0.0f});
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
    // Only now, with every body judged against what stood: the ground may let go of it.
    for (const auto& [edits, latest] : looked)
        edits->MarkSeen(latest);
}

} // namespace GAME
