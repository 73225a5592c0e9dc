/*
 * Tests loading animations from bytes and sampling their poses. LoadedAnim initialises a
 * GraphicsAnim straight from a byte string and sets its state to loaded by hand, so the getters
 * can be checked without a manager. The cases cover header versions and truncated or oversized
 * files, and the stored quaternions being turned round on load. They also check sampling with and
 * without looping, with root motion carried across loops, and the conversion of milliseconds to
 * frames. Further cases parse the text tail of callback points, entities and rag-doll data, and
 * load an animation through a record on the loader thread with its memory counted.
 */
#include "graphics/anim/GraphicsAnim.h"

#include "data/database/LoadTable.h"
#include "data/resources/ResourceLoader.h"
#include "data/resources/ResourceManager.h"
#include "graphics/GraphicsEngine.h"

#include "support/AnimationFiles.h"
#include "support/ByteString.h"
#include "support/MathTestUtil.h"
#include "support/RunningEngine.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using Parts = SkeletalPose::AffineParts;
using TestSupport::AnimationTrack;
using TestSupport::ByteString;
using TestSupport::MakeAnimationFile;
using TestSupport::MakeMovingTrack;
using TestSupport::Near;

// An animation initialised straight from bytes, outside any manager.
struct LoadedAnim {
    // The null first argument leaves the animation without a manager. The name is what load
    // messages quote, as the text-tail test's log line shows.
    explicit LoadedAnim(const std::string& bytes, const char* name = "Anims/test.anm") : anim(nullptr, name)
    {
        // Initialize reads the whole buffer in one call. Its result is kept so each case can
        // compare it, failures included, with the expected InitResult.
        result = anim.Initialize(bytes.data(), static_cast<int>(bytes.size()));
        // No loader runs here, so the state is set by hand after Initialize, whatever Initialize
        // returned.
        anim.SetLoadedState(Resource::LOADED);
    }
    GraphicsAnim anim;
    Resource::InitResult result;
};

std::vector<Parts> TenKeys()
{
    std::vector<Parts> keys;
    for (int i = 0; i < 10; ++i)
        keys.push_back(Parts{{static_cast<float>(i), 0, 0}, {0, 0, std::sin(0.1f * i), std::cos(0.1f * i)},
                             {1.0f + i, 1, 1}, {}});
    return keys;
}

TEST(GraphicsAnim, HeadersVersionsAndBrokenFiles)
{
    const AnimationTrack track = MakeMovingTrack("Bip01", 4, 1.0f, 0.2f);
    const std::string v2 = MakeAnimationFile(2, 30, {track, MakeMovingTrack("Bip01 Spine", 4, 0.0f, 0.1f)});
    // A version 2 header for one track of one key at 10 frames a second. The count after it is
    // read as the name's length, far more than the bytes that follow.
    std::string longName = ByteString().Raw("ANM\x02").U32(1).U32(1).U32(10).U32(0x200000).str();
    // Fourteen floats make one version 2 key: translation, rotation, scale and a fourth
    // quaternion. Index 6 is the rotation's w, the value the pose check below reads back.
    for (int i = 0; i < 14; ++i)
        longName += ByteString().F32(i == 6 ? 1.0f : 0.5f).str();
    struct Case {
        const char* what;
        std::string bytes;
        Resource::InitResult result;
        unsigned int bones;
    };
    // Version 1 files start straight with the counts, so a version 1 magic in front of version 2
    // data is rejected. "Counts cut short" is the magic plus six bytes. Counts the data cannot
    // hold, or a billion empty tracks, must fail with INIT_INVALID_DATA, while a version 1 file
    // with no tracks loads with zero bones.
    const Case cases[] = {
        {"version 2", v2, Resource::INIT_SUCCESS, 2},
        {"version 1 has no header", MakeAnimationFile(1, 30, {track}), Resource::INIT_SUCCESS, 1},
        {"header of version 1", "ANM\x01" + v2.substr(4), Resource::INIT_INVALID_DATA, 0},
        {"header cut short", "ANM", Resource::INIT_INVALID_DATA, 0},
        {"counts cut short", v2.substr(0, 10), Resource::INIT_INVALID_DATA, 0},
        {"keys cut short", v2.substr(0, v2.size() - 1), Resource::INIT_INVALID_DATA, 0},
        {"tracks the bytes cannot hold", ByteString().Raw("ANM\x02").U32(0xFFFFFFFFu).U32(0xFFFFFFFFu).U32(30).str(),
         Resource::INIT_INVALID_DATA, 0},
        {"many empty tracks", ByteString().Raw("ANM\x02").U32(0x40000000u).U32(0).U32(30).U32(0).str(),
         Resource::INIT_INVALID_DATA, 0},
        {"no tracks", ByteString().U32(0).U32(5).U32(30).str(), Resource::INIT_SUCCESS, 0},
        {"a name too long for the data reads as empty", longName, Resource::INIT_SUCCESS, 1},
    };
    TestSupport::TestEngine engine;
    for (const Case& c : cases) {
        LoadedAnim loaded(c.bytes);
        EXPECT_EQ(loaded.result, c.result) << c.what;
        // Every failed load is expected to report zero bones.
        EXPECT_EQ(loaded.anim.GetNumBones(), c.bones) << c.what;
    }
    LoadedAnim two(v2);
    EXPECT_EQ(two.anim.GetBoneName(1), "Bip01 Spine");
    // The length is the number of keys per track, and the frame rate is the header's value.
    EXPECT_EQ(two.anim.GetLength(), 4u);
    EXPECT_EQ(two.anim.GetFrameRate(), 30u);
    LoadedAnim named(longName);
    EXPECT_EQ(named.anim.GetBoneName(0), "");
    SkeletalPose pose;
    // The empty name is still a bone of the pose, found through Name::Create(""). Its key's
    // rotation w of 1 survives the conjugation.
    named.anim.GetFramePose(pose, 0.0f, false);
    EXPECT_EQ(pose.GetBone(Name::Create("")).rotation.w, 1.0f);
}

