#include "graphics/lighting/GraphicsNormalRenderer.h"

#include "core/math/Frustum.h"
#include "entities/FilterFunction.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/device/RenderSurface.h"
#include "graphics/lighting/LightScissor.h"
#include "graphics/lighting/LightingRenderTargets.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/LitScene.h"
#include "support/MathTestUtil.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::BoxRenderable;
using TestSupport::RandomSource;
using TestSupport::RenderableEntity;
using TestSupport::RunningEngine;
using Drawn = BoxRenderable::Drawn;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The lit sample shader with the styles of the other passes added (drawing depth only), for
// opaque boxes and for faded ones; without `depthBiases`, its shadow passes have none.
std::string SceneShader(int sortOrder, bool blended, bool depthBiases = true)
{
    ShaderFileBlock block = Tools::MakeLitShader(sortOrder, blended);
    if (!depthBiases) {
        for (ShaderFileStyle& style : block.styles) {
            std::erase_if(style.entries, [](const ShaderFileStateEntry& entry) {
                return entry.state == 20 || entry.state == 21;
            });
        }
    }
    const ShaderFileStyle depth = block.styles[5];
    for (const char* name : {"transparencyMaskStyle", "emissiveStyle", "mask"}) {
        ShaderFileStyle style = depth;
        style.name = name;
        block.styles.push_back(style);
    }
    return Tools::ShaderFileWriter::WriteForAllGenerations(block);
}

GraphicsLight Sun(Region* region, const Vec3& shine, const Color& colour, bool shadows = true)
{
    GraphicsLight light;
    light.SetType(GraphicsLight::TYPE_DIRECTIONAL);
    light.SetObjectToWorldCoords(WorldCoords(region, Coords::LookInDirection(Vec3(), shine, Vec3(1, 0, 0))));
    light.SetColor(colour);
    light.SetCastsShadows(shadows);
    return light;
}

GraphicsLight Lamp(Region* region, const Vec3& at, float radius, const Color& colour, bool shadows = false)
{
    GraphicsLight light;
    light.SetObjectToWorldCoords(WorldCoords(region, Coords::Translation(at)));
    light.SetRadius(radius);
    light.SetColor(colour);
    light.SetCastsShadows(shadows);
    return light;
}

// A region with a ground quad and a box above it, seen from above and in front, drawn through
// the shared lighting targets.
class NormalRendererTest : public ::testing::Test {
protected:
    NormalRendererTest()
        : running({{"Shaders/Scene.ssh", SceneShader(0, false)},
                   {"Shaders/SceneT.ssh", SceneShader(10000, true)},
                   {"Shaders/Unbiased.ssh", SceneShader(0, false, false)}},
                  RunningEngine::Setup::Sized(kWidth, kHeight)),
          region(ABBox(Vec3(), Vec3(100, 100, 100)))
    {
        opaque = running.Graphics().LoadShader2("Shaders/Scene.ssh");
        faded = running.Graphics().LoadShader2("Shaders/SceneT.ssh");
        opaque->EnsureAvailable();
        faded->EnsureAvailable();
        camera.SetCoords(Coords::LookAt(Vec3(0, 14, -16), Vec3(0, 0, 0), Vec3(0, 1, 0)));
        camera.SetFarPlane(100.0f);
        GraphicsNormalRenderer::CreateRenderTargets(running.Graphics(), 256, 128);
    }
    ~NormalRendererTest() override
    {
        for (RenderableEntity* entity : entities)
            entity->Remove();
        boxes.clear();
        running.Graphics().UnloadShader2(opaque);
        running.Graphics().UnloadShader2(faded);
    }

    // A box of an entity of the region, or one that the test adds to its renderers itself.
    BoxRenderable* AddBox(const ABBox& box, const Color& colour, float opacity = 1.0f, bool entity = true)
    {
        const bool transparent = opacity < 1.0f;
        boxes.push_back(std::make_unique<BoxRenderable>(running.Graphics(), transparent ? faded : opaque, box, colour,
                                                        opacity, transparent ? 10000 : 0));
        boxes.back()->journal = &journal;
        if (entity)
            entities.push_back(RenderableEntity::Place(region, box, {boxes.back().get()}));
        else
            direct.push_back(boxes.back().get());
        return boxes.back().get();
    }
    // The ground and the box; as entities of the region (in the order its level finds them) or
    // added to the renderers in this order.
    void AddScene(bool asEntities)
    {
        ground = AddBox(ABBox(Vec3(0, 0, 0), Vec3(12, 0, 12)), Color(0.5f, 0.5f, 0.5f, 1), 1.0f, asEntities);
        box = AddBox(ABBox(Vec3(-2, 3, 0), Vec3(1, 1, 1)), Color(0.8f, 0.8f, 0.8f, 1), 1.0f, asEntities);
    }
    // A renderer of the whole view with the region's contents and the other boxes added.
    std::unique_ptr<GraphicsNormalRenderer> MakeRenderer()
    {
        auto renderer = std::make_unique<GraphicsNormalRenderer>();
        const Viewport viewport(0, 0, kWidth, kHeight);
        renderer->SetViewer(&region, camera, viewport, camera.GetFrustum(viewport));
        renderer->SetGenerationId(running.Graphics().GetGenerationId());
        renderer->AddRegionToScene(&region);
        for (BoxRenderable* other : direct)
            renderer->AddRenderable(other, &region);
        return renderer;
    }
    GraphicsCanvas& Canvas() { return *running.Graphics().GetCanvas(); }
    // The frame as the primary surface holds it, and the pixel where a point of the region shows.
    std::vector<Pixel> Frame()
    {
        std::vector<Pixel> frame(kWidth * kHeight);
        EXPECT_TRUE(TestSupport::ReadFrame(running.Device(), frame.data(), kWidth, kHeight));
        return frame;
    }
    Pixel PixelAt(const std::vector<Pixel>& frame, const Vec3& point) const
    {
        const Vec2 p = camera.Project(point, Viewport(0, 0, kWidth, kHeight));
        return frame[std::size_t(std::clamp(static_cast<int>(p.y), 0, kHeight - 1)) * kWidth +
                     std::size_t(std::clamp(static_cast<int>(p.x), 0, kWidth - 1))];
    }
    static int Channel(Pixel pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }
    const LightingRenderTargets& Targets() { return *GraphicsNormalRenderer::GetRenderTargets(); }

