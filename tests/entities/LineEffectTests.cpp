// Line effects on the software back end: which points of a polyline are drawn, the ribbon's
// vertices read back from the canvas's buffer under a fixed camera (positions, texture
// coordinates, clamped colour bytes, the taper), sides that cannot be found, time and pausing,
// and the bounding box.
#include "entities/effects/LineEffect.h"

#include "core/objects/ObjectManager.h"
#include "entities/effects/TexturedVertex.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/DynamicVertices.h"
#include "support/RunningEngine.h"
#include "support/TextureFiles.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace GAME {
namespace {

// Each test's engine gets a file at this path and one at kShader. The last test also expects a
// LineEffect made by name to report these two names, so changing either one here changes what that
// test expects.
constexpr const char* kTexture = "Sandbox/Danvel/LightningTESTA.tex";
constexpr const char* kShader = "Shaders/Effects/TrailAdditive.ssh";

// A kind of its own: the test fills the polylines and sets what the kinds set.
class TestLine : public LineEffect {
public:
    using LineEffect::Lines;
    using LineEffect::SetBounds;
    using LineEffect::SetCameraFacingOff;
    using LineEffect::SetColour;
    using LineEffect::SetStartPoint;
    using LineEffect::SetTaperCount;
    using LineEffect::SetTextureStretch;
    using LineEffect::SetWidth;

    // The pass index is ignored, so every pass gets the test's own fade. The fade test shows it
    // scaling all four colour channels.
    float GetFadeMultiplier(int) const override { return fade; }

    // At 1, the colours in the other tests come through unscaled, so their expected bytes still
    // hold.
    float fade = 1.0f;
};

// Looks along the frame's z axis; sets no parameters of its own.
class FixedCameraRenderer : public GraphicsSceneRenderer {
public:
    // The camera is the only state. Each Draw builds a new renderer, so no view carries over from
    // one draw to the next.
    explicit FixedCameraRenderer(const Coords& view) { camera_.SetCoords(view); }
    const Camera& GetCamera() const override { return camera_; }
    void SetPassShaderParameters(GraphicsCanvas&, GraphicsShader2*) override {}

private:
    Camera camera_;
};

// Points along x.
std::vector<Vec3> Straight(int count, float spacing = 1.0f)
{
    // Point i lies at i × spacing on x, so Straight(3) gives (0,0,0), (1,0,0) and (2,0,0), and
    // Straight(0) is empty. The tests read the drawn positions back as these x values.
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(static_cast<float>(i) * spacing, 0.0f, 0.0f);
    return points;
}

// The colour bytes as they lie in memory.
struct Bytes {
    // The fields are declared in memory order. ColourBytes copies the four bytes straight into
    // them, so the expectations can read each channel by name.
    std::uint8_t blue, green, red, alpha;
};

Bytes ColourBytes(const TexturedVertex& vertex)
{
    Bytes bytes{};
    // Exactly four bytes are copied, one for each one-byte field of Bytes.
    std::memcpy(&bytes, &vertex.colour, 4);
    return bytes;
}

class LineEffectTest : public ::testing::Test {
protected:
    // Each entity a test made is destroyed unless it is already queued for deletion, so none is
    // destroyed twice. The pending list is then flushed with no limit. This body runs before
    // members are destroyed, so the engine in `running` is still alive here.
    ~LineEffectTest() override
    {
        for (Entity* entity : made) {
            if (!Objects().IsObjectOnDeletedList(entity))
                Objects().DestroyObjectEx(entity, __FILE__, __LINE__);
        }
        Objects().DestroyPendingObjects(UINT_MAX);
    }

    static ObjectManager& Objects() { return *ObjectManager::Get(); }

