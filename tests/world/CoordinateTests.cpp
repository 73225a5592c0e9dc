/*
 * Tests for points, frames, frustums and boxes that are each tied to a region, and for the ids
 * that name regions. Each region has an integer offset in the world. Comparing or moving values
 * across regions adds or subtracts those offsets, and the tests check this against hand-worked
 * numbers. A small fixture builds a world with two test regions. The helpers at the top read
 * little-endian words and floats from a writer's buffer, so the stream tests can check exact byte
 * positions rather than only round trips.
 */
#include "core/math/MathUtil.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "data/streams/ChunkedBinaryWriter.h"
#include "data/streams/IOStreamRead.h"
#include "data/streams/IOStreamWrite.h"
#include "world/World.h"
#include "world/coords/WorldABBox.h"
#include "world/coords/WorldCoords.h"
#include "world/coords/WorldFrustum.h"
#include "world/coords/WorldRay.h"
#include "world/coords/WorldVec3.h"
#include "world/regions/Region.h"
#include "world/regions/RegionId.h"

#include "support/MathTestUtil.h"
#include "support/MemoryFile.h"
#include "support/TestEngine.h"
#include "support/WorldBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace GAME {
namespace {

using TestSupport::AddTestRegion;
using TestSupport::Near;
using TestSupport::TestEngine;

// Copies the writer's whole buffer so tests can index bytes by offset after further writes.
std::vector<std::uint8_t> Bytes(const BinaryWriter& writer)
{
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

// Assembles a little-endian 32-bit word; for bytes 44 33 22 11 it gives 0x11223344. The top byte
// is widened to unsigned before its 24-bit shift, because a byte of 0x80 or more shifted as an int
// would not fit in a signed int.
std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (std::uint32_t(bytes[offset + 3]) << 24);
}

// Reinterprets the word's bits as a float through memcpy rather than a pointer cast, so the bit
// pattern is copied unchanged.
float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    const std::uint32_t word = WordAt(bytes, offset);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// Two regions of the engine's world: a at the origin, b 100 along x; and c, far away.
class Coordinates : public ::testing::Test {
protected:
    // The offsets are a at (100, 0, 0) and b at (0, 0, 50). A point in a therefore differs from
    // the same local position in b by (100, 0, -50).
    void SetUp() override
    {
        World& world = engine.MakeWorld();
        a = AddTestRegion(world, "levels/a.lvl", IntVec3(100, 0, 0));
        b = AddTestRegion(world, "levels/b.lvl", IntVec3(0, 0, 50));
    }

