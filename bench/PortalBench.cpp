// The portal renderer: one frame over a chain of three regions, each seen through a doorway of the
// one before, against three normal renderers drawing the same three regions directly with the
// same camera and sun, in the same run (the ratio is the cost of the portal work: the region
// queries, portal searches, masks and composites), in rounds that take turns (PairedRounds.h),
// timed in processor time. The back end's draw-call limit is 0, so that only the engine's work
// is timed.
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsLight.h"
#include "graphics/RenderDevice.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/lighting/GraphicsPortalRenderer.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/AmbianceManager.h"
#include "world/DayNightManager.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Portal.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "FaceCountedRound.h"
#include "PairedRounds.h"
#include "support/LitScene.h"
#include "support/RecordingPortalRenderer.h"
#include "support/RunningEngine.h"
#include "support/WorldBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using GAME::TestSupport::BoxRenderable;
using GAME::TestSupport::RenderableEntity;
using GAME::TestSupport::RunningEngine;

constexpr int kRegions = 3;
constexpr int kBoxesPerRegion = 400;
constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::string Shader(const GAME::ShaderFileBlock& block)
{
    return GAME::Tools::ShaderFileWriter::WriteForAllGenerations(block);
}

// Three regions far apart in the world, each with a doorway facing +x ("in") and one facing -x
// ("out") at its low-x face; each out portal leads to the next region's in portal, so that a
// camera just inside each region, looking along +x, stands behind its out portal and sees the
// next region through it. Every region holds a field of boxes ahead of the camera.
struct PortalChain {
    PortalChain()
        : running({{"Shaders/Lit.ssh", Shader(GAME::Tools::MakeLitShader())},
                   {"Shaders/PortalMask.ssh", Shader(GAME::Tools::MakeBasicShader())},
                   {"Shaders/Filter.ssh", Shader(GAME::Tools::MakeFilterShader())}},
                  RunningEngine::Setup::Sized(kWidth, kHeight))
    {
        running.Control().SetRecording(false);
        running.Device().SetDrawCallLimit(0);
        shader = running.Graphics().LoadShader2("Shaders/Lit.ssh");
        shader->EnsureAvailable();
        if (GAME::GraphicsShader2* mask = GAME::GraphicsSceneRenderer::GetPortalMaskShader())
            mask->EnsureAvailable();
        std::vector<GAME::Portal*> ins, outs;
        for (int r = 0; r < kRegions; ++r) {
            GAME::Region* region = GAME::TestSupport::AddTestRegion(world, ("r" + std::to_string(r)).c_str(),
                                                                    GAME::IntVec3(r * 1000, 0, 0));
            auto level = std::make_unique<GAME::Level>(region);
            level->NewSpace(GAME::Vec2(64.0f, 64.0f));
            region->SetLevel(std::move(level));
            region->GetLevelPtr()->PostLoad(false);
            regions.push_back(region);
            for (int i = 0; i < kBoxesPerRegion; ++i) {
                const GAME::ABBox box(GAME::Vec3(8.0f + static_cast<float>(i % 20) * 2.5f, 0.5f,
                                                 8.0f + static_cast<float>(i / 20) * 2.5f),
                                      GAME::Vec3(0.5f, 0.5f, 0.5f));
                boxes.push_back(std::make_unique<BoxRenderable>(running.Graphics(), shader, box,
                                                                GAME::Color(0.6f, 0.6f, 0.6f, 1.0f)));
                entities.push_back(RenderableEntity::Place(*region, box, {boxes.back().get()}));
            }
            GAME::Portal* in = region->CreatePortal();
            GAME::Portal* out = region->CreatePortal();
            in->SetTriangles(GAME::TestSupport::DoorwayTriangles());
            out->SetTriangles(GAME::TestSupport::DoorwayTriangles());
            in->SetCoords(GAME::TestSupport::PortalFrame(GAME::Vec3(0, 0, 32), GAME::Vec3(1, 0, 0)));
            out->SetCoords(GAME::TestSupport::PortalFrame(GAME::Vec3(0, 0, 32), GAME::Vec3(-1, 0, 0)));
            ins.push_back(in);
            outs.push_back(out);
        }
        // Clear air above ground: the environment colours the portal renderer lights with are white.
        running.Engine().GetAmbianceManager()->UpdateEnvironmentEffects(GAME::WorldVec3(regions[0], GAME::Vec3(32, 1, 32)));
        for (int r = 0; r + 1 < kRegions; ++r) {
            outs[r]->SetConnectedRegionId(regions[r + 1]->GetId());
            outs[r]->SetConnectedPortalId(ins[r + 1]->GetId());
            ins[r + 1]->SetConnectedRegionId(regions[r]->GetId());
            ins[r + 1]->SetConnectedPortalId(outs[r]->GetId());
        }
        camera.SetCoords(GAME::Coords::LookInDirection(GAME::Vec3(1, 3, 32), GAME::Vec3(1, -0.2f, 0.3f).Unit(),
                                                       GAME::Vec3(0, 1, 0)));
        camera.SetNearPlane(0.1f);
        camera.SetFarPlane(150.0f);
    }
    ~PortalChain()
    {
        for (RenderableEntity* entity : entities)
            entity->Remove();
        boxes.clear();
        running.Graphics().UnloadShader2(shader);
    }

