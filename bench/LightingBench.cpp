// The lit renderer and the shadow fit. Each benchmark measures its peer in the same run, in
// rounds that take turns (PairedRounds.h), timed in processor time, and reports the ratio:
// - a frame of 5,000 box renderables lit by eight point lights (the back end's draw-call limit at
//   0, so that only the engine's work is timed: light records, scissors, per-light gathering with
//   sphere culling, sorting and shader runs) against one ambient-only pass over the same scene;
// - the light-space perspective fit of a directional shadow against the orthographic fit of the
//   same caster-volume corners ("perspective_vs_orthographic"; finding the corners, which both
//   fits need, is timed apart as "corners_us").
#include "core/math/Frustum.h"
#include "graphics/ConvexGeometry.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/lighting/ShadowMapFit.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "FaceCountedRound.h"
#include "PairedRounds.h"
#include "ProcessorSeconds.h"
#include "support/LitScene.h"
#include "support/RunningEngine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using GAME::Bench::ProcessorSeconds;
using GAME::TestSupport::BoxRenderable;
using GAME::TestSupport::RunningEngine;

constexpr int kRenderables = 5000;
constexpr int kPointLights = 8;

struct LitSetting {
    LitSetting()
        : running({{"Shaders/Lit.ssh",
                    GAME::Tools::ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeLitShader())}},
                  RunningEngine::Setup::Sized(320, 240)),
          region(GAME::ABBox(GAME::Vec3(), GAME::Vec3(200, 50, 200)))
    {
        running.Control().SetRecording(false);
        running.Device().SetDrawCallLimit(0);
        shader = running.Graphics().LoadShader2("Shaders/Lit.ssh");
        shader->EnsureAvailable();
        // A field of small boxes 100 by 100 units across.
        for (int i = 0; i < kRenderables; ++i) {
            const float x = static_cast<float>(i % 71) * 1.4f - 50.0f;
            const float z = static_cast<float>(i / 71) * 1.4f - 50.0f;
            boxes.push_back(std::make_unique<BoxRenderable>(running.Graphics(), shader,
                                                            GAME::ABBox(GAME::Vec3(x, 0.5f, z), GAME::Vec3(0.5f, 0.5f, 0.5f)),
                                                            GAME::Color(0.6f, 0.6f, 0.6f, 1.0f)));
        }
        camera.SetCoords(GAME::Coords::LookAt(GAME::Vec3(0, 40, -70), GAME::Vec3(0, 0, 0), GAME::Vec3(0, 1, 0)));
        camera.SetFarPlane(300.0f);
    }
    ~LitSetting()
    {
        boxes.clear();
        running.Graphics().UnloadShader2(shader);
    }

    std::unique_ptr<GAME::GraphicsNormalRenderer> MakeRenderer(bool lit)
    {
        auto renderer = std::make_unique<GAME::GraphicsNormalRenderer>();
        const GAME::Viewport viewport(0, 0, 320, 240);
        renderer->SetViewer(&region, camera, viewport, camera.GetFrustum(viewport));
        renderer->SetRegionToSceneCoords(&region, GAME::Coords());
        for (auto& box : boxes)
            renderer->AddRenderable(box.get(), &region);
        if (lit) {
            for (int i = 0; i < kPointLights; ++i) {
                GAME::GraphicsLight light;
                light.SetObjectToWorldCoords(GAME::WorldCoords(
                    &region, GAME::Coords::Translation(GAME::Vec3(static_cast<float>(i) * 12.0f - 42.0f, 2.0f,
                                                                  static_cast<float>(i % 3) * 20.0f - 20.0f))));
                light.SetRadius(8.0f);
                light.SetColor(GAME::Color(0.3f, 0.2f, 0.1f, 1.0f));
                renderer->AddLight(light);
            }
        } else {
            renderer->EnableLighting(false);
        }
        return renderer;
    }

    RunningEngine running;
    GAME::Region region;
    GAME::GraphicsShader2* shader = nullptr;
    GAME::Camera camera;
    std::vector<std::unique_ptr<BoxRenderable>> boxes;
};

