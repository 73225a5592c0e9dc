// Writes the sample data set's walking figure: "Meshes/SampleWalker.msh", a coloured box 1.8
// units tall standing on its origin with one bone, "Root", and "Anims/SampleWalk.anm", a loop of
// 20 frames at 30 a second in which the root bone moves 0.05 units a frame along x (1.5 units a
// second) and bobs; and the ground they walk on, "Meshes/SampleGround.msh", a square 40 units
// across at height 0. Both are drawn with the lit shader. Also the glow over the stage:
// "Effects/SampleGlow.efx", a looping effect of slow rising sparks that carries an orange light,
// and its texture "Effects/SampleSpark.tex". Into the folder given on the command line.
//
//     MakeSampleActors <folder>
#include "WholeFile.h"

#include "entities/effects/EffectData.h"

#include "support/AnimationFiles.h"
#include "support/MeshFiles.h"
#include "support/TextureFiles.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>

namespace {

using GAME::Vec3;
using GAME::TestSupport::AnimationTrack;
using GAME::TestSupport::MeshFileBuilder;

bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    if (GAME::Tools::WriteWholeFile(path, bytes))
        return true;
    std::fprintf(stderr, "MakeSampleActors: cannot write %s\n", path.c_str());
    return false;
}

std::string MakeWalker()
{
    const Vec3 low(-0.3f, 0.0f, -0.2f);
    const Vec3 high(0.3f, 1.8f, 0.2f);
    MeshFileBuilder mesh;
    // Corners by bit: x from bit 0, y from bit 1, z from bit 2; lighter towards the head.
    for (int corner = 0; corner < 8; ++corner) {
        const bool top = (corner & 2) != 0;
        mesh.AddVertex({corner & 1 ? high.x : low.x, top ? high.y : low.y, corner & 4 ? high.z : low.z}, {},
                       top ? 0xFFFFC040u : 0xFF804010u);
    }
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}};
    for (const auto& face : faces) {
        // Both windings, so that the box shows whatever the culling.
        for (const int i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
            mesh.indices.push_back(static_cast<std::uint16_t>(face[i]));
    }
    const GAME::ABBox box((low + high) * 0.5f, (high - low) * 0.5f);
    mesh.faceSets.push_back({0, 0, static_cast<std::uint32_t>(mesh.indices.size() / 3), 0, box, {}});
    mesh.AddPlainMaterial("Shaders/Lit.ssh");
    mesh.bounds = std::pair{low, high};
    mesh.writeBones = true;
    mesh.bones.push_back({"Root", 0, 0, GAME::Coords()});
    return mesh.Build();
}

std::string MakeGround()
{
    constexpr float kHalf = 20.0f;
    MeshFileBuilder mesh;
    for (int corner = 0; corner < 4; ++corner)
        mesh.AddVertex({corner & 1 ? kHalf : -kHalf, 0.0f, corner & 2 ? kHalf : -kHalf}, {}, 0xFF7A8C64u);
    // One side only: nothing is culled, and a second side would draw over the first.
    for (const int i : {0, 1, 3, 0, 3, 2})
        mesh.indices.push_back(static_cast<std::uint16_t>(i));
    const GAME::ABBox box(Vec3(), Vec3(kHalf, 0.0f, kHalf));
    mesh.faceSets.push_back({0, 0, static_cast<std::uint32_t>(mesh.indices.size() / 3), 0, box, {}});
    mesh.AddPlainMaterial("Shaders/Lit.ssh");
    mesh.bounds = std::pair{Vec3(-kHalf, 0.0f, -kHalf), Vec3(kHalf, 0.0f, kHalf)};
    return mesh.Build();
}

std::string MakeWalk()
{
    AnimationTrack root{"Root", {}};
    for (int i = 0; i <= 20; ++i) {
        GAME::SkeletalPose::AffineParts key;
        const float bob = 0.05f * std::sin(static_cast<float>(i) * std::numbers::pi_v<float> / 5.0f);
        key.translation = {0.05f * static_cast<float>(i), bob, 0.0f};
        root.keys.push_back(key);
    }
    return GAME::TestSupport::MakeAnimationFile(2, 30, {root});
}

} // namespace

std::string MakeGlow()
{
    using GAME::EmitterData;
    auto sparks = std::make_unique<EmitterData>();
    sparks->SetTextureName("Effects/SampleSpark.tex");
    sparks->SetLoop(true);
    sparks->SetFloat(EmitterData::FLOAT_LIFETIME, 1.5f);
    sparks->GetCurve(EmitterData::CURVE_RATE).SetFirstLastY(20.0f, 20.0f);
    sparks->GetCurve(EmitterData::CURVE_SPEED).SetFirstLastY(1.0f, 1.0f);
    sparks->GetCurve(EmitterData::CURVE_ALPHA).SetFirstLastY(1.0f, 0.0f);
    sparks->SetBoolean(EmitterData::BOOL_LIGHT, true);
    sparks->GetCurve(EmitterData::CURVE_LIGHT_RED).SetFirstLastY(1.0f, 1.0f);
    sparks->GetCurve(EmitterData::CURVE_LIGHT_GREEN).SetFirstLastY(0.55f, 0.55f);
    sparks->GetCurve(EmitterData::CURVE_LIGHT_BLUE).SetFirstLastY(0.2f, 0.2f);
    sparks->GetCurve(EmitterData::CURVE_LIGHT_RADIUS).SetFirstLastY(4.0f, 4.0f);
    sparks->GetCurve(EmitterData::CURVE_OFFSET_Y).SetFirstLastY(5.5f, 5.5f); // half a unit up
    GAME::EffectData glow;
    glow.AddEmitterData(std::move(sparks));
    glow.SetName(0, "Sparks");
    const std::vector<std::uint8_t> image = glow.Write();
    return {image.begin(), image.end()};
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeSampleActors folder\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const bool mesh = WriteFile(out / "Meshes/SampleWalker.msh", MakeWalker());
    const bool ground = WriteFile(out / "Meshes/SampleGround.msh", MakeGround());
    const bool anim = WriteFile(out / "Anims/SampleWalk.anm", MakeWalk());
    const bool glow = WriteFile(out / "Effects/SampleGlow.efx", MakeGlow()) &&
                      WriteFile(out / "Effects/SampleSpark.tex",
                                GAME::TestSupport::MakeTextureFile(15, {GAME::TestSupport::MakeSolidDds(4, 4, 0xFFFFC060u)}));
    return mesh && ground && anim && glow ? 0 : 1;
}
