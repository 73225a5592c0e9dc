// Building a 512 x 512 map image of a region (off-screen surface, drawing from above with the
// map filter, reading the pixels back and encoding the TGA) against the normal renderer drawing
// the same region into a surface of that size with the same camera. "ratio" is the builder's time
// over the plain drawing's: what the read-back and encoding add.
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "entities/pathing/PathFinder.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/MapImageBuilder.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/LitScene.h"
#include "support/RunningEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <memory>
#include <vector>

namespace {

using namespace GAME;

constexpr int kSide = 512;
constexpr float kExtent = 128.0f; // at 4 pixels a unit

void BM_MapImageAgainstNormalRenderer(benchmark::State& state)
{
    TestSupport::RunningEngine running(
        {{"Shaders/Scene.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeLitShader())}});
    GraphicsShader2* shader = running.Graphics().LoadShader2("Shaders/Scene.ssh");
    shader->EnsureAvailable();
    GraphicsNormalRenderer::CreateRenderTargets(running.Graphics(), kSide, kSide);
    Region region(ABBox(Vec3(kExtent / 2, 0, kExtent / 2), Vec3(kExtent / 2, 10, kExtent / 2)));

    // A field of 16 x 16 boxes, every one on the map.
    std::vector<std::unique_ptr<TestSupport::BoxRenderable>> boxes;
    std::vector<TestSupport::RenderableEntity*> entities;
    for (int i = 0; i < 256; ++i) {
        const ABBox box(Vec3(4.0f + 8.0f * static_cast<float>(i % 16), 1.0f, 4.0f + 8.0f * static_cast<float>(i / 16)),
                        Vec3(2, 1, 2));
        boxes.push_back(std::make_unique<TestSupport::BoxRenderable>(running.Graphics(), shader, box,
                                                                      Color(0.2f, 0.8f, 0.2f, 1)));
        entities.push_back(TestSupport::RenderableEntity::Place(region, box, {boxes.back().get()}));
        entities.back()->onMap = true;
    }

    GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
    RenderSurface* surface =
        canvas.CreateTextureSurface(kSide, kSide, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D24);
    const Vec3 min(0, -10, 0);
    const Vec3 max(kExtent, 10, kExtent);
    const Vec3 centre = (min + max) * 0.5f;
    Camera camera;
    camera.SetType(CAMERA_ORTHOGRAPHIC);
    camera.SetCoords(Coords::LookAt(centre + Vec3(0, 1000, 0), centre, Vec3(0, 0, -1)));
    camera.SetNearPlane(0.1f);
    camera.SetFarPlane(4000.0f);
    camera.SetWidth(kExtent);
    camera.SetHeight(kExtent);
    const Viewport viewport(0, 0, kSide, kSide);

    double builderSeconds = 0.0;
    double rendererSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MapImageBuilder builder;
        const bool built = builder.Build(&region, {}, min, max, 4.0f);
        benchmark::DoNotOptimize(built);
        const auto middle = std::chrono::steady_clock::now();
        canvas.SetTargetSurface(surface);
        if (canvas.BeginFrame()) {
            GraphicsNormalRenderer renderer;
            renderer.SetViewer(&region, camera, viewport, camera.GetFrustum(viewport));
            renderer.SetGenerationId(running.Graphics().GetGenerationId());
            renderer.EnableFog(false);
            renderer.AddRegionToScene(&region);
            renderer.Render(canvas, false, false);
            canvas.SetTargetSurface(nullptr);
            canvas.EndFrame();
        }
        const auto end = std::chrono::steady_clock::now();
        if (!built)
            state.SkipWithError("the map image was not built");
        builderSeconds += std::chrono::duration<double>(middle - start).count();
        rendererSeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.counters["map_image_ms"] = builderSeconds * 1000.0 / static_cast<double>(state.iterations());
    state.counters["renderer_ms"] = rendererSeconds * 1000.0 / static_cast<double>(state.iterations());
    state.counters["ratio"] = rendererSeconds > 0.0 ? builderSeconds / rendererSeconds : 0.0;

    canvas.DestroySurface(surface);
    for (TestSupport::RenderableEntity* entity : entities)
        entity->Remove();
    boxes.clear();
    running.Graphics().UnloadShader2(shader);
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();
    PathFinder::Destroy();
}
BENCHMARK(BM_MapImageAgainstNormalRenderer)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
