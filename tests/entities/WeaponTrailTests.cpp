// Weapon trails on an actor whose animation swings the two anchors of its blade about a pivot:
// the segments they sample, the strip drawn through them, the vertices written and the picture.
#include "entities/effects/WeaponTrail.h"

#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "entities/Actor.h"
#include "entities/pathing/PathFinder.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/anim/GraphicsAnim.h"
#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/DynamicVertices.h"
#include "support/AnimationFiles.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/SceneFrame.h"
#include "support/TextureFiles.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Segment = WeaponTrail::Segment;
using Tools::ShaderFileWriter;

// The actor record whose mesh is the sword built by SwordMesh; Arm creates every swordsman from
// it.
constexpr const char* kSwordsman = "records/actors/swordsman.dbr";
// Segments that stay where they were sampled (no shrinking) and fade over one second.
constexpr const char* kSteady = "records/fx/steady.dbr";
// Neither shrinking nor fading: segments live until the list is full.
constexpr const char* kLasting = "records/fx/lasting.dbr";
// No fade time and quick shrinking.
constexpr const char* kHot = "records/fx/hot.dbr";
// Colours past a byte, neither shrinking nor fading.
constexpr const char* kBright = "records/fx/bright.dbr";
// Only the texture distance is set, to zero here and to -3 on the next line;
// RecordValuesOutsideTheirRangeStayHarmless expects both to read back as 1.0.
constexpr const char* kNoDistance = "records/fx/nodistance.dbr";
constexpr const char* kNegativeDistance = "records/fx/negativedistance.dbr";

// The blade: Bone1, one unit along x from the actor, turns about z by 0.2 rad every 100 ms;
// "Anchor2" sits one unit along it and "Anchor1" two, "Anchor3" and "Anchor4" half that.
constexpr float kTurnPerFrame = 0.2f;
// One animation key per frame, so every default Frame advances the blade by exactly kTurnPerFrame.
constexpr int kFrameMs = 100;
// The actor's place in the region, as a translation. The picture test's shift of (-4, -2, 0)
// cancels this offset.
const Vec3 kActorAt(4.0f, 2.0f, 0.0f);
// Bone1 sits one unit along x from the actor, so every anchor circles this point. RadiusAbout
// measures against it: 2 for Anchor1 and 1 for Anchor2.
const Vec3 kPivot = kActorAt + Vec3(1.0f, 0.0f, 0.0f);

// Builds the path from the two flags as digits: repeat true and drag false gives
// "records/fx/u10.dbr". Database writes all four such records, and TheTextureCoordinateModes arms
// each one by this name.
std::string UModeRecord(bool repeat, bool drag)
{
    return std::string("records/fx/u") + (repeat ? "1" : "0") + (drag ? "1" : "0") + ".dbr";
}

// Builds the record database that the fixture serves as database.arz. It holds the actor record,
// one trail record per constant above and the four texture-mode records.
std::string Database()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kSwordsman).String("Class", {"Actor"}).String("mesh", {"Meshes/sword.msh"});
    // Returns the new record so each caller can chain its own fields. Every trail shares the same
    // shader and texture.
    const auto trail = [&](const std::string& name) -> Tools::DatabaseBuilder::Record& {
        return builder.AddRecord(name)
            .String("Class", {"WeaponTrail"})
            .String("Shader", {"Shaders/Trail.ssh"})
            .String("Texture", {"Textures/trail.tex"});
    };
    // Red 255 and green 128 become 1.0 and 128/255 on the segments. Texture distance 2 makes u
    // grow by half the distance the upper anchor moves. Fading over 1000 ms takes 0.1 of alpha per
    // 100 ms frame.
    trail(kSteady)
        .Int("Red256", {255})
        .Int("Green256", {128})
        .Int("Blue256", {0})
        .Int("Alpha256", {255})
        .Float("TrailShrinkSpeed", {0.0f})
        .Int("MSFadeTime", {1000})
        .Float("TextureDistance", {2.0f});
    // FadeAlpha off and no shrinking, so samples pile up until kMaxSegments. The same orange as
    // kSteady is the ribbon colour that the picture test looks for.
    trail(kLasting)
        .Int("Red256", {255})
        .Int("Green256", {128})
        .Int("Blue256", {0})
        .Int("Alpha256", {255})
        .Float("TrailShrinkSpeed", {0.0f})
        .Bool("FadeAlpha", {false});
    // Colours are left unset. The test relies only on the shrink speed of 7 and the zero fade
    // time.
    trail(kHot).Int("Alpha256", {255}).Float("TrailShrinkSpeed", {7.0f}).Int("MSFadeTime", {0});
    // Red 300, green -20 and alpha 600 lie outside 0..255. ColoursPastAByteAreClampedInTheVertices
    // expects them clamped to 0xFF, 0x00 and 0xFF beside blue 0x40.
    trail(kBright)
        .Int("Red256", {300})
        .Int("Green256", {-20})
        .Int("Blue256", {64})
        .Int("Alpha256", {600})
        .Float("TrailShrinkSpeed", {0.0f})
        .Bool("FadeAlpha", {false});
    trail(kNoDistance).Float("TextureDistance", {0.0f});
    trail(kNegativeDistance).Float("TextureDistance", {-3.0f});
    // Four records, one per repeat and drag pair. All use texture distance 0.5, so four samples
    // about 0.4 apart span 2.4 texture lengths, more than the single copy a non-repeating texture
    // shows.
    for (const bool repeat : {false, true}) {
        for (const bool drag : {false, true}) {
            trail(UModeRecord(repeat, drag))
                .Int("Red256", {255})
                .Int("Alpha256", {255})
                .Float("TrailShrinkSpeed", {0.0f})
                .Int("MSFadeTime", {1000})
                .Float("TextureDistance", {0.5f})
                .Bool("TextureRepeat", {repeat})
                .Bool("DragUVs", {drag});
        }
    }
    return builder.Build();
}

