// Immediate drawing and mesh instances. Each benchmark measures its peer in the same run, in
// rounds that take turns (PairedRounds.h), timed in processor time, and reports the ratio:
// - 100,000 lines a frame through the primitive drawer (runs of ten lines, batches of 1000
//   vertices, the back end's draw-call limit at 0 so that only the engine's work is timed)
//   against writing the same 36-byte vertex records to a plain array;
// - the pose of 100 instances of a 40-bone mesh made into skinning matrices and handed to a
//   shader as bone matrices, against a plain loop of the same frame products writing the same
//   twelve floats a bone.
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/shaders/GraphicsShader2.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "PairedRounds.h"
#include "ProcessorSeconds.h"
#include "support/ConstantSpyShader.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using GAME::Bench::ProcessorSeconds;
using GAME::TestSupport::RunningEngine;
using Drawer = GAME::GraphicsPrimitiveDrawer;

constexpr int kLines = 100000;
constexpr int kLinesPerRun = 10;
constexpr int kInstances = 100;
constexpr int kBones = 40;
// Frames of the instances' pose a round draws on each side.
constexpr int kPoseFrames = 10;

std::string BasicShaderFile()
{
    return GAME::Tools::ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeBasicShader());
}

struct LineSetting {
    LineSetting() : running({{"Shaders/Basic.ssh", BasicShaderFile()}})
    {
        running.Control().SetRecording(false);
        running.Device().SetDrawCallLimit(0);
        running.Graphics().GetBasicShader()->EnsureAvailable();
    }
    RunningEngine running;
};

// A round draws the lines once on each side. The drawer must hand the device every line (the
// device counts the primitives of its draw calls, drawn or not), the array must hold every
// vertex, and the two must have the same number of lines.
void BM_DrawerLinesVsPlainArray(benchmark::State& state)
{
    static LineSetting* const setting = new LineSetting;
    GAME::GraphicsCanvas& canvas = *setting->running.Graphics().GetCanvas();
    GAME::GraphicsShader2* basic = setting->running.Graphics().GetBasicShader();
    GAME::RenderDevice& device = setting->running.Device();
    const GAME::Color colour(0.2f, 0.6f, 1.0f, 1.0f);
    int drawnLines = 0;
    int writtenLines = 0;
    const auto drawerSide = [&] {
        const int before = device.GetNumFacesRendered();
        const double seconds = ProcessorSeconds([&] {
            Drawer drawer(canvas);
            drawer.SetShader(basic);
            drawer.SetColor(colour);
            for (int line = 0; line < kLines; line += kLinesPerRun) {
                drawer.Begin(Drawer::LINES);
                for (int i = line; i < line + kLinesPerRun; ++i) {
                    const float x = static_cast<float>(i);
                    drawer.SetVertex(GAME::Vec3(x, 0.0f, 0.0f));
                    drawer.SetVertex(GAME::Vec3(x, 1.0f, 0.0f));
                }
                drawer.End();
            }
        });
        drawnLines = device.GetNumFacesRendered() - before;
        return seconds;
    };
    const auto arraySide = [&] {
        std::vector<Drawer::Vertex> plain(std::size_t(kLines) * 2);
        const double seconds = ProcessorSeconds([&] {
            const std::array<std::uint8_t, 4> bytes = Drawer::EncodeColor(colour);
            for (int i = 0; i < kLines; ++i) {
                const float x = static_cast<float>(i);
                for (int end = 0; end < 2; ++end) {
                    Drawer::Vertex& vertex = plain[std::size_t(i) * 2 + end];
                    vertex = Drawer::Vertex{{x, static_cast<float>(end), 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f}, {}};
                    std::memcpy(vertex.colour, bytes.data(), 4);
                }
            }
            benchmark::DoNotOptimize(plain.data());
            benchmark::ClobberMemory();
        });
        // The last line's top end, in the drawer's colour, marks the array as written through.
        const Drawer::Vertex& last = plain.back();
        const bool through = last.position[0] == static_cast<float>(kLines - 1) && last.position[1] == 1.0f &&
                             std::memcmp(last.colour, Drawer::EncodeColor(colour).data(), 4) == 0;
        writtenLines = through ? kLines : 0;
        return seconds;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "the drawer did not hand over every line, or the array was not written", drawerSide, arraySide,
        [&] { return drawnLines == kLines && writtenLines == kLines; }, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "drawer", "array");
    state.counters["drawer_lines_per_s"] = kLines / result->aSeconds;
}
BENCHMARK(BM_DrawerLinesVsPlainArray)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

