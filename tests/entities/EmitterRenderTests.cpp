// Emitters on the software back end: the vertices and per-frame draws of RenderPass read back
// from the device, and an emitter's light on the ground through the normal renderer.
#include "entities/effects/Emitter.h"

#include "core/threads/Timer.h"
#include "data/resources/ResourceLoader.h"
#include "entities/effects/EmitterData.h"
#include "entities/effects/EmitterLight.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/lighting/GraphicsNormalRenderer.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/DynamicVertices.h"
#include "support/ClockTimer.h"
#include "support/LitScene.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace GAME {
namespace {

using TestSupport::RunningEngine;

// Texture path the engine serves with the four-frame file from FourFrames. The fixture's data
// names it, so the emitter asks for this exact path.
constexpr const char* kTexture = "Effects/four.tex";
// Shader path served with the basic shader written for every graphics generation. The emitter
// draws nothing until this has loaded.
constexpr const char* kShader = "Shaders/Particle/Test.ssh";

using TestSupport::ClockTimer;

// Sets no shader parameters for a pass, so RenderPass can be called directly without a full scene
// renderer behind it.
class CollectingRenderer : public GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GraphicsCanvas&, GraphicsShader2*) override {}
};

// Builds a texture file with four solid 4x4 frames, one per colour in list order, so a particle's
// frame index 0 to 3 selects one of them.
std::string FourFrames()
{
    std::vector<std::string> frames;
    for (Pixel colour : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu})
        frames.push_back(TestSupport::MakeSolidDds(4, 4, colour));
    return TestSupport::MakeTextureFile(15, frames);
}

// One vertex as the tests read it back: 3 + 2 + 4 + 4 + 4 floats in the order the checks below
// expect.
struct Vertex {
    float centre[3];
    float corner[2];
    float axis[4];
    float transform[4];
    float colour[4];
};
// 17 floats of 4 bytes make 68. Any padding would shift every field that ReadDynamicVertices reads
// after the first vertex.
static_assert(sizeof(Vertex) == 68);

// Shared setup for the draw tests: an engine serving the texture and shader, emitter data for 4
// particles per 100 ms step living 1 s, and an emitter made from that data.
class EmitterRenderTest : public ::testing::Test {
protected:
    // The data is set before any emitter exists, so a test can still change a curve before calling
    // Make and the emitter picks it up.
    EmitterRenderTest()
    {
        data.SetTextureName(kTexture);
        data.SetShaderName(kShader);
        // 40 per second on a 100 ms step gives 4 new particles each frame.
        data.GetCurve(EmitterData::CURVE_RATE).SetFirstLastY(40.0f, 40.0f);
        data.SetFloat(EmitterData::FLOAT_LIFETIME, 1.0f);
        // 0.02 lies above the 0.01 at which StretchAtTheThresholdPassesNoSpeed sees no speed
        // written, so here vertices carry the particle's speed.
        data.GetCurve(EmitterData::CURVE_STRETCH).SetFirstLastY(0.02f, 0.02f);
        data.GetCurve(EmitterData::CURVE_SPEED).SetFirstLastY(3.0f, 3.0f);
    }

