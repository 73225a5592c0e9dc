#pragma once

// Only for programs that link the dynamics library themselves (the entities tests, the
// benchmarks): the engine keeps it to itself.

#include "core/math/Coords.h"
#include "core/math/Vec3.h"
#include "entities/OdeLibrary.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsObject.h"

#include "support/CollisionMeshData.h"

#include <ode/ode.h>

#include <vector>

namespace GAME::TestSupport {

// A scene of boxes written directly against the dynamics library, to hold the engine's physics
// against: the same bodies (the engine weighs a box as if its half extents were its sides), the
// engine's step, error reduction, constraint force mixing and solver iterations, contact joints of
// unlimited friction, and the library's own collision: box against box, against a ground plane at
// height 0 and against a triangle mesh. Like the engine, it stops stepping a body after 16 steps
// at rest (below 0.8 units and 5 radians a second); unlike the engine, a body that touches it
// wakes it again. Main thread.
class BareOdeScene {
public:
    BareOdeScene()
    {
        world_ = dWorldCreate();
        space_ = dHashSpaceCreate(nullptr);
        contacts_ = dJointGroupCreate(0);
        dWorldSetGravity(world_, 0, -9.81, 0);
        dWorldSetERP(world_, PhysicsEngine::kDefaultErp);
        dWorldSetCFM(world_, PhysicsEngine::kDefaultCfm);
        dWorldSetQuickStepNumIterations(world_, PhysicsEngine::kDefaultIterations);
        dWorldSetAutoDisableFlag(world_, 1);
        dWorldSetAutoDisableLinearThreshold(world_, 0.8);
        dWorldSetAutoDisableAngularThreshold(world_, 5.0);
        dWorldSetAutoDisableSteps(world_, 16);
        dWorldSetAutoDisableTime(world_, 0);
        dWorldSetAutoDisableAverageSamplesCount(world_, 1);
    }

    ~BareOdeScene()
    {
        dJointGroupDestroy(contacts_);
        dSpaceDestroy(space_);
        if (meshData_ != nullptr)
            dGeomTriMeshDataDestroy(meshData_);
        dWorldDestroy(world_);
    }

    BareOdeScene(const BareOdeScene&) = delete;
    BareOdeScene& operator=(const BareOdeScene&) = delete;

    void AddGroundPlane() { dCreatePlane(space_, 0, 1, 0, 0); }

    void AddMesh(const CollisionMeshData& mesh)
    {
        for (const Vec3& v : mesh.vertices) {
            meshVertices_.push_back(v.x);
            meshVertices_.push_back(v.y);
            meshVertices_.push_back(v.z);
        }
        for (const PhysicsMesh::Face& face : mesh.faces)
            for (const std::uint32_t v : face.vertices)
                meshIndices_.push_back(static_cast<dTriIndex>(v));
        meshData_ = dGeomTriMeshDataCreate();
        dGeomTriMeshDataBuildDouble(meshData_, meshVertices_.data(), 3 * sizeof(double),
                                    static_cast<int>(mesh.vertices.size()), meshIndices_.data(),
                                    static_cast<int>(meshIndices_.size()), 3 * sizeof(dTriIndex));
        dCreateTriMesh(space_, meshData_, nullptr, nullptr, nullptr);
    }

    dBodyID AddBox(const Coords& at, const Vec3& halfExtents)
    {
        dBodyID body = dBodyCreate(world_);
        dMass mass;
        dMassSetBox(&mass, 100, halfExtents.x, halfExtents.y, halfExtents.z);
        dBodySetMass(body, &mass);
        PhysicsObject::SetBodyCoords(body, at);
        dGeomID geom = dCreateBox(space_, 2 * halfExtents.x, 2 * halfExtents.y, 2 * halfExtents.z);
        dGeomSetBody(geom, body);
        bodies_.push_back(body);
        return body;
    }

    // One step: contacts from the library's collision, the solver, the contacts emptied.
    void Step()
    {
        dSpaceCollide(space_, this, &BareOdeScene::NearCallback);
        dWorldQuickStep(world_, PhysicsEngine::kDefaultStep);
        dJointGroupEmpty(contacts_);
    }

    Coords GetCoords(std::size_t box) const
    {
        Coords coords;
        PhysicsObject::GetBodyCoords(bodies_[box], coords);
        return coords;
    }

    std::size_t GetNumBoxes() const { return bodies_.size(); }
    // Boxes the next step moves: those not disabled at rest.
    int GetNumEnabled() const
    {
        int enabled = 0;
        for (dBodyID body : bodies_)
            enabled += dBodyIsEnabled(body) != 0 ? 1 : 0;
        return enabled;
    }
    // Contact joints made by every step so far.
    long long GetContactCount() const { return contactCount_; }

private:
    static void NearCallback(void* data, dGeomID a, dGeomID b)
    {
        auto* scene = static_cast<BareOdeScene*>(data);
        dBodyID first = dGeomGetBody(a);
        dBodyID second = dGeomGetBody(b);
        if (first != nullptr && second != nullptr && dAreConnectedExcluding(first, second, dJointTypeContact))
            return;
        constexpr int kMostContacts = 16;
        dContact contacts[kMostContacts] = {};
        const int found = dCollide(a, b, kMostContacts, &contacts[0].geom, sizeof(dContact));
        for (int i = 0; i < found; ++i) {
            contacts[i].surface.mode = 0;
            contacts[i].surface.mu = dInfinity;
            dJointAttach(dJointCreateContact(scene->world_, scene->contacts_, &contacts[i]), first, second);
        }
        scene->contactCount_ += found;
    }

    OdeLibraryUse library_;
    dWorldID world_ = nullptr;
    dSpaceID space_ = nullptr;
    dJointGroupID contacts_ = nullptr;
    dTriMeshDataID meshData_ = nullptr;
    std::vector<double> meshVertices_;
    std::vector<dTriIndex> meshIndices_;
    std::vector<dBodyID> bodies_;
    long long contactCount_ = 0;
};

} // namespace GAME::TestSupport