GAME::TestSupport::ConstantSpyShader BoneShader()
{
    return GAME::TestSupport::ConstantSpyShader{{{"diffuseColor", GAME::SHADER_FLOAT4, 1},
                                                 {"transparencyValue", GAME::SHADER_FLOAT4, 1},
                                                 {"boneMatrix", GAME::SHADER_FLOAT4X3, kBones}}};
}

struct InstanceSetting {
    InstanceSetting()
        : running({{"Shaders/Basic.ssh", BasicShaderFile()},
                   {"Shaders/Bones.ssh", GAME::Tools::ShaderFileWriter::WriteForAllGenerations(BoneShader().Block())},
                   {"Meshes/chain.msh", Chain()}})
    {
        running.Control().SetRecording(false);
        for (int i = 0; i < kInstances; ++i) {
            instances.push_back(std::make_unique<GAME::GraphicsMeshInstance>());
            instances.back()->SetMesh("Meshes/chain.msh");
        }
        mesh = instances[0]->GetMesh();
        mesh->EnsureAvailable();
        if (mesh->GetNumBones() != kBones)
            std::abort();
        shader = running.Graphics().LoadShader2("Shaders/Bones.ssh");
        shader->EnsureAvailable();
        std::mt19937 random(3);
        std::uniform_real_distribution<float> angle(-0.5f, 0.5f);
        for (int i = 0; i < kInstances; ++i) {
            GAME::SkeletalPose pose;
            for (int b = 0; b < kBones; ++b)
                pose.SetBoneCoords(GAME::Name::Create(("Bone" + std::to_string(b)).c_str()),
                                   GAME::Coords::Rotation(GAME::Vec3(0, 0, 1), angle(random)));
            instances[i]->SetSkeletalPose(pose);
        }
    }

    static std::string Chain()
    {
        GAME::TestSupport::MeshFileBuilder chain = GAME::TestSupport::MakeChainMesh(kBones);
        chain.materials[0].shader = "Shaders/Bones.ssh";
        return chain.Build();
    }

    RunningEngine running;
    std::vector<std::unique_ptr<GAME::GraphicsMeshInstance>> instances;
    const GAME::GraphicsMesh* mesh = nullptr;
    GAME::GraphicsShader2* shader = nullptr;
};

