// Writes the sample data set's walking figure (SampleWalkerFiles.h): "Meshes/SampleWalker.msh", a
// figure 1.8 units tall whose legs and arms hang from bones of their own, drawn by the lit skinned
// shader, and "Anims/SampleWalk.anm", its walk, in which it moves 1.5 units a second along x and
// swings its limbs; and the ground they walk on, "Meshes/SampleGround.msh", a square 40 units
// across at height 0, drawn with the lit shader. Also the glow over the stage:
// "Effects/SampleGlow.efx", a looping effect of slow rising sparks that carries an orange light,
// and its texture "Effects/SampleSpark.tex". Into the folder given on the command line.
//
//     MakeSampleActors <folder>
#include "SampleWalkerFiles.h"
#include "WholeFile.h"

#include "entities/effects/EffectData.h"

#include "support/MeshFiles.h"
#include "support/TextureFiles.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using GAME::Vec3;
using GAME::TestSupport::MeshFileBuilder;

bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    if (GAME::Tools::WriteWholeFile(path, bytes))
        return true;
    std::fprintf(stderr, "MakeSampleActors: cannot write %s\n", path.c_str());
    return false;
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
    const bool mesh = WriteFile(out / SampleWalker::kMeshFile, SampleWalker::MakeMesh());
    const bool ground = WriteFile(out / "Meshes/SampleGround.msh", MakeGround());
    const bool anim = WriteFile(out / SampleWalker::kWalkFile, SampleWalker::MakeWalk());
    const bool glow = WriteFile(out / "Effects/SampleGlow.efx", MakeGlow()) &&
                      WriteFile(out / "Effects/SampleSpark.tex",
                                GAME::TestSupport::MakeTextureFile(15, {GAME::TestSupport::MakeSolidDds(4, 4, 0xFFFFC060u)}));
    return mesh && ground && anim && glow ? 0 : 1;
}