    // The engine owns the world that a and b live in. It is declared first, so it is built before
    // the region pointers are set.
    TestEngine engine;
    Region* a = nullptr;
    Region* b = nullptr;
};

// Worked example: a(1, 2, 3) minus b(0, 0, 0) is (1 + 100, 2, 3 - 50), which is (101, 2, -47).
// Swapping the two points negates the result.
TEST_F(Coordinates, DifferencesAddTheRegionOffsetsAndAreInfiniteWithoutARegion)
{
    // The expected result whenever either side lacks a region, since no offset can be applied.
    const Vec3 inf(Infinity, Infinity, Infinity);
    struct Case {
        WorldVec3 p, q;
        Vec3 expected;
    } cases[] = {
        {{a, {1, 2, 3}}, {b, {0, 0, 0}}, {101, 2, -47}},
        {{b, {0, 0, 0}}, {a, {1, 2, 3}}, {-101, -2, 47}},
        {{a, {5, 5, 5}}, {a, {1, 2, 3}}, {4, 3, 2}},
        {{nullptr, {1, 2, 3}}, {a, {0, 0, 0}}, inf},
        {{a, {1, 2, 3}}, {nullptr, {0, 0, 0}}, inf},
        {{nullptr, {}}, {nullptr, {}}, inf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.p - c.q, c.expected);
}

TEST_F(Coordinates, PointsCompareByRegionAndPositionExceptInTheNullRegion)
{
    // Two region-less points are equal even at different positions, so position only counts once a
    // region is set.
    EXPECT_EQ(WorldVec3(nullptr, {1, 2, 3}), WorldVec3(nullptr, {7, 8, 9}));
    EXPECT_EQ(WorldVec3(a, {1, 2, 3}), WorldVec3(a, {1, 2, 3}));
    EXPECT_NE(WorldVec3(a, {1, 2, 3}), WorldVec3(a, {1, 2, 4}));
    EXPECT_NE(WorldVec3(a, {1, 2, 3}), WorldVec3(b, {1, 2, 3}));
    EXPECT_EQ(WorldVec3().GetRegionPosition(), Vec3()) << "the default point is at the origin";

    WorldCoords frame(a, Coords::Translation({1, 2, 3}));
    EXPECT_EQ(frame, frame);
    WorldCoords turned = frame;
    // The frame is built from a pure translation, so its axes are already orthonormal and this
    // call must leave it unchanged.
    turned.Orthonormalize();
    EXPECT_EQ(turned, frame) << "an orthonormal frame stays";
    EXPECT_NE(WorldCoords(a, Coords::Rotation({0, 1, 0}, 0.5f)), WorldCoords(a, Coords()));
}

TEST_F(Coordinates, MakeRelativeReExpressesByOffsetsAndIgnoresNull)
{
    WorldVec3 p(a, {1, 2, 3});
    // Re-homing to no region is ignored, so the point keeps region a.
    p.MakeRelative(nullptr);
    EXPECT_EQ(p.GetRegion(), a);
    p.MakeRelative(b);
    EXPECT_EQ(p.GetRegion(), b);
    // (1, 2, 3) plus a's offset minus b's offset gives (101, 2, -47). The difference from the
    // original point is zero, so the same world point is described.
    EXPECT_EQ(p.GetRegionPosition(), Vec3(101, 2, -47));
    EXPECT_EQ(p - WorldVec3(a, {1, 2, 3}), Vec3()) << "still the same point";
    EXPECT_EQ(a->GetRelativePosition(WorldVec3()), Vec3()) << "a point without region";
    // Maps b-local positions into a. Its origin lands at (0, 0, 50) - (100, 0, 0), which is b's
    // origin seen from a.
    EXPECT_TRUE(Near(a->GetRelativeTransformation(b).TransformPoint({0, 0, 0}), Vec3(-100, 0, 50)));
    EXPECT_EQ(a->GetRelativeTransformation(nullptr), Coords::Identity());
}

TEST_F(Coordinates, StreamFormsAreByteExactAndFindTheRegionById)
{
    // Four distinct 32-bit words, so the byte checks below can tell which word sits where.
    const RegionId id(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);
    a->SetId(id);
    const WorldCoords frame(WorldVec3(a, {7, 8, 9}), {1, 0, 0}, {0, 0, 1}, {0, -1, 0});

    BinaryWriter writer;
    id.Write(writer);
    WorldVec3(a, {4, 5, 6}).Write(writer);
    frame.Write(writer);
    const std::vector<std::uint8_t> bytes = Bytes(writer);
    // The layout is a 16-byte id, then a 28-byte point (12 bytes of position and a 16-byte id),
    // then a 64-byte frame. The frame begins at offset 44.
    ASSERT_EQ(bytes.size(), 16u + 28u + 64u) << "a frame is nine axis floats and a 28-byte point";
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(WordAt(bytes, 4 * w), id.GetWord(w)) << "words in order 0 to 3";
    // The point's position starts at 16, so its x is at 16 and its z at 24. Its region id follows
    // at 28.
    EXPECT_EQ(FloatAt(bytes, 16), 4.0f);
    EXPECT_EQ(FloatAt(bytes, 24), 6.0f);
    EXPECT_EQ(WordAt(bytes, 28), id.GetWord(0)) << "the point's region id follows its position";
    // Axis floats run x axis, y axis, z axis. Index 5 is the y axis's z, which was set to 1.
    EXPECT_EQ(FloatAt(bytes, 44 + 5 * 4), 1.0f) << "y axis z";
    EXPECT_EQ(FloatAt(bytes, 44 + 36), 7.0f) << "origin after the nine axis floats";
    EXPECT_EQ(WordAt(bytes, 44 + 48), id.GetWord(0));

    // The chunked writer gives the same bytes.
    ChunkedBinaryWriter chunked(16);
    // The same three writes go into the chunked writer, so its flushed file can be compared byte
    // for byte with the plain buffer.
    id.Write(chunked);
    WorldVec3(a, {4, 5, 6}).Write(chunked);
    frame.Write(chunked);
    TestSupport::MemoryFile file;
    ASSERT_TRUE(chunked.WriteToFile(file));
    EXPECT_EQ(std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end()), bytes);

    // Reading back in the same order as writing. The region is found again from the id that a now
    // carries.
    BinaryReader reader(bytes.data(), bytes.size());
    RegionId readId;
    readId.Read(reader);
    WorldVec3 point;
    point.Read(reader);
    WorldCoords readFrame;
    readFrame.Read(reader);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(readId, id);
    EXPECT_EQ(point, WorldVec3(a, {4, 5, 6}));
    EXPECT_EQ(readFrame, frame);
}

TEST_F(Coordinates, UnsetOrUnknownIdsReadAsNoRegionAndShortDataChangesNothing)
{
    BinaryWriter writer;
    WorldVec3(nullptr, {1, 2, 3}).Write(writer);
    writer.WriteVec3({4, 5, 6});
    RegionId(1, 2, 3, 4).Write(writer); // no region has it
    const std::vector<std::uint8_t> bytes = Bytes(writer);
    // A region-less point writes four zero words as its id, just after its 12 position bytes.
    EXPECT_EQ(WordAt(bytes, 12) | WordAt(bytes, 16) | WordAt(bytes, 20) | WordAt(bytes, 24), 0u);

    BinaryReader reader(bytes.data(), bytes.size());
    WorldVec3 first(a, {9, 9, 9});
    first.Read(reader);
    EXPECT_EQ(first.GetRegion(), nullptr);
    EXPECT_EQ(first.GetRegionPosition(), Vec3(1, 2, 3));
    WorldVec3 second(a, {9, 9, 9});
    second.Read(reader);
    // The second read finds id (1, 2, 3, 4), which no region has, so it too yields no region.
    EXPECT_EQ(second.GetRegion(), nullptr);

    // 27 bytes is one short of the first 28-byte point. The read fails and leaves the target as it
    // was.
    BinaryReader shortReader(bytes.data(), 27);
    WorldVec3 untouched(a, {9, 9, 9});
    untouched.Read(shortReader);
    EXPECT_TRUE(shortReader.HasFailed());
    EXPECT_EQ(untouched, WorldVec3(a, {9, 9, 9}));
    WorldCoords frame(a, Coords::Translation({1, 1, 1}));
    // Only 55 bytes remain available against a frame's 64, so both reads fail and the frame keeps
    // its value.
    BinaryReader shortFrame(bytes.data(), bytes.size() - 1);
    frame.Read(shortFrame);
    frame.Read(shortFrame);
    EXPECT_EQ(frame, WorldCoords(a, Coords::Translation({1, 1, 1})));
}

TEST_F(Coordinates, ObjectStreamsCarryTheRegionOfASavedFrame)
{
    WorldCoords placement(b, Coords({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10.5f, -2, 3}));
    IOStreamWrite out("unused", IOStream::STREAM_PLAIN_FILE);
    out.StreamPropertyEx("placement", placement);
    // The written buffer is read back from memory, so the file name passed to the writer is never
    // opened.
    IOStreamRead in(std::vector<std::uint8_t>(out.GetFileBuffer(), out.GetFileBuffer() + out.GetFileLength()));
    WorldCoords read;
    in.StreamPropertyEx("placement", read);
    EXPECT_EQ(read, placement);
    EXPECT_EQ(read.GetRegion(), b);
}

TEST_F(Coordinates, TranslateReHomesIntoTheRegionThatHoldsThePoint)
{
    World& world = *engine.GetWorld();
    // Clears the fixture's regions so that only left and right can be found by point lookups.
    world.Unload();
    Region* left = AddTestRegion(world, "left", IntVec3(0, 0, 0));
    Region* right = AddTestRegion(world, "right", IntVec3(64, 0, 0));

    WorldVec3 across(left, {63, 1, 5});
    // Local x goes from 63 to 65, which lies inside right, so the point is re-expressed there as x
    // 1.
    across.Translate({2, 0, 0}, true);
    EXPECT_EQ(across, WorldVec3(right, {1, 1, 5}));

    WorldVec3 onFace(left, {63, 1, 5});
    onFace.Translate({1, 0, 0}, false);
    EXPECT_EQ(onFace, WorldVec3(left, {64, 1, 5})) << "a point on its own box's face stays";

    WorldVec3 nowhere(left, {10, 1, 5});
    nowhere.Translate({0, 0, -10}, false);
    // z -5 lies in neither region, so the point keeps left as its region even though it is outside
    // left's box.
    EXPECT_EQ(nowhere, WorldVec3(left, {10, 1, -5})) << "no region holds it: it stays outside";

    WorldVec3 inRegion(left, {63, 1, 5});
    // This form never re-homes, so x 163 stays in left.
    inRegion.TranslateInRegion({100, 0, 0});
    EXPECT_EQ(inRegion, WorldVec3(left, {163, 1, 5}));

    WorldVec3 none;
    none.Translate({1, 1, 1}, false);
    EXPECT_EQ(none.GetRegionPosition(), Vec3()) << "a point without region does not move";

    EXPECT_EQ(world.GetRegionContainingPoint(IntVec3(100, 0, 10)), right);
    EXPECT_EQ(world.GetRegionContainingPoint(IntVec3(64, 32, 64)), left) << "faces count; index order decides";
    EXPECT_EQ(world.GetRegionContainingPoint(IntVec3(200, 0, 0)), nullptr);
}

TEST_F(Coordinates, WithoutAFloorAPointStaysWhereItIs)
{
    WorldVec3 p(a, {1, 2, 3});
    // These test regions have no level to supply a floor. Both calls report failure.
    EXPECT_FALSE(p.PutOnFloor());
    EXPECT_EQ(p, WorldVec3(a, {1, 2, 3}));
    EXPECT_FALSE(p.TranslateToFloor({1, 0, 0}));
    // The horizontal move still happens, taking x from 1 to 2.
    EXPECT_EQ(p, WorldVec3(a, {2, 2, 3}));
}

TEST_F(Coordinates, LookAtFramesAreUnitAndTheNoLeanFormStaysLevel)
{
    const WorldVec3 eye(a, {0, 0, 0});
    // b(103, 4, -50) is a(103, 4, 0), which lies (3, 4, 0) from the eye. That has length 5, so the
    // unit direction is (0.6, 0.8, 0).
    const WorldVec3 above(b, {103, 4, -50}); // (3, 4, 0) from the eye
    const WorldCoords look = WorldCoords::LookAt(eye, above, {0, 1, 0});
    EXPECT_TRUE(Near(look.GetZAxis(), Vec3(0.6f, 0.8f, 0)));
    // Up (0, 1, 0) crossed with (0.6, 0.8, 0) gives (0, 0, -0.6), which normalises to (0, 0, -1).
    EXPECT_TRUE(Near(look.GetXAxis(), Vec3(0, 0, -1)));
    EXPECT_NEAR(Dot(look.GetYAxis(), look.GetZAxis()), 0.0f, 1e-6f);
    EXPECT_EQ(look.GetOrigin(), eye);

    const WorldCoords level = WorldCoords::LookAtNoLean(eye, above, {0, 1, 0});
    // The no-lean form drops the vertical part, leaving direction (3, 0, 0), which becomes (1, 0,
    // 0).
    EXPECT_EQ(level.GetZAxis().y, 0.0f);
    EXPECT_TRUE(Near(level.GetZAxis(), Vec3(1, 0, 0)));

    const WorldCoords same = WorldCoords::LookAt(eye, eye, {0, 1, 0});
    EXPECT_EQ(same.GetZAxis(), Vec3()) << "a zero direction gives zero axes, not NaN";
    EXPECT_EQ(same.GetXAxis(), Vec3());
}

TEST_F(Coordinates, FramesComposeRotateAndInterpolate)
{
    const WorldCoords frame(a, Coords::Rotation({0, 1, 0}, Pi / 2).operator*(Coords::Translation({0, 0, 0})));
    const WorldCoords moved = frame * Coords::Translation({1, 0, 0});
    EXPECT_EQ(moved.GetRegion(), a);
    // Composing with a unit translation on the right moves the origin one step along the frame's
    // own x axis.
    EXPECT_TRUE(Near(moved.GetOrigin().GetRegionPosition(), frame.GetXAxis()));

    const WorldCoords atOne(WorldVec3(a, {1, 0, 0}), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const WorldCoords turned = WorldCoords::RotateAroundPoint(atOne, WorldVec3(a, {0, 0, 0}), {0, 1, 0}, Pi / 2);
    // Rotating the origin (1, 0, 0) a quarter turn about y through the origin gives (0, 0, -1).
    // The axes turn with it.
    EXPECT_TRUE(Near(turned.GetOrigin().GetRegionPosition(), Vec3(0, 0, -1)));
    EXPECT_TRUE(Near(turned.GetXAxis(), Vec3(0, 0, -1)));
    EXPECT_TRUE(Near(turned.GetZAxis(), Vec3(1, 0, 0)));

    const WorldCoords start(WorldVec3(a, {0, 0, 0}), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    const Coords quarter = Coords::Rotation({0, 1, 0}, Pi / 2);
    const WorldCoords end(WorldVec3(a, {10, 0, 0}), quarter.xAxis, quarter.yAxis, quarter.zAxis);
    const WorldCoords half = Lerp(start, end, 0.5f);
    const Coords eighth = Coords::Rotation({0, 1, 0}, Pi / 4);
    EXPECT_TRUE(Near(half.GetXAxis(), eighth.xAxis));
    EXPECT_TRUE(Near(half.GetZAxis(), eighth.zAxis));
    // Origins interpolate linearly, from x 0 to x 10, giving x 5. The axes blend by rotation to an
    // eighth turn.
    EXPECT_EQ(half.GetOrigin(), WorldVec3(a, {5, 0, 0}));
    EXPECT_TRUE(Near(Lerp(start, end, 0.0f).GetXAxis(), start.GetXAxis()));
    EXPECT_TRUE(Near(Lerp(start, end, 1.0f).GetXAxis(), end.GetXAxis()));

    // Three quarters of a turn the other way is the short way round: the middle is an eighth back.
    const Coords back = Coords::Rotation({0, 1, 0}, -Pi / 2);
    const WorldCoords other(WorldVec3(a, {0, 0, 0}), back.xAxis, back.yAxis, back.zAxis);
    EXPECT_TRUE(Near(Lerp(start, other, 0.5f).GetXAxis(), Coords::Rotation({0, 1, 0}, -Pi / 4).xAxis));
}

TEST_F(Coordinates, RelativeFrustumsKeepTheSamePointsInside)
{
    Frustum frustum;
    // Two planes, one axis-aligned and one sloped with unit normal (0, 0.6, 0.8), so the offset
    // re-expression is tested on both.
    frustum.planes = {Plane({1, 0, 0}, -5), Plane({0, 0.6f, 0.8f}, 2)};
    const WorldFrustum seen(a, frustum);
    Frustum inB;
    seen.GetRelativeFrustum(b, inB);
    ASSERT_EQ(inB.planes.size(), 2u);
    for (const Vec3& p : {Vec3(5, 0, 0), Vec3(4.9f, 0, 0), Vec3(50, -20, 3), Vec3(-30, 1, 1)}) {
        const WorldVec3 point(a, p);
        // Each point's signed distance must be the same in b's frame as in a's. A point exactly on
        // the first plane is included.
        const Vec3 q = b->GetRelativePosition(point);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_NEAR(inB.planes[i].GetDistance(q), frustum.planes[i].GetDistance(p), 1e-4f);
    }

    Frustum untouched;
    untouched.planes = {Plane({0, 1, 0}, 7)};
    // With no target region the output frustum is left as given.
    seen.GetRelativeFrustum(nullptr, untouched);
    EXPECT_EQ(untouched.planes[0], Plane({0, 1, 0}, 7));
}

TEST_F(Coordinates, BoxesContainPointsOfOtherRegionsAndAnswerRays)
{
    // The box is centred at a's origin with half-extents (1, 2, 3), so it spans (-1, -2, -3) to
    // (1, 2, 3).
    const WorldABBox box(WorldVec3(a, {0, 0, 0}), {1, 2, 3});
    // b(101, 2, -47) is a(1, 2, 3), the maximum corner, which counts as inside.
    EXPECT_TRUE(box.Contains(WorldVec3(b, {101, 2, -47}))) << "a corner, given in b";
    EXPECT_FALSE(box.Contains(WorldVec3(b, {101.01f, 0, -50})));
    EXPECT_FALSE(box.Contains(WorldVec3(nullptr, {0, 0, 0})));
    EXPECT_FALSE(WorldABBox(WorldVec3(), {1, 1, 1}).Contains(WorldVec3(a, {0, 0, 0})));
    EXPECT_EQ(box.GetRegionBox(), ABBox(Vec3(), Vec3(1, 2, 3)));

    // The start b(95, 0, -50) is a(-5, 0, 0). The face at x = -1 is 4 units away along +x.
    EXPECT_FLOAT_EQ(box.GetIntersection(WorldRay(WorldVec3(b, {95, 0, -50}), {1, 0, 0})), 4.0f);
    EXPECT_EQ(box.GetIntersection(WorldRay(WorldVec3(a, {0.5f, 0, 0}), {1, 0, 0})), 0.0f) << "starts inside";
    // A ray heading away from the box never meets it.
    EXPECT_EQ(box.GetIntersection(WorldRay(WorldVec3(a, {-5, 0, 0}), {-1, 0, 0})), Infinity);

    EXPECT_EQ(box.GetMin(), WorldVec3(a, {-1, -2, -3}));
    EXPECT_EQ(box.GetMax(), WorldVec3(a, {1, 2, 3}));
}

TEST(RegionIds, NewIdsAreSetDistinctAndOrderedWordByWord)
{
    RegionId first;
    EXPECT_TRUE(first.IsInvalid());
    first.CreateUnique();
    RegionId second;
    second.CreateUnique();
    EXPECT_FALSE(first.IsInvalid());
    EXPECT_NE(first, second);
    // Bits 12 to 15 of word 1 hold the GUID version field, here 4.
    EXPECT_EQ(first.GetWord(1) & 0xF000u, 0x4000u) << "a version-4 GUID";

    const RegionId low(1, 9, 9, 9);
    const RegionId high(2, 0, 0, 0);
    // Words are compared in order, so the first word decides here whatever the later words hold.
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low) << "a strict order, unlike comparing any word";
    EXPECT_FALSE(low < low);

    World world;
    // Adding a region with a default, invalid id gives the region a freshly created one.
    const int index = world.AddRegion("x", IntVec3(), ABBox(), RegionId());
    EXPECT_FALSE(world.GetRegion(index)->GetId().IsInvalid()) << "an unset id is replaced";
}

} // namespace
} // namespace GAME
