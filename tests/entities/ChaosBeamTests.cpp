// Chaos beams and flying bolts: the polylines they build each frame (counts, spacing, finite
// points, odd ends), the segments a beam feeds its effect entity, liberation in and out of the
// world, a fed entity that goes first, record keys, and what they draw.
#include "entities/effects/ChaosBeam.h"
#include "entities/effects/FlyingBolt.h"

#include "core/objects/ObjectManager.h"
#include "core/system/RandomGenerator.h"
#include "entities/effects/EffectEntity.h"
#include "entities/effects/TexturedVertex.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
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

// Record paths the database below defines, and the asset paths a beam or bolt is expected to name;
// all four asset files are served by the running engine in the fixture.
constexpr const char* kBeam = "records/fx/beam.dbr";
constexpr const char* kBeamStretched = "records/fx/beamstretched.dbr";
constexpr const char* kBeamBackwards = "records/fx/beambackwards.dbr";
constexpr const char* kBolt = "records/fx/bolt.dbr";
constexpr const char* kChaosTexture = "Effects/MonsterFX/Zozodid_Chaos_Bolt_Line01.tex";
constexpr const char* kChaosShader = "Shaders/Effects/Chaos.ssh";
constexpr const char* kBoltTexture = "SandBox/Varnoth/illegal_lightning.tex";
constexpr const char* kLineShader = "Shaders/Effects/TrailAdditive.ssh";

// Four records: a plain beam, a beam whose TextureStretch, Texture and Shader keys are set, a beam
// with a negative stretch, and a flying bolt. RecordKeysOfABeam expects the default stretch of 6
// back from the negative record, so that value is not taken.
std::string Database()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kBeam).String("Class", {"ChaosBeam"});
    builder.AddRecord(kBeamStretched)
        .String("Class", {"ChaosBeam"})
        .Float("TextureStretch", {3.0f})
        .String("Texture", {"Effects/other.tex"})
        .String("Shader", {"Shaders/other.ssh"});
    builder.AddRecord(kBeamBackwards).String("Class", {"ChaosBeam"}).Float("TextureStretch", {-2.0f});
    builder.AddRecord(kBolt).String("Class", {"FlyingBolt"});
    return builder.Build();
}

// One solid 4 by 4 texture, served under both the beam texture path and the bolt texture path.
std::string Texture()
{
    return TestSupport::MakeTextureFile(15, {TestSupport::MakeSolidDds(4, 4, 0xFFFFFFFFu)});
}

// A scene renderer whose pass-parameter hook does nothing, which is all RenderPass needs from it
// in Draw.
class CameraRenderer : public GraphicsSceneRenderer {
public:
    void SetPassShaderParameters(GraphicsCanvas&, GraphicsShader2*) override {}
};

// Fixture: a running engine with the database, textures and shaders below, and a world of two
// regions 64 units apart along x. Only the first region gets a level, with a 32 by 32 space, so
// entities can be added to it and positions are measured in it.
class ChaosBeamTest : public ::testing::Test {
protected:
    ChaosBeamTest()
    {
        World& world = running.Engine().MakeWorld();
        region = TestSupport::AddTestRegion(world, "levels/beam.lvl", IntVec3(0, 0, 0));
        next = TestSupport::AddTestRegion(world, "levels/next.lvl", IntVec3(64, 0, 0));
        auto level = std::make_unique<Level>(region);
        level->NewSpace(Vec2(32, 32));
        region->SetLevel(std::move(level));
        region->GetLevelPtr()->PostLoad(false);
    }
    // Skips ids that no longer resolve or are already queued, takes any entity still in the world
    // out of it before destroying it, then empties the pending queue and unloads the world.
    ~ChaosBeamTest() override
    {
        // By id: some were deleted on the way.
        for (const unsigned int id : made) {
            auto* entity = static_cast<Entity*>(Objects().GetObjectById(id));
            if (entity == nullptr || Objects().IsObjectOnDeletedList(entity))
                continue;
            if (entity->IsInWorld())
                running.Engine().GetWorld()->RemoveEntity(entity);
            Objects().DestroyObjectEx(entity, __FILE__, __LINE__);
        }
        Objects().DestroyPendingObjects(UINT_MAX);
        running.Engine().GetWorld()->Unload();
    }

