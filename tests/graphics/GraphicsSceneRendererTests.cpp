/*
 * Tests of GraphicsSceneRenderer in which fakes record each query and draw into a shared Journal,
 * so a test can check the order and filtering of the renderer's calls. SceneRendererTest loads two
 * shaders and names them low and high by address. It sets the viewer and adds the viewer's region
 * before any renderable is added, because a renderable whose region was never added is refused.
 * Most tests add FakeRenderables and then call RenderStyle or GatherPasses, checking the journal
 * or the gathered PassList. The last test draws a real mesh through a running device and reads
 * back the pixels.
 */
#include "graphics/scene/GraphicsSceneRenderer.h"

#include "core/math/MathUtil.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/scene/GraphicsRenderable.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::RunningEngine;
using Tools::ShaderFileWriter;

// Puts a NaN into a bounding box so that the box is not finite.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// What the renderer asked and did, in order, shared by the fakes of one test.
struct Journal {
    std::vector<std::string> lines;
    void Add(const std::string& line) { lines.push_back(line); }
    // A line is counted only if it starts with prefix, because rfind at position 0 matches nowhere
    // else. "style a1" would also count "style a10", but the renderables here have fewer than ten
    // passes.
    std::size_t Count(const std::string& prefix) const
    {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(prefix, 0) == 0;
        }));
    }
};

// A renderable whose passes are a table: each pass's order, shader, style and texture.
class FakeRenderable : public GraphicsRenderable {
public:
    // Fields are in brace-initialiser order {order, shader, style, texture, opacity}, so a case
    // can leave out the trailing ones; opacity then stays 1.
    struct Pass {
        int order = 0;
        GraphicsShader2* shader = nullptr;
        Name style;
        const GraphicsTexture* texture = nullptr;
        float opacity = 1.0f;
    };

    // The default box is centred at the origin with half extents of 1, so it spans -1..1 on each
    // axis.
    FakeRenderable(std::string label, Journal& journal, std::vector<Pass> passes,
                   ABBox box = ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)))
        : label_(std::move(label)), journal_(journal), passes_(std::move(passes)), box_(box)
    {
    }

    // Journals "count <label>", which shows whether the renderer asked this renderable for passes
    // at all.
    int GetNumRenderPasses(const Name&, RenderGenerationId) override
    {
        journal_.Add("count " + label_);
        return static_cast<int>(passes_.size());
    }
    ABBox GetRenderPassBoundingBox() override { return box_; }
    // Sort order and shader queries are not journaled, so only the style and texture lines show
    // which passes got past the first filters.
    int GetRenderPassSortOrder(int pass, const Name&, RenderGenerationId) override { return passes_[pass].order; }
    GraphicsShader2* GetShader2(int pass, const Name&) override { return passes_[pass].shader; }
    const Name& GetShaderStyle(int pass, const Name&, RenderGenerationId) override
    {
        journal_.Add("style " + label_ + std::to_string(pass));
        return passes_[pass].style;
    }
    const GraphicsTexture* GetTexture(int pass, const Name&) override
    {
        journal_.Add("texture " + label_ + std::to_string(pass));
        return passes_[pass].texture;
    }
    float GetOpacity(int pass, const Name&) override { return passes_[pass].opacity; }
    void RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas&, const GraphicsSceneRenderer&) override
    {
        // A depth of 1 means the renderer has begun this shader exactly once and not yet ended it
        // when the pass is drawn.
        EXPECT_EQ(pass.shader->GetDepth(), 1) << "the style is begun";
        journal_.Add("draw " + label_ + std::to_string(pass.pass));
        // Keeps each drawn pass so that a test can inspect what the renderer handed over.
        drawn.push_back(pass);
    }
    // The renderer calls this when it reports a bad renderable; here it only adds "info <label>"
    // to the journal.
    void LogInfo() override { journal_.Add("info " + label_); }

    std::vector<RenderablePass> drawn;

private:
    std::string label_;
    Journal& journal_;
    std::vector<Pass> passes_;
    ABBox box_;
};

