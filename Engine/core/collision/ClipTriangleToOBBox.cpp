/*
 * Finds the contacts of one triangle with an oriented box in two passes. A separating-axis test
 * projects both shapes onto the triangle's normal, the box's three axes and the nine edge-by-axis
 * crosses; any gap ends the query with no contacts. Along the way it keeps the shallowest push
 * that moves the box off the triangle's front side. The triangle is then clipped against the box's
 * six face planes, and each vertex left becomes a contact carrying that push.
 */
#include "core/collision/ClipTriangleToOBBox.h"

#include "core/collision/PhysicsSurface.h"
#include "core/math/Plane.h"

#include <cmath>

namespace GAME {
namespace {

// Axes shorter than this (squared) come from parallel edges and axes and separate nothing.
constexpr float kDegenerateAxis = 1e-12f;
// Clipping keeps points this far (relative to the plane's distance) outside a face, so that a
// triangle lying in a face still gives contacts.
constexpr float kClipBias = 0.0001f;
// A triangle clipped by six planes keeps at most nine vertices.
constexpr int kPolygonCapacity = 16;

struct Interval {
    float min;
    float max;
};

// The box's half width along the axis sums each extent times how far that box axis leans onto the
// axis. Example: axis equal to the box's x axis with extents (1,2,3) gives radius 1.
Interval ProjectBox(const OBBox& box, const Vec3& axis)
{
    const float center = Dot(axis, box.coords.origin);
    const float radius = box.extents.x * std::fabs(Dot(axis, box.coords.xAxis)) +
                         box.extents.y * std::fabs(Dot(axis, box.coords.yAxis)) +
                         box.extents.z * std::fabs(Dot(axis, box.coords.zAxis));
    return {center - radius, center + radius};
}

Interval ProjectTriangle(const Vec3* corners, const Vec3& axis)
{
    const float a = Dot(axis, corners[0]);
    const float b = Dot(axis, corners[1]);
    const float c = Dot(axis, corners[2]);
    return {std::fmin(a, std::fmin(b, c)), std::fmax(a, std::fmax(b, c))};
}

struct Polygon {
    Vec3 points[kPolygonCapacity];
    int count = 0;
};

// Keeps the part of the polygon in front of the plane (with the bias), walking from the first
// vertex that survives.
void ClipPolygon(Polygon& polygon, const Plane& plane)
{
    // The bias grows with the plane's distance from the origin. Example: d = 50 gives 0.005, so
    // points up to 0.005 outside still count as kept.
    const float bias = kClipBias * std::fabs(plane.d);
    float side[kPolygonCapacity];
    int first = -1;
    int surviving = 0;
    for (int i = 0; i < polygon.count; ++i) {
        side[i] = plane.GetDistance(polygon.points[i]) + bias;
        if (side[i] >= 0.0f) {
            ++surviving;
            if (first < 0)
                first = i;
        }
    }
    // Nothing crosses the plane, so the polygon stays as it is.
    if (surviving == polygon.count)
        return;
    // Nothing survives; the face loop in ClipTriangleToOBBox then stops.
    if (surviving == 0) {
        polygon.count = 0;
        return;
    }
    Polygon out;
    for (int step = 0; step < polygon.count; ++step) {
        const int i = (first + step) % polygon.count;
        const int j = (i + 1) % polygon.count;
        const bool keepI = side[i] >= 0.0f;
        const bool keepJ = side[j] >= 0.0f;
        // Points beyond the capacity are dropped rather than written past the array.
        if (keepI && out.count < kPolygonCapacity)
            out.points[out.count++] = polygon.points[i];
        if (keepI != keepJ && out.count < kPolygonCapacity) {
            // Only reached when one side is >= 0 and the other < 0, so the divisor is positive.
            // The crossing lies on the biased plane, slightly outside the face.
            const float f = side[i] / (side[i] - side[j]);
            out.points[out.count++] = polygon.points[i] + (polygon.points[j] - polygon.points[i]) * f;
        }
    }
    polygon = out;
}

} // namespace

int ClipTriangleToOBBox(const Vec3& t0, const Vec3& t1, const Vec3& t2, const OBBox& box,
                        CollisionContact* contacts, int max)
{
    if (contacts == nullptr || max <= 0)
        return 0;
    const Vec3 corners[3] = {t0, t1, t2};
    // The third edge is t2 - t1; edge direction does not matter for the crossed axes.
    const Vec3 edges[3] = {t1 - t0, t2 - t0, t2 - t1};
    const Vec3 cross = Cross(edges[0], edges[1]);
    const float crossLength = cross.LengthSquared();
    // The negated test also rejects NaN lengths.
    if (!(crossLength > kDegenerateAxis))
        return 0;
    // The normal points to the side from which t0, t1, t2 turn counter-clockwise.
    const Vec3 normal = cross * (1.0f / std::sqrt(crossLength));

    // The triangle's plane: the box must reach it from both sides.
    const float planeDistance = Dot(normal, t0);
    const Interval onNormal = ProjectBox(box, normal);
    // Equality passes, so a box just touching the plane still counts.
    if (onNormal.max < planeDistance || planeDistance < onNormal.min)
        return 0;
    // How far the box reaches behind the plane. Example: plane distance 5 and box span [4, 6] give
    // depth 1, pushing the box 1 along the normal.
    float bestDepth = planeDistance - onNormal.min;
    Vec3 bestNormal = normal;

    const Vec3 boxAxes[3] = {box.coords.xAxis, box.coords.yAxis, box.coords.zAxis};
    // Three box axes plus nine crosses.
    Vec3 axes[12];
    int axisCount = 0;
    for (const Vec3& axis : boxAxes)
        axes[axisCount++] = axis;
    for (const Vec3& edge : edges) {
        for (const Vec3& boxAxis : boxAxes)
            axes[axisCount++] = Cross(edge, boxAxis);
    }
    for (int i = 0; i < axisCount; ++i) {
        const float length = axes[i].LengthSquared();
        // An edge parallel to a box axis gives a near-zero cross, which is skipped.
        if (!(length > kDegenerateAxis))
            continue;
        // Normalised so that span differences are true distances.
        const Vec3 axis = axes[i] * (1.0f / std::sqrt(length));
        const Interval boxSpan = ProjectBox(box, axis);
        const Interval triangleSpan = ProjectTriangle(corners, axis);
        // A gap on any axis means no overlap and no contacts.
        if (boxSpan.max < triangleSpan.min || triangleSpan.max < boxSpan.min)
            return 0;
        const float alongNormal = Dot(axis, normal);
        const float down = boxSpan.max - triangleSpan.min;
        // Only pushes with a positive part along the triangle's normal are taken, so an axis lying
        // in the triangle's plane never wins. Example: box span [0, 2] and triangle span [1, 3]
        // give down = 1 along -axis. The strict comparison keeps the earlier axis on a tie.
        if (down < bestDepth && alongNormal < 0.0f) {
            bestDepth = down;
            bestNormal = -axis;
        }
        const float up = triangleSpan.max - boxSpan.min;
        if (up < bestDepth && alongNormal > 0.0f) {
            bestDepth = up;
            bestNormal = axis;
        }
    }

    Polygon polygon;
    polygon.count = 3;
    for (int i = 0; i < 3; ++i)
        polygon.points[i] = corners[i];
    // Half-extent vectors from the box's centre to the centres of its faces.
    const Vec3 half[3] = {boxAxes[0] * box.extents.x, boxAxes[1] * box.extents.y, boxAxes[2] * box.extents.z};
    // Stops as soon as a face plane removes the whole polygon.
    for (int face = 0; face < 6 && polygon.count > 0; ++face) {
        const int axis = face % 3;
        // Upper faces look inward along the negative axis, lower faces along the positive one.
        const bool upper = face < 3;
        const Vec3 inward = upper ? -boxAxes[axis] : boxAxes[axis];
        const Vec3 point = upper ? box.coords.origin + half[axis] : box.coords.origin - half[axis];
        ClipPolygon(polygon, Plane::FromNormalAndPoint(inward, point));
    }

    int written = 0;
    // Vertices beyond max are dropped; the push is the same for all of them.
    for (; written < polygon.count && written < max; ++written) {
        CollisionContact& contact = contacts[written];
        contact.position = polygon.points[written];
        contact.normal = bestNormal;
        contact.depth = bestDepth;
        // Every contact gets PHYSICS_SURFACE_OTHER; entity is not written.
        contact.surface = PHYSICS_SURFACE_OTHER;
    }
    return written;
}

} // namespace GAME