    // The journal as "who:style" lines.
    std::vector<std::string> Lines() const
    {
        static const std::map<Name, std::string> names = {
            {GraphicsNormalRenderer::AmbientLightStyle(), "ambient"},
            {GraphicsNormalRenderer::DirectionalAmbientStyle(), "dAmbient"},
            {GraphicsNormalRenderer::PointAmbientStyle(), "pAmbient"},
            {GraphicsNormalRenderer::DirectionalStyle(), "d"},
            {GraphicsNormalRenderer::PointStyle(), "p"},
            {GraphicsNormalRenderer::DepthStyle(), "depth"},
            {GraphicsNormalRenderer::TransparencyMaskStyle(), "mask"},
            {GraphicsNormalRenderer::EmissiveStyle(), "emissive"},
            {GraphicsNormalRenderer::FogStyle(), "fog"},
            {Name::Create("shadow"), "shadow"},
            {Name::Create("pLightShadowStyle"), "pShadow"},
        };
        std::vector<std::string> lines;
        for (const Drawn& drawn : journal) {
            std::string who = "?";
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                if (boxes[i].get() == drawn.who)
                    who = std::string(1, static_cast<char>('A' + i));
            }
            const auto found = names.find(drawn.style);
            lines.push_back(who + ":" + (found != names.end() ? found->second : "?"));
        }
        return lines;
    }
    // No constant the renderer or the passes uploaded is not a number.
    bool ConstantsAreNumbers()
    {
        for (const char* operation : {"SetVertexShaderConstants", "SetPixelShaderConstants"}) {
            for (const SoftRenderCall& call : running.Control().GetCalls(operation)) {
                for (std::size_t i = 2; i < call.arguments.size(); ++i) {
                    if (std::isnan(call.Real(i)))
                        return false;
                }
            }
        }
        return true;
    }

    RunningEngine running;
    Region region;
    GraphicsShader2* opaque = nullptr;
    GraphicsShader2* faded = nullptr;
    Camera camera;
    std::vector<std::unique_ptr<BoxRenderable>> boxes;
    std::vector<RenderableEntity*> entities;
    std::vector<BoxRenderable*> direct;
    std::vector<Drawn> journal;
    BoxRenderable* ground = nullptr;
    BoxRenderable* box = nullptr;
};

// The order of the passes for a table of scenes: which styles each box is drawn in, in order,
// after the shadow maps.
TEST_F(NormalRendererTest, PassOrderForATableOfScenes)
{
    struct Case {
        const char* what;
        std::function<void(GraphicsNormalRenderer&)> setUp;
        bool fadedBoxes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no lights: one ambient pass each, then the emissive passes",
         [](GraphicsNormalRenderer&) {},
         false,
         {"A:ambient", "B:ambient", "A:emissive", "B:emissive"}},
        {"a sun and two point lights: the sun with ambient, then each lamp added",
         [&](GraphicsNormalRenderer& r) {
             r.AddLight(Sun(&region, Vec3(0.4f, -1, 0.3f).Unit(), Color(1, 1, 1, 1), false));
             r.AddLight(Lamp(&region, Vec3(6, 1, 4), 3.0f, Color(1, 0, 0, 1)));
             r.AddLight(Lamp(&region, Vec3(-6, 1, -4), 3.0f, Color(0, 0, 1, 1)));
         },
         false,
         {"A:dAmbient", "B:dAmbient", "A:p", "A:p", "A:emissive", "B:emissive"}},
        {"a point light around the eye: its ambient style over everything",
         [&](GraphicsNormalRenderer& r) { r.AddLight(Lamp(&region, Vec3(0, 2, 0), 30.0f, Color(1, 1, 0, 1))); },
         false,
         {"A:pAmbient", "B:pAmbient", "A:emissive", "B:emissive"}},
        {"faded boxes: mask, then per run depth and lit, then lit again",
         [](GraphicsNormalRenderer&) {},
         true,
         {"A:mask", "B:mask", "C:mask", "D:mask", "A:ambient", "B:ambient", "A:emissive", "B:emissive", "C:emissive",
          "D:emissive", "D:depth", "D:ambient", "C:depth", "C:ambient", "D:ambient", "C:ambient"}},
        {"fog with both maxima 0 draws no fog",
         [](GraphicsNormalRenderer& r) {
             r.EnableFog(true);
             r.SetDepthFogParams(5, 5, 0);
             r.SetHeightFogParams(0, 10, 0);
         },
         false,
         {"A:ambient", "B:ambient", "A:emissive", "B:emissive"}},
        {"fog with a maximum draws it last",
         [](GraphicsNormalRenderer& r) {
             r.EnableFog(true);
             r.SetDepthFogParams(5, 5, 0.5f);
         },
         false,
         {"A:ambient", "B:ambient", "A:emissive", "B:emissive", "A:fog", "B:fog"}},
    };
    AddScene(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t fadedFirst = boxes.size();
        if (c.fadedBoxes) {
            // Two runs of different opacity, the nearer added first: the farther is drawn first.
            AddBox(ABBox(Vec3(4, 1, -6), Vec3(1, 1, 1)), Color(0, 1, 0, 1), 0.25f, false);
            AddBox(ABBox(Vec3(-4, 1, 8), Vec3(1, 1, 1)), Color(0, 1, 0, 1), 0.5f, false);
        }
        auto renderer = MakeRenderer();
        c.setUp(*renderer);
        journal.clear();
        running.Control().ClearCalls();
        EXPECT_EQ(renderer->Render(Canvas(), false, false), nullptr);
        EXPECT_EQ(Lines(), c.expected);
        EXPECT_TRUE(ConstantsAreNumbers());
        while (boxes.size() > fadedFirst) {
            direct.pop_back();
            boxes.pop_back();
        }
    }
}