    // One region drawn alone, lit as the portal renderer lights it by day.
    void RenderDirectly(GAME::Region* region)
    {
        const GAME::Viewport viewport(0, 0, kWidth, kHeight);
        const GAME::DayNightManager& dayNight = *GAME::DayNightManager::Get();
        GAME::GraphicsLight sun;
        sun.SetType(GAME::GraphicsLight::TYPE_DIRECTIONAL);
        sun.SetCastsShadows(true);
        sun.SetColor(dayNight.GetLightColor());
        sun.SetObjectToWorldCoords(GAME::WorldCoords(
            region, GAME::Coords::LookInDirection(GAME::Vec3(), dayNight.GetLightDirection(), GAME::Vec3(0, 1, 0))));
        GAME::GraphicsNormalRenderer renderer;
        renderer.SetViewer(region, camera, viewport, camera.GetFrustum(viewport));
        renderer.SetGenerationId(running.Graphics().GetGenerationId());
        renderer.SetSkyAmbientColor(dayNight.GetSkyAmbientColor());
        renderer.SetGroundAmbientColor(dayNight.GetGroundAmbientColor());
        renderer.AddLight(sun);
        renderer.AddRegionToScene(region, GAME::Coords::Identity(), nullptr);
        renderer.Render(*running.Graphics().GetCanvas(), false, false);
    }

    RunningEngine running;
    GAME::World world;
    std::vector<GAME::Region*> regions;
    GAME::GraphicsShader2* shader = nullptr;
    GAME::Camera camera;
    std::vector<std::unique_ptr<BoxRenderable>> boxes;
    std::vector<RenderableEntity*> entities;
};

// A round draws one portal frame and the three regions directly. The portal frame must show the
// three regions; each side must draw the same faces in every round (the device counts the
// primitives of its draw calls, drawn or not), and both must draw some.
void BM_PortalChainVsNormalRenderers(benchmark::State& state)
{
    static PortalChain* const chain = new PortalChain;
    GAME::GraphicsCanvas& canvas = *chain->running.Graphics().GetCanvas();
    GAME::RenderDevice& device = chain->running.Device();
    const GAME::Viewport viewport(0, 0, kWidth, kHeight);
    // The views one portal frame draws (outside the timing): the three regions, one each.
    GAME::TestSupport::RecordingPortalRenderer counted(canvas, chain->regions[0], chain->camera, viewport, false);
    counted.Render();
    if (counted.drawn.size() != std::size_t(kRegions)) {
        state.SkipWithError("the portal frame does not show the three regions");
        return;
    }
    int portalFaces = 0;
    int directFaces = 0;
    const auto portalSide = [&] {
        return GAME::Bench::FaceCountedRound(
            device,
            [&] { GAME::GraphicsPortalRenderer(canvas, chain->regions[0], chain->camera, viewport, false).Render(); },
            portalFaces);
    };
    const auto directSide = [&] {
        return GAME::Bench::FaceCountedRound(
            device,
            [&] {
                for (GAME::Region* region : chain->regions)
                    chain->RenderDirectly(region);
            },
            directFaces);
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a side drew nothing, or drew differently from one round to the next", portalSide, directSide);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "portal", "three_normal");
    state.counters["portal_frames_per_s"] = 1.0 / result->aSeconds;
    state.counters["region_views"] = static_cast<double>(counted.drawn.size());
    state.counters["portal_faces"] = portalFaces;
    state.counters["direct_faces"] = directFaces;
}
BENCHMARK(BM_PortalChainVsNormalRenderers)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
