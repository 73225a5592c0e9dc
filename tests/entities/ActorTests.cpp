/*
 * Tests Actor inside a running engine built from in-memory files: a database of four actor
 * records, two meshes, a shader and two animations, loaded into a world with one test region. Make
 * creates actors from records through ObjectManager and remembers their ids. Anim loads animations
 * synchronously and keeps them for unloading. The destructor destroys surviving actors, unloads
 * the animations and the world, flushes pending objects and tears down the singletons, so each
 * test starts from fresh global state. The tests cover record defaults and clamping, root motion,
 * off-screen animation, animation events and cross-fades, visibility, collision proxies, sounds,
 * pose saving, and pixels actually drawn.
 */
#include "entities/Actor.h"

#include "core/objects/EventHandlerInterface.h"
#include "core/objects/EventManager.h"
#include "core/objects/ObjectManager.h"
#include "core/objects/UniqueIdMap.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/CameraShakeEvent.h"
#include "entities/pathing/PathFinder.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/anim/GraphicsAnim.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/scene/Camera.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"
#include "world/regions/Level.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "GraphicsBuilder/SampleShaders.h"
#include "GraphicsBuilder/ShaderFileWriter.h"
#include "support/AnimationFiles.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/SceneFrame.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::AnimationTrack;
using TestSupport::MakeAnimationFile;
using TestSupport::MakeMovingTrack;
using Parts = SkeletalPose::AffineParts;
using Tools::ShaderFileWriter;

// Used for the quarter turn in the root-motion test.
constexpr float kPi = 3.14159265f;

// An actor whose state outlives its level and whose pose is saved with it (a rag doll).
class KeptActor : public Actor {
    GAME_DECLARE_CLASS(KeptActor)

public:
    // Rag-doll physics together with ShouldSaveState returning true makes this actor write its
    // pose into its saved state, unlike the plain walker.
    KeptActor() { SetPhysicsType(PHYSICS_TYPE_RAG_DOLL); }
    bool ShouldSaveState() const override { return true; }
};

// Registering the class lets the kKept record, whose Class is "KeptActor", be created by
// ObjectManager.
GAME_DEFINE_CLASS(KeptActor, Actor)

constexpr const char* kWalker = "records/actors/walker.dbr";
// Carries out-of-range values: the test expects maxTransparency -0.2 to read back as 0, and the
// absent mesh, scale, radius and shadow fields to take their defaults.
constexpr const char* kBare = "records/actors/bare.dbr";
constexpr const char* kFlat = "records/actors/flat.dbr";
constexpr const char* kKept = "records/actors/kept.dbr";

std::string Database()
{
    Tools::DatabaseBuilder builder;
    // Scale 2 doubles the root motion to 6 units a second. The test expects maxTransparency 1.7 to
    // be capped at 1.0.
    builder.AddRecord(kWalker)
        .String("Class", {"Actor"})
        .String("mesh", {"Meshes/walker.msh"})
        .String("description", {"tagWalker"})
        .Float("scale", {2.0f})
        .Float("actorRadius", {0.5f})
        .Float("maxTransparency", {1.7f})
        .Float("unloadedBoundingBoxExtents", {3.0f})
        .Bool("castsShadows", {false});
    builder.AddRecord(kBare).String("Class", {"Actor"}).Float("maxTransparency", {-0.2f}).Float(
        "unloadedBoundingBoxExtents", {-1.0f});
    builder.AddRecord(kFlat).String("Class", {"Actor"}).String("mesh", {"Meshes/flat.msh"});
    // Same mesh as the walker, but created as KeptActor so that its pose is saved.
    builder.AddRecord(kKept).String("Class", {"KeptActor"}).String("mesh", {"Meshes/walker.msh"});
    return builder.Build();
}