// Each point light's passes are cut to its scissor rectangle, the first light's are not; each
// light's record says which surface it samples.
TEST_F(NormalRendererTest, ScissorRectanglesAndShadowSurfaces)
{
    AddScene(true);
    auto renderer = MakeRenderer();
    renderer->AddLight(Lamp(&region, Vec3(6, 1, 4), 3.0f, Color(1, 0, 0, 1), true));
    renderer->AddLight(Sun(&region, Vec3(0.4f, -1, 0.3f).Unit(), Color(1, 1, 1, 1)));
    renderer->AddLight(Lamp(&region, Vec3(60, 1, 60), 3.0f, Color(0, 1, 0, 1)));  // off screen
    renderer->AddLight(Lamp(&region, Vec3(0, 0, -40), 3.0f, Color(0, 1, 0, 1))); // behind the eye
    running.Control().ClearCalls();
    renderer->Render(Canvas(), false, false);
    const auto& records = renderer->GetLightRecords();
    ASSERT_EQ(records.size(), 2u) << "lights with empty rectangles are dropped";
    EXPECT_EQ(records[0].light->GetType(), GraphicsLight::TYPE_DIRECTIONAL) << "the larger rectangle first";
    EXPECT_EQ(records[0].shadowSurface, Targets().GetDirectionalShadowSurface());
    EXPECT_EQ(records[1].shadowSurface, Targets().GetPointShadowSurface(0));
    const Rect lamp = records[1].scissor;
    EXPECT_GT(lamp.width, 0.0f);
    EXPECT_LT(lamp.width * lamp.height, 0.5f * kWidth * kHeight);

    // The clipping rectangles set around the passes: the whole view for the sun, the lamp's own.
    std::vector<Rect> rectangles;
    for (const SoftRenderCall& call : running.Control().GetCalls("SetClippingRect")) {
        rectangles.push_back(Rect(static_cast<float>(call.Real(0)), static_cast<float>(call.Real(1)),
                                  static_cast<float>(call.Real(2)), static_cast<float>(call.Real(3))));
    }
    // The first light's passes are not cut (the whole view), the lamp's are cut to its rectangle.
    const auto lampRect = std::find_if(rectangles.begin(), rectangles.end(), [&](const Rect& r) {
        return std::fabs(r.x - lamp.x) <= 1.0f && std::fabs(r.width - lamp.width) <= 1.0f &&
               std::fabs(r.y - lamp.y) <= 1.0f && std::fabs(r.height - lamp.height) <= 1.0f;
    });
    ASSERT_NE(lampRect, rectangles.end());
    EXPECT_NE(std::find(rectangles.begin(), lampRect, Rect(0, 0, kWidth, kHeight)), lampRect);
    // Both maps were drawn into before the scene: the first target set is a shadow surface.
    const auto targets = running.Control().GetCalls("SetTargetSurface");
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.front().Pointer(1), Targets().GetDirectionalShadowSurface());
    EXPECT_TRUE(ConstantsAreNumbers());
}

// Nine shadowed point lights share eight maps: the ninth in sorted order samples the white
// surface; a light whose map is missing samples it too.
TEST_F(NormalRendererTest, ShadowSurfacesRunOutAndGoMissing)
{
    AddScene(false);
    auto renderer = MakeRenderer();
    for (int i = 0; i < 9; ++i) {
        // Each smaller on the screen than the one before, so that the sorted order is the order
        // they were added in.
        renderer->AddLight(Lamp(&region, Vec3(0, 1, 0), 20.0f - static_cast<float>(i), Color(0.1f, 0.1f, 0.1f, 1), true));
    }
    renderer->Render(Canvas(), false, false);
    const auto& records = renderer->GetLightRecords();
    ASSERT_EQ(records.size(), 9u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(records[i].shadowSurface, Targets().GetPointShadowSurface(i)) << "light " << i;
    EXPECT_EQ(records[8].shadowSurface, Targets().GetWhiteSurface());
    EXPECT_TRUE(ConstantsAreNumbers());

    // Shared targets made while the device fails to make surfaces: the first two fail (the scene
    // target and the directional shadow surface).
    running.Control().FailNextCreate(SoftResourceKind::TextureSurface, false);
    running.Control().FailNextCreate(SoftResourceKind::TextureSurface, false);
    GraphicsNormalRenderer::CreateRenderTargets(running.Graphics(), 256, 128);
    ASSERT_EQ(Targets().GetDirectionalShadowSurface(), nullptr);
    auto sunlit = MakeRenderer();
    sunlit->AddLight(Sun(&region, Vec3(0.4f, -1, 0.3f).Unit(), Color(1, 1, 1, 1)));
    journal.clear();
    sunlit->Render(Canvas(), false, false);
    ASSERT_EQ(sunlit->GetLightRecords().size(), 1u);
    EXPECT_EQ(sunlit->GetLightRecords()[0].shadowSurface, Targets().GetWhiteSurface());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"A:dAmbient", "B:dAmbient", "A:emissive", "B:emissive"}))
        << "no shadow pass";
}

// The lit scene in pixels: sky ambient and the sun everywhere, the ground darker where the box
// hides the sun, each lamp's colour added inside its scissor rectangle and nowhere else, and a
// half-faded box over the background letting it through.
TEST_F(NormalRendererTest, ScreenshotOfTheLitScene)
{
    const Color groundColour(0.5f, 0.5f, 0.5f, 1.0f);
    // The ground only receives shadows: it is drawn, but is no entity the maps find.
    AddBox(ABBox(Vec3(0, 0, 0), Vec3(12, 0, 12)), groundColour, 1.0f, false);
    AddBox(ABBox(Vec3(-2, 3, 0), Vec3(1, 1, 1)), Color(0.8f, 0.8f, 0.8f, 1));
    // High above the ground's far edge, so that only the background lies behind it.
    AddBox(ABBox(Vec3(4, 5, 12), Vec3(1.5f, 1.5f, 1.5f)), Color(0.0f, 1.0f, 0.0f, 1), 0.5f);
    const Vec3 shine = Vec3(0.4f, -1.0f, 0.3f).Unit();

    auto renderer = MakeRenderer();
    renderer->SetBackgroundColor(Color(0.2f, 0.1f, 0.4f, 1));
    renderer->SetSkyAmbientColor(Color(0.3f, 0.3f, 0.3f, 1));
    renderer->AddLight(Sun(&region, shine, Color(0.6f, 0.6f, 0.6f, 1)));
    renderer->AddLight(Lamp(&region, Vec3(7, 0.5f, -3), 2.0f, Color(0.4f, 0.0f, 0.0f, 1)));
    renderer->AddLight(Lamp(&region, Vec3(-7, 0.5f, -3), 2.0f, Color(0.0f, 0.0f, 0.4f, 1)));
    Canvas().SetTargetSurface(nullptr);
    renderer->Render(Canvas(), false, false);
    ASSERT_TRUE(running.Graphics().SaveScreenShot("lit-scene.tga"));

    std::vector<Pixel> frame(kWidth * kHeight);
    ASSERT_TRUE(TestSupport::ReadFrame(running.Device(), frame.data(), kWidth, kHeight));
    const Viewport viewport(0, 0, kWidth, kHeight);
    const auto at = [&](const Vec2& p) {
        return frame[std::size_t(std::clamp(static_cast<int>(p.y), 0, kHeight - 1)) * kWidth +
                     std::size_t(std::clamp(static_cast<int>(p.x), 0, kWidth - 1))];
    };
    const auto channel = [](Pixel pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); };
    const auto onGround = [&](const Vec3& p) { return at(camera.Project(p, viewport)); };

    // Lit by ambient and sun: 0.5 x (0.3 + 0.6).
    const Pixel lit = onGround(Vec3(2, 0, -6));
    EXPECT_NEAR(channel(lit, 16), 115, 2);
    EXPECT_NEAR(channel(lit, 8), 115, 2);
    // Under the box, along the light: ambient only, 0.5 x 0.3.
    const Pixel shadowed = onGround(Vec3(-2, 3, 0) + shine * (3.0f / -shine.y));
    EXPECT_NEAR(channel(shadowed, 8), 38, 2);
    EXPECT_LT(channel(shadowed, 8), channel(lit, 8));

    const auto& records = renderer->GetLightRecords();
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records) {
        if (record.light->GetType() != GraphicsLight::TYPE_POINT)
            continue;
        const bool red = record.light->GetColor().r > 0.0f;
        const Rect& r = record.scissor;
        ASSERT_GT(r.width, 2.0f);
        const Pixel inside = at(Vec2(r.x + r.width * 0.5f, r.y + r.height * 0.5f));
        // 0.5 x 0.4 of the lamp's colour on top of the lit ground; green untouched.
        EXPECT_NEAR(channel(inside, 8), 115, 3);
        // Just outside the rectangle, on the lit ground, nothing of it.
        const Pixel outside = at(Vec2(r.x + r.width * 0.5f, r.Bottom() + 2.0f));
        EXPECT_NEAR(channel(outside, red ? 16 : 0), 115, 3) << (red ? "red" : "blue");
    }

    // The red lamp's light falls off from the ground beneath it to nothing at its radius: along a
    // row of ground leading away from it each pixel is no redder than the one before, the first
    // lit by 0.5 x 0.4 x (1 - 0.5^2 / 2^2)^2 of it, the last only by ambient and sun, and many
    // shades between (no flat rectangle with a hard edge).
    std::vector<int> reds;
    std::pair<int, int> last{-1, -1};
    for (float away = 0.0f; away <= 2.5f; away += 0.01f) {
        const Vec2 p = camera.Project(Vec3(7.0f + away, 0.0f, -3.0f), viewport);
        const std::pair<int, int> pixel{static_cast<int>(p.x), static_cast<int>(p.y)};
        if (pixel == last)
            continue;
        last = pixel;
        reds.push_back(channel(at(p), 16));
    }
    ASSERT_GT(reds.size(), 10u);
    EXPECT_NEAR(reds.front(), 160, 4);
    EXPECT_NEAR(reds.back(), 115, 3);
    for (std::size_t i = 1; i < reds.size(); ++i)
        EXPECT_LE(reds[i], reds[i - 1] + 1) << "pixel " << i << " of the row";
    std::vector<int> shades = reds;
    std::sort(shades.begin(), shades.end());
    EXPECT_GT(std::unique(shades.begin(), shades.end()) - shades.begin(), 8);

    // The faded box: between the background and the box's own colour in every channel.
    const Pixel box = at(camera.Project(Vec3(4, 5, 12), viewport));
    const int background[3] = {51, 26, 102};
    const int solid[3] = {0, 230, 0};
    for (int c = 0; c < 3; ++c) {
        const int value = channel(box, 16 - 8 * c);
        EXPECT_GT(value, std::min(background[c], solid[c]) + 5) << "channel " << c;
        EXPECT_LT(value, std::max(background[c], solid[c]) - 5) << "channel " << c;
    }
}

// Fog in pixels: the fog pass lays the fog colour over what the lit passes drew by the amount of
// depth fog (from the distance to the camera) and of height fog at each pixel.
TEST_F(NormalRendererTest, ScreenshotOfTheFog)
{
    AddBox(ABBox(Vec3(0, 0, 0), Vec3(12, 0, 12)), Color(0.5f, 0.5f, 0.5f, 1), 1.0f, false);
    AddBox(ABBox(Vec3(-2, 3, 0), Vec3(1, 1, 1)), Color(0.8f, 0.8f, 0.8f, 1));
    const Color fogColour(0.0f, 0.0f, 1.0f, 1.0f);
    struct Sample {
        Vec3 point;
        float amount;
    };
    struct Case {
        const char* what;
        Vec3 depthFog;  // start, end, maximum
        Vec3 heightFog; // the same
        std::vector<Sample> samples;
    };
    // The camera stands 15.2 from (0, 0, -10), 21.3 from the origin and 29.5 from (0, 0, 10).
    const Case cases[] = {
        {"depth fog", Vec3(16, 28, 0.8f), Vec3(), {{{0, 0, -10}, 0.0f}, {{0, 0, 0}, 0.35f}, {{0, 0, 10}, 0.8f}}},
        {"height fog below 3, thickest from 1 down", Vec3(), Vec3(3, 1, 1.0f),
         {{{0, 0, -10}, 1.0f}, {{0, 0, 10}, 1.0f}, {{-2, 4, 0}, 0.0f}}},
        {"both", Vec3(16, 28, 0.8f), Vec3(3, 1, 0.5f), {{{0, 0, -10}, 0.5f}, {{0, 0, 10}, 0.9f}}},
    };
    const auto render = [&](const Case* fog) {
        auto renderer = MakeRenderer();
        renderer->SetBackgroundColor(Color(0.2f, 0.1f, 0.4f, 1));
        renderer->SetSkyAmbientColor(Color(0.3f, 0.3f, 0.3f, 1));
        renderer->AddLight(Sun(&region, Vec3(0.4f, -1.0f, 0.3f).Unit(), Color(0.6f, 0.6f, 0.6f, 1), false));
        renderer->EnableFog(fog != nullptr);
        renderer->SetFogColor(fogColour);
        if (fog != nullptr) {
            renderer->SetDepthFogParams(fog->depthFog.x, fog->depthFog.y, fog->depthFog.z);
            renderer->SetHeightFogParams(fog->heightFog.x, fog->heightFog.y, fog->heightFog.z);
        }
        Canvas().SetTargetSurface(nullptr);
        renderer->Render(Canvas(), false, false);
        return Frame();
    };
    const std::vector<Pixel> clear = render(nullptr);
    for (const Case& c : cases) {
        const std::vector<Pixel> fogged = render(&c);
        for (const Sample& sample : c.samples) {
            const Pixel before = PixelAt(clear, sample.point);
            const Pixel after = PixelAt(fogged, sample.point);
            for (const int shift : {16, 8, 0}) {
                const float fog = shift == 16 ? fogColour.r : shift == 8 ? fogColour.g : fogColour.b;
                const float expected = Channel(before, shift) * (1.0f - sample.amount) + fog * 255.0f * sample.amount;
                EXPECT_NEAR(Channel(after, shift), expected, 3)
                    << c.what << " at " << sample.point.x << ", " << sample.point.y << ", " << sample.point.z
                    << " channel " << shift;
            }
        }
    }
}

// A sun without shadows lights everything: the matrix of a light without a shadow map leads
// nowhere, and no ground point is taken for one behind it.
TEST_F(NormalRendererTest, SunWithoutShadowsLightsTheWholeGround)
{
    AddBox(ABBox(Vec3(0, 0, 0), Vec3(12, 0, 12)), Color(0.5f, 0.5f, 0.5f, 1), 1.0f, false);
    auto renderer = MakeRenderer();
    renderer->SetSkyAmbientColor(Color(0.3f, 0.3f, 0.3f, 1));
    renderer->AddLight(Sun(&region, Vec3(0.4f, -1.0f, 0.3f).Unit(), Color(0.6f, 0.6f, 0.6f, 1), false));
    Canvas().SetTargetSurface(nullptr);
    renderer->Render(Canvas(), false, false);
    const std::vector<Pixel> frame = Frame();
    for (float x = -9.5f; x <= 9.5f; x += 0.5f) {
        for (float z = -9.5f; z <= 9.5f; z += 0.5f)
            EXPECT_NEAR(Channel(PixelAt(frame, Vec3(x, 0, z)), 8), 115, 2) << x << ", " << z;
    }
}

