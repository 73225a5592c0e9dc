/*
 * Implements the entity that owns and draws a skinned mesh instance. Load reads the record into
 * fields and the mesh instance. UpdateSelf runs each frame: it copies a parent actor's pose,
 * advances the animation channels, turns root motion into region-space motion, and creates
 * attachments once the mesh has loaded. AddToScene hands the mesh to the renderer and stamps
 * lastFrameRendered_, and that stamp decides how fully the next update animates. Collision,
 * bounds, attach points and bones are all read from the mesh under the current pose and scaled by
 * currentScale_ or the instance scale.
 */
#include "entities/Actor.h"

#include "core/Engine.h"
#include "core/math/Ray.h"
#include "core/objects/EventManager.h"
#include "core/objects/ObjectManager.h"
#include "data/database/LoadTable.h"
#include "data/localization/LocalizationManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/ActorConfigCommand.h"
#include "entities/CameraShakeEvent.h"
#include "entities/MinimapGameNugget.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRagDoll.h"
#include "graphics/anim/SkeletalPose.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "net/NetworkShim.h"
#include "platform/SoundManager.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>

namespace GAME {

GAME_DEFINE_CLASS(Actor, Entity)

namespace {

// Without an engine every frame reads as 0, so the gap UpdateSelf tests stays 0 and the actor
// always animates in full.
unsigned int CurrentFrame()
{
    return gEngine != nullptr ? gEngine->GetFrameCount() : 0;
}

// The axis-aligned box around a box placed by a frame.
ABBox PlaceBox(const Coords& coords, const ABBox& box)
{
    // Each world half extent sums the box's half extents weighted by the absolute axis components.
    // Example: half extents (1,2,0) turned 90° about z (xAxis (0,1,0), yAxis (-1,0,0)) give x =
    // 0·1 + 1·2 = 2 and y = 1·1 + 0·2 = 1.
    Vec3 extents;
    for (int i = 0; i < 3; ++i) {
        extents[i] = std::fabs(coords.xAxis[i]) * box.extents.x + std::fabs(coords.yAxis[i]) * box.extents.y +
                     std::fabs(coords.zAxis[i]) * box.extents.z;
    }
    return ABBox(coords.TransformPoint(box.center), extents);
}

ABBox Union(const ABBox& a, const ABBox& b)
{
    // Works through the corners. Example: center 0 with half extent 1, joined with center 3 with
    // half extent 1, spans -1 to 4, giving center 1.5 and half extent 2.5.
    const Vec3 low = Min(a.center - a.extents, b.center - b.extents);
    const Vec3 high = Max(a.center + a.extents, b.center + b.extents);
    return ABBox((low + high) * 0.5f, (high - low) * 0.5f);
}

} // namespace

Actor::Actor() : meshInstance_(std::make_unique<GraphicsMeshInstance>())
{
    // Binds each channel to this actor by its index, so channel events come back to this actor.
    for (int i = 0; i < meshInstance_->GetNumAnimChannels(); ++i)
        meshInstance_->GetAnimChannel(i)->SetEntity(i, this);
    SetPhysicsType(PHYSICS_TYPE_RIGID_BODY);
}

Actor::~Actor() = default;

void Actor::Load(const LoadTable& table)
{
    // ForceDefaultMeshFile must run before Load, since a record without "mesh" takes
    // defaultMeshFile_ here.
    Entity::Load(table);
    descriptionTag_ = table.GetValue("description", "Unknown");
    meshFile_ = table.GetValue("mesh", defaultMeshFile_.c_str());
    meshInstance_->SetMesh(meshFile_.c_str());
    const float unloaded = table.GetFloat("unloadedBoundingBoxExtents", 0.0f);
    // A missing, zero or negative value gives 10.
    meshInstance_->SetUnloadedBoundingBoxExtents(unloaded > 0.0f ? unloaded : 10.0f);
    baseTextureName_ = table.GetValue("baseTexture", "");
    bumpTextureName_ = table.GetValue("bumpTexture", "");
    // A texture is set only when the record names one, so an empty key leaves the mesh's own
    // texture.
    if (!baseTextureName_.empty())
        meshInstance_->SetBaseTexture(baseTextureName_.c_str());
    if (!bumpTextureName_.empty())
        meshInstance_->SetBumpTexture(bumpTextureName_.c_str());
    displayAsQuestItem_ = table.GetBool("DisplayAsQuestItem", false);
    castsShadows_ = table.GetBool("castsShadows", true);
    meshInstance_->SetCastsShadows(castsShadows_);
    meshInstance_->SetShadowBias(table.GetFloat("shadowBias", 0.01f));
    radius_ = table.GetFloat("actorRadius", 1.0f);
    height_ = table.GetFloat("actorHeight", 1.0f);
    baseScale_ = table.GetFloat("scale", 1.0f);
    // Reloading resets any scale that SetScale changed.
    currentScale_ = baseScale_;
    meshInstance_->SetScale(currentScale_);
    allowTransparency_ = table.GetBool("allowTransparency", false);
    // Clamped, so 1.5 becomes 1 and -0.2 becomes 0.
    maxTransparency_ = std::clamp(table.GetFloat("maxTransparency", 0.5f), 0.0f, 1.0f);
}

void Actor::PreLoad(bool inView)
{
    Entity::PreLoad(inView);
    meshInstance_->PreLoad(inView);
}

void Actor::AppendDetailMapData(std::vector<MinimapGameNugget>& nuggets)
{
    // Only quest items appear on the detail map; the marker faces along the actor's region z axis.
    if (!displayAsQuestItem_)
        return;
    const WorldCoords coords = GetCoords();
    MinimapGameNugget nugget;
    nugget.kind = 8;
    nugget.text = GetGameDescription(true);
    nugget.position = coords.GetOrigin();
    nugget.direction = coords.GetRegionCoords().zAxis;
    nuggets.push_back(nugget);
}

void Actor::OnAddToLevel(Level* level)
{
    // Counts the actor as drawn now, so its first updates animate in full before it is ever drawn.
    lastFrameRendered_ = CurrentFrame();
}

void Actor::InitialUpdate()
{
    Entity::InitialUpdate();
    lastFrameRendered_ = CurrentFrame();
}

const GraphicsMesh* Actor::GetLoadedMesh() const
{
    const GraphicsMesh* mesh = meshInstance_->GetMesh();
    // Null while the mesh is still loading, which holds back attachments and attach-point frames.
    return mesh != nullptr && mesh->GetLoadedState() == Resource::LOADED ? mesh : nullptr;
}

Actor* Actor::GetParentActor() const
{
    Entity* parent = GetParent();
    return parent != nullptr && parent->IsA(Actor::classInfo) ? static_cast<Actor*>(parent) : nullptr;
}

const GraphicsMeshInstance* Actor::GetParentMeshInstance() const
{
    const Actor* parent = GetParentActor();
    return parent != nullptr ? parent->meshInstance_.get() : nullptr;
}

void Actor::UpdatePose(const Actor* parent)
{
    meshInstance_->UpdatePose(parent != nullptr ? parent->meshInstance_.get() : nullptr, false);
}

void Actor::UpdateSelf(int elapsedMilliseconds)
{
    // Undoes SetVisibility's hold once an update has run.
    readyToDraw_ = true;
    const Actor* parent = GetParentActor();
    // A mesh on the parent's skeleton follows the parent's pose.
    if (parent != nullptr)
        meshInstance_->SetSkeletalPose(parent->meshInstance_->GetSkeletalPose());
    PreAnimationUpdate(elapsedMilliseconds);

    Vec3 rootMotion;
    // The frame counts are unsigned. Drawn at frame 100, the actor animates in full at frames 100
    // and 101, and from frame 102 only advances time, events and root motion. Pose tweaks and the
    // parent-relative pose update run only on the full path.
    if (CurrentFrame() - lastFrameRendered_ < 2) {
        meshInstance_->Update(elapsedMilliseconds, rootMotion, false);
        meshInstance_->UpdateSectionOpacities(elapsedMilliseconds, 1.0f - maxTransparency_);
        TweakPose();
        UpdatePose(parent);
    } else {
        meshInstance_->Update(elapsedMilliseconds, rootMotion, true);
    }
    // Only an unparented actor in a region takes its root motion; an attached actor keeps its last
    // motion_.
    if (parent == nullptr) {
        const WorldCoords coords = GetCoords();
        if (coords.GetRegion() != nullptr)
            motion_ = coords.GetRegionCoords().TransformVector(rootMotion);
    }

    Entity::UpdateSelf(elapsedMilliseconds);
    // Attachments wait for a loaded mesh; the bounds are then rebuilt because the region box grows
    // around them.
    if (!attachmentsCreated_ && GetLoadedMesh() != nullptr) {
        CreateAttachmentsFromMesh();
        meshInstance_->UpdateBoundingBox();
        UpdateBoundingBox();
    }
}

void Actor::CreateAttachmentsFromMesh()
{
    // Set first, so the mesh's list is walked only once, even when its entries fail.
    attachmentsCreated_ = true;
    const GraphicsMesh* mesh = meshInstance_->GetMesh();
    // The caller's loaded-mesh check is what keeps mesh non-null here.
    for (unsigned int i = 0; i < mesh->GetNumCreationData(); ++i) {
        std::string record;
        std::string attachPoint;
        if (!mesh->GetCreationData(i, record, attachPoint))
            continue;
        Object* object = ObjectManager::Get()->CreateObjectFromFile(record, 0, true);
        if (object == nullptr)
            continue;
        // A created object that is not an entity cannot be attached, so it is destroyed at once.
        if (!object->IsA(Entity::classInfo)) {
            ObjectManager::Get()->DestroyObjectEx(object, ObjectManager::kSourceName, __LINE__);
            continue;
        }
        Attach(static_cast<Entity*>(object), Coords(), attachPoint.c_str());
    }
}

void Actor::AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum)
{
    // A hidden actor returns before the stamp below, so its updates fall back to the reduced path.
    if (!GetVisibility())
        return;
    Entity::AddToScene(renderer, frustum);
    // The mesh is drawn only after an update following SetVisibility, with valid animation, in
    // mesh passes, and in shadow-only passes only when it casts shadows.
    if (readyToDraw_ && meshInstance_->IsAnimationValid() &&
        renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_MESHES) &&
        !(renderer.IsShadowOnly() && !castsShadows_)) {
        float highlight = GetAmbientHighlight();
        // Adds 0.6 on top of the subclass's ambient highlight, so 0 becomes 0.6.
        if (highlight_)
            highlight += 0.6f;
        meshInstance_->SetDiffuseColor(tint_);
        meshInstance_->SetHighlight(highlight);
        meshInstance_->SetObjectToRegionCoords(GetCoords().GetRegionCoords());
        meshInstance_->PrepareForRendering();
        renderer.AddRenderable(meshInstance_.get(), GetRegion());
    }
    // Stamped whenever the actor is visible, even when the mesh itself was left out of this pass.
    lastFrameRendered_ = CurrentFrame();
}

