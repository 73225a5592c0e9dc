// The sample data set's walker on the render back end the screenshot tests draw on (the software
// one, or the one ENGINE_TEST_BACKEND names): its limbs swing as it walks.
#include "SampleWalkerFiles.h"

#include "data/resources/ResourceLoader.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/anim/AnimChannel.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/scene/Camera.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/RunningEngine.h"
#include "support/TestResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using GAME::Pixel;
using GAME::Vec3;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

bool Near(Pixel a, Pixel b)
{
    for (const int shift : {16, 8, 0}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2)
            return false;
    }
    return true;
}

// The walker held where it stands while its walk plays, as the host's stage draws it (lit by the
// sky), seen from its side: two frames 200 ms apart differ on its legs and arms, while its head,
// which rides on the root, stays where it was. Its root's motion is the host's to apply, so that
// nothing but the pose moves between the two.
TEST(SampleWalker, TwoFramesOfItsWalkDifferOnItsLimbsNotOnItsHead)
{
    GAME::TestSupport::RunningEngine running(
        {{SampleWalker::kMeshFile, SampleWalker::MakeMesh()},
         {SampleWalker::kWalkFile, SampleWalker::MakeWalk()},
         {"Slow.res", "gate;"},
         {SampleWalker::kShaderFile,
          GAME::Tools::ShaderFileWriter::WriteForAllGenerations(GAME::Tools::MakeLitSkinnedShader())}},
        GAME::TestSupport::RunningEngine::Setup::Sized(kWidth, kHeight));
    GAME::Region region(GAME::ABBox(Vec3(), Vec3(50, 50, 50)));
    GAME::Camera camera;
    camera.SetCoords(GAME::Coords::LookAt(Vec3(0.0f, 0.9f, -4.0f), Vec3(0.0f, 0.9f, 0.0f), Vec3(0, 1, 0)));
    const GAME::GraphicsAnim* walk = running.Graphics().LoadAnimation(SampleWalker::kWalkFile);
    GAME::GraphicsMeshInstance walker;
    walker.SetMesh(SampleWalker::kMeshFile);
    // The mesh, its shader and their programs load on the loader's thread, which may take its
    // time, as on a busy machine: a load queued ahead of them holds it for three seconds. The test
    // waits for the loader itself, not for a guess at how long it takes.
    GAME::TestSupport::TestResourceManager others(running.Engine().GetResourceLoader());
    running.Engine().GetResourceLoader()->EnqueueResource(others.LoadResource("Slow.res"), GAME::RESOURCE_PRIORITY_HIGH,
                                                          false);
    const std::jthread opener([&others] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        others.OpenGate("Slow.res");
    });
    walker.PreLoad(true);
    ASSERT_TRUE(running.WaitForLoader());
    ASSERT_TRUE(walker.GetIsReadyToRender());
    ASSERT_EQ(walker.GetMesh()->GetNumBones(), 5u);
    walker.GetAnimChannel(0)->PlayAnimation(walk, true, 1.0f, 0);

    const GAME::Viewport viewport(0, 0, kWidth, kHeight);
    const auto frameAfter = [&](int milliseconds) {
        Vec3 motion;
        walker.Update(milliseconds, motion, false);
        walker.UpdatePose(nullptr, false);
        GAME::GraphicsNormalRenderer renderer;
        renderer.SetViewer(&region, camera, viewport, camera.GetFrustum(viewport));
        renderer.SetGenerationId(running.Graphics().GetGenerationId());
        renderer.SetBackgroundColor(GAME::Color(0.0f, 0.0f, 0.0f, 1.0f));
        renderer.SetSkyAmbientColor(GAME::Color(0.8f, 0.8f, 0.8f, 1.0f));
        renderer.AddRegionToScene(&region);
        renderer.AddRenderable(&walker, &region);
        GAME::GraphicsCanvas& canvas = *running.Graphics().GetCanvas();
        canvas.SetTargetSurface(nullptr);
        renderer.Render(canvas, false, false);
        std::vector<Pixel> frame(std::size_t(kWidth) * kHeight);
        EXPECT_TRUE(GAME::TestSupport::ReadFrame(running.Device(), frame.data(), kWidth, kHeight));
        return frame;
    };
    const std::vector<Pixel> first = frameAfter(100);
    const std::vector<Pixel> second = frameAfter(200);

    const auto row = [&](float height) {
        return std::clamp(static_cast<int>(camera.Project(Vec3(0.0f, height, 0.0f), viewport).y), 0, kHeight - 1);
    };
    const auto differing = [&](int top, int bottom) {
        int count = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = 0; x < kWidth; ++x)
                count += Near(first[std::size_t(y) * kWidth + x], second[std::size_t(y) * kWidth + x]) ? 0 : 1;
        }
        return count;
    };
    // The legs swing their feet apart and back, a good part of a leg's width; the arms swing
    // less, from the shoulders down.
    EXPECT_GT(differing(row(0.6f), row(0.0f)), 30) << "the legs";
    EXPECT_GT(differing(row(1.3f), row(0.9f)), 10) << "the arms";
    EXPECT_EQ(differing(row(1.8f), row(1.62f)), 0) << "the head";
    const Pixel head = first[std::size_t(row(1.68f)) * kWidth + kWidth / 2];
    EXPECT_GT((head >> 16) & 0xFF, 0x80u) << "the head is drawn";

    walker.SetMesh(static_cast<const GAME::GraphicsMesh*>(nullptr));
    running.Graphics().UnloadAnimation(walk);
}

} // namespace
