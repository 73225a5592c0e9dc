#pragma once

#include "core/EngineApi.h"
#include "core/collision/JointDescription.h"
#include "core/collision/RigidBodyDescription.h"
#include "core/math/Coords.h"
#include "core/math/OBBox.h"
#include "core/objects/Name.h"
#include "entities/CollisionPair.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsObject.h"

#include <cstdint>
#include <memory>
#include <vector>

// The dynamics library's world, body, joint and joint group (its dWorldID, dBodyID, dJointID and
// dJointGroupID point to them).
struct dxWorld;
struct dxBody;
struct dxJoint;
struct dxJointGroup;

namespace GAME {

class Actor;
class GraphicsMesh;
class SkeletalPose;

// An actor falling as a rag doll: one box body per rigid body of its mesh, placed from the
// actor's pose when the doll is first stepped and joined as the mesh's joint records say; from
// then on the bodies drive the actor's skeleton. Each body with "collides" finds its own contacts
// with the world. The doll is done after 16 steps in a row at rest, after 1000 steps, or once the
// actor is hidden.
//
// Threads as PhysicsObject; the destructor takes the engine's lock and may run after the engine
// is gone. The static helpers are pure apart from the joints they make in the world they are
// given and the log lines of ResolveJoints; any thread that may call the dynamics library.
class GAME_API PhysicsRagDoll : public PhysicsObject {
public:
    static constexpr std::uint32_t kRestSteps = 16;
    static constexpr std::uint32_t kMaxSteps = 1001;
    // Below these speeds (units and radians per second) a body counts as at rest; once the doll
    // has touched the world, so does one falling faster than kFallingSpeed (it is leaving).
    static constexpr float kRestLinearSpeed = 2.0f;
    static constexpr float kRestAngularSpeed = 16.0f;
    static constexpr float kFallingSpeed = -30.0f;
    // Contacts at least this deep push nothing.
    static constexpr float kMaxJointDepth = 0.25f;
    // A body's radii when its record gives none, and the least half length its mass is made
    // with (two bones in one place would give a body without mass).
    static constexpr float kDefaultRadius = 0.15f;
    static constexpr float kMinHalfLength = 0.01f;
    static constexpr float kDefaultDensity = 100.0f;
    // The solver iterations of the steps that move a doll: with fewer, a doll let go at rest may
    // still have a joint a few centimetres open.
    static constexpr int kSolverIterations = 20;

    // A joint between two bodies of the doll, by their index among the mesh's rigid bodies.
    struct Joint {
        unsigned int bodyA = 0;
        unsigned int bodyB = 0;
        JointType type = JOINT_TYPE_NONE;
        // 0: the joint sits at body A's first bone; anything else: at its second.
        unsigned int frame = 0;
        // The hinge's axis in the joint's frame: x, y or z; another value sets no axis.
        int axis = JOINT_AXIS_X;
        // With randomSkip, the joint is left out with this chance in percent.
        bool randomSkip = false;
        int chance = 50;
    };

    // The actor owns the doll and outlives it.
    explicit PhysicsRagDoll(Actor* actor);
    ~PhysicsRagDoll() override;

    void Init(PhysicsEngine& engine, const WorldVec3& origin) override;
    void UpdateGameObjectFromSimulation() override;
    void UpdateSimulationFromGameObject(const WorldVec3& origin) override;
    bool IsEnabled() const override;
    // A force at a point moves no doll.
    void AddForce(const Vec3& force, const WorldVec3& at) override {}
    void AddForce(const Vec3& force) override;
    void SetLinearVelocity(const Vec3& velocity) override;
    void SetAngularVelocity(const Vec3& velocity) override;
    // A doll has no one velocity: zero.
    Vec3 GetLinearVelocity() const override { return Vec3(0.0f, 0.0f, 0.0f); }
    void SetGravityMode(bool enabled) override;
    void FindCollisions() override;
    void DebugRender() const override;
    float GetTravel(float seconds) const override;
    // A chain of joints settles only with more iterations than loose bodies need.
    int GetSolverIterations() const override { return kSolverIterations; }