// A round makes and renders one frame on each side. Each side must draw the same faces in every
// round (the device counts the primitives of its draw calls, drawn or not), and the lit frame
// more than the ambient one, which draws the scene once.
void BM_EightPointLightsVsAmbientOnly(benchmark::State& state)
{
    static LitSetting* const setting = new LitSetting;
    GAME::GraphicsCanvas& canvas = *setting->running.Graphics().GetCanvas();
    GAME::RenderDevice& device = setting->running.Device();
    int litFaces = 0;
    int ambientFaces = 0;
    const auto side = [&](bool lit, int& faces) {
        return GAME::Bench::FaceCountedRound(
            device, [&] { setting->MakeRenderer(lit)->Render(canvas, false, false); }, faces);
    };
    const auto result = GAME::Bench::RunPairedBenchmark(
        state, "a frame did not draw the scene, or drew it differently from one round to the next",
        [&] { return side(true, litFaces); }, [&] { return side(false, ambientFaces); },
        [&] { return ambientFaces > 0 && litFaces > ambientFaces; }, GAME::Bench::PairedOptions{});
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "lit", "ambient");
    state.counters["lit_frames_per_s"] = 1.0 / result->aSeconds;
    state.counters["lit_faces"] = litFaces;
    state.counters["ambient_faces"] = ambientFaces;
}
BENCHMARK(BM_EightPointLightsVsAmbientOnly)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DirectionalFit(benchmark::State& state)
{
    GAME::Camera camera;
    camera.SetCoords(GAME::Coords::LookAt(GAME::Vec3(0, 20, -40), GAME::Vec3(0, 0, 0), GAME::Vec3(0, 1, 0)));
    camera.SetFarPlane(120.0f);
    const GAME::Vec3 shine = GAME::Vec3(0.4f, -1.0f, 0.3f).Unit();
    const GAME::Frustum view = camera.GetFrustum(GAME::Viewport(0, 0, 1024, 768));
    std::vector<GAME::Plane> planes = view.planes;
    planes.insert(planes.end(), {GAME::Plane({1, 0, 0}, 60), GAME::Plane({-1, 0, 0}, 60), GAME::Plane({0, 1, 0}, 0),
                                 GAME::Plane({0, -1, 0}, 10), GAME::Plane({0, 0, 1}, 60), GAME::Plane({0, 0, -1}, 60)});
    // The corners of the lit volume are found first, timed apart: both fits start from them, so
    // the two sides do the same work but for the fit itself. A round runs each fit kRepeats
    // times, so that the clock's grain does not show; the sides' times are one fit's, and every
    // fit must succeed.
    constexpr int kRepeats = 1000;
    std::vector<GAME::Vec3> corners(200);
    unsigned count = 0;
    const double cornerSeconds = ProcessorSeconds([&] {
        for (int i = 0; i < kRepeats; ++i) {
            std::vector<GAME::Plane> volume = GAME::ExtrudePlanes(planes, shine);
            volume.push_back(GAME::Plane(shine, 0.0f));
            count = GAME::GetConvexVertices(corners.data(), 200, volume);
            benchmark::DoNotOptimize(corners.data());
        }
    }) / kRepeats;
    if (count < 8) {
        state.SkipWithError("the lit volume has too few corners");
        return;
    }
    const std::span<const GAME::Vec3> points(corners.data(), count);
    const auto fitSide = [&](auto fit) {
        GAME::Mat4 matrix;
        int fitted = 0;
        const double seconds = ProcessorSeconds([&] {
            for (int i = 0; i < kRepeats; ++i) {
                fitted += fit(matrix) ? 1 : 0;
                benchmark::DoNotOptimize(matrix);
            }
        });
        return fitted == kRepeats ? seconds / kRepeats : -1.0;
    };
    const auto perspectiveSide = [&] {
        return fitSide([&](GAME::Mat4& matrix) {
            return GAME::FitLightSpacePerspectiveShadow(points, camera.GetCoords().origin, camera.GetCoords().zAxis,
                                                        shine, matrix);
        });
    };
    const auto orthographicSide = [&] {
        return fitSide([&](GAME::Mat4& matrix) { return GAME::FitOrthographicShadow(points, shine, matrix); });
    };
    const auto result = GAME::Bench::RunPairedBenchmark(state, "a fit failed", perspectiveSide, orthographicSide);
    if (!result)
        return;
    GAME::Bench::ReportPaired(state, *result, "perspective", "orthographic");
    state.counters["corners_us"] = 1e6 * cornerSeconds;
    state.counters["perspective_fit_us"] = 1e6 * result->aSeconds;
    state.counters["orthographic_fit_us"] = 1e6 * result->bSeconds;
}
BENCHMARK(BM_DirectionalFit)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace
