// A mesh with bones drawn under its pose through the normal renderer, on the back end the
// screenshot tests draw on (both, through CTest): a two-bone bar whose animation turns its arm a
// quarter turn about its joint shows the arm, its shadow, its fog and its dissolve where the
// pose puts them, and a mesh without bones beside it draws as it is.
#include "graphics/lighting/GraphicsNormalRenderer.h"

#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsLight.h"
#include "graphics/anim/AnimChannel.h"
#include "graphics/anim/GraphicsAnim.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/scene/Camera.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/AnimationFiles.h"
#include "support/LitScene.h"
#include "support/MathTestUtil.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

using TestSupport::MeshFileBuilder;
using TestSupport::RenderableEntity;
using Tools::ShaderFileWriter;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr Pixel kBodyColour = 0xFF40C040u;
constexpr Pixel kArmColour = 0xFFE04040u;
// The arm's joint, and how far it turns a millisecond (a quarter turn in 900).
const Vec3 kJoint(1.0f, 0.0f, 0.0f);
constexpr float kTurnPerMillisecond = std::numbers::pi_v<float> / 1800.0f;

// A bar two units long along x, 0.2 thick: its first half on the root bone "Root", its second,
// the arm, on "Arm", whose joint is at (1, 0, 0). Its bounds hold every pose of the turn.
std::string BarMesh()
{
    MeshFileBuilder mesh;
    mesh.UseSkinnedColourLayout();
    mesh.AddSkinnedBox({0.0f, -0.1f, -0.1f}, {1.0f, 0.1f, 0.1f}, 0, kBodyColour);
    mesh.AddSkinnedBox({1.0f, -0.1f, -0.1f}, {2.0f, 0.1f, 0.1f}, 1, kArmColour);
    const ABBox box(Vec3(1.0f, 0.5f, 0.0f), Vec3(1.2f, 1.2f, 0.2f));
    mesh.faceSets.push_back({0, 0, static_cast<std::uint32_t>(mesh.indices.size() / 3), 0, box, {0, 1}});
    mesh.AddPlainMaterial("Shaders/Skinned.ssh");
    mesh.bounds = std::pair{box.center - box.extents, box.center + box.extents};
    mesh.writeBones = true;
    mesh.bones.push_back({"Root", 1, 1, Coords()});
    mesh.bones.push_back({"Arm", 0, 0, Coords::Translation(kJoint)});
    return mesh.Build();
}

// A grey wall without bones behind the bar, at z = 1.1, drawn through the same skinned shader.
std::string WallMesh()
{
    MeshFileBuilder mesh;
    for (int corner = 0; corner < 4; ++corner)
        mesh.AddVertex({corner & 1 ? 4.0f : -2.0f, corner & 2 ? 3.0f : -2.0f, 1.1f}, {}, 0xFF808080u);
    for (const int i : {0, 1, 3, 0, 3, 2})
        mesh.indices.push_back(static_cast<std::uint16_t>(i));
    const ABBox box(Vec3(1.0f, 0.5f, 1.1f), Vec3(3.0f, 2.5f, 0.0f));
    mesh.faceSets.push_back({0, 0, 2, 0, box, {}});
    mesh.AddPlainMaterial("Shaders/Skinned.ssh");
    mesh.bounds = std::pair{box.center - box.extents, box.center + box.extents};
    return mesh.Build();
}

// The arm's turn: ten frames at ten a second, 10 degrees a frame, so 90 degrees at 900 ms.
std::string TurnAnimation()
{
    return TestSupport::MakeAnimationFile(
        2, 10, {TestSupport::MakeMovingTrack("Arm", 10, 0.0f, kTurnPerMillisecond * 100.0f)});
}