    // Every line starts registered and listed in `made` for the destructor. It draws its whole
    // polyline (top 1, bottom 0), and its shader and texture for the default name are loaded, so a
    // draw needs only points.
    TestLine* Make()
    {
        auto* line = new TestLine;
        line->SetObjectId(Objects().CreateObjectID());
        Objects().RegisterObject(line);
        made.push_back(line);
        line->SetTopBottomPercent(1.0f, 0.0f);
        line->GetShader2(0, Name())->EnsureAvailable();
        line->GetTexture(0, Name())->EnsureAvailable();
        return line;
    }
    // Draws under a camera looking along `view`'s z axis; the calls of that draw stay recorded.
    void Draw(TestLine& line, const Coords& view = Coords())
    {
        // Clearing first leaves only this draw's calls for Draws(), Vertices() and the call counts
        // the tests read.
        running.Control().ClearCalls();
        FixedCameraRenderer renderer(view);
        RenderablePass pass;
        pass.renderable = &line;
        line.RenderPass(pass, Name::Create("normal"), *running.Graphics().GetCanvas(), renderer);
    }
    // The tests read argument 2 as two per drawn point and argument 3 as two per segment. For
    // example, five drawn points give 10 and 8.
    std::vector<SoftRenderCall> Draws() { return running.Control().GetCalls("DrawDynamic"); }
    // What the last ribbon left in the canvas's vertex buffer.
    std::vector<TexturedVertex> Vertices(unsigned int count)
    {
        return TestSupport::ReadDynamicVertices<TexturedVertex>(*running.Graphics().GetCanvas(), count);
    }

    // This is built anew for each test: a texture file at kTexture holding one 4 by 4 solid DDS,
    // and the basic shader written for every generation at kShader.
    TestSupport::RunningEngine running{
        {{kTexture, TestSupport::MakeTextureFile(15, {TestSupport::MakeSolidDds(4, 4, 0xFFFFFFFFu)})},
         {kShader, Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}}};
    // Holds the entities made by Make, or added by hand as in the last test, for the destructor to
    // destroy.
    std::vector<Entity*> made;
};

TEST_F(LineEffectTest, DrawsOnlyPolylinesWhoseDrawnPartHasTwoPoints)
{
    struct Case {
        const char* name;
        int points;
        float top, bottom;
        int drawnPoints; // 0: no draw
    };
    // The drawn part is the share of the polyline between bottom and top. With 10 points, 0.75 and
    // 0.25 leave 5 points, while 0.15 and 0 leave one point, which is not drawn. Values of 3 and
    // -2 are held to the whole polyline's 10 points, and a bottom above the top draws nothing.
    const Case cases[] = {
        {"one point", 1, 1.0f, 0.0f, 0},
        {"no points", 0, 1.0f, 0.0f, 0},
        {"both percentages 0", 10, 0.0f, 0.0f, 0},
        {"one point drawn", 10, 0.15f, 0.0f, 0},
        {"two points", 2, 1.0f, 0.0f, 2},
        {"bottom above top", 10, 0.2f, 0.8f, 0},
        {"the middle", 10, 0.75f, 0.25f, 5},
        {"percentages beyond the polyline", 10, 3.0f, -2.0f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLine* line = Make();
        line->Lines().assign(1, Straight(c.points));
        line->SetTopBottomPercent(c.top, c.bottom);
        Draw(*line);
        const std::vector<SoftRenderCall> draws = Draws();
        if (c.drawnPoints == 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        // A drawn polyline is one draw, with two vertices per point and two per segment.
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].Int(2), 2 * c.drawnPoints);
        EXPECT_EQ(draws[0].Int(3), 2 * (c.drawnPoints - 1));
    }
}

TEST_F(LineEffectTest, ALongPolylineDrawsItsFirst501PointsFromTheBottom)
{
    TestLine* line = Make();
    line->Lines().assign(1, Straight(1000));
    // The same line is drawn twice. Draw clears the recorded calls, so each pass sees only its own
    // lock and draw.
    for (const float bottom : {0.0f, 0.2f}) {
        SCOPED_TRACE(bottom);
        line->SetTopBottomPercent(1.0f, bottom);
        Draw(*line);
        // The lock is 1002 × 24, where 1002 is the vertex count of 501 points, although the
        // percentages cover 1000 or 800 points.
        const std::vector<SoftRenderCall> locks = running.Control().GetCalls("LockDynamicVertexBuffer");
        ASSERT_EQ(locks.size(), 1u);
        EXPECT_EQ(locks[0].Int(1), 1002 * 24);
        const std::vector<SoftRenderCall> draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].Int(2), 1002);
        EXPECT_EQ(draws[0].Int(3), 1000);
        const std::vector<TexturedVertex> vertices = Vertices(1002);
        // The drawn part starts at bottom × 1000 points. With bottom 0.2, the first vertex is at x
        // = 200 and the last at 700, so at most 501 points are drawn from the bottom up.
        const float first = bottom * 1000.0f;
        EXPECT_EQ(vertices[0].position.x, first);
        EXPECT_EQ(vertices[1001].position.x, first + 500.0f);
    }
}