// A walk of 11 frames at 30 a second (a loop of 10 frames, 1/3 s): the root bone moves 0.1 a
// frame along x, the second bone swings up by `lift`; named points as given.
std::string WalkAnimation(float lift, const std::string& tail = {})
{
    // Key i lifts Bone1 by lift × (i mod 10); key 10 wraps back to key 0's value. With lift 0.2,
    // frame 3 gives 0.6.
    AnimationTrack second{"Bone1", {}};
    for (int i = 0; i < 11; ++i)
        second.keys.push_back(Parts{{1, lift * static_cast<float>(i % 10), 0}, {}, {1, 1, 1}, {}});
    // Bone0 carries the 0.1-a-frame motion along x; the tail text adds the named callback points.
    return MakeAnimationFile(2, 30, {MakeMovingTrack("Bone0", 11, 0.1f, 0.0f), second}, tail);
}

std::string Callback(const char* name, int frame)
{
    return std::string("CallbackPoint { name = \"") + name + "\" frame = " + std::to_string(frame) + " }\n";
}

class ShakeCounter : public EventHandlerInterface {
public:
    void HandleEvent(const GameEvent* event) override
    {
        // ASSERT_NE in a void function only returns from the handler on failure, so the recorded
        // shakes would then come up short.
        const auto* shake = dynamic_cast<const CameraShakeEvent*>(event);
        ASSERT_NE(shake, nullptr);
        shakes.emplace_back(shake->first, shake->second);
    }
    const char* GetReceiverType() const override { return "ShakeCounter"; }

    std::vector<std::pair<float, float>> shakes;
};

class ActorTest : public ::testing::Test {
protected:
    // The walk animation fires CameraShake at frame 2 and LongCameraShake at frame 7 of each loop.
    ActorTest()
        : running({{"database.arz", Database()},
                   {"Meshes/walker.msh", TestSupport::MakeChainMesh(3).Build()},
                   {"Meshes/flat.msh", TestSupport::MakeSquareMesh().Build()},
                   {"Shaders/Basic.ssh", ShaderFileWriter::WriteForAllGenerations(Tools::MakeBasicShader())},
                   {"Anims/walk.anm", WalkAnimation(0.0f, Callback("CameraShake", 2) + Callback("LongCameraShake", 7))},
                   {"Anims/wave.anm", WalkAnimation(0.2f)}})
    {
        running.Engine().LoadDatabase("database.arz");
        World& world = running.Engine().MakeWorld();
        region = TestSupport::AddTestRegion(world, "levels/actors.lvl", IntVec3());
    }

    ~ActorTest() override
    {
        // An actor is destroyed only if its id still maps to the same pointer, which skips actors
        // already destroyed elsewhere, such as the one removed with the level in the save test.
        for (const auto& [id, actor] : made_) {
            if (ObjectManager::Get()->GetObjectById(id) != actor)
                continue;
            if (actor->GetParent() == nullptr)
                actor->SetCoords(WorldCoords());
            ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
        }
        for (const GraphicsAnim* anim : anims_)
            running.Graphics().UnloadAnimation(anim);
        running.Engine().GetWorld()->Unload();
        // UINT_MAX lets the flush take every pending object before the singletons go, so the next
        // test gets new ones.
        ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
        PathFinder::Destroy();
    }

    Actor* Make(const char* record)
    {
        // EXPECT rather than ASSERT lets the helper return null; callers such as PlaceWalker then
        // dereference the result, so a failed record crashes the test there.
        Object* object = ObjectManager::Get()->CreateObjectFromFile(record, 0, true);
        EXPECT_NE(object, nullptr) << record;
        auto* actor = object != nullptr && object->IsA(Actor::classInfo) ? static_cast<Actor*>(object) : nullptr;
        if (actor != nullptr)
            made_.emplace_back(actor->GetObjectId(), actor);
        return actor;
    }

    // A walker placed in the region, its mesh loaded.
    Actor* PlaceWalker(const Coords& at)
    {
        Actor* actor = Make(kWalker);
        actor->SetCoords(WorldCoords(region, at));
        // EnsureAvailable is called so the mesh is present before the actor is posed or queried.
        actor->GetMeshInstance()->GetMesh()->EnsureAvailable();
        return actor;
    }

