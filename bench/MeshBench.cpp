// Meshes, poses and the software back end's triangles. Each benchmark measures its peer in the
// same run, in rounds that take turns (PairedRounds.h), and reports the ratio:
// - mesh files loaded through the resource loader (parsed, checked, copied into device buffers,
//   palettes folded) against reading the same bytes through the file system;
// - an animation sampled into a pose and the skeleton's skinning matrices made from it, per bone,
//   against a plain loop of the same key interpolation and frame products over arrays;
// - the back end's fill of a full-screen quad made of two indexed triangles (depth-tested and
//   interpolated, as meshes draw) against its full-screen rectangle fill.
#include "LoaderTiming.h"
#include "PairedRounds.h"
#include "core/math/Mat3.h"
#include "core/math/Mat4.h"
#include "data/files/File.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/anim/GraphicsAnim.h"
#include "graphics/anim/SkeletalPose.h"
#include "graphics/device/RenderSurface.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/MeshSkeleton.h"
#include "support/AnimationFiles.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/SoftRenderAccess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using GAME::Pixel;
using GAME::TestSupport::RunningEngine;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// A device with a 1024 by 768 surface and a quad of two triangles over all of it, bound.
struct TriangleSetting {
    TriangleSetting()
    {
        GAME::RenderDevice* device = holder.Device();
        primary = device != nullptr ? holder.MakePrimary(kWidth, kHeight) : nullptr;
        if (primary == nullptr)
            std::abort();
        holder.Control()->SetRecording(false);
        const GAME::VertexElement elements[] = {{0, 0, 2}, {0, 4, 1}, {0, 14, 4}};
        declaration = device->CreateVertexDeclaration(elements, 3);
        constexpr unsigned int kStride = 24;
        vertices = device->CreateVertexBuffer(GAME::RENDER_USAGE_STATIC, 4 * kStride);
        auto* bytes = static_cast<std::uint8_t*>(vertices->Lock(0, 4 * kStride, 0));
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            const float vertex[5] = {corners[i][0], corners[i][1], 0.5f, 0.0f, 0.0f};
            const Pixel colour = 0xFF336699u;
            std::memcpy(bytes + i * kStride, vertex, sizeof(vertex));
            std::memcpy(bytes + i * kStride + 20, &colour, 4);
        }
        vertices->Unlock();
        indices = device->CreateIndexBuffer(6, 2);
        const std::uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(indices->Lock(), quad, sizeof(quad));
        indices->Unlock();
        const GAME::Mat4 identity;
        device->SetVertexShaderConstants(0, identity.m, 4);
    }
    GAME::TestSupport::SoftRenderDeviceHolder holder;
    GAME::RenderSurface* primary = nullptr;
    GAME::RenderVertexDeclaration* declaration = nullptr;
    GAME::RenderVertexBuffer* vertices = nullptr;
    GAME::RenderIndexBuffer* indices = nullptr;
};

TriangleSetting& Triangles()
{
    static TriangleSetting setting;
    return setting;
}