// Notes each run's shader.
class TestSceneRenderer : public GraphicsSceneRenderer {
public:
    explicit TestSceneRenderer(Journal& journal) : journal_(journal) {}
    // Called once at the start of each run of passes. Any shader other than low, including high,
    // is journaled as "high".
    void SetPassShaderParameters(GraphicsCanvas&, GraphicsShader2* shader) override
    {
        journal_.Add(std::string("begin ") + (shader == low ? "low" : "high"));
    }
    // Records the arguments and adds nothing, so the tests see the frame and frustum handed to
    // each region without any real contents. Only whether a transparency frustum was passed is
    // kept.
    void AddRegionContents(Region* region, const Coords& regionToScene, const Frustum& regionFrustum,
                           const WorldFrustum* transparency) override
    {
        contents.push_back({region, regionToScene, regionFrustum, transparency != nullptr});
    }

    struct Contents {
        Region* region;
        Coords regionToScene;
        Frustum frustum;
        bool transparency;
    };
    std::vector<Contents> contents;
    // Must be set before rendering; left null, every begun shader is journaled as "high".
    GraphicsShader2* low = nullptr;

private:
    Journal& journal_;
};

// Adds a second style after the basic shader's own, which is why "depthStyle" has index 1 in the
// gathering test.
std::string ShaderWithStyles()
{
    ShaderFileBlock block = Tools::MakeBasicShader();
    block.styles.push_back({"depthStyle", 0, {}});
    return ShaderFileWriter::WriteForAllGenerations(block);
}

// Two shaders with the styles "normal" (0) and "depthStyle" (1), named by their address order,
// and a region at the origin added to the scene.
class SceneRendererTest : public ::testing::Test {
protected:
    // RunningEngine is given both shader files under these paths, and the two paths get identical
    // contents.
    SceneRendererTest()
        : running({{"Shaders/One.ssh", ShaderWithStyles()}, {"Shaders/Two.ssh", ShaderWithStyles()}}),
          region(ABBox(Vec3(0, 0, 0), Vec3(100, 100, 100))), renderer(journal)
    {
        GraphicsShader2* one = running.Graphics().LoadShader2("Shaders/One.ssh");
        GraphicsShader2* two = running.Graphics().LoadShader2("Shaders/Two.ssh");
        // Loads both shaders now, so that gathering and rendering find their styles.
        one->EnsureAvailable();
        two->EnsureAvailable();
        // The shaders are identical, so only their addresses tell them apart. std::less gives a
        // total order on pointers, and the cases expect the lower address to be drawn first among
        // equal sort orders.
        low = std::min(one, two, std::less<GraphicsShader2*>());
        high = std::max(one, two, std::less<GraphicsShader2*>());
        renderer.low = low;
        // An identity camera, a 64 by 48 viewport and an empty frustum, so nothing is culled by
        // the view.
        renderer.SetViewer(&region, Camera(), Viewport(0, 0, 64, 48), Frustum());
        // Gives the fixture region a frame; AddRenderable refuses renderables of regions that lack
        // one.
        renderer.AddRegionToScene(&region);
    }
    ~SceneRendererTest() override
    {
        running.Graphics().UnloadShader2(low);
        running.Graphics().UnloadShader2(high);
    }

    GraphicsCanvas& Canvas() { return *running.Graphics().GetCanvas(); }
    // Pointers that are distinct and rise with i, which is all the texture sort case needs from
    // them.
    const GraphicsTexture* Texture(int i) const { return reinterpret_cast<const GraphicsTexture*>(&textures[i]); }

    RunningEngine running;
    Region region;
    Journal journal;
    TestSceneRenderer renderer;
    GraphicsShader2* low = nullptr;
    GraphicsShader2* high = nullptr;
    const Name normal = Name::Create("normal");
    const Name depth = Name::Create("depthStyle");
    // Only the addresses of these ints are used, never their values.
    int textures[4] = {};
};