const PhysicsMesh* Actor::GetPhysicsMesh() const
{
    const GraphicsMesh* mesh = meshInstance_->GetMesh();
    return mesh != nullptr ? mesh->GetPhysicsMesh() : nullptr;
}

bool Actor::GetCollisionProxy(OBBox& box) const
{
    const GraphicsMesh* mesh = meshInstance_->GetMesh();
    if (mesh == nullptr)
        return false;
    const ABBox& bounds = mesh->GetBoundingBox();
    const Coords coords = GetCoords().GetRegionCoords();
    // Example: mesh half extents (2,0,1) at scale 0.5 become (1,0,0.5), then (1,0.1,0.5) after the
    // floor below.
    box.extents = bounds.extents * currentScale_;
    for (int i = 0; i < 3; ++i)
        box.extents[i] = std::max(box.extents[i], 0.1f);
    box.coords = coords;
    // The mesh box's center is scaled before it is placed, so an off-center box shrinks toward the
    // actor's origin.
    box.coords.origin = coords.TransformPoint(bounds.center * currentScale_);
    return true;
}

void Actor::UpdateBoundingBox()
{
    const ABBox own = PlaceBox(GetCoords().GetRegionCoords(), meshInstance_->GetObjectSpaceBoundingBox());
    // Placed through the region frame, so a rotated actor gets a box large enough to hold its
    // turned mesh.
    SetRegionBoundingBox(own, true);
    if (GetRegion() == nullptr)
        return;
    ABBox box = own;
    for (int i = 0; i < GetNumAttachedEntities(); ++i) {
        Entity* child = GetAttachedEntity(i);
        if (child == nullptr)
            continue;
        // Children are refreshed first, so their region boxes are current before they are joined.
        child->UpdateBoundingBox();
        if (child->GetRegion() == nullptr)
            continue;
        // An unset box (all zero) is left out; attached entities share this actor's region.
        const ABBox& childBox = child->GetRegionBoundingBox();
        if (childBox.center.x != 0.0f && childBox.center.y != 0.0f && childBox.center.z != 0.0f)
            box = Union(box, childBox);
    }
    SetRegionBoundingBox(box, false);
}

