/*
 * Works on convex regions given as planes, and finds contacts between two oriented boxes.
 * GetConvexVertices intersects pairs of planes into lines and clips those lines with later planes
 * to find corners. ExtrudePlanes keeps the planes facing against a direction and adds side planes
 * along their meeting lines. FindOBBoxCollisions converts both boxes into ODE layouts, calls
 * dBoxBox and copies its contacts out.
 */
#include "graphics/ConvexGeometry.h"

#include "core/math/MathUtil.h"
#include "core/math/Ray.h"

#include <ode/ode.h>

#include <algorithm>

namespace GAME {

unsigned GetConvexVertices(Vec3* out, unsigned capacity, const std::vector<Plane>& planes)
{
    const std::size_t n = planes.size();
    if (n < 3)
        return 0;
    unsigned count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const Plane& pi = planes[i];
            const Plane& pj = planes[j];
            const float c = Dot(pi.normal, pj.normal);
            // For unit normals, det is the squared sine of the angle between the planes, so it is
            // zero only for parallel planes, which share no line.
            const float det = 1.0f - c * c;
            if (det == 0.0f)
                continue;
            // The line where planes i and j meet: p0 + t u.
            const float a = (c * pi.d - pj.d) / det;
            const float b = (c * pj.d - pi.d) / det;
            const Vec3 p0 = pi.normal * b + pj.normal * a;
            const Vec3 u = Cross(pi.normal, pj.normal);
            float low = -Infinity;
            float high = Infinity;
            for (std::size_t k = j + 1; k < n; ++k) {
                const Plane& pk = planes[k];
                const float e = Dot(pk.normal, u);
                if (e == 0.0f)
                    continue;
                // The line meets plane k at parameter t. A plane with e < 0 bounds t from above,
                // and one with e > 0 from below; a t that does not narrow [low, high] is skipped.
                const float t = -pk.GetDistance(p0) / e;
                if (e < 0.0f) {
                    if (!(t < high))
                        continue;
                    high = t;
                } else {
                    if (!(t > low))
                        continue;
                    low = t;
                }
                const Vec3 q = p0 + u * t;
                bool inside = true;
                for (std::size_t m = n; m-- > 0;)
                    if (planes[m].GetDistance(q) < -0.001f) {
                        inside = false;
                        break;
                    }
                if (!inside)
                    continue;
                // A full buffer returns the count so far, so out is never written past capacity.
                if (count == capacity)
                    return count;
                out[count++] = q;
            }
        }
    }
    return count;
}

std::vector<Plane> ExtrudePlanes(const std::vector<Plane>& planes, const Vec3& direction)
{
    std::vector<Plane> result;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        // Planes facing along the direction are replaced by side planes, and a NaN dot product
        // drops a plane.
        if (!(Dot(planes[i].normal, direction) < 0.0f))
            continue;
        result.push_back(planes[i]);
        for (std::size_t j = 0; j < planes.size(); ++j) {
            if (j == i || !(Dot(planes[j].normal, direction) >= 0.0f))
                continue;
            Ray line;
            if (!planes[i].GetIntersectionLine(planes[j], line))
                continue;
            // The side plane contains both the meeting line and the direction, and d = -n·origin
            // puts the line's origin on it.
            const Vec3 normal = Cross(direction, line.direction.Unit()).Unit();
            result.emplace_back(normal, -Dot(normal, line.origin));
        }
    }
    return result;
}

namespace {

// The physics library's 3x4 rotation: columns 0 to 2 are the box axes, column 3 unused.
void ToRotation(const Coords& coords, dMatrix3 r)
{
    const Vec3* const axes[3] = {&coords.xAxis, &coords.yAxis, &coords.zAxis};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            r[row * 4 + column] = (*axes[column])[row];
        r[row * 4 + 3] = 0;
    }
}

void ToVector(const Vec3& v, dVector3 out)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 0;
}

} // namespace

int FindOBBoxCollisions(const OBBox& a, const OBBox& b, CollisionContact* out, int capacity)
{
    // The collider needs room for at least one contact and never makes more than eight.
    constexpr int MOST_CONTACTS = 8;
    if (capacity < 1)
        return 0;
    // dBoxBox writes at most room contacts, so out never takes more than capacity entries.
    const int room = std::min(capacity, MOST_CONTACTS);

    dVector3 centerA, centerB, sidesA, sidesB;
    dMatrix3 rotationA, rotationB;
    ToVector(a.coords.origin, centerA);
    ToVector(b.coords.origin, centerB);
    // dBoxBox takes full side lengths, so the extents are doubled: extents (1, 2, 0.5) give sides
    // (2, 4, 1).
    ToVector(a.extents * 2.0f, sidesA);
    ToVector(b.extents * 2.0f, sidesB);
    ToRotation(a.coords, rotationA);
    ToRotation(b.coords, rotationB);

    dContactGeom contacts[MOST_CONTACTS] = {};
    dVector3 normal = {0, 0, 0, 0};
    dReal depth = 0;
    int code = 0;
    const int found = dBoxBox(centerA, rotationA, sidesA, centerB, rotationB, sidesB, normal, &depth, &code, room,
        contacts, sizeof(dContactGeom));
    // Zero contacts means the boxes do not overlap, and that count is returned as is.
    if (found < 1)
        return found;
    // Every contact gets the same normal, the negation of the one dBoxBox reports, while depth
    // comes from each contact.
    const Vec3 contactNormal{static_cast<float>(-normal[0]), static_cast<float>(-normal[1]), static_cast<float>(-normal[2])};
    for (int i = 0; i < found; ++i) {
        const dContactGeom& contact = contacts[i];
        out[i].position = {static_cast<float>(contact.pos[0]), static_cast<float>(contact.pos[1]),
            static_cast<float>(contact.pos[2])};
        out[i].normal = contactNormal;
        out[i].depth = static_cast<float>(contact.depth);
        out[i].surface = PHYSICS_SURFACE_OTHER;
    }
    return found;
}

} // namespace GAME