    static ObjectManager& Objects() { return *ObjectManager::Get(); }

    // Makes a bare entity with no record: it gets a fresh object id, is registered, and its id is
    // remembered for teardown.
    template <class T>
    T* Make()
    {
        auto* entity = new T;
        entity->SetObjectId(Objects().CreateObjectID());
        Objects().RegisterObject(entity);
        made.push_back(entity->GetObjectId());
        return entity;
    }
    // EXPECT rather than ASSERT, so a null comes back to the caller, which asserts on it; only
    // non-null results are remembered for teardown.
    template <class T>
    T* FromRecord(const char* record)
    {
        T* entity = Objects().CreateObjectFromFile<T>(record);
        EXPECT_NE(entity, nullptr) << record;
        if (entity != nullptr)
            made.push_back(entity->GetObjectId());
        return entity;
    }
    // Deleted at once, as the next frame would.
    void Destroy(Entity* entity)
    {
        Objects().DestroyObjectEx(entity, __FILE__, __LINE__);
        Objects().DestroyPendingObjects(UINT_MAX);
    }
    // Renders one pass of a line effect onto the canvas. The shader and texture are made available
    // first, and the recorded device calls are cleared, so call counts read afterwards belong to
    // this pass only.
    void Draw(LineEffect& line)
    {
        line.GetShader2(0, Name())->EnsureAvailable();
        line.GetTexture(0, Name())->EnsureAvailable();
        running.Control().ClearCalls();
        CameraRenderer renderer;
        RenderablePass pass;
        pass.renderable = &line;
        pass.region = region;
        line.RenderPass(pass, Name::Create("normal"), *running.Graphics().GetCanvas(), renderer);
    }
    // Reads back count textured vertices from the canvas's dynamic vertex data; the tests ask for
    // two vertices per line point.
    std::vector<TexturedVertex> Vertices(unsigned int count)
    {
        return TestSupport::ReadDynamicVertices<TexturedVertex>(*running.Graphics().GetCanvas(), count);
    }

    TestSupport::RunningEngine running{{{"database.arz", Database()},
                                        {kChaosTexture, Texture()},
                                        {kBoltTexture, Texture()},
                                        {kChaosShader, Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
                                        {kLineShader, Tools::ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())}}};
    Region* region = nullptr;
    Region* next = nullptr;
    // Ids rather than pointers, so teardown can ask whether an object is already gone.
    std::vector<unsigned int> made; // object ids
};