// The bar, its animation and the wall, seen from in front, lit by the sky and a sun that throws
// the bar's shadow onto the wall up and to the right of it.
class SkinnedBarTest : public ::testing::Test {
protected:
    SkinnedBarTest()
        : running({{"Shaders/Skinned.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeLitSkinnedShader())},
                   {"Shaders/StandardDissolveSkinned.ssh",
                    ShaderFileWriter::WriteForAllGenerations(Tools::MakeDissolveShader(true))},
                   {"Textures/dissolve.dds", TestSupport::MakeSolidDds(4, 4, 0xFF808080u)},
                   {"Meshes/Bar.msh", BarMesh()},
                   {"Meshes/Wall.msh", WallMesh()},
                   {"Anims/Turn.anm", TurnAnimation()}},
                  TestSupport::RunningEngine::Setup::Sized(kWidth, kHeight)),
          region(ABBox(Vec3(), Vec3(100, 100, 100)))
    {
        camera.SetCoords(Coords::LookAt(Vec3(0.5f, 0.5f, -6.0f), Vec3(0.5f, 0.5f, 0.0f), Vec3(0, 1, 0)));
        GraphicsNormalRenderer::CreateRenderTargets(running.Graphics(), 256, 128);
        turn = running.Graphics().LoadAnimation("Anims/Turn.anm");
        bar = Loaded("Meshes/Bar.msh");
        wall = Loaded("Meshes/Wall.msh");
        // The bar casts its shadow as an entity of the region; the wall only receives.
        barEntity = RenderableEntity::Place(region, ABBox(Vec3(1.0f, 0.5f, 0.0f), Vec3(1.2f, 1.2f, 0.2f)), {bar.get()});
        bar->GetAnimChannel(0)->PlayAnimation(turn, false, 1.0f, 0);
        Advance(0);
    }
    ~SkinnedBarTest() override
    {
        barEntity->Remove();
        bar.reset();
        wall.reset();
        running.Graphics().UnloadAnimation(turn);
    }

    // An instance of the mesh, loaded as a level loads it: queued, then polled until ready.
    std::unique_ptr<GraphicsMeshInstance> Loaded(const char* mesh)
    {
        auto instance = std::make_unique<GraphicsMeshInstance>();
        instance->SetMesh(mesh);
        instance->PreLoad(true);
        for (int i = 0; i < 1000 && !instance->GetIsReadyToRender(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(instance->GetIsReadyToRender()) << mesh;
        instance->UpdateBoundingBox();
        return instance;
    }

    // The animation's clock moves on; the bar takes the pose, as an actor's update does.
    void Advance(int milliseconds)
    {
        Vec3 motion;
        bar->Update(milliseconds, motion, false);
        bar->UpdatePose(nullptr, false);
    }

    struct Look {
        bool wall = true;
        bool fog = false;
    };
    // One frame of the view, read back.
    std::vector<Pixel> Render(const Look& look)
    {
        GraphicsNormalRenderer renderer;
        const Viewport viewport(0, 0, kWidth, kHeight);
        renderer.SetViewer(&region, camera, viewport, camera.GetFrustum(viewport));
        renderer.SetGenerationId(running.Graphics().GetGenerationId());
        renderer.SetBackgroundColor(Color(0.2f, 0.1f, 0.4f, 1));
        renderer.SetSkyAmbientColor(Color(0.3f, 0.3f, 0.3f, 1));
        GraphicsLight sun;
        sun.SetType(GraphicsLight::TYPE_DIRECTIONAL);
        sun.SetObjectToWorldCoords(
            WorldCoords(&region, Coords::LookInDirection(Vec3(), Vec3(1.0f, -0.3f, 1.0f).Unit(), Vec3(1, 0, 0))));
        sun.SetColor(Color(0.6f, 0.6f, 0.6f, 1));
        sun.SetCastsShadows(true);
        renderer.AddLight(sun);
        renderer.EnableFog(look.fog);
        renderer.SetFogColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
        renderer.SetDepthFogParams(0.0f, 1.0f, 1.0f);
        renderer.AddRegionToScene(&region);
        if (look.wall) {
            wall->UpdateBoundingBox();
            renderer.AddRenderable(wall.get(), &region);
        }
        GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
        canvas.SetTargetSurface(nullptr);
        renderer.Render(canvas, false, false);
        std::vector<Pixel> frame(kWidth * kHeight);
        EXPECT_TRUE(TestSupport::ReadFrame(running.Device(), frame.data(), kWidth, kHeight));
        return frame;
    }

    Pixel At(const std::vector<Pixel>& frame, const Vec3& point) const
    {
        const Vec2 p = camera.Project(point, Viewport(0, 0, kWidth, kHeight));
        return frame[std::size_t(std::clamp(static_cast<int>(p.y), 0, kHeight - 1)) * kWidth +
                     std::size_t(std::clamp(static_cast<int>(p.x), 0, kWidth - 1))];
    }
    static int Channel(Pixel pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }
    static bool IsArm(Pixel p) { return Channel(p, 16) > 150 && Channel(p, 8) < 100 && Channel(p, 0) < 100; }
    static bool IsBody(Pixel p) { return Channel(p, 8) > 120 && Channel(p, 16) < 100; }
    static bool Near(Pixel a, Pixel b)
    {
        for (const int shift : {16, 8, 0}) {
            if (std::abs(Channel(a, shift) - Channel(b, shift)) > 2)
                return false;
        }
        return true;
    }
    // A point along the arm, `along` from its joint, on its face towards the camera.
    static Vec3 OnArm(float angle, float along)
    {
        return kJoint + Vec3(std::cos(angle), std::sin(angle), 0.0f) * along + Vec3(0, 0, -0.1f);
    }

    TestSupport::RunningEngine running;
    Region region;
    Camera camera;
    const GraphicsAnim* turn = nullptr;
    std::unique_ptr<GraphicsMeshInstance> bar;
    std::unique_ptr<GraphicsMeshInstance> wall;
    RenderableEntity* barEntity = nullptr;
};

// The arm on screen at 0, 450 and 900 ms: where its pose turns it, and gone from where it lay;
// its shadow on the wall follows it; the body and the wall stay as they are.
TEST_F(SkinnedBarTest, TheArmAndItsShadowShowWhereThePoseTurnsIt)
{
    // The wall, lit by sky and sun (0.5 x (0.3 + 0.6)), and in shadow (0.5 x 0.3).
    constexpr int kLitWall = 115;
    constexpr int kShadowedWall = 38;
    // On the wall: where the upright arm's shadow falls, and where the lying arm's does.
    const Vec3 uprightShadow(2.1f, 0.45f, 1.1f);
    const Vec3 lyingShadow(2.6f, -0.33f, 1.1f);
    for (const int time : {0, 450, 900}) {
        SCOPED_TRACE(time);
        if (time > 0)
            Advance(450);
        const float angle = kTurnPerMillisecond * static_cast<float>(time);
        // The engine's part: the arm's skinning matrix turns about the joint.
        const Coords& arm = bar->GetSkinningMatrices().at(1);
        EXPECT_TRUE(TestSupport::Near(arm.xAxis, Vec3(std::cos(angle), std::sin(angle), 0.0f), 1e-4f));
        EXPECT_TRUE(TestSupport::Near(arm.TransformPoint(kJoint), kJoint, 1e-4f)) << "it turns about the joint";

        const std::vector<Pixel> frame = Render({});
        for (const float along : {0.3f, 0.6f, 0.9f})
            EXPECT_TRUE(IsArm(At(frame, OnArm(angle, along)))) << std::hex << At(frame, OnArm(angle, along)) << std::dec
                                                               << " on the turned arm " << along << " from the joint";
        if (time > 0) {
            for (const float along : {0.6f, 0.9f})
                EXPECT_FALSE(IsArm(At(frame, OnArm(0.0f, along))))
                    << "where the arm lay " << along << " from the joint";
        }
        EXPECT_TRUE(IsBody(At(frame, Vec3(0.5f, 0.0f, -0.1f)))) << std::hex << At(frame, Vec3(0.5f, 0.0f, -0.1f));
        EXPECT_NEAR(Channel(At(frame, Vec3(-1.0f, 2.0f, 1.1f)), 8), kLitWall, 3) << "the wall far from the bar";
        EXPECT_NEAR(Channel(At(frame, lyingShadow), 8), time == 0 ? kShadowedWall : kLitWall, 3)
            << "where the lying arm's shadow falls";
        if (time != 450) {
            EXPECT_NEAR(Channel(At(frame, uprightShadow), 8), time == 900 ? kShadowedWall : kLitWall, 3)
                << "where the upright arm's shadow falls";
        }
    }
}

// The fog pass and the dissolve shader draw the arm where the pose turns it too.
TEST_F(SkinnedBarTest, TheFogAndTheDissolveFollowThePose)
{
    Advance(900);
    const float upright = std::numbers::pi_v<float> / 2.0f;
    const Pixel background = 0xFF331A66u; // (0.2, 0.1, 0.4)

    // Fog everywhere beyond a unit from the camera, whole: whatever the fog pass draws is blue.
    const std::vector<Pixel> fogged = Render({.wall = false, .fog = true});
    EXPECT_TRUE(Near(At(fogged, OnArm(upright, 0.6f)), 0xFF0000FFu))
        << std::hex << At(fogged, OnArm(upright, 0.6f)) << " the fog over the turned arm";
    EXPECT_TRUE(Near(At(fogged, OnArm(0.0f, 0.8f)), background)) << std::hex << At(fogged, OnArm(0.0f, 0.8f))
                                                                 << " where the arm lay";

    // The dissolve starts in the middle of play: its shader is drawn with at once, with nothing
    // but the dissolve to load it.
    bar->BeginDissolve(255, 0, 0, 10.0f, "Textures/dissolve.dds");
    ASSERT_NE(bar->GetOverrideShader(), nullptr);
    EXPECT_EQ(bar->GetOverrideShader()->GetFileName(), "Shaders/StandardDissolveSkinned.ssh");
    const std::vector<Pixel> dissolving = Render({.wall = false});
    EXPECT_TRUE(IsArm(At(dissolving, OnArm(upright, 0.6f)))) << std::hex << At(dissolving, OnArm(upright, 0.6f));
    EXPECT_TRUE(Near(At(dissolving, OnArm(0.0f, 0.8f)), background)) << "where the arm lay";
}

} // namespace
} // namespace GAME