TEST_F(LineEffectTest, EachPolylineIsDrawnOnItsOwn)
{
    TestLine* line = Make();
    // The one-point polyline in the middle is skipped. The 3- and 4-point polylines give 6 and 8
    // vertices in two draws, and the vertex declaration is set once per draw.
    line->Lines() = {Straight(3), Straight(1), Straight(4)};
    Draw(*line);
    const std::vector<SoftRenderCall> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].Int(2), 6);
    EXPECT_EQ(draws[1].Int(2), 8);
    EXPECT_EQ(running.Control().CountCalls("SetVertexDeclaration"), 2u);
}

// A camera looking down -y: a polyline along x gets its sides along z.
Coords LookingDown()
{
    // The third axis, (0, -1, 0), is the view direction, and the camera sits 50 up y. A ribbon
    // along x seen from there spreads its sides along z.
    return Coords(Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0), Vec3(0, 50, 0));
}

TEST_F(LineEffectTest, VerticesUnderAFixedCamera)
{
    TestLine* line = Make();
    // Points at 0, 1 and 3 on x, moved by the start point (10, 2, 0), give x values of 10, 11 and
    // 13 at y 2. Width 2 puts the sides at z -1 and 1. Texture stretch 2 halves the length for u,
    // giving 0, 0.5 and 1.5, and v is 0 on one side and 1 on the other.
    line->Lines().assign(1, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(3, 0, 0)});
    line->SetStartPoint(WorldVec3(nullptr, Vec3(10, 2, 0)));
    line->SetWidth(2.0f);
    line->SetTextureStretch(2.0f);
    // Channels become bytes by scaling by 255 and truncating: 0.5 gives 127, 0.25 gives 63, and
    // both 1 and the alpha of 2 give 255.
    line->SetColour(1.0f, 0.5f, 0.25f, 2.0f);
    Draw(*line, LookingDown());
    ASSERT_EQ(Draws().size(), 1u);

    const std::vector<TexturedVertex> vertices = Vertices(6);
    const float xs[3] = {10.0f, 11.0f, 13.0f};
    const float us[3] = {0.0f, 0.5f, 1.5f};
    for (int point = 0; point < 3; ++point) {
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(testing::Message() << "point " << point << " side " << side);
            const TexturedVertex& v = vertices[static_cast<std::size_t>(2 * point + side)];
            EXPECT_EQ(v.position.x, xs[point]);
            EXPECT_EQ(v.position.y, 2.0f);
            EXPECT_EQ(v.position.z, side == 0 ? -1.0f : 1.0f);
            EXPECT_EQ(v.u, us[point]);
            EXPECT_EQ(v.v, static_cast<float>(side));
            // Blue, green, red, alpha; an alpha of 2 stays at 255 instead of wrapping.
            const Bytes bytes = ColourBytes(v);
            EXPECT_EQ(bytes.blue, 63);
            EXPECT_EQ(bytes.green, 127);
            EXPECT_EQ(bytes.red, 255);
            EXPECT_EQ(bytes.alpha, 255);
        }
    }
}

TEST_F(LineEffectTest, TheFadeMultiplierScalesEveryChannel)
{
    TestLine* line = Make();
    line->Lines().assign(1, Straight(2));
    line->SetColour(1.0f, 0.5f, 0.0f, 1.0f);
    // A fade of 0.5 halves every channel before conversion: red 1 gives 127, green 0.5 gives 63
    // (0.25 × 255 = 63.75), blue stays 0 and alpha 1 gives 127. Only the first vertex is read.
    line->fade = 0.5f;
    Draw(*line);
    const Bytes bytes = ColourBytes(Vertices(1)[0]);
    EXPECT_EQ(bytes.red, 127);
    EXPECT_EQ(bytes.green, 63);
    EXPECT_EQ(bytes.blue, 0);
    EXPECT_EQ(bytes.alpha, 127);
}

