/*
 * Tests for ClipTriangleToOBBox, which clips a triangle against an oriented box. It writes at most
 * the given number of contacts and returns their count. Each contact carries a position, a depth,
 * the triangle's face normal and PHYSICS_SURFACE_OTHER, and the contact's entity field is left
 * untouched. A table covers misses, caps on the count, touching, and degenerate triangles. A
 * triangle with edges along the box axes must give finite values, and 2000 random boxes and
 * triangles must give contacts on the triangle's plane and inside the box.
 */
#include "core/collision/ClipTriangleToOBBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace GAME {
namespace {

// The extents are half sizes, so the box spans one unit on each side of the centre.
OBBox UnitBox(const Vec3& center = Vec3())
{
    return OBBox(Vec3(1, 1, 1), Coords::Translation(center));
}

TEST(ClipTriangleToOBBox, Cases)
{
    // A big horizontal triangle through the centre, facing up.
    const Vec3 big[3] = {{-10, 0, -10}, {-10, 0, 30}, {30, 0, -10}};
    struct Case {
        const char* name;
        Vec3 t0, t1, t2;
        OBBox box;
        int max;
        int expected;
        float depth;
    };
    // With the box at the origin, its bottom face is one unit below the plane y = 0, which gives
    // depth 1. Centring the box at y = 1 puts that face on the plane, which gives depth 0.
    // Collinear corners give no contacts.
    const Case cases[] = {
        {"wholly outside", {5, 0, 5}, {5, 0, 6}, {6, 0, 5}, UnitBox(), 8, 0, 0},
        {"through the centre", big[0], big[1], big[2], UnitBox(), 8, 4, 1.0f},
        {"room for two", big[0], big[1], big[2], UnitBox(), 2, 2, 1.0f},
        {"touching the bottom face", big[0], big[1], big[2], UnitBox(Vec3(0, 1, 0)), 8, 4, 0.0f},
        {"no room", big[0], big[1], big[2], UnitBox(), 0, 0, 0},
        {"no area", {-1, 0, -1}, {0, 0, 0}, {1, 0, 1}, UnitBox(), 8, 0, 0},
        {"two equal corners", {0, 0, 0}, {0, 0, 0}, {1, 0, 1}, UnitBox(), 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionContact contacts[16];
        // The marker is only an address to compare against and is never dereferenced; setting it
        // in every slot shows whether the function writes the entity field.
        Entity* const marker = reinterpret_cast<Entity*>(&contacts[0]);
        for (CollisionContact& contact : contacts)
            contact.entity = marker;
        const int count = ClipTriangleToOBBox(c.t0, c.t1, c.t2, c.box, contacts, c.max);
        ASSERT_EQ(count, c.expected);
        for (int i = 0; i < count; ++i) {
            EXPECT_NEAR(contacts[i].depth, c.depth, 1e-5f);
            EXPECT_EQ(contacts[i].normal, Vec3(0, 1, 0));
            EXPECT_EQ(contacts[i].surface, PHYSICS_SURFACE_OTHER);
            EXPECT_EQ(contacts[i].entity, marker) << "the entity is the caller's";
            // The corners of the box's cross-section (clipping keeps a sliver past each face).
            EXPECT_NEAR(std::fabs(contacts[i].position.x - c.box.coords.origin.x), 1.0f, 1e-3f);
            EXPECT_NEAR(std::fabs(contacts[i].position.z - c.box.coords.origin.z), 1.0f, 1e-3f);
        }
    }
}

TEST(ClipTriangleToOBBox, EdgesAlongTheBoxAxesGiveNoNaN)
{
    // Every edge of this triangle is parallel to a box axis, so several crosses vanish.
    CollisionContact contacts[16];
    // The triangle lies wholly inside the box's cross-section, so exactly three contacts are
    // expected.
    const int count = ClipTriangleToOBBox({-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, UnitBox(), contacts, 16);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(contacts[i].position.IsFinite());
        EXPECT_TRUE(contacts[i].normal.IsFinite());
        EXPECT_TRUE(std::isfinite(contacts[i].depth));
    }
}

TEST(ClipTriangleToOBBox, ContactsLieInTheBoxAndOnTheTriangle)
{
    std::mt19937 random(25);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    std::uniform_real_distribution<float> size(0.2f, 1.5f);
    int hits = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const Vec3 t[3] = {{coordinate(random), coordinate(random), coordinate(random)},
                           {coordinate(random), coordinate(random), coordinate(random)},
                           {coordinate(random), coordinate(random), coordinate(random)}};
        const Vec3 axis = Vec3(coordinate(random), coordinate(random), coordinate(random)) + Vec3(0.01f, 0, 0);
        Coords frame = Coords::Rotation(axis.Unit(), angle(random));
        frame.origin = Vec3(coordinate(random), coordinate(random), coordinate(random)) * 0.5f;
        const OBBox box(Vec3(size(random), size(random), size(random)), frame);

        CollisionContact contacts[16];
        const int count = ClipTriangleToOBBox(t[0], t[1], t[2], box, contacts, 16);
        // A triangle clipped by the box's six face planes keeps at most nine corners.
        ASSERT_LE(count, 9);
        hits += count > 0;
        const Vec3 normal = Cross(t[1] - t[0], t[2] - t[0]).Unit();
        const Coords toBox = frame.Inverse();
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(trial);
            const Vec3 p = contacts[i].position;
            ASSERT_TRUE(p.IsFinite());
            EXPECT_GE(contacts[i].depth, 0.0f);
            // The check allows a tolerance of 1e-3 on the distance from the triangle's plane.
            EXPECT_NEAR(Dot(normal, p - t[0]), 0.0f, 1e-3f) << "on the triangle's plane";
            // Moving the contact into the box's own frame turns the containment test into a
            // comparison of each coordinate with the extents.
            const Vec3 local = toBox.TransformPoint(p);
            const float slack = 1e-3f;
            EXPECT_LE(std::fabs(local.x), box.extents.x + slack);
            EXPECT_LE(std::fabs(local.y), box.extents.y + slack);
            EXPECT_LE(std::fabs(local.z), box.extents.z + slack);
        }
    }
    // At least 100 of the 2000 trials must produce contacts.
    EXPECT_GT(hits, 100) << "the random cases must overlap often enough to mean something";
}

} // namespace
} // namespace GAME
