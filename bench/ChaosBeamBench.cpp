// Chaos beams against their peer in the same run: a frame of 20 beams, each updated (three lines
// rebuilt) and drawn into the canvas's buffer on a back end that rasterizes nothing, against a
// plain loop writing as many 24-byte vertex records as the beams' draws took, through as many
// buffer locks. The vertices are counted from the draws the device received, not from the
// lines. Each side is a block of 20 frames, timed in rounds until their ratio settles;
// "beams_vs_plain_loop" is the beams' cost over the loop's.
#include "core/objects/ObjectManager.h"
#include "entities/effects/ChaosBeam.h"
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
#include "PairedRounds.h"
#include "RibbonDrawWork.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"
#include "support/WorldBuilder.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <vector>

namespace {

constexpr int kBeams = 20;
constexpr float kBeamLength = 10.0f; // 50 points a line
constexpr int kFrameMs = 16;
constexpr int kFramesPerRound = 20;

// A scene that sets no parameters of its own: only the beams' drawing is timed.
class BareScene : public GAME::GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GAME::GraphicsCanvas&, GAME::GraphicsShader2*) override {}
};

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

    GAME::GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    GAME::RenderablePass pass;
    pass.region = region;
    BareScene scene;
    const auto frame = [&] {
        for (GAME::ChaosBeam* beam : beams) {
            beam->Update(kFrameMs);
            pass.renderable = beam;
            beam->RenderPass(pass, style, canvas, scene);
        }
    };
    const bool recorded = GAME::Bench::RecordedFrameMatches(running, frame);

    // The beams' side is a block of frames; the loop's side writes what the beams' last block drew.
    GAME::Bench::DrawCounter counter(running.Device());
    std::vector<GAME::Bench::DrawnWork> drawn(kFramesPerRound);
    std::uint64_t beamVertices = 0;
    const auto beamsSide = [&] {
        bool everyLine = true;
        for (GAME::Bench::DrawnWork& work : drawn) {
            counter.Start();
            frame();
            work = counter.Stop();
            // Every line of every beam is one draw.
            everyLine = everyLine && work.draws == static_cast<std::uint64_t>(kBeams * GAME::ChaosBeam::kLineCount);
            beamVertices += work.Vertices();
        }
        return everyLine;
    };
    const auto plainSide = [&] { return GAME::Bench::WritePlainFrames(*canvas.GetDynamicVertexBuffer(), drawn); };
    const auto noReset = [] {};
    if (!recorded) {
        state.SkipWithError("a recorded frame's draws do not take the vertices the counters make of them");
    } else {
        // The first block fills the loop's work list for a round the loop goes first in.
        beamsSide();
        beamVertices = 0;
        const auto result = GAME::Bench::RunPairedBenchmark(
            state, "a block left a line undrawn, or the loop did not write what the beams drew",
            [&] { return GAME::Bench::IsolatedRound(noReset, beamsSide); },
            [&] { return GAME::Bench::IsolatedRound(noReset, plainSide); }, {}, GAME::Bench::kWallTime);
        if (result) {
            GAME::Bench::ReportPaired(state, *result, "beams", "plain_loop");
            const double vertices = static_cast<double>(beamVertices) / result->rounds;
            state.counters["vertices_per_frame"] = vertices / kFramesPerRound;
            state.counters["beam_ns_per_vertex"] = 1e9 * result->aSeconds / vertices;
            state.counters["plain_ns_per_vertex"] = 1e9 * result->bSeconds / vertices;
        }
    }
    for (GAME::ChaosBeam* beam : beams)
        objects.DestroyObjectEx(beam, __FILE__, __LINE__);
    objects.DestroyPendingObjects(UINT_MAX);
    world.Unload();
}
BENCHMARK(BM_ChaosBeamsVsPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