// In wireframe the scene's triangles show as their edges over the background: the middles of
// the ground's and the box's faces are background, the ground's far edge is drawn.
TEST_F(NormalRendererTest, ScreenshotInWireframe)
{
    AddBox(ABBox(Vec3(0, 0, 0), Vec3(12, 0, 12)), Color(0.5f, 0.5f, 0.5f, 1), 1.0f, false);
    AddBox(ABBox(Vec3(-2, 3, 0), Vec3(1, 1, 1)), Color(0.8f, 0.8f, 0.8f, 1));
    const Color background(0.2f, 0.1f, 0.4f, 1);
    const Pixel backgroundPixel = 0xFF331A66u;
    const auto render = [&](bool wireframe) {
        auto renderer = MakeRenderer();
        renderer->SetBackgroundColor(background);
        renderer->SetSkyAmbientColor(Color(0.3f, 0.3f, 0.3f, 1));
        renderer->AddLight(Sun(&region, Vec3(0.4f, -1.0f, 0.3f).Unit(), Color(0.6f, 0.6f, 0.6f, 1)));
        renderer->EnableWireframe(wireframe);
        Canvas().SetTargetSurface(nullptr);
        renderer->Render(Canvas(), false, false);
        return Frame();
    };
    const std::vector<Pixel> filled = render(false);
    const std::vector<Pixel> traced = render(true);
    for (const Vec3& inside : {Vec3(5, 0, -6), Vec3(-7, 0, -5), Vec3(-2.5f, 4, 0.4f)}) {
        EXPECT_NE(PixelAt(filled, inside), backgroundPixel);
        EXPECT_EQ(PixelAt(traced, inside), backgroundPixel) << inside.x << ", " << inside.y << ", " << inside.z;
    }
    // The ground's far edge: drawn in the pixel where it projects or the one above or below.
    const Viewport viewport(0, 0, kWidth, kHeight);
    int drawn = 0, tried = 0;
    for (float x = -8.0f; x <= 8.0f; x += 2.0f) {
        const Vec2 p = camera.Project(Vec3(x, 0, 12), viewport);
        ++tried;
        for (const int dy : {-1, 0, 1}) {
            const int y = std::clamp(static_cast<int>(p.y) + dy, 0, kHeight - 1);
            if (traced[std::size_t(y) * kWidth + std::size_t(p.x)] != backgroundPixel) {
                ++drawn;
                break;
            }
        }
    }
    EXPECT_EQ(drawn, tried);
    const auto backgroundCount = [&](const std::vector<Pixel>& frame) {
        return std::count(frame.begin(), frame.end(), backgroundPixel);
    };
    EXPECT_GT(backgroundCount(traced), backgroundCount(filled) + kWidth * kHeight / 4);
}

// A view drawn after another in the same frame, as a host draws its stage and then its world,
// gets the same shadows: the clipping rectangle the first view leaves, the size of the frame,
// does not cut the second view's shadow map, which is larger.
TEST_F(NormalRendererTest, ASecondViewOfTheFrameCastsTheSameShadows)
{
    AddBox(ABBox(Vec3(0, 0, 0), Vec3(12, 0, 12)), Color(0.5f, 0.5f, 0.5f, 1), 1.0f, false);
    AddBox(ABBox(Vec3(-2, 3, 0), Vec3(1, 1, 1)), Color(0.8f, 0.8f, 0.8f, 1));
    const Vec3 shine = Vec3(0.4f, -1.0f, 0.3f).Unit();
    const auto render = [&] {
        auto renderer = MakeRenderer();
        renderer->SetBackgroundColor(Color(0.2f, 0.1f, 0.4f, 1));
        renderer->SetSkyAmbientColor(Color(0.3f, 0.3f, 0.3f, 1));
        renderer->AddLight(Sun(&region, shine, Color(0.6f, 0.6f, 0.6f, 1)));
        Canvas().SetTargetSurface(nullptr);
        renderer->Render(Canvas(), false, false);
        return Frame();
    };
    const std::vector<Pixel> first = render();
    const std::vector<Pixel> second = render();
    EXPECT_EQ(TestSupport::CompareScreenshots(first, second, 0).differing, 0);
    // Under the box, along the light: ambient only, 0.5 x 0.3.
    EXPECT_NEAR(Channel(PixelAt(second, Vec3(-2, 3, 0) + shine * (3.0f / -shine.y)), 8), 38, 2);
}

// A box that casts shadows and is lit at a slant by the sun whose shadow map it is drawn into:
// its sunlit faces lie exactly where their own depth in the map is, and only the shadow pass's
// depth biases keep them lit all over. Without them, the same faces show dark specks.
TEST_F(NormalRendererTest, ShadowPassDepthBiasesKeepLitFacesLit)
{
    GraphicsShader2* unbiased = running.Graphics().LoadShader2("Shaders/Unbiased.ssh");
    unbiased->EnsureAvailable();
    const Vec3 shine = Vec3(0.4f, -1.0f, 0.3f).Unit();
    const ABBox cube(Vec3(-2, 3, 0), Vec3(1.5f, 1.5f, 1.5f));
    // Points inside the sunlit faces that the camera sees, the top and the front (-z), kept off
    // their edges.
    std::vector<Vec3> lit;
    for (float a = -1.2f; a <= 1.2f; a += 0.1f) {
        for (float b = -1.2f; b <= 1.2f; b += 0.1f) {
            lit.push_back(cube.center + Vec3(a, 1.5f, b));
            lit.push_back(cube.center + Vec3(a, b, -1.5f));
        }
    }
    const auto darkPixels = [&](GraphicsShader2* shader) {
        auto caster = std::make_unique<BoxRenderable>(running.Graphics(), shader, cube, Color(0.8f, 0.8f, 0.8f, 1));
        RenderableEntity* entity = RenderableEntity::Place(region, cube, {caster.get()});
        auto renderer = MakeRenderer();
        renderer->SetBackgroundColor(Color(0.2f, 0.1f, 0.4f, 1));
        renderer->SetSkyAmbientColor(Color(0.3f, 0.3f, 0.3f, 1));
        renderer->AddLight(Sun(&region, shine, Color(0.6f, 0.6f, 0.6f, 1)));
        Canvas().SetTargetSurface(nullptr);
        renderer->Render(Canvas(), false, false);
        const std::vector<Pixel> frame = Frame();
        entity->Remove();
        // 0.8 x (0.3 + 0.6) lit, 0.8 x 0.3 in shadow.
        return std::count_if(lit.begin(), lit.end(),
                             [&](const Vec3& point) { return Channel(PixelAt(frame, point), 8) < 150; });
    };
    EXPECT_EQ(darkPixels(opaque), 0);
    EXPECT_GT(darkPixels(unbiased), 10) << "the scene shows acne without the biases";
    running.Graphics().UnloadShader2(unbiased);
}

