#pragma once

#include "core/math/Color.h"
#include "entities/Entity.h"
#include "platform/SoundDescriptor.h"

#include <memory>
#include <string>

namespace GAME {

class ActorConfigCommand;
class GraphicsAnim;
class GraphicsMesh;
class GraphicsMeshInstance;
class SkeletalPose;

// The entity with a skinned mesh: it owns a mesh instance whose animation channels pose its
// skeleton, draws it, takes its collision boxes and proxy from the mesh, moves by the root motion
// of its animations, creates the attachments its mesh names, turns animation events into game
// events, plays sounds where it stands, and runs the configuration commands the game gives it.
//
// Record keys: "description", "mesh", "unloadedBoundingBoxExtents", "baseTexture",
// "bumpTexture", "DisplayAsQuestItem", "castsShadows", "shadowBias", "actorRadius",
// "actorHeight", "scale", "allowTransparency", "maxTransparency".
//
// An actor drawn in this frame or the one before animates in full; one out of sight only
// advances its animations' time, events and root motion.
//
// Main thread.
class GAME_API Actor : public Entity {
    GAME_DECLARE_CLASS(Actor)

public:
    Actor();
    ~Actor() override;

    void Load(const LoadTable& table) override;
    void PreLoad(bool inView) override;
    void AppendDetailMapData(std::vector<MinimapGameNugget>& nuggets) override;
    void OnAddToLevel(Level* level) override;
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum) override;
    const PhysicsMesh* GetPhysicsMesh() const override;
    // The mesh's box, scaled and placed, no half extent below 0.1; false without a mesh.
    bool GetCollisionProxy(OBBox& box) const override;
    // The actor's own box as the alternate box; the region box grows around the attachments.
    void UpdateBoundingBox() override;
    bool OccludesPathing() const override { return true; }
    int GetNumCollisionBoxes() const override;
    OBBox GetCollisionBox(int index) const override;
    Vec3 GetCenterOfMass() const override;
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const override;
    void InitialUpdate() override;
    void SetTransparency(const Frustum& frustum) override;
    // The frame of an attach point of the mesh under the current pose, scaled with the mesh.
    WorldCoords GetAttachedCoords(const Name& point) const override;
    float GetExtents() const override;
    // Entity's state, then a word: 1 and the pose when the pose matters (a rag doll, or a pose
    // that was itself restored), else 0.
    void SaveState(BinaryWriter& writer) const override;
    void RestoreState(BinaryReader& reader) override;
    // "CameraShake", "LongCameraShake" and "DisplaceGrass".
    void AnimationCallback(int channel, const Name& name) override;
    // Hides the actor until its next update as well.
    void SetVisibility(bool visible) override;
    bool GetVisibility() const override;
    bool GetIsReadyToRender() const override;
    // A rag doll for the rag-doll physics type, else the entity's rigid body.
    void CreatePhysicsObject() override;

    virtual bool IsCharacter() const { return false; }
    // Adjusts bones after each pose update; nothing here.
    virtual void TweakPose() {}
    // The localized description.
    virtual std::u16string GetGameDescription(bool unused) const;
    // Hands a command that can travel to the network when networking is on, else runs it here.
    virtual bool Enqueue(std::unique_ptr<ActorConfigCommand> command);
    // Runs the command now.
    virtual bool LocalEnqueue(std::unique_ptr<ActorConfigCommand> command);
    virtual void GetPose(SkeletalPose& pose) const;
    virtual void SetPose(const SkeletalPose& pose);
    virtual float GetAmbientHighlight() const { return 0.0f; }

    // Mesh and looks.
    void SetMesh(const char* fileName);
    // Back to the record's mesh.
    void RestoreMesh();
    // What a record without "mesh" gets.
    void ForceDefaultMeshFile(const std::string& fileName) { defaultMeshFile_ = fileName; }
    // Null goes back to the record's texture, or to none.
    void SetBaseTexture(const char* fileName);
    void SetBumpTexture(const char* fileName);
    void SetScale(float scale);
    float GetCurrentScale() const { return currentScale_; }
    float GetBaseScale() const { return baseScale_; }
    void SetTintColor(const Color& color) { tint_ = color; }
    const Color& GetTintColor() const { return tint_; }
    void SetHighlight(bool highlight) { highlight_ = highlight; }
    void EnableOutline() {}
    void SetOutlineColor(const Color& color) {}
    // Passed on to every attached actor.
    void SetTransparency(float transparency);
    float GetTransparency() const { return transparency_; }

