#pragma once

#include "core/EngineApi.h"

#include <string>

namespace GAME {

enum JointType : int {
    JOINT_TYPE_NONE = 0,
    JOINT_TYPE_BALL = 1,
    JOINT_TYPE_HINGE = 2,
    JOINT_TYPE_FIXED = 3,
    JOINT_TYPE_UNIVERSAL = 4,
};

enum JointAxis : int {
    JOINT_AXIS_X = 0,
    JOINT_AXIS_Y = 1,
    JOINT_AXIS_Z = 2,
};

// A joint between two rigid bodies of a rag doll as a mesh file describes it. Read by the
// rag-doll physics. Plain value.
struct GAME_API JointDescription {
    std::string rigidBody0;
    std::string rigidBody1;
    std::string jointConnection;
    JointType jointType = JOINT_TYPE_NONE;
    JointAxis jointAxis0 = JOINT_AXIS_X;
    JointAxis jointAxis1 = JOINT_AXIS_X;
    float loStop0 = 0.0f;
    float hiStop0 = 0.0f;
    float loStop1 = 0.0f;
    float hiStop1 = 0.0f;
    bool breakable = false;
    float breakChance = 0.0f;
};

} // namespace GAME