// A two-bone chain with four attach points on Bone1. Anchor1 and Anchor2 (x = 2 and 1) are point
// set 0. Anchor3 and Anchor4 (x = 1 and 0.5) are what point set 1 samples.
std::string SwordMesh()
{
    TestSupport::MeshFileBuilder mesh = TestSupport::MakeChainMesh(2);
    mesh.text = "AttachPoint { name \"Anchor1\" parent \"Bone1\" origin ( 2 , 0 , 0 ) }\n"
                "AttachPoint { name \"Anchor2\" parent \"Bone1\" origin ( 1 , 0 , 0 ) }\n"
                "AttachPoint { name \"Anchor3\" parent \"Bone1\" origin ( 1 , 0 , 0 ) }\n"
                "AttachPoint { name \"Anchor4\" parent \"Bone1\" origin ( 0.5 , 0 , 0 ) }\n";
    return mesh.Build();
}

// Ten frames a second: the root stays, Bone1 turns about z where the skeleton puts it.
std::string SwingAnimation()
{
    // Forty keys at ten frames a second cover four seconds, more than the twenty frames any test
    // plays.
    TestSupport::AnimationTrack blade{"Bone1", {}};
    for (int i = 0; i < 40; ++i) {
        SkeletalPose::AffineParts key;
        // Quaternion about z with half the angle in sin and cos. Key 5 gives angle 1.0 rad, half
        // 0.5, rotation (0, 0, 0.479, 0.878).
        const float half = kTurnPerFrame * static_cast<float>(i) * 0.5f;
        key.rotation = {0.0f, 0.0f, std::sin(half), std::cos(half)};
        blade.keys.push_back(key);
    }
    // The Bone0 track moves by zero, so only Bone1 turns.
    return TestSupport::MakeAnimationFile(2, 10, {TestSupport::MakeMovingTrack("Bone0", 40, 0.0f, 0.0f), blade});
}

std::string WhiteTexture()
{
    // A solid white 4x4 image, so the drawn colour comes from the vertex colour alone. The picture
    // test relies on this to find the trail's orange.
    return TestSupport::MakeTextureFile(15, {TestSupport::MakeSolidDds(4, 4, 0xFFFFFFFFu)});
}

// Region positions of Anchor1 (upper) and Anchor2 (lower) read after a frame. Tests compare them
// with the upper and lower of the segment sampled in that frame.
struct Anchors {
    Vec3 upper;
    Vec3 lower;
};

// The distance in the xy plane only, because the swing turns about z.
float RadiusAbout(const Vec3& point, const Vec3& pivot)
{
    const Vec3 offset = point - pivot;
    return std::sqrt(offset.x * offset.x + offset.y * offset.y);
}

class WeaponTrailTest : public ::testing::Test {
protected:
    // Loads the database and adds the test region at the origin of a new world. Arm needs that
    // region to place the actor.
    WeaponTrailTest()
    {
        running.Engine().LoadDatabase("database.arz");
        region = TestSupport::AddTestRegion(running.Engine().MakeWorld(), "levels/trails.lvl", IntVec3());
    }