// Drawing order and shader begins for passes given in one order: sort order first, then shader,
// shader style and texture, equal keys in the order they were gathered.
TEST_F(SceneRendererTest, PassesAreSortedStablyAndEachRunBeginsItsShaderOnce)
{
    using Pass = FakeRenderable::Pass;
    struct Case {
        const char* what;
        std::vector<Pass> passes; // of one renderable "r", passes r0, r1...
        std::vector<std::string> expected;
    };
    // The first case traces as: orders 5, -1, 3 sort to -1 (r1), 3 (r2), 5 (r0). All three share
    // one shader and style, so there is a single begin. In the style case, normal (index 0, r1)
    // precedes depthStyle (r0), and the change of style starts a second "begin low". A texture
    // change reorders passes without starting a new run.
    const Case cases[] = {
        {"sort order first, signed",
         {{5, low, normal}, {-1, low, normal}, {3, low, normal}},
         {"begin low", "draw r1", "draw r2", "draw r0"}},
        {"then the shader",
         {{2, high, normal}, {2, low, normal}},
         {"begin low", "draw r1", "begin high", "draw r0"}},
        {"then the style inside the shader",
         {{2, low, depth}, {2, low, normal}},
         {"begin low", "draw r1", "begin low", "draw r0"}},
        {"then the texture, in one run",
         {{2, low, normal, Texture(3)}, {2, low, normal, Texture(1)}, {2, low, normal, nullptr}},
         {"begin low", "draw r2", "draw r1", "draw r0"}},
        {"equal keys keep their order",
         {{7, high, normal, Texture(2)}, {7, high, normal, Texture(2)}, {7, high, normal, Texture(2)}},
         {"begin high", "draw r0", "draw r1", "draw r2"}},
        {"a shader coming back begins again",
         {{3, low, normal}, {2, high, normal}, {1, low, normal}},
         {"begin low", "draw r2", "begin high", "draw r1", "begin low", "draw r0"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Gives each case a fresh journal and renderer, so passes and lines from earlier cases do
        // not carry over.
        Journal local;
        TestSceneRenderer scene(local);
        scene.low = low;
        scene.SetViewer(&region, Camera(), Viewport(0, 0, 64, 48), Frustum());
        scene.AddRegionToScene(&region);
        FakeRenderable renderable("r", local, test.passes);
        scene.AddRenderable(&renderable, &region);
        // Drops the lines written while adding, so that only rendering remains.
        local.lines.clear();
        scene.RenderStyle(Canvas(), normal);
        std::vector<std::string> drawing;
        // Keeps only begins and draws; the style and texture queries made while rendering are left
        // out.
        std::copy_if(local.lines.begin(), local.lines.end(), std::back_inserter(drawing), [](const std::string& line) {
            return line.rfind("begin", 0) == 0 || line.rfind("draw", 0) == 0;
        });
        EXPECT_EQ(drawing, test.expected);
        // Zero depth after RenderStyle shows that every Begin was matched by an End.
        EXPECT_EQ(low->GetDepth(), 0) << "every begun style is ended";
        EXPECT_EQ(high->GetDepth(), 0);
    }
}

// A renderable that leaves the device's blending changed behind it, as a careless one may.
class BlendingRenderable : public FakeRenderable {
public:
    using FakeRenderable::FakeRenderable;
    // Draws as the base class does, then leaves non-default blend factors on the device for the
    // next run to inherit.
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override
    {
        FakeRenderable::RenderPass(pass, style, canvas, renderer);
        canvas.GetRenderDevice()->SetSourceBlendFactor(RENDER_BLEND_SOURCE_ALPHA);
        canvas.GetRenderDevice()->SetDestinationBlendFactor(RENDER_BLEND_ONE);
    }
};

// Notes the blending that each run of passes begins with.
class BlendNotingRenderer : public TestSceneRenderer {
public:
    using TestSceneRenderer::TestSceneRenderer;
    // Reads the device's blend factors after the base class journals the begin, that is, as the
    // run starts.
    void SetPassShaderParameters(GraphicsCanvas& canvas, GraphicsShader2* shader) override
    {
        TestSceneRenderer::SetPassShaderParameters(canvas, shader);
        blending.emplace_back(canvas.GetRenderDevice()->GetSourceBlendFactor(),
                              canvas.GetRenderDevice()->GetDestinationBlendFactor());
    }
    std::vector<std::pair<RenderBlendFactor, RenderBlendFactor>> blending;
};

// Each run of passes starts from the canvas's default state, whatever the run before it left.
TEST_F(SceneRendererTest, EachShaderRunStartsFromTheCanvasDefaultState)
{
    using Pass = FakeRenderable::Pass;
    Journal local;
    BlendNotingRenderer scene(local);
    scene.low = low;
    scene.SetViewer(&region, Camera(), Viewport(0, 0, 64, 48), Frustum());
    scene.AddRegionToScene(&region);
    // Orders 1, 2, 3 alternate low, high, low, so three runs begin, each after a pass that changed
    // the blending.
    BlendingRenderable renderable("r", local, std::vector<Pass>{{1, low, normal}, {2, high, normal}, {3, low, normal}});
    scene.AddRenderable(&renderable, &region);
    scene.RenderStyle(Canvas(), normal);
    // One entry per run; each must read ONE/ZERO, so the renderer resets the state before every
    // run, not only the first.
    ASSERT_EQ(scene.blending.size(), 3u);
    for (const auto& [source, destination] : scene.blending) {
        EXPECT_EQ(source, RENDER_BLEND_ONE);
        EXPECT_EQ(destination, RENDER_BLEND_ZERO);
    }
}

// Passes from several renderables, filtered by range and dropped for want of a shader or style;
// a dropped pass is asked nothing more.
TEST_F(SceneRendererTest, GatheringFiltersByRangeShaderAndStyle)
{
    // Traced against the range 10000..10000: a0 is kept, a1 (9999) and a2 (10001) are out of
    // range, and a3 has no shader. a4's shader has no style "missing", so a4 is dropped after its
    // style is asked.
    FakeRenderable a("a", journal,
                     {{10000, low, normal, Texture(0), 0.5f}, {9999, low, normal}, {10001, low, normal},
                      {10000, nullptr, normal}, {10000, high, Name::Create("missing")}});
    FakeRenderable b("b", journal, {{10000, high, depth, Texture(1)}});
    renderer.AddRenderable(&a, &region);
    renderer.AddRenderable(&b, &region);
    // Counts every pass the renderables report, 5 + 1, before any range, shader or style filter.
    EXPECT_EQ(renderer.GetNumPassesWithStyle(normal), 6);

    journal.lines.clear();
    GraphicsSceneRenderer::PassList list;
    // Both range ends are inclusive: 10000 is kept while 9999 and 10001 are not. A null sphere
    // turns off sphere culling.
    renderer.GatherPasses(list, normal, 10000, 10000, nullptr);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].renderable, &a);
    EXPECT_EQ(list[0].pass, 0);
    EXPECT_EQ(list[0].shader, low);
    // The style's index within its shader, not its Name: normal is 0 and depthStyle is 1.
    EXPECT_EQ(list[0].shaderStyle, 0u);
    EXPECT_EQ(list[0].texture, Texture(0));
    EXPECT_EQ(list[0].opacity, 0.5f);
    EXPECT_EQ(list[0].region, &region);
    EXPECT_EQ(list[0].sortOrder, 10000);
    // Without a sphere, the pass's sphere is left with radius 0.
    EXPECT_EQ(list[0].sphere.radius, 0.0f);
    EXPECT_EQ(list[1].renderable, &b);
    EXPECT_EQ(list[1].shaderStyle, 1u);
    // Only a0 and b0 are asked, because a4 is dropped at the style check before its texture is
    // asked for.
    EXPECT_EQ(journal.Count("texture"), 2u) << "only kept passes are asked for their texture";
    EXPECT_EQ(journal.Count("style a1"), 0u) << "an order out of range is asked nothing more";
    EXPECT_EQ(journal.Count("style a3"), 0u) << "nor is a pass without a shader";
    EXPECT_EQ(journal.Count("style a4"), 1u);
}

