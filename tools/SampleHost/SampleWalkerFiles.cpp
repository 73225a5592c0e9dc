/*
 * Builds in memory the mesh file and the walk animation file for a simple five-bone figure. The
 * body and head boxes are on the root bone, each leg box on a hip bone, and each arm box on a
 * shoulder bone. Both files name their bones from the same table, in the same order as the face
 * set's palette, so each animation track drives the boxes bound to the matching bone.
 */
#include "SampleWalkerFiles.h"

#include "support/AnimationFiles.h"
#include "support/MeshFiles.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace SampleWalker {

namespace {

using GAME::Coords;
using GAME::Vec3;
using GAME::TestSupport::MeshFileBuilder;

// The bones in file order; a vertex names its bone by its position here, which is also its
// position in the face set's palette.
enum Bone : std::uint8_t { ROOT, LEFT_LEG, RIGHT_LEG, LEFT_ARM, RIGHT_ARM, BONES };
// Indexed by Bone, so the mesh's bone i and the animation's track i carry the same name.
constexpr const char* kBoneNames[BONES] = {"Root", "LeftLeg", "RightLeg", "LeftArm", "RightArm"};
// The sides lie along z: the figure faces along x.
constexpr float kLegSide = 0.1f;
// The arms sit further out along z than the legs; each left limb uses the negative side and each
// right limb the positive one.
constexpr float kArmSide = 0.32f;

// A rotation about z by `angle` radians.
GAME::Quaternion TurnAboutZ(float angle)
{
    // Half the angle goes into the sine and cosine, with the sine in the z slot and the cosine
    // last. For example, an angle of pi gives (0, 0, 1, 0).
    return {0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)};
}

} // namespace

std::string MakeMesh()
{
    constexpr GAME::Pixel kSkin = 0xFFFFC040u;
    constexpr GAME::Pixel kCloth = 0xFF804010u;
    constexpr GAME::Pixel kSleeve = 0xFFE09030u;
    MeshFileBuilder mesh;
    mesh.UseSkinnedColourLayout();
    mesh.AddSkinnedBox({-0.15f, 0.9f, -0.25f}, {0.15f, 1.55f, 0.25f}, ROOT, kSkin);
    mesh.AddSkinnedBox({-0.1f, 1.55f, -0.1f}, {0.1f, 1.8f, 0.1f}, ROOT, kSkin);
    for (const auto& [bone, side] : {std::pair{LEFT_LEG, -kLegSide}, std::pair{RIGHT_LEG, kLegSide}})
        mesh.AddSkinnedBox({-0.08f, 0.0f, side - 0.08f}, {0.08f, kHips.y, side + 0.08f}, bone, kCloth);
    for (const auto& [bone, side] : {std::pair{LEFT_ARM, -kArmSide}, std::pair{RIGHT_ARM, kArmSide}})
        mesh.AddSkinnedBox({-0.06f, 0.85f, side - 0.06f}, {0.06f, kShoulders.y, side + 0.06f}, bone, kSleeve);

    // The bounds hold the limbs at their widest swing too.
    const Vec3 low(-0.5f, 0.0f, -kArmSide - 0.06f);
    const Vec3 high(0.5f, 1.8f, kArmSide + 0.06f);
    const GAME::ABBox box((low + high) * 0.5f, (high - low) * 0.5f);
    // A single face set covers every triangle, counted as the index count divided by 3. Its
    // palette lists bones 0 to 4 in order.
    MeshFileBuilder::FaceSet faceSet{0, 0, static_cast<std::uint32_t>(mesh.indices.size() / 3), 0, box, {}};
    for (std::uint32_t bone = 0; bone < BONES; ++bone)
        faceSet.palette.push_back(bone);
    mesh.faceSets.push_back(faceSet);
    mesh.AddPlainMaterial(kShaderFile);
    mesh.bounds = std::pair{low, high};
    mesh.writeBones = true;
    // The limbs are the root's four children, each placed at the joint it turns about.
    mesh.bones.push_back({kBoneNames[ROOT], LEFT_LEG, 4, Coords()});
    mesh.bones.push_back({kBoneNames[LEFT_LEG], 0, 0, Coords::Translation(kHips + Vec3(0, 0, -kLegSide))});
    mesh.bones.push_back({kBoneNames[RIGHT_LEG], 0, 0, Coords::Translation(kHips + Vec3(0, 0, kLegSide))});
    mesh.bones.push_back({kBoneNames[LEFT_ARM], 0, 0, Coords::Translation(kShoulders + Vec3(0, 0, -kArmSide))});
    mesh.bones.push_back({kBoneNames[RIGHT_ARM], 0, 0, Coords::Translation(kShoulders + Vec3(0, 0, kArmSide))});
    return mesh.Build();
}

std::string MakeWalk()
{
    using Track = GAME::TestSupport::AnimationTrack;
    Track tracks[BONES];
    for (int bone = 0; bone < BONES; ++bone)
        tracks[bone].name = kBoneNames[bone];
    for (int i = 0; i <= kWalkFrames; ++i) {
        // Phase runs from 0 to 2π across kWalkFrames + 1 keys, so the last key repeats the first
        // key's limb pose. Each key moves the root 0.05 further along x. The root also bobs 0.05
        // times sin(2·phase), which gives two bobs per cycle.
        const float phase = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / kWalkFrames;
        GAME::SkeletalPose::AffineParts root;
        root.translation = {0.05f * static_cast<float>(i), 0.05f * std::sin(2.0f * phase), 0.0f};
        tracks[ROOT].keys.push_back(root);
        const float legs = kLegSwing * std::sin(phase);
        const float arms = kArmSwing * std::sin(phase);
        // The legs swing against each other, and each arm swings against the leg on its own side.
        for (const auto& [bone, angle] : {std::pair{LEFT_LEG, legs}, std::pair{RIGHT_LEG, -legs},
                                          std::pair{LEFT_ARM, -arms}, std::pair{RIGHT_ARM, arms}}) {
            GAME::SkeletalPose::AffineParts limb;
            limb.rotation = TurnAboutZ(angle);
            tracks[bone].keys.push_back(limb);
        }
    }
    return GAME::TestSupport::MakeAnimationFile(2, kWalkFrameRate, {std::begin(tracks), std::end(tracks)});
}

} // namespace SampleWalker