    // Teardown order: the actor is moved to default coords and destroyed, the animation unloaded,
    // the world unloaded, then deferred objects are flushed before the manager and map singletons
    // are destroyed.
    ~WeaponTrailTest() override
    {
        if (actor != nullptr) {
            actor->SetCoords(WorldCoords());
            ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
        }
        if (anim != nullptr)
            running.Graphics().UnloadAnimation(anim);
        running.Engine().GetWorld()->Unload();
        // UINT_MAX as the limit lets the call destroy every pending object in one go.
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
    }

    // A swordsman at kActorAt holding a started trail of the record; swinging when asked.
    WeaponTrail& Arm(const char* record, bool swing = true)
    {
        // Both objects come from the object manager as raw pointers. Only the actor is destroyed
        // explicitly, in the destructor or in TheTextureCoordinateModes.
        actor = ObjectManager::Get()->CreateObjectFromFile<Actor>(kSwordsman);
        EXPECT_NE(actor, nullptr);
        trail = ObjectManager::Get()->CreateObjectFromFile<WeaponTrail>(record);
        EXPECT_NE(trail, nullptr) << record;
        // Started before it is attached, so the first actor update already samples.
        trail->Start();
        // Attached before the actor is placed: the first sample comes with the first frame.
        actor->Attach(trail, Coords(), "");
        // Placing the actor at kActorAt is what gives the anchors their region positions.
        actor->SetCoords(WorldCoords(region, Coords::Translation(kActorAt)));
        // Loads the mesh now, so its attach points exist when the first frame reads them.
        actor->GetMeshInstance()->GetMesh()->EnsureAvailable();
        if (swing) {
            // Arm can run several times in one test; the previous animation is unloaded before the
            // same file is loaded again.
            if (anim != nullptr)
                running.Graphics().UnloadAnimation(anim);
            anim = running.Graphics().LoadAnimation("Anims/swing.anm");
            anim->EnsureAvailable();
            actor->PlayAnimation(0, anim, false, 1.0f, 0);
        }
        const Name style = Name::Create("normal");
        // Loads the trail's texture and shader for the "normal" style now, so a later Draw or
        // picture has them. Either lookup may return null, and then it is skipped.
        if (const GraphicsTexture* texture = trail->GetTexture(0, style))
            texture->EnsureAvailable();
        if (GraphicsShader2* shader = trail->GetShader2(0, style))
            shader->EnsureAvailable();
        return *trail;
    }

    // One frame of the actor and, after it, its trail; returns where the anchors were.
    Anchors Frame(int ms = kFrameMs)
    {
        // The actor updates first and its trail after it. The anchors read below therefore match
        // the segment sampled in this same update.
        actor->Update(ms);
        const auto at = [&](const char* name) {
            return actor->GetAttachedCoords(Name::Create(name)).GetOrigin().GetRegionPosition();
        };
        return {at("Anchor1"), at("Anchor2")};
    }
    // One Anchors per frame, in order. While no sample is refused or dropped, entry i matches
    // segment i.
    std::vector<Anchors> Frames(int count)
    {
        std::vector<Anchors> anchors;
        for (int i = 0; i < count; ++i)
            anchors.push_back(Frame());
        return anchors;
    }

    // Draws the trail as the renderer would, with the pass frame given.
    void Draw(const Coords& regionToScene = Coords())
    {
        // Clears the recorded device calls, so GetCalls afterwards sees only this draw.
        running.Control().ClearCalls();
        TestSupport::PlainSceneRenderer renderer;
        RenderablePass pass;
        // The pass frame is applied to every vertex: a translation by shift moves each written
        // position by shift.
        pass.renderable = trail;
        pass.regionToScene = regionToScene;
        trail->RenderPass(pass, Name::Create("normal"), *running.Graphics().GetCanvas(), renderer);
    }
    // Reads the first count vertices back from the canvas after a draw. Each render point writes
    // two of them, upper then lower.
    std::vector<WeaponTrail::Vertex> Vertices(unsigned int count)
    {
        return TestSupport::ReadDynamicVertices<WeaponTrail::Vertex>(*running.Graphics().GetCanvas(), count);
    }
    // Copies count indices out of the canvas's dynamic index buffer. A null lock yields an empty
    // vector.
    std::vector<std::uint32_t> Indices(unsigned int count)
    {
        RenderDynamicIndexBuffer* buffer = running.Graphics().GetCanvas()->GetDynamicIndexBuffer();
        const std::uint32_t* indices = buffer->Lock(count);
        std::vector<std::uint32_t> copy(indices, indices + (indices != nullptr ? count : 0));
        buffer->Unlock();
        return copy;
    }

