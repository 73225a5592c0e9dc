#pragma once

#include "core/collision/CollisionContact.h"
#include "core/math/Coords.h"
#include "core/math/IntVec3.h"
#include "core/threads/Timer.h"
#include "entities/CollisionData.h"
#include "entities/Entity.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRigidBody.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "terrain/TerrainBase.h"
#include "terrain/TerrainObject.h"

#include "support/CollisionMeshData.h"
#include "support/NullPhysicsObject.h"
#include "support/TestEngine.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace GAME {
class Level;
class Region;
class World;
} // namespace GAME

namespace GAME::TestSupport {

// A clock that moves only when told.
class ManualTimer : public Timer {
public:
    ManualTimer() { Start(); }
    void Advance(int milliseconds) { now_ += milliseconds; }

protected:
    int GetInternalTime() const override { return now_; }

private:
    int now_ = 0;
};

// A rigid body that counts its OnDisabled calls.
class CountingRigidBody : public PhysicsRigidBody {
public:
    CountingRigidBody(Entity* entity, int& disabled) : PhysicsRigidBody(entity), disabled_(disabled) {}
    void OnDisabled() override { ++disabled_; }

private:
    int& disabled_;
};

// A physics object without a body that counts the steps it is given.
class StepCounter : public NullPhysicsObject {
public:
    explicit StepCounter(int& steps) : steps_(steps) {}
    void UpdateSimulationFromGameObject(const WorldVec3& origin) override
    {
        origin_ = origin;
        ++steps_;
    }

private:
    int& steps_;
};

// A box entity: its collision proxy, and the one box others collide with, is its own frame with
// the half extents, its bounding box the box around that. It keeps the collision callbacks it
// gets and counts its updates; as a rigid body it counts OnDisabled, or with `countSteps` it is
// stepped by a StepCounter.
class PhysicsBox : public Entity {
public:
    bool GetCollisionProxy(OBBox& box) const override;
    int GetNumCollisionBoxes() const override { return hasProxy ? 1 : 0; }
    OBBox GetCollisionBox(int) const override;
    void UpdateBoundingBox() override;
    void CollisionCallback(const CollisionData& data) override { collisions.push_back(data); }
    Vec3 GetCenterOfMass() const override { return centerOfMass; }
    bool CanCollide(const Entity*) const override { return collides; }
    void CreatePhysicsObject() override;

    Vec3 halfExtents{0.5f, 0.5f, 0.5f};
    Vec3 centerOfMass;
    bool hasProxy = true;
    // Whether others collide with it (a volume or a trigger refuses).
    bool collides = true;
    bool countSteps = false;
    std::vector<CollisionData> collisions;
    int disabledCalls = 0;
    int steps = 0;
    int updates = 0;

protected:
    void UpdateSelf(int) override { ++updates; }
};

// A still entity that others collide with through its collision mesh (unless it refuses),
// placed at its region's zero point.
class MeshGround : public Entity {
public:
    explicit MeshGround(const CollisionMeshData& data);
    const PhysicsMesh* GetPhysicsMesh() const override { return &mesh_; }
    void UpdateBoundingBox() override { SetRegionBoundingBox(mesh_.GetBoundingBox()); }
    bool CanCollide(const Entity*) const override { return collides; }

    // Whether others collide with it.
    bool collides = true;

private:
    PhysicsMesh mesh_;
};

// A terrain whose one object answers every box with the contacts it is given (in region
// coordinates), and records the stirs of its grass.
class ScriptedGround : public TerrainBase {
public:
    explicit ScriptedGround(Region* region);
    ~ScriptedGround() override;
    float GetHeightInterpolated(float, float) const override { return 0.0f; }
    void DisplaceGrass(float x, float z, float radius, float strength) override { stirs.push_back(Vec3(x, radius, z)); }
    void CreateGrassWind(const PhysicsGrassWind&) override {}
    void RemoveGrassWind() override {}

    std::vector<CollisionContact> contacts;
    std::vector<Vec3> stirs; // (x, radius, z) of each call

private:
    class Object : public TerrainObject {
    public:
        explicit Object(const ScriptedGround& ground);
        int FindCollisions(const TerrainBase*, const OBBox&, CollisionContact* contacts, int max,
                           PhysicsSurface) const override;

    private:
        const ScriptedGround& ground_;
    };
    Object object_;
};

// The height of the lowest corner of a box of those half extents placed by the pose.
inline float LowestPoint(const Coords& pose, const Vec3& half)
{
    return pose.origin.y - std::fabs(pose.xAxis.y) * half.x - std::fabs(pose.yAxis.y) * half.y -
           std::fabs(pose.zAxis.y) * half.z;
}

// A loaded region of the world at the offset (64 by 32 by 64 units) whose level's ground is the one
// made, a flat terrain (real height field) at its height 0 when no maker is given.
using GroundMaker = std::function<std::unique_ptr<TerrainBase>(Region*)>;
Region* AddGroundRegion(World& world, const char* name, const IntVec3& offset, const GroundMaker& makeGround = {});

// A world of one region at the world's origin (AddGroundRegion) whose loaded level has the
// given ground, and a physics engine on a manual clock, initialised. Boxes made here are
// registered with the object manager, placed, past their initial update and handed to the
// engine; the scene takes them out of the world and destroys them at the end.
class PhysicsScene {
public:
    using GroundMaker = TestSupport::GroundMaker;

    // A flat terrain (real height field) at height 0 when no maker is given.
    explicit PhysicsScene(TestEngine& engine, const GroundMaker& ground = {});
    ~PhysicsScene();
    PhysicsScene(const PhysicsScene&) = delete;
    PhysicsScene& operator=(const PhysicsScene&) = delete;

    // A placed box, not yet simulated.
    PhysicsBox* MakeBox(const Coords& at, const Vec3& halfExtents = Vec3(0.5f, 0.5f, 0.5f));
    // MakeBox, then AddEntityToSimulation (a frame must have run).
    PhysicsBox* AddBox(const Coords& at, const Vec3& halfExtents = Vec3(0.5f, 0.5f, 0.5f));
    // A MeshGround of the mesh, placed and past its initial update.
    MeshGround* AddMeshGround(const CollisionMeshData& data);
    // Advances the clock and runs one frame of physics.
    void Frame(int milliseconds);
    WorldVec3 Origin() const;

    ManualTimer* clock = nullptr; // owned by the engine
    std::unique_ptr<PhysicsEngine> physics;
    Region* region = nullptr;
    Level* level = nullptr;
    TerrainBase* ground = nullptr;
    std::vector<PhysicsBox*> boxes;

private:
    // Registers, places and first updates an entity that the scene destroys at the end.
    void Place(Entity* entity, const Coords& at);

    TestEngine& engine_;
    std::vector<Entity*> entities_;
    std::vector<unsigned int> ids_; // of the entities, which tests may destroy
};

} // namespace GAME::TestSupport
