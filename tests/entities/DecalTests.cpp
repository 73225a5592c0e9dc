// Decals: their opacity over their life, removal at the end of the fade, the square of faces they
// lay on flat ground and the picture of it.
#include "entities/effects/Decal.h"

#include "core/objects/ObjectManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/DynamicVertices.h"
#include "support/LitScene.h"
#include "support/RunningEngine.h"
#include "support/SceneFrame.h"
#include "support/TextureFiles.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Tools::ShaderFileWriter;

// Opacity 0.8, fading out from 1 s to 3 s, size 2.
constexpr const char* kFading = "records/fx/fading.dbr";
// Fading out and gone at the same moment, 2 s.
constexpr const char* kFlash = "records/fx/flash.dbr";
// Both fade times 0: it stays.
constexpr const char* kLasting = "records/fx/lasting.dbr";
// An opacity past 1.
constexpr const char* kBright = "records/fx/bright.dbr";

// A 4 by 4 texture of four 2 by 2 quadrants: red, green (top row), blue, yellow (bottom row).
constexpr Pixel kQuadrants[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};

// Fills the 16 pixels row by row and picks each pixel's quadrant as (y / 2) * 2 + x / 2. For
// example, x 3, y 1 gives 1 (green) and x 1, y 2 gives 2 (blue). This puts red and green in the
// top two rows and blue and yellow in the bottom two, as the comment on kQuadrants says.
std::string QuadrantTexture()
{
    std::vector<Pixel> pixels(16);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            pixels[std::size_t(y * 4 + x)] = kQuadrants[(y / 2) * 2 + x / 2];
    }
    return TestSupport::MakeTextureFile(15, {TestSupport::MakeDds(4, 4, pixels)});
}

std::string Database()
{
    Tools::DatabaseBuilder builder;
    // Gives every record the same class, texture and shader, and returns the record so each caller
    // can chain on only the fields that make it differ; kFlash and kBright leave the rest to the
    // Decal's own defaults.
    const auto decal = [&](const char* name) -> Tools::DatabaseBuilder::Record& {
        return builder.AddRecord(name)
            .String("Class", {"Decal"})
            .String("texture", {"Textures/decal.tex"})
            .String("shader", {"Shaders/Decal.ssh"});
    };
    decal(kFading).Float("size", {2.0f}).Float("opacity", {0.8f}).Float("beginFadeSeconds", {1.0f}).Float(
        "endFadeSeconds", {3.0f});
    decal(kFlash).Float("beginFadeSeconds", {2.0f}).Float("endFadeSeconds", {2.0f});
    decal(kLasting).Float("opacity", {0.6f}).Float("beginFadeSeconds", {0.0f}).Float("endFadeSeconds", {0.0f});
    decal(kBright).Float("opacity", {2.0f});
    return builder.Build();
}

// The constructor gives every test a region whose level has a 32 by 32 space, and the destructor
// tears down whatever decals the test made that still exist.
class DecalTest : public ::testing::Test {
protected:
    DecalTest()
    {
        // The database and every other file the tests read are served from the in-memory set given
        // to running below; running is declared first, so it is built before this body runs.
        running.Engine().LoadDatabase("database.arz");
        region = TestSupport::AddTestRegion(running.Engine().MakeWorld(), "levels/decals.lvl", IntVec3());
        auto level = std::make_unique<Level>(region);
        level->NewSpace(Vec2(32, 32));
        region->SetLevel(std::move(level));
        // Runs the level's post-load step, so the region is complete before any test adds an
        // entity to it.
        region->GetLevelPtr()->PostLoad(false);
    }
    ~DecalTest() override
    {
        // A decal that finished its fade has already removed itself and gone onto the deleted
        // list, and its id may no longer lead to it. Skipping those entries means each object is
        // destroyed at most once.
        for (const auto& [id, decal] : made) {
            if (Objects().GetObjectById(id) != decal || Objects().IsObjectOnDeletedList(decal))
                continue;
            running.Engine().GetWorld()->RemoveEntity(decal);
            Objects().DestroyObjectEx(decal, __FILE__, __LINE__);
        }
        // Flushes the deleted list with no limit before the world unloads, so nothing queued
        // outlives the region it was in.
        Objects().DestroyPendingObjects(UINT_MAX);
        running.Engine().GetWorld()->Unload();
    }

    static ObjectManager& Objects() { return *ObjectManager::Get(); }