// The engine's render filter decides which entities the scene gathers: a box it rejects is
// neither in the picture nor in the sun's shadow map, while the one it accepts is in both.
TEST_F(NormalRendererTest, TheRenderFilterKeepsRejectedEntitiesOutOfThePictureAndTheShadows)
{
    class Rejects final : public FilterFunction<Entity> {
    public:
        explicit Rejects(const Entity* rejected) : rejected_(rejected) {}
        bool operator()(const Entity* entity) const override { return entity != rejected_; }

    private:
        const Entity* rejected_;
    };

    // The ground only receives shadows; two boxes above it as entities of the region.
    AddBox(ABBox(Vec3(0, 0, 0), Vec3(12, 0, 12)), Color(0.5f, 0.5f, 0.5f, 1.0f), 1.0f, false);
    AddBox(ABBox(Vec3(-4, 3, 0), Vec3(1, 1, 1)), Color(0.8f, 0.8f, 0.8f, 1));
    AddBox(ABBox(Vec3(4, 3, 0), Vec3(1, 1, 1)), Color(0.8f, 0.8f, 0.8f, 1));
    const Vec3 shine = Vec3(0.4f, -1.0f, 0.3f).Unit();
    const Rejects filter(entities[0]); // the box at x = -4

    const Viewport viewport(0, 0, kWidth, kHeight);
    const auto picture = [&](const FilterFunction<Entity>* renderFilter) {
        running.Engine().SetEntityRenderFilter(renderFilter);
        auto renderer = MakeRenderer();
        renderer->SetSkyAmbientColor(Color(0.3f, 0.3f, 0.3f, 1));
        renderer->AddLight(Sun(&region, shine, Color(0.6f, 0.6f, 0.6f, 1)));
        Canvas().SetTargetSurface(nullptr);
        renderer->Render(Canvas(), false, false);
        running.Engine().SetEntityRenderFilter(nullptr);
        std::vector<Pixel> frame(kWidth * kHeight);
        EXPECT_TRUE(TestSupport::ReadFrame(running.Device(), frame.data(), kWidth, kHeight));
        return frame;
    };
    const auto green = [&](const std::vector<Pixel>& frame, const Vec3& p) {
        const Vec2 at = camera.Project(p, viewport);
        const Pixel pixel = frame[std::size_t(std::clamp(static_cast<int>(at.y), 0, kHeight - 1)) * kWidth +
                                  std::size_t(std::clamp(static_cast<int>(at.x), 0, kWidth - 1))];
        return static_cast<int>((pixel >> 8) & 0xFF);
    };
    // The top of each box, and the ground where each box's shadow falls.
    const auto shadowOf = [&](const Vec3& box) { return box + shine * (3.0f / -shine.y); };
    const Vec3 kept(4, 4, 0);
    const Vec3 dropped(-4, 4, 0);

    // Only frames after the first are compared: the first one alone shows the kept box's shadow,
    // so it would not show what the filter changes.
    picture(nullptr);
    const std::vector<Pixel> all = picture(nullptr);
    EXPECT_NEAR(green(all, dropped), 184, 3) << "0.8 x (0.3 + 0.6): the box is drawn";
    EXPECT_NEAR(green(all, shadowOf(Vec3(-4, 3, 0))), 38, 3) << "0.5 x 0.3: in its shadow";

    const int gathered = entities[0]->addedToScene;
    EXPECT_GT(gathered, 0);
    const std::vector<Pixel> filtered = picture(&filter);
    EXPECT_NE(green(filtered, dropped), green(all, dropped)) << "the rejected box is not drawn";
    EXPECT_NEAR(green(filtered, shadowOf(Vec3(-4, 3, 0))), 115, 3) << "0.5 x (0.3 + 0.6): and casts no shadow";
    EXPECT_NEAR(green(filtered, kept), 184, 3) << "the accepted box is drawn";
    EXPECT_EQ(green(filtered, shadowOf(Vec3(4, 3, 0))), green(all, shadowOf(Vec3(4, 3, 0)))) << "its shadow as before";
    EXPECT_EQ(entities[0]->addedToScene, gathered) << "not even gathered for the second picture";
}