    // Replaces any earlier emitter, so a test can call this again after changing data, as the
    // debug-lines loop does.
    Emitter& Make()
    {
        emitter = std::make_unique<Emitter>(&data);
        emitter->SetTimer(std::make_unique<ClockTimer>(clock));
        // A fixed seed gives the same particle positions and frames on every run.
        emitter->SeedRandom(3);
        // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
        // functions returning void.
        const GraphicsTexture* texture = emitter->GetTexture(0, Name::Create("normal"));
        EXPECT_NE(texture, nullptr);
        if (texture != nullptr)
            texture->EnsureAvailable();
        // The shader loads on the loader's thread; the emitter draws only once it has.
        EXPECT_TRUE(running.WaitForLoader());
        return *emitter;
    }
    // Each step advances the test clock by 100 ms, updates at the origin with a fresh box, then
    // marks the emitter drawn. EmitterTests shows that an undrawn emitter stops emitting.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            clock += 100;
            ABBox box;
            emitter->Update(WorldCoords(), box, &data, nullptr);
            emitter->MarkDrawn();
        }
    }
    // Clears the device's recorded calls first, so only this draw's DrawDynamic calls are counted.
    // It then renders the emitter's "normal" pass straight onto the canvas.
    void Draw()
    {
        running.Control().ClearCalls();
        CollectingRenderer renderer;
        RenderablePass pass;
        pass.renderable = emitter.get();
        emitter->RenderPass(pass, Name::Create("normal"), *running.Graphics().GetCanvas(), renderer);
    }
    // What the last draw left in the canvas's buffers.
    std::vector<Vertex> Vertices(unsigned int count)
    {
        // Reads back count vertices from the canvas's dynamic vertex buffer, laid out as Vertex.
        return TestSupport::ReadDynamicVertices<Vertex>(*running.Graphics().GetCanvas(), count);
    }
    // Copies count indices from the dynamic index buffer. If Lock returns null the copy is empty,
    // and the buffer is unlocked either way.
    std::vector<std::uint32_t> Indices(unsigned int count)
    {
        RenderDynamicIndexBuffer* buffer = running.Graphics().GetCanvas()->GetDynamicIndexBuffer();
        const std::uint32_t* indices = buffer->Lock(count);
        std::vector<std::uint32_t> copy(indices, indices + (indices != nullptr ? count : 0));
        buffer->Unlock();
        return copy;
    }

    // Members are built in declaration order, so the engine and its files exist before the
    // constructor body fills data. They are destroyed in reverse order, so the emitter goes first.
    RunningEngine running{{{kTexture, FourFrames()},
                           {kShader, Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}}};
    // The emitter is built with this object's address, so it must outlive the emitter. Being
    // declared earlier, it is destroyed later.
    EmitterData data;
    // Game time in milliseconds, handed to each emitter's ClockTimer and advanced only by the
    // tests.
    int clock = 0;
    std::unique_ptr<Emitter> emitter;
};

TEST_F(EmitterRenderTest, WritesFourVerticesAParticleAndDrawsEachFrameOnce)
{
    Emitter& emitter = Make();
    Frames(10);
    const unsigned int count = emitter.GetNumParticles();
    ASSERT_EQ(count, 36u); // 4 a frame, the first 4 gone at 1 s
    Draw();
    EXPECT_TRUE(emitter.IsDrawn());

    // Particle i owns vertices 4i to 4i+3, in the same order as GetParticle.
    const std::vector<Vertex> vertices = Vertices(4 * count);
    // Corner order shared by every quad. The index check below relies on it.
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Number of particles using each of the four texture frames, used to predict the draw calls.
    std::vector<int> perFrame(4, 0);
    for (unsigned int i = 0; i < count; ++i) {
        const Particle& particle = emitter.GetParticle(i);
        ++perFrame[static_cast<std::size_t>(particle.frame)];
        for (int c = 0; c < 4; ++c) {
            const Vertex& v = vertices[4 * i + static_cast<unsigned int>(c)];
            EXPECT_EQ(v.centre[0], particle.position.x);
            EXPECT_EQ(v.centre[1], particle.position.y);
            EXPECT_EQ(v.centre[2], particle.position.z);
            EXPECT_EQ(v.corner[0], corners[c][0]);
            EXPECT_EQ(v.corner[1], corners[c][1]);
            EXPECT_EQ(v.axis[1], 1.0f);
            EXPECT_FLOAT_EQ(v.axis[3], 0.02f);
            // The vertex carries the rotation in radians, while the particle keeps it in degrees.
            EXPECT_FLOAT_EQ(v.transform[0], particle.rotation * 3.14159265f / 180.0f);
            EXPECT_EQ(v.transform[1], particle.size);
            EXPECT_FLOAT_EQ(v.transform[2], particle.velocity.Length()) << "stretch 0.02 passes the speed";
            EXPECT_EQ(v.colour[3], particle.alpha);
        }
    }

    // One draw per texture frame that has particles, in frame order; the last one's indices are
    // still in the buffer.
    const std::vector<SoftRenderCall> draws = running.Control().GetCalls("DrawDynamic");
    // Frames that have particles, in ascending order, which is the expected order of the draw
    // calls.
    std::vector<int> used;
    for (int frame = 0; frame < 4; ++frame) {
        if (perFrame[static_cast<std::size_t>(frame)] > 0)
            used.push_back(frame);
    }
    ASSERT_EQ(draws.size(), used.size());
    for (std::size_t d = 0; d < draws.size(); ++d)
        EXPECT_EQ(draws[d].Int(3), 2 * perFrame[static_cast<std::size_t>(used[d])]);
    // Each draw reuses the index buffer, so only the last drawn frame's indices can still be read.
    const int lastFrame = used.back();
    // Six indices per particle of the last frame: two triangles.
    const std::vector<std::uint32_t> indices = Indices(6 * static_cast<unsigned int>(perFrame[static_cast<std::size_t>(lastFrame)]));
    std::size_t at = 0;
    // Within a frame, quads follow array order. The read position moves on only for particles of
    // that frame.
    for (unsigned int i = 0; i < count; ++i) {
        if (emitter.GetParticle(i).frame != lastFrame)
            continue;
        const std::uint32_t v = 4 * i;
        const std::vector<std::uint32_t> quad(indices.begin() + static_cast<std::ptrdiff_t>(at),
                                              indices.begin() + static_cast<std::ptrdiff_t>(at + 6));
        // Triangles (2,1,0) and (0,3,2) share the diagonal from corner 0 to corner 2. Particle 5,
        // for example, gives 22,21,20,20,23,22.
        EXPECT_EQ(quad, (std::vector<std::uint32_t>{v + 2, v + 1, v, v, v + 3, v + 2})) << i;
        at += 6;
    }
}

