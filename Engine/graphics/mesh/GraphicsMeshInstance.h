#pragma once

#include "core/EngineApi.h"
#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/Color.h"
#include "core/math/Coords.h"
#include "core/math/OBBox.h"
#include "graphics/anim/AnimChannel.h"
#include "graphics/anim/SkeletalPose.h"
#include "graphics/scene/GraphicsRenderable.h"

#include <string>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class GraphicsMesh;
class GraphicsShader2;
class GraphicsTexture;
class Region;
struct Frustum;
struct MeshRenderInfo;
struct Ray;

// One placed, drawable copy of a mesh: the frame in its region, a scale, an animation channel
// that poses its skeleton, the bone frames made from the pose, per-section opacities that fade
// what stands between the camera and the player, colour and texture overrides, and its boxes.
// The scene renderer draws it one pass per face set of the mesh. It can dissolve away (or back)
// through a dissolve shader and texture over a given time.
//
// Main thread. Owns its references to the mesh, the override shader and textures and the
// dissolve texture; a copy takes references of its own to each, and its own bone frames.
class GAME_API GraphicsMeshInstance : public GraphicsRenderable {
public:
    GraphicsMeshInstance();
    virtual ~GraphicsMeshInstance();
    GraphicsMeshInstance(const GraphicsMeshInstance& other);
    GraphicsMeshInstance& operator=(const GraphicsMeshInstance& other);

    // Takes the named mesh through the graphics engine (none for null), dropping the old one
    // and its bone frames.
    void SetMesh(const char* fileName);
    // The same for a mesh at hand: a reference of the instance's own is taken to it.
    void SetMesh(const GraphicsMesh* mesh);
    const GraphicsMesh* GetMesh() const { return mesh_; }
    // Texture overrides; null drops the override.
    void SetBaseTexture(const char* fileName);
    void SetBumpTexture(const char* fileName);
    const GraphicsTexture* GetBaseTexture() const { return baseTexture_; }
    const GraphicsTexture* GetBumpTexture() const { return bumpTexture_; }
    // A shader that replaces every material's while set; null drops it.
    void SetOverrideShader(const char* fileName);
    const GraphicsShader2* GetOverrideShader() const { return overrideShader_; }

    // The half extent of the box while the mesh is not loaded.
    void SetUnloadedBoundingBoxExtents(float extents) { unloadedExtents_ = extents; }
    void SetObjectToRegionCoords(const Coords& coords);
    const Coords& GetObjectToRegionCoords() const { return objectToRegion_; }
    void SetScale(float scale);
    float GetScale() const { return scale_; }
    void SetDiffuseColor(const Color& color) { diffuse_ = color; }
    const Color& GetDiffuseColor() const { return diffuse_; }
    void SetHighlight(float highlight) { highlight_ = highlight; }
    float GetHighlight() const { return highlight_; }
    void SetCastsShadows(bool casts) { castsShadows_ = casts; }
    void SetShadowBias(float bias) { shadowBias_ = bias; }
    float GetShadowBias() const { return shadowBias_; }

    int GetNumAnimChannels() const { return 1; }
    // Null for an index other than 0.
    AnimChannel* GetAnimChannel(int index) { return index == 0 ? &channel_ : nullptr; }
    const AnimChannel* GetAnimChannel(int index) const { return index == 0 ? &channel_ : nullptr; }
    bool GetIsPlayingAnimation() const { return channel_.IsValid(); }
    // True with nothing playing; otherwise whether the pose has been filled.
    bool IsAnimationValid() const;

    // Advances the dissolve, then the animation into the pose (only the root-motion bone with
    // rootOnly), and gives the root motion in object space, scaled; zero without an animation.
    void Update(int elapsedMilliseconds, Vec3& rootMotion, bool rootOnly);

    // The pose, in the bones' local terms.
    const SkeletalPose& GetSkeletalPose() const { return pose_; }
    void SetSkeletalPose(const SkeletalPose& pose) { pose_ = pose; }
    // Takes a pose of object-space bone frames, turning each into its bone's local terms.
    void SetPoseFromObjectSpace(const SkeletalPose& objectPose);
    // Makes the bone frames from the pose (following another instance's skeleton and pose when
    // one is given) and the box from them. Unless forced, nothing while the mesh is not loaded
    // and nothing plays.
    void UpdatePose(const GraphicsMeshInstance* follow, bool force);
    // Makes the bone frames when there are none yet.
    void PrepareForRendering();
    void UpdateBoundingBox(bool force = false);
    const ABBox& GetObjectSpaceBoundingBox() const { return objectBox_; }
    const OBBox& GetRegionSpaceBoundingBox() const { return regionBox_; }
    // The bone frames (object space under the pose, times the inverse bind frame), one a bone.
    const std::vector<Coords>& GetSkinningMatrices() const { return skinning_; }

