// Chaos beams against their peer in the same run: a frame of 20 beams, each updated (three lines
// rebuilt) and drawn into the canvas's buffer on a back end that draws nothing, against a plain
// loop writing the same number of 24-byte vertex records through the same buffer locks
// ("beams_vs_plain_loop").
#include "core/objects/ObjectManager.h"
#include "entities/effects/ChaosBeam.h"
#include "entities/effects/TexturedVertex.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "ThreadClock.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"
#include "support/WorldBuilder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

using GAME::Bench::ThreadSeconds;

constexpr int kBeams = 20;
constexpr float kBeamLength = 10.0f; // 50 points a line
constexpr int kFrameMs = 16;

// A scene that sets no parameters of its own: only the beams' drawing is timed.
class BareScene : public GAME::GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GAME::GraphicsCanvas&, GAME::GraphicsShader2*) override {}
};

// The vertices one frame of the beams writes: two for each drawn point of each line.
std::uint64_t VerticesOf(const std::vector<GAME::ChaosBeam*>& beams)
{
    std::uint64_t vertices = 0;
    for (const GAME::ChaosBeam* beam : beams) {
        for (int k = 0; k < beam->GetNumLines(); ++k) {
            const std::size_t points = beam->GetLine(k).size();
            if (points >= 2)
                vertices += 2 * std::min<std::size_t>(points, GAME::LineEffect::kMaxDrawnPoints);
        }
    }
    return vertices;
}

// The same records written straight: positions stepped along a line, one colour, per lock.
std::uint64_t PlainVertices(GAME::RenderDynamicVertexBuffer& buffer, int lines, int points)
{
    std::uint64_t written = 0;
    for (int line = 0; line < lines; ++line) {
        auto* bytes = static_cast<unsigned char*>(
            buffer.Lock(GAME::LineEffect::kMaxVertices * sizeof(GAME::TexturedVertex)));
        if (bytes == nullptr)
            return written;
        for (int i = 0; i < points; ++i) {
            const float x = static_cast<float>(i) * 0.2f;
            GAME::TexturedVertex pair[2];
            pair[0].position = GAME::Vec3(x, static_cast<float>(line), -0.25f);
            pair[1].position = GAME::Vec3(x, static_cast<float>(line), 0.25f);
            pair[0].u = pair[1].u = x / 6.0f;
            pair[1].v = 1.0f;
            pair[0].colour = pair[1].colour = GAME::MakePixel(1.0f, 1.0f, 1.0f, 1.0f);
            std::memcpy(bytes + static_cast<std::size_t>(2 * i) * sizeof(GAME::TexturedVertex), pair, sizeof(pair));
        }
        buffer.Unlock();
        written += 2 * static_cast<std::uint64_t>(points);
    }
    return written;
}

void BM_ChaosBeamsVsPlainLoop(benchmark::State& state)
{
    constexpr const char* kTexture = "Effects/MonsterFX/Zozodid_Chaos_Bolt_Line01.tex";
    constexpr const char* kShader = "Shaders/Effects/Chaos.ssh";
    GAME::TestSupport::RunningEngine running(
        {{kTexture, GAME::TestSupport::MakeTextureFile(15, {GAME::TestSupport::MakeSolidDds(4, 4, 0xFFFFFFFFu)})},
         {kShader, GAME::Tools::ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeBasicShader())}});
    running.Control().SetRecording(false);
    running.Device().SetDrawCallLimit(0);
    GAME::World& world = running.Engine().MakeWorld();
    GAME::Region* region = GAME::TestSupport::AddTestRegion(world, "levels/bench.lvl", GAME::IntVec3());
    GAME::ObjectManager& objects = *GAME::ObjectManager::Get();

    std::vector<GAME::ChaosBeam*> beams;
    for (int b = 0; b < kBeams; ++b) {
        auto* beam = new GAME::ChaosBeam;
        beam->SetObjectId(objects.CreateObjectID());
        objects.RegisterObject(beam);
        const float z = 2.0f + static_cast<float>(b);
        beam->SetEndPoints(GAME::WorldVec3(region, GAME::Vec3(2.0f, 1.0f, z)),
                           GAME::WorldVec3(region, GAME::Vec3(2.0f + kBeamLength, 1.0f, z)));
        beams.push_back(beam);
    }
    const GAME::Name style = GAME::Name::Create("normal");
    beams[0]->GetShader2(0, style)->EnsureAvailable();
    beams[0]->GetTexture(0, style)->EnsureAvailable();
    for (GAME::ChaosBeam* beam : beams)
        beam->Update(kFrameMs);
    const std::uint64_t perFrame = VerticesOf(beams);
    const int linePoints = static_cast<int>(beams[0]->GetLine(0).size());

    GAME::GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    GAME::RenderablePass pass;
    pass.region = region;
    BareScene scene;
    double beamSeconds = 0.0;
    double plainSeconds = 0.0;
    std::uint64_t beamVertices = 0;
    std::uint64_t plainVertices = 0;
    for (auto _ : state) {
        const double start = ThreadSeconds();
        for (GAME::ChaosBeam* beam : beams) {
            beam->Update(kFrameMs);
            pass.renderable = beam;
            beam->RenderPass(pass, style, canvas, scene);
        }
        const double middle = ThreadSeconds();
        plainVertices += PlainVertices(*canvas.GetDynamicVertexBuffer(), kBeams * GAME::ChaosBeam::kLineCount, linePoints);
        const double end = ThreadSeconds();
        benchmark::ClobberMemory();
        beamVertices += VerticesOf(beams);
        beamSeconds += middle - start;
        plainSeconds += end - middle;
        state.SetIterationTime(middle - start);
    }
    if (perFrame != static_cast<std::uint64_t>(kBeams * GAME::ChaosBeam::kLineCount * 2 * linePoints) ||
        beamVertices != plainVertices)
        state.SkipWithError("the beams and the plain loop wrote different amounts");
    for (GAME::ChaosBeam* beam : beams)
        objects.DestroyObjectEx(beam, __FILE__, __LINE__);
    objects.DestroyPendingObjects(UINT_MAX);
    world.Unload();

    const double vertices = static_cast<double>(beamVertices);
    state.counters["beam_ns_per_vertex"] = 1e9 * beamSeconds / vertices;
    state.counters["plain_ns_per_vertex"] = 1e9 * plainSeconds / vertices;
    state.counters["beams_vs_plain_loop"] = beamSeconds / plainSeconds;
}
BENCHMARK(BM_ChaosBeamsVsPlainLoop)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
