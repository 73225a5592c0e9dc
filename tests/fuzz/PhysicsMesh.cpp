// Arbitrary bytes as a collision mesh: reading never leaves the bytes given, and what it accepts
// answers a ray and a box query without leaving its faces, vertices and nodes.
#include "graphics/mesh/PhysicsMesh.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    GAME::PhysicsMesh mesh;
    if (!mesh.Initialize(data, static_cast<int>(size))) {
        if (mesh.GetNumFaces() != 0 || mesh.GetNumNodes() != 0)
            std::abort();
        return 0;
    }
    if (mesh.GetNumNodes() < 1)
        std::abort();

    const GAME::ABBox& bounds = mesh.GetBoundingBox();
    GAME::Intersection hit;
    mesh.GetIntersection(GAME::Ray(bounds.center + GAME::Vec3(0.3f, 50.0f, 0.2f), GAME::Vec3(0.01f, -1.0f, 0.02f)), hit,
                         GAME::PHYSICS_SURFACE_OTHER);
    if (hit.distance < GAME::Infinity && !(hit.distance >= 0.0f))
        std::abort();

    GAME::OBBox box;
    box.coords.origin = bounds.center;
    box.extents = GAME::Vec3(1.0f, 1.0f, 1.0f);
    GAME::CollisionContact contacts[16];
    const int found = mesh.FindCollisions(box, contacts, 16, GAME::PHYSICS_SURFACE_GRASS);
    if (found < 0 || found > 16)
        std::abort();
    return 0;
}