// The file holds every quaternion turning the other way.
TEST(GraphicsAnim, StoredQuaternionsAreConjugated)
{
    // The file's key holds (0, 0, sin 0.3, cos 0.3), a turn of +0.6 about z. The pose's x axis
    // comes out as (cos 0.6, -sin 0.6, 0), a turn of -0.6, in both versions.
    const float angle = 0.6f;
    for (const int version : {1, 2}) {
        ByteString bytes;
        // Version 2 starts with the magic and writes the name with Str. Version 1 has no magic and
        // a 32-byte name field, with the name padded by zeros.
        if (version == 2)
            bytes.Raw("ANM\x02").U32(1).U32(1).U32(10).Str("bone");
        else
            bytes.U32(1).U32(1).U32(10).Raw(std::string("bone") + std::string(28, '\0'));
        // Translation (0, 0, 0), then the rotation quaternion as x, y, z, w. Version 1 keys end
        // here.
        bytes.F32(0).F32(0).F32(0).F32(0).F32(0).F32(std::sin(angle / 2)).F32(std::cos(angle / 2));
        // Version 2 keys add scale (1, 1, 1) and an identity fourth quaternion, fourteen floats in
        // all.
        if (version == 2)
            bytes.F32(1).F32(1).F32(1).F32(0).F32(0).F32(0).F32(1);
        LoadedAnim loaded(bytes.str());
        ASSERT_EQ(loaded.result, Resource::INIT_SUCCESS);
        SkeletalPose pose;
        loaded.anim.GetFramePose(pose, 0.0f, false);
        const Coords frame = pose.GetBoneCoords(Name::Create("bone"));
        EXPECT_TRUE(Near(frame.xAxis, {std::cos(angle), -std::sin(angle), 0})) << version;
    }
}

TEST(GraphicsAnim, SamplingWithoutLooping)
{
    const std::vector<Parts> keys = TenKeys();
    struct Case {
        float frame;
        float x;      // translation
        float scaleX;
    };
    // Without looping the frame is held within the keys. At 9.5, 12, 1e30 and infinity it gives
    // key 9, since there is no key after 9 to blend toward. Below 0 and NaN give key 0's values,
    // which here equal the identity.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f}, {2.5f, 2.5f, 3.5f}, {9.5f, 9.0f, 10.0f}, {12.0f, 9.0f, 10.0f}, {1e30f, 9.0f, 10.0f},
        {INFINITY, 9.0f, 10.0f}, {-0.5f, 0.0f, 1.0f}, {NAN, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const Parts parts = GraphicsAnim::Sample(keys, c.frame, false);
        EXPECT_FLOAT_EQ(parts.translation.x, c.x) << c.frame;
        EXPECT_FLOAT_EQ(parts.scale.x, c.scaleX) << c.frame;
    }
    // Halfway in rotation too, and the identity below 0.
    const Parts half = GraphicsAnim::Sample(keys, 2.5f, false);
    // Keys 2 and 3 have half-angles 0.2 and 0.3. Halfway the half-angle is 0.25, so z is sin 0.25
    // to within 1e-5.
    EXPECT_NEAR(half.rotation.z, std::sin(0.25f), 1e-5f);
    // Below 0 the whole Parts, fourth member included, is the default.
    EXPECT_EQ(GraphicsAnim::Sample(keys, -1.0f, false), Parts());
    // No keys at all gives the default Parts, even when looping.
    EXPECT_EQ(GraphicsAnim::Sample({}, 3.0f, true), Parts());
}