    const GraphicsAnim* Anim(const char* name)
    {
        const GraphicsAnim* anim = running.Graphics().LoadAnimation(name);
        // Loaded here for the same reason, so the first Update can sample the animation.
        anim->EnsureAvailable();
        anims_.push_back(anim);
        return anim;
    }

    TestSupport::RunningEngine running;
    Region* region = nullptr;

private:
    std::vector<std::pair<unsigned int, Actor*>> made_;
    std::vector<const GraphicsAnim*> anims_;
};

TEST_F(ActorTest, RecordsLoadWithTheirDefaultsAndLimits)
{
    struct Row {
        const char* record;
        std::string mesh;
        float maxTransparency;
        float scale;
        float radius;
        bool castsShadows;
    };
    // Expected values after clamping and defaults, one row per record.
    const Row rows[] = {
        {kWalker, "Meshes/walker.msh", 1.0f, 2.0f, 0.5f, false},
        {kBare, "invalidMesh", 0.0f, 1.0f, 1.0f, true},
    };
    for (const Row& row : rows) {
        Actor* actor = Make(row.record);
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor->GetMeshFileName(), row.mesh) << row.record;
        EXPECT_EQ(actor->GetMaxTransparency(), row.maxTransparency) << row.record;
        EXPECT_EQ(actor->GetBaseScale(), row.scale) << row.record;
        EXPECT_EQ(actor->GetCurrentScale(), row.scale) << row.record;
        EXPECT_EQ(actor->GetRadius(), row.radius) << row.record;
        EXPECT_EQ(actor->GetCastsShadows(), row.castsShadows) << row.record;
        EXPECT_EQ(actor->GetPhysicsType(), PHYSICS_TYPE_RIGID_BODY);
    }
    // The bare record has no description, so the tag falls back to "Unknown".
    EXPECT_EQ(Make(kBare)->GetDescriptionTag(), "Unknown");
    EXPECT_EQ(Make(kWalker)->GetDescriptionTag(), "tagWalker");
}

TEST_F(ActorTest, RootMotionWalksTheActorAcrossTheRegion)
{
    // Turned a quarter about y: the walk's x becomes the region's -z.
    Actor* walker = PlaceWalker(Coords::Rotation({0, 1, 0}, kPi / 2) * Coords::Identity());
    walker->PlayAnimation(0, Anim("Anims/walk.anm"), true, 1.0f, 0);

    // The game moves it by its motion each frame: 0.1 a frame at 30 frames a second, scaled by
    // 2, is 6 units a second.
    for (int frame = 0; frame < 30; ++frame) {
        walker->Update(50);
        const Vec3 motion = walker->GetMotion();
        // 0.1 a frame × 30 frames a second × scale 2 = 6 units a second.
        ASSERT_NEAR(motion.Length(), 6.0f, 0.05f) << frame;
        WorldCoords coords = walker->GetCoords();
        // Each 50 ms step moves 6 × 0.05 = 0.3, so 30 steps (1.5 s) travel 9 units along -z.
        coords.Translate(motion * 0.05f);
        walker->SetCoords(coords);
    }
    const Vec3 end = walker->GetCoords().GetRegionCoords().origin;
    EXPECT_NEAR(end.x, 0.0f, 1e-3f);
    EXPECT_NEAR(end.z, -9.0f, 0.1f) << "1.5 s at 6 units a second";
    // The skeleton itself stays on the actor's origin.
    EXPECT_EQ(walker->GetMeshInstance()->GetSkeletalPose().GetBone(Name::Create("Bone0")).translation, Vec3());
}

