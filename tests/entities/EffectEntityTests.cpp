// Effect entities end to end: effect files and records read through the running engine (the
// effect file on the loader's thread), self-removal, light fading, anchors from the parent,
// record keys, and effects made by an animation's creation points.
#include "entities/effects/EffectEntity.h"

#include "core/objects/ObjectManager.h"
#include "entities/Actor.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "core/threads/Timer.h"
#include "data/database/LoadTable.h"
#include "data/resources/ResourceManager.h"
#include "entities/effects/Effect.h"
#include "entities/effects/EffectData.h"
#include "entities/effects/EffectResource.h"
#include "entities/effects/Emitter.h"
#include "entities/effects/EmitterLight.h"
#include "graphics/anim/AnimChannel.h"
#include "graphics/anim/GraphicsAnim.h"
#include "graphics/anim/SkeletalPose.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/AnimationFiles.h"
#include "support/ClockTimer.h"
#include "support/MeshFiles.h"
#include "support/RunningEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>

namespace GAME {
namespace {

// Record paths for the test database; every record except kChain has the class EffectEntity and
// names an effect file that the running engine serves from memory.
constexpr const char* kBurst = "records/fx/burst.dbr";
constexpr const char* kLoop = "records/fx/loop.dbr";
constexpr const char* kBad = "records/fx/bad.dbr";
constexpr const char* kNotANumber = "records/fx/nan.dbr";
constexpr const char* kAnchored = "records/fx/anchored.dbr";
constexpr const char* kStandard = "records/fx/standard.dbr";
constexpr const char* kBoneList = "records/fx/bonelist.dbr";
constexpr const char* kAllBones = "records/fx/allbones.dbr";
constexpr const char* kChain = "records/fx/chain.dbr";

using TestSupport::ClockTimer;

// One emitter of 10 particles a second living 0.2 s over a cycle of one second.
std::string EffectFile(bool loop)
{
    // Builds the effect file image in memory and copies its bytes into a string, so the engine
    // reads it like a file on disk; with loop false the emitter finishes after its cycle, which is
    // what lets self-removal be observed, while loop true keeps it emitting.
    EffectData effect;
    auto record = std::make_unique<EmitterData>();
    record->GetCurve(EmitterData::CURVE_RADIUS).SetDomain(1.0f);
    record->GetCurve(EmitterData::CURVE_RATE).SetDomain(1.0f);
    // A flat rate of 10 a second over 100 ms frames gives about one particle per frame.
    record->GetCurve(EmitterData::CURVE_RATE).SetFirstLastY(10.0f, 10.0f);
    // Each particle lives 0.2 s, two of the test's 100 ms frames.
    record->SetFloat(EmitterData::FLOAT_LIFETIME, 0.2f);
    // The light flag gives the effect a light, which LightFadesOutInOneSecond reads through
    // GetLight(0).
    record->SetBoolean(EmitterData::BOOL_LIGHT, true);
    record->SetLoop(loop);
    effect.AddEmitterData(std::move(record));
    const std::vector<std::uint8_t> image = effect.Write();
    return {image.begin(), image.end()};
}

// kAnchored turns on anchoring, kBoneList lists a name the chain mesh lacks to show it being
// skipped, and kAllBones lists Bone1 only to show the list being ignored in all-bones mode.
std::string Database()
{
    Tools::DatabaseBuilder builder;
    builder.AddRecord(kBurst).String("Class", {"EffectEntity"}).String("effectFile", {"Effects/burst.efx"});
    builder.AddRecord(kLoop).String("Class", {"EffectEntity"}).String("effectFile", {"Effects/loop.efx"});
    builder.AddRecord(kBad).String("Class", {"EffectEntity"}).String("effectFile", {"Effects/bad.efx"});
    builder.AddRecord(kNotANumber).String("Class", {"EffectEntity"}).String("effectFile", {"Effects/nan.efx"});
    builder.AddRecord(kAnchored)
        .String("Class", {"EffectEntity"})
        .String("effectFile", {"Effects/loop.efx"})
        .Bool("Anchored", {true});
    builder.AddRecord(kStandard).String("Class", {"EffectEntity"}).String("effectFile", {"Effects/loop.efx"});
    builder.AddRecord(kBoneList)
        .String("Class", {"EffectEntity"})
        .String("effectFile", {"Effects/loop.efx"})
        .String("emitterType", {"BoneList"})
        .String("boneList", {"Bone2", "NoSuchBone", "Bone1"});
    builder.AddRecord(kAllBones)
        .String("Class", {"EffectEntity"})
        .String("effectFile", {"Effects/loop.efx"})
        .String("emitterType", {"AllBones"})
        .String("boneList", {"Bone1"});
    // Three bones along x, one unit apart.
    builder.AddRecord(kChain).String("Class", {"Actor"}).String("mesh", {"Meshes/chain.msh"});
    // The built image is served as database.arz by the fixture's running engine.
    return builder.Build();
}

// A valid burst image with its first byte overwritten, which the loader rejects and logs as a
// wrong version.
std::string WrongVersion()
{
    std::string image = EffectFile(false);
    image[0] = 100;
    return image;
}

// The looping effect with a gravity key that is not a number.
std::string NotANumber()
{
    EffectData effect;
    auto record = std::make_unique<EmitterData>();
    record->SetLoop(true);
    // Point 1 of the gravity curve becomes NaN; the loader refuses non-finite values, so this file
    // gives INIT_INVALID_DATA and no emitter data, and the name "smoke" set below shows up in the
    // logged line.
    record->GetCurve(EmitterData::CURVE_GRAVITY).GetPointList()[1].y = std::numeric_limits<float>::quiet_NaN();
    effect.AddEmitterData(std::move(record));
    effect.SetName(0, "smoke");
    const std::vector<std::uint8_t> image = effect.Write();
    return {image.begin(), image.end()};
}

// Holds effects and names two attach points of its own.
class Holder : public Entity {
public:
    // Known point names give coords built from the stored position alone, in the region's frame
    // and not offset by the holder's own coords; any other name, including the empty one, falls
    // back to the holder's coords.
    WorldCoords GetAttachedCoords(const Name& point) const override
    {
        const auto found = points.find(point);
        return found != points.end() ? WorldCoords(GetRegion(), Coords::Translation(found->second)) : GetCoords();
    }
    // Attach point name to position, filled by each test as needed.
    std::map<Name, Vec3> points;
};

class EffectEntityTest : public ::testing::Test {
protected:
    // Each test gets a fresh region at the origin with a 32 by 32 level space, finished with
    // PostLoad before any entity is added.
    EffectEntityTest()
    {
        region = TestSupport::AddTestRegion(running.Engine().MakeWorld(), "levels/fx.lvl", IntVec3(0, 0, 0));
        auto level = std::make_unique<Level>(region);
        level->NewSpace(Vec2(32, 32));
        region->SetLevel(std::move(level));
        region->GetLevelPtr()->PostLoad(false);
    }
    // Every tracked entity not already queued for deletion is destroyed, top-level ones being
    // removed from the world first; DestroyPendingObjects(UINT_MAX) then flushes the queue,
    // including entities that removed themselves, before the world unloads.
    ~EffectEntityTest() override
    {
        for (Entity* entity : placed) {
            if (!Objects().IsObjectOnDeletedList(entity)) {
                if (entity->GetParent() == nullptr)
                    running.Engine().GetWorld()->RemoveEntity(entity);
                Objects().DestroyObjectEx(entity, __FILE__, __LINE__);
            }
        }
        Objects().DestroyPendingObjects(UINT_MAX);
        running.Engine().GetWorld()->Unload();
    }

