#include "entities/PhysicsRagDoll.h"

#include <cstring>

namespace GAME {

JointType PhysicsRagDoll::ToJointType(const char* text)
{
    if (text == nullptr)
        return JOINT_TYPE_NONE;
    if (std::strcmp(text, "ball") == 0)
        return JOINT_TYPE_BALL;
    if (std::strcmp(text, "hinge") == 0)
        return JOINT_TYPE_HINGE;
    if (std::strcmp(text, "fixed") == 0)
        return JOINT_TYPE_FIXED;
    if (std::strcmp(text, "universal") == 0)
        return JOINT_TYPE_UNIVERSAL;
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

} // namespace GAME