TEST_F(EmitterRenderTest, StretchAtTheThresholdPassesNoSpeed)
{
    // Set before Make, so the emitter is built with exactly 0.01.
    data.GetCurve(EmitterData::CURVE_STRETCH).SetFirstLastY(0.01f, 0.01f);
    Emitter& emitter = Make();
    Frames(1);
    Draw();
    // One step gives 4 particles, and only the first vertex is examined.
    const std::vector<Vertex> vertices = Vertices(4);
    ASSERT_GT(emitter.GetNumParticles(), 0u);
    // Exactly zero: a stretch of 0.01 writes no speed at all.
    EXPECT_EQ(vertices[0].transform[2], 0.0f);
}

// The loader's thread fills a texture's frames and a shader's styles while they load: until
// both say they are loaded the emitter reads no frame count, offers no pass and is not drawn;
// then it draws by the texture's frames.
TEST_F(EmitterRenderTest, NothingIsReadOrDrawnUntilTheTextureAndTheShaderHaveLoaded)
{
    // Stopping the thread leaves every load request queued.
    ResourceLoader* loader = running.Engine().GetResourceLoader();
    ASSERT_NE(loader, nullptr);
    loader->StopThread(); // what the emitter queues stays unloaded
    // Built by hand rather than by Make, which would request the texture and wait for the loader.
    emitter = std::make_unique<Emitter>(&data);
    emitter->SetTimer(std::make_unique<ClockTimer>(clock));
    emitter->SeedRandom(3);
    // Particles are emitted even though nothing has loaded.
    Frames(10);
    ASSERT_EQ(emitter->GetTexture(0, Name::Create("normal"))->GetLoadedState(), Resource::NOT_LOADED);
    ASSERT_EQ(emitter->GetShader2(0, Name::Create("normal"))->GetLoadedState(), Resource::NOT_LOADED);
    ASSERT_GT(emitter->GetNumParticles(), 0u);
    // With no frame count known, every particle stays on frame 0.
    for (unsigned int i = 0; i < emitter->GetNumParticles(); ++i)
        EXPECT_EQ(emitter->GetParticle(i).frame, 0) << i;
    ABBox box;
    clock += 100;
    emitter->Update(WorldCoords(), box, &data, nullptr);
    // Zero passes for "normal" at the current generation while either resource is unloaded.
    EXPECT_EQ(emitter->GetNumRenderPasses(Name::Create("normal"), running.Graphics().GetGenerationId()), 0);
    Draw();
    // RenderPass neither marks the emitter drawn nor issues draw calls while it offers no pass.
    EXPECT_FALSE(emitter->IsDrawn());
    EXPECT_EQ(running.Control().CountCalls("DrawDynamic"), 0u);

    // Restarting the thread lets the queued texture and shader load. WaitForLoader returns once
    // they have.
    loader->StartThread();
    ASSERT_TRUE(running.WaitForLoader());
    // With both loaded, the "normal" style offers exactly one pass.
    EXPECT_EQ(emitter->GetNumRenderPasses(Name::Create("normal"), running.Graphics().GetGenerationId()), 1);
    Draw();
    EXPECT_TRUE(emitter->IsDrawn());
    EXPECT_GT(running.Control().CountCalls("DrawDynamic"), 0u);
    clock += 100;
    emitter->Update(WorldCoords(), box, &data, nullptr);
    std::set<int> frames;
    for (unsigned int i = 0; i < emitter->GetNumParticles(); ++i)
        frames.insert(emitter->GetParticle(i).frame);
    EXPECT_GT(frames.size(), 1u) << "the particles spread over the four frames";
}