// Both sides write every pixel once a fill, depth test and depth writes on (the depth is cleared
// before each fill, untimed, so that every pixel passes), in the same colour; a round makes
// kFills fills on each side, whose times are one fill's. Each side starts from a black frame,
// and must leave the whole frame in that colour (its corners and middle are looked at).
void BM_TriangleFillVsRectFill(benchmark::State& state)
{
    constexpr int kFills = 10;
    constexpr Pixel kColour = 0x336699u;
    TriangleSetting& setting = Triangles();
    GAME::RenderDevice& device = *setting.holder.Device();
    device.SetVertexBuffer(0, setting.vertices, 0, 24);
    device.SetIndexBuffer(setting.indices);
    device.SetVertexDeclaration(setting.declaration);
    device.SetClearColor(GAME::Color(0.0f, 0.0f, 0.0f, 1.0f));
    std::vector<Pixel> frame(std::size_t(kWidth) * kHeight);
    const auto coloured = [&] {
        if (!setting.primary->ReadPixels(frame.data(), kWidth, kHeight, GAME::RENDER_TEXTURE_FORMAT_RGBA))
            return false;
        for (const std::size_t at : {std::size_t(0), std::size_t(kWidth - 1), frame.size() / 2 + kWidth / 2,
                                     frame.size() - kWidth, frame.size() - 1})
            if ((frame[at] & 0xFFFFFFu) != kColour)
                return false;
        return true;
    };
    const auto side = [&](auto fill) {
        device.Clear(GAME::RENDER_CLEAR_COLOR | GAME::RENDER_CLEAR_DEPTH);
        double seconds = 0;
        for (int i = 0; i < kFills; ++i) {
            device.Clear(GAME::RENDER_CLEAR_DEPTH);
            seconds += GAME::Bench::WallSeconds(fill);
        }
        return coloured() ? seconds / kFills : -1.0;
    };
    const auto triangleSide = [&] {
        return side([&] { device.DrawIndexedPrimitive(GAME::RENDER_PRIMITIVE_TRIANGLE_LIST, 0, 4, 2, 0); });
    };
    const auto rectSide = [&] {
        return side([&] {
            device.RenderRect(GAME::Rect(0, 0, kWidth, kHeight), GAME::Color(0.2f, 0.4f, 0.6f, 1.0f), 0.5f);
        });
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "a side did not fill the frame in its colour",
                                                        triangleSide, rectSide);
    if (!result)
        return;
    const double pixels = double(kWidth) * kHeight;
    GAME::Bench::ReportPaired(state, *result, "triangle", "rect");
    state.counters["triangle_Mpixels_per_s"] = pixels / result->aSeconds / 1e6;
    state.counters["rect_Mpixels_per_s"] = pixels / result->bSeconds / 1e6;
}
BENCHMARK(BM_TriangleFillVsRectFill)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Mesh loading ---

constexpr int kMeshes = 20;
constexpr int kMeshBones = 30; // past the device's limit: every load folds the palette

std::string MeshName(int i)
{
    return "Meshes/m" + std::to_string(i) + ".msh";
}

// A skinned chain of bones with a vertex on each, widened to about 10,000 vertices (a strip of
// triangles along it).
std::string MakeBenchMesh()
{
    GAME::TestSupport::MeshFileBuilder mesh = GAME::TestSupport::MakeChainMesh(kMeshBones);
    for (int i = kMeshBones; i < 10000; ++i)
        mesh.AddSkinnedVertex({static_cast<float>(i % kMeshBones), static_cast<float>(i / kMeshBones), 0},
                              static_cast<std::uint8_t>(i % kMeshBones));
    mesh.indices.clear();
    for (std::uint16_t i = 0; i + 2 < 10000; ++i) {
        mesh.indices.push_back(i);
        mesh.indices.push_back(static_cast<std::uint16_t>(i + 1));
        mesh.indices.push_back(static_cast<std::uint16_t>(i + 2));
    }
    mesh.faceSets[0].faceCount = static_cast<std::uint32_t>(mesh.indices.size() / 3);
    return mesh.Build();
}

RunningEngine& MeshSetting()
{
    static RunningEngine* const running = [] {
        const std::string bytes = MakeBenchMesh();
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < kMeshes; ++i)
            files.emplace_back(MeshName(i), bytes);
        auto* engine = new RunningEngine(files);
        engine->Control().SetRecording(false);
        return engine;
    }();
    return *running;
}