    // Creates the decal from its record and adds it to the world at (3, 0, 5) unless told
    // otherwise. It then makes its first texture and shader for the "normal" style available, so a
    // later draw has them loaded.
    Decal* Place(const char* record, const Coords& at = Coords::Translation(Vec3(3, 0, 5)))
    {
        auto* decal = Objects().CreateObjectFromFile<Decal>(record);
        // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_NE(decal, nullptr) << record;
        if (decal == nullptr)
            return nullptr;
        // Recorded before AddEntity, so the destructor still finds the decal if adding it fails.
        made.emplace_back(decal->GetObjectId(), decal);
        EXPECT_TRUE(running.Engine().GetWorld()->AddEntity(decal, WorldCoords(region, at), false));
        const Name style = Name::Create("normal");
        if (const GraphicsTexture* texture = decal->GetTexture(0, style))
            texture->EnsureAvailable();
        if (GraphicsShader2* shader = decal->GetShader2(0, style))
            shader->EnsureAvailable();
        return decal;
    }

    // Drops the calls recorded so far, so a test reading DrawDynamic afterwards sees only this
    // pass, then renders the decal alone through a plain renderer.
    void Draw(Decal& decal)
    {
        running.Control().ClearCalls();
        TestSupport::PlainSceneRenderer renderer;
        RenderablePass pass;
        pass.renderable = &decal;
        decal.RenderPass(pass, Name::Create("normal"), *running.Graphics().GetCanvas(), renderer);
    }
    // Reads back the first count vertices the canvas's dynamic buffer received from the last draw.
    std::vector<TexturedVertex> Vertices(unsigned int count)
    {
        return TestSupport::ReadDynamicVertices<TexturedVertex>(*running.Graphics().GetCanvas(), count);
    }