// The sun added after a lamp over boxes whose faces are there both ways round, as meshes seen
// from both sides are made: the lamp's pass (with the sky's ambient) writes the depth, and the
// sun's pass adds its light wherever the depth test (less or equal) meets that depth, for both
// faces of each pair. The OpenGL frame keeps close to the software one (the tolerance of two
// rasterisers deciding a few edge pixels either way), with no seam of pixels darker than it,
// which a face of a pair that the sun's pass missed would leave.
TEST_F(NormalRendererTest, TheSunAfterALampLightsFacesSeenFromBothSidesWithoutSeams)
{
    // The ground only receives shadows: it is drawn, but is no entity the maps find. The boxes lie
    // wholly in the view, so that no back end cuts their faces.
    AddBox(ABBox(Vec3(0, 0, 0), Vec3(12, 0, 12)), Color(0.5f, 0.5f, 0.5f, 1), 1.0f, false);
    const auto twoSided = [&](const ABBox& box, const Color& colour) {
        boxes.push_back(std::make_unique<BoxRenderable>(running.Graphics(), opaque, box, colour, 1.0f, 0,
                                                        BoxRenderable::Faces::BothWays));
        boxes.back()->journal = &journal;
        entities.push_back(RenderableEntity::Place(region, box, {boxes.back().get()}));
    };
    twoSided(ABBox(Vec3(-4, 2.5f, -2), Vec3(2.0f, 2.5f, 1.5f)), Color(0.8f, 0.8f, 0.8f, 1));
    twoSided(ABBox(Vec3(3.5f, 2.0f, -5), Vec3(1.5f, 2.0f, 1.2f)), Color(0.8f, 0.6f, 0.5f, 1));
    twoSided(ABBox(Vec3(0, 1.5f, 5), Vec3(3.0f, 1.5f, 1.0f)), Color(0.4f, 0.7f, 0.9f, 1));
    twoSided(ABBox(Vec3(5, 3, 4), Vec3(1.3f, 3.0f, 1.4f)), Color(0.9f, 0.9f, 0.9f, 1));
    auto renderer = MakeRenderer();
    renderer->SetBackgroundColor(Color(0.2f, 0.1f, 0.4f, 1));
    renderer->SetSkyAmbientColor(Color(0.2f, 0.2f, 0.25f, 1));
    // A lamp over the whole view is the first light; the sun, as large on the screen, comes next.
    renderer->AddLight(Lamp(&region, Vec3(0, 14, -16), 60.0f, Color(0.1f, 0.1f, 0.1f, 1)));
    renderer->AddLight(Sun(&region, Vec3(0.4f, -1.0f, 0.3f).Unit(), Color(0.3f, 0.4f, 0.5f, 1)));
    Canvas().SetTargetSurface(nullptr);
    renderer->Render(Canvas(), false, false);
    const std::vector<Pixel> frame = Frame();
    const std::vector<std::string> lines = Lines();
    const auto first = std::find(lines.begin(), lines.end(), "B:pAmbient");
    ASSERT_NE(first, lines.end());
    EXPECT_NE(std::find(first, lines.end(), "B:d"), lines.end()) << "the sun's pass follows the lamp's";

    const std::vector<Pixel> soft = TestSupport::KeptSoftwareFrame(0, kWidth, kHeight);
    if (soft.empty())
        return; // the software run itself, or a run without the software run's frames
    EXPECT_LT(TestSupport::CompareScreenshots(soft, frame, TestSupport::kFrameChannelTolerance).differing, 20);
    // A seam: pixels more than the tolerance darker than the software frame's, side by side.
    const auto darker = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
            return false;
        const std::size_t i = std::size_t(y) * kWidth + std::size_t(x);
        constexpr int kShifts[] = {16, 8, 0};
        return std::any_of(std::begin(kShifts), std::end(kShifts), [&](int shift) {
            return Channel(soft[i], shift) - Channel(frame[i], shift) > TestSupport::kFrameChannelTolerance;
        });
    };
    int seamPixels = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            bool joined = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    joined = joined || ((dx != 0 || dy != 0) && darker(x + dx, y + dy));
            seamPixels += darker(x, y) && joined;
        }
    }
    EXPECT_EQ(seamPixels, 0) << "darker pixels next to each other";
}

TEST_F(NormalRendererTest, RenderingDisabledTouchesNothing)
{
    AddScene(true);
    auto renderer = MakeRenderer();
    renderer->AddLight(Sun(&region, Vec3(0, -1, 0), Color(1, 1, 1, 1)));
    renderer->EnableRendering(false);
    running.Control().ClearCalls();
    EXPECT_EQ(renderer->Render(Canvas(), true, false), nullptr);
    EXPECT_TRUE(running.Control().GetCalls().empty());
    EXPECT_TRUE(journal.empty());
}

TEST_F(NormalRendererTest, SettingsKeepTheirValuesSound)
{
    GraphicsNormalRenderer renderer;
    renderer.SetBackgroundColor(Color(1, 0, 0, 0));
    EXPECT_EQ(renderer.GetBackgroundColor(), Color(1, 0, 0, 1));
    renderer.SetDepthFogParams(10, 30, 0.5f);
    EXPECT_TRUE(TestSupport::Near(renderer.GetDepthFogParams(), Vec3(10, 0.05f, 0.5f)));
    // A fog that ends where it starts steps there: a finite inverse range.
    renderer.SetHeightFogParams(4, 4, 1);
    EXPECT_TRUE(std::isfinite(renderer.GetHeightFogParams().y));
    EXPECT_GT(renderer.GetHeightFogParams().y, 1e5f);
}

// Points on a light's sphere, seen from anywhere in front, project inside its scissor
// rectangle; a sphere behind the eye has none, one around the eye the whole view.
TEST(LightScissorTest, SphereProjectsInsideItsRectangle)
{
    RandomSource random(911);
    Camera camera;
    const Viewport viewport(0, 0, 320, 200);
    int bounded = 0;
    for (int i = 0; i < 300; ++i) {
        const Vec3 centre(random.Uniform(-30, 30), random.Uniform(-20, 20), random.Uniform(-10, 60));
        const float radius = random.Uniform(0.5f, 8.0f);
        const Rect rect = GetLightScissorRect(camera, viewport, centre, radius);
        if (centre.z < -(radius + 1.0f)) {
            EXPECT_EQ(rect, Rect()) << "behind the eye";
            continue;
        }
        if (rect == viewport.GetRect())
            continue;
        ++bounded;
        for (int k = 0; k < 50; ++k) {
            const Vec3 p = centre + random.UnitVector() * radius;
            if (p.z <= 0.1f)
                continue;
            const Vec2 image = camera.Project(p, viewport);
            if (image.x < 0 || image.x > 320 || image.y < 0 || image.y > 200)
                continue;
            ASSERT_TRUE(image.x >= rect.x - 0.01f && image.x <= rect.Right() + 0.01f && image.y >= rect.y - 0.01f &&
                        image.y <= rect.Bottom() + 0.01f)
                << "case " << i << " point " << p << " at " << image;
        }
    }
    EXPECT_GT(bounded, 100);
    EXPECT_EQ(GetLightScissorRect(camera, viewport, Vec3(0, 0, 1), 3.0f), viewport.GetRect()) << "around the eye";
}

} // namespace
} // namespace GAME