TEST_F(ActorTest, AnActorOutOfSightStillAnimatesCheaply)
{
    Actor* walker = PlaceWalker(Coords());
    walker->PlayAnimation(0, Anim("Anims/wave.anm"), true, 1.0f, 0);
    walker->Update(50);
    EXPECT_TRUE(walker->GetMeshInstance()->GetSkeletalPose().ContainsBone(Name::Create("Bone1")));

    // Two frames without being drawn: only the root bone is sampled, yet it keeps moving.
    running.Frame();
    running.Frame();
    SkeletalPose before = walker->GetMeshInstance()->GetSkeletalPose();
    walker->Update(50);
    const SkeletalPose& after = walker->GetMeshInstance()->GetSkeletalPose();
    // Bone1 is unchanged after two undrawn frames, while the motion below still has its full 6
    // units a second.
    EXPECT_EQ(after.GetBone(Name::Create("Bone1")), before.GetBone(Name::Create("Bone1"))) << "not posed";
    EXPECT_NEAR(walker->GetMotion().Length(), 6.0f, 0.05f) << "still moves";
}

TEST_F(ActorTest, AnimationEventsShakeTheCameraAndCrossFadesRunOnTheChannel)
{
    ShakeCounter counter;
    EventManager::Get()->Register("GameEvent_CameraShake", &counter);
    Actor* walker = PlaceWalker(Coords());
    walker->PlayAnimation(0, Anim("Anims/walk.anm"), true, 1.0f, 0);
    // 20 steps of 50 ms make 1 s, three loops of 1/3 s. Each loop passes frames 2 and 7, giving 6
    // events.
    for (int i = 0; i < 20; ++i) // 1 s: three loops of 1/3 s
        walker->Update(50);
    EventManager::Get()->UnRegister("GameEvent_CameraShake", &counter);
    // CameraShake yields (500, 0.5) and LongCameraShake yields (9000, 0.75), alternating in frame
    // order.
    const std::vector<std::pair<float, float>> expected = {{500.0f, 0.5f},  {9000.0f, 0.75f}, {500.0f, 0.5f},
                                                           {9000.0f, 0.75f}, {500.0f, 0.5f},  {9000.0f, 0.75f}};
    EXPECT_EQ(counter.shakes, expected);

    const GraphicsAnim* wave = Anim("Anims/wave.anm");
    // The last argument is a 200 ms cross-fade from the walk.
    walker->PlayAnimation(0, wave, true, 1.0f, 200);
    walker->Update(100);
    const AnimChannel& channel = *walker->GetMeshInstance()->GetAnimChannel(0);
    EXPECT_EQ(channel.GetCurrentPlayback().anim, wave);
    EXPECT_NE(channel.GetPreviousPlayback().anim, nullptr) << "fading from the walk";
    // Together with the 100 ms before, 201 ms is past the fade, so the previous playback is
    // dropped.
    walker->Update(101);
    EXPECT_EQ(channel.GetPreviousPlayback().anim, nullptr);
    walker->StopAnimations();
    // StopAnimations leaves the channel invalid.
    EXPECT_FALSE(channel.IsValid());
}

TEST_F(ActorTest, HiddenUntilTheNextUpdate)
{
    Actor* walker = PlaceWalker(Coords());
    walker->Update(10);
    EXPECT_TRUE(walker->GetVisibility());
    walker->SetVisibility(true);
    // The flag that lets it be drawn comes back with its next update only.
    EXPECT_TRUE(walker->GetVisibility());
    EXPECT_FALSE(walker->GetMeshInstance()->GetIsDissolved());
    // Passing false takes effect at once, without an update.
    walker->SetVisibility(false);
    EXPECT_FALSE(walker->GetVisibility());
}

TEST_F(ActorTest, CollisionProxyAndBoxesFromTheMesh)
{
    Actor* flat = Make(kFlat);
    flat->SetCoords(WorldCoords(region, Coords::Translation({5, 0, 0})));
    OBBox proxy;
    ASSERT_TRUE(flat->GetCollisionProxy(proxy));
    // The square mesh has extents 1 and 1 in its plane; its zero depth still gives a 0.1 extent in
    // the proxy.
    EXPECT_EQ(proxy.extents, Vec3(1.0f, 1.0f, 0.1f)) << "a flat mesh still has some depth";
    EXPECT_EQ(proxy.coords.origin, Vec3(5, 0, 0));
    // This mesh defines no collision boxes.
    EXPECT_EQ(flat->GetNumCollisionBoxes(), 0);
}