int Actor::GetNumCollisionBoxes() const
{
    const GraphicsMesh* mesh = meshInstance_->GetMesh();
    return mesh != nullptr ? static_cast<int>(mesh->GetNumHitBoxes()) : 0;
}

OBBox Actor::GetCollisionBox(int index) const
{
    const GraphicsMesh* mesh = meshInstance_->GetMesh();
    // An index outside the mesh's hit boxes, or no mesh, gives a default box.
    if (mesh == nullptr || index < 0 || static_cast<unsigned int>(index) >= mesh->GetNumHitBoxes())
        return OBBox();
    const GraphicsMesh::HitBox hitBox = mesh->GetHitBox(static_cast<unsigned int>(index),
                                                        meshInstance_->GetSkeletalPose());
    Coords coords = hitBox.coords;
    // Only the hit box's origin and extents are scaled; its axes are used as the mesh gives them.
    coords.origin = coords.origin * currentScale_;
    return OBBox(hitBox.extents * currentScale_, GetCoords().GetRegionCoords() * coords);
}

Vec3 Actor::GetCenterOfMass() const
{
    const GraphicsMesh* mesh = meshInstance_->GetMesh();
    return mesh != nullptr ? mesh->GetBoundingBox().center : Vec3();
}

void Actor::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    // The mesh is tested in object space, so the ray is carried there through the inverse region
    // frame.
    const Coords toObject = GetCoords().GetRegionCoords().Inverse();
    const Ray local(toObject.TransformPoint(ray.origin), toObject.TransformVector(ray.direction));
    meshInstance_->GetIntersection(local, hit, surface);
    if (hit.distance < Infinity)
        hit.point = ray.GetPoint(hit.distance);
}