void BM_InstancePoseAndParametersVsPlainLoop(benchmark::State& state)
{
    static InstanceSetting* const setting = new InstanceSetting;
    const GAME::GraphicsMesh& mesh = *setting->mesh;
    GAME::GraphicsShader2& shader = *setting->shader;
    const unsigned int style = shader.FindStyleByName(GAME::Name::Create("normal"));

    // The plain loop's inputs: each bone's parent, bind frame relative to it and inverse
    // absolute bind frame, and each instance's local frames.
    std::vector<int> parents(kBones);
    std::vector<GAME::Coords> relative(kBones), inverseBind(kBones);
    for (int b = 0; b < kBones; ++b) {
        const GAME::GraphicsMesh::Bone& bone = mesh.GetBone(static_cast<unsigned int>(b));
        parents[b] = bone.parent;
        relative[b] = bone.relative;
        inverseBind[b] = bone.absolute.Inverse();
    }
    std::vector<std::vector<GAME::Coords>> locals(kInstances, std::vector<GAME::Coords>(kBones));
    for (int i = 0; i < kInstances; ++i)
        for (int b = 0; b < kBones; ++b)
            locals[i][b] = setting->instances[i]->GetSkeletalPose().GetBoneCoords(mesh.GetBone(b).name);
    std::vector<float> uploaded(std::size_t(kInstances) * kBones * 12);

    // A round draws kPoseFrames frames on each side; the sides' times are a frame's.
    const auto instanceSide = [&] {
        const double seconds = ProcessorSeconds([&] {
            for (int frame = 0; frame < kPoseFrames; ++frame) {
                shader.Begin(style);
                for (const auto& instance : setting->instances) {
                    instance->UpdatePose(nullptr, true);
                    shader.Begin();
                    instance->SetShaderParameters(shader, 0);
                    shader.End();
                }
                shader.End();
            }
        });
        return seconds / kPoseFrames;
    };
    const auto plainSide = [&] {
        std::vector<GAME::Coords> absolute(kBones);
        const double seconds = ProcessorSeconds([&] {
            for (int frame = 0; frame < kPoseFrames; ++frame) {
                for (int i = 0; i < kInstances; ++i) {
                    for (int b = 0; b < kBones; ++b) {
                        const GAME::Coords own = relative[b] * locals[i][b];
                        absolute[b] = parents[b] >= 0 ? absolute[parents[b]] * own : own;
                        const GAME::Coords skin = absolute[b] * inverseBind[b];
                        float* rows = uploaded.data() + (std::size_t(i) * kBones + b) * 12;
                        for (int r = 0; r < 3; ++r) {
                            rows[r * 4] = skin.xAxis[r];
                            rows[r * 4 + 1] = skin.yAxis[r];
                            rows[r * 4 + 2] = skin.zAxis[r];
                            rows[r * 4 + 3] = skin.origin[r];
                        }
                    }
                }
                benchmark::DoNotOptimize(uploaded.data());
                benchmark::ClobberMemory();
            }
        });
        return seconds / kPoseFrames;
    };
    // Every instance made a frame a bone, and each is the plain loop's (to rounding).
    const auto matricesAgree = [&] {
        for (int i = 0; i < kInstances; ++i) {
            const std::vector<GAME::Coords>& skinning = setting->instances[i]->GetSkinningMatrices();
            if (skinning.size() != std::size_t(kBones))
                return false;
            for (int b = 0; b < kBones; ++b) {
                const GAME::Coords& skin = skinning[b];
                const float* rows = uploaded.data() + (std::size_t(i) * kBones + b) * 12;
                for (int r = 0; r < 3; ++r) {
                    const float made[4] = {skin.xAxis[r], skin.yAxis[r], skin.zAxis[r], skin.origin[r]};
                    for (int c = 0; c < 4; ++c)
                        if (!(std::fabs(made[c] - rows[r * 4 + c]) <= 1e-3f * (1.0f + std::fabs(rows[r * 4 + c]))))
                            return false;
                }
            }
        }
        return true;
    };
    // After the check both sides' frames are poisoned, so that every round must make them again:
    // the plain loop's with NaN, the instances' with their bind frames (those of an empty pose).
    const auto sameMatrices = [&] {
        const bool same = matricesAgree();
        std::fill(uploaded.begin(), uploaded.end(), std::numeric_limits<float>::quiet_NaN());
        for (const auto& instance : setting->instances) {
            const GAME::SkeletalPose pose = instance->GetSkeletalPose();
            instance->SetSkeletalPose(GAME::SkeletalPose());
            instance->UpdatePose(nullptr, true);
            instance->SetSkeletalPose(pose);
        }
        return same;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "the instances' bone frames are not the plain loop's",
                                                        instanceSide, plainSide, sameMatrices,
                                                        GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "instances", "plain");
    state.counters["bones_per_s"] = kInstances * kBones / result->aSeconds;
}
BENCHMARK(BM_InstancePoseAndParametersVsPlainLoop)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