TEST_F(ActorTest, SoundsNeedANameOfMoreThanOneCharacter)
{
    Actor* walker = PlaceWalker(Coords::Translation({1, 2, 3}));
    SoundDescriptor one;
    one.fileName = "x";
    // A one-character name is ignored, so the last sound stays empty.
    walker->PlaySound(one, true);
    EXPECT_TRUE(walker->GetLastSound().fileName.empty());
    SoundDescriptor step;
    step.fileName = "Sounds/step.wav";
    walker->PlaySound(step, true);
    EXPECT_EQ(walker->GetLastSound().fileName, "Sounds/step.wav");
    // The sound takes the actor's position within the region.
    EXPECT_EQ(walker->GetLastSound().position.GetRegionPosition(), Vec3(1, 2, 3));
    EXPECT_TRUE(walker->GetSoundFollows());
}

TEST_F(ActorTest, ThePoseIsSavedAndRestoredWithTheLevel)
{
    auto level = std::make_unique<Level>(region);
    level->NewSpace(Vec2(64, 64));
    Actor* kept = Make(kKept);
    ASSERT_TRUE(level->AddEntity(kept, Coords::Translation({4, 0, 4})));
    kept->GetMeshInstance()->GetMesh()->EnsureAvailable();
    kept->PlayAnimation(0, Anim("Anims/wave.anm"), false, 1.0f, 0);
    // 100 ms at 30 frames a second is frame 3, so Bone1 is lifted 3 × 0.2 = 0.6.
    kept->Update(100); // frame 3: the second bone lifted by 0.6
    const Vec3 lifted = kept->GetMeshInstance()->GetSkeletalPose().GetBone(Name::Create("Bone1")).translation;
    ASSERT_NEAR(lifted.y, 0.6f, 1e-4f);

    BinaryWriter state;
    ASSERT_TRUE(level->SaveState(&state));
    level->Unload(false);
    level.reset();
    // The flush destroys the original actor before the level is restored, so the restored entity
    // must be a new object.
    ObjectManager::Get()->DestroyPendingObjects(UINT_MAX);

    auto restored = std::make_unique<Level>(region);
    restored->NewSpace(Vec2(64, 64));
    // Restoring builds the entity again from the saved bytes, as a KeptActor with its pose.
    ASSERT_TRUE(restored->RestoreState(state.GetBuffer(), state.GetSize()));
    std::vector<Entity*> entities;
    restored->GetAllEntities(entities);
    ASSERT_EQ(entities.size(), 1u);
    ASSERT_TRUE(entities[0]->IsA(KeptActor::classInfo));
    auto* back = static_cast<Actor*>(entities[0]);
    EXPECT_TRUE(back->IsPoseRestored());
    EXPECT_EQ(back->GetMeshInstance()->GetSkeletalPose().GetBone(Name::Create("Bone1")).translation, lifted);
    restored->Unload(false);
}

TEST_F(ActorTest, APoseCutShortIsNotTaken)
{
    Actor* source = Make(kKept);
    source->PlayAnimation(0, Anim("Anims/wave.anm"), false, 1.0f, 0);
    source->GetMeshInstance()->GetMesh()->EnsureAvailable();
    source->Update(100);
    BinaryWriter writer;
    source->SaveState(writer);
    const auto* bytes = static_cast<const std::uint8_t*>(writer.GetBuffer());
    // Saving after one update makes the state hold a pose, so it is longer than the 12 bytes a
    // plain actor writes.
    ASSERT_GT(writer.GetSize(), 12u) << "entity state, the pose word and a pose";

    // Every cut: nothing read past the end, and the pose is taken only whole.
    for (std::size_t cut = 0; cut < writer.GetSize(); ++cut) {
        Actor* target = Make(kKept);
        // The reader sees only the first cut bytes.
        BinaryReader reader(bytes, cut);
        target->RestoreState(reader);
        EXPECT_FALSE(target->IsPoseRestored()) << cut;
        EXPECT_TRUE(target->GetMeshInstance()->GetSkeletalPose().IsEmpty()) << cut;
    }
    Actor* whole = Make(kKept);
    BinaryReader reader(bytes, writer.GetSize());
    whole->RestoreState(reader);
    EXPECT_TRUE(whole->IsPoseRestored());

    // A plain actor keeps no pose: the pose word is 0.
    Actor* plain = Make(kWalker);
    BinaryWriter plainState;
    plain->SaveState(plainState);
    EXPECT_EQ(plainState.GetSize(), 12u);
}

} // namespace
} // namespace GAME

