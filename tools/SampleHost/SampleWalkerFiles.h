#pragma once

#include "core/math/Vec3.h"

#include <string>

// The sample data set's walking figure, written with the tests' mesh and animation writers and
// shared by the data generator (MakeSampleActors) and the sample host's tests.
//
// The mesh: a figure 1.8 units tall standing on its origin and facing along x, drawn by the lit
// skinned shader: a torso and head on the root bone "Root", two legs hanging from the hips on
// "LeftLeg" and "RightLeg" and two arms from the shoulders on "LeftArm" and "RightArm", each limb
// a box wholly on its bone. The walk: a loop of 20 frames at 30 a second in which the root moves
// 0.05 units a frame along x (1.5 units a second) and bobs, the legs swing about z from the hips,
// each against the other, and the arms swing against the legs.
namespace SampleWalker {

inline constexpr const char* kMeshFile = "Meshes/SampleWalker.msh";
inline constexpr const char* kWalkFile = "Anims/SampleWalk.anm";
inline constexpr const char* kShaderFile = "Shaders/LitSkinned.ssh";
inline constexpr int kWalkFrames = 20;
inline constexpr int kWalkFrameRate = 30;
// Where the limbs hang from, and the torso's middle, in the figure's own space.
inline const GAME::Vec3 kHips(0.0f, 0.9f, 0.0f);
inline const GAME::Vec3 kShoulders(0.0f, 1.5f, 0.0f);
inline const GAME::Vec3 kTorso(0.0f, 1.2f, 0.0f);
// The largest swing of the legs and of the arms from hanging straight down, in radians.
inline constexpr float kLegSwing = 0.45f;
inline constexpr float kArmSwing = 0.35f;

std::string MakeMesh();
std::string MakeWalk();

} // namespace SampleWalker