// Every mesh queued with the loader and waited for, against the same files read whole through
// the file system; "loader_vs_read" is the ratio of the two times. Before each load the meshes
// are put back to be loaded again, untimed. Every mesh must load whole, and every file be read.
void BM_MeshLoadsVsFileReads(benchmark::State& state)
{
    RunningEngine& running = MeshSetting();
    GAME::GraphicsEngine& graphics = running.Graphics();
    GAME::ResourceLoader& loader = *running.Engine().GetResourceLoader();
    GAME::FileSystem& files = *running.Engine().GetFileSystem();
    std::vector<const GAME::GraphicsMesh*> meshes;
    for (int i = 0; i < kMeshes; ++i)
        meshes.push_back(graphics.LoadMesh(MeshName(i)));

    const std::vector<const GAME::Resource*> resources(meshes.begin(), meshes.end());
    std::vector<std::string> names;
    for (int i = 0; i < kMeshes; ++i)
        names.push_back(MeshName(i));

    const auto reload = [&] { graphics.GetMeshManager()->ReloadAllResources(); };
    const auto loadSide = [&] {
        const double seconds = GAME::Bench::IsolatedRound(reload, [&] {
            GAME::Bench::LoadAll(loader, resources);
            return true;
        });
        for (const GAME::GraphicsMesh* mesh : meshes) {
            if (mesh->GetInitResult() != GAME::Resource::INIT_SUCCESS || mesh->GetNumVertices() != 10000)
                return -1.0;
        }
        return seconds;
    };
    const auto noReset = [] {};
    double bytes = 0;
    const auto readSide = [&] {
        return GAME::Bench::IsolatedRound(noReset, [&] {
            bytes = 0;
            return GAME::Bench::ReadAll(files, names, bytes) == kMeshes;
        });
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "a mesh did not load, or a file was not read", loadSide,
                                                        readSide);
    for (const GAME::GraphicsMesh* mesh : meshes)
        graphics.UnloadMesh(mesh);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "loader", "read");
    state.SetItemsProcessed(kMeshes);
    state.counters["loads_per_s"] = kMeshes / result->aSeconds;
    state.counters["load_MB_per_s"] = bytes / result->aSeconds / 1e6;
    state.counters["reads_per_s"] = kMeshes / result->bSeconds;
}
BENCHMARK(BM_MeshLoadsVsFileReads)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Pose sampling and skinning ---

constexpr int kPoseBones = 60;
constexpr int kPoseFrames = 100;

using Parts = GAME::SkeletalPose::AffineParts;

// Sixty bones in a chain, an animation of a hundred frames of each turning and moving, and the
// same keys in plain arrays for the peer loop.
struct PoseSetting {
    PoseSetting() : anim(nullptr, "Anims/bench.anm")
    {
        std::vector<GAME::TestSupport::AnimationTrack> tracks;
        std::vector<GAME::MeshSkeleton::BoneRecord> records;
        for (int b = 0; b < kPoseBones; ++b) {
            const std::string name = "Bone" + std::to_string(b);
            tracks.push_back(GAME::TestSupport::MakeMovingTrack(name, kPoseFrames, 0.01f * b, 0.02f + 0.001f * b));
            names.push_back(GAME::Name::Create(name.c_str()));
            GAME::MeshSkeleton::BoneRecord record;
            record.name = name;
            record.firstChild = b + 1 < kPoseBones ? static_cast<std::uint32_t>(b + 1) : 0;
            record.childCount = b + 1 < kPoseBones ? 1 : 0;
            record.relative = GAME::Coords::Translation({b == 0 ? 0.0f : 1.0f, 0, 0});
            records.push_back(record);
        }
        keys.resize(kPoseBones);
        for (int b = 0; b < kPoseBones; ++b)
            keys[b] = tracks[b].keys;
        const std::string bytes = GAME::TestSupport::MakeAnimationFile(2, 30, tracks);
        if (anim.Initialize(bytes.data(), static_cast<int>(bytes.size())) != GAME::Resource::INIT_SUCCESS ||
            !skeleton.Build(records))
            std::abort();
        anim.SetLoadedState(GAME::Resource::LOADED);
        for (int b = 0; b < kPoseBones; ++b) {
            relative.push_back(skeleton.GetBone(b).relative);
            inverseBind.push_back(skeleton.GetBone(b).inverseAbsolute);
        }
    }
    GAME::GraphicsAnim anim;
    GAME::MeshSkeleton skeleton;
    std::vector<GAME::Name> names;
    std::vector<std::vector<Parts>> keys;
    std::vector<GAME::Coords> relative;
    std::vector<GAME::Coords> inverseBind;
};

PoseSetting& Poses()
{
    static PoseSetting setting;
    return setting;
}

