/*
 * Checks SkeletalPose, which keeps affine parts per bone name and returns identity parts for any
 * bone it lacks. The tests cover the conversion between parts and coordinate frames, including
 * mirrored frames, and replacing and blending one pose into another. They also cover quaternion
 * slerp and byte packing, and the binary form written compact (rotation packed, scale dropped) or
 * full. Reading adds bones to those already held, and input whose counts exceed the data is
 * refused without changing the pose.
 */
#include "graphics/anim/SkeletalPose.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include "support/ByteString.h"
#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using Parts = SkeletalPose::AffineParts;
using TestSupport::ByteString;
using TestSupport::Near;
using TestSupport::RandomSource;

// Quaternion components run x, y, z, w; half-angle sine and cosine give a unit rotation about z.
Quaternion AboutZ(float angle)
{
    return {0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)};
}

// Copies the writer's buffer so the bytes outlive the writer.
std::vector<std::uint8_t> Written(const SkeletalPose& pose, bool full)
{
    BinaryWriter writer;
    pose.WriteData(writer, full);
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

TEST(SkeletalPose, BonesAreSetByNameAndAbsentOnesAreTheIdentity)
{
    SkeletalPose pose;
    const Name a = Name::Create("a");
    EXPECT_TRUE(pose.IsEmpty());
    EXPECT_EQ(pose.GetBone(a), Parts());
    EXPECT_EQ(pose.GetBoneCoords(a), Coords());
    // A bone with the empty name is ignored, and the pose stays empty.
    pose.SetBone(Name(), Parts{{1, 2, 3}, {}, {1, 1, 1}, {}});
    EXPECT_TRUE(pose.IsEmpty());

    Parts parts{{1, 2, 3}, AboutZ(0.5f), {1, 1, 1}, {}};
    pose.SetBone(a, parts);
    EXPECT_FALSE(pose.IsEmpty());
    EXPECT_TRUE(pose.ContainsBone(a));
    EXPECT_FALSE(pose.ContainsBone(Name::Create("b")));
    parts.translation = {4, 5, 6};
    // Setting an existing bone again replaces its parts rather than adding a second entry.
    pose.SetBone(a, parts);
    EXPECT_EQ(pose.GetBone(a), parts);
}

// The frame of the parts is R x S, S being the scale orientation's matrix with row i scaled by
// scale component i; axis i is column i.
TEST(SkeletalPose, FramesOfPartsAndPartsOfFrames)
{
    const Parts turned{{1, 2, 3}, AboutZ(Pi / 2), {1, 1, 1}, {}};
    // A quarter turn sends the x axis to (0,1,0) and the y axis to (-1,0,0); the translation
    // becomes the origin.
    EXPECT_TRUE(Near(SkeletalPose::GetCoords(turned), Coords({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3})));
    const Parts oriented{{}, {}, {2, 1, 1}, AboutZ(Pi / 2)};
    // The quarter turn's rows are (0,-1,0), (1,0,0), (0,0,1). Scaling row 0 by 2 gives (0,-2,0),
    // so column y becomes (-2,0,0).
    EXPECT_TRUE(Near(SkeletalPose::GetCoords(oriented), Coords({0, 1, 0}, {-2, 0, 0}, {0, 0, 1}, {})));
    // A zero quaternion acts as none.
    EXPECT_TRUE(Near(SkeletalPose::GetCoords(Parts{{}, {0, 0, 0, 0}, {1, 1, 1}, {0, 0, 0, 0}}), Coords()));

    RandomSource random;
    SkeletalPose pose;
    const Name bone = Name::Create("bone");
    for (int round = 0; round < 50; ++round) {
        const Coords frame = random.Frame();
        pose.SetBoneCoords(bone, frame);
        // The frames drawn here decompose to a unit scale.
        EXPECT_EQ(pose.GetBone(bone).scale, Vec3(1, 1, 1));
        EXPECT_TRUE(Near(pose.GetBoneCoords(bone), frame, 1e-3f));

        // A mirrored frame keeps its mirror in the scale.
        Coords mirrored = frame;
        // Negating one axis flips the frame's handedness, which the decomposition records as -1 in
        // the y scale.
        mirrored.yAxis = -mirrored.yAxis;
        pose.SetBoneCoords(bone, mirrored);
        EXPECT_EQ(pose.GetBone(bone).scale, Vec3(1, -1, 1));
        EXPECT_TRUE(Near(pose.GetBoneCoords(bone), mirrored, 1e-3f));
    }
}

TEST(SkeletalPose, AddReplacesAndBlendStartsAbsentBonesFromTheIdentity)
{
    const Name a = Name::Create("a"), b = Name::Create("b"), c = Name::Create("c");
    SkeletalPose base;
    base.SetBone(a, Parts{{1, 0, 0}, {}, {1, 1, 1}, {}});
    base.SetBone(c, Parts{{0, 0, 7}, {}, {1, 1, 1}, {}});
    SkeletalPose other;
    other.SetBone(a, Parts{{5, 0, 0}, AboutZ(1.0f), {3, 3, 3}, {}});
    other.SetBone(b, Parts{{0, 8, 0}, AboutZ(2.0f), {1, 1, 1}, {}});

    SkeletalPose added = base;
    added.Add(other);
    // Add takes the other pose's bone whole, scale and rotation included.
    EXPECT_EQ(added.GetBone(a), other.GetBone(a));
    EXPECT_EQ(added.GetBone(c), base.GetBone(c));

    SkeletalPose blended = base;
    blended.Blend(other, 0.25f);
    // Blending at 0.25 moves translation x from 1 to 1 + 0.25·(5 − 1) = 2, and scale from 1 to 1 +
    // 0.25·2 = 1.5.
    EXPECT_TRUE(Near(blended.GetBone(a).translation, {2, 0, 0}));
    EXPECT_TRUE(Near(blended.GetBone(a).scale, {1.5f, 1.5f, 1.5f}));
    // Bone b is absent from base, so it starts from the identity: translation 0.25·8 = 2 and
    // rotation angle 0.25·2 = 0.5.
    EXPECT_TRUE(Near(blended.GetBone(b).translation, {0, 2, 0}));
    EXPECT_TRUE(Near(blended.GetBoneCoords(b), SkeletalPose::GetCoords(Parts{{0, 2, 0}, AboutZ(0.5f), {1, 1, 1}, {}})));
    // Bone c is absent from the other pose, so it is left as it was.
    EXPECT_EQ(blended.GetBone(c), base.GetBone(c));

    SkeletalPose empty;
    empty.Blend(other, 0.25f);
    EXPECT_TRUE(Near(empty.GetBone(b).translation, {0, 2, 0}));
}

TEST(SkeletalPose, SlerpTakesTheShortArcAndStaysFiniteWhenClose)
{
    // Halfway from the identity to a quarter turn is an eighth turn, Pi/4.
    const Quaternion half = SkeletalPose::Slerp({}, AboutZ(Pi / 2), 0.5f);
    const Quaternion expected = AboutZ(Pi / 4);
    EXPECT_NEAR(half.z, expected.z, 1e-6f);
    EXPECT_NEAR(half.w, expected.w, 1e-6f);
    // The same rotation with the opposite sign goes the short way too.
    const Quaternion quarter = AboutZ(Pi / 2);
    const Quaternion negated = SkeletalPose::Slerp({}, {-quarter.x, -quarter.y, -quarter.z, -quarter.w}, 0.5f);
    EXPECT_NEAR(negated.z, expected.z, 1e-6f);
    EXPECT_NEAR(negated.w, expected.w, 1e-6f);
    // Within 0.0001: linear weights, not renormalised.
    const Quaternion close = SkeletalPose::Slerp({}, AboutZ(1e-3f), 0.5f);
    EXPECT_TRUE(std::isfinite(close.w) && std::isfinite(close.z));
    // An angle of 1e-3 falls within the close range, so z is exactly half the target's z.
    EXPECT_FLOAT_EQ(close.z, AboutZ(1e-3f).z * 0.5f);
    const Quaternion same = SkeletalPose::Slerp(AboutZ(0.3f), AboutZ(0.3f), 0.7f);
    // Interpolating a rotation with itself returns it unchanged, at any weight.
    EXPECT_FLOAT_EQ(same.w, AboutZ(0.3f).w);
}

TEST(SkeletalPose, QuaternionsPackIntoBytes)
{
    struct Case {
        float component;
        std::uint32_t byte;
        float decoded;
    };
    // Byte b decodes to b·0.007843138 − 1, about b·2/255 − 1, so 0 → −1 and 255 → 1. Zero packs to
    // 127, which does not decode back to exactly zero.
    const Case cases[] = {
        {-1.0f, 0, -1.0f}, {1.0f, 255, 1.0f}, {0.0f, 127, 127 * 0.007843138f - 1}, {0.5f, 191, 191 * 0.007843138f - 1},
        // Out of range and NaN stay inside the byte.
        {1.5f, 255, 1.0f}, {-3.0f, 0, -1.0f}, {NAN, 0, -1.0f},
    };
    for (const Case& c : cases) {
        // x and w get the tested component, and z is 1, so its byte is always 255.
        const std::uint32_t packed = SkeletalPose::PackQuaternion({c.component, 0.0f, 1.0f, c.component});
        EXPECT_EQ(packed & 0xFF, c.byte) << c.component;
        EXPECT_EQ(packed >> 24, c.byte) << c.component;
        EXPECT_EQ((packed >> 16) & 0xFF, 255u);
        EXPECT_FLOAT_EQ(SkeletalPose::UnpackQuaternion(packed).x, c.decoded) << c.component;
    }
    // Byte 127 in x decodes to about −0.0039 rather than 0.
    EXPECT_NEAR(SkeletalPose::UnpackQuaternion(127).x, -0.0039f, 1e-4f);
}

TEST(SkeletalPose, CompactFormHasItsLayoutAndDropsScale)
{
    SkeletalPose pose;
    pose.SetBone(Name::Create("Bip01"), Parts{{1.0f, -2.0f, 0.5f}, {0, 0, 0, 1}, {2, 2, 2}, AboutZ(1.0f)});
    // Header: one bone, then 0 marking compact records. Four words precede the translation, and
    // the packed rotation 0xFF7F7F7F decodes to x, y, z at byte 127 and w at byte 255.
    const auto expected = ByteString()
                              .U32(1)
                              .U32(0)
                              .U32(0xa36447a6)
                              .U32(0xca4c39e5)
                              .U32(0x4675e127)
                              .U32(0x8b48cbd6)
                              .F32(1.0f)
                              .F32(-2.0f)
                              .F32(0.5f)
                              .U32(0xFF7F7F7Fu)
                              .vec();
    EXPECT_EQ(Written(pose, false), expected);

    const std::vector<std::uint8_t> full = Written(pose, true);
    // The full form is the 8-byte header plus one full record, and it keeps the scale of 2.
    ASSERT_EQ(full.size(), 8u + SkeletalPose::kFullRecordBytes);
    BinaryReader fullReader(full.data(), full.size());
    SkeletalPose fullBack;
    ASSERT_TRUE(fullBack.ReadData(fullReader));
    EXPECT_EQ(fullBack.GetBone(Name::Create("Bip01")).scale, Vec3(2, 2, 2));

    BinaryReader reader(expected.data(), expected.size());
    SkeletalPose back;
    ASSERT_TRUE(back.ReadData(reader));
    const Parts parts = back.GetBone(Name::Create("Bip01"));
    // A compact record carries no scale, so reading gives unit scale and a zero scale orientation.
    EXPECT_EQ(parts.scale, Vec3(1, 1, 1));
    EXPECT_EQ(parts.scaleOrientation, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(parts.translation, Vec3(1.0f, -2.0f, 0.5f));
}

TEST(SkeletalPose, RoundTripsWithinThePackingAndAddsToWhatItHolds)
{
    RandomSource random(9);
    SkeletalPose pose;
    std::vector<Name> names;
    for (int i = 0; i < 60; ++i) {
        names.push_back(Name::Create(("bone" + std::to_string(i)).c_str()));
        pose.SetBoneCoords(names.back(), random.Frame());
    }
    const std::vector<std::uint8_t> bytes = Written(pose, false);
    SkeletalPose back;
    const Name extra = Name::Create("extra");
    // The bone set before reading must survive, showing that ReadData adds to the pose instead of
    // replacing it.
    back.SetBone(extra, Parts{{9, 9, 9}, {}, {1, 1, 1}, {}});
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(back.ReadData(reader));
    EXPECT_TRUE(back.ContainsBone(extra));
    for (const Name& name : names)
        EXPECT_TRUE(Near(back.GetBoneCoords(name), pose.GetBoneCoords(name), 0.05f));
}

TEST(SkeletalPose, ReadingRefusesCountsBeyondTheData)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    // 32 bytes is one compact record: four words, three floats and one packed rotation.
    const std::string record(32, '\x01');
    const Case cases[] = {
        {"no header", ""},
        {"cut header", ByteString().U32(1).str()},
        {"one record missing", ByteString().U32(2).U32(0).Raw(record).str()},
        {"full records counted compact", ByteString().U32(1).U32(1).Raw(record).str()},
        {"huge count", ByteString().U32(0xFFFFFFFFu).U32(1).Raw(record).str()},
    };
    for (const Case& c : cases) {
        BinaryReader reader(c.bytes.data(), c.bytes.size());
        SkeletalPose pose;
        EXPECT_FALSE(pose.ReadData(reader)) << c.what;
        // Every refusal leaves the pose empty, so no partly read bones remain.
        EXPECT_TRUE(pose.IsEmpty()) << c.what;
    }
}

} // namespace
} // namespace GAME