    // Animation, by channel of the mesh instance; a channel it lacks is ignored.
    void PlayAnimation(int channel, const GraphicsAnim* anim, bool loop, float speed, int blendMs);
    void StopAnimation(int channel);
    void StopAnimations();
    void SetAnimationSpeedMultiplier(int channel, float speed);
    void SetObjectSpacePose(const SkeletalPose& pose);

    // Plays the sound where the actor stands; a name of one character or none plays nothing.
    void PlaySound(const SoundDescriptor& descriptor, bool follow);
    const SoundDescriptor& GetLastSound() const { return sound_; }
    bool GetSoundFollows() const { return soundFollows_; }

    // Motion: the root motion of the animations in region space, units a second.
    void SetVelocity(const Vec3& velocity);
    void SetMotion(const Vec3& motion) { motion_ = motion; }
    const Vec3& GetMotion() const { return motion_; }

    float GetRadius() const { return radius_; }
    float GetHeight() const { return height_; }
    const std::string& GetDescriptionTag() const { return descriptionTag_; }
    bool IsDescriptionVisible() const { return descriptionVisible_; }
    void SetDescriptionVisible(bool visible) { descriptionVisible_ = visible; }
    bool IsDisplayedAsQuestItem() const { return displayAsQuestItem_; }
    bool GetAllowTransparency() const { return allowTransparency_; }
    float GetMaxTransparency() const { return maxTransparency_; }
    const std::string& GetMeshFileName() const { return meshFile_; }
    GraphicsMeshInstance* GetMeshInstance() const { return meshInstance_.get(); }
    bool HasRigidBodyData() const;
    // The bone's frame under the current pose; the actor's own frame for a bone the mesh lacks.
    WorldCoords GetBoneCoords(const Name& bone) const;
    int GetNumSkeletonEmitterBones() const;
    std::string GetSkeletonEmitterBone(int index) const;
    bool GetIsDissolved() const;
    unsigned int GetLastFrameRendered() const { return lastFrameRendered_; }
    bool GetCastsShadows() const { return castsShadows_; }
    bool IsPoseRestored() const { return poseRestored_; }

protected:
    void UpdateSelf(int elapsedMilliseconds) override;
    // Before the animations advance each frame; nothing here.
    virtual void PreAnimationUpdate(int elapsedMilliseconds) {}
    void EnableTransparency(bool allow, float max);
    // No attachments will be made from the mesh.
    void DisableCreateAttachements() { attachmentsCreated_ = true; }

private:
    void CreateAttachmentsFromMesh();
    void UpdatePose(const Actor* parent);
    Actor* GetParentActor() const;
    const GraphicsMesh* GetLoadedMesh() const;
    const GraphicsMeshInstance* GetParentMeshInstance() const;

    bool attachmentsCreated_ = false;
    std::string meshFile_;
    std::unique_ptr<GraphicsMeshInstance> meshInstance_;
    bool castsShadows_ = true;
    std::string defaultMeshFile_ = "invalidMesh";
    std::string baseTextureName_;
    std::string bumpTextureName_;
    Vec3 motion_;
    float radius_ = 1.0f;
    float height_ = 1.0f;
    bool allowTransparency_ = false;
    float transparency_ = 1.0f;
    float maxTransparency_ = 0.5f;
    bool poseRestored_ = false;
    unsigned int lastFrameRendered_ = 0;
    bool soundFollows_ = false;
    SoundDescriptor sound_;
    std::string descriptionTag_ = "Unknown";
    bool descriptionVisible_ = true;
    Color tint_{1.0f, 1.0f, 1.0f, 1.0f};
    bool highlight_ = false;
    float currentScale_ = 1.0f;
    float baseScale_ = 1.0f;
    bool displayAsQuestItem_ = false;
    bool readyToDraw_ = true;
};

} // namespace GAME