// Looping: the last key repeats the first pose, and each loop carries the motion on.
TEST(GraphicsAnim, SamplingWhileLoopingCarriesRootMotionOn)
{
    // Key i has translation x = i squared (0, 1, 4, 9, 16), rotation half-angle 0.2 i and scale x
    // = 1 + i. The last key, index 4, sets how far one loop moves.
    std::vector<Parts> keys;
    for (int i = 0; i < 5; ++i)
        keys.push_back(Parts{{static_cast<float>(i * i), 0, 0}, {0, 0, std::sin(0.2f * i), std::cos(0.2f * i)},
                             {1.0f + i, 1, 1}, {}});
    struct Case {
        float frame;
        float x;
        float scaleX;
    };
    // One loop spans frames 0 to 4. Frame f is sampled at f mod 4, plus floor(f / 4) times the
    // loop's motion: key 4 minus key 0, 16 in x. Scale is not carried on, and at a loop boundary
    // key 0's scale of 1 replaces key 4's scale of 5. Frame 402 is 100 loops plus frame 2: 4 +
    // 1600.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f},
        {2.0f, 4.0f, 3.0f},
        // m = 4: frame 6 is key 2 one loop on (key 2 + key 4 - key 0).
        {6.0f, 4.0f + 16.0f, 3.0f},
        // Frame 3.5: key 3 and, one loop on, key 0: translation halfway to key 4's, scale halfway to
        // key 0's.
        {3.5f, (9.0f + 16.0f) / 2, (4.0f + 1.0f) / 2},
        {4.0f, 16.0f, 1.0f},
        {8.0f, 32.0f, 1.0f},
        {402.0f, 4.0f + 100 * 16.0f, 3.0f},
    };
    for (const Case& c : cases) {
        const Parts parts = GraphicsAnim::Sample(keys, c.frame, true);
        EXPECT_FLOAT_EQ(parts.translation.x, c.x) << c.frame;
        EXPECT_FLOAT_EQ(parts.scale.x, c.scaleX) << c.frame;
    }
    // Rotation is not accumulated across loops: frame 6 has key 2's half-angle 0.4.
    EXPECT_NEAR(GraphicsAnim::Sample(keys, 6.0f, true).rotation.z, std::sin(0.4f), 1e-6f);

    // One key loops on itself; a huge frame stays inside the keys.
    const std::vector<Parts> one = {keys[3]};
    // A lone key gives itself back unchanged at any frame.
    EXPECT_EQ(GraphicsAnim::Sample(one, 0.0f, true), keys[3]);
    EXPECT_EQ(GraphicsAnim::Sample(one, 17.25f, true), keys[3]);
    // Huge and infinite frames must still give finite translation and scale.
    const Parts far = GraphicsAnim::Sample(keys, 3e9f, true);
    EXPECT_TRUE(std::isfinite(far.translation.x));
    EXPECT_TRUE(std::isfinite(GraphicsAnim::Sample(keys, INFINITY, true).scale.x));
}