    // The engine's files live in memory: the database built above, the quadrant texture and two
    // shaders. Decal records name the overlay one; the basic one draws the ground in the picture
    // test. The engine runs at 160 by 120.
    TestSupport::RunningEngine running{
        {{"database.arz", Database()},
         {"Textures/decal.tex", QuadrantTexture()},
         {"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
         {"Shaders/Decal.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeOverlayShader())}},
        TestSupport::RunningEngine::Setup::Sized(160, 120)};
    Region* region = nullptr;
    // Each entry keeps the id next to the pointer, so the destructor can tell whether the id still
    // leads to that same object.
    std::vector<std::pair<unsigned int, Decal*>> made;
};

// Each row's decal lives through the ages given (cumulative milliseconds) and is read after each.
TEST_F(DecalTest, OpacityFadesInHoldsFadesOutAndTheDecalGoesAtTheEnd)
{
    struct Check {
        int age;
        float opacity;
        bool gone;
    };
    const struct {
        const char* record;
        std::vector<Check> checks;
    } rows[] = {
        {kFading,
         {{0, 0.0f, false},       // fading in
          {50, 0.4f, false},      // half way in: half the record's opacity
          {100, 0.8f, false},     // in
          {999, 0.8f, false},     // holding
          {1000, 0.8f, false},    // the fade-out begins
          {2000, 0.4f, false},    // half way out
          {2999, 0.0004f, false}, // almost out
          {3000, 0.0f, true}}},   // out, removed and queued for destruction
        {kFlash, {{1999, 1.0f, false}, {2000, 0.0f, true}}},
        {kLasting, {{50, 0.3f, false}, {100, 0.6f, false}, {3600000, 0.6f, false}}},
    };
    // Each row places a fresh decal at the default spot and walks it through its checks in order.
    for (const auto& row : rows) {
        Decal* decal = Place(row.record);
        ASSERT_NE(decal, nullptr);
        int age = 0;
        for (const Check& check : row.checks) {
            SCOPED_TRACE(testing::Message() << row.record << " at " << check.age << " ms");
            // Update gets the step since the previous check, so the ages add up. For kFading the
            // steps are 0, 50, 50, 899, 1, 1000, 999 and 1 ms. The expected values rise linearly
            // to 0.8 by 100 ms and fall from 1000 ms to 3000 ms: at 2000 ms 0.8 * 1000 / 2000 =
            // 0.4, at 2999 ms 0.8 * 1 / 2000 = 0.0004.
            decal->Update(check.age - age);
            age = check.age;
            EXPECT_NEAR(decal->GetOpacity(), check.opacity, 1e-5f);
            // Gone means two things at once here: the decal is queued for deletion and it has left
            // its region.
            EXPECT_EQ(Objects().IsObjectOnDeletedList(decal), check.gone);
            EXPECT_EQ(decal->GetRegion() == nullptr, check.gone);
        }
    }
}

TEST_F(DecalTest, AtTheEndOfItsFadeTheDecalLeavesTheWorldAndIsDestroyed)
{
    Decal* decal = Place(kFading);
    // The id is taken now because the pointer is no longer usable once the pending objects are
    // destroyed below.
    const unsigned int id = decal->GetObjectId();
    // Twenty-nine steps of 100 ms reach 2900 ms, short of the 3000 ms end, so the decal is still
    // the level's one entity; the thirtieth step reaches the end.
    for (int i = 0; i < 29; ++i)
        decal->Update(100);
    EXPECT_EQ(decal->GetRegion(), region);
    EXPECT_EQ(region->GetLevelPtr()->GetNumEntities(), 1u);
    decal->Update(100);
    EXPECT_EQ(decal->GetRegion(), nullptr);
    EXPECT_EQ(region->GetLevelPtr()->GetNumEntities(), 0u);
    EXPECT_FALSE(decal->IsTimed());
    Objects().DestroyPendingObjects(UINT_MAX);
    // After the flush the id leads nowhere; the fixture's destructor then skips this decal because
    // its id no longer matches it.
    EXPECT_EQ(Objects().GetObjectById(id), nullptr);
}

// The faces are the square of the size along the decal's x and z axes, textured 0 to 1 across
// it, and are made again when the decal moves by more than a hair.
TEST_F(DecalTest, TheFacesCoverTheSizeSquareAndFollowTheDecal)
{
    // Translated to (3, 0, 5) after a turn of 0.5 about y, so the square's edges are not aligned
    // with the world axes.
    const Coords turned = Coords::Translation(Vec3(3, 0, 5)) * Coords::Rotation(Vec3(0, 1, 0), 0.5f);
    Decal* decal = Place(kFading, turned);
    decal->Update(50);
    // Corner of the square in the frame at: local x and z of ±1 are scaled by 2, the record's
    // size, so the corners lie at ±2 along the decal's own x and z.
    const auto corner = [&](const Coords& at, float x, float z) { return at.TransformPoint(Vec3(x * 2, 0, z * 2)); };
    const auto expectSquare = [&](const Coords& at) {
        const std::vector<Decal::DecalFace>& faces = decal->GetFaces();
        ASSERT_EQ(faces.size(), 2u);
        int corners[4] = {};
        for (const Decal::DecalFace& face : faces) {
            for (const TexturedVertex& vertex : face.vertices) {
                // The texture coordinate names the corner: u along x, v along z.
                const float x = vertex.u * 2 - 1;
                const float z = vertex.v * 2 - 1;
                EXPECT_NEAR(std::fabs(x), 1.0f, 1e-5f);
                EXPECT_NEAR(std::fabs(z), 1.0f, 1e-5f);
                const Vec3 expected = corner(at, std::round(x), std::round(z));
                EXPECT_NEAR((vertex.position - expected).Length(), 0.0f, 1e-4f);
                // Index bit 0 marks +x and bit 1 marks +z, so each of the four corners gets its
                // own counter.
                ++corners[(x > 0 ? 1 : 0) + (z > 0 ? 2 : 0)];
            }
        }
        // Two triangles over the square: the diagonal's corners twice, the others once.
        std::vector<int> counts(corners, corners + 4);
        std::sort(counts.begin(), counts.end());
        EXPECT_EQ(counts, (std::vector<int>{1, 1, 2, 2}));
    };
    expectSquare(turned);

    // A hair's move keeps the faces; a real one makes them anew.
    const Coords nudged = Coords::Translation(Vec3(0.005f, 0, 0)) * turned;
    running.Engine().GetWorld()->SetCoords(decal, WorldCoords(region, nudged));
    // The faces are checked after Update, because that is where a move shows up in them.
    decal->Update(10);
    expectSquare(turned);
    const Coords moved = Coords::Translation(Vec3(0, 0, 1.5f)) * turned;
    running.Engine().GetWorld()->SetCoords(decal, WorldCoords(region, moved));
    decal->Update(10);
    expectSquare(moved);
}

// Alpha is the opacity times 255, truncated and capped at a byte: 0.4 * 255 = 102, 0.8 * 255 =
// 204, and 2 * 255 = 510 becomes 255. The colour channels are always 0xFF.
TEST_F(DecalTest, DrawnVerticesAreWhiteWithTheOpacityInAClampedAlpha)
{
    const struct {
        const char* record;
        int age;
        std::uint32_t alpha;
    } rows[] = {
        {kFading, 50, 102},  // 0.4 of 255, truncated
        {kFading, 500, 204}, // 0.8
        {kBright, 500, 255}, // opacity 2 is a full byte, not 510 wrapped
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.record << " at " << row.age << " ms");
        Decal* decal = Place(row.record);
        decal->Update(row.age);
        Draw(*decal);
        const std::vector<SoftRenderCall> draws = running.Control().GetCalls("DrawDynamic");
        ASSERT_EQ(draws.size(), 1u);
        // The two checked arguments, 6 and 2, match the six vertices and two faces checked below.
        EXPECT_EQ(draws[0].Int(2), 6);
        EXPECT_EQ(draws[0].Int(3), 2);
        const std::vector<TexturedVertex> vertices = Vertices(6);
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            // Drawn vertex i should be corner i % 3 of face i / 3; for example, i 4 is face 1,
            // corner 1.
            const TexturedVertex& face = decal->GetFaces()[i / 3].vertices[i % 3];
            EXPECT_EQ(vertices[i].colour, (row.alpha << 24) | 0x00FFFFFFu) << i;
            EXPECT_EQ(vertices[i].position, face.position) << i;
            EXPECT_EQ(vertices[i].u, face.u) << i;
            EXPECT_EQ(vertices[i].v, face.v) << i;
        }
        // Takes this row's decal out of the world before the next row places its own at the same
        // spot.
        running.Engine().GetWorld()->RemoveEntity(decal);
    }
}

// A decal that was created but never added to the world has no faces after an update, issues no
// draw call, and leaves a ray's hit at Infinity.
TEST_F(DecalTest, UnplacedItHasNoFacesToDrawAndRaysMissIt)
{
    auto* decal = Objects().CreateObjectFromFile<Decal>(kFading);
    ASSERT_NE(decal, nullptr);
    // Recorded so the fixture's destructor destroys it, even though Place was not used.
    made.emplace_back(decal->GetObjectId(), decal);
    decal->Update(10);
    EXPECT_TRUE(decal->GetFaces().empty());
    Draw(*decal);
    EXPECT_EQ(running.Control().CountCalls("DrawDynamic"), 0u);
    Intersection hit;
    decal->GetIntersection(Ray(Vec3(0, 5, 0), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_UNWALKABLE);
    EXPECT_EQ(hit.distance, Infinity);

    // Placed, a ray down through its square meets it on the ground, and one beside it misses.
    EXPECT_TRUE(running.Engine().GetWorld()->AddEntity(decal, WorldCoords(region, Coords::Translation(Vec3(3, 0, 5))), false));
    decal->Update(10);
    // The decal is placed at (3, 0, 5) with its corners at ±2. A ray straight down from (4, 5, 6)
    // is 1 off in x and z, so it hits at y 0 after a distance of 5. The ray from (5.5, 5, 5) is
    // 2.5 off in x, outside the square, so it misses.
    decal->GetIntersection(Ray(Vec3(4, 5, 6), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_UNWALKABLE);
    EXPECT_NEAR(hit.distance, 5.0f, 1e-5f);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-5f);
    decal->GetIntersection(Ray(Vec3(5.5f, 5, 5), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_UNWALKABLE);
    EXPECT_EQ(hit.distance, Infinity);
}

// A decal turned on grey ground, seen from above at a slant: its four quadrants show where the
// camera projects them, and the ground shows around it.
TEST_F(DecalTest, TheDecalShowsItsTextureOnTheGroundAtItsProjectedSquare)
{
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    GraphicsEngine& graphics = running.Graphics();
    GraphicsShader2* basic = graphics.LoadShader2("Shaders/Basic.ssh");
    ASSERT_NE(basic, nullptr);
    basic->EnsureAvailable();
    const Coords at = Coords::Translation(Vec3(3, 0, 5)) * Coords::Rotation(Vec3(0, 1, 0), 0.5f);
    Decal* decal = Place(kFading, at);
    // 500 ms is past the 100 ms fade-in and before the fade-out at 1000 ms, so the opacity holds
    // at 0.8.
    decal->Update(500);
    ASSERT_EQ(decal->GetFaces().size(), 2u);

    Camera camera;
    // The camera sits above the decal and 6 back in z, looking at its centre (3, 0, 5), so the
    // square is seen at a slant.
    camera.SetCoords(Coords::LookAt(Vec3(3, 9, -1), Vec3(3, 0, 5), Vec3(0, 1, 0)));
    camera.SetFarPlane(100.0f);
    const Viewport viewport(0, 0, kWidth, kHeight);
    const Frustum frustum = camera.GetFrustum(viewport);
    {
        // The ground is a grey box whose top sits just under y 0. Its 0.5 grey is expected as 0x80
        // in each channel, the grey constant below.
        TestSupport::BoxRenderable ground(graphics, basic, ABBox(Vec3(3, -0.05f, 5), Vec3(12, 0, 12)),
                                          Color(0.5f, 0.5f, 0.5f, 1));
        TestSupport::PlainSceneRenderer renderer;
        renderer.SetViewer(region, camera, viewport, frustum);
        renderer.AddRegionToScene(region);
        renderer.AddRenderable(&ground, region);
        decal->AddToScene(renderer, &frustum);
        // Exactly two renderables: the ground and the decal, which AddToScene entered against the
        // frustum.
        ASSERT_EQ(renderer.GetNumRenderables(), 2u);

        RenderDevice& device = running.Device();
        ASSERT_TRUE(device.BeginFrame());
        device.SetViewport(viewport);
        device.SetClearColor(Color(0, 0, 0, 1));
        device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        renderer.RenderStyle(*graphics.GetCanvas(), Name::Create("normal"));
        device.EndFrame();
        EXPECT_TRUE(graphics.SaveScreenShot("decal.tga"));
        std::vector<Pixel> frame(kWidth * kHeight);
        ASSERT_TRUE(device.ReadFrameBuffer(frame.data(), kWidth, kHeight));

        // Rounds texel * alpha + under * (1 - alpha) for each colour channel and sets the alpha
        // byte to full. For red over grey, the red channel is 255 * 0.8 + 128 * 0.2 = 229.6, which
        // rounds to 230; the green channel is 128 * 0.2 = 25.6, which rounds to 26.
        const auto blend = [](Pixel texel, Pixel under, float alpha) {
            Pixel out = 0xFF000000u;
            for (const int shift : {16, 8, 0}) {
                const float top = static_cast<float>((texel >> shift) & 0xFF);
                const float bottom = static_cast<float>((under >> shift) & 0xFF);
                out |= static_cast<Pixel>(top * alpha + bottom * (1 - alpha) + 0.5f) << shift;
            }
            return out;
        };
        const Pixel grey = 0xFF808080u;
        const float alpha = 204.0f / 255.0f; // opacity 0.8 held
        const struct {
            const char* where;
            // Local ±1 is the middle of a quadrant, since the square reaches ±2. The ground
            // samples at 2.6 along an axis and at (2.3, 2.3) lie outside the square.
            Vec3 local; // in the decal's frame
            Pixel colour;
        } samples[] = {
            {"quadrant -x -z", Vec3(-1, 0, -1), blend(kQuadrants[0], grey, alpha)},
            {"quadrant +x -z", Vec3(1, 0, -1), blend(kQuadrants[1], grey, alpha)},
            {"quadrant -x +z", Vec3(-1, 0, 1), blend(kQuadrants[2], grey, alpha)},
            {"quadrant +x +z", Vec3(1, 0, 1), blend(kQuadrants[3], grey, alpha)},
            {"ground beyond +x", Vec3(2.6f, 0, 0), grey},
            {"ground beyond -z", Vec3(0, 0, -2.6f), grey},
            {"ground off the corner", Vec3(2.3f, 0, 2.3f), grey},
        };
        const auto channel = [](Pixel pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); };
        for (const auto& sample : samples) {
            SCOPED_TRACE(sample.where);
            // ProjectedPixel finds the pixel where the camera lands the sample's world point; each
            // channel may differ from the expected value by up to 3.
            const Pixel pixel =
                TestSupport::ProjectedPixel(frame, kWidth, kHeight, camera, at.TransformPoint(sample.local));
            for (const int shift : {16, 8, 0})
                EXPECT_NEAR(channel(pixel, shift), channel(sample.colour, shift), 3) << shift;
        }
    }
    // The ground box, which draws with this shader, was destroyed when the block above ended, so
    // the shader is unloaded only after nothing uses it.
    graphics.UnloadShader2(basic);
}

} // namespace
} // namespace GAME