TEST_F(SceneRendererTest, ASphereKeepsTheRenderablesItMeetsAndMovesIntoTheirRegion)
{
    Region far(ABBox(Vec3(0, 0, 0), Vec3(100, 100, 100)));
    // The far region lies 50 units along x from the viewer's region, so its frame origin is (50,
    // 0, 0).
    far.SetOffsetFromWorld(IntVec3(50, 0, 0));
    renderer.AddRegionToScene(&far);
    FakeRenderable near("n", journal, {{1, low, normal}}, ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    FakeRenderable away("w", journal, {{1, low, normal}}, ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    renderer.AddRenderable(&near, &region);
    renderer.AddRenderable(&away, &far); // its box sits at x = 50 in the scene

    journal.lines.clear();
    const Sphere sphere(Vec3(3, 0, 0), 2.0f); // touches the near box's face at x = 1
    GraphicsSceneRenderer::PassList list;
    // A range of -1..20000 lets every order through, so only the sphere decides.
    renderer.GatherPasses(list, normal, -1, 20000, &sphere);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].renderable, &near);
    EXPECT_EQ(list[0].sphere.center, Vec3(3, 0, 0));
    // The far box spans x 49..51, which the sphere (x 1..5) misses, so that renderable is culled
    // before it is asked for passes.
    EXPECT_EQ(journal.Count("count w"), 0u);

    // Reaches x 48.5..49.5, which meets the far box at 49..51 but not the near box at -1..1.
    const Sphere atFar(Vec3(49, 0, 0), 0.5f);
    list.clear();
    renderer.GatherPasses(list, normal, -1, 20000, &atFar);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].renderable, &away);
    // The centre is moved into the region's own space: 49 - 50 = -1. The bounding box, by
    // contrast, is reported in scene space.
    EXPECT_EQ(list[0].sphere.center, Vec3(-1, 0, 0)) << "in the far region's space";
    EXPECT_EQ(list[0].sphere.radius, 0.5f);
    EXPECT_EQ(list[0].boundingBox.center, Vec3(50, 0, 0));
    EXPECT_EQ(list[0].regionToScene.origin, Vec3(50, 0, 0));
}

