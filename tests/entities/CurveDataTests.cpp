#include "entities/effects/CurveData.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace GAME {
namespace {

// Copies the writer's bytes so that two writes can be compared.
std::vector<std::uint8_t> Bytes(const BinaryWriter& writer)
{
    return {writer.GetBuffer(), writer.GetBuffer() + writer.GetSize()};
}

TEST(CurveDataTest, EvaluatesTheDefaultCurve)
{
    struct Case {
        float t;
        bool loop;
        float y;
    };
    // Falling times after rising ones: the cached segment must not answer for a time it does
    // not hold.
    const Case cases[] = {
        {0.0f, false, 0.0f},  {2.5f, false, 0.25f}, {5.0f, false, 0.5f},  {10.0f, false, 1.0f}, {12.0f, false, 0.01f},
        {12.0f, true, 0.2f},  {16.0f, true, 0.6f},  {7.5f, false, 0.75f}, {1.0f, false, 0.1f},  {0.00005f, false, 0.0f},
        {-3.0f, false, 0.0f},
    };
    CurveData curve;
    for (const Case& c : cases) {
        curve.SetLoop(c.loop);
        EXPECT_NEAR(curve.GetY(c.t), c.y, 1e-5f) << "t " << c.t << " loop " << c.loop;
    }
}

// Five points make four segments. At 9, between (6,6) and (10,2), y is 6 − 4 × 0.75 = 3; at 3,
// between (2,2) and (4,0), it is 1. The times then jump back and forth across segments.
TEST(CurveDataTest, CacheFollowsFallingTimesOnManySegments)
{
    CurveData curve;
    curve.GetPointList() = {{0.0f, 0.0f}, {2.0f, 2.0f}, {4.0f, 0.0f}, {6.0f, 6.0f}, {10.0f, 2.0f}};
    curve.UpdateSegmentList();
    const float times[] = {9.0f, 5.0f, 3.0f, 1.0f, 3.0f, 5.0f, 9.0f, 1.0f};
    const float values[] = {3.0f, 3.0f, 1.0f, 1.0f, 1.0f, 3.0f, 3.0f, 1.0f};
    for (std::size_t i = 0; i < std::size(times); ++i)
        EXPECT_FLOAT_EQ(curve.GetY(times[i]), values[i]) << "t " << times[i];
}

// GetYFast ignores the loop flag and has no rest value: past the end, 10.5 gives 0, not a wrapped
// 0.05.
TEST(CurveDataTest, FastEvaluationHasNoRestValueAndNoWrap)
{
    CurveData curve;
    curve.SetLoop(true);
    EXPECT_FLOAT_EQ(curve.GetYFast(5.0f), 0.5f);
    EXPECT_FLOAT_EQ(curve.GetYFast(10.0f), 1.0f);
    EXPECT_FLOAT_EQ(curve.GetYFast(10.5f), 0.0f);
}

TEST(CurveDataTest, FirstPointAnswersBelowTheFirstTime)
{
    CurveData curve;
    curve.GetPointList() = {{1.0f, 0.7f}, {10.0f, 0.2f}};
    curve.UpdateSegmentList();
    EXPECT_FLOAT_EQ(curve.GetY(0.0f), 0.7f);
}

// Changing the domain stretches the x values (10 becomes 20), so 10 now gives 0.5; changing the
// range scales y the same way, and the max y follows.
TEST(CurveDataTest, DomainAndRangeRescaleThePoints)
{
    CurveData curve;
    curve.SetDomain(20.0f);
    EXPECT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0.0f, 0.0f}, {20.0f, 1.0f}}));
    EXPECT_FLOAT_EQ(curve.GetY(10.0f), 0.5f);
    curve.SetRange(2.0f);
    EXPECT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0.0f, 0.0f}, {20.0f, 2.0f}}));
    EXPECT_FLOAT_EQ(curve.GetMaxY(), 2.0f);
}