    // One body; nothing for an index past the bodies.
    void SetLinearVelocity(unsigned int body, const Vec3& velocity);
    // Where the body is; the origin for an index past the bodies.
    WorldVec3 GetRigidBodyPosition(unsigned int body) const;
    unsigned int GetNumBodies() const { return static_cast<unsigned int>(bodies_.size()); }
    // Null before the doll is placed or past the bodies.
    dxBody* GetBody(unsigned int body) const;
    // The body's box (half length and two radii about its frame), relative to the origin; an
    // empty box past the bodies.
    OBBox GetBodyBox(unsigned int body) const;
    // The joints made when the doll was placed, in the order of the mesh's records.
    const std::vector<dxJoint*>& GetJoints() const { return joints_; }
    bool IsAtRest() const;
    std::uint32_t GetRestCount() const { return restCount_; }
    std::uint32_t GetStepCount() const { return stepCount_; }

    // "ball", "hinge", "fixed", "universal"; anything else is none.
    static JointType ToJointType(const char* text);
    // "x", "y", "z"; anything else is x.
    static JointAxis ToJointAxis(const char* text);
    // The words above; "none" and "x" for values they do not name.
    static const char* ToText(JointType type);
    static const char* ToText(JointAxis axis);

    // The mesh's joint records by body index: each record's two names become the indices of the
    // rigid bodies of those names (the first of a name), "breakable" and "breakChance" its random
    // skip and chance, and a "jointConnection" of "child" or of body A's child bone its second
    // bone. A record that names an unknown body, or one body twice (nothing to join), is left out
    // with a log line that names the mesh.
    static std::vector<Joint> ResolveJoints(const std::vector<RigidBodyDescription>& bodies,
                                            const std::vector<JointDescription>& joints, const char* meshName);
    // Whether the joint is left out this time: only a joint with the random skip, when the
    // process's generator (0 to 32767) modulo 100 falls below its chance.
    static bool SkipsJoint(const Joint& joint);
    // Makes the joint in the group: both bodies attached first (the library computes anchors,
    // axes and stops from the attached bodies), then anchored at the frame's origin, its axes taken
    // from the frame's x, y and z axes, every stop at 0. A "fixed" joint is a slider along the
    // frame's x axis. Null for "none" and unknown types, or a missing body.
    static dxJoint* CreateJoint(dxWorld* world, dxJointGroup* group, const Joint& joint, dxBody* a, dxBody* b,
                                const Coords& frame);
    // A body's frame from its two bone frames: halfway between their origins, turned as the
    // first, whose axes are made orthonormal (a mirrored first frame has its y axis negated).
    static Coords GetRigidBodyCoords(const Coords& first, const Coords& second);
    // The kind of joint between two bodies by their indices when no record says: universal,
    // for any pair.
    static JointType GetJointType(unsigned int bodyA, unsigned int bodyB);
    // Whether the doll drives the bone: every bone.
    static bool ShouldSimulate(const Name& bone);

protected:
    // Once the bodies are placed and joined; nothing here.
    virtual void SetInitialState() {}
    // When the doll first touches the world; nothing here.
    virtual void OnFirstCollision() {}

private:
    // A bone the body carries: its name and its frame in the body's frame (in the actor's
    // scaled space).
    struct CarriedBone {
        Name name;
        Coords offset;
    };
    struct RigidBody {
        RigidBodyDescription description;
        dxBody* body = nullptr;
        float halfLength = kMinHalfLength;
        float radius[2] = {kDefaultRadius, kDefaultRadius};
        // The first bone, the second bone, then the fused bones.
        std::vector<CarriedBone> bones;
    };

    void CreateRigidBodies();
    // Places the bodies from the pose and joins them; only the first time.
    void ConvertFromPose(const SkeletalPose& pose);
    void CreateJoints();
    // The object-space pose the bodies give the skeleton.
    void ConvertToPose(SkeletalPose& pose) const;
    // Bodies live relative to the origin: a new origin moves them by the difference.
    void MoveOrigin(const WorldVec3& origin);
    OBBox GetBodyBox(const RigidBody& body) const;
    bool IsCollidingYet() const;
    void Collision(const CollisionPair& pair);
    const GraphicsMesh* GetMesh() const;

    Actor* actor_; // owns this doll
    PhysicsEngine* engine_ = nullptr;
    std::shared_ptr<PhysicsEngine::WorldHandle> world_;
    std::uint32_t restCount_ = 0;
    std::uint32_t stepCount_ = 0;
    std::vector<RigidBody> bodies_;
    std::vector<Joint> jointRecords_;
    dxJointGroup* jointGroup_ = nullptr;
    std::vector<dxJoint*> joints_;
    float scale_ = 1.0f;
    bool placed_ = false;
    bool colliding_ = false;
    bool impactReported_ = false;
    bool waterImpactReported_ = false;
};

} // namespace GAME