TEST_F(SceneRendererTest, ABoxThatIsNotFiniteIsLoggedInFiveLinesAndNotDrawn)
{
    FakeRenderable broken("x", journal, {{1, low, normal}}, ABBox(Vec3(0, kNaN, 0), Vec3(1, 1, 1)));
    FakeRenderable elsewhere("y", journal, {{1, low, normal}});
    Region unknown(ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    // Clears earlier messages, so that only those written by this AddRenderable remain.
    running.Engine().ClearMessages();
    renderer.AddRenderable(&broken, &region);
    const std::vector<TestSupport::TestEngine::Message> messages = running.Engine().Messages();
    // Four engine messages: a separator, an error naming the renderable's address, the region's
    // frame origin, and another separator. After them the renderer calls the renderable's LogInfo.
    ASSERT_EQ(messages.size(), 4u) << "the renderable writes the fifth";
    EXPECT_EQ(messages[0].text, "=======================================");
    EXPECT_EQ(messages[0].priority, LOG_ERROR);
    EXPECT_NE(messages[1].text.find("Invalid bounding box for renderable 0x"), std::string::npos);
    EXPECT_EQ(messages[2].text, "Region to scene coords: (0.000000, 0.000000, 0.000000)");
    EXPECT_EQ(messages[2].priority, LOG_INFO);
    EXPECT_EQ(messages[3].text, "=======================================");
    EXPECT_EQ(journal.Count("info x"), 1u);
    // The renderable with the broken box is logged and not kept.
    EXPECT_EQ(renderer.GetNumRenderables(), 0u);

    // A renderable of a region that was never added has no frame to be drawn with.
    renderer.AddRenderable(&elsewhere, &unknown);
    // A null renderable or a null region is refused as well, and the count stays 0.
    renderer.AddRenderable(nullptr, &region);
    renderer.AddRenderable(&elsewhere, nullptr);
    EXPECT_EQ(renderer.GetNumRenderables(), 0u);
}

TEST_F(SceneRendererTest, RegionsKeepTheirFirstFrameButAddTheirContentsWithTheOneGiven)
{
    Region other(ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    other.SetOffsetFromWorld(IntVec3(10, -4, 2));
    // Set after SetViewer; the expected origin shows that the viewer's offset as it stands now
    // enters the difference.
    region.SetOffsetFromWorld(IntVec3(1, 1, 1)); // the viewer's
    // Drops the contents that the fixture's own AddRegionToScene recorded.
    renderer.contents.clear();
    renderer.AddRegionToScene(&other);
    ASSERT_EQ(renderer.contents.size(), 1u);
    // The frame is the difference of the offsets: (10, -4, 2) - (1, 1, 1) = (9, -5, 1).
    EXPECT_EQ(renderer.GetRegionToSceneCoords(&other).origin, Vec3(9, -5, 1));

    // Adding the same region again, or a null one, adds no contents.
    renderer.AddRegionToScene(&other);
    renderer.AddRegionToScene(nullptr);
    EXPECT_EQ(renderer.contents.size(), 1u) << "already in the scene";

    const Coords moved = Coords::Translation({100, 0, 0});
    // The overload with an explicit frame adds the region's contents again with that frame, even
    // though the region is already in the scene.
    renderer.AddRegionToScene(&other, moved, nullptr);
    ASSERT_EQ(renderer.contents.size(), 2u);
    EXPECT_EQ(renderer.contents[1].regionToScene.origin, Vec3(100, 0, 0));
    EXPECT_EQ(renderer.GetRegionToSceneCoords(&other).origin, Vec3(9, -5, 1)) << "the first frame stays";
    EXPECT_FALSE(renderer.contents[1].transparency);

    // The view frustum reaches the region in its own space.
    Frustum view;
    view.planes.push_back(Plane{Vec3(1, 0, 0), 0.0f}); // x >= 0 in the scene
    TestSceneRenderer scene(journal);
    scene.SetViewer(&region, Camera(), Viewport(0, 0, 64, 48), view);
    // A transparency frustum seen from the viewer's region, so the region's contents are added
    // with a non-null transparency frustum.
    scene.SetTransparency(WorldFrustum(&region, view), 0.5f);
    scene.AddRegionToScene(&other, Coords::Translation({5, 0, 0}), nullptr);
    ASSERT_EQ(scene.contents.size(), 1u);
    EXPECT_TRUE(scene.contents[0].transparency);
    ASSERT_EQ(scene.contents[0].frustum.planes.size(), 1u);
    // With the frame translated by 5, scene x >= 0 becomes region x >= -5. The plane passes
    // through (-5, 0, 0), and (-4, 0, 0) lies on its positive side.
    EXPECT_NEAR(scene.contents[0].frustum.planes[0].GetDistance(Vec3(-5, 0, 0)), 0.0f, 1e-5f);
    EXPECT_GT(scene.contents[0].frustum.planes[0].GetDistance(Vec3(-4, 0, 0)), 0.0f);

    // A region never added has no frame but the identity.
    Region stranger(ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    EXPECT_EQ(renderer.GetRegionToSceneCoords(&stranger).origin, Vec3(0, 0, 0));
}

TEST_F(SceneRendererTest, LightsFlagsAndTransparency)
{
    struct LightCase {
        Color colour;
        bool kept;
    };
    // Black is dropped whatever its alpha; any nonzero colour component keeps the light, even a
    // negative one.
    const LightCase lights[] = {
        {Color(0, 0, 0, 1), false},  {Color(0, 0, 0, 0), false},  {Color(0, 0, 0.01f, 1), true},
        {Color(-1, 0, 0, 1), true},  {Color(1, 1, 1, 1), true},
    };
    for (const LightCase& test : lights) {
        GraphicsLight light;
        light.SetColor(test.colour);
        const std::size_t before = renderer.GetLights().size();
        renderer.AddLight(light);
        EXPECT_EQ(renderer.GetLights().size(), before + (test.kept ? 1 : 0));
    }

    // Seven low bits are set by default, and the bounding-box bit is not among them.
    EXPECT_EQ(renderer.GetRenderFlags(), 127u);
    EXPECT_FALSE(renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_BOUNDING_BOXES));
    renderer.EnableBoundingBoxes(true);
    renderer.EnableWater(false);
    EXPECT_TRUE(renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_BOUNDING_BOXES));
    EXPECT_FALSE(renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_WATER));
    renderer.EnableBoundingBoxes(false);
    // 127 minus the water bit gives 63, so water is the bit worth 64; bounding boxes are back off.
    EXPECT_EQ(renderer.GetRenderFlags(), 63u);
    // A mask of two flags, both of which are set here.
    EXPECT_TRUE(renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_WATER | GraphicsSceneRenderer::RENDER_MESHES));

    // A default WorldFrustum has no region, so transparency stays off, though the amount is still
    // stored.
    renderer.SetTransparency(WorldFrustum(), 0.3f);
    EXPECT_FALSE(renderer.IsTransparencyEnabled()) << "a frustum seen from nowhere";
    EXPECT_EQ(renderer.GetTransparencyAmount(), 0.3f);
    renderer.SetTransparency(WorldFrustum(&region, Frustum()), 0.6f);
    EXPECT_TRUE(renderer.IsTransparencyEnabled());
    EXPECT_EQ(renderer.GetTransparencyAmount(), 0.6f);
}