    static ObjectManager& Objects() { return *ObjectManager::Get(); }

    // Creates the entity from its record and tracks it for teardown; on failure it reports the
    // record and returns null, so callers still assert.
    EffectEntity* Make(const char* record)
    {
        auto* entity = Objects().CreateObjectFromFile<EffectEntity>(record);
        EXPECT_NE(entity, nullptr) << record;
        if (entity != nullptr)
            placed.push_back(entity);
        return entity;
    }
    // Places the entity in the world at (2, 0, 2) of the test region, passing selfRemove through
    // to AddToWorld.
    EffectEntity* Place(const char* record, bool selfRemove)
    {
        EffectEntity* entity = Make(record);
        if (entity != nullptr) {
            EXPECT_TRUE(entity->AddToWorld(WorldCoords(region, Coords::Translation(Vec3(2, 0, 2))), selfRemove));
        }
        return entity;
    }
    // The holder is built and registered by hand with a new object id, placed at (5, 0, 5) and
    // tracked for teardown.
    Holder* MakeHolder()
    {
        auto* holder = new Holder;
        holder->SetObjectId(Objects().CreateObjectID());
        Objects().RegisterObject(holder);
        holder->SetCoords(WorldCoords(region, Coords::Translation(Vec3(5, 0, 5))));
        placed.push_back(holder);
        return holder;
    }
    // Runs frames of 100 ms on the test's clock; `root` is what the world would update.
    void Play(EffectEntity* entity, int frames, Entity* root = nullptr)
    {
        // The clock moves before each step, so emitter timers see 100 ms pass per frame; when the
        // effect is attached, `root` is the holder, whose update is what reaches the effect.
        for (int i = 0; i < frames; ++i) {
            clock += 100;
            Step(entity, root);
        }
    }
    // One frame of 100 ms for each of the entities.
    void PlayAll(const std::vector<EffectEntity*>& entities)
    {
        // The clock moves once for the whole frame, so every entity steps through the same time.
        clock += 100;
        for (EffectEntity* entity : entities)
            Step(entity, nullptr);
    }
    // One frame for one entity: install test timers once per effect, update, then mark each
    // emitter drawn.
    void Step(EffectEntity* entity, Entity* root)
    {
        // An entity already queued for deletion is skipped, since self-removal ends its frames.
        if (Objects().IsObjectOnDeletedList(entity))
            return;
        // Timers go on each emitter the first time an effect is seen; `timed` keeps that to once
        // per effect object, and an effect built anew after a reload is a new pointer and gets its
        // own timers.
        if (Effect* effect = entity->GetEffect(); effect != nullptr && timed.count(effect) == 0) {
            for (int e = 0; e < effect->GetNumEmitters(); ++e)
                effect->GetEmitter(e)->SetTimer(std::make_unique<ClockTimer>(clock));
            timed.insert(effect);
        }
        (root != nullptr ? root : entity)->Update(100);
        // The update may have queued the entity for deletion, so it is checked again before its
        // effect is touched.
        if (Objects().IsObjectOnDeletedList(entity))
            return;
        // Drawing is what lets an emitter simulate its next frame.
        if (Effect* effect = entity->GetEffect()) {
            for (int e = 0; e < effect->GetNumEmitters(); ++e)
                effect->GetEmitter(e)->MarkDrawn();
        }
    }

