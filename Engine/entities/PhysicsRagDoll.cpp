/*
 * Simulates an actor's skeleton as boxes in the dynamics world, one per rigid body description of
 * its mesh, joined by joints resolved from the mesh's joint descriptions. Init creates the bodies,
 * places them from the actor's pose, gives them mass and joins them. Before each step
 * UpdateSimulationFromGameObject shifts them with the simulation origin and counts rest steps, and
 * FindCollisions makes contact joints and reports impacts. After the step
 * UpdateGameObjectFromSimulation writes the boxes back as bone frames, from bone offsets each body
 * records once when it is placed.
 */
#include "entities/PhysicsRagDoll.h"

#include "core/collision/CollisionBox.h"
#include "core/math/Color.h"
#include "core/system/Log.h"
#include "core/system/RandomGenerator.h"
#include "core/system/TimeSystem.h"
#include "core/threads/CriticalSection.h"
#include "entities/Actor.h"
#include "entities/CollisionData.h"
#include "entities/EntityListType.h"
#include "entities/OdeLibrary.h"
#include "graphics/anim/SkeletalPose.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "world/World.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

namespace GAME {

namespace {

// Indexed directly by JointType and JointAxis values in ToText, so their order must follow those
// enumerations.
constexpr const char* kJointTypeNames[] = {"none", "ball", "hinge", "fixed", "universal"};
constexpr const char* kJointAxisNames[] = {"x", "y", "z"};

// The index of the first body of the name, or -1.
int FindBody(const std::vector<RigidBodyDescription>& bodies, const std::string& name)
{
    for (std::size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// A chance read as text, in whole percent: below 0 is never, above 100 always.
int ToPercent(float chance)
{
    // The negated test also sends NaN to 0; fractions truncate, so 37.9 gives 37.
    if (!(chance > 0.0f))
        return 0;
    if (chance >= 100.0f)
        return 100;
    return static_cast<int>(chance);
}

Vec3 Axis(const Coords& frame, int axis)
{
    // Any value other than the x and y axes selects the z axis.
    const Vec3& v = axis == JOINT_AXIS_X ? frame.xAxis : (axis == JOINT_AXIS_Y ? frame.yAxis : frame.zAxis);
    return v.Unit();
}


// Game time between two stirs of the world by the doll.
constexpr std::uint32_t kDisturbanceInterval = 250;
constexpr float kDisturbanceRadius = 1.0f;
constexpr Color kDebugColour(0.5f, 0.5f, 1.0f, 1.0f);

Vec3 ToVec3(const dReal* v)
{
    return Vec3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

// A size from a mesh record: the default when it is not a positive number.
float SizeOr(float value, float fallback)
{
    // NaN, infinity, zero and negatives all take the fallback: -2 with fallback 1 gives 1.
    return value > 0.0f && std::isfinite(value) ? value : fallback;
}

} // namespace

PhysicsRagDoll::PhysicsRagDoll(Actor* actor) : actor_(actor) {}

PhysicsRagDoll::~PhysicsRagDoll()
{
    // A doll that never ran Init holds no library objects and takes no lock.
    if (world_ == nullptr)
        return;
    CriticalSectionLock lock(world_->lock);
    // A freed world took its bodies along and left the grouped joints inactive.
    if (jointGroup_ != nullptr)
        dJointGroupDestroy(jointGroup_);
    if (world_->world == nullptr)
        return;
    for (RigidBody& body : bodies_)
        dBodyDestroy(body.body);
}

void PhysicsRagDoll::Init(PhysicsEngine& engine, const WorldVec3& origin)
{
    // Init runs at most once: a set engine_ means the bodies already exist, and without a dynamics
    // world nothing can be created.
    if (engine.GetDynamicsWorld() == nullptr || engine_ != nullptr)
        return;
    OdeLibrary::PrepareThread();
    engine_ = &engine;
    world_ = engine.GetWorldHandle();
    origin_ = origin;
    // The pose is taken before StopAnimations so the bodies start where the animation left the
    // bones; the bodies must exist before ConvertFromPose, which places each of them.
    SkeletalPose pose;
    actor_->GetPose(pose);
    CreateRigidBodies();
    ConvertFromPose(pose);
    SetInitialState();
    actor_->StopAnimations();
}

const GraphicsMesh* PhysicsRagDoll::GetMesh() const
{
    const GraphicsMeshInstance* instance = actor_->GetMeshInstance();
    return instance != nullptr ? instance->GetMesh() : nullptr;
}

void PhysicsRagDoll::CreateRigidBodies()
{
    bodies_.clear();
    jointRecords_.clear();
    const GraphicsMesh* mesh = GetMesh();
    if (mesh == nullptr)
        return;
    std::vector<RigidBodyDescription> descriptions;
    for (unsigned int i = 0; i < mesh->GetNumRigidBodyDescriptions(); ++i)
        descriptions.push_back(mesh->GetRigidBodyDescription(i));
    std::vector<JointDescription> joints;
    for (unsigned int i = 0; i < mesh->GetNumJointDescriptions(); ++i)
        joints.push_back(mesh->GetJointDescription(i));
    // Joint records name bodies by their index in descriptions, and bodies_ is filled in the same
    // order below, so those indices also address bodies_.
    jointRecords_ = ResolveJoints(descriptions, joints, actor_->GetMeshFileName().c_str());

    // A scale of 0 or below falls back to 1, which also keeps the division in ConvertToPose
    // finite.
    scale_ = SizeOr(actor_->GetMeshInstance()->GetScale(), 1.0f);
    for (const RigidBodyDescription& description : descriptions) {
        RigidBody body;
        body.description = description;
        body.body = dBodyCreate(engine_->GetDynamicsWorld());
        // The description's y and z extents give the box's side radii; its x extent is not used
        // here, the length comes from the bone distance in ConvertFromPose.
        body.radius[0] = SizeOr(description.extents.y, kDefaultRadius) * scale_;
        body.radius[1] = SizeOr(description.extents.z, kDefaultRadius) * scale_;
        bodies_.push_back(std::move(body));
    }
}

void PhysicsRagDoll::ConvertFromPose(const SkeletalPose& pose)
{
    if (placed_ || engine_ == nullptr)
        return;
    // Set before the mesh check, so a doll without a mesh is not retried on each step.
    placed_ = true;
    const GraphicsMesh* mesh = GetMesh();
    if (mesh == nullptr)
        return;
    const WorldCoords at = actor_->GetCoords();
    // A bone's frame in object space, its position scaled with the mesh.
    const auto boneFrame = [&](const std::string& name, const char* bodyName) {
        if (mesh->GetBoneIndex(Name::Create(name.c_str())) < 0)
            LogMessage(LOG_WARNING, "Rag doll body \"%s\" of %s names no bone \"%s\"", bodyName,
                       actor_->GetMeshFileName().c_str(), name.c_str());
        Coords frame = mesh->GetAbsCoords(pose, Name::Create(name.c_str()));
        frame.origin = frame.origin * scale_;
        return frame;
    };

    for (RigidBody& body : bodies_) {
        const RigidBodyDescription& description = body.description;
        const Coords first = boneFrame(description.parentName, description.name.c_str());
        const Coords second = boneFrame(description.childName, description.name.c_str());
        // The body takes the parent bone's orientation, centred between the two bones; toBody maps
        // object space into that body frame, so each offset below is a bone's frame as seen from
        // the body.
        const Coords local = GetRigidBodyCoords(first, second);
        const Coords toBody = local.Inverse();
        // Half the bone distance: bones 0.6 apart give 0.3; the max then raises any positive
        // length shorter than kMinHalfLength, which SizeOr lets through.
        body.halfLength = SizeOr((second.origin - first.origin).Length() * 0.5f, kMinHalfLength);
        body.halfLength = std::max(body.halfLength, kMinHalfLength);
        // The parent goes in bones[0] and the child in bones[1]; CreateJoints picks the joint
        // frame by that index.
        body.bones.push_back({Name::Create(description.parentName.c_str()), toBody * first});
        body.bones.push_back({Name::Create(description.childName.c_str()), toBody * second});
        for (const FusedBone& fused : description.fusedBones) {
            Coords frame = mesh->GetAbsCoords(pose, fused.name);
            frame.origin = frame.origin * scale_;
            body.bones.push_back({fused.name, toBody * frame});
        }
        // at * local puts the body frame in world space, stored relative to origin_.
        SetBodyCoords(body.body, origin_, at * local);

        float density = description.density;
        if (!(density > 0.0f) || !std::isfinite(density)) {
            LogMessage(LOG_WARNING, "Rag doll body \"%s\" of %s has density %g; %g is used", description.name.c_str(),
                       actor_->GetMeshFileName().c_str(), static_cast<double>(density),
                       static_cast<double>(kDefaultDensity));
            density = kDefaultDensity;
        }
        dMass mass;
        dMassSetZero(&mass);
        // Half sizes where the library takes whole ones, as for every other body.
        dMassSetBox(&mass, density, body.halfLength, body.radius[0], body.radius[1]);
        dBodySetMass(body.body, &mass);
    }
    // Joints come after every body is placed, because each joint's anchor and axes are read from
    // body A's current frame.
    CreateJoints();
}

void PhysicsRagDoll::CreateJoints()
{
    joints_.clear();
    jointGroup_ = dJointGroupCreate(0);
    const auto count = static_cast<unsigned int>(bodies_.size());
    for (const Joint& joint : jointRecords_) {
        // Records whose indices fall outside bodies_ are dropped, as are breakable joints that
        // lose the random draw.
        if (joint.bodyA >= count || joint.bodyB >= count || SkipsJoint(joint))
            continue;
        const RigidBody& a = bodies_[joint.bodyA];
        Coords bodyCoords;
        GetBodyCoords(a.body, bodyCoords);
        // Body A's pose, relative to the simulation origin, times the bone's stored offset gives
        // the parent or child bone frame in simulation space.
        const Coords frame = bodyCoords * a.bones[joint.frame == 0 ? 0 : 1].offset;
        if (dxJoint* made = CreateJoint(engine_->GetDynamicsWorld(), jointGroup_, joint, a.body, bodies_[joint.bodyB].body, frame))
            joints_.push_back(made);
    }
}

void PhysicsRagDoll::ConvertToPose(SkeletalPose& pose) const
{
    const GraphicsMesh* mesh = GetMesh();
    if (mesh == nullptr)
        return;
    // Bones that no body carries keep their frames.
    const SkeletalPose& current = actor_->GetMeshInstance()->GetSkeletalPose();
    for (unsigned int i = 0; i < mesh->GetNumBones(); ++i)
        pose.SetBoneCoords(mesh->GetBone(i).name, mesh->GetAbsCoords(current, static_cast<int>(i)));

    // fromRegion takes region-space frames into the actor's object space, the space the pose is
    // set in.
    const Coords fromRegion = actor_->GetCoords().GetRegionCoords().Inverse();
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
        const RigidBody& body = bodies_[i];
        WorldCoords placed(actor_->GetRegion());
        GetBodyCoords(body.body, origin_, placed);
        Coords region = placed.GetRegionCoords();
        // A non-finite position is logged with the body's velocities, and the mesh instance's
        // bounding box frame is used instead so the pose stays finite.
        if (!region.origin.IsFinite()) {
            const Vec3 v = ToVec3(dBodyGetLinearVel(body.body));
            const Vec3 w = ToVec3(dBodyGetAngularVel(body.body));
            LogMessage(LOG_INFO,
                       "Invalid rigid body data in rag doll. Body %d of %s: <%f, %f, %f>\n %s: <%f, %f, %f>\n %s: <%f, %f, %f>\n",
                       static_cast<int>(i), actor_->GetMeshFileName().c_str(), region.origin.x, region.origin.y,
                       region.origin.z, "Linear velocity", v.x, v.y, v.z, "Angular velocity", w.x, w.y, w.z);
            region = actor_->GetMeshInstance()->GetRegionSpaceBoundingBox().coords;
        }
        const Coords local = fromRegion * region;
        for (const CarriedBone& bone : body.bones) {
            Coords frame = local * bone.offset;
            // Dividing by scale_ undoes the scaling applied when the offsets were recorded.
            frame.origin = frame.origin * (1.0f / scale_);
            pose.SetBoneCoords(bone.name, frame);
        }
    }
}

void PhysicsRagDoll::UpdateGameObjectFromSimulation()
{
    if (!placed_ || bodies_.empty())
        return;
    SkeletalPose pose;
    ConvertToPose(pose);
    actor_->GetMeshInstance()->SetPoseFromObjectSpace(pose);
}

void PhysicsRagDoll::MoveOrigin(const WorldVec3& origin)
{
    if (placed_ && origin != origin_) {
        // Positions are relative to origin_, so each body moves by the old origin minus the new:
        // moving the origin from 100 to 110 takes a body at 5 to -5, still at 105.
        const Vec3 shift = origin_ - origin;
        for (RigidBody& body : bodies_) {
            const dReal* p = dBodyGetPosition(body.body);
            dBodySetPosition(body.body, p[0] + shift.x, p[1] + shift.y, p[2] + shift.z);
        }
    }
    origin_ = origin;
}

void PhysicsRagDoll::UpdateSimulationFromGameObject(const WorldVec3& origin)
{
    MoveOrigin(origin);
    // restCount_ counts consecutive rest steps and any motion resets it; stepCount_ counts every
    // step, so IsEnabled ends the doll after kRestSteps still steps in a row or after kMaxSteps in
    // all.
    if (IsAtRest())
        ++restCount_;
    else
        restCount_ = 0;
    ++stepCount_;
    // Places the bodies here if Init left them unplaced.
    if (!placed_) {
        SkeletalPose pose;
        actor_->GetPose(pose);
        ConvertFromPose(pose);
    }
}

bool PhysicsRagDoll::IsEnabled() const
{
    return actor_->GetVisibility() && restCount_ < kRestSteps && stepCount_ < kMaxSteps;
}

float PhysicsRagDoll::GetTravel(float seconds) const
{
    float travel = 0.0f;
    if (!placed_)
        return travel;
    for (const RigidBody& body : bodies_)
        travel = std::max(travel, GetBodyTravel(body.body, Vec3(body.halfLength, body.radius[0], body.radius[1]), seconds));
    return travel;
}

bool PhysicsRagDoll::IsAtRest() const
{
    for (const RigidBody& body : bodies_) {
        if (IsRigidBodyAtRest(body.body, kRestLinearSpeed, kRestAngularSpeed))
            continue;
        // After the first collision, a body whose y velocity is below kFallingSpeed also counts as
        // settled; a doll without bodies counts as at rest.
        if (colliding_ && dBodyGetLinearVel(body.body)[1] < kFallingSpeed)
            continue;
        return false;
    }
    return true;
}

void PhysicsRagDoll::AddForce(const Vec3& force)
{
    // Each body gets the whole force, so the doll as a whole receives it once per body.
    for (RigidBody& body : bodies_)
        dBodyAddForce(body.body, force.x, force.y, force.z);
}

void PhysicsRagDoll::SetLinearVelocity(const Vec3& velocity)
{
    for (RigidBody& body : bodies_)
        dBodySetLinearVel(body.body, velocity.x, velocity.y, velocity.z);
}

void PhysicsRagDoll::SetAngularVelocity(const Vec3& velocity)
{
    for (RigidBody& body : bodies_)
        dBodySetAngularVel(body.body, velocity.x, velocity.y, velocity.z);
}

void PhysicsRagDoll::SetGravityMode(bool enabled)
{
    for (RigidBody& body : bodies_)
        dBodySetGravityMode(body.body, enabled ? 1 : 0);
}

void PhysicsRagDoll::SetLinearVelocity(unsigned int body, const Vec3& velocity)
{
    if (body < bodies_.size())
        dBodySetLinearVel(bodies_[body].body, velocity.x, velocity.y, velocity.z);
}

WorldVec3 PhysicsRagDoll::GetRigidBodyPosition(unsigned int body) const
{
    // An out-of-range index yields origin_; otherwise the body's position comes back in origin_'s
    // region.
    if (body >= bodies_.size())
        return origin_;
    WorldCoords at(origin_.GetRegion());
    GetBodyCoords(bodies_[body].body, origin_, at);
    return at.GetOrigin();
}

dxBody* PhysicsRagDoll::GetBody(unsigned int body) const
{
    return body < bodies_.size() ? bodies_[body].body : nullptr;
}

OBBox PhysicsRagDoll::GetBodyBox(unsigned int body) const
{
    return body < bodies_.size() ? GetBodyBox(bodies_[body]) : OBBox();
}

OBBox PhysicsRagDoll::GetBodyBox(const RigidBody& body) const
{
    OBBox box;
    // halfLength lies along the body's x axis and the two radii along y and z; the coords stay
    // relative to the simulation origin.
    box.extents = Vec3(body.halfLength, body.radius[0], body.radius[1]);
    GetBodyCoords(body.body, box.coords);
    return box;
}

bool PhysicsRagDoll::IsCollidingYet() const
{
    // Until the doll first touches something, this single query, for one contact against the box
    // around all colliding bodies with finite positions, is run in place of the per-body test in
    // FindCollisions.
    World* world = World::Of(actor_->GetRegion());
    if (world == nullptr)
        return false;
    bool any = false;
    ABBox around;
    for (const RigidBody& body : bodies_) {
        if (!body.description.collides)
            continue;
        const OBBox box = GetBodyBox(body);
        if (!box.coords.origin.IsFinite())
            continue;
        const ABBox bounds = ABBox::FromOBBox(box);
        around = any ? around.Union(bounds) : bounds;
        any = true;
    }
    if (!any)
        return false;
    CollisionContact contact;
    return world->FindCollisions(actor_, OBBox::FromABBox(around), &contact, 1, origin_, ENTITY_LIST_INITIALIZED,
                                 PHYSICS_SURFACE_OTHER) > 0;
}

void PhysicsRagDoll::FindCollisions()
{
    if (engine_ == nullptr || !placed_ || bodies_.empty())
        return;
    World* world = World::Of(actor_->GetRegion());
    if (world == nullptr)
        return;
    // OnFirstCollision runs once: colliding_ then stays set, and the per-body query runs on every
    // later step.
    if (!colliding_) {
        if (!IsCollidingYet())
            return;
        OnFirstCollision();
        colliding_ = true;
    }

    std::vector<CollisionBox> boxes;
    // owners runs parallel to boxes, so the contacts of boxes[b] belong to *owners[b].
    std::vector<const RigidBody*> owners;
    for (const RigidBody& body : bodies_) {
        if (!body.description.collides)
            continue;
        const OBBox box = GetBodyBox(body);
        if (!box.coords.origin.IsFinite())
            continue;
        boxes.emplace_back(box, kMaxJointDepth);
        owners.push_back(&body);
    }
    world->FindCollisions(actor_, boxes, origin_, ENTITY_LIST_PART_OF_LEVEL, PHYSICS_SURFACE_OTHER);

    std::vector<CollisionPair> pairs;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        const CollisionBox& box = boxes[b];
        const RigidBody& body = *owners[b];
        // Counts above the box's capacity are clamped to the contacts actually stored.
        const unsigned int count = std::min(box.numContacts, CollisionBox::MAX_CONTACTS);
        engine_->RenderContacts(box.contacts, count);
        for (unsigned int c = 0; c < count; ++c) {
            const CollisionContact& contact = box.contacts[c];
            // A pair is reported when the entity or surface changes from the previous contact: A
            // on stone, A on stone, then B on stone give two pairs, and a later return to A on
            // stone gives a third.
            if (c == 0 || contact.entity != box.contacts[c - 1].entity || contact.surface != box.contacts[c - 1].surface) {
                bool firstImpact = false;
                if (body.description.playFallSound) {
                    // A first water impact also marks the general impact, but a first ground
                    // impact leaves the water flag clear, so a later water contact can still
                    // report a first impact.
                    if (contact.surface == PHYSICS_SURFACE_WATER) {
                        firstImpact = !waterImpactReported_;
                        if (firstImpact)
                            waterImpactReported_ = impactReported_ = true;
                    } else {
                        firstImpact = !impactReported_;
                        impactReported_ = true;
                    }
                }
                pairs.push_back(CollisionPair{actor_, contact.entity, contact.surface, contact.normal, firstImpact});
            }
            // Water contacts, and those at least kMaxJointDepth deep or with NaN depth, make no
            // joint.
            if (contact.surface == PHYSICS_SURFACE_WATER || !(contact.depth < kMaxJointDepth))
                continue;
            CreateContactJoint(*engine_, contact, body.body, nullptr);
        }
    }
    // Callbacks run only after every contact joint of the step has been made.
    for (const CollisionPair& pair : pairs)
        Collision(pair);
}

void PhysicsRagDoll::Collision(const CollisionPair& pair)
{
    actor_->CollisionCallback(CollisionData{pair.other, pair.surface, pair.normal, pair.touched});
    // Only contacts with no entity, that is the static world, can stir the world, and at most once
    // per kDisturbanceInterval of game time.
    if (pair.other != nullptr || bodies_.empty())
        return;
    const std::uint32_t now = static_cast<std::uint32_t>(GetGameTime());
    // Unsigned subtraction copes with wrap-around: a last time of 4000 and now 4200 give 200,
    // within 250, so nothing is stirred.
    if (now - lastCollisionTime_ <= kDisturbanceInterval)
        return;
    lastCollisionTime_ = now;
    dxBody* first = bodies_.front().body;
    const dReal* v = dBodyGetLinearVel(first);
    const dReal* w = dBodyGetAngularVel(first);
    // The strength is the length of the first body's linear and angular velocities taken together
    // as one six-component vector.
    const double strength = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (World* world = World::Of(actor_->GetRegion()))
        world->CreateDisturbance(GetRigidBodyPosition(0), kDisturbanceRadius, static_cast<float>(strength),
                                 pair.surface == PHYSICS_SURFACE_WATER ? 3 : 0);
}

void PhysicsRagDoll::DebugRender() const
{
    Region* region = origin_.GetRegion();
    if (region == nullptr || !DebugRenderManager::HasInstantiated())
        return;
    DebugRenderManager* debug = DebugRenderManager::Get();
    for (const RigidBody& body : bodies_) {
        OBBox box = GetBodyBox(body);
        // Body boxes are relative to the simulation origin; adding the origin's region position
        // draws them in region space.
        box.coords.origin = box.coords.origin + origin_.GetRegionPosition();
        debug->RenderBox(region, box, kDebugColour);
        const Vec3& c = box.coords.origin;
        debug->RenderArrow(region, c, c + box.coords.xAxis * box.extents.x, kDebugColour);
        debug->RenderArrow(region, c, c + box.coords.yAxis * box.extents.y, kDebugColour);
        debug->RenderArrow(region, c, c + box.coords.zAxis * box.extents.z, kDebugColour);
    }
}

JointType PhysicsRagDoll::ToJointType(const char* text)
{
    if (text == nullptr)
        return JOINT_TYPE_NONE;
    // The search starts at ball, so the text "none" and any unknown text both give
    // JOINT_TYPE_NONE.
    for (int type = JOINT_TYPE_BALL; type <= JOINT_TYPE_UNIVERSAL; ++type)
        if (std::strcmp(text, kJointTypeNames[type]) == 0)
            return static_cast<JointType>(type);
    return JOINT_TYPE_NONE;
}

JointAxis PhysicsRagDoll::ToJointAxis(const char* text)
{
    if (text != nullptr && std::strcmp(text, "y") == 0)
        return JOINT_AXIS_Y;
    if (text != nullptr && std::strcmp(text, "z") == 0)
        return JOINT_AXIS_Z;
    // Null, and any text other than y or z, gives the x axis.
    return JOINT_AXIS_X;
}

const char* PhysicsRagDoll::ToText(JointType type)
{
    return type >= JOINT_TYPE_NONE && type <= JOINT_TYPE_UNIVERSAL ? kJointTypeNames[type] : "none";
}

const char* PhysicsRagDoll::ToText(JointAxis axis)
{
    return axis >= JOINT_AXIS_X && axis <= JOINT_AXIS_Z ? kJointAxisNames[axis] : "x";
}

std::vector<PhysicsRagDoll::Joint> PhysicsRagDoll::ResolveJoints(const std::vector<RigidBodyDescription>& bodies,
                                                                 const std::vector<JointDescription>& joints,
                                                                 const char* meshName)
{
    std::vector<Joint> resolved;
    // Each record resolves by name to the first body that carries it; unknown names and self-joins
    // are logged and skipped.
    for (const JointDescription& record : joints) {
        const int a = FindBody(bodies, record.rigidBody0);
        const int b = FindBody(bodies, record.rigidBody1);
        if (a < 0 || b < 0) {
            LogMessage(LOG_WARNING, "Rag doll joint skipped in %s: no rigid body named \"%s\"", meshName,
                       (a < 0 ? record.rigidBody0 : record.rigidBody1).c_str());
            continue;
        }
        if (a == b) {
            LogMessage(LOG_WARNING, "Rag doll joint skipped in %s: it joins rigid body \"%s\" to itself", meshName,
                       record.rigidBody0.c_str());
            continue;
        }
        Joint joint;
        joint.bodyA = static_cast<unsigned int>(a);
        joint.bodyB = static_cast<unsigned int>(b);
        joint.type = record.jointType;
        const std::string& connection = record.jointConnection;
        // The child bone frame (1) is used when the connection reads child in any letter case or
        // names body A's child bone; otherwise the parent's frame (0) is used.
        joint.frame = strcasecmp(connection.c_str(), "child") == 0 ||
                              (!connection.empty() && connection == bodies[joint.bodyA].childName)
                          ? 1
                          : 0;
        joint.axis = record.jointAxis0;
        joint.randomSkip = record.breakable;
        // Breakable joints may be skipped at creation, with their chance in whole percent.
        joint.chance = ToPercent(record.breakChance);
        resolved.push_back(joint);
    }
    return resolved;
}

bool PhysicsRagDoll::SkipsJoint(const Joint& joint)
{
    // Random() % 100 lies in 0 to 99: chance 30 skips on 30 of the 100 values, chance 100 always
    // skips and chance 0 never does.
    return joint.randomSkip && Random() % 100 < joint.chance;
}

dxJoint* PhysicsRagDoll::CreateJoint(dxWorld* world, dxJointGroup* group, const Joint& joint, dxBody* a, dxBody* b,
                                     const Coords& frame)
{
    // Without a world or two distinct bodies no joint is made and null comes back, which
    // CreateJoints leaves out of joints_.
    if (world == nullptr || a == nullptr || b == nullptr || a == b)
        return nullptr;
    const Vec3& anchor = frame.origin;
    dJointID made = nullptr;
    switch (joint.type) {
    case JOINT_TYPE_BALL:
        made = dJointCreateBall(world, group);
        dJointAttach(made, a, b);
        dJointSetBallAnchor(made, anchor.x, anchor.y, anchor.z);
        break;
    case JOINT_TYPE_HINGE:
        made = dJointCreateHinge(world, group);
        dJointAttach(made, a, b);
        dJointSetHingeAnchor(made, anchor.x, anchor.y, anchor.z);
        // Without a valid axis the hinge gets no stops; with one, both stops at 0 leave it no
        // angle range.
        if (joint.axis >= JOINT_AXIS_X && joint.axis <= JOINT_AXIS_Z) {
            const Vec3 axis = Axis(frame, joint.axis);
            dJointSetHingeAxis(made, axis.x, axis.y, axis.z);
            dJointSetHingeParam(made, dParamLoStop, 0.0);
            dJointSetHingeParam(made, dParamHiStop, 0.0);
        }
        break;
    case JOINT_TYPE_FIXED: {
        // A fixed joint is built as a slider along the frame's x axis with both stops at 0, which
        // leaves no travel along it.
        made = dJointCreateSlider(world, group);
        dJointAttach(made, a, b);
        const Vec3 axis = Axis(frame, JOINT_AXIS_X);
        dJointSetSliderAxis(made, axis.x, axis.y, axis.z);
        dJointSetSliderParam(made, dParamLoStop, 0.0);
        dJointSetSliderParam(made, dParamHiStop, 0.0);
        break;
    }
    case JOINT_TYPE_UNIVERSAL: {
        made = dJointCreateUniversal(world, group);
        dJointAttach(made, a, b);
        dJointSetUniversalAnchor(made, anchor.x, anchor.y, anchor.z);
        // The universal joint turns about the frame's y and z axes, each held by zero stops.
        const Vec3 first = Axis(frame, JOINT_AXIS_Y);
        const Vec3 second = Axis(frame, JOINT_AXIS_Z);
        dJointSetUniversalAxis1(made, first.x, first.y, first.z);
        dJointSetUniversalAxis2(made, second.x, second.y, second.z);
        for (int param : {dParamLoStop, dParamHiStop, dParamLoStop2, dParamHiStop2})
            dJointSetUniversalParam(made, param, 0.0);
        break;
    }
    // JOINT_TYPE_NONE and unknown types make no joint.
    default:
        break;
    }
    return made;
}

Coords PhysicsRagDoll::GetRigidBodyCoords(const Coords& first, const Coords& second)
{
    Coords body = first;
    // The body keeps the parent's orientation, with y negated when the parent is mirrored, and
    // sits midway between the two bones.
    if (body.IsMirrored())
        body.yAxis = -body.yAxis;
    body.Orthonormalize();
    body.origin = (first.origin + second.origin) * 0.5f;
    return body;
}

JointType PhysicsRagDoll::GetJointType(unsigned int, unsigned int)
{
    // Every pair of bodies gets a universal joint; the indices are not read.
    return JOINT_TYPE_UNIVERSAL;
}

bool PhysicsRagDoll::ShouldSimulate(const Name&)
{
    return true;
}

// Here rather than beside the description's other members: it needs the mesh and the rag doll's
// body frame, which the collision data below them must not include.
void RigidBodyDescription::Init(const Coords& origin, const GraphicsMesh& mesh, const SkeletalPose& pose,
                                SkeletalPose& bodies)
{
    parentCoords = origin * mesh.GetAbsCoords(pose, Name::Create(parentName.c_str()));
    childCoords = origin * mesh.GetAbsCoords(pose, Name::Create(childName.c_str()));
    // The x extent is half the bone distance and both radii start at kInitRadius; bodies receives
    // the body frame under the body's name.
    extents = Vec3((childCoords.origin - parentCoords.origin).Length() * 0.5f, kInitRadius, kInitRadius);
    collides = true;
    bodies.SetBoneCoords(Name::Create(name.c_str()), PhysicsRagDoll::GetRigidBodyCoords(parentCoords, childCoords));
}

} // namespace GAME