    // Queues the mesh (and, with `all`, the override textures) with the resource loader.
    void PreLoad(bool all);
    bool GetIsReadyToRender() const;

    // The pose in its compact binary form. Restoring reads nothing into the pose unless the
    // whole pose is there.
    void SaveState(BinaryWriter& writer) const;
    bool RestoreState(BinaryReader& reader);

    // Dissolving: over `seconds` (at least a millisecond) the progress runs from 0 to 1 (or back
    // from 1 to 0 to undissolve) through the dissolve shader ("Shaders/StandardDissolveStatic.ssh",
    // or "...Skinned.ssh" for a mesh with bones) as the override, with the named texture and the
    // colour (0 to 255 a channel). At the end the override is dropped; a dissolve that reaches 1
    // leaves the instance dissolved. The texture stays until replaced.
    void BeginDissolve(int red, int green, int blue, float seconds, const char* texture);
    void BeginUnDissolve(int red, int green, int blue, float seconds, const char* texture);
    float GetDissolveParam() const { return dissolveProgress_; }
    bool GetIsDissolved() const { return dissolved_; }
    bool IsDissolving() const { return dissolving_ || undissolving_; }
    int GetDissolveDuration() const { return dissolveDuration_; }
    const GraphicsTexture* GetDissolveTexture() const { return dissolveTexture_; }

    // Section fading: SetTransparency flags the sections whose face sets meet the frustum (a
    // section named "NoTransparency" never fades); UpdateSectionOpacities moves flagged sections
    // towards the minimum and the others back to 1 (a whole fade takes 750 ms) and clears the
    // flags.
    void SetTransparency(const Frustum& frustum);
    void UpdateSectionOpacities(int elapsedMilliseconds, float minimum);
    void SetSectionOpacity(float opacity, unsigned int section);
    unsigned int GetNumSections() const { return static_cast<unsigned int>(opacities_.size()); }
    float GetSectionOpacity(unsigned int section) const;

    // A ray in object space against the hit boxes under the pose (or the mesh box without
    // them), only for a surface other than 0.
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const;

    // Debug boxes (DebugRenderManager), moved by the offset: the object-space box, or every hit
    // box under the pose scaled by the instance's scale. The object box goes without a region.
    void RenderBoundingBox(const Vec3& offset) const;
    void RenderHitBoxes(Region* region, const Vec3& offset) const;

    // GraphicsRenderable: one pass per face set.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) override;
    ABBox GetRenderPassBoundingBox() override;
    int GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation) override;
    GraphicsShader2* GetShader2(int pass, const Name& style) override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation) override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) override;
    float GetOpacity(int pass, const Name& style) override;
    bool GetCastsShadows() override { return castsShadows_; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override;
    void LogInfo() override;

    // The parameters of one pass, after the mesh's material: colour, shadow bias, dissolve,
    // transparency, texture overrides and the bone matrices of the face set's palette.
    void SetShaderParameters(GraphicsShader2& shader, int pass) const;
    // The first index and the face count of a pass's face set in the mesh's index buffer; 0 and 0
    // for a pass the mesh does not have. Virtual so that meshes drawn in parts can narrow it.
    virtual void GetPassFaces(int pass, int& firstIndex, int& faceCount, const MeshRenderInfo& info) const;

private:
    bool IsMeshLoaded() const;
    void ReleaseMesh();
    void ReleaseResources();
    void StartDissolve(int red, int green, int blue, float seconds, const char* texture);
    void UpdateDissolve(int elapsedMilliseconds);

    const GraphicsMesh* mesh_ = nullptr;            // counted with the graphics engine
    GraphicsShader2* overrideShader_ = nullptr;     // counted with the graphics engine
    const GraphicsTexture* baseTexture_ = nullptr;  // counted with the graphics engine
    const GraphicsTexture* bumpTexture_ = nullptr;  // counted with the graphics engine
    float unloadedExtents_ = 0.0f;
    Coords objectToRegion_;
    float scale_ = 1.0f;
    AnimChannel channel_;
    SkeletalPose pose_;
    std::vector<Coords> skinning_;
    Color diffuse_{1.0f, 1.0f, 1.0f, 1.0f};
    float highlight_ = 0.0f;
    ABBox objectBox_;
    OBBox regionBox_;
    std::vector<float> opacities_;
    std::vector<bool> fading_;
    bool castsShadows_ = true;
    float shadowBias_ = 0.01f;
    const GraphicsTexture* dissolveTexture_ = nullptr; // counted with the graphics engine
    bool dissolving_ = false;
    bool undissolving_ = false;
    int dissolveDuration_ = 1; // milliseconds
    float dissolveProgress_ = 0.0f;
    Vec3 dissolveColour_{1.0f, 0.0f, 0.0f};
    bool dissolved_ = false;
};

} // namespace GAME