// The pose's frame of interpolated parts: the same products SkeletalPose::GetCoords makes.
GAME::Coords PlainFrame(const Parts& a, const Parts& b, float t)
{
    const GAME::Quaternion rotation = GAME::SkeletalPose::Slerp(a.rotation, b.rotation, t);
    const GAME::Quaternion orientation = GAME::SkeletalPose::Slerp(a.scaleOrientation, b.scaleOrientation, t);
    const GAME::Vec3 translation = a.translation + (b.translation - a.translation) * t;
    const GAME::Vec3 scale = a.scale + (b.scale - a.scale) * t;
    GAME::Mat3 stretch = GAME::Mat3::FromQuaternion(orientation);
    for (int column = 0; column < 3; ++column) {
        stretch.At(0, column) *= scale.x;
        stretch.At(1, column) *= scale.y;
        stretch.At(2, column) *= scale.z;
    }
    return GAME::Coords::FromMat3(translation, GAME::Mat3::FromQuaternion(rotation) * stretch);
}

// Sampling at a spread of times and skinning the whole skeleton, against the same interpolation
// and products over arrays indexed by bone (no name lookups, no pose table). A round samples the
// same kSamples times on each side, whose times are one sample's; the last sample's skinning
// matrices must be the plain loop's (to rounding). The last sample falls halfway between two
// keys, so that the check sees the interpolation.
void BM_PoseSamplingAndSkinningVsPlainLoop(benchmark::State& state)
{
    constexpr int kSamples = 250;
    PoseSetting& setting = Poses();
    std::vector<GAME::Coords> skin(kPoseBones);
    std::vector<GAME::Coords> plain(kPoseBones);
    const auto sampleTime = [](int sample) { return std::fmod(37.0f * static_cast<float>(sample + 1), 3000.0f); };
    const auto engineSide = [&] {
        GAME::SkeletalPose pose;
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int sample = 0; sample < kSamples; ++sample) {
                setting.anim.GetPose(pose, sampleTime(sample), false);
                setting.skeleton.GetSkinningMatrices(pose, skin.data());
                benchmark::DoNotOptimize(skin.data());
            }
        });
        return seconds / kSamples;
    };
    const auto plainSide = [&] {
        const double seconds = GAME::Bench::WallSeconds([&] {
            for (int sample = 0; sample < kSamples; ++sample) {
                const float frame = sampleTime(sample) * 30.0f * 0.001f;
                const int low = std::min(static_cast<int>(frame), kPoseFrames - 1);
                const int high = std::min(low + 1, kPoseFrames - 1);
                const float t = frame - static_cast<float>(low);
                for (int b = 0; b < kPoseBones; ++b) {
                    const GAME::Coords local =
                        setting.relative[b] * PlainFrame(setting.keys[b][low], setting.keys[b][high], t);
                    plain[b] = b == 0 ? local : plain[b - 1] * local;
                }
                for (int b = 0; b < kPoseBones; ++b)
                    plain[b] = plain[b] * setting.inverseBind[b];
                benchmark::DoNotOptimize(plain.data());
            }
        });
        return seconds / kSamples;
    };
    const auto sameMatrices = [&] {
        const auto near = [](const GAME::Vec3& a, const GAME::Vec3& b) {
            return (a - b).Length() <= 1e-4f * (1.0f + b.Length());
        };
        bool same = true;
        for (int b = 0; b < kPoseBones; ++b) {
            same = same && near(skin[b].xAxis, plain[b].xAxis) && near(skin[b].yAxis, plain[b].yAxis) &&
                   near(skin[b].zAxis, plain[b].zAxis) && near(skin[b].origin, plain[b].origin);
        }
        // Both arrays are poisoned for the next round, which must write them again.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const GAME::Vec3 poison(nan, nan, nan);
        std::fill(skin.begin(), skin.end(), GAME::Coords(poison, poison, poison, poison));
        std::fill(plain.begin(), plain.end(), GAME::Coords(poison, poison, poison, poison));
        return same;
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "the skinning matrices are not the plain loop's",
                                                        engineSide, plainSide, sameMatrices,
                                                        GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "engine", "plain");
    state.counters["engine_ns_per_bone"] = result->aSeconds / kPoseBones * 1e9;
    state.counters["plain_ns_per_bone"] = result->bSeconds / kPoseBones * 1e9;
}
BENCHMARK(BM_PoseSamplingAndSkinningVsPlainLoop)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace
