#pragma once

#include "entities/PhysicsObject.h"

namespace GAME::TestSupport {

// A physics object without a body: every operation does nothing, the velocity is zero and it
// stays enabled. Tests derive from it to watch what they need.
class NullPhysicsObject : public PhysicsObject {
public:
    void Init(PhysicsEngine&, const WorldVec3& origin) override { origin_ = origin; }
    void UpdateGameObjectFromSimulation() override {}
    void UpdateSimulationFromGameObject(const WorldVec3& origin) override { origin_ = origin; }
    bool IsEnabled() const override { return true; }
    void AddForce(const Vec3&, const WorldVec3&) override {}
    void AddForce(const Vec3&) override {}
    void SetLinearVelocity(const Vec3&) override {}
    void SetAngularVelocity(const Vec3&) override {}
    Vec3 GetLinearVelocity() const override { return Vec3(0.0f, 0.0f, 0.0f); }
    void SetGravityMode(bool) override {}
    void FindCollisions() override {}
    void DebugRender() const override {}
};

} // namespace GAME::TestSupport