namespace GAME {
namespace {

TEST_F(ActorTest, ADrawnActorCoversThePixelsItsMeshProjectsTo)
{
    Actor* flat = Make(kFlat);
    // The square is placed at (0.75, 0.25, 1) and turned 0.3 radians about z, so the projected
    // pixels depend on its full transform.
    const Coords at = Coords::Translation({0.75f, 0.25f, 1.0f}) * Coords::Rotation({0, 0, 1}, 0.3f);
    flat->SetCoords(WorldCoords(region, at));
    // As a level does: the mesh and what it needs are queued, and the actor updates until ready.
    flat->PreLoad(true);
    // At most 500 rounds of 10 ms, about 5 s, for the queued loads to finish.
    for (int i = 0; i < 500 && !flat->GetIsReadyToRender(); ++i) {
        flat->Update(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(flat->GetIsReadyToRender());

    Camera camera;
    // The camera sits 4 units behind the origin on z.
    camera.SetCoords(Coords::Translation({0, 0, -4}));
    const Viewport viewport(0, 0, 64, 48);
    const Frustum frustum = camera.GetFrustum(viewport);
    TestSupport::PlainSceneRenderer renderer;
    renderer.SetViewer(region, camera, viewport, frustum);
    renderer.AddRegionToScene(region);
    flat->AddToScene(renderer, &frustum);
    // Only the flat actor contributes a renderable.
    ASSERT_EQ(renderer.GetNumRenderables(), 1u);

    RenderDevice& device = running.Device();
    ASSERT_TRUE(device.BeginFrame());
    device.SetViewport(viewport);
    device.SetClearColor(Color(0, 0, 0, 1));
    device.Clear(RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    renderer.RenderStyle(*running.Graphics().GetCanvas(), Name::Create("normal"));
    device.EndFrame();
    std::vector<Pixel> frame(64 * 48);
    ASSERT_TRUE(device.ReadFrameBuffer(frame.data(), 64, 48));
    // Projects a point on the square, given in the actor's local space, to a pixel clamped into
    // the 64 × 48 frame.
    const auto pixelAt = [&](const Vec3& local) {
        const Vec2 p = camera.Project(at.TransformPoint(local), viewport);
        const int x = std::clamp(static_cast<int>(std::floor(p.x)), 0, 63);
        const int y = std::clamp(static_cast<int>(std::floor(p.y)), 0, 47);
        return frame[y * 64 + x];
    };
    EXPECT_EQ(pixelAt(Vec3(0, 0, 0)), 0xFFFF0000u);
    // (0.8, -0.7) lies inside the square's extents of 1, so it expects the same pixel value as the
    // centre.
    EXPECT_EQ(pixelAt(Vec3(0.8f, -0.7f, 0)), 0xFFFF0000u);
    // At 1.4 along x the point is beyond the square's extent of 1, so the pixel keeps the clear
    // colour.
    EXPECT_EQ(pixelAt(Vec3(1.4f, 0, 0)), 0xFF000000u);

    // Hidden, it adds nothing to the scene until its next update.
    TestSupport::PlainSceneRenderer again;
    again.SetViewer(region, camera, viewport, frustum);
    again.AddRegionToScene(region);
    // SetVisibility(true) keeps the actor out of the scene until its next Update.
    flat->SetVisibility(true);
    flat->AddToScene(again, &frustum);
    EXPECT_EQ(again.GetNumRenderables(), 0u);
}

} // namespace
} // namespace GAME