TEST_F(EmitterRenderTest, AFrameOutsideTheTextureIsLoggedAndDrawnAsTheFirst)
{
    // A negative rate makes frames run outside the texture's four. The log line and the single
    // draw show how the emitter handles that.
    data.SetInteger(EmitterData::INT_FRAMES_PER_SECOND, -10);
    Emitter& emitter = Make();
    Frames(3);
    ASSERT_GT(emitter.GetNumParticles(), 0u);
    // Clears earlier messages, so Logged can only match what this draw writes.
    running.Engine().ClearMessages();
    Draw();
    EXPECT_TRUE(running.Engine().Logged("Particle using invalid frame 4294967295 of 4 frames."));
    // Exactly one draw, because every particle ends up on the first frame.
    EXPECT_EQ(running.Control().CountCalls("DrawDynamic"), 1u);
}

TEST_F(EmitterRenderTest, WithoutParticlesItIsDrawnButDrawsNothing)
{
    // Rate 0 emits nothing at all.
    data.GetCurve(EmitterData::CURVE_RATE).SetFirstLastY(0.0f, 0.0f);
    Emitter& emitter = Make();
    Frames(2);
    ABBox box;
    clock += 100;
    // An update after MarkDrawn leaves IsDrawn false, as the next check shows.
    emitter.Update(WorldCoords(), box, &data, nullptr);
    EXPECT_FALSE(emitter.IsDrawn());
    Draw();
    // RenderPass marks the emitter drawn even with no particles, yet issues no draw.
    EXPECT_TRUE(emitter.IsDrawn());
    EXPECT_EQ(running.Control().CountCalls("DrawDynamic"), 0u);
}

// The effect editor shows an emitter's path and reach as debug lines while its record asks for
// them; elsewhere, or with the flag off, nothing is queued.
TEST_F(EmitterRenderTest, DebugLinesOnlyInTheEffectEditorAndWhenTheRecordAsks)
{
    // Region handed to the emitter and to its world coordinates.
    Region region(ABBox(Vec3(), Vec3(50, 50, 50)));
    const struct {
        bool editor;
        bool flag;
        bool lines;
    } cases[] = {{false, true, false}, {false, false, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "editor " << c.editor << ", flag " << c.flag);
        // Editor mode is never turned off in this loop. The two non-editor cases come first so it
        // cannot affect them.
        if (c.editor)
            running.Engine().SetPSEditorMode();
        data.SetDebugLines(c.flag);
        // Each case gets a fresh emitter built from the current flag.
        Make();
        emitter->SetEditorRegion(&region);
        DebugRenderManager* debug = DebugRenderManager::Get();
        // The queue is not cleared between cases, so only its growth during this case is compared.
        const std::size_t before = debug->GetNumQueuedItems();
        clock += 100;
        ABBox box;
        // Two updates at (1, 2, 3) with MarkDrawn between them. The check covers anything queued
        // by either update.
        emitter->Update(WorldCoords(&region, Coords::Translation(Vec3(1, 2, 3))), box, &data, nullptr);
        emitter->MarkDrawn();
        emitter->Update(WorldCoords(&region, Coords::Translation(Vec3(1, 2, 3))), box, &data, nullptr);
        EXPECT_EQ(debug->GetNumQueuedItems() > before, c.lines);
    }
}

