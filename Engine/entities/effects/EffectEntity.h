#pragma once

#include "core/math/ABBox.h"
#include "entities/Entity.h"
#include "entities/effects/EmitterBone.h"
#include "entities/effects/SimpleSeg.h"
#include "world/coords/WorldVec3.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {

class Effect;
class EffectResource;

// An entity that plays a particle effect where it is placed, or on the entity it is attached to.
// It makes its effect once the effect file is loaded (on the loader's thread), feeds the effect
// its anchors (for an anchored effect, the parent's "Anchor1" and "Anchor2" attach points), and
// removes itself once the effect has ended when it is self-removing or a self-deleting child.
//
// Record keys: "effectFile" (the effect), "emitterType" ("Standard", "BoneList" or "AllBones"),
// "Anchored" and "boneList" (bone names for the bone-list mode).
//
// Main thread.
class GAME_API EffectEntity : public Entity {
    GAME_DECLARE_CLASS(EffectEntity)

public:
    EffectEntity();
    ~EffectEntity() override;

    void Load(const LoadTable& table) override;
    // The effect of that file through the engine's effect resource manager, made at once.
    void Load(const std::string& effectFile);
    // A new effect from the resource's data (loaded on this thread when it is not yet).
    void ReLoad();
    // Places the entity in the frame's region through the world (or the region itself when the
    // engine has no world) and stores selfRemove; false when the frame has no region or the
    // entity is placed already.
    bool AddToWorld(const WorldCoords& coords, bool selfRemove);
    void Reset();

    void StartEmitting();
    void StopEmitting();
    bool IsEmitting() const { return emitting_; }
    bool HasActiveParticles() const;
    void SetSelfRemove(bool selfRemove) { selfRemove_ = selfRemove; }
    bool GetSelfRemove() const { return selfRemove_; }
    // Ends with its effect, detached from its parent (made so by animations' creation points).
    void MakeSelfDeletingChild() { selfDeletingChild_ = true; }
    bool IsSelfDeletingChild() const { return selfDeletingChild_; }
    // The effect's lights go out over one second.
    void FadeLight() { lightTarget_ = 0.0f; }
    float GetLightMultiplier() const { return lightMultiplier_; }
    bool IsAnchored() const { return anchored_; }
    bool GetBoneMode() const { return boneMode_; }
    bool GetAllBonesMode() const { return allBonesMode_; }
    const std::vector<std::string>& GetBoneNames() const { return boneNames_; }
    // Line pieces and a flag for each that another effect (a beam) hands over, kept as given.
    void SetDynamicLines(const std::vector<SimpleSeg>& lines, const std::vector<bool>& flags);
    const std::vector<SimpleSeg>& GetDynamicLines() const { return dynamicLines_; }
    const std::vector<bool>& GetDynamicLineFlags() const { return dynamicLineFlags_; }
    // The parent actor's bones for bone emission, relative to this entity's region: in the
    // all-bones mode every bone of its mesh, in the bone-list mode those named in the bone list
    // (names the mesh lacks are skipped), in neither none. Each runs from its parent bone (itself
    // for a root) to itself under the current pose. False, with the list left alone, when the
    // parent is no actor with a mesh. The host decides when to hand them to the effect
    // (Effect::SetBoneList).
    bool PullParentBones(std::vector<EmitterBone>& bones) const;
    Effect* GetEffect() const { return effect_.get(); }
    const EffectResource* GetEffectResource() const { return resource_; }

    void PreLoad(bool inView) override;
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum) override;
    void UpdateBoundingBox() override;
    // Editor only, for a surface other than 0: the entity's box.
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const override;

protected:
    void UpdateSelf(int elapsedMilliseconds) override;

private:
    void SetResource(const EffectResource* resource);
    void RequestLoad() const;
    void FeedAnchors();
    // Removes and destroys the entity when its effect has ended and it is meant to go; true
    // when it went.
    bool EndIfDone();

    ABBox effectBox_{Vec3(), Vec3(1.0f, 1.0f, 1.0f)};
    std::vector<std::string> boneNames_;
    std::vector<SimpleSeg> dynamicLines_;
    std::vector<bool> dynamicLineFlags_;
    bool boneMode_ = false;
    bool allBonesMode_ = false;
    bool selfRemove_ = false;
    bool emitting_ = true;
    bool anchored_ = false;
    bool selfDeletingChild_ = false;
    float lightMultiplier_ = 1.0f;
    float lightTarget_ = 1.0f;
    const EffectResource* resource_ = nullptr; // one reference counted with the manager
    std::unique_ptr<Effect> effect_;
    WorldVec3 anchor1_;
    WorldVec3 anchor2_;
};

} // namespace GAME