void Actor::SetTransparency(const Frustum& frustum)
{
    if (allowTransparency_)
        meshInstance_->SetTransparency(frustum);
}

void Actor::SetTransparency(float transparency)
{
    transparency_ = transparency;
    // Recurses through attached actors; other attached entities are passed over.
    for (int i = 0; i < GetNumAttachedEntities(); ++i) {
        Entity* child = GetAttachedEntity(i);
        if (child != nullptr && child->IsA(Actor::classInfo))
            static_cast<Actor*>(child)->SetTransparency(transparency);
    }
}

WorldCoords Actor::GetAttachedCoords(const Name& point) const
{
    Coords coords;
    // Without a loaded mesh the default frame is scaled and used.
    if (const GraphicsMesh* mesh = GetLoadedMesh())
        mesh->GetAttachedCoords(meshInstance_->GetSkeletalPose(), point, coords);
    const float scale = meshInstance_->GetScale();
    // Axes and origin are all scaled, so the result carries the instance's scale.
    coords.xAxis *= scale;
    coords.yAxis *= scale;
    coords.zAxis *= scale;
    coords.origin *= scale;
    return GetCoords() * coords;
}

WorldCoords Actor::GetBoneCoords(const Name& bone) const
{
    const GraphicsMesh* mesh = meshInstance_->GetMesh();
    const int index = mesh != nullptr ? mesh->GetBoneIndex(bone) : -1;
    if (index < 0)
        return GetCoords();
    // Unlike GetAttachedCoords, the bone frame is used without the instance scale.
    return GetCoords() * mesh->GetAbsCoords(meshInstance_->GetSkeletalPose(), index);
}