TEST(EmitterLightScreenshot, AnEmitterLightLightsTheGroundBeneathIt)
{
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    // A 160 by 120 engine serving one lit shader for the ground.
    RunningEngine running({{"Shaders/Scene.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeLitShader(0, false))}},
                          RunningEngine::Setup::Sized(kWidth, kHeight));
    GraphicsEngine& graphics = running.Graphics();
    GraphicsShader2* shader = graphics.LoadShader2("Shaders/Scene.ssh");
    ASSERT_NE(shader, nullptr);
    shader->EnsureAvailable();
    GraphicsNormalRenderer::CreateRenderTargets(graphics, 256, 128);
    Region region(ABBox(Vec3(), Vec3(100, 100, 100)));
    Camera camera;
    // The camera looks down at the origin from above and behind, so both sample points fall on the
    // ground.
    camera.SetCoords(Coords::LookAt(Vec3(0, 14, -16), Vec3(0, 0, 0), Vec3(0, 1, 0)));
    camera.SetFarPlane(100.0f);
    const Viewport viewport(0, 0, kWidth, kHeight);

    // A light of radius 2, 0.5 above the ground at (6, 0, -3), red at full strength.
    EmitterData data;
    data.SetBoolean(EmitterData::BOOL_LIGHT, true);
    // Rate 0: this emitter has no particles, only its light.
    data.GetCurve(EmitterData::CURVE_RATE).SetFirstLastY(0.0f, 0.0f);
    data.GetCurve(EmitterData::CURVE_LIGHT_RED).SetFirstLastY(0.8f, 0.8f);
    data.GetCurve(EmitterData::CURVE_LIGHT_GREEN).SetFirstLastY(0.0f, 0.0f);
    data.GetCurve(EmitterData::CURVE_LIGHT_BLUE).SetFirstLastY(0.0f, 0.0f);
    data.GetCurve(EmitterData::CURVE_LIGHT_RADIUS).SetFirstLastY(2.0f, 2.0f);
    data.GetCurve(EmitterData::CURVE_OFFSET_Y).SetFirstLastY(5.5f, 5.5f);
    int clock = 0;
    Emitter emitter(&data);
    emitter.SetTimer(std::make_unique<ClockTimer>(clock));
    // 25 steps reach 2.5 s, past the fade, so the colour checked next is the full 0.8.
    for (int i = 0; i < 25; ++i) { // the light fades in over two seconds
        clock += 100;
        ABBox box;
        emitter.Update(WorldCoords(&region, Coords::Translation(Vec3(6, 0, -3))), box, &data, nullptr);
        emitter.MarkDrawn();
    }
    // The light is created during Update and kept by the emitter.
    ASSERT_NE(emitter.GetLight(), nullptr);
    EXPECT_FLOAT_EQ(emitter.GetLight()->GetColor().r, 0.8f);
    {
        // A flat grey 0.5 ground spanning 12 by 12 units.
        TestSupport::BoxRenderable ground(graphics, shader, ABBox(Vec3(), Vec3(12, 0, 12)), Color(0.5f, 0.5f, 0.5f, 1));
        GraphicsNormalRenderer renderer;
        const Frustum frustum = camera.GetFrustum(viewport);
        renderer.SetViewer(&region, camera, viewport, frustum);
        renderer.SetGenerationId(graphics.GetGenerationId());
        renderer.AddRegionToScene(&region);
        renderer.AddRenderable(&ground, &region);
        renderer.SetBackgroundColor(Color(0.2f, 0.1f, 0.4f, 1));
        renderer.SetSkyAmbientColor(Color(0.3f, 0.3f, 0.3f, 1));
        // AddToScene hands the emitter's light to the renderer, which ends with exactly one light.
        emitter.AddToScene(renderer, &frustum);
        ASSERT_EQ(renderer.GetLights().size(), 1u);
        graphics.GetCanvas()->SetTargetSurface(nullptr);
        renderer.Render(*graphics.GetCanvas(), false, false);
        // Saves the image for inspection. The checks below read the frame buffer instead.
        ASSERT_TRUE(graphics.SaveScreenShot("emitter-light.tga"));

        std::vector<Pixel> frame(kWidth * kHeight);
        ASSERT_TRUE(running.Device().ReadFrameBuffer(frame.data(), kWidth, kHeight));
        // Projects a world point and reads its pixel from the row-major frame. Coordinates are
        // clamped, so an off-screen point reads an edge pixel.
        const auto onGround = [&](const Vec3& p) {
            const Vec2 at = camera.Project(p, viewport);
            return frame[std::size_t(std::clamp(static_cast<int>(at.y), 0, kHeight - 1)) * kWidth +
                         std::size_t(std::clamp(static_cast<int>(at.x), 0, kWidth - 1))];
        };
        // Shift 16 gives red, 8 green and 0 blue.
        const auto channel = [](Pixel pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); };
        const int ambient = 38; // 0.5 x 0.3 of 255
        // 0.5 x 0.8 x 0.9375 x 0.9375 x 255 is about 89.6, truncated to 89, so lit = 38 + 89 = 127
        // in red. Green and blue stay at ambient.
        const int lit = ambient + static_cast<int>(0.5f * 0.8f * (1.0f - 0.0625f) * (1.0f - 0.0625f) * 255.0f);
        const struct {
            const char* where;
            Vec3 point;
            int red, green, blue;
        } samples[] = {
            {"beneath the light", Vec3(6, 0, -3), lit, ambient, ambient},
            {"far from it", Vec3(-6, 0, 3), ambient, ambient, ambient},
        };
        for (const auto& s : samples) {
            const Pixel pixel = onGround(s.point);
            // Each channel may differ by up to 4 from the expected value.
            EXPECT_NEAR(channel(pixel, 16), s.red, 4) << s.where;
            EXPECT_NEAR(channel(pixel, 8), s.green, 4) << s.where;
            EXPECT_NEAR(channel(pixel, 0), s.blue, 4) << s.where;
        }
    }
    graphics.UnloadShader2(shader);
}

// Two emitters of still particles drawn through the normal renderer with a particle shader: their
// pixels show where the camera projects them, a quad of the particles' size facing the camera,
// and the background everywhere else.
TEST(EmitterScreenshot, ParticlesShowAtTheirProjectedPositionsAndBackgroundElsewhere)
{
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    // A single white frame, and a particle shader blending by source alpha over inverse source
    // alpha.
    RunningEngine running({{"Effects/white.tex", TestSupport::MakeTextureFile(15, {TestSupport::MakeSolidDds(4, 4, 0xFFFFFFFFu)})},
                           {"Shaders/Particle/Sparks.ssh", Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeParticleShader(
                                                               RENDER_BLEND_SOURCE_ALPHA, RENDER_BLEND_INVERSE_SOURCE_ALPHA))}},
                          RunningEngine::Setup::Sized(kWidth, kHeight));
    GraphicsEngine& graphics = running.Graphics();
    GraphicsNormalRenderer::CreateRenderTargets(graphics, 256, 128);
    Region region(ABBox(Vec3(), Vec3(100, 100, 100)));
    Camera camera;
    camera.SetCoords(Coords::LookAt(Vec3(3, 4, -12), Vec3(0, 0, 0), Vec3(0, 1, 0)));
    camera.SetFarPlane(100.0f);
    const Viewport viewport(0, 0, kWidth, kHeight);

    // Still particles of size 1.5 right at their emitter, orange at full strength.
    EmitterData data;
    data.SetTextureName("Effects/white.tex");
    data.SetShaderName("Shaders/Particle/Sparks.ssh");
    // Looping, with a 10 s lifetime, so no particle dies in the half second simulated.
    data.SetLoop(true);
    data.SetFloat(EmitterData::FLOAT_LIFETIME, 10.0f);
    data.GetCurve(EmitterData::CURVE_SIZE).SetRange(4.0f);
    data.GetCurve(EmitterData::CURVE_SIZE).SetFirstLastY(1.5f, 1.5f);
    // Radius 0 and speed 0 keep every particle at its emitter's position, all drawn on top of one
    // another.
    data.GetCurve(EmitterData::CURVE_RADIUS).SetFirstLastY(0.0f, 0.0f);
    data.GetCurve(EmitterData::CURVE_SPEED).SetFirstLastY(0.0f, 0.0f);
    // 10 per second gives one particle per 100 ms step, so five per emitter after the loop below.
    data.GetCurve(EmitterData::CURVE_RATE).SetFirstLastY(10.0f, 10.0f);
    data.GetCurve(EmitterData::CURVE_RED).SetFirstLastY(1.0f, 1.0f);
    data.GetCurve(EmitterData::CURVE_GREEN).SetFirstLastY(0.5f, 0.5f);
    data.GetCurve(EmitterData::CURVE_BLUE).SetFirstLastY(0.0f, 0.0f);
    data.GetCurve(EmitterData::CURVE_ALPHA).SetFirstLastY(1.0f, 1.0f);
    const Vec3 places[] = {Vec3(-3, 1, 0), Vec3(2.5f, 0.5f, 2)};
    int clock = 0;
    std::vector<std::unique_ptr<Emitter>> emitters;
    for (std::size_t i = 0; i < std::size(places); ++i) {
        emitters.push_back(std::make_unique<Emitter>(&data));
        Emitter& emitter = *emitters.back();
        emitter.SetTimer(std::make_unique<ClockTimer>(clock));
        emitter.SetEditorRegion(&region);
        // Requests the "emissiveStyle" texture and shader and makes them available before any
        // update or draw, skipping either if it is not returned.
        if (const GraphicsTexture* texture = emitter.GetTexture(0, Name::Create("emissiveStyle")))
            texture->EnsureAvailable();
        if (GraphicsShader2* shader = emitter.GetShader2(0, Name::Create("emissiveStyle")))
            shader->EnsureAvailable();
    }
    // All emitters share one clock, so each step advances it once and then updates every emitter.
    for (int frame = 0; frame < 5; ++frame) {
        clock += 100;
        for (std::size_t i = 0; i < emitters.size(); ++i) {
            ABBox box;
            emitters[i]->Update(WorldCoords(&region, Coords::Translation(places[i])), box, &data, nullptr);
            emitters[i]->MarkDrawn();
        }
    }
    for (const auto& emitter : emitters) {
        ASSERT_GT(emitter->GetNumParticles(), 0u);
        // The size curve reads 1.5 throughout, so particle 0 is 1.5 across within 1e-4.
        EXPECT_NEAR(emitter->GetParticle(0).size, 1.5f, 1e-4f);
    }

    GraphicsNormalRenderer renderer;
    const Frustum frustum = camera.GetFrustum(viewport);
    renderer.SetViewer(&region, camera, viewport, frustum);
    renderer.SetGenerationId(graphics.GetGenerationId());
    renderer.AddRegionToScene(&region);
    const Color background(0.1f, 0.2f, 0.4f, 1);
    renderer.SetBackgroundColor(background);
    for (const auto& emitter : emitters)
        renderer.AddRenderable(emitter.get(), &region);
    // A null surface makes the canvas draw where the frame buffer below is read from.
    graphics.GetCanvas()->SetTargetSurface(nullptr);
    renderer.Render(*graphics.GetCanvas(), false, false);
    ASSERT_TRUE(graphics.SaveScreenShot("emitter-particles.tga"));
    // Rendering through the scene renderer marks each emitter drawn.
    for (const auto& emitter : emitters)
        EXPECT_TRUE(emitter->IsDrawn());

    std::vector<Pixel> frame(kWidth * kHeight);
    ASSERT_TRUE(running.Device().ReadFrameBuffer(frame.data(), kWidth, kHeight));
    const auto at = [&](const Vec3& p) {
        const Vec2 point = camera.Project(p, viewport);
        return frame[std::size_t(std::clamp(static_cast<int>(point.y), 0, kHeight - 1)) * kWidth +
                     std::size_t(std::clamp(static_cast<int>(point.x), 0, kWidth - 1))];
    };
    const auto channel = [](Pixel pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); };
    // The camera's right and up axes in world space, so the samples step across the camera-facing
    // quad.
    const Vec3 right = camera.GetCoords().TransformVector(Vec3(1, 0, 0));
    const Vec3 up = camera.GetCoords().TransformVector(Vec3(0, 1, 0));
    // Opaque orange over the background, however many particles lie on one another.
    const int back[3] = {static_cast<int>(background.r * 255), static_cast<int>(background.g * 255),
                         static_cast<int>(background.b * 255)};
    // Red 1, green 0.5, blue 0 at full alpha: green 0.5 x 255 = 127.5, checked as 128 within 4.
    const int lit[3] = {255, 128, 0};
    for (const Vec3& place : places) {
        const struct {
            const char* where;
            Vec3 point;
            bool particle;
        } samples[] = {
            {"at the centre", place, true},
            {"inside its right edge", place + right * 0.6f, true},
            {"inside its top edge", place + up * 0.6f, true},
            {"beyond its right edge", place + right * 0.95f, false},
            {"beyond its bottom edge", place - up * 0.95f, false},
        };
        for (const auto& sample : samples) {
            SCOPED_TRACE(sample.where);
            const Pixel pixel = at(sample.point);
            const int* expected = sample.particle ? lit : back;
            EXPECT_NEAR(channel(pixel, 16), expected[0], 4);
            EXPECT_NEAR(channel(pixel, 8), expected[1], 4);
            EXPECT_NEAR(channel(pixel, 0), expected[2], 4);
        }
    }
    // Between the two emitters there is only background.
    const Pixel between = at((places[0] + places[1]) * 0.5f);
    EXPECT_NEAR(channel(between, 16), back[0], 4);
    EXPECT_NEAR(channel(between, 8), back[1], 4);
    EXPECT_NEAR(channel(between, 0), back[2], 4);
}

} // namespace
} // namespace GAME
