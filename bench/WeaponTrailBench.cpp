// One frame of 100 weapon trails, each on a blade swinging 0.2 rad a frame, updated (sampled,
// shrunk, faded, the strip rebuilt) and drawn into the canvas's buffer on a back end that
// rasterizes nothing, against a plain loop writing as many 24-byte vertex records as the trails'
// draws took, through as many buffer locks. The vertices are counted from the draws the device
// received, not from the trails' point lists. Each side is a block of 20 frames, timed in rounds
// until their ratio settles; "trails_vs_plain_loop" is the trails' cost over the loop's.
#include "core/objects/ObjectManager.h"
#include "entities/Entity.h"
#include "entities/effects/WeaponTrail.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "PairedRounds.h"
#include "RibbonDrawWork.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"
#include "support/WorldBuilder.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace GAME;

constexpr int kTrails = 100;
constexpr int kFrameMs = 16;
constexpr float kTurn = 0.2f;
constexpr int kFramesPerRound = 20;
constexpr const char* kRecord = "records/bench/trail.dbr";

// A blade turning about its own position: "Anchor1" two units out, "Anchor2" one.
class Blade : public Entity {
public:
    WorldCoords GetAttachedCoords(const Name& point) const override
    {
        static const Name upper = Name::Create("Anchor1");
        static const Name lower = Name::Create("Anchor2");
        const float radius = point == upper ? 2.0f : point == lower ? 1.0f : 0.0f;
        WorldCoords coords = GetCoords();
        coords.Translate(Vec3(std::cos(angle) * radius, std::sin(angle) * radius, 0.0f));
        return coords;
    }
    float angle = 0.0f;
};

class BareScene : public GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GraphicsCanvas&, GraphicsShader2*) override {}
};

std::string Database()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kRecord)
        .String("Class", {"WeaponTrail"})
        .String("Shader", {"Shaders/Trail.ssh"})
        .String("Texture", {"Textures/trail.tex"})
        .Int("Red256", {255})
        .Int("Alpha256", {255})
        .Int("MSFadeTime", {200});
    return builder.Build();
}

void BM_WeaponTrailsVsPlainLoop(benchmark::State& state)
{
    TestSupport::RunningEngine running(
        {{"database.arz", Database()},
         {"Textures/trail.tex", TestSupport::MakeTextureFile(15, {TestSupport::MakeSolidDds(4, 4, 0xFFFFFFFFu)})},
         {"Shaders/Trail.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeOverlayShader())}});
    running.Engine().LoadDatabase("database.arz");
    running.Control().SetRecording(false);
    running.Device().SetDrawCallLimit(0);
    Region* region = TestSupport::AddTestRegion(running.Engine().MakeWorld(), "levels/bench.lvl", IntVec3());
    ObjectManager& objects = *ObjectManager::Get();

    std::vector<Blade*> blades;
    std::vector<WeaponTrail*> trails;
    for (int i = 0; i < kTrails; ++i) {
        auto* blade = new Blade;
        blade->SetObjectId(objects.CreateObjectID());
        objects.RegisterObject(blade);
        blade->angle = 0.01f * static_cast<float>(i);
        auto* trail = objects.CreateObjectFromFile<WeaponTrail>(kRecord);
        if (trail == nullptr) {
            state.SkipWithError("no trail from the record");
            return;
        }
        trail->Start();
        blade->Attach(trail, Coords(), "");
        blade->SetCoords(WorldCoords(region, Coords::Translation(Vec3(static_cast<float>(i % 10) * 5.0f + 3.0f, 1.0f,
                                                                      static_cast<float>(i / 10) * 5.0f))));
        blades.push_back(blade);
        trails.push_back(trail);
    }
    const Name style = Name::Create("normal");
    trails[0]->GetTexture(0, style)->EnsureAvailable();
    trails[0]->GetShader2(0, style)->EnsureAvailable();
    // Into the steady state: segments die as fast as they come.
    for (int frame = 0; frame < 40; ++frame) {
        for (Blade* blade : blades) {
            blade->angle += kTurn;
            blade->Update(kFrameMs);
        }
    }

    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    BareScene scene;
    RenderablePass pass;
    const auto frame = [&] {
        for (std::size_t i = 0; i < blades.size(); ++i) {
            blades[i]->angle += kTurn;
            blades[i]->Update(kFrameMs);
            pass.renderable = trails[i];
            trails[i]->RenderPass(pass, style, canvas, scene);
        }
    };
    const bool recorded = Bench::RecordedFrameMatches(running, frame);

    // The trails' side is a block of frames; the loop's side writes what the trails' last block
    // drew.
    Bench::DrawCounter counter(running.Device());
    std::vector<Bench::DrawnWork> drawn(kFramesPerRound);
    std::uint64_t trailVertices = 0;
    const auto trailsSide = [&] {
        bool everyTrail = true;
        for (Bench::DrawnWork& work : drawn) {
            counter.Start();
            frame();
            work = counter.Stop();
            // In the steady state every trail has a strip to draw.
            everyTrail = everyTrail && work.draws == static_cast<std::uint64_t>(kTrails);
            trailVertices += work.Vertices();
        }
        return everyTrail;
    };
    const auto plainSide = [&] { return Bench::WritePlainFrames(*canvas.GetDynamicVertexBuffer(), drawn); };
    const auto noReset = [] {};
    if (!recorded) {
        state.SkipWithError("a recorded frame's draws do not take the vertices the counters make of them");
    } else {
        // The first block fills the loop's work list for a round the loop goes first in.
        trailsSide();
        trailVertices = 0;
        const auto result = Bench::RunPairedBenchmark(
            state, "a block left a trail undrawn, or the loop did not write what the trails drew",
            [&] { return Bench::IsolatedRound(noReset, trailsSide); },
            [&] { return Bench::IsolatedRound(noReset, plainSide); }, {}, Bench::kWallTime);
        if (result) {
            Bench::ReportPaired(state, *result, "trails", "plain_loop");
            const double vertices = static_cast<double>(trailVertices) / result->rounds;
            state.counters["vertices_per_frame"] = vertices / kFramesPerRound;
            state.counters["trail_ns_per_vertex"] = 1e9 * result->aSeconds / vertices;
            state.counters["plain_ns_per_vertex"] = 1e9 * result->bSeconds / vertices;
        }
    }

    for (Blade* blade : blades) {
        blade->SetCoords(WorldCoords());
        objects.DestroyObjectEx(blade, __FILE__, __LINE__);
    }
    objects.DestroyPendingObjects(UINT_MAX);
    running.Engine().GetWorld()->Unload();
}
BENCHMARK(BM_WeaponTrailsVsPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