TEST_F(LineEffectTest, TheTaperDimsAndNarrowsTheEndsOfTheDrawnPart)
{
    struct Case {
        int taper;
        // These are the brightness values of the ten drawn points. With a taper of n, the k-th
        // point from either end (counting k from 1) gets k / n until that reaches 1. So a taper of
        // 5 gives 0.2 to 0.8 and then 1, and a taper of 1 changes nothing.
        float brightness[10];
    };
    const Case cases[] = {
        {1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {2, {0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f}},
        {5, {0.2f, 0.4f, 0.6f, 0.8f, 1, 1, 0.8f, 0.6f, 0.4f, 0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taper);
        TestLine* line = Make();
        // Twenty points with the middle ten drawn: the taper counts from the drawn part's ends.
        line->Lines().assign(1, Straight(20));
        // The drawn part is points 5 to 14 of 20, so the first drawn vertex is at x = 5, and the
        // taper counts from there.
        line->SetTopBottomPercent(0.75f, 0.25f);
        line->SetTaperCount(c.taper);
        line->SetWidth(2.0f);
        Draw(*line, LookingDown());
        ASSERT_EQ(Draws().size(), 1u);
        const std::vector<TexturedVertex> vertices = Vertices(20);
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            const TexturedVertex& low = vertices[static_cast<std::size_t>(2 * i)];
            const TexturedVertex& high = vertices[static_cast<std::size_t>(2 * i + 1)];
            EXPECT_EQ(low.position.x, static_cast<float>(i + 5));
            // Brightness scales the distance between the two sides, and the same brightness scales
            // alpha and red.
            EXPECT_NEAR(high.position.z - low.position.z, 2.0f * c.brightness[i], 1e-5f) << "half width × 2";
            EXPECT_NEAR(ColourBytes(low).alpha, 255.0f * c.brightness[i], 1.0f);
            EXPECT_NEAR(ColourBytes(high).red, 255.0f * c.brightness[i], 1.0f);
        }
    }
}

TEST_F(LineEffectTest, SidesThatCannotBeFoundAreBorrowedOrTheLineIsSkipped)
{
    // The camera looks down -y, so a step along y has no side.
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        bool cameraFacingOff;
        bool drawn;
    };
    // Sides come from steps across the view. A point whose step runs along y, or that repeats its
    // neighbour, is expected to take a neighbour's side, and a polyline with no step across the
    // view at all is skipped. The two cases with camera facing off check which polylines are still
    // drawn without it.
    const Case cases[] = {
        {"a step along the view in the middle", {{0, 0, 0}, {1, 0, 0}, {1, -2, 0}, {2, -2, 0}}, false, true},
        {"the first step along the view", {{0, 0, 0}, {0, -1, 0}, {1, -1, 0}}, false, true},
        {"the last step along the view", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, false, true},
        {"a repeated point", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, false, true},
        {"every point the same", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, false, false},
        {"only along the view", {{0, 0, 0}, {0, 1, 0}, {0, 3, 0}}, false, false},
        {"one side, across the view", {{0, 0, 0}, {0, -1, 0}, {1, -1, 0}}, true, true},
        {"one side, ends along the view", {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLine* line = Make();
        line->Lines().assign(1, c.points);
        line->SetCameraFacingOff(c.cameraFacingOff);
        Draw(*line, LookingDown());
        const std::vector<SoftRenderCall> draws = Draws();
        ASSERT_EQ(draws.size(), c.drawn ? 1u : 0u);
        if (!c.drawn)
            continue;
        // Two vertices are read per point of the whole polyline, since Make leaves top at 1 and
        // bottom at 0. With the width left unset, the sides are expected to be 1 apart.
        const std::vector<TexturedVertex> vertices = Vertices(static_cast<unsigned int>(2 * c.points.size()));
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            SCOPED_TRACE(i);
            const Vec3 low = vertices[2 * i].position;
            const Vec3 high = vertices[2 * i + 1].position;
            // Finiteness is checked first, so a non-finite side stops the case before the length
            // and centre checks.
            ASSERT_TRUE(low.IsFinite() && high.IsFinite());
            // Every side found here runs along z: the ribbon keeps its width at every point.
            EXPECT_NEAR((high - low).Length(), 1.0f, 1e-5f);
            // The two sides are centred on the point: their mean x is the point's own x.
            EXPECT_NEAR((high + low).x * 0.5f, c.points[i].x, 1e-5f);
        }
    }
}

TEST_F(LineEffectTest, TimeRunsUnlessPausedAndStopsAtTheTarget)
{
    TestLine* line = Make();
    // Update adds its argument to the time unless the line is paused. Pausing keeps the time, and
    // unpausing resumes from it.
    line->Update(100);
    EXPECT_EQ(line->GetTime(), 100);
    line->SetPause(true);
    line->Update(100);
    EXPECT_EQ(line->GetTime(), 100);
    line->SetPause(false);
    line->Update(50);
    EXPECT_EQ(line->GetTime(), 150);

    // Asked to stop at its target: not while the top is short of it, then on the next update.
    line->SetTopBottomPercent(0.5f, 0.0f);
    line->DoSetPauseAtTarget();
    // With top at 0.5 the target is not reached, so the update runs and the time goes to 200.
    line->Update(50);
    EXPECT_FALSE(line->IsPaused());
    EXPECT_EQ(line->GetTime(), 200);
    line->SetTopBottomPercent(1.0f, 0.0f);
    // Top at 1 reaches the target. This update still adds its 50, making 250, and then pauses, so
    // the next update adds nothing.
    line->Update(50);
    EXPECT_TRUE(line->IsPaused());
    EXPECT_TRUE(line->IsPausedAtTarget());
    line->Update(50);
    EXPECT_EQ(line->GetTime(), 250);
}

TEST_F(LineEffectTest, TheBoxIsCentredOnTheEntityOrTheStartPointAndSpansTheBounds)
{
    // This region holds the start point and the coordinates, and the world is unloaded at the end
    // of the test.
    Region* region = TestSupport::AddTestRegion(running.Engine().MakeWorld(), "levels/line.lvl", IntVec3(0, 0, 0));
    TestLine* line = Make();
    line->SetStartPoint(WorldVec3(region, Vec3(4, 5, 6)));

    // Bounds not set yet: an empty box, not an infinite one.
    line->UpdateBoundingBox();
    // The box is given as centre and half size: here, the start point with no extent.
    EXPECT_EQ(line->GetRegionBoundingBox(), ABBox(Vec3(4, 5, 6), Vec3()));

    line->SetBounds(Vec3(-1, -2, -3), Vec3(3, 2, 1));
    line->UpdateBoundingBox();
    // Bounds from (-1, -2, -3) to (3, 2, 1) span 4 on every axis, giving a half size of 2. The
    // centre stays on the start point, not on the bounds' own centre of (1, 0, -1).
    EXPECT_EQ(line->GetRegionBoundingBox(), ABBox(Vec3(4, 5, 6), Vec3(2, 2, 2)));
    EXPECT_EQ(line->GetRenderPassBoundingBox(), line->GetRegionBoundingBox());

    line->SetCoords(WorldCoords(region, Coords::Translation(Vec3(20, 1, 20))));
    line->UpdateBoundingBox();
    // Once the entity has coordinates, the centre follows them to (20, 1, 20), with the same half
    // size.
    EXPECT_EQ(line->GetRegionBoundingBox(), ABBox(Vec3(20, 1, 20), Vec3(2, 2, 2)));
    // The coordinates are cleared before the world is unloaded, so the entity holds no coordinates
    // in the region as it goes.
    line->SetCoords(WorldCoords());
    running.Engine().GetWorld()->Unload();
}

TEST_F(LineEffectTest, AFreshEffectDrawsNothingAndCollidesWithNothing)
{
    ObjectManager& objects = Objects();
    // The line is made by class name, so the defaults checked are those of a LineEffect itself,
    // not of the test kind.
    Object* object = Entity::classInfo.CreateByName("LineEffect");
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->IsA(LineEffect::classInfo));
    auto* line = static_cast<LineEffect*>(object);
    line->SetObjectId(objects.CreateObjectID());
    objects.RegisterObject(line);
    // It is listed in `made` so the fixture destroys it like the others.
    made.push_back(line);
    EXPECT_EQ(line->GetTextureName(), kTexture);
    EXPECT_EQ(line->GetShaderName(), kShader);
    EXPECT_FALSE(line->CanCollide(line));
    EXPECT_EQ(line->GetRenderPassSortOrder(0, Name(), static_cast<RenderGenerationId>(0)), 1000);
}

} // namespace
} // namespace GAME
