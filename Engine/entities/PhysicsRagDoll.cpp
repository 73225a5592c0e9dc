#include "entities/PhysicsRagDoll.h"

#include "core/Log.h"
#include "core/RandomGenerator.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

namespace GAME {

namespace {

constexpr const char* kJointTypeNames[] = {"none", "ball", "hinge", "fixed", "universal"};
constexpr const char* kJointAxisNames[] = {"x", "y", "z"};

// The index of the first body of the name, or -1.
int FindBody(const std::vector<RigidBodyDescription>& bodies, const std::string& name)
{
    for (std::size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// A chance read as text, in whole percent: below 0 is never, above 100 always.
int ToPercent(float chance)
{
    if (!(chance > 0.0f))
        return 0;
    if (chance >= 100.0f)
        return 100;
    return static_cast<int>(chance);
}

Vec3 Axis(const Coords& frame, int axis)
{
    const Vec3& v = axis == JOINT_AXIS_X ? frame.xAxis : (axis == JOINT_AXIS_Y ? frame.yAxis : frame.zAxis);
    return v.Unit();
}

} // namespace

JointType PhysicsRagDoll::ToJointType(const char* text)
{
    if (text == nullptr)
        return JOINT_TYPE_NONE;
    for (int type = JOINT_TYPE_BALL; type <= JOINT_TYPE_UNIVERSAL; ++type)
        if (std::strcmp(text, kJointTypeNames[type]) == 0)
            return static_cast<JointType>(type);
    return JOINT_TYPE_NONE;
}

JointAxis PhysicsRagDoll::ToJointAxis(const char* text)
{
    if (text != nullptr && std::strcmp(text, "y") == 0)
        return JOINT_AXIS_Y;
    if (text != nullptr && std::strcmp(text, "z") == 0)
        return JOINT_AXIS_Z;
    return JOINT_AXIS_X;
}

const char* PhysicsRagDoll::ToText(JointType type)
{
    return type >= JOINT_TYPE_NONE && type <= JOINT_TYPE_UNIVERSAL ? kJointTypeNames[type] : "none";
}

const char* PhysicsRagDoll::ToText(JointAxis axis)
{
    return axis >= JOINT_AXIS_X && axis <= JOINT_AXIS_Z ? kJointAxisNames[axis] : "x";
}

std::vector<PhysicsRagDoll::Joint> PhysicsRagDoll::ResolveJoints(const std::vector<RigidBodyDescription>& bodies,
                                                                 const std::vector<JointDescription>& joints,
                                                                 const char* meshName)
{
    std::vector<Joint> resolved;
    for (const JointDescription& record : joints) {
        const int a = FindBody(bodies, record.rigidBody0);
        const int b = FindBody(bodies, record.rigidBody1);
        if (a < 0 || b < 0) {
            LogMessage(LOG_WARNING, "Rag doll joint skipped in %s: no rigid body named \"%s\"", meshName,
                       (a < 0 ? record.rigidBody0 : record.rigidBody1).c_str());
            continue;
        }
        if (a == b) {
            LogMessage(LOG_WARNING, "Rag doll joint skipped in %s: it joins rigid body \"%s\" to itself", meshName,
                       record.rigidBody0.c_str());
            continue;
        }
        Joint joint;
        joint.bodyA = static_cast<unsigned int>(a);
        joint.bodyB = static_cast<unsigned int>(b);
        joint.type = record.jointType;
        const std::string& connection = record.jointConnection;
        joint.frame = strcasecmp(connection.c_str(), "child") == 0 ||
                              (!connection.empty() && connection == bodies[joint.bodyA].childName)
                          ? 1
                          : 0;
        joint.axis = record.jointAxis0;
        joint.randomSkip = record.breakable;
        joint.chance = ToPercent(record.breakChance);
        resolved.push_back(joint);
    }
    return resolved;
}

bool PhysicsRagDoll::SkipsJoint(const Joint& joint)
{
    return joint.randomSkip && Random() % 100 < joint.chance;
}

dxJoint* PhysicsRagDoll::CreateJoint(dxWorld* world, dxJointGroup* group, const Joint& joint, dxBody* a, dxBody* b,
                                     const Coords& frame)
{
    if (world == nullptr || a == nullptr || b == nullptr || a == b)
        return nullptr;
    const Vec3& anchor = frame.origin;
    dJointID made = nullptr;
    switch (joint.type) {
    case JOINT_TYPE_BALL:
        made = dJointCreateBall(world, group);
        dJointAttach(made, a, b);
        dJointSetBallAnchor(made, anchor.x, anchor.y, anchor.z);
        break;
    case JOINT_TYPE_HINGE:
        made = dJointCreateHinge(world, group);
        dJointAttach(made, a, b);
        dJointSetHingeAnchor(made, anchor.x, anchor.y, anchor.z);
        if (joint.axis >= JOINT_AXIS_X && joint.axis <= JOINT_AXIS_Z) {
            const Vec3 axis = Axis(frame, joint.axis);
            dJointSetHingeAxis(made, axis.x, axis.y, axis.z);
            dJointSetHingeParam(made, dParamLoStop, 0.0);
            dJointSetHingeParam(made, dParamHiStop, 0.0);
        }
        break;
    case JOINT_TYPE_FIXED: {
        made = dJointCreateSlider(world, group);
        dJointAttach(made, a, b);
        const Vec3 axis = Axis(frame, JOINT_AXIS_X);
        dJointSetSliderAxis(made, axis.x, axis.y, axis.z);
        dJointSetSliderParam(made, dParamLoStop, 0.0);
        dJointSetSliderParam(made, dParamHiStop, 0.0);
        break;
    }
    case JOINT_TYPE_UNIVERSAL: {
        made = dJointCreateUniversal(world, group);
        dJointAttach(made, a, b);
        dJointSetUniversalAnchor(made, anchor.x, anchor.y, anchor.z);
        const Vec3 first = Axis(frame, JOINT_AXIS_Y);
        const Vec3 second = Axis(frame, JOINT_AXIS_Z);
        dJointSetUniversalAxis1(made, first.x, first.y, first.z);
        dJointSetUniversalAxis2(made, second.x, second.y, second.z);
        for (int param : {dParamLoStop, dParamHiStop, dParamLoStop2, dParamHiStop2})
            dJointSetUniversalParam(made, param, 0.0);
        break;
    }
    default:
        break;
    }
    return made;
}

Coords PhysicsRagDoll::GetRigidBodyCoords(const Coords& first, const Coords& second)
{
    Coords body = first;
    if (body.IsMirrored())
        body.yAxis = -body.yAxis;
    body.Orthonormalize();
    body.origin = (first.origin + second.origin) * 0.5f;
    return body;
}

} // namespace GAME
