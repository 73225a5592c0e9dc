#pragma once

#include "core/math/ABBox.h"
#include "entities/Entity.h"
#include "graphics/mesh/PhysicsMesh.h"

#include "support/NullPhysicsObject.h"

#include <string>

namespace GAME::TestSupport {

// The entity of the world tests, made from records of class "WorldTestEntity" or of one of the
// kinds below, which answer the level's questions differently (a level asks before the record
// is loaded, so the answers belong to the class). The record gives "size", the half extent of
// its box (default 0.5), "collisionBoxes" (default 0) and "solid" (default 0). It writes `data` to the level file when that is not 0, and keeps
// `health` in its saved state. It counts the calls a level makes on it.
//
// For the queries it can be made solid (rays hit its box), give its box as its collision proxy
// and as its collision boxes, carry a physics mesh, refuse collisions and be simulated; for path
// meshes it can be static and block path finding.
class WorldTestEntity : public Entity {
    GAME_DECLARE_CLASS(WorldTestEntity)

public:
    // The answers may be changed on one entity, but stay as the class made them through a load.
    void Load(const LoadTable& table) override;
    void Read(BinaryReader& reader) override;
    void Write(BinaryWriter& writer) const override;
    void PreLoad(bool inView) override;
    void OnAddToLevel(Level* level) override { ++added; }
    void OnRemoveFromLevel(Level* level) override { ++removed; }
    void OnMoveInLevel(Level* level) override { ++moved; }
    void UpdateBoundingBox() override;
    void InitialUpdate() override;
    bool DeleteOnEnteringUnloadedLevel() const override { return deleteOnUnloaded; }
    bool ShouldServerSpawn() const override { return serverSpawn; }
    bool ShouldSaveState() const override { return saveState; }
    void SaveState(BinaryWriter& writer) const override;
    void RestoreState(BinaryReader& reader) override;
    bool UseExistingObjectForRestore() const override { return liveRestore; }
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const override;
    bool GetCollisionProxy(OBBox& box) const override;
    int GetNumCollisionBoxes() const override { return collisionBoxes; }
    OBBox GetCollisionBox(int index) const override { return OBBox::FromABBox(GetRegionBoundingBox()); }
    const PhysicsMesh* GetPhysicsMesh() const override { return mesh; }
    bool CanCollide(const Entity* other) const override { return collides; }
    bool IsStatic() const override { return isStatic; }
    bool OccludesPathing() const override { return occludesPathing; }
    bool GetIsPartOfLevel() const override { return partOfLevel; }
    // Gives the entity a physics object, as the physics engine does for a simulated body.
    void EnableSimulation() { SetPhysicsObject(std::make_unique<NullPhysicsObject>()); }

    bool saveState = false;
    bool serverSpawn = false;
    bool deleteOnUnloaded = true;
    bool liveRestore = false;
    float size = 0.5f;
    int data = 0;
    int health = 100;
    int added = 0;
    int removed = 0;
    int moved = 0;
    int preloads = 0;
    int initialUpdates = 0;
    int updates = 0;
    int restores = 0;
    // Grows the box by this much on each update (to see the level re-file it).
    float growth = 0.0f;
    bool solid = false;
    bool hasProxy = false;
    int collisionBoxes = 0;
    const PhysicsMesh* mesh = nullptr; // not owned
    bool collides = true;
    bool partOfLevel = false;
    bool isStatic = false;
    bool occludesPathing = false;

protected:
    void UpdateSelf(int elapsedMilliseconds) override;
};

// Keeps its state across unloads.
class WorldTestChest : public WorldTestEntity {
    GAME_DECLARE_CLASS(WorldTestChest)

public:
    WorldTestChest() { saveState = true; }
};

// Spawned by the server on its clients.
class WorldTestMonster : public WorldTestEntity {
    GAME_DECLARE_CLASS(WorldTestMonster)

public:
    WorldTestMonster() { serverSpawn = true; }
};

// Both of the above.
class WorldTestSpawnedChest : public WorldTestEntity {
    GAME_DECLARE_CLASS(WorldTestSpawnedChest)

public:
    WorldTestSpawnedChest()
    {
        saveState = true;
        serverSpawn = true;
    }
};

// Keeps its state, which goes into the live entity of its record when there is one.
class WorldTestPlayer : public WorldTestEntity {
    GAME_DECLARE_CLASS(WorldTestPlayer)

public:
    WorldTestPlayer()
    {
        saveState = true;
        liveRestore = true;
    }
};

// Not deleted when it enters an unloaded level.
class WorldTestStays : public WorldTestEntity {
    GAME_DECLARE_CLASS(WorldTestStays)

public:
    WorldTestStays() { deleteOnUnloaded = false; }
};

} // namespace GAME::TestSupport