TEST(GraphicsAnim, PosesByTimeForEveryBoneOrOne)
{
    // 15 frames a second and 31 keys. Root moves 1 in x per key and arm moves 2, both starting at
    // 0.
    const std::string bytes = MakeAnimationFile(2, 15, {MakeMovingTrack("root", 31, 1.0f, 0.0f),
                                                        MakeMovingTrack("arm", 31, 2.0f, 0.0f)});
    LoadedAnim loaded(bytes);
    ASSERT_EQ(loaded.result, Resource::INIT_SUCCESS);
    // GetAnimSpeed is keys divided by frame rate: 31 / 15.
    EXPECT_FLOAT_EQ(loaded.anim.GetAnimSpeed(), 31.0f / 15.0f);

    SkeletalPose pose;
    // Time is in milliseconds: 1000 ms at 15 frames a second is frame 15, so root is at 15 and arm
    // at 30.
    loaded.anim.GetPose(pose, 1000.0f, false);
    EXPECT_FLOAT_EQ(pose.GetBone(Name::Create("root")).translation.x, 15.0f);
    EXPECT_FLOAT_EQ(pose.GetBone(Name::Create("arm")).translation.x, 30.0f);

    SkeletalPose single;
    // Naming a bone samples only that bone. 100 ms is frame 1.5, so arm, at 2 per key, is at 3.
    loaded.anim.GetPose(single, 100.0f, false, Name::Create("arm"));
    EXPECT_FALSE(single.ContainsBone(Name::Create("root")));
    EXPECT_FLOAT_EQ(single.GetBone(Name::Create("arm")).translation.x, 3.0f);

    SkeletalPose before;
    // A negative time gives the default Parts, even when looping.
    loaded.anim.GetPose(before, -10.0f, true);
    EXPECT_EQ(before.GetBone(Name::Create("arm")), Parts());

    // A frame rate of 0 gives speed 0, and any time samples frame 0, so root stays at 0 after 500
    // ms.
    LoadedAnim still(MakeAnimationFile(2, 0, {MakeMovingTrack("root", 30, 1.0f, 0.0f)}));
    EXPECT_EQ(still.anim.GetAnimSpeed(), 0.0f);
    still.anim.GetPose(pose, 500.0f, true);
    EXPECT_FLOAT_EQ(pose.GetBone(Name::Create("root")).translation.x, 0.0f);
}

TEST(GraphicsAnim, TextTailNamesCallbacksEntitiesAndRagDollData)
{
    // The text after the keys is read as blocks. A CallbackPoint without a name is dropped, one
    // without a frame gets frame 0, and unknown keys are skipped. A CreateEntity without a frame
    // gets -1. Rag-doll values are stored as written, even one that is logged as illegal.
    const std::string tail = R"(
        // comments and unknown blocks are passed over
        Unknown { whatever = "x" }
        CallbackPoint { name = "footstep" frame = 3 }
        CallbackPoint { frame = 4 }
        CallbackPoint { name = "land" colour = "red" }
        CreateEntity { entity = "Records/Fx/dust.dbr" attach = "foot" frame = 2 }
        CreateEntity { entity = "Records/Fx/smoke.dbr" }
        RagDollData { effectType = "fall" direction = "Sideways" elevation = "Upward" push = "Left" }
    )";
    TestSupport::TestEngine engine;
    LoadedAnim loaded(MakeAnimationFile(2, 30, {MakeMovingTrack("root", 2, 1, 0)}, tail), "Anims/walk.anm");
    ASSERT_EQ(loaded.result, Resource::INIT_SUCCESS);
    const GraphicsAnim& anim = loaded.anim;
    ASSERT_EQ(anim.GetNumCallbackPoints(), 2u);
    EXPECT_EQ(anim.GetCallbackPoint(0).nameText, "footstep");
    EXPECT_EQ(anim.GetCallbackPoint(0).name, Name::Create("footstep"));
    EXPECT_EQ(anim.GetCallbackPoint(0).frame, 3);
    EXPECT_EQ(anim.GetCallbackPoint(1).nameText, "land");
    EXPECT_EQ(anim.GetCallbackPoint(1).frame, 0);
    ASSERT_EQ(anim.GetNumCreateEntity(), 2u);
    EXPECT_EQ(anim.GetCreateEntity(0).entity, "Records/Fx/dust.dbr");
    EXPECT_EQ(anim.GetCreateEntity(0).attach, "foot");
    EXPECT_EQ(anim.GetCreateEntity(0).frame, 2);
    EXPECT_EQ(anim.GetCreateEntity(1).frame, -1);
    EXPECT_EQ(anim.GetRagDollEffectType(), "fall");
    EXPECT_EQ(anim.GetRagDollDirection(), "Sideways");
    EXPECT_EQ(anim.GetRagDollElevation(), "Upward");
    EXPECT_EQ(anim.GetRagDollPush(), "Left");
    // The log line quotes the name given to LoadedAnim. Sideways is reported as illegal, Upward is
    // not.
    EXPECT_TRUE(engine.Logged("animation - Anims/walk.anm - illegal ragDollDirection - Sideways"));
    EXPECT_FALSE(engine.Logged("illegal ragDollElevation"));

    struct Case {
        const char* tail;
        Resource::InitResult result;
    };
    // A missing brace, a missing equals sign, an unclosed block or a block name with no body fails
    // the whole load. A tail of only spaces, or words outside any block, is accepted.
    const Case cases[] = {
        {"CallbackPoint name = \"x\" }", Resource::INIT_INVALID_DATA},
        {"CallbackPoint { name \"x\" }", Resource::INIT_INVALID_DATA},
        {"CreateEntity { entity = \"x\"", Resource::INIT_INVALID_DATA},
        {"RagDollData", Resource::INIT_INVALID_DATA},
        {"   ", Resource::INIT_SUCCESS},
        {"Something else entirely", Resource::INIT_SUCCESS},
    };
    for (const Case& c : cases) {
        // Version 1 files take the same text tail.
        LoadedAnim broken(MakeAnimationFile(1, 30, {MakeMovingTrack("root", 2, 1, 0)}, c.tail));
        EXPECT_EQ(broken.result, c.result) << c.tail;
        // A failed tail leaves nothing behind: the tracks read before it are dropped as well.
        if (c.result != Resource::INIT_SUCCESS) {
            EXPECT_EQ(broken.anim.GetNumBones(), 0u) << c.tail;
            EXPECT_EQ(broken.anim.GetNumCallbackPoints(), 0u) << c.tail;
        }
    }
}