float Actor::GetExtents() const
{
    const Vec3& extents = meshInstance_->GetRegionSpaceBoundingBox().extents;
    // Averages the horizontal half extents and ignores height. Example: (2,5,4) gives 3.
    return (extents.x + extents.z) * 0.5f;
}

void Actor::SaveState(BinaryWriter& writer) const
{
    Entity::SaveState(writer);
    // Once a pose has been restored it is saved again, even after the actor stops being a rag
    // doll.
    const bool withPose = GetPhysicsType() == PHYSICS_TYPE_RAG_DOLL || poseRestored_;
    writer.WriteBool(withPose);
    if (withPose)
        meshInstance_->SaveState(writer);
}

void Actor::RestoreState(BinaryReader& reader)
{
    Entity::RestoreState(reader);
    // A zero flag or a failed read leaves the pose as it is and stops here.
    if (reader.ReadUInt32() == 0 || reader.HasFailed())
        return;
    // A pose cut short is not taken.
    if (meshInstance_->RestoreState(reader))
        poseRestored_ = true;
}

void Actor::AnimationCallback(int channel, const Name& name)
{
    Entity::AnimationCallback(channel, name);
    // Function statics, so each name is created once, on the first callback.
    static const Name cameraShake = Name::Create("CameraShake");
    static const Name longCameraShake = Name::Create("LongCameraShake");
    static const Name displaceGrass = Name::Create("DisplaceGrass");
    if (name == cameraShake || name == longCameraShake) {
        // Only these two pairs of values are sent, as the event's header lists.
        const CameraShakeEvent event = name == cameraShake ? CameraShakeEvent(500.0f, 0.5f)
                                                           : CameraShakeEvent(9000.0f, 0.75f);
        EventManager::Get()->Send(&event, "GameEvent_CameraShake");
    } else if (name == displaceGrass) {
        // Without an engine or a world the grass event does nothing.
        if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
            world->CreateDisturbance(GetCoords().GetOrigin(), 2.0f, 5.0f, 0);
    }
}

void Actor::SetVisibility(bool visible)
{
    readyToDraw_ = false;
    Entity::SetVisibility(visible);
}

bool Actor::GetVisibility() const
{
    // A dissolve value of 1 or more hides the actor, even when the entity is visible.
    return Entity::GetVisibility() && meshInstance_->GetDissolveParam() < 1.0f;
}

bool Actor::GetIsReadyToRender() const
{
    // Requires attachments to have been made, which waits for a loaded mesh, unless
    // DisableCreateAttachements ran.
    return Entity::GetIsReadyToRender() && attachmentsCreated_ && meshInstance_->GetIsReadyToRender();
}

void Actor::CreatePhysicsObject()
{
    // An existing physics object is kept, so calling this again creates nothing.
    if (GetPhysicsObject() != nullptr)
        return;
    if (GetPhysicsType() == PHYSICS_TYPE_RAG_DOLL)
        SetPhysicsObject(std::make_unique<PhysicsRagDoll>(this));
    else
        Entity::CreatePhysicsObject();
}

std::u16string Actor::GetGameDescription(bool unused) const
{
    // The argument plays no part in the text.
    return LocalizationManager::Instance()->Localize("SimpleStringFormat", descriptionTag_);
}

bool Actor::Enqueue(std::unique_ptr<ActorConfigCommand> command)
{
    NetworkShim* shim = gEngine != nullptr ? gEngine->GetNetworkShim() : nullptr;
    // Sent only when the command can travel, a shim exists and networking is on; a null command
    // falls through to LocalEnqueue, which does nothing with it.
    if (command != nullptr && command->SupportsNetwork() && shim != nullptr && gEngine->IsNetworkEnabled()) {
        shim->SendConfigCommand(std::move(command));
        return true;
    }
    return LocalEnqueue(std::move(command));
}

bool Actor::LocalEnqueue(std::unique_ptr<ActorConfigCommand> command)
{
    if (command != nullptr)
        command->Execute();
    // Returns true whether or not anything ran.
    return true;
}

void Actor::GetPose(SkeletalPose& pose) const
{
    pose = meshInstance_->GetSkeletalPose();
}