TEST_F(SceneRendererTest, ViewSpaceExtentsHoldEveryRenderableWithPasses)
{
    Vec3 min, max;
    // With nothing added, the extents are inverted infinities, so the first box fills both
    // corners.
    renderer.GetViewSpaceExtents(min, max);
    EXPECT_EQ(min, Vec3(Infinity, Infinity, Infinity));
    EXPECT_EQ(max, Vec3(-Infinity, -Infinity, -Infinity));

    // The camera at (0, 0, -10) turned a quarter about y: view x is world -z, view z is world x.
    Camera camera;
    // The first three vectors are the axes and the last is the origin, as the comment above
    // traces.
    camera.SetCoords(Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, -10)));
    Region other(ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    other.SetOffsetFromWorld(IntVec3(0, 0, 4));
    TestSceneRenderer scene(journal);
    scene.SetViewer(&region, camera, Viewport(0, 0, 64, 48), Frustum());
    scene.AddRegionToScene(&region);
    scene.AddRegionToScene(&other);
    FakeRenderable here("h", journal, {{1, low, normal}}, ABBox(Vec3(1, 0, 0), Vec3(1, 2, 3)));
    FakeRenderable there("t", journal, {{1, low, normal}}, ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    // It has no passes, so its far box must stay out of the extents; otherwise max would reach
    // about 100.
    FakeRenderable none("n", journal, {}, ABBox(Vec3(100, 100, 100), Vec3(1, 1, 1)));
    scene.AddRenderable(&here, &region);
    scene.AddRenderable(&there, &other);
    scene.AddRenderable(&none, &region);
    scene.GetViewSpaceExtents(min, max);
    // here: centre (1, 0, 0) -> view (-10, 0, 1), half extents (3, 2, 1); there: centre
    // (0, 0, 4) -> view (-14, 0, 0), half extents (1, 1, 1).
    EXPECT_LT((min - Vec3(-15, -2, -1)).Length(), 1e-4f);
    EXPECT_LT((max - Vec3(-7, 2, 2)).Length(), 1e-4f);
}

// A generated mesh drawn through the renderer and the back end lands where the camera projects it.
class MeshRenderable : public GraphicsRenderable {
public:
    // Keeps a reference to the mesh, so the mesh must outlive this renderable.
    MeshRenderable(const GraphicsMesh& mesh, const Coords& objectToWorld)
        : mesh_(mesh), objectToWorld_(objectToWorld)
    {
    }
    int GetNumRenderPasses(const Name&, RenderGenerationId) override { return 1; }
    ABBox GetRenderPassBoundingBox() override
    {
        // Moves only the centre into world space; the extents are the mesh's own.
        return ABBox(objectToWorld_.TransformPoint(mesh_.GetBoundingBox().center), mesh_.GetBoundingBox().extents);
    }
    int GetRenderPassSortOrder(int, const Name&, RenderGenerationId) override { return 0; }
    GraphicsShader2* GetShader2(int, const Name&) override { return mesh_.GetMaterial(0).shader; }
    // Returns the style being rendered, so the pass uses whichever style RenderStyle was called
    // with.
    const Name& GetShaderStyle(int, const Name& style, RenderGenerationId) override { return style; }
    const GraphicsTexture* GetTexture(int, const Name&) override { return nullptr; }
    void RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override
    {
        RenderDevice& device = *canvas.GetRenderDevice();
        MeshRenderInfo info;
        mesh_.GetMeshRenderInfo(info);
        // The object's frame goes into the world and then through the region's frame into the
        // scene; the renderer's world-to-screen matrix is then applied to the result.
        const Coords objectToScene = pass.regionToScene * objectToWorld_;
        // Parameters are set between this Begin and the draw, and the End below closes this Begin.
        pass.shader->Begin();
        pass.shader->SetFloat4x4(Name::Create("objectToScreenMatrix"), 0,
                                 renderer.GetWorldToScreenMatrix() * Mat4::FromCoords(objectToScene));
        mesh_.SetShaderParameters(pass.shader, 0);
        pass.shader->Render(mesh_.GetFileName().c_str());
        device.SetIndexBuffer(info.indexBuffer);
        device.SetVertexBuffer(0, info.vertexBuffer, 0, info.vertexStride);
        device.SetVertexDeclaration(info.vertexDeclaration);
        // One indexed triangle list that starts at vertex and index 0 and covers all of the mesh's
        // faces.
        device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, info.numVertices, info.numFaces, 0);
        pass.shader->End();
    }
    void LogInfo() override {}

private:
    const GraphicsMesh& mesh_;
    Coords objectToWorld_;
};