// Zero, negative, infinite and NaN values are all refused, leaving domain 10, range 1 and the
// default curve.
TEST(CurveDataTest, BadDomainOrRangeKeepsTheOldOne)
{
    const float bad[] = {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (const float value : bad) {
        CurveData curve;
        curve.SetDomain(value);
        curve.SetRange(value);
        EXPECT_FLOAT_EQ(curve.GetDomain(), 10.0f) << value;
        EXPECT_FLOAT_EQ(curve.GetRange(), 1.0f) << value;
        EXPECT_FLOAT_EQ(curve.GetY(5.0f), 0.5f) << value;
    }
}

// The half-graph rest value is half the range at the moment half-graph is switched on: range 1
// gives 0.5 even after the range becomes 720; switching off gives 0.01, and switching on again
// gives 720 / 2 = 360.
TEST(CurveDataTest, HalfGraphTakesTheRangeOfItsTime)
{
    CurveData curve;
    curve.SetHalfGraph(true);
    curve.SetRange(720.0f);
    EXPECT_FLOAT_EQ(curve.GetRestValue(), 0.5f);
    curve.SetHalfGraph(false);
    EXPECT_FLOAT_EQ(curve.GetRestValue(), 0.01f);
    curve.SetHalfGraph(true);
    EXPECT_FLOAT_EQ(curve.GetRestValue(), 360.0f);
}

// (5, 0.5) lies on the line from (0,0) to (10,1) and is removed, leaving one segment; (5, 3) is
// far outside 0.01 of that line and stays.
TEST(CurveDataTest, SimplifyRemovesPointsOnTheLine)
{
    CurveData curve;
    curve.GetPointList() = {{0.0f, 0.0f}, {5.0f, 0.5f}, {10.0f, 1.0f}};
    curve.Simplify(0.01f);
    EXPECT_EQ(curve.GetPointList(), (std::vector<Vec2>{{0.0f, 0.0f}, {10.0f, 1.0f}}));
    EXPECT_EQ(curve.GetNumSegments(), 1u);

    curve.GetPointList() = {{0.0f, 0.0f}, {5.0f, 3.0f}, {10.0f, 1.0f}};
    curve.Simplify(0.01f);
    EXPECT_EQ(curve.GetPointList().size(), 3u);
}

// With no points GetY still gives the rest value 0.01 and the fast form 0; setting the first and
// last y adds no points. Two points at x = 5 make a zero-width segment, which must not make either
// form non-finite.
TEST(CurveDataTest, PointlessAndSteppedCurvesStayFinite)
{
    CurveData empty;
    empty.GetPointList().clear();
    empty.UpdateSegmentList();
    EXPECT_FLOAT_EQ(empty.GetY(1.0f), 0.01f);
    EXPECT_FLOAT_EQ(empty.GetYFast(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(empty.GetMaxY(), 0.0f);
    empty.SetFirstLastY(3.0f, 4.0f);
    EXPECT_TRUE(empty.GetPointList().empty());

    CurveData step;
    step.GetPointList() = {{0.0f, 0.0f}, {5.0f, 1.0f}, {5.0f, 3.0f}, {10.0f, 3.0f}};
    step.UpdateSegmentList();
    for (const float t : {4.0f, 5.0f, 6.0f}) {
        EXPECT_TRUE(std::isfinite(step.GetY(t))) << t;
        EXPECT_TRUE(std::isfinite(step.GetYFast(t))) << t;
    }
}

// 36 bytes: domain, range and count take 4 bytes each, then 8 per point. The reader's loop flag
// survives because it is not in the data, and writing the read curve again gives the same bytes.
TEST(CurveDataTest, BinaryFormRoundTrips)
{
    CurveData curve;
    curve.SetDomain(4.0f);
    curve.SetRange(3.0f);
    curve.GetPointList() = {{0.0f, 1.0f}, {1.5f, 2.5f}, {4.0f, 0.5f}};
    curve.UpdateSegmentList();
    BinaryWriter writer;
    curve.BinaryWrite(writer);
    ASSERT_EQ(writer.GetSize(), 12u + 3u * 8u);

    CurveData read;
    read.SetLoop(true);
    BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    ASSERT_TRUE(read.BinaryRead(reader));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(read.GetPointList(), curve.GetPointList());
    EXPECT_FLOAT_EQ(read.GetDomain(), 4.0f);
    EXPECT_FLOAT_EQ(read.GetRange(), 3.0f);
    EXPECT_TRUE(read.GetLoop()); // not stored: kept
    EXPECT_FLOAT_EQ(read.GetY(1.0f), curve.GetY(1.0f));

    BinaryWriter again;
    read.BinaryWrite(again);
    EXPECT_EQ(Bytes(again), Bytes(writer));
}

// A negative count reads as no points. A count larger than the points present fails as ENDS_EARLY
// and leaves the curve empty, even a count at the int32 maximum.
TEST(CurveDataTest, StoredCountsAreCheckedAgainstTheData)
{
    struct Case {
        std::int32_t count;
        int pointsPresent;
        bool ok;
        std::size_t points;
    };
    const Case cases[] = {{0, 0, true, 0}, {-5, 0, true, 0}, {2, 2, true, 2}, {3, 2, false, 0}, {0x7fffffff, 1, false, 0}};
    for (const Case& c : cases) {
        BinaryWriter writer;
        writer.WriteFloat(10.0f);
        writer.WriteFloat(1.0f);
        writer.WriteUInt32(static_cast<std::uint32_t>(c.count));
        for (int i = 0; i < c.pointsPresent; ++i) {
            writer.WriteFloat(static_cast<float>(i));
            writer.WriteFloat(1.0f);
        }
        CurveData curve;
        BinaryReader reader(writer.GetBuffer(), writer.GetSize());
        EXPECT_EQ(curve.BinaryReadChecked(reader), c.ok ? CurveData::ReadResult::READ : CurveData::ReadResult::ENDS_EARLY)
            << c.count;
        EXPECT_EQ(curve.GetPointList().size(), c.points) << c.count;
        EXPECT_EQ(curve.GetNumSegments(), c.points > 1 ? c.points - 1 : 0u) << c.count;
    }

    // Any buffer shorter than the 12-byte header ends early.
    for (std::size_t length = 0; length < 12; ++length) {
        const std::uint8_t zeros[12] = {};
        CurveData curve;
        BinaryReader reader(zeros, length);
        EXPECT_EQ(curve.BinaryReadChecked(reader), CurveData::ReadResult::ENDS_EARLY) << length;
    }
}

// A zero domain and a negative range read without failing, but the defaults 10 and 1 are kept.
TEST(CurveDataTest, StoredZeroDomainKeepsTheDefault)
{
    BinaryWriter writer;
    writer.WriteFloat(0.0f);
    writer.WriteFloat(-2.0f);
    writer.WriteUInt32(0);
    CurveData curve;
    BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    ASSERT_TRUE(curve.BinaryRead(reader));
    EXPECT_FLOAT_EQ(curve.GetDomain(), 10.0f);
    EXPECT_FLOAT_EQ(curve.GetRange(), 1.0f);
}

TEST(CurveDataTest, StoredValuesThatAreNotFiniteDoNotRead)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Domain, range, then two points; one field at a time is damaged.
    struct Case {
        const char* what;
        int field;
        float value;
    };
    const Case cases[] = {{"domain", 0, inf}, {"range", 1, nan}, {"first x", 2, nan},
                          {"first y", 3, -inf}, {"last x", 4, inf}, {"last y", 5, nan}};
    for (const Case& c : cases) {
        // The undamaged values: domain 4, range 2, then the points (0,1) and (4,2).
        float fields[6] = {4.0f, 2.0f, 0.0f, 1.0f, 4.0f, 2.0f};
        fields[c.field] = c.value;
        BinaryWriter writer;
        writer.WriteFloat(fields[0]);
        writer.WriteFloat(fields[1]);
        writer.WriteUInt32(2);
        for (int i = 2; i < 6; ++i)
            writer.WriteFloat(fields[i]);
        CurveData curve;
        BinaryReader reader(writer.GetBuffer(), writer.GetSize());
        // Any one non-finite field fails the whole read: no points, no segments, and domain and
        // range stay finite.
        EXPECT_EQ(curve.BinaryReadChecked(reader), CurveData::ReadResult::NOT_FINITE) << c.what;
        EXPECT_TRUE(curve.GetPointList().empty()) << c.what;
        EXPECT_EQ(curve.GetNumSegments(), 0u) << c.what;
        EXPECT_TRUE(std::isfinite(curve.GetDomain()) && std::isfinite(curve.GetRange())) << c.what;
    }
}

} // namespace
} // namespace GAME