void Actor::SetPose(const SkeletalPose& pose)
{
    meshInstance_->SetSkeletalPose(pose);
    // Same order as a full update: tweak the bones, then update the pose against the parent.
    TweakPose();
    UpdatePose(GetParentActor());
}

void Actor::SetObjectSpacePose(const SkeletalPose& pose)
{
    meshInstance_->SetPoseFromObjectSpace(pose);
    TweakPose();
    UpdatePose(GetParentActor());
}

void Actor::SetMesh(const char* fileName)
{
    meshInstance_->SetMesh(fileName);
}

void Actor::RestoreMesh()
{
    // Before Load the name is empty.
    meshInstance_->SetMesh(meshFile_.c_str());
}

void Actor::SetBaseTexture(const char* fileName)
{
    // With no record texture either, a null name reaches the mesh instance.
    if (fileName == nullptr && !baseTextureName_.empty())
        fileName = baseTextureName_.c_str();
    meshInstance_->SetBaseTexture(fileName);
}

void Actor::SetBumpTexture(const char* fileName)
{
    if (fileName == nullptr && !bumpTextureName_.empty())
        fileName = bumpTextureName_.c_str();
    meshInstance_->SetBumpTexture(fileName);
}

void Actor::SetScale(float scale)
{
    // The base scale stays as the record gave it.
    currentScale_ = scale;
    meshInstance_->SetScale(scale);
}

void Actor::EnableTransparency(bool allow, float max)
{
    allowTransparency_ = allow;
    maxTransparency_ = std::clamp(max, 0.0f, 1.0f);
}

void Actor::PlayAnimation(int channel, const GraphicsAnim* anim, bool loop, float speed, int blendMs)
{
    if (AnimChannel* target = meshInstance_->GetAnimChannel(channel))
        target->PlayAnimation(anim, loop, speed, blendMs);
}

void Actor::StopAnimation(int channel)
{
    if (AnimChannel* target = meshInstance_->GetAnimChannel(channel))
        target->StopAnimation();
}

void Actor::StopAnimations()
{
    // Every channel from 0 to the channel count, unlike the single-channel calls that check for a
    // missing channel.
    for (int i = 0; i < meshInstance_->GetNumAnimChannels(); ++i)
        meshInstance_->GetAnimChannel(i)->StopAnimation();
}

void Actor::SetAnimationSpeedMultiplier(int channel, float speed)
{
    if (AnimChannel* target = meshInstance_->GetAnimChannel(channel))
        target->SetSpeed(speed);
}

void Actor::PlaySound(const SoundDescriptor& descriptor, bool follow)
{
    // A file name of zero or one character plays nothing and keeps the previous sound.
    if (std::string(descriptor.GetFileName()).size() <= 1)
        return;
    sound_ = descriptor;
    // The position is taken at the time of the call; the follow flag is only stored here.
    sound_.position = GetCoords().GetOrigin();
    soundFollows_ = follow;
    if (SoundManager* sounds = gEngine != nullptr ? gEngine->GetSoundManager() : nullptr)
        sounds->Play3D(sound_, true);
}

void Actor::SetVelocity(const Vec3& velocity)
{
    // Without an engine or a physics engine the velocity is dropped.
    if (PhysicsEngine* physics = gEngine != nullptr ? gEngine->GetPhysicsEngine() : nullptr)
        physics->SetEntityLinearVelocity(this, velocity);
}

bool Actor::HasRigidBodyData() const
{
    const GraphicsMesh* mesh = meshInstance_->GetMesh();
    return mesh != nullptr && mesh->HasRigidBodyData();
}

int Actor::GetNumSkeletonEmitterBones() const
{
    const GraphicsMesh* mesh = meshInstance_->GetMesh();
    return mesh != nullptr ? static_cast<int>(mesh->GetNumSkeletonEmitterBones()) : 0;
}

std::string Actor::GetSkeletonEmitterBone(int index) const
{
    const GraphicsMesh* mesh = meshInstance_->GetMesh();
    // A negative index or no mesh gives an empty name.
    if (mesh == nullptr || index < 0)
        return {};
    return mesh->GetSkeletonEmitterBone(static_cast<unsigned int>(index));
}

bool Actor::GetIsDissolved() const
{
    return meshInstance_->GetIsDissolved();
}

} // namespace GAME
