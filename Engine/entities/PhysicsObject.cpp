/*
 * Converts frames between the engine's coordinate types and the dynamics library's bodies, and
 * gives the body-level helpers that physics objects share: pose get and set, contact joints,
 * travel estimates and the rest test. Rotations travel as 12-value row-major matrices whose
 * columns are the frame's axes; positions go in as doubles and are narrowed to floats on the way
 * back.
 */
#include "entities/PhysicsObject.h"

#include "entities/PhysicsEngine.h"

#include <ode/ode.h>

#include <cmath>
#include <type_traits>

namespace GAME {

// Rotation buffers are typed double* and handed straight to the library, so its real type must be
// double.
static_assert(std::is_same_v<dReal, double>, "the physics code is written for the double-precision library");

namespace {

void ToRotation(double* r, const Vec3& x, const Vec3& y, const Vec3& z)
{
    const Vec3* axes[3] = {&x, &y, &z};
    for (int i = 0; i < 3; ++i) {
        // Axis j fills column j: a frame whose x axis is (0, 1, 0) puts 1 in r[4] and 0 in r[0]
        // and r[8].
        for (int j = 0; j < 3; ++j)
            r[i * 4 + j] = (*axes[j])[i];
        r[i * 4 + 3] = 0.0;
    }
}

Vec3 Axis(const double* r, int j)
{
    return Vec3(static_cast<float>(r[j]), static_cast<float>(r[4 + j]), static_cast<float>(r[8 + j]));
}

Vec3 ToVec3(const dReal* v)
{
    return Vec3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

} // namespace

void PhysicsObject::ConvertToRotation(double* r, const Coords& coords)
{
    ToRotation(r, coords.xAxis, coords.yAxis, coords.zAxis);
}

void PhysicsObject::ConvertToRotation(double* r, const WorldCoords& coords)
{
    ToRotation(r, coords.GetXAxis(), coords.GetYAxis(), coords.GetZAxis());
}

void PhysicsObject::ConvertToCoords(Coords& coords, const double* r)
{
    coords.xAxis = Axis(r, 0);
    coords.yAxis = Axis(r, 1);
    coords.zAxis = Axis(r, 2);
}

void PhysicsObject::ConvertToCoords(WorldCoords& coords, const double* r)
{
    coords = WorldCoords(coords.GetOrigin(), Axis(r, 0), Axis(r, 1), Axis(r, 2));
}

void PhysicsObject::SetBodyCoords(dxBody* body, const Coords& coords)
{
    dMatrix3 r;
    ConvertToRotation(r, coords);
    dBodySetPosition(body, coords.origin.x, coords.origin.y, coords.origin.z);
    dBodySetRotation(body, r);
}

void PhysicsObject::GetBodyCoords(dxBody* body, Coords& coords)
{
    ConvertToCoords(coords, dBodyGetRotation(body));
    coords.origin = ToVec3(dBodyGetPosition(body));
}

void PhysicsObject::SetBodyCoords(dxBody* body, const WorldVec3& origin, const WorldCoords& coords)
{
    // Bodies live near the simulation origin: a frame at region position 105 with origin 100 goes
    // in at 5.
    const Vec3 position = coords.GetOrigin() - origin;
    dMatrix3 r;
    ConvertToRotation(r, coords);
    dBodySetPosition(body, position.x, position.y, position.z);
    dBodySetRotation(body, r);
}

void PhysicsObject::GetBodyCoords(dxBody* body, const WorldVec3& origin, WorldCoords& coords)
{
    ConvertToCoords(coords, dBodyGetRotation(body));
    Region* target = coords.GetRegion();
    // The body's offset is added in the origin's region, and MakeRelative then moves the point
    // into the region the frame names.
    WorldVec3 position(origin.GetRegion(), origin.GetRegionPosition() + ToVec3(dBodyGetPosition(body)));
    position.MakeRelative(target);
    coords.SetOrigin(position);
}

void PhysicsObject::CreateContactJoint(PhysicsEngine& engine, const CollisionContact& contact, dxBody* body, dxBody* other)
{
    dContact joint{};
    joint.surface.mode = 0;
    joint.surface.mu = dInfinity;
    joint.geom.pos[0] = contact.position.x;
    joint.geom.pos[1] = contact.position.y;
    joint.geom.pos[2] = contact.position.z;
    joint.geom.normal[0] = contact.normal.x;
    joint.geom.normal[1] = contact.normal.y;
    joint.geom.normal[2] = contact.normal.z;
    joint.geom.depth = contact.depth;
    dJointID made = dJointCreateContact(engine.GetDynamicsWorld(), engine.GetContactGroup(), &joint);
    dJointAttach(made, body, other);
    engine.CountContactJoint();
}

float PhysicsObject::GetBodyTravel(dxBody* body, const Vec3& halfExtents, float seconds)
{
    if (body == nullptr || dBodyIsEnabled(body) == 0)
        return 0.0f;
    const dReal* v = dBodyGetLinearVel(body);
    const dReal* w = dBodyGetAngularVel(body);
    // A point at distance |halfExtents| from the centre moves at most linear speed plus angular
    // speed times that distance: v = 3, w = 2 and extents (1, 2, 2) give 3 + 2 * 3 = 9, or 4.5
    // over half a second.
    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) +
                         std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) * halfExtents.Length();
    return static_cast<float>(speed * seconds);
}

bool PhysicsObject::IsRigidBodyAtRest(dxBody* body, float linear, float angular)
{
    if (dBodyIsEnabled(body) == 0)
        return true;
    const dReal* v = dBodyGetLinearVel(body);
    const dReal* w = dBodyGetAngularVel(body);
    const dReal speed = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const dReal spin = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    // Squared speeds are compared with squared limits to avoid square roots: a limit of 0.1
    // accepts squared speeds under 0.01.
    if (speed < dReal(linear) * linear && spin < dReal(angular) * angular)
        return true;
    // Index 1 is the y velocity; a body moving down faster than the dropped speed also counts as
    // at rest.
    return v[1] < -kDroppedFallSpeed;
}

} // namespace GAME