// Sets no per-run parameters, so each run uses only the state that RenderPass sets.
class DrawingRenderer : public GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GraphicsCanvas&, GraphicsShader2*) override {}
};

TEST(SceneRendererDrawing, AMeshSeenThroughACameraCoversThePixelsItProjectsTo)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    RunningEngine running({{"Meshes/Square.msh", TestSupport::MakeSquareMesh().Build()},
                           {"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}});
    const GraphicsMesh* mesh = running.Graphics().LoadMesh("Meshes/Square.msh");
    mesh->EnsureAvailable();
    ASSERT_EQ(mesh->GetInitResult(), Resource::INIT_SUCCESS);
    mesh->GetMaterial(0).shader->EnsureAvailable();

    // Off centre and turned, so that a mirrored or shifted projection shows.
    const Coords objectToWorld = Coords::Translation({0.75f, 0.25f, 1.0f}) * Coords::Rotation({0, 0, 1}, 0.3f);
    Camera camera;
    // The camera sits 4 units back along z with the identity orientation.
    camera.SetCoords(Coords::Translation({0, 0, -4}));
    const Viewport viewport(0, 0, kWidth, kHeight);
    Region region(ABBox(Vec3(0, 0, 0), Vec3(100, 100, 100)));
    DrawingRenderer renderer;
    // The view frustum comes from the camera and viewport, so culling matches the projection used
    // below.
    renderer.SetViewer(&region, camera, viewport, camera.GetFrustum(viewport));
    renderer.AddRegionToScene(&region);
    MeshRenderable renderable(*mesh, objectToWorld);
    renderer.AddRenderable(&renderable, &region);

    RenderDevice& device = running.Device();
    ASSERT_TRUE(device.BeginFrame());
    device.SetViewport(viewport);
    device.SetClearColor(Color(0, 0, 0, 1));
    // Clears to black, so uncovered pixels keep the background value.
    device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    renderer.RenderStyle(*running.Graphics().GetCanvas(), Name::Create("normal"));
    device.EndFrame();
    std::vector<Pixel> frame(kWidth * kHeight);
    ASSERT_TRUE(TestSupport::ReadFrame(device, frame.data(), kWidth, kHeight));

    // Points of the square well inside and well outside it, projected by the camera.
    const auto pixelAt = [&](const Vec3& local) {
        const Vec2 p = camera.Project(objectToWorld.TransformPoint(local), viewport);
        const int x = static_cast<int>(std::floor(p.x));
        const int y = static_cast<int>(std::floor(p.y));
        EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << x << "," << y;
        return frame[std::clamp(y, 0, kHeight - 1) * kWidth + std::clamp(x, 0, kWidth - 1)];
    };
    // Points inside the square and points outside it are expected to read different values, so a
    // shifted or mirrored projection fails on at least one of them.
    for (const Vec3 inside : {Vec3(0, 0, 0), Vec3(0.8f, 0.8f, 0), Vec3(-0.8f, 0.7f, 0), Vec3(0.7f, -0.8f, 0)})
        EXPECT_EQ(pixelAt(inside), 0xFFFF0000u) << inside.x << "," << inside.y;
    for (const Vec3 outside : {Vec3(1.4f, 0, 0), Vec3(-1.4f, 0.2f, 0), Vec3(0, 1.4f, 0), Vec3(0.3f, -1.4f, 0)})
        EXPECT_EQ(pixelAt(outside), 0xFF000000u) << outside.x << "," << outside.y;
    // The square's single indexed draw counts as two faces.
    EXPECT_EQ(device.GetNumFacesRendered(), 2);
    running.Graphics().UnloadMesh(mesh);
}

} // namespace
} // namespace GAME
