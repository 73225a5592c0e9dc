#pragma once

#include "core/EngineApi.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"
#include "core/objects/Name.h"

#include <string>
#include <vector>

namespace GAME {

class GraphicsMesh;
class SkeletalPose;

// A bone that moves with a rag doll's rigid body, and its frame relative to the body.
struct GAME_API FusedBone {
    Name name;
    Coords coords;
    std::string nameText;
};

// One rigid body of a rag doll as a mesh file describes it: the bones it spans, its frames
// relative to them, its size and what it does. Read by the rag-doll physics. Plain value, any
// thread.
struct GAME_API RigidBodyDescription {
    // The radii of a body that Init makes.
    static constexpr float kInitRadius = 0.15f;

    // Makes this the body that spans its two named bones as they stand in `pose`: the bone
    // frames (carried by `origin`) become the parent and child frames, half their distance the
    // half length (extents.x), kInitRadius both radii, and the body collides. The body's own
    // frame, halfway between the bones and turned as the first, goes into `bodies` under the
    // body's name. A bone the mesh lacks stands at the mesh's origin. Defined with the rag-doll
    // physics, whose rule for the body frame it follows.
    void Init(const Coords& origin, const GraphicsMesh& mesh, const SkeletalPose& pose, SkeletalPose& bodies);

    // The turn that takes frame `from` to frame `to`, seen from `from`, as angles in radians
    // about x, then y, then z (x is turned first): the turn is Rz(angles.z) Ry(angles.y)
    // Rx(angles.x), with angles.y within [-pi/2, pi/2]. Where y is at +-pi/2 the x angle is 0.
    // Both frames must have orthonormal axes.
    static void GetRotationAngles(Vec3& angles, const Coords& from, const Coords& to);

    std::string name;
    std::string parentName;
    std::string childName;
    Coords parentCoords;
    Coords childCoords;
    Vec3 extents;
    bool collides = false;
    bool playFallSound = false;
    float density = 100.0f;
    std::vector<FusedBone> fusedBones;
};

} // namespace GAME
