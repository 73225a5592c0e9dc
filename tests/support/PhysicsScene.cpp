/*
 * Builds the scene used by physics tests. The scene has a region whose ground is either a flat
 * terrain or whatever the GroundMaker returns. A PhysicsEngine runs on a ManualTimer, so time
 * moves only through Frame, which advances the clock and then updates the engine. Place registers
 * entities and records their ids, and the destructor uses those ids to destroy only what is still
 * alive before tearing down the world and the singletons.
 */
#include "support/PhysicsScene.h"

#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "entities/pathing/PathFinder.h"
#include "terrain/Terrain.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "support/WorldBuilder.h"

#include <climits>
#include <string>

namespace GAME::TestSupport {

bool PhysicsBox::GetCollisionProxy(OBBox& box) const
{
    // Without a proxy, the box is left untouched, so GetCollisionBox returns a default-constructed
    // OBBox.
    if (!hasProxy)
        return false;
    box.coords = GetCoords().GetRegionCoords();
    box.extents = halfExtents;
    return true;
}

OBBox PhysicsBox::GetCollisionBox(int) const
{
    OBBox box;
    GetCollisionProxy(box);
    return box;
}

void PhysicsBox::UpdateBoundingBox()
{
    OBBox box;
    box.coords = GetCoords().GetRegionCoords();
    box.extents = halfExtents;
    // The bounding box is the axis-aligned box round the oriented box, in region coordinates.
    SetRegionBoundingBox(ABBox::FromOBBox(box));
}

void PhysicsBox::CreatePhysicsObject()
{
    // An existing physics object is kept, so repeated calls do nothing.
    if (GetPhysicsObject() != nullptr)
        return;
    // With countSteps set, a StepCounter is made that counts into steps. Otherwise a
    // CountingRigidBody is made that counts into disabledCalls.
    if (countSteps)
        SetPhysicsObject(std::make_unique<StepCounter>(steps));
    else
        SetPhysicsObject(std::make_unique<CountingRigidBody>(this, disabledCalls));
}

MeshGround::MeshGround(const CollisionMeshData& data)
{
    // The data is serialized with format 2 when it has tree nodes and 1 otherwise, then read back
    // from those bytes.
    const std::string stored = data.Serialize(data.nodes.empty() ? 1 : 2);
    mesh_.Initialize(stored.data(), static_cast<int>(stored.size()));
}

ScriptedGround::ScriptedGround(Region* region) : TerrainBase(TERRAIN_EDITABLE, region), object_(*this)
{
    // 65 by 65 samples cover 64 by 64 cells. The space is centred at (32, 32) with half size 32.
    SetNumSamples(65, 65);
    SetSpace(std::make_unique<ObjectSpace>(Vec2(32.0f, 32.0f), Vec2(32.0f, 32.0f)));
    AddObjectToSpace(&object_);
}

ScriptedGround::~ScriptedGround()
{
    // The collision object is taken out of the space before the ground that owns it goes away.
    RemoveObjectFromSpace(&object_);
}

ScriptedGround::Object::Object(const ScriptedGround& ground) : ground_(ground)
{
    SetBoundingBox(ABBox(Vec3(32.0f, 0.0f, 32.0f), Vec3(32.0f, 16.0f, 32.0f)));
}

int ScriptedGround::Object::FindCollisions(const TerrainBase*, const OBBox&, CollisionContact* contacts, int max,
                                           PhysicsSurface) const
{
    int written = 0;
    // Every query gets the scripted contacts in order, capped at max. The box, the terrain and the
    // surface passed in are ignored.
    for (const CollisionContact& contact : ground_.contacts) {
        if (written >= max)
            break;
        contacts[written++] = contact;
    }
    return written;
}

Region* AddGroundRegion(World& world, const char* name, const IntVec3& offset, const GroundMaker& makeGround)
{
    Region* region = AddTestRegion(world, name, offset);
    auto level = std::make_unique<Level>(region);
    level->NewSpace(Vec2(64, 64));
    std::unique_ptr<TerrainBase> terrain;
    if (makeGround) {
        terrain = makeGround(region);
    } else {
        auto flat = std::make_unique<Terrain>(region);
        flat->New(64, 64);
        // Marking all 65 by 65 samples dirty and then updating builds the flat terrain's data
        // before the level uses it.
        flat->AddDirtyRect(DirtyRect(0, 0, 65, 65));
        flat->Update(nullptr, 0, 0);
        terrain = std::move(flat);
    }
    level->SetTerrain(std::move(terrain));
    // The level is post-loaded before the region takes ownership of it.
    level->PostLoad(false);
    region->SetLevel(std::move(level));
    world.SetRegionLoaded(region, true);
    return region;
}

PhysicsScene::PhysicsScene(TestEngine& engine, const GroundMaker& makeGround) : engine_(engine)
{
    region = AddGroundRegion(engine.MakeWorld(), "levels/physics.lvl", IntVec3(0, 0, 0), makeGround);
    level = region->GetLevelPtr();
    ground = level->GetTerrain();

    auto timer = std::make_unique<ManualTimer>();
    clock = timer.get();
    // The engine owns the timer. clock stays a raw pointer that is only valid while physics lives.
    physics = std::make_unique<PhysicsEngine>(std::move(timer));
    physics->Initialize();
}

PhysicsScene::~PhysicsScene()
{
    // The engine goes first, before the entities it simulates are destroyed.
    physics.reset();
    for (std::size_t i = 0; i < entities_.size(); ++i) {
        Entity* entity = entities_[i];
        // An entity is skipped when its id no longer maps to the same pointer, for example when a
        // test has already destroyed it.
        if (ObjectManager::Get()->GetObjectById(ids_[i]) != entity)
            continue;
        if (entity->GetRegion() != nullptr)
            level->RemoveEntity(entity);
        ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
    }
    engine_.GetWorld()->Unload();
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();
    PathFinder::Destroy();
}

void PhysicsScene::Place(Entity* entity, const Coords& at)
{
    // Each entity gets an id, is registered and placed, and then has its first update. The id is
    // recorded for the destructor's liveness check.
    entity->SetObjectId(ObjectManager::Get()->CreateObjectID());
    ObjectManager::Get()->RegisterObject(entity);
    level->AddEntity(entity, at);
    entity->InitialUpdate();
    entities_.push_back(entity);
    ids_.push_back(entity->GetObjectId());
}

PhysicsBox* PhysicsScene::MakeBox(const Coords& at, const Vec3& halfExtents)
{
    auto* box = new PhysicsBox;
    box->SetObjectName("box" + std::to_string(boxes.size()));
    box->halfExtents = halfExtents;
    box->SetPhysicsType(PHYSICS_TYPE_RIGID_BODY);
    // MakeBox only places the box. AddBox also adds it to the simulation.
    Place(box, at);
    boxes.push_back(box);
    return box;
}

MeshGround* PhysicsScene::AddMeshGround(const CollisionMeshData& data)
{
    auto* ground = new MeshGround(data);
    ground->SetObjectName("mesh ground");
    Place(ground, Coords());
    return ground;
}

PhysicsBox* PhysicsScene::AddBox(const Coords& at, const Vec3& halfExtents)
{
    PhysicsBox* box = MakeBox(at, halfExtents);
    physics->AddEntityToSimulation(box);
    return box;
}

void PhysicsScene::Frame(int milliseconds)
{
    clock->Advance(milliseconds);
    // The engine updates around the origin of the scene's region.
    physics->Update(Origin());
}

WorldVec3 PhysicsScene::Origin() const
{
    return WorldVec3(region, Vec3(0.0f, 0.0f, 0.0f));
}

} // namespace GAME::TestSupport
