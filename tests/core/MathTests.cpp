// Vectors, scalar helpers, matrices, quaternions and coordinate frames.
#include "core/math/Color.h"
#include "core/math/Coords.h"
#include "core/math/IntVec3.h"
#include "core/math/Mat3.h"
#include "core/math/Mat4.h"
#include "core/math/MathUtil.h"
#include "core/math/Quaternion.h"
#include "core/math/Vec3.h"

#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace GAME {
namespace {

using TestSupport::Near;
using TestSupport::RandomSource;

TEST(Vec3Test, LengthAndUnit)
{
    EXPECT_EQ(Vec3().Length(), 0.0f);
    EXPECT_FLOAT_EQ(Vec3(3, 4, 12).Length(), 13.0f);
    EXPECT_TRUE(Near(Vec3(0, -5, 0).Unit(), {0, -1, 0}));
    // The zero vector has no direction; callers must not rely on any particular value.
    EXPECT_FALSE(Vec3().Unit().IsFinite());
    // Projecting onto a unit axis keeps only that component: 3 along y.
    EXPECT_TRUE(Near(Vec3(2, 3, 4).ProjectOnto({0, 1, 0}), {0, 3, 0}));
    EXPECT_TRUE(Near(Vec3(2, 4, 6) / 2.0f, {1, 2, 3}));
    // Lerp at 0.25 gives a + 0.25 * (b - a), a quarter of each component.
    EXPECT_TRUE(Near(LerpVec3({0, 0, 0}, {10, 20, 30}, 0.25f), {2.5f, 5, 7.5f}));
}

TEST(Vec3Test, DominantAxisBreaksTiesTowardsX)
{
    // The axis with the largest absolute component wins, and the lower index wins a tie. (-5, 4,
    // 4) gives x by magnitude, (0, 2, -2) gives y, and the zero vector gives x.
    const struct {
        Vec3 v;
        int axis;
    } cases[] = {
        {{1, -1, 1}, 0}, {{0, 2, -2}, 1}, {{0, 0, -3}, 2}, {{-5, 4, 4}, 0}, {{1, -2, 1.5f}, 1}, {{0, 0, 0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.v.GetDominantAxis(), c.axis) << c.v;
}

TEST(Vec3Test, PerpendicularIsAUnitVectorAtRightAngles)
{
    // The axis inputs fix the exact vector, including its sign. The random loop checks only unit
    // length and a zero dot product to within 1e-5.
    EXPECT_TRUE(Near(Vec3(0, 1, 0).GetPerpendicular(), {0, 0, -1}));
    EXPECT_TRUE(Near(Vec3(1, 0, 0).GetPerpendicular(), {0, 0, 1}));
    EXPECT_TRUE(Near(Vec3(0, -1, 0).GetPerpendicular(), {0, 0, 1}));
    RandomSource random;
    for (int i = 0; i < 1000; ++i) {
        const Vec3 v = random.UnitVector();
        const Vec3 p = v.GetPerpendicular();
        ASSERT_NEAR(p.Length(), 1.0f, 1e-5f) << v;
        ASSERT_NEAR(Dot(p, v), 0.0f, 1e-5f) << v;
    }
}

TEST(Vec3Test, MinAndMaxTakeTheSecondOnTies)
{
    // +0 and -0 compare equal, so the sign bit shows which argument came back. Min(positive,
    // negative) must yield -0, and Min(negative, positive) +0.
    const Vec3 positive{0.0f, 1.0f, 2.0f};
    const Vec3 negative{-0.0f, 1.0f, 3.0f};
    EXPECT_TRUE(std::signbit(Min(positive, negative).x));
    EXPECT_FALSE(std::signbit(Min(negative, positive).x));
    EXPECT_TRUE(std::signbit(Max(positive, negative).x));
    EXPECT_EQ(Min(positive, negative).z, 2.0f);
    EXPECT_EQ(Max(positive, negative).z, 3.0f);
    // The scalar Min and Max follow the same second-on-ties rule.
    EXPECT_TRUE(std::signbit(Min(0.0f, -0.0f)));
    EXPECT_FALSE(std::signbit(Max(-0.0f, 0.0f)));
}

TEST(Vec3Test, ParseKeepsWhatTheTextDoesNotGive)
{
    const struct {
        const char* text;
        Vec3 expected;
    } cases[] = {
        {"(1, 2, 3)", {1, 2, 3}},
        {"  (  -1.5 ,2e1,  +3 )  ", {-1.5f, 20, 3}},
        {"(1,2,3)", {1, 2, 3}},
        {"(4, 5)", {4, 5, 9}},
        {"(4; 5, 6)", {4, 8, 9}},
        {"1, 2, 3", {7, 8, 9}},
        {"", {7, 8, 9}},
        {"(x, 2, 3)", {7, 8, 9}},
    };
    for (const auto& c : cases) {
        // Starting from (7, 8, 9) shows what Parse leaves alone. It fills components in order and
        // keeps the rest once the text stops matching. So "(4, 5)" keeps z = 9, "(4; 5, 6)" keeps
        // y and z, and text without a leading parenthesis changes nothing.
        Vec3 v{7, 8, 9};
        EXPECT_EQ(v.Parse(c.text), c.expected) << c.text;
    }
}

TEST(Vec3Test, ParseIgnoresTheHostLocale)
{
    // A later setlocale call may overwrite the string this result points to, so the name is copied
    // before the locale is switched.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    bool commaLocale = false;
    // These locales use a decimal comma, so a parser that followed LC_NUMERIC would stop at the
    // period.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            commaLocale = true;
            break;
        }
    if (!commaLocale)
        GTEST_SKIP() << "this machine has no locale with a decimal comma";
    Vec3 v;
    v.Parse("(1.5, 2.25, -0.5)");
    // The saved locale is restored before the expectation, so later tests run under it whether or
    // not the check fails.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(v, Vec3(1.5f, 2.25f, -0.5f));
}

TEST(ScalarTest, PowersOfTwo)
{
    // Zero is expected to count as a power of two and to map to itself. 0x7fffffff rounds up to
    // 0x80000000, the largest power of two that fits in 32 bits.
    const struct {
        std::uint32_t n;
        std::uint32_t next;
        bool isPower;
    } cases[] = {
        {0, 0, true}, {1, 1, true}, {2, 2, true}, {3, 4, false}, {5, 8, false}, {64, 64, true}, {65, 128, false},
        {0x80000000u, 0x80000000u, true}, {0x7fffffffu, 0x80000000u, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextPowerOfTwo(c.n), c.next) << c.n;
        EXPECT_EQ(IsPowerOfTwo(c.n), c.isPower) << c.n;
    }
}

TEST(ScalarTest, WrapToRange)
{
    // Results lie in [min, max). Both max itself and -10 wrap to 0, -3 wraps to 7, and 370 in
    // [-180, 180) wraps to 10. The empty range [2, 2) returns its bound.
    const struct {
        float v, min, max, expected;
    } cases[] = {
        {-3, 0, 10, 7}, {10, 0, 10, 0}, {25, 0, 10, 5}, {0, 0, 10, 0}, {9.5f, 0, 10, 9.5f}, {-10, 0, 10, 0},
        {-25, -5, 5, -5}, {370, -180, 180, 10}, {3, 2, 2, 2},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(WrapToRange(c.v, c.min, c.max), c.expected) << c.v << " in [" << c.min << ", " << c.max << ")";
}

TEST(ScalarTest, SmallHelpers)
{
    EXPECT_EQ(ClampInt(-5, 0, 10), 0);
    EXPECT_EQ(ClampInt(15, 0, 10), 10);
    EXPECT_EQ(ClampInt(7, 0, 10), 7);
    EXPECT_NEAR(DegreesToRadians(180.0f), Pi, 1e-6f);
    EXPECT_NEAR(RadiansToDegrees(Pi / 2.0f), 90.0f, 1e-4f);
    EXPECT_FALSE(IsFinite(Infinity));
    EXPECT_FALSE(IsFinite(std::nanf("")));
    EXPECT_TRUE(IsFinite(1e30f));
    // Hashes are stored and compared across runs, so the exact mix matters.
    EXPECT_EQ(HashInt32(0), 0x4636b9c9u);
    EXPECT_EQ(HashInt32(1), 0x62baf5a0u);
    EXPECT_EQ(HashInt32(12345), 0x744b8103u);
    EXPECT_EQ(HashInt32(0xffffffffu), 0xdc8b039au);
}

TEST(SmallTypesTest, ColorAndIntVec3)
{
    // Alpha is interpolated like the colour channels: 1 + 0.25 * (0 - 1) = 0.75, the same as blue.
    const Color c = Color::Lerp({0, 0.5f, 1, 1}, {1, 0.5f, 0, 0}, 0.25f);
    EXPECT_EQ(c, Color(0.25f, 0.5f, 0.75f, 0.75f));
    EXPECT_EQ(IntVec3(5, -2, 7) - IntVec3(1, 3, -7), IntVec3(4, -5, 14));
}

// The right-hand rule about each axis: a quarter turn takes the next axis to the one after.
TEST(CoordsTest, RotationFollowsTheRightHandRule)
{
    const struct {
        Vec3 axis, from, to;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        const Coords r = Coords::Rotation(c.axis, Pi / 2.0f);
        EXPECT_TRUE(Near(r.TransformPoint(c.from), c.to)) << c.axis;
        // A pure rotation leaves the origin at zero.
        EXPECT_EQ(r.origin, Vec3());
    }
}

TEST(CoordsTest, LookAtMakesALeftHandedCameraFrame)
{
    // The expected frames have xAxis = Cross(up, forward). Looking along +z with up +y gives x =
    // (1, 0, 0) and so the identity. Looking along +x gives (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    EXPECT_TRUE(Near(Coords::LookAt({0, 0, 0}, {0, 0, 1}, {0, 1, 0}), Coords::Identity()));
    const Coords side = Coords::LookAt({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(Near(side.xAxis, {0, 0, -1}));
    EXPECT_TRUE(Near(side.yAxis, {0, 1, 0}));
    EXPECT_TRUE(Near(side.zAxis, {1, 0, 0}));

    // Looking down from above with z up in the world: the axes come out unit and orthogonal.
    const Coords down = Coords::LookAt({1, 10, 2}, {1, 0, 2.5f}, {0, 0, 1});
    EXPECT_EQ(down.origin, Vec3(1, 10, 2));
    EXPECT_NEAR(Dot(down.xAxis, down.yAxis), 0.0f, 1e-6f);
    EXPECT_NEAR(down.yAxis.Length(), 1.0f, 1e-6f);
    // LookInDirection, given target - origin = (0, -10, 0.5), must give the same frame as LookAt.
    EXPECT_TRUE(Near(Coords::LookInDirection({1, 10, 2}, {0, -10, 0.5f}, {0, 0, 1}), down));
    // The parallel up vector leaves the frame undefined.
    EXPECT_FALSE(Coords::LookAt({0, 0, 0}, {0, 5, 0}, {0, 1, 0}).xAxis.IsFinite());
}

TEST(CoordsTest, ProductAppliesTheRightFrameFirst)
{
    RandomSource random;
    for (int i = 0; i < 500; ++i) {
        const Coords a = random.Frame();
        const Coords b = random.Frame();
        const Vec3 p = random.InBox(5);
        // The product a * b applies b first, for points and for vectors alike.
        ASSERT_TRUE(Near((a * b).TransformPoint(p), a.TransformPoint(b.TransformPoint(p)), 1e-4f));
        ASSERT_TRUE(Near((a * b).TransformVector(p), a.TransformVector(b.TransformVector(p)), 1e-4f));
        ASSERT_TRUE(Near(Coords::Identity() * a, a));
        ASSERT_TRUE(Near(a * Coords::Identity(), a));
    }
    // Translation then rotation, not the other way round.
    const Coords moved = Coords::Translation({1, 0, 0}) * Coords::Rotation({0, 0, 1}, Pi / 2.0f);
    // Rotating (1, 0, 0) a quarter turn about z gives (0, 1, 0), and the translation then adds 1
    // to x, giving (1, 1, 0).
    EXPECT_TRUE(Near(moved.TransformPoint({1, 0, 0}), {1, 1, 0}));
}

TEST(CoordsTest, InverseUndoesARigidFrame)
{
    RandomSource random;
    for (int i = 0; i < 500; ++i) {
        const Coords a = random.Frame();
        // The inverse must cancel the frame from either side.
        ASSERT_TRUE(Near(a * a.Inverse(), Coords::Identity(), 1e-4f));
        ASSERT_TRUE(Near(a.Inverse() * a, Coords::Identity(), 1e-4f));
        const Vec3 p = random.InBox(5);
        ASSERT_TRUE(Near(a.Inverse().TransformPoint(a.TransformPoint(p)), p, 1e-4f));
    }
}

TEST(CoordsTest, MirroredFramesAndOrthonormalization)
{
    EXPECT_FALSE(Coords::Identity().IsMirrored());
    // Flipping one axis mirrors the frame. Flipping two is a half turn about z and does not.
    EXPECT_TRUE(Coords({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}).IsMirrored());
    EXPECT_FALSE(Coords({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {}).IsMirrored());

    RandomSource random;
    for (int i = 0; i < 200; ++i) {
        const Coords rigid = random.Frame();
        // A skewed, scaled copy: Gram-Schmidt keeps the x direction and the x-y plane.
        Coords skewed(rigid.xAxis * 3.0f, rigid.yAxis * 0.5f + rigid.xAxis * 0.2f,
            rigid.zAxis * 2.0f + rigid.xAxis * 0.1f - rigid.yAxis * 0.3f, rigid.origin);
        // After the earlier axes are removed, each skewed axis keeps a positive component along
        // the rigid axis it came from. Normalizing therefore recovers the rigid frame up to
        // rounding, with the origin untouched.
        skewed.Orthonormalize();
        ASSERT_TRUE(Near(skewed, rigid, 1e-4f));
    }
}

TEST(CoordsTest, QuaternionsAndMatricesAgree)
{
    RandomSource random;
    for (int i = 0; i < 1000; ++i) {
        const Quaternion q = random.UnitQuaternion();
        const Vec3 origin = random.InBox(3);
        const Coords frame = Coords::FromQuaternion(origin, q);
        // Building the frame from the quaternion directly and through a Mat3 must agree, and these
        // unit quaternions must not yield a mirrored frame.
        ASSERT_TRUE(Near(Coords::FromMat3(origin, Mat3::FromQuaternion(q)), frame));
        ASSERT_FALSE(frame.IsMirrored());
        const Quaternion back = Quaternion::FromRotation(frame);
        // q and -q give the same rotation, so the recovered quaternion's sign is matched to q by
        // their four-component dot product before comparing.
        const float sign = back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z < 0 ? -1.0f : 1.0f;
        // Just above its threshold the first branch divides by a root of about 0.01, which costs
        // float precision: a few thousandths is the conversion's accuracy there.
        ASSERT_NEAR(back.x * sign, q.x, 3e-3f);
        ASSERT_NEAR(back.y * sign, q.y, 3e-3f);
        ASSERT_NEAR(back.z * sign, q.z, 3e-3f);
        ASSERT_NEAR(back.w * sign, q.w, 3e-3f);
    }
}

// Half turns have trace -1, so each of the three other branches of the conversion is taken; a half
// turn about a diagonal of the x-y plane ties the x and y diagonal entries.
TEST(CoordsTest, HalfTurnsRoundTripThroughQuaternions)
{
    const Vec3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, Vec3(1, 1, 0).Unit(), Vec3(0, 1, 1).Unit()};
    for (const Vec3& axis : axes) {
        const Coords turn = Coords::Rotation(axis, Pi);
        const Quaternion q = Quaternion::FromRotation(turn);
        EXPECT_TRUE(Near(Coords::FromQuaternion({}, q), turn, 1e-5f)) << axis;
        // A half turn has w = 0 and a vector part of ±axis, so the absolute dot product with the
        // axis is 1.
        EXPECT_NEAR(std::fabs(q.x * axis.x + q.y * axis.y + q.z * axis.z), 1.0f, 1e-5f) << axis;
    }
}

Vec3 Apply(const Mat3& m, float u, float v)
{
    // Applies m to the homogeneous point (u, v, 1) as a column vector, then divides by w. z is set
    // to zero so that Near on Vec3 can compare 2D points.
    const float x = m.At(0, 0) * u + m.At(0, 1) * v + m.At(0, 2);
    const float y = m.At(1, 0) * u + m.At(1, 1) * v + m.At(1, 2);
    const float w = m.At(2, 0) * u + m.At(2, 1) * v + m.At(2, 2);
    return {x / w, y / w, 0};
}

TEST(Mat3Test, InverseAndDeterminant)
{
    RandomSource random;
    for (int i = 0; i < 500; ++i) {
        Mat3 m;
        for (float& value : m.m)
            value = random.Uniform(-2, 2);
        // Near-singular matrices are skipped so that the 1e-3 tolerance on m * m^-1 can hold.
        if (std::fabs(m.GetDeterminant()) < 0.1f)
            continue;
        const Mat3 product = m * m.GetInverse();
        for (int k = 0; k < 9; ++k)
            ASSERT_NEAR(product.m[k], Mat3().m[k], 1e-3f);
        Mat3 other;
        for (float& value : other.m)
            value = random.Uniform(-2, 2);
        // The determinant is multiplicative: det(m * other) = det m * det other.
        ASSERT_NEAR((m * other).GetDeterminant(), m.GetDeterminant() * other.GetDeterminant(), 1e-2f);
    }
    Mat3 singular;
    // A determinant of 0.00005 is treated as singular: GetInverse is expected to return the
    // identity rather than a huge inverse.
    singular.At(2, 2) = 0.00005f;
    EXPECT_EQ(singular.GetInverse(), Mat3::Identity());
    Mat3 scaled;
    // Rows (2, 0, 6), (0, 4, 0), (0, 0, 1) give det = 2 * 4 * 1 = 8. The inverse undoes x' = 2x +
    // 6 as x = (x' - 6) / 2, hence the entry -6 / 2 = -3.
    scaled.At(0, 0) = 2;
    scaled.At(1, 1) = 4;
    scaled.At(0, 2) = 6;
    EXPECT_FLOAT_EQ(scaled.GetDeterminant(), 8.0f);
    EXPECT_FLOAT_EQ(scaled.GetInverse().At(0, 2), -3.0f);
}

TEST(Mat3Test, SquareToQuadAndQuadToRectangleMapTheCorners)
{
    const float quads[][8] = {
        {0, 0, 1, 0, 1, 1, 0, 1},          // the square itself
        {1, 1, 4, 2, 5, 6, 2, 5},          // a parallelogram: affine
        {0, 0, 4, 0, 3, 2, 1, 2},          // a trapezoid: projective
        {-1, -2, 3, -1, 2.5f, 3, -2, 1.5f}, // a general convex quad
    };
    // Corners run in the order (0, 0), (1, 0), (1, 1), (0, 1) for the square, the quads and the
    // rectangle alike.
    const float square[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& quad : quads) {
        const Mat3 toQuad = Mat3::MakeSquareToQuadMatrix(quad);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(Near(Apply(toQuad, square[k][0], square[k][1]), {quad[2 * k], quad[2 * k + 1], 0}, 1e-4f));
        const float x0 = 10, y0 = 20, x1 = 14, y1 = 23;
        // The rectangle's coordinates are near 20, so its corners are checked to 1e-3 rather than
        // 1e-4.
        const Mat3 toRect = Mat3::MakeQuadToRectMatrix(x0, y0, x1, y1, quad);
        const float rect[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(Near(Apply(toRect, quad[2 * k], quad[2 * k + 1]), {rect[k][0], rect[k][1], 0}, 1e-3f));
    }
}

TEST(Mat4Test, InverseMinorAndTranspose)
{
    Mat4 m;
    // Read as four rows of four, dropping row 1 and column 2 leaves (2, 0, 3), (0, 1, 1), (5, 2,
    // 1), the expected minor.
    const float values[16] = {2, 0, 1, 3, 1, 4, 0, 2, 0, 1, 3, 1, 5, 2, 0, 1};
    std::copy(std::begin(values), std::end(values), m.m);
    EXPECT_EQ(m.GetTranspose().At(1, 3), m.At(3, 1));
    EXPECT_EQ(m.GetTranspose().GetTranspose(), m);
    const Mat3 minor = m.GetMinor(1, 2);
    const float expectedMinor[9] = {2, 0, 3, 0, 1, 1, 5, 2, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(minor.m[k], expectedMinor[k]);
    EXPECT_FLOAT_EQ(Mat4().GetDeterminant(), 1.0f);
    // Transposing leaves the determinant unchanged, and the identity's determinant is 1.
    EXPECT_FLOAT_EQ(m.GetDeterminant(), m.GetTranspose().GetDeterminant());

    RandomSource random;
    for (int i = 0; i < 300; ++i) {
        Mat4 r;
        for (float& value : r.m)
            value = random.Uniform(-2, 2);
        // Only random matrices with |det| of at least 0.5 are checked against the identity.
        if (std::fabs(r.GetDeterminant()) < 0.5f)
            continue;
        const Mat4 product = r * r.GetInverse();
        for (int k = 0; k < 16; ++k)
            ASSERT_NEAR(product.m[k], Mat4().m[k], 1e-3f);
    }
}

} // namespace
} // namespace GAME
