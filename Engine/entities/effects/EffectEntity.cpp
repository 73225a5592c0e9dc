/*
 * An entity that owns one Effect built from one EffectResource, whose manager reference it holds
 * through SetResource. Each frame UpdateSelf steps the light multiplier toward its target, builds
 * the effect once the resource is ready (or queues its load), feeds anchors, updates the effect
 * and the entity's box, and finally lets EndIfDone remove the entity. Every read of the resource's
 * data (ReLoad, Reset, Update) happens under a HeldResource lock. Loading from a record only picks
 * the resource and the modes; the effect itself appears on a later update.
 */
#include "entities/effects/EffectEntity.h"

#include "core/Engine.h"
#include "core/collision/Intersection.h"
#include "core/math/Ray.h"
#include "core/objects/Name.h"
#include "core/objects/ObjectManager.h"
#include "data/database/LoadTable.h"
#include "data/resources/ResourceLoader.h"
#include "data/resources/ResourceManager.h"
#include "entities/Actor.h"
#include "entities/effects/Effect.h"
#include "entities/effects/EffectResource.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/GraphicsMeshInstance.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include <cmath>

namespace GAME {

GAME_DEFINE_CLASS(EffectEntity, Entity)

namespace {

ResourceManager<EffectResource>* Effects()
{
    return gEngine != nullptr ? gEngine->GetEffectResourceManager() : nullptr;
}

const EffectData* DataOf(const EffectResource* resource)
{
    return resource != nullptr ? resource->GetEffectData() : nullptr;
}

// Holds a resource's lock, so that no other thread drops its data while it is used.
class HeldResource {
public:
    // Locks on construction and unlocks on destruction, so a scope holds the lock exactly once.
    // Copying is deleted so the unlock cannot happen twice.
    explicit HeldResource(const Resource* resource) : resource_(resource)
    {
        if (resource_ != nullptr)
            resource_->Lock();
    }
    ~HeldResource()
    {
        if (resource_ != nullptr)
            resource_->Unlock();
    }
    HeldResource(const HeldResource&) = delete;
    HeldResource& operator=(const HeldResource&) = delete;

private:
    const Resource* resource_;
};

} // namespace

EffectEntity::EffectEntity() = default;

EffectEntity::~EffectEntity()
{
    // The effect is destroyed before the resource reference is given back.
    effect_.reset();
    SetResource(nullptr);
}

void EffectEntity::SetResource(const EffectResource* resource)
{
    // Gives the previous reference back through the manager, then stores the new pointer as it
    // came from the loader. With no manager the old reference is not given back.
    if (resource_ != nullptr) {
        if (ResourceManager<EffectResource>* effects = Effects())
            effects->UnloadResource(resource_);
    }
    resource_ = resource;
}

void EffectEntity::Load(const LoadTable& table)
{
    Object::Load(table);
    SetResource(table.LoadResourceEffect("effectFile", 0));
    // An unrecognised emitterType leaves both bone modes as they were.
    const std::string type = table.GetValue("emitterType", "Standard");
    if (type == "Standard") {
        boneMode_ = false;
        allBonesMode_ = false;
    } else if (type == "BoneList") {
        boneMode_ = true;
        allBonesMode_ = false;
    } else if (type == "AllBones") {
        boneMode_ = true;
        allBonesMode_ = true;
    }
    anchored_ = table.GetBool("Anchored", false);
    // Cleared first so bone names from an earlier load do not carry over.
    boneNames_.clear();
    table.GetArrayValue("boneList", boneNames_);
}

void EffectEntity::Load(const std::string& effectFile)
{
    ResourceManager<EffectResource>* effects = Effects();
    SetResource(effects != nullptr && !effectFile.empty() ? effects->LoadResource(effectFile) : nullptr);
    // Builds the effect at once, rather than waiting for UpdateSelf.
    ReLoad();
}

void EffectEntity::ReLoad()
{
    // The old effect is always dropped, so an entity without a resource ends up with none.
    effect_.reset();
    if (resource_ == nullptr)
        return;
    const HeldResource held(resource_);
    // Null data gives an Effect with no emitters. Such an effect reports itself complete at once,
    // so a self-removing entity goes on its next update.
    effect_ = std::make_unique<Effect>(DataOf(resource_));
    effect_->SetParentEntity(this);
    effect_->SetAnchored(anchored_);
    // Carries the emitting state into the new effect, so a StopEmitting made before the effect
    // existed still holds.
    if (emitting_)
        effect_->StartEmitting();
    else
        effect_->StopEmitting();
}

bool EffectEntity::AddToWorld(const WorldCoords& coords, bool selfRemove)
{
    Region* region = coords.GetRegion();
    if (region == nullptr || GetRegion() != nullptr)
        return false;
    selfRemove_ = selfRemove;
    // The world is preferred; the region is used directly only when the engine has no world.
    if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
        return world->AddEntity(this, coords, false);
    return region->AddEntity(this, coords, false);
}

void EffectEntity::SetDynamicLines(const std::vector<SimpleSeg>& lines, const std::vector<bool>& flags)
{
    dynamicLines_ = lines;
    dynamicLineFlags_ = flags;
}

bool EffectEntity::PullParentBones(std::vector<EmitterBone>& bones) const
{
    Entity* parent = GetParent();
    if (parent == nullptr || !parent->IsA(Actor::classInfo))
        return false;
    // The static_cast is backed by the IsA check above.
    const auto* actor = static_cast<const Actor*>(parent);
    const GraphicsMeshInstance* instance = actor->GetMeshInstance();
    const GraphicsMesh* mesh = instance != nullptr ? instance->GetMesh() : nullptr;
    if (mesh == nullptr)
        return false;

    std::vector<int> chosen;
    // The all-bones mode wins over the bone list. With neither mode set, the list is cleared and
    // the call still returns true.
    if (allBonesMode_) {
        for (unsigned int i = 0; i < mesh->GetNumBones(); ++i)
            chosen.push_back(static_cast<int>(i));
    } else if (boneMode_) {
        for (const std::string& name : boneNames_) {
            const int index = mesh->GetBoneIndex(Name::Create(name.c_str()));
            if (index >= 0)
                chosen.push_back(index);
        }
    }
    const auto positionOf = [&](int index) {
        // Bone origins are made relative to this entity's region, so they match the effect's
        // region coordinates.
        WorldVec3 position = actor->GetBoneCoords(mesh->GetBone(static_cast<unsigned int>(index)).name).GetOrigin();
        position.MakeRelative(GetRegion());
        return position.GetRegionPosition();
    };
    bones.clear();
    for (const int index : chosen) {
        const int from = mesh->GetBone(static_cast<unsigned int>(index)).parent;
        EmitterBone bone;
        bone.end = positionOf(index);
        // A root bone (parent below 0) starts and ends at itself, with length 0. A bone ending at
        // (3,4,0) whose parent is at the origin gets length 5.
        bone.start = from >= 0 ? positionOf(from) : bone.end;
        bone.length = (bone.end - bone.start).Length();
        bones.push_back(bone);
    }
    return true;
}

void EffectEntity::Reset()
{
    if (effect_ == nullptr)
        return;
    const HeldResource held(resource_);
    effect_->Reset(DataOf(resource_));
}

void EffectEntity::StartEmitting()
{
    emitting_ = true;
    if (effect_ != nullptr)
        effect_->StartEmitting();
}

void EffectEntity::StopEmitting()
{
    emitting_ = false;
    if (effect_ != nullptr)
        effect_->StopEmitting();
}

bool EffectEntity::HasActiveParticles() const
{
    return effect_ != nullptr && effect_->HasActiveParticles();
}

void EffectEntity::RequestLoad() const
{
    // Same test as Queue in EffectDrawResources, but the final argument passed to EnqueueResource
    // is false.
    if (resource_ == nullptr || resource_->GetIsNotUnloaded() || resource_->GetInLoadingQueue())
        return;
    if (ResourceLoader* loader = resource_->GetResourceManager()->GetResourceLoader())
        loader->EnqueueResource(resource_, RESOURCE_PRIORITY_HIGH, false);
}

void EffectEntity::UpdateSelf(int elapsedMilliseconds)
{
    Entity::UpdateSelf(elapsedMilliseconds);

    if (lightMultiplier_ != lightTarget_) {
        // The step is one unit per second of elapsed time. A 16 ms frame moves the multiplier by
        // 0.016, so fading from 1 to 0 takes about 1000 ms, and a gap within one step snaps to the
        // target so it never overshoots.
        const float step = static_cast<float>(elapsedMilliseconds) * 0.001f;
        if (std::fabs(lightTarget_ - lightMultiplier_) <= step)
            lightMultiplier_ = lightTarget_;
        else
            lightMultiplier_ += lightTarget_ > lightMultiplier_ ? step : -step;
    }

    // The effect is built lazily once the loader has the resource ready; until then each frame
    // requests the load.
    if (effect_ == nullptr && resource_ != nullptr) {
        if (resource_->GetIsReadyToUse())
            ReLoad();
        else
            RequestLoad();
    }

    // The effect is only updated while the entity is placed in a region.
    if (GetRegion() != nullptr && effect_ != nullptr) {
        effect_->SetLightMultiplier(lightMultiplier_);
        // Anchors are fed before Update, so this frame's update uses them.
        if (anchored_)
            FeedAnchors();
        const HeldResource held(resource_);
        effect_->Update(GetCoords(), DataOf(resource_), effectBox_);
        // Runs after Update has filled effectBox_.
        UpdateBoundingBox();
    }
    // Must stay the last step: EndIfDone may destroy this object.
    EndIfDone();
}

void EffectEntity::FeedAnchors()
{
    if (Entity* parent = GetParent()) {
        static const Name first = Name::Create("Anchor1");
        static const Name second = Name::Create("Anchor2");
        anchor1_ = parent->GetAttachedCoords(first).GetOrigin();
        anchor2_ = parent->GetAttachedCoords(second).GetOrigin();
    } else {
        // Without a parent both anchors sit at the entity's own origin.
        anchor1_ = GetCoords().GetOrigin();
        anchor2_ = anchor1_;
    }
    effect_->SetAnchor1(anchor1_);
    effect_->SetAnchor2(anchor2_);
}

bool EffectEntity::EndIfDone()
{
    if (effect_ == nullptr || !effect_->IsComplete())
        return false;
    // Self-removal takes precedence. The entity is detached from its parent, or else removed from
    // the world, or else from its region, and then destroyed.
    if (selfRemove_) {
        if (Entity* parent = GetParent())
            parent->Detach(this);
        else if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
            world->RemoveEntity(this);
        else if (Region* region = GetRegion())
            region->RemoveEntity(this);
        ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
        return true;
    }
    // A self-deleting child ends only while it still has a parent; otherwise it stays.
    if (selfDeletingChild_ && GetParent() != nullptr) {
        GetParent()->Detach(this);
        ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
        return true;
    }
    return false;
}

void EffectEntity::UpdateBoundingBox()
{
    // The effect's box is shifted by the entity's region origin, and its extents are kept.
    const Vec3 position = GetCoords().GetRegionCoords().origin;
    SetRegionBoundingBox(ABBox(effectBox_.center + position, effectBox_.extents));
}

void EffectEntity::AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum)
{
    Entity::AddToScene(renderer, frustum);
    if (effect_ != nullptr)
        effect_->AddToScene(renderer, frustum);
    if (renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_BOUNDING_BOXES))
        DebugRenderManager::Get()->RenderBox(GetRegion(), GetRegionBoundingBox(), Color(1.0f, 0.0f, 0.0f, 1.0f));
}

void EffectEntity::PreLoad(bool inView)
{
    Entity::PreLoad(inView);
    if (resource_ != nullptr)
        resource_->GetResourceManager()->PreLoadResource(resource_);
    if (effect_ != nullptr)
        effect_->PreLoad(inView);
}

void EffectEntity::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    hit.distance = Infinity;
    // Outside editor mode, or for surface 0, the distance stays Infinity, which is a miss.
    if (surface == 0 || gEngine == nullptr || !gEngine->IsEditorMode())
        return;
    const float distance = GetRegionBoundingBox().GetIntersection(ray);
    // A non-finite distance means the ray misses the box.
    if (!std::isfinite(distance))
        return;
    hit.distance = distance;
    hit.point = ray.GetPoint(distance);
}

} // namespace GAME
