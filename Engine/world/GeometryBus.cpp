/*
 * Hands the engine's world the box of half size radius around the sphere's centre to gather
 * geometry, doing nothing without an engine or world.
 */
#include "world/GeometryBus.h"

#include "core/Engine.h"
#include "core/math/ABBox.h"
#include "core/math/Sphere.h"
#include "world/World.h"

namespace GAME {

void GetWorldGeometryInSphere(const Sphere& sphere, std::vector<GeometryBus::SimpleFace>& faces)
{
    if (gEngine == nullptr || gEngine->GetWorld() == nullptr)
        return;
    const ABBox box(sphere.center, Vec3(sphere.radius, sphere.radius, sphere.radius));
    gEngine->GetWorld()->GeometryBusStop(box, faces);
}

} // namespace GAME