    // In-memory files by path for the engine: the database, the looping and one-shot effect files,
    // the two broken ones and a three-bone chain mesh.
    TestSupport::RunningEngine running{{{"database.arz", Database()},
                                        {"Effects/burst.efx", EffectFile(false)},
                                        {"Effects/loop.efx", EffectFile(true)},
                                        {"Effects/bad.efx", WrongVersion()},
                                        {"Effects/nan.efx", NotANumber()},
                                        {"Meshes/chain.msh", TestSupport::MakeChainMesh(3).Build()}}};
    Region* region = nullptr;
    std::vector<Entity*> placed;
    // Effects whose emitters already run on the test clock.
    std::set<Effect*> timed;
    // Milliseconds on the test clock, shared by all emitters through their ClockTimers.
    int clock = 0;
};

TEST_F(EffectEntityTest, EffectsLoadOnTheLoaderThreadAndEndThemselves)
{
    // `gone` is whether the entity is expected on the deleted list after 41 frames; `attached`
    // puts it under a holder instead of placing it in the world.
    struct Case {
        const char* name;
        const char* record;
        bool selfRemove;
        bool child;
        bool attached;
        bool gone;
    };
    // A one-shot burst ends well within 41 frames, so only entities that remove or delete
    // themselves go; a looping effect never completes; a self-deleting child without a parent
    // stays; a wrong-version file gives an effect that is complete at once.
    const Case cases[] = {
        {"self-removing", kBurst, true, false, false, true},
        {"self-removing, looping", kLoop, true, false, false, false},
        {"kept", kBurst, false, false, false, false},
        {"self-deleting child", kBurst, false, true, true, true},
        {"self-deleting child without a parent", kBurst, false, true, false, false},
        {"self-removing child", kBurst, true, false, true, true},
        {"wrong version, self-removing", kBad, true, false, false, true},
        {"wrong version, kept", kBad, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Holder* holder = c.attached ? MakeHolder() : nullptr;
        EffectEntity* entity = nullptr;
        if (c.attached) {
            entity = Make(c.record);
            // The empty point name falls back to the holder's own coords.
            holder->Attach(entity, Coords(), "");
            entity->SetSelfRemove(c.selfRemove);
        } else {
            entity = Place(c.record, c.selfRemove);
        }
        ASSERT_NE(entity, nullptr);
        if (c.child)
            entity->MakeSelfDeletingChild();
        ASSERT_NE(entity->GetEffectResource(), nullptr);
        // The first update queues the file for the loader's thread.
        Play(entity, 1, holder);
        // Blocks until the loader thread has handled the queued file; an assert here ends the
        // whole case loop.
        ASSERT_TRUE(running.WaitForLoader());
        // Forty more frames add 4 s on the clock, far past the one-second cycle plus the 0.2 s
        // particle life.
        Play(entity, 40, holder);
        EXPECT_EQ(Objects().IsObjectOnDeletedList(entity), c.gone);
        if (holder != nullptr) {
            EXPECT_FALSE(Objects().IsObjectOnDeletedList(holder)) << "the parent stays";
            // A child that went is no longer the holder's attached entity at index 0, and a kept
            // one still is.
            EXPECT_EQ(holder->GetNumAttachedEntities() > 0 && holder->GetAttachedEntity(0) == entity, !c.gone);
        }
        if (!c.gone) {
            ASSERT_NE(entity->GetEffect(), nullptr);
        }
    }
    // Written by the two wrong-version cases.
    EXPECT_TRUE(running.Engine().Logged("LOAD_EFFECT:Wrong Version or Incompatible File."));
}

TEST_F(EffectEntityTest, AWrongVersionGivesAnEffectWithoutEmitters)
{
    EffectEntity* entity = Place(kBad, false);
    Play(entity, 1);
    ASSERT_TRUE(running.WaitForLoader());
    Play(entity, 1);
    // The resource records the failure and holds no data, yet the entity still builds an effect
    // with no emitters, which counts as complete; selfRemove is false here, so the entity stays.
    EXPECT_EQ(entity->GetEffectResource()->GetInitResult(), Resource::INIT_INVALID_DATA);
    EXPECT_EQ(entity->GetEffectResource()->GetEffectData(), nullptr);
    ASSERT_NE(entity->GetEffect(), nullptr);
    EXPECT_EQ(entity->GetEffect()->GetNumEmitters(), 0);
    EXPECT_TRUE(entity->GetEffect()->IsComplete());
}

TEST_F(EffectEntityTest, AValueThatIsNotANumberLoadsNoEmittersAndSaysSoOnce)
{
    // The loader thread may read the file as soon as the entity is placed: the log is cleared
    // before that, so that its line is counted wherever it lands.
    running.Engine().ClearMessages();
    EffectEntity* entity = Place(kNotANumber, true);
    Play(entity, 1);
    ASSERT_TRUE(running.WaitForLoader());
    Play(entity, 1);
    EXPECT_EQ(entity->GetEffectResource()->GetInitResult(), Resource::INIT_INVALID_DATA);
    EXPECT_EQ(entity->GetEffectResource()->GetEffectData(), nullptr);
    // One line from the effect (the loader adds its own about the resource).
    int lines = 0;
    for (const TestSupport::TestEngine::Message& message : running.Engine().Messages())
        lines += message.text.find("nan.efx") != std::string::npos && message.text.find("resource") == std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(running.Engine().Logged(
        "LOAD_EFFECT:Effects/nan.efx: Emitter 0 \"smoke\": curve 8 holds a value that is not finite; the effect is not loaded."));
    // Without emitters the effect is complete at once, and the entity goes.
    EXPECT_TRUE(Objects().IsObjectOnDeletedList(entity));
}

TEST_F(EffectEntityTest, SetSelfRemoveStoresItsArgument)
{
    // Made without being placed: the flag is only stored and read back.
    EffectEntity* entity = Make(kBurst);
    entity->SetSelfRemove(true);
    EXPECT_TRUE(entity->GetSelfRemove());
    entity->SetSelfRemove(false);
    EXPECT_FALSE(entity->GetSelfRemove());
}

TEST_F(EffectEntityTest, LightFadesOutInOneSecond)
{
    EffectEntity* entity = Place(kLoop, false);
    // Loads the file directly, so the effect exists from the first step.
    entity->Load("Effects/loop.efx");
    Play(entity, 3);
    ASSERT_NE(entity->GetEffect()->GetLight(0), nullptr);
    EXPECT_GT(entity->GetEffect()->GetLight(0)->GetColor().r, 0.0f);
    // The fade runs over one second of clock: five 100 ms frames bring the multiplier to 0.5, and
    // ten to exactly 0.
    entity->FadeLight();
    Play(entity, 5);
    EXPECT_NEAR(entity->GetLightMultiplier(), 0.5f, 1e-5f);
    Play(entity, 5);
    EXPECT_EQ(entity->GetLightMultiplier(), 0.0f);
}

TEST_F(EffectEntityTest, AnchoredEffectsFollowTheParentsAnchors)
{
    Holder* holder = MakeHolder();
    // Two anchors one above the other in the region's frame; the holder's own position at (5, 0,
    // 5) plays no part in them.
    holder->points[Name::Create("Anchor1")] = Vec3(1, 1, 1);
    holder->points[Name::Create("Anchor2")] = Vec3(1, 1, 3);
    EffectEntity* entity = Make(kAnchored);
    ASSERT_TRUE(entity->IsAnchored());
    holder->Attach(entity, Coords(), "");
    entity->Load("Effects/loop.efx");
    // After ten frames, particles are expected only on the line from (1, 1, 1) to (1, 1, 3): x and
    // y at 1, z between 1 and 3, each within 0.05.
    Play(entity, 10, holder);
    const Emitter& emitter = *entity->GetEffect()->GetEmitter(0);
    ASSERT_GT(emitter.GetNumParticles(), 0u);
    for (unsigned int i = 0; i < emitter.GetNumParticles(); ++i) {
        const Vec3& p = emitter.GetParticle(i).position;
        EXPECT_NEAR(p.x, 1.0f, 0.05f) << i;
        EXPECT_NEAR(p.y, 1.0f, 0.05f) << i;
        EXPECT_GE(p.z, 0.95f) << i;
        EXPECT_LE(p.z, 3.05f) << i;
    }
}

TEST_F(EffectEntityTest, EmitterTypeSetsTheBoneModes)
{
    struct Case {
        const char* type;
        bool bones, allBones;
    };
    // Each row starts from bone-list mode.
    const Case cases[] = {{"Standard", false, false}, {"", false, false},      {"BoneList", true, false},
                          {"AllBones", true, true},   {"Anchored", true, false}, {"Other", true, false}};
    for (const Case& c : cases) {
        EffectEntity* entity = Make(kBurst);
        const auto load = [&](const std::string& text) {
            // Table text is comma-separated key and value pairs, with list values split by ';', as
            // the bone names read back below show.
            BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
            LoadTable table;
            table.Deserialize(parser);
            entity->Load(table);
        };
        load("emitterType,BoneList,boneList,hand;foot,");
        load(std::string("emitterType,") + c.type + ",");
        EXPECT_EQ(entity->GetBoneMode(), c.bones) << c.type;
        EXPECT_EQ(entity->GetAllBonesMode(), c.allBones) << c.type;
        EXPECT_FALSE(entity->IsAnchored()) << c.type;
    }
    EffectEntity* entity = Make(kBurst);
    // 30 is the length of the literal, comma at its end included; here anchoring comes from the
    // Anchored key, and the list is stored even without a bone mode.
    BasicTextParser<char> parser("boneList,hand;foot,Anchored,1,", 30);
    LoadTable table;
    table.Deserialize(parser);
    entity->Load(table);
    EXPECT_EQ(entity->GetBoneNames(), (std::vector<std::string>{"hand", "foot"}));
    EXPECT_TRUE(entity->IsAnchored());
}

TEST_F(EffectEntityTest, ACreationPointMakesASelfDeletingChild)
{
    // A creation point at frame 1 that attaches the burst record at "hand", a name the holder does
    // not have, so it uses the holder's coords.
    const std::string tail = "CreateEntity { entity = \"records/fx/burst.dbr\" attach = \"hand\" frame = 1 }\n";
    const std::string bytes = TestSupport::MakeAnimationFile(2, 30, {TestSupport::MakeMovingTrack("root", 10, 0.0f, 0.0f)}, tail);
    GraphicsAnim anim(nullptr, "Anims/cast.anm");
    ASSERT_EQ(anim.Initialize(bytes.data(), static_cast<int>(bytes.size())), Resource::INIT_SUCCESS);
    // Marked loaded by hand, so the channel plays the animation without going through a resource
    // manager.
    anim.SetLoadedState(Resource::LOADED);

    Holder* holder = MakeHolder();
    AnimChannel channel;
    channel.SetEntity(0, holder);
    channel.PlayAnimation(&anim, false, 1.0f, 0);
    SkeletalPose pose;
    Vec3 motion;
    // This 50 ms update moves past the creation point, which attaches exactly one entity to the
    // holder.
    channel.Update(50, Name::Create("root"), pose, motion, false);
    ASSERT_EQ(holder->GetNumAttachedEntities(), 1);
    Entity* made = holder->GetAttachedEntity(0);
    ASSERT_TRUE(made->IsA(EffectEntity::classInfo));
    auto* effect = static_cast<EffectEntity*>(made);
    // Made by the animation, not by Make, so it is tracked here for teardown.
    placed.push_back(effect);
    EXPECT_TRUE(effect->IsSelfDeletingChild());
    // The creation point marks it as a self-deleting child and leaves self-removal off.
    EXPECT_FALSE(effect->GetSelfRemove());

    Play(effect, 1, holder);
    ASSERT_TRUE(running.WaitForLoader());
    Play(effect, 40, holder);
    EXPECT_TRUE(Objects().IsObjectOnDeletedList(effect)) << "gone with its effect's end";
    EXPECT_FALSE(Objects().IsObjectOnDeletedList(holder));
    // Deleting itself also takes it off its parent.
    EXPECT_EQ(effect->GetParent(), nullptr);
}

// Another thread loads effect files while effects play here: the resource system hands over
// the data whole (run under ThreadSanitizer too).
TEST_F(EffectEntityTest, EffectsPlayWhileOthersLoad)
{
    // One effect already loaded plays while eight others, alternating the burst and the
    // wrong-version file, wait for the loader.
    EffectEntity* playing = Place(kLoop, false);
    playing->Load("Effects/loop.efx");
    std::vector<EffectEntity*> loading;
    for (int i = 0; i < 8; ++i)
        loading.push_back(Place(i % 2 == 0 ? kBurst : kBad, false));
    // Reloads the burst file twenty times on another thread while the main thread plays thirty
    // frames.
    std::thread reloader([&] {
        for (int i = 0; i < 20; ++i)
            running.Engine().GetEffectResourceManager()->ReloadResource("Effects/burst.efx");
    });
    std::vector<EffectEntity*> all = loading;
    all.push_back(playing);
    for (int frame = 0; frame < 30; ++frame)
        PlayAll(all);
    reloader.join();
    // The last reload may have dropped the data again: the next update asks for it.
    PlayAll(all);
    ASSERT_TRUE(running.WaitForLoader());
    PlayAll(all);
    // Wrong-version entities also end with an effect, one with no emitters.
    for (EffectEntity* entity : loading)
        EXPECT_NE(entity->GetEffect(), nullptr);
    EXPECT_GT(playing->GetEffect()->GetNumParticles(), 0u);
}

TEST_F(EffectEntityTest, PullParentBonesGivesTheParentActorsBonesByMode)
{
    // A chain actor whose mesh is made available at once, so its bones can be read before any
    // update.
    auto* chain = Objects().CreateObjectFromFile<Actor>(kChain);
    ASSERT_NE(chain, nullptr);
    placed.push_back(chain);
    chain->SetCoords(WorldCoords(region, Coords::Translation(Vec3(5, 0, 5))));
    chain->GetMeshInstance()->GetMesh()->EnsureAvailable();
    Holder* holder = MakeHolder();

    // Bone i of the chain sits at (5 + i, 0, 5); each bone runs from its parent to itself.
    const auto bone = [](float from, float to) { return std::pair{Vec3(5 + from, 0, 5), Vec3(5 + to, 0, 5)}; };
    // Bone-list mode returns bones in list order, Bone2 then Bone1, skipping NoSuchBone; all-bones
    // mode returns every bone, the root first with zero length; neither mode still succeeds with
    // an empty list; a parent that is no actor, or none at all, returns false.
    const struct {
        const char* what;
        const char* record;
        Entity* parent;
        bool pulled;
        std::vector<std::pair<Vec3, Vec3>> bones; // start, end
    } cases[] = {
        {"bone list, unknown names skipped", kBoneList, chain, true, {bone(1, 2), bone(0, 1)}},
        {"all bones, the list ignored", kAllBones, chain, true, {bone(0, 0), bone(0, 1), bone(1, 2)}},
        {"neither mode", kStandard, chain, true, {}},
        {"a parent that is no actor", kAllBones, holder, false, {}},
        {"no parent", kAllBones, nullptr, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EffectEntity* effect = Make(c.record);
        ASSERT_NE(effect, nullptr);
        if (c.parent != nullptr)
            c.parent->Attach(effect, Coords(), nullptr);
        // One seed entry with length -1 shows whether a failing call left the list alone.
        std::vector<EmitterBone> bones(1);
        bones[0].length = -1.0f;
        EXPECT_EQ(effect->PullParentBones(bones), c.pulled);
        if (!c.pulled) {
            ASSERT_EQ(bones.size(), 1u) << "the list is left alone";
            EXPECT_EQ(bones[0].length, -1.0f);
        } else {
            ASSERT_EQ(bones.size(), c.bones.size());
            for (std::size_t i = 0; i < bones.size(); ++i) {
                EXPECT_NEAR((bones[i].start - c.bones[i].first).Length(), 0.0f, 1e-4f) << i;
                EXPECT_NEAR((bones[i].end - c.bones[i].second).Length(), 0.0f, 1e-4f) << i;
                EXPECT_NEAR(bones[i].length, (c.bones[i].second - c.bones[i].first).Length(), 1e-4f) << i;
            }
        }
        // Detached again so the chain and holder start each case without earlier effects.
        if (c.parent != nullptr)
            c.parent->Detach(effect);
    }
}

TEST_F(EffectEntityTest, DynamicLinesAreKeptAsGivenUntilReplaced)
{
    EffectEntity* effect = Make(kStandard);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->GetDynamicLines().empty());
    const std::vector<SimpleSeg> first = {{Vec3(0, 0, 0), Vec3(1, 0, 0)}, {Vec3(1, 0, 0), Vec3(1, 2, 0)}};
    // The flags are stored alongside the lines, one per segment.
    effect->SetDynamicLines(first, {true, false});
    EXPECT_EQ(effect->GetDynamicLines(), first);
    EXPECT_EQ(effect->GetDynamicLineFlags(), (std::vector<bool>{true, false}));
    // Empty vectors replace what was set, rather than leaving it.
    effect->SetDynamicLines({}, {});
    EXPECT_TRUE(effect->GetDynamicLines().empty());
    EXPECT_TRUE(effect->GetDynamicLineFlags().empty());
}

} // namespace
} // namespace GAME