TEST(GraphicsAnim, LoadsOnTheLoaderThreadThroughRecordsAndCountsItsMemory)
{
    // 31 keys at 30 frames a second, with Bip01 moving 0.1 in x per key. bad.anm is a magic with
    // an unknown version.
    const std::string walk = MakeAnimationFile(2, 30, {MakeMovingTrack("Bip01", 31, 0.1f, 0.0f)});
    TestSupport::RunningEngine running({{"Anims/Walk.anm", walk}, {"Anims/bad.anm", "ANM\x07"}});
    LoadTable record;
    // The record's animation field holds three values split by ';': the walk, an empty entry and
    // the bad file. The empty entry loads nothing.
    const std::string text = "animation,Anims/Walk.anm;;Anims/bad.anm,\n";
    BasicTextParser<char> parser(text.data(), static_cast<unsigned int>(text.size()));
    record.Deserialize(parser);
    const GraphicsAnim* anim = record.LoadAnimation("animation", 0);
    // An unreadable file still gets a resource object. Its failure only shows once the loader has
    // run it.
    const GraphicsAnim* bad = record.LoadAnimation("animation", 2);
    ASSERT_NE(anim, nullptr);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(record.LoadAnimation("animation", 1), nullptr);
    EXPECT_EQ(LoadTable::LoadAnimationFromFile(""), nullptr);
    // Loading by file name returns the same object as the record did, so the manager counts two
    // references to it.
    EXPECT_EQ(LoadTable::LoadAnimationFromFile("Anims/Walk.anm"), anim);

    ResourceLoader* loader = running.Engine().GetResourceLoader();
    // Both are queued on the loader thread at high priority. WaitForLoader returns once the loader
    // has run them.
    loader->EnqueueResource(anim, RESOURCE_PRIORITY_HIGH, false);
    loader->EnqueueResource(bad, RESOURCE_PRIORITY_HIGH, false);
    ASSERT_TRUE(running.WaitForLoader());
    ASSERT_EQ(anim->GetLoadedState(), Resource::LOADED);
    EXPECT_EQ(anim->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(bad->GetInitResult(), Resource::INIT_INVALID_DATA);
    EXPECT_EQ(anim->GetLength(), 31u);
    ResourceManager<GraphicsAnim>* manager = running.Graphics().GetAnimationManager();
    // Memory use equals the walk file's bytes, so the bad file adds nothing.
    EXPECT_EQ(manager->GetMemoryUsage(), walk.size());
    EXPECT_EQ(manager->GetReferenceCount("Anims/Walk.anm"), 2);

    // Root motion: a second of a looping walk is a whole loop (30 frames), and moves as far as
    // the loop again.
    SkeletalPose pose;
    // 1500 ms at 30 frames a second is frame 45: one loop of 30 frames moving 3.0, plus frame 15
    // at 1.5, for 4.5 in all.
    anim->GetPose(pose, 1500.0f, true);
    EXPECT_NEAR(pose.GetBone(Name::Create("Bip01")).translation.x, 4.5f, 1e-4f);

    // UnloadData is not const, hence the cast. It drops the data and its counted memory.
    const_cast<GraphicsAnim*>(anim)->UnloadData();
    EXPECT_EQ(manager->GetMemoryUsage(), 0u);
    EXPECT_EQ(anim->GetLength(), 31u); // loads again on use
    // Two unloads match the two references taken by the record and LoadAnimationFromFile; the
    // third releases the bad file.
    running.Graphics().UnloadAnimation(anim);
    running.Graphics().UnloadAnimation(anim);
    running.Graphics().UnloadAnimation(bad);
}

} // namespace
} // namespace GAME
