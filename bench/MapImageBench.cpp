// Building a 512 x 512 map image of a region against drawing the same picture without the
// builder. The builder makes its 512 x 512 off-screen surface, switches the engine to map
// rendering, draws the region from above in daylight on red, reads the pixels back, encodes the
// TGA and destroys the surface. The plain side makes and destroys a surface of the same size
// too and draws the same picture with the normal renderer (same camera, light, ambience, red
// ground), without reading it back. "map_image_vs_plain" is the builder's time over the plain
// side's: what the read-back, the encoding and the builder's switching add. Before the timed
// rounds both sides draw once and must give the very same pixels.
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "entities/pathing/PathFinder.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsLight.h"
#include "graphics/Image.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/DayNightManager.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/MapImageBuilder.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "PairedRounds.h"
#include "support/LitScene.h"
#include "support/RunningEngine.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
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
    const Vec3 min(0, -10, 0);
    const Vec3 max(kExtent, 10, kExtent);
    const Vec3 centre = (min + max) * 0.5f;
    // The builder's camera and daylight.
    Camera camera;
    camera.SetType(CAMERA_ORTHOGRAPHIC);
    camera.SetCoords(Coords::LookAt(centre + Vec3(0, 1000, 0), centre, Vec3(0, 0, -1)));
    camera.SetNearPlane(0.1f);
    camera.SetFarPlane(4000.0f);
    camera.SetWidth(kExtent);
    camera.SetHeight(kExtent);
    const Viewport viewport(0, 0, kSide, kSide);
    const DayNightManager* dayNight = DayNightManager::Get();
    GraphicsLight daylight;
    daylight.SetType(GraphicsLight::TYPE_DIRECTIONAL);
    daylight.SetColor(dayNight->GetLightColor());
    daylight.SetCastsShadows(true);
    const Vec3 direction = dayNight->GetLightDirection();
    daylight.SetObjectToWorldCoords(WorldCoords(
        &region, Coords::LookInDirection(Vec3(), direction,
                                         std::fabs(direction.Unit().y) > 0.999f ? Vec3(0, 0, 1) : Vec3(0, 1, 0))));

    MapImageBuilder builder;
    const auto build = [&] { return builder.Build(&region, {}, min, max, 4.0f); };
    // Draws the picture into a surface it makes; the pixels are read back into `pixels` when
    // asked (the check), and the surface destroyed.
    const auto draw = [&](std::vector<Pixel>* pixels) {
        RenderSurface* surface =
            canvas.CreateTextureSurface(kSide, kSide, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_D24);
        if (surface == nullptr)
            return false;
        canvas.SetTargetSurface(surface);
        const bool began = canvas.BeginFrame();
        if (began) {
            canvas.ClearRenderSurface(surface, Color(1, 0, 0, 1), RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
            running.Engine().SetMapRendering(true);
            running.Graphics().EnableReflections(false);
            GraphicsNormalRenderer renderer;
            renderer.SetViewer(&region, camera, viewport, camera.GetFrustum(viewport));
            renderer.SetGenerationId(running.Device().GetGenerationId());
            renderer.EnableFog(false);
            renderer.SetSkyAmbientColor(dayNight->GetSkyAmbientColor());
            renderer.SetGroundAmbientColor(dayNight->GetGroundAmbientColor());
            renderer.AddLight(daylight);
            renderer.SetClearFlags(0);
            renderer.AddRegionToScene(&region);
            renderer.Render(canvas, false, false);
            running.Engine().SetMapRendering(false);
            canvas.SetTargetSurface(nullptr);
            canvas.SetDefaultState();
            canvas.EndFrame();
        } else {
            canvas.SetTargetSurface(nullptr);
        }
        bool read = true;
        if (began && pixels != nullptr) {
            pixels->assign(std::size_t(kSide) * kSide, 0);
            read = surface->ReadPixels(pixels->data(), kSide, kSide, RENDER_TEXTURE_FORMAT_RGBA);
        }
        canvas.DestroySurface(surface);
        return began && read;
    };

    // Both sides draw the same picture: the image's pixels are the plain side's. The scene's
    // first drawing is not yet as the later ones (what it makes once, it makes there): the
    // sides are compared after one drawing.
    std::size_t boxPixels = 0;
    const auto samePicture = [&] {
        std::vector<Pixel> plain;
        Image picture;
        if (!draw(nullptr) || !build() || !draw(&plain) ||
            picture.Load(builder.GetImage().data(), builder.GetImageSize(), Image::FORMAT_RGBA) != Image::ERROR_NONE ||
            picture.GetWidth() != unsigned(kSide) || picture.GetHeight() != unsigned(kSide))
            return false;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const std::uint8_t* rgb = picture.GetBuffer() + 4 * i;
            const Pixel drawn = plain[i];
            if (rgb[0] != std::uint8_t(drawn >> 16) || rgb[1] != std::uint8_t(drawn >> 8) ||
                rgb[2] != std::uint8_t(drawn))
                return false;
            boxPixels += (drawn & 0x00FFFFFFu) != 0x00FF0000u ? 1 : 0;
        }
        return boxPixels > 0;
    };

    const auto noReset = [] {};
    const auto drawPlain = [&] { return draw(nullptr); };
    if (!samePicture()) {
        state.SkipWithError("the two sides did not draw the same picture of the boxes");
    } else {
        const auto result = Bench::RunPairedBenchmark(
            state, "a side did not draw its picture", [&] { return Bench::IsolatedRound(noReset, build); },
            [&] { return Bench::IsolatedRound(noReset, drawPlain); }, {}, Bench::kWallTime);
        if (result) {
            Bench::ReportPaired(state, *result, "map_image", "plain");
            state.counters["box_pixels"] = double(boxPixels);
        }
    }

    for (TestSupport::RenderableEntity* entity : entities)
        entity->Remove();
    boxes.clear();
    running.Graphics().UnloadShader2(shader);
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();
    PathFinder::Destroy();
}
BENCHMARK(BM_MapImageAgainstNormalRenderer)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