    // Serves every file the tests load from memory. Sized(160, 120) matches the viewport and
    // read-back size in TheRibbonShowsBehindTheBlade.
    TestSupport::RunningEngine running{
        {{"database.arz", Database()},
         {"Meshes/sword.msh", SwordMesh()},
         {"Anims/swing.anm", SwingAnimation()},
         {"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
         {"Shaders/Trail.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeOverlayShader())},
         {"Textures/trail.tex", WhiteTexture()}},
        TestSupport::RunningEngine::Setup::Sized(160, 120)};
    Region* region = nullptr;
    Actor* actor = nullptr;
    WeaponTrail* trail = nullptr;
    const GraphicsAnim* anim = nullptr;
};

// Checks each coordinate on its own, labelled with what, so a failure names the coordinate and the
// point.
void ExpectNear(const Vec3& a, const Vec3& b, float tolerance, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST_F(WeaponTrailTest, EachFrameSamplesTheSwingingAnchorsAndOlderSegmentsFade)
{
    WeaponTrail& trail = Arm(kSteady);
    // Six frames sample the blade at 0.2 to 1.2 rad.
    const std::vector<Anchors> anchors = Frames(6);
    // The blade really swings: two unit-spaced anchors on a circle about the pivot.
    EXPECT_NEAR(RadiusAbout(anchors[3].upper, kPivot), 2.0f, 1e-4f);
    EXPECT_NEAR(RadiusAbout(anchors[3].lower, kPivot), 1.0f, 1e-4f);
    // The chord for 0.2 rad at radius 2 is 2·2·sin(0.1) ≈ 0.399.
    EXPECT_GT((anchors[3].upper - anchors[2].upper).Length(), 0.3f);

    const std::vector<Segment>& segments = trail.GetSegments();
    // One segment per frame, the first frame included.
    ASSERT_EQ(segments.size(), anchors.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectNear(segments[i].upper, anchors[i].upper, 1e-5f, "upper");
        ExpectNear(segments[i].lower, anchors[i].lower, 1e-5f, "lower");
        // Texture distance 2: u grows by half the distance the upper point moved.
        const float u = i == 0 ? 0.0f : segments[i - 1].u + (anchors[i].upper - anchors[i - 1].upper).Length() / 2.0f;
        EXPECT_NEAR(segments[i].u, u, 1e-5f);
        // Each frame of 100 ms takes a tenth of the alpha, the frame of the sample included.
        EXPECT_NEAR(segments[i].alpha, 1.0f - 0.1f * static_cast<float>(segments.size() - i), 1e-5f);
        EXPECT_EQ(segments[i].red, 1.0f);
        EXPECT_NEAR(segments[i].green, 128.0f / 255.0f, 1e-6f);
    }
}

TEST_F(WeaponTrailTest, TheSecondPointSetSamplesTheOtherAnchors)
{
    WeaponTrail& trail = Arm(kSteady);
    // Switched before the first frame, so even the first sample uses Anchor3 and Anchor4.
    trail.SetPointSetIndex(1);
    Frame();
    ASSERT_EQ(trail.GetSegments().size(), 1u);
    const WorldCoords third = actor->GetAttachedCoords(Name::Create("Anchor3"));
    const WorldCoords fourth = actor->GetAttachedCoords(Name::Create("Anchor4"));
    ExpectNear(trail.GetSegments()[0].upper, third.GetOrigin().GetRegionPosition(), 1e-5f, "upper");
    ExpectNear(trail.GetSegments()[0].lower, fourth.GetOrigin().GetRegionPosition(), 1e-5f, "lower");
}

TEST_F(WeaponTrailTest, AStillBladeAddsNoSegment)
{
    // No animation: the anchors never move, so after the first sample no frame adds another. A
    // single segment gives no render points.
    WeaponTrail& trail = Arm(kSteady, false);
    Frames(5);
    EXPECT_EQ(trail.GetSegments().size(), 1u);
    EXPECT_TRUE(trail.GetRenderPoints().empty());
}

TEST_F(WeaponTrailTest, AStoppedTrailKeepsAddingTransparentSegments)
{
    WeaponTrail& trail = Arm(kSteady);
    Frames(3);
    // After Stop, each frame still samples the blade, but with alpha 0.
    trail.Stop();
    Frames(3);
    const std::vector<Segment>& segments = trail.GetSegments();
    ASSERT_EQ(segments.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_GT(segments[i].alpha, 0.3f) << i;
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_EQ(segments[i].alpha, 0.0f) << i;
    // The ribbon still reaches the blade, fading to nothing behind it.
    EXPECT_FALSE(trail.GetRenderPoints().empty());
    // The newest render point ends on a transparent sample.
    EXPECT_EQ(trail.GetRenderPoints().back().alpha, 0.0f);
}

TEST_F(WeaponTrailTest, ALongFrameRestartsTheRibbonFromNothing)
{
    WeaponTrail& trail = Arm(kSteady);
    Frames(4);
    ASSERT_EQ(trail.GetSegments().size(), 4u);
    // The four samples are dropped and the list starts again from this frame's sample, with u
    // reset to 0. A 200 ms frame in the kHot test keeps its samples.
    const Anchors now = Frame(300);
    ASSERT_EQ(trail.GetSegments().size(), 1u);
    ExpectNear(trail.GetSegments()[0].upper, now.upper, 1e-5f, "the new sample");
    EXPECT_EQ(trail.GetSegments()[0].u, 0.0f);
    EXPECT_TRUE(trail.GetRenderPoints().empty());
}

TEST_F(WeaponTrailTest, AFullListTakesNoMoreSamplesUntilSegmentsDie)
{
    // kLasting neither fades nor shrinks, so segments never die here.
    WeaponTrail& trail = Arm(kLasting);
    const std::vector<Anchors> anchors = Frames(20);
    ASSERT_EQ(trail.GetSegments().size(), WeaponTrail::kMaxSegments);
    // The last segment is sample kMaxSegments - 1: once full, the list refuses new samples rather
    // than dropping its oldest.
    ExpectNear(trail.GetSegments().back().upper, anchors[WeaponTrail::kMaxSegments - 1].upper, 1e-5f,
               "the last sample taken");
}

TEST_F(WeaponTrailTest, AGapOverTenEndsTheDrawnStrip)
{
    WeaponTrail& trail = Arm(kSteady);
    Frames(3);
    // Moves the actor 20 units along x, so the next sample lies more than ten units from the one
    // before.
    actor->SetCoords(WorldCoords(region, Coords::Translation(kActorAt + Vec3(20.0f, 0.0f, 0.0f))));
    Frames(2);
    const std::vector<Segment>& segments = trail.GetSegments();
    // All five samples are kept; only the drawn strip breaks at the jump.
    ASSERT_EQ(segments.size(), 5u);
    const std::vector<Segment>& points = trail.GetRenderPoints();
    ASSERT_FALSE(points.empty());
    // Only the pairs before the jump are drawn; the strip ends on the last sample before it.
    for (const Segment& point : points)
        EXPECT_LT(point.upper.x, kActorAt.x + 5.0f);
    ExpectNear(points.back().upper, segments[2].upper, 1e-4f, "end of the strip");
}

// The strip through the samples is a spline: between samples of a circular swing it stays on
// the circle, where straight chords would cut inside it by about 0.02.
TEST_F(WeaponTrailTest, TheStripRunsSmoothlyThroughTheSamples)
{
    WeaponTrail& trail = Arm(kSteady);
    Frames(6);
    const std::vector<Segment>& segments = trail.GetSegments();
    const std::vector<Segment>& points = trail.GetRenderPoints();
    ASSERT_EQ(segments.size(), 6u);

    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        SCOPED_TRACE(i);
        // The larger move of the two anchors sets how many points the pair gets.
        const float gap = std::max((segments[i + 1].upper - segments[i].upper).Length(),
                                   (segments[i + 1].lower - segments[i].lower).Length());
        // Upper gap 0.399 gives int(3.99) = 3 points after each segment. Large gaps stop at 32.
        const int n = std::min(32, static_cast<int>(gap * 10.0f));
        ASSERT_EQ(n, 3) << "0.4 apart";
        ASSERT_LE(at + 1 + static_cast<std::size_t>(n), points.size());
        ExpectNear(points[at].upper, segments[i].upper, 1e-6f, "the segment itself");
        for (int j = 1; j <= n; ++j) {
            const Segment& point = points[at + static_cast<std::size_t>(j)];
            const float t = static_cast<float>(j) / static_cast<float>(n);
            // Only interior pairs are checked on the circle; the end pairs lack a neighbouring
            // sample on one side.
            if (i > 0 && i + 2 < segments.size()) {
                EXPECT_NEAR(RadiusAbout(point.upper, kPivot), 2.0f, 0.003f) << j;
                EXPECT_NEAR(RadiusAbout(point.lower, kPivot), 1.0f, 0.003f) << j;
            }
            // u and alpha are linear in t between the two samples, not on the spline.
            EXPECT_NEAR(point.u, segments[i].u + (segments[i + 1].u - segments[i].u) * t, 1e-5f) << j;
            EXPECT_NEAR(point.alpha, segments[i].alpha + (segments[i + 1].alpha - segments[i].alpha) * t, 1e-5f)
                << j;
        }
        // The spline reaches the next sample.
        ExpectNear(points[at + static_cast<std::size_t>(n)].upper, segments[i + 1].upper, 1e-5f, "t = 1");
        // Each pair adds the segment plus n points; the newest segment appears as the last pair's
        // t = 1 point. Five pairs × 4 = 20 render points.
        at += 1 + static_cast<std::size_t>(n);
    }
    EXPECT_EQ(at, points.size());
}

TEST_F(WeaponTrailTest, VerticesRunNewestFirstWithColourBytesAndTwoTrianglesAPair)
{
    WeaponTrail& trail = Arm(kSteady);
    Frames(3);
    const std::vector<Segment>& points = trail.GetRenderPoints();
    const unsigned int count = static_cast<unsigned int>(points.size());
    ASSERT_GE(count, 4u);
    // Cancels kActorAt, so written positions are relative to the actor's place.
    const Vec3 shift(-4.0f, -2.0f, 0.0f);
    Draw(Coords::Translation(shift));

    const std::vector<SoftRenderCall> draws = running.Control().GetCalls("DrawDynamic");
    ASSERT_EQ(draws.size(), 1u);
    // The draw's third argument is two vertices per render point; the fourth is two triangles per
    // gap between points.
    EXPECT_EQ(draws[0].Int(2), static_cast<std::int64_t>(2 * count));
    EXPECT_EQ(draws[0].Int(3), static_cast<std::int64_t>(2 * (count - 1)));

    const std::vector<WeaponTrail::Vertex> vertices = Vertices(2 * count);
    float u = 0.0f;
    for (unsigned int k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        // Vertices run newest first: vertex pair k comes from render point count - 1 - k.
        const Segment& point = points[count - 1 - k];
        const WeaponTrail::Vertex& upper = vertices[2 * k];
        const WeaponTrail::Vertex& lower = vertices[2 * k + 1];
        ExpectNear(upper.position, point.upper + shift, 1e-5f, "upper, placed by the pass");
        ExpectNear(lower.position, point.lower + shift, 1e-5f, "lower, placed by the pass");
        // v is 0 along the upper edge and 1 along the lower one.
        EXPECT_EQ(upper.v, 0.0f);
        EXPECT_EQ(lower.v, 1.0f);
        // Dragged with the blade: 0 at the newest point, then the distance over 2.
        if (k > 0)
            u += (point.upper - points[count - k].upper).Length() / 2.0f;
        EXPECT_NEAR(upper.u, u, 1e-5f);
        EXPECT_EQ(lower.u, upper.u);
        std::uint8_t bytes[4];
        // Copied to bytes so the memory order is checked: blue, green, red, alpha, which makes the
        // colour 0xAARRGGBB as a 32-bit value.
        std::memcpy(bytes, &upper.colour, 4);
        EXPECT_EQ(bytes[0], 0);   // blue
        EXPECT_EQ(bytes[1], 128); // green
        EXPECT_EQ(bytes[2], 255); // red
        // The byte is truncated, not rounded: alpha 0.9 gives int(229.5) = 229.
        EXPECT_EQ(bytes[3], static_cast<std::uint8_t>(point.alpha * 255.0f));
        EXPECT_EQ(lower.colour, upper.colour);
    }
    const std::vector<std::uint32_t> indices = Indices(6 * (count - 1));
    for (std::uint32_t k = 0; k + 1 < count; ++k) {
        const std::vector<std::uint32_t> pair(indices.begin() + 6 * k, indices.begin() + 6 * k + 6);
        const std::uint32_t v = 2 * k;
        // Pair k uses vertices v to v + 3 as two triangles. For k = 1 the indices are 4, 5, 3, 2,
        // 4, 3.
        EXPECT_EQ(pair, (std::vector<std::uint32_t>{v + 2, v + 3, v + 1, v, v + 2, v + 1})) << k;
    }
}

TEST_F(WeaponTrailTest, TheTextureCoordinateModes)
{
    const struct {
        bool repeat;
        bool drag;
    } modes[] = {{true, false}, {true, true}, {false, true}, {false, false}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(testing::Message() << "repeat " << mode.repeat << ", drag " << mode.drag);
        // Arm creates a fresh actor each pass, so the previous one is destroyed first. The
        // destructor handles only the last.
        if (actor != nullptr) {
            actor->SetCoords(WorldCoords());
            ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
        }
        WeaponTrail& trail = Arm(UModeRecord(mode.repeat, mode.drag).c_str());
        Frames(4);
        const std::vector<Segment>& points = trail.GetRenderPoints();
        const unsigned int count = static_cast<unsigned int>(points.size());
        ASSERT_GE(count, 4u);
        Draw();
        const std::vector<WeaponTrail::Vertex> vertices = Vertices(2 * count);
        float measured = 0.0f;
        int hidden = 0;
        for (unsigned int k = 0; k < count; ++k) {
            const Segment& point = points[count - 1 - k];
            float step = 0.0f;
            if (k > 0) {
                // The distance from the previously written point over texture distance 0.5, as a u
                // step.
                step = (point.upper - points[count - k].upper).Length() / 0.5f;
                measured += step;
            }
            const WeaponTrail::Vertex& vertex = vertices[2 * k];
            const unsigned int alpha = vertex.colour >> 24;
            // Repeat without drag keeps the segment's own u from the path.
            if (mode.repeat && !mode.drag) {
                // Fixed to the path in the world.
                EXPECT_NEAR(vertex.u, point.u, 1e-5f) << k;
            } else {
                // Every other mode recounts u from 0 at the newest vertex.
                EXPECT_NEAR(vertex.u, measured, 1e-4f) << k;
            }
            // Without repeat, a vertex whose u plus its step passes 0.99 is hidden. With render
            // points about 0.1 apart a step is about 0.2, so hiding starts near u 0.8.
            if (!mode.repeat && measured + step > 0.99f) {
                // Shown once: nothing beyond the texture's far edge.
                EXPECT_EQ(alpha, 0u) << k;
                ++hidden;
            } else {
                EXPECT_EQ(alpha, static_cast<unsigned int>(point.alpha * 255.0f)) << k;
            }
        }
        // Hiding appears exactly when the texture does not repeat, because the trail spans about
        // 2.4 texture lengths.
        EXPECT_EQ(hidden > 0, !mode.repeat) << "the trail is longer than one texture";
        if (mode.repeat && !mode.drag) {
            // Three gaps of about 0.4 over 0.5 put the newest path u near 2.4.
            EXPECT_GT(vertices[0].u, 1.0f) << "the newest point is far along the path";
        }
    }
}

TEST_F(WeaponTrailTest, RecordValuesOutsideTheirRangeStayHarmless)
{
    // No texture distance keeps one repeat a unit.
    for (const char* record : {kNoDistance, kNegativeDistance}) {
        auto* made = ObjectManager::Get()->CreateObjectFromFile<WeaponTrail>(record);
        ASSERT_NE(made, nullptr);
        // Zero and negative texture distances both read back as 1.0.
        EXPECT_EQ(made->GetTextureDistance(), 1.0f) << record;
        ObjectManager::Get()->DestroyObjectEx(made, __FILE__, __LINE__);
    }

    // No fade time fades at once, however short the frame; a frame long enough to shrink the
    // segments past their middle leaves them on it.
    WeaponTrail& trail = Arm(kHot);
    Frames(2);
    // 200 ms at shrink speed 7 would move each anchor past the middle of the blade. The test
    // expects it to stop on the middle instead. This frame is shorter than the 300 ms that
    // restarted the ribbon.
    const Anchors last = Frame(200);
    const std::vector<Segment>& segments = trail.GetSegments();
    ASSERT_FALSE(segments.empty());
    const Vec3 middle = (last.upper + last.lower) * 0.5f;
    ExpectNear(segments.back().upper, middle, 1e-5f, "upper shrunk onto the middle");
    ExpectNear(segments.back().lower, middle, 1e-5f, "lower shrunk onto the middle");
    // Even a 1 ms frame takes all of the alpha when the fade time is 0.
    Frame(1);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.back().alpha, 0.0f);
    for (const Segment& segment : segments)
        EXPECT_TRUE(std::isfinite(segment.upper.x) && std::isfinite(segment.lower.y));
}

TEST_F(WeaponTrailTest, ColoursPastAByteAreClampedInTheVertices)
{
    WeaponTrail& trail = Arm(kBright);
    Frames(3);
    ASSERT_GE(trail.GetRenderPoints().size(), 2u);
    Draw();
    // Red 300 and alpha 600 of 255 are full bytes, green -20 none: clamped, not wrapped.
    EXPECT_EQ(Vertices(1)[0].colour, 0xFFFF0040u);
}

// The swing drawn from in front: the ribbon covers the arc the blade has swept, between one and
// two units from the pivot, and nothing ahead of the blade or inside its hilt.
TEST_F(WeaponTrailTest, TheRibbonShowsBehindTheBlade)
{
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    WeaponTrail& trail = Arm(kLasting);
    // The blade is at 1.0 rad after sampling 0.2 to 1.0.
    Frames(5); // the blade at 1.0 rad after sampling 0.2 to 1.0
    const float blade = static_cast<float>(5) * kTurnPerFrame;
    // Four samples with three points between each pair give 13 render points, so at least 8 are
    // required.
    ASSERT_GE(trail.GetRenderPoints().size(), 8u);

    Camera camera;
    // The camera looks along z at the pivot from eight units away, so the swing's circle faces it.
    camera.SetCoords(Coords::Translation(kPivot + Vec3(0.0f, 0.0f, -8.0f)));
    camera.SetFarPlane(100.0f);
    const Viewport viewport(0, 0, kWidth, kHeight);
    const Frustum frustum = camera.GetFrustum(viewport);
    TestSupport::PlainSceneRenderer renderer;
    renderer.SetViewer(region, camera, viewport, frustum);
    renderer.AddRegionToScene(region);
    // Culled against the same frustum the viewer uses; exactly one renderable means the trail was
    // added.
    trail.AddToScene(renderer, &frustum);
    ASSERT_EQ(renderer.GetNumRenderables(), 1u);

    RenderDevice& device = running.Device();
    ASSERT_TRUE(device.BeginFrame());
    device.SetViewport(viewport);
    // Blue 0.25 becomes byte 0x40, the background pixel below.
    device.SetClearColor(Color(0, 0, 0.25f, 1));
    device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    renderer.RenderStyle(*running.Graphics().GetCanvas(), Name::Create("normal"));
    device.EndFrame();
    EXPECT_TRUE(running.Graphics().SaveScreenShot("weapon-trail.tga"));
    std::vector<Pixel> frame(kWidth * kHeight);
    ASSERT_TRUE(device.ReadFrameBuffer(frame.data(), kWidth, kHeight));

    const auto onArc = [&](float angle, float radius) {
        return kPivot + Vec3(std::cos(angle) * radius, std::sin(angle) * radius, 0.0f);
    };
    // The trail colour 255, 128, 0 on the white texture.
    const Pixel ribbon = 0xFFFF8000u;
    const Pixel background = 0xFF000040u;
    // The ribbon covers radii 1 to 2 between the oldest sample at 0.2 rad and the blade at 1.0.
    // Points ahead of 1.0, inside radius 1 or past 2 must show the background.
    const struct {
        const char* where;
        Vec3 point;
        Pixel colour;
    } samples[] = {
        {"just behind the blade", onArc(blade - 0.15f, 1.5f), ribbon},
        {"half way along the sweep", onArc(0.6f, 1.5f), ribbon},
        {"near the tip, well behind", onArc(0.45f, 1.9f), ribbon},
        {"ahead of the blade", onArc(blade + 0.4f, 1.5f), background},
        {"inside the hilt", onArc(0.6f, 0.5f), background},
        {"beyond the tip", onArc(0.6f, 2.4f), background},
    };
    // Extracts one byte of a pixel; shifts 16, 8 and 0 give red, green and blue.
    const auto channel = [](Pixel pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.where);
        const Pixel pixel = TestSupport::ProjectedPixel(frame, kWidth, kHeight, camera, sample.point);
        // Alpha is not compared, and each colour may differ by 2 for blending and rounding.
        for (const int shift : {16, 8, 0})
            EXPECT_NEAR(channel(pixel, shift), channel(sample.colour, shift), 2) << shift;
    }
}

} // namespace
} // namespace GAME
