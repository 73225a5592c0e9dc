#pragma once

#include "core/Coords.h"
#include "core/EngineApi.h"
#include "entities/JointDescription.h"
#include "entities/RigidBodyDescription.h"

#include <vector>

// The dynamics library's world, body, joint and joint group (its dWorldID, dBodyID, dJointID and
// dJointGroupID point to them).
struct dxWorld;
struct dxBody;
struct dxJoint;
struct dxJointGroup;

namespace GAME {

// Rag dolls: one body per rigid body of an actor's mesh, joined as the mesh's joint records say.
// The static helpers are pure apart from the joints they make in the world they are given and
// the log lines of ResolveJoints; any thread that may call the dynamics library.
class GAME_API PhysicsRagDoll {
public:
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
};

} // namespace GAME