// Each case feeds a beam an effect entity holding a stale segment and updates twice by 100. Points
// per line are trunc(5 × length): 5 units give 25 at a step of 5 / 25 = 0.2; 0.1 units give
// trunc(0.5) = 0, so no line at all; 200 units would give 1000 but stop at 500, still 0.2 apart.
TEST_F(ChaosBeamTest, BeamsBuildFiniteLinesOnePointPerFifthOfAUnitAndFeedTheirSegments)
{
    struct Case {
        const char* name;
        Vec3 start;
        Vec3 end;
        bool endInNextRegion;
        std::size_t points; // per line
    };
    // In the next-region case the end (1,1,2) lies in the region 64 units on, so seen from the
    // start region it is (65,1,2): 5 units from (60,1,2) and 25 points.
    const Case cases[] = {
        {"ends 0.1 apart", {2, 1, 2}, {2.1f, 1, 2}, false, 0},
        {"ends in the same place", {2, 1, 2}, {2, 1, 2}, false, 0},
        {"5 units along x", {2, 1, 2}, {7, 1, 2}, false, 25},
        {"5 units straight up", {2, 1, 2}, {2, 6, 2}, false, 25},
        {"5 units straight down", {2, 6, 2}, {2, 1, 2}, false, 25},
        {"200 units: the walk stops at 500", {2, 1, 2}, {2, 1, 202}, false, 500},
        {"the end in the next region", {60, 1, 2}, {1, 1, 2}, true, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChaosBeam* beam = Make<ChaosBeam>();
        EffectEntity* fed = Make<EffectEntity>();
        fed->SetDynamicLines({SimpleSeg{}}, {false}); // what a former frame fed
        beam->SetEffectEntity(fed);
        beam->SetEndPoints(WorldVec3(region, c.start), WorldVec3(c.endInNextRegion ? next : region, c.end));
        beam->Update(100);
        beam->Update(100);
        EXPECT_EQ(beam->GetBeamTime(), 200);

        // The last line is expected empty, and only the first kLineCount lines are checked point
        // by point.
        ASSERT_EQ(beam->GetNumLines(), 4);
        EXPECT_TRUE(beam->GetLine(3).empty()) << "the spare line";
        const Vec3 end = c.endInNextRegion ? c.end + Vec3(64, 0, 0) : c.end;
        const Vec3 along = end - c.start;
        const float length = along.Length();
        const Vec3 direction = length > 0.0f ? along / length : Vec3();
        // The step is left 0 when no points are expected, so nothing divides by trunc(5 × length)
        // = 0.
        const float step = c.points > 0 ? length / std::trunc(5.0f * length) : 0.0f;
        std::vector<SimpleSeg> segments;
        for (int k = 0; k < ChaosBeam::kLineCount; ++k) {
            SCOPED_TRACE(k);
            const std::vector<Vec3>& line = beam->GetLine(k);
            ASSERT_EQ(line.size(), c.points);
            if (line.empty())
                continue;
            EXPECT_EQ(line[0], Vec3()) << "each line leaves from the start point";
            for (std::size_t j = 0; j < line.size(); ++j) {
                ASSERT_TRUE(line[j].IsFinite()) << j;
                // The swings run across the beam: along it, point j sits j steps out.
                const float out = Dot(line[j], direction);
                // The tolerance grows with the distance out: at j = 499 on the 200-unit beam, out
                // is 99.8 and the allowed error about 0.1.
                EXPECT_NEAR(out, static_cast<float>(j) * step, 1e-3f * (1.0f + out)) << j;
                // What remains after taking away the part along the beam is the swing across it,
                // which must stay under 5.2 units.
                EXPECT_LT((line[j] - direction * out).Length(), 5.2f) << j;
                // Consecutive points of each line make one segment, in line order: 24 per 25-point
                // line, 72 for three lines.
                if (j > 0)
                    segments.push_back({line[j - 1], line[j]});
            }
        }
        // Equality also proves the stale segment was replaced; in the zero-point cases the fed
        // list must come back empty.
        EXPECT_EQ(fed->GetDynamicLines(), segments);
        const std::vector<bool>& flags = fed->GetDynamicLineFlags();
        ASSERT_EQ(flags.size(), segments.size());
        for (std::size_t s = 0; s < flags.size(); ++s)
            EXPECT_EQ(flags[s], s % (c.points - 1) == 0) << s;
    }
}

TEST_F(ChaosBeamTest, TheLinesWrithe)
{
    ChaosBeam* beam = Make<ChaosBeam>();
    beam->SetEndPoints(WorldVec3(region, Vec3(2, 1, 2)), WorldVec3(region, Vec3(12, 1, 2)));
    beam->Update(100);
    const std::vector<Vec3> before = beam->GetLine(0);
    beam->Update(100);
    EXPECT_NE(beam->GetLine(0), before) << "the shape moves with time";
    EXPECT_NE(beam->GetLine(0), beam->GetLine(1));
    EXPECT_NE(beam->GetLine(1), beam->GetLine(2));
}

// Reseeding the shared generator with the same value before each construction gives equal periods,
// each between 500 and 1500, so the periods are drawn from that generator when the beam is made.
TEST_F(ChaosBeamTest, PeriodsComeFromTheProjectsGenerator)
{
    SeedRandom(7);
    const ChaosBeam* first = Make<ChaosBeam>();
    SeedRandom(7);
    const ChaosBeam* second = Make<ChaosBeam>();
    for (int k = 0; k < ChaosBeam::kLineCount; ++k) {
        EXPECT_GE(first->GetPeriod(k), 500);
        EXPECT_LE(first->GetPeriod(k), 1500);
        EXPECT_EQ(first->GetPeriod(k), second->GetPeriod(k));
    }
}

// A start with no region builds no points on any line and the beam time stays 0, while the time
// kept by the line effect itself still advances.
TEST_F(ChaosBeamTest, WithoutARegionTheStartBuildsNothing)
{
    ChaosBeam* beam = Make<ChaosBeam>();
    beam->SetEndPoints(WorldVec3(nullptr, Vec3(2, 1, 2)), WorldVec3(region, Vec3(7, 1, 2)));
    beam->Update(100);
    for (int k = 0; k < beam->GetNumLines(); ++k)
        EXPECT_TRUE(beam->GetLine(k).empty());
    EXPECT_EQ(beam->GetBeamTime(), 0);
    EXPECT_EQ(beam->GetTime(), 100) << "the line effect's own time runs";
}

// A 5-unit beam has 25 points per line, drawn as two vertices each, so each of the three dynamic
// draws carries 50 in argument 2. Shortened to 0.1 units the lines are empty and nothing is drawn.
TEST_F(ChaosBeamTest, ABeamDrawsItsThreeLines)
{
    ChaosBeam* beam = Make<ChaosBeam>();
    beam->SetEndPoints(WorldVec3(region, Vec3(2, 1, 2)), WorldVec3(region, Vec3(7, 1, 2)));
    beam->Update(100);
    Draw(*beam);
    const std::vector<SoftRenderCall> draws = running.Control().GetCalls("DrawDynamic");
    ASSERT_EQ(draws.size(), 3u);
    for (const SoftRenderCall& draw : draws)
        EXPECT_EQ(draw.Int(2), 50);
    for (const TexturedVertex& vertex : Vertices(50))
        EXPECT_TRUE(vertex.position.IsFinite());

    beam->SetEndPoints(WorldVec3(region, Vec3(2, 1, 2)), WorldVec3(region, Vec3(2.1f, 1, 2)));
    beam->Update(100);
    Draw(*beam);
    EXPECT_EQ(running.Control().CountCalls("DrawDynamic"), 0u);
}

// Tried both in the world and never added: liberating marks the beam, queues it for deletion,
// leaves it out of the level and clears its region; once the queue is flushed its id no longer
// resolves.
TEST_F(ChaosBeamTest, LiberateTakesTheBeamOutOfTheWorldAndDestroysIt)
{
    for (const bool inWorld : {true, false}) {
        SCOPED_TRACE(inWorld);
        ChaosBeam* beam = Make<ChaosBeam>();
        if (inWorld) {
            ASSERT_TRUE(running.Engine().GetWorld()->AddEntity(beam, WorldCoords(region, Coords::Translation(Vec3(2, 1, 2))),
                                                               false));
            ASSERT_TRUE(region->GetLevelPtr()->HasEntity(*beam));
        }
        beam->Liberate();
        EXPECT_TRUE(beam->IsLiberated());
        EXPECT_TRUE(Objects().IsObjectOnDeletedList(beam));
        EXPECT_FALSE(region->GetLevelPtr()->HasEntity(*beam));
        EXPECT_EQ(beam->GetRegion(), nullptr);
        const unsigned int id = beam->GetObjectId();
        Objects().DestroyPendingObjects(UINT_MAX);
        EXPECT_EQ(Objects().GetObjectById(id), nullptr);
    }
}

TEST_F(ChaosBeamTest, AGoingBeamStopsItsEffectEntityUnlessThatIsGone)
{
    // Alive: told to stop and remove itself.
    {
        ChaosBeam* beam = Make<ChaosBeam>();
        EffectEntity* fed = Make<EffectEntity>();
        beam->SetEffectEntity(fed);
        ASSERT_EQ(beam->GetEffectEntity(), fed);
        ASSERT_TRUE(fed->IsEmitting());
        Destroy(beam);
        EXPECT_FALSE(fed->IsEmitting());
        EXPECT_TRUE(fed->GetSelfRemove());
    }
    // Queued for destruction: neither fed nor told anything.
    {
        ChaosBeam* beam = Make<ChaosBeam>();
        EffectEntity* fed = Make<EffectEntity>();
        beam->SetEffectEntity(fed);
        beam->SetEndPoints(WorldVec3(region, Vec3(2, 1, 2)), WorldVec3(region, Vec3(7, 1, 2)));
        Objects().DestroyObjectEx(fed, __FILE__, __LINE__);
        // Queuing the fed entity for destruction is enough for the beam to drop it at once, before
        // any update.
        EXPECT_EQ(beam->GetEffectEntity(), nullptr);
        beam->Update(100);
        EXPECT_TRUE(fed->GetDynamicLines().empty());
        EXPECT_TRUE(fed->IsEmitting());
        Objects().DestroyPendingObjects(UINT_MAX);
    }
    // Deleted: the beam goes on and goes without touching it.
    {
        ChaosBeam* beam = Make<ChaosBeam>();
        EffectEntity* fed = Make<EffectEntity>();
        beam->SetEffectEntity(fed);
        beam->SetEndPoints(WorldVec3(region, Vec3(2, 1, 2)), WorldVec3(region, Vec3(7, 1, 2)));
        beam->Update(100);
        Destroy(fed);
        EXPECT_EQ(beam->GetEffectEntity(), nullptr);
        beam->Update(100);
        // With no entity left to feed, the beam still builds its own 25 points per line.
        EXPECT_EQ(beam->GetLine(0).size(), 25u);
        Destroy(beam);
    }
}

// The plain and negative-stretch records give the default stretch 6 and the chaos texture and
// shader; the stretched record's own keys replace all three. Width 0.5, taper count 5 and camera
// facing hold for every record.
TEST_F(ChaosBeamTest, RecordKeysOfABeam)
{
    struct Case {
        const char* record;
        float stretch;
        const char* texture;
        const char* shader;
    };
    const Case cases[] = {
        {kBeam, 6.0f, kChaosTexture, kChaosShader},
        {kBeamBackwards, 6.0f, kChaosTexture, kChaosShader},
        {kBeamStretched, 3.0f, "Effects/other.tex", "Shaders/other.ssh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const ChaosBeam* beam = FromRecord<ChaosBeam>(c.record);
        ASSERT_NE(beam, nullptr);
        EXPECT_EQ(beam->GetTextureStretch(), c.stretch);
        EXPECT_EQ(beam->GetTextureName(), c.texture);
        EXPECT_EQ(beam->GetShaderName(), c.shader);
        EXPECT_EQ(beam->GetWidth(), 0.5f);
        EXPECT_EQ(beam->GetTaperCount(), 5);
        EXPECT_TRUE(beam->IsCameraFacing());
    }
}

// The bolt record sets only its class, so the texture, width 0.7, taper count 2 and the lack of
// camera facing come from the bolt itself.
TEST_F(ChaosBeamTest, AFlyingBoltAlwaysHasTenPointsAlongItsEntitysForwardAxis)
{
    FlyingBolt* bolt = FromRecord<FlyingBolt>(kBolt);
    ASSERT_NE(bolt, nullptr);
    EXPECT_FALSE(bolt->IsCameraFacing());
    EXPECT_EQ(bolt->GetTextureName(), kBoltTexture);
    EXPECT_EQ(bolt->GetWidth(), 0.7f);
    EXPECT_EQ(bolt->GetTaperCount(), 2);

    // s is the square root of one half, so the third frame turns y and z by 45 degrees about x;
    // the second frame sends z to +x.
    const float s = 0.70710678f;
    const Coords frames[] = {
        Coords::Translation(Vec3(5, 1, 5)),
        Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(10, 2, 3)),
        Coords(Vec3(1, 0, 0), Vec3(0, s, -s), Vec3(0, s, s), Vec3(-4, 0, 7)),
    };
    for (const Coords& frame : frames) {
        SCOPED_TRACE(testing::Message() << frame.origin.x);
        bolt->SetCoords(WorldCoords(region, frame));
        // Repeated updates leave the points in place: ten of them, 0.14 apart along the frame's z
        // axis from its origin, the last 9 × 0.14 = 1.26 out.
        for (int update = 0; update < 3; ++update) {
            bolt->Update(40);
            ASSERT_EQ(bolt->GetNumLines(), 1);
            const std::vector<Vec3>& line = bolt->GetLine(0);
            ASSERT_EQ(line.size(), 10u);
            for (int k = 0; k < 10; ++k) {
                const Vec3 expected = frame.zAxis * (0.14f * static_cast<float>(k));
                EXPECT_NEAR((line[static_cast<std::size_t>(k)] - expected).Length(), 0.0f, 1e-6f) << k;
            }
        }
        EXPECT_EQ(bolt->GetStartPoint(), WorldVec3(region, frame.origin));
        // The end point is 10 × 0.14 = 1.4 along z, one step past the last point, and the texture
        // stretch equals that length.
        EXPECT_NEAR((bolt->GetEndPoint().GetRegionPosition() - (frame.origin + frame.zAxis * 1.4f)).Length(), 0.0f, 1e-5f);
        EXPECT_EQ(bolt->GetTextureStretch(), 1.4f);
        // The bounding box is built from the frame origin and (1,1,1), whatever the orientation.
        EXPECT_EQ(bolt->GetRegionBoundingBox(), ABBox(frame.origin, Vec3(1, 1, 1)));
    }
    bolt->SetCoords(WorldCoords());
}

TEST_F(ChaosBeamTest, AFlyingBoltIsDrawnWithOneSide)
{
    FlyingBolt* bolt = FromRecord<FlyingBolt>(kBolt);
    ASSERT_NE(bolt, nullptr);
    // Forward along x under the default camera, which looks along z: the side is along y.
    bolt->SetCoords(WorldCoords(region, Coords(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(10, 2, 3))));
    bolt->Update(40);
    Draw(*bolt);
    ASSERT_EQ(running.Control().CountCalls("DrawDynamic"), 1u);
    // Ten points, two vertices each: vertices 2k and 2k + 1 are the two edges at point k.
    const std::vector<TexturedVertex> vertices = Vertices(20);
    const float brightness[10] = {0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f};
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const Vec3 low = vertices[static_cast<std::size_t>(2 * k)].position;
        const Vec3 high = vertices[static_cast<std::size_t>(2 * k + 1)].position;
        EXPECT_NEAR(low.x, 10.0f + 0.14f * static_cast<float>(k), 1e-5f);
        EXPECT_EQ(low.x, high.x);
        EXPECT_EQ(low.z, high.z);
        // The edges differ only in y, by the width 0.7 scaled by the table, so 0.35 at both ends;
        // they sum to 4, so they are centred on the origin's y of 2.
        EXPECT_NEAR(low.y - high.y, 0.7f * brightness[k], 1e-5f);
        EXPECT_NEAR(low.y + high.y, 4.0f, 1e-5f);
    }
    bolt->SetCoords(WorldCoords());
}

} // namespace
} // namespace GAME
