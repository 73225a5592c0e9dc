/*
 * Gives one placed copy of a shared mesh its own state: pose and animation channel, skinning
 * matrices, scale, object and region boxes, per-section fade, dissolve, and an optional override
 * shader and textures. Each mesh, shader and texture reference is counted with the graphics
 * engine; every setter releases the old reference and every copy takes new ones by file name. Per
 * frame, Update steps the dissolve and the channel, UpdatePose turns the pose into skinning
 * matrices and refits the boxes, and SetTransparency must precede UpdateSectionOpacities. The
 * renderer then asks for passes (one per face set), shaders, textures and opacities, and calls
 * RenderPass. Most queries answer neutrally until the mesh has loaded.
 */
#include "graphics/mesh/GraphicsMeshInstance.h"

#include "core/Engine.h"
#include "core/math/Frustum.h"
#include "core/math/Mat4.h"
#include "core/math/Ray.h"
#include "core/system/Log.h"
#include "data/resources/ResourceLoader.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/drawing/DebugRenderManager.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

// Null before the engine exists or when it has no graphics engine, so every helper below does
// nothing then.
GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// The half extents of the axis-aligned box around an oriented box, in the box's parent space.
Vec3 AxisAlignedExtents(const Coords& axes, const Vec3& extents)
{
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
        out[i] = std::fabs(axes.xAxis[i]) * extents.x + std::fabs(axes.yAxis[i]) * extents.y +
                 std::fabs(axes.zAxis[i]) * extents.z;
    }
    return out;
}

// Clears the pointer even when no graphics engine is there to take the release.
void ReleaseTexture(const GraphicsTexture*& texture)
{
    if (texture != nullptr && Graphics() != nullptr)
        Graphics()->UnloadTexture(texture);
    texture = nullptr;
}

// The old texture goes first; a null name leaves the slot empty.
void TakeTexture(const GraphicsTexture*& texture, const char* fileName)
{
    ReleaseTexture(texture);
    if (fileName != nullptr && Graphics() != nullptr)
        texture = Graphics()->LoadTexture(fileName);
}

// A reference of one's own to the same texture.
const GraphicsTexture* ShareTexture(const GraphicsTexture* texture)
{
    return texture != nullptr && Graphics() != nullptr ? Graphics()->LoadTexture(texture->GetFileName()) : nullptr;
}

void ReleaseShader(GraphicsShader2*& shader)
{
    if (shader != nullptr && Graphics() != nullptr)
        Graphics()->UnloadShader2(shader);
    shader = nullptr;
}

// Loads the shader by the other's file name, so each holder has a count of its own to release.
GraphicsShader2* ShareShader(const GraphicsShader2* shader)
{
    return shader != nullptr && Graphics() != nullptr ? Graphics()->LoadShader2(shader->GetFileName()) : nullptr;
}

const GraphicsMesh* ShareMesh(const GraphicsMesh* mesh)
{
    return mesh != nullptr && Graphics() != nullptr ? Graphics()->LoadMesh(mesh->GetFileName()) : nullptr;
}

// The names SetShaderParameters sets, made once.
struct InstanceParameters {
    Name diffuseColor = Name::Create("diffuseColor");
    Name shadowBias = Name::Create("shadowBias");
    Name dissolveColor = Name::Create("dissolveColor");
    Name dissolveValue = Name::Create("dissolveValue");
    Name dissolveTexture = Name::Create("dissolveTexture");
    Name transparencyValue = Name::Create("transparencyValue");
    Name baseTexture = Name::Create("baseTexture");
    Name bumpTexture = Name::Create("bumpTexture");
    Name boneMatrix = Name::Create("boneMatrix");
    Name objectToWorld = Name::Create("objectToWorldMatrix");
    Name objectToScreen = Name::Create("objectToScreenMatrix");
};

// A function-local static, so the names are made on first use rather than at program start.
const InstanceParameters& Parameters()
{
    static const InstanceParameters parameters;
    return parameters;
}

} // namespace

GraphicsMeshInstance::GraphicsMeshInstance()
{
    // Without a mesh this sets the object box to a cube of unloadedExtents_ about the origin.
    UpdateBoundingBox(false);
}

GraphicsMeshInstance::~GraphicsMeshInstance()
{
    ReleaseResources();
}

// Assignment needs the members default-initialised, with null references and an empty skinning
// list, so its release step has nothing to drop.
GraphicsMeshInstance::GraphicsMeshInstance(const GraphicsMeshInstance& other)
{
    *this = other;
}

GraphicsMeshInstance& GraphicsMeshInstance::operator=(const GraphicsMeshInstance& other)
{
    if (this == &other)
        return *this;
    // The new references first, so that sharing a resource with the old self keeps it alive.
    const GraphicsMesh* mesh = ShareMesh(other.mesh_);
    GraphicsShader2* overrideShader = ShareShader(other.overrideShader_);
    const GraphicsTexture* baseTexture = ShareTexture(other.baseTexture_);
    const GraphicsTexture* bumpTexture = ShareTexture(other.bumpTexture_);
    const GraphicsTexture* dissolveTexture = ShareTexture(other.dissolveTexture_);
    // Also clears skinning_, which the copy below then replaces.
    ReleaseResources();
    mesh_ = mesh;
    overrideShader_ = overrideShader;
    baseTexture_ = baseTexture;
    bumpTexture_ = bumpTexture;
    dissolveTexture_ = dissolveTexture;

    unloadedExtents_ = other.unloadedExtents_;
    objectToRegion_ = other.objectToRegion_;
    scale_ = other.scale_;
    channel_ = other.channel_;
    pose_ = other.pose_;
    skinning_ = other.skinning_;
    diffuse_ = other.diffuse_;
    highlight_ = other.highlight_;
    objectBox_ = other.objectBox_;
    regionBox_ = other.regionBox_;
    opacities_ = other.opacities_;
    fading_ = other.fading_;
    castsShadows_ = other.castsShadows_;
    shadowBias_ = other.shadowBias_;
    dissolving_ = other.dissolving_;
    undissolving_ = other.undissolving_;
    dissolveDuration_ = other.dissolveDuration_;
    dissolveProgress_ = other.dissolveProgress_;
    dissolveColour_ = other.dissolveColour_;
    dissolved_ = other.dissolved_;
    return *this;
}

void GraphicsMeshInstance::ReleaseResources()
{
    ReleaseMesh();
    ReleaseShader(overrideShader_);
    ReleaseTexture(baseTexture_);
    ReleaseTexture(bumpTexture_);
    ReleaseTexture(dissolveTexture_);
}

void GraphicsMeshInstance::ReleaseMesh()
{
    if (mesh_ != nullptr && Graphics() != nullptr)
        Graphics()->UnloadMesh(mesh_);
    mesh_ = nullptr;
    // The matrices belong to the old mesh's bones and would index wrongly against another mesh.
    skinning_.clear();
}

void GraphicsMeshInstance::SetMesh(const char* fileName)
{
    ReleaseMesh();
    if (fileName != nullptr && Graphics() != nullptr)
        mesh_ = Graphics()->LoadMesh(fileName);
    // A mesh still loading leaves the box at the unloaded cube until a later UpdatePose or forced
    // refit.
    UpdateBoundingBox(false);
}

void GraphicsMeshInstance::SetMesh(const GraphicsMesh* mesh)
{
    // Taken before the old one goes, in case it is the same mesh.
    const GraphicsMesh* shared = ShareMesh(mesh);
    ReleaseMesh();
    mesh_ = shared;
    UpdateBoundingBox(false);
}

void GraphicsMeshInstance::SetOverrideShader(const char* fileName)
{
    ReleaseShader(overrideShader_);
    if (fileName == nullptr || Graphics() == nullptr)
        return;
    overrideShader_ = Graphics()->LoadShader2(fileName);
    // Nothing else queues an override (a dissolve's comes in the middle of play): it is loaded
    // here, so that the passes find its styles at once rather than none while it waits.
    if (overrideShader_ != nullptr)
        overrideShader_->EnsureAvailable();
}

void GraphicsMeshInstance::SetBaseTexture(const char* fileName)
{
    TakeTexture(baseTexture_, fileName);
}

void GraphicsMeshInstance::SetBumpTexture(const char* fileName)
{
    TakeTexture(bumpTexture_, fileName);
}

bool GraphicsMeshInstance::IsMeshLoaded() const
{
    return mesh_ != nullptr && mesh_->GetLoadedState() == Resource::LOADED;
}

// The region box takes the object box's extents, which are already scaled, and the frame's axes as
// they are; only its origin moves to the object box's centre carried into region space.
void GraphicsMeshInstance::SetObjectToRegionCoords(const Coords& coords)
{
    objectToRegion_ = coords;
    regionBox_.extents = objectBox_.extents;
    regionBox_.coords = objectToRegion_;
    regionBox_.coords.origin = objectToRegion_.TransformPoint(objectBox_.center);
}

void GraphicsMeshInstance::SetScale(float scale)
{
    scale_ = scale;
    UpdateBoundingBox(false);
}

bool GraphicsMeshInstance::IsAnimationValid() const
{
    // Valid when no channel plays, or when the channel has filled the pose at least once.
    return !channel_.IsValid() || !pose_.IsEmpty();
}

void GraphicsMeshInstance::StartDissolve(int red, int green, int blue, float seconds, const char* texture)
{
    // Channels arrive as 0 to 255; for example 255, 128, 0 become 1, about 0.5, 0.
    dissolveColour_ = Vec3(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue)) * (1.0f / 255.0f);
    // Whole milliseconds, and at least one: the progress is stepped by elapsed time over this.
    const float milliseconds = seconds * 1000.0f;
    // Example: 0.5 s gives 500; 0.0004 s gives 0.4 and so 1. The 2e9 cap keeps the cast inside
    // int, and a duration of at least 1 keeps UpdateDissolve's division from hitting zero.
    dissolveDuration_ = milliseconds >= 1.0f ? static_cast<int>(std::min(milliseconds, 2.0e9f)) : 1;
    ReleaseTexture(dissolveTexture_);
    if (texture != nullptr && Graphics() != nullptr)
        dissolveTexture_ = Graphics()->LoadTexture(texture);
    // GetNumBones makes the mesh available first, so this can load the mesh at once.
    const bool skinned = mesh_ != nullptr && mesh_->GetNumBones() > 0;
    // SetOverrideShader drops any earlier override, including another dissolve's.
    SetOverrideShader(skinned ? "Shaders/StandardDissolveSkinned.ssh" : "Shaders/StandardDissolveStatic.ssh");
}

void GraphicsMeshInstance::BeginDissolve(int red, int green, int blue, float seconds, const char* texture)
{
    dissolving_ = true;
    undissolving_ = false;
    dissolveProgress_ = 0.0f;
    StartDissolve(red, green, blue, seconds, texture);
}

void GraphicsMeshInstance::BeginUnDissolve(int red, int green, int blue, float seconds, const char* texture)
{
    dissolving_ = false;
    undissolving_ = true;
    // Starts from fully dissolved and counts down, clearing dissolved_ so the object shows again.
    dissolveProgress_ = 1.0f;
    dissolved_ = false;
    StartDissolve(red, green, blue, seconds, texture);
}

void GraphicsMeshInstance::UpdateDissolve(int elapsedMilliseconds)
{
    // Example: duration 500 and 100 ms elapsed give a step of 0.2, so five updates take a dissolve
    // from 0 to 1.
    const float step = static_cast<float>(elapsedMilliseconds) / static_cast<float>(dissolveDuration_);
    if (dissolving_) {
        dissolveProgress_ += step;
        if (dissolveProgress_ >= 1.0f) {
            dissolveProgress_ = 1.0f;
            dissolved_ = true;
            dissolving_ = false;
            // Only the override is dropped; dissolveTexture_ stays held, so SetShaderParameters
            // keeps sending the dissolve values.
            SetOverrideShader(nullptr);
        }
    } else if (undissolving_) {
        dissolveProgress_ -= step;
        if (dissolveProgress_ <= 0.0f) {
            dissolveProgress_ = 0.0f;
            undissolving_ = false;
            SetOverrideShader(nullptr);
        }
    }
}

void GraphicsMeshInstance::Update(int elapsedMilliseconds, Vec3& rootMotion, bool rootOnly)
{
    UpdateDissolve(elapsedMilliseconds);
    // Zeroed first, so callers get no motion when no channel plays.
    rootMotion = Vec3();
    if (!channel_.IsValid())
        return;
    // The root-motion bone is the mesh's; until the mesh is in, the pose has nothing to move by.
    const Name rootBone = IsMeshLoaded() ? mesh_->GetRootMotionBone() : Name();
    channel_.Update(elapsedMilliseconds, rootBone, pose_, rootMotion, rootOnly);
    if (IsMeshLoaded()) {
        const int bone = mesh_->GetBoneIndex(rootBone);
        // A negative index means the mesh has no bone by that name; the motion then stays in the
        // channel's own frame.
        if (bone >= 0)
            rootMotion = mesh_->GetBone(static_cast<unsigned int>(bone)).absolute.TransformVector(rootMotion);
    }
    // Applied last, so motion from a model drawn at scale 2 moves it twice as far.
    rootMotion *= scale_;
}

void GraphicsMeshInstance::SetPoseFromObjectSpace(const SkeletalPose& objectPose)
{
    if (!IsMeshLoaded())
        return;
    // For each bone, combines the inverse of its bind frame relative to its parent, the inverse of
    // the parent's object-space frame (for non-root bones) and the bone's own object-space frame,
    // turning the object-space pose into the parent-relative frames the pose stores.
    for (unsigned int i = 0; i < mesh_->GetNumBones(); ++i) {
        const GraphicsMesh::Bone& bone = mesh_->GetBone(i);
        Coords local = bone.relative.Inverse();
        if (bone.parent >= 0) {
            const Name& parent = mesh_->GetBone(static_cast<unsigned int>(bone.parent)).name;
            local = local * objectPose.GetBoneCoords(parent).Inverse();
        }
        pose_.SetBoneCoords(bone.name, local * objectPose.GetBoneCoords(bone.name));
    }
}

void GraphicsMeshInstance::UpdatePose(const GraphicsMeshInstance* follow, bool force)
{
    if (mesh_ == nullptr)
        return;
    // A playing channel or force goes on even while the mesh loads; the mesh's queries then make
    // it available first.
    if (!force && !IsMeshLoaded() && !channel_.IsValid())
        return;
    const unsigned int bones = mesh_->GetNumBones();
    if (bones > 0) {
        // New entries start as all-zero frames until GetAbsCoords writes every bone.
        skinning_.resize(bones, Coords(Vec3(), Vec3(), Vec3(), Vec3()));
        const GraphicsMesh* other = follow != nullptr ? follow->mesh_ : nullptr;
        // Following needs bones on both sides; otherwise the pose is used alone.
        if (other != nullptr && other->GetNumBones() > 0)
            mesh_->GetAbsCoords(pose_, skinning_.data(), other, follow->pose_);
        else
            mesh_->GetAbsCoords(pose_, skinning_.data());
    }
    UpdateBoundingBox(false);
}

void GraphicsMeshInstance::PrepareForRendering()
{
    // A forced update here makes sure a freshly placed instance draws with matrices, not an empty
    // palette.
    if (skinning_.empty())
        UpdatePose(nullptr, true);
}

void GraphicsMeshInstance::UpdateBoundingBox(bool force)
{
    ABBox box(Vec3(), Vec3(unloadedExtents_, unloadedExtents_, unloadedExtents_));
    // force lets a caller refit from the mesh before it reports loaded; its queries then make it
    // available.
    if (mesh_ != nullptr && (force || IsMeshLoaded())) {
        if (mesh_->GetNumBones() == 0 || mesh_->GetNumHitBoxes() == 0) {
            box = mesh_->GetBoundingBox();
        } else {
            // Unites the posed hit boxes so the box follows the animation. Example: one box at
            // (1,0,0) with unit axes and extents 0.5 gives low (0.5,-0.5,-0.5) and high
            // (1.5,0.5,0.5), so centre (1,0,0) and extents 0.5 each.
            Vec3 low(Infinity, Infinity, Infinity);
            Vec3 high(-Infinity, -Infinity, -Infinity);
            for (unsigned int i = 0; i < mesh_->GetNumHitBoxes(); ++i) {
                const GraphicsMesh::HitBox hitBox = mesh_->GetHitBox(i, pose_);
                const Vec3 extents = AxisAlignedExtents(hitBox.coords, hitBox.extents);
                low = Min(low, hitBox.coords.origin - extents);
                high = Max(high, hitBox.coords.origin + extents);
            }
            box = ABBox((low + high) * 0.5f, (high - low) * 0.5f);
        }
    }
    // Scaled about the object origin; at scale 2 the example above becomes centre (2,0,0) with
    // extents 1, and the region box follows from it.
    objectBox_ = ABBox(box.center * scale_, box.extents * scale_);
    SetObjectToRegionCoords(objectToRegion_);
}

void GraphicsMeshInstance::PreLoad(bool all)
{
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    if (loader == nullptr)
        return;
    if (mesh_ != nullptr)
        loader->EnqueueResource(mesh_, RESOURCE_PRIORITY_HIGH, all);
    if (!all)
        return;
    // Only the base and bump textures are queued; the override shader loads itself when it is set.
    for (const GraphicsTexture* texture : {baseTexture_, bumpTexture_}) {
        if (texture != nullptr)
            loader->EnqueueResource(texture, RESOURCE_PRIORITY_HIGH, true);
    }
}

bool GraphicsMeshInstance::GetIsReadyToRender() const
{
    if (mesh_ == nullptr || !mesh_->GetIsReadyToUse())
        return false;
    if (overrideShader_ != nullptr && !overrideShader_->GetIsReadyToUse())
        return false;
    // The override shader and the base and bump textures are checked; a null slot counts as ready.
    for (const GraphicsTexture* texture : {baseTexture_, bumpTexture_}) {
        if (texture != nullptr && !texture->GetIsReadyToUse())
            return false;
    }
    return true;
}

void GraphicsMeshInstance::SaveState(BinaryWriter& writer) const
{
    // Only the pose is written; mesh, scale and dissolve are left to their owners to restore.
    pose_.WriteData(writer, false);
}

bool GraphicsMeshInstance::RestoreState(BinaryReader& reader)
{
    // Read into a spare pose, so a failed read leaves the current pose as it was.
    SkeletalPose saved;
    if (!saved.ReadData(reader))
        return false;
    pose_ = saved;
    return true;
}

void GraphicsMeshInstance::SetTransparency(const Frustum& frustum)
{
    if (!IsMeshLoaded())
        return;
    const unsigned int sections = mesh_->GetNumSections();
    // Resizing keeps old values, and new sections start opaque and not fading.
    opacities_.resize(sections, 1.0f);
    fading_.resize(sections, false);
    for (unsigned int i = 0; i < mesh_->GetNumFaceSets(); ++i) {
        const GraphicsMesh::FaceSet& faceSet = mesh_->GetFaceSet(i);
        const unsigned int section = faceSet.section;
        // A section already marked needs no more tests; sections named "NoTransparency" never
        // fade.
        if (section >= sections || fading_[section] || mesh_->GetSection(section) == "NoTransparency")
            continue;
        // Each face set's box is moved to its centre and then into region space to meet the
        // frustum.
        const OBBox box(faceSet.box.extents, objectToRegion_ * Coords::Translation(faceSet.box.center));
        fading_[section] = box.IntersectsFrustum(frustum);
    }
}

void GraphicsMeshInstance::UpdateSectionOpacities(int elapsedMilliseconds, float minimum)
{
    // Example: 16 ms gives a step of about 0.021, down toward minimum for fading sections and up
    // toward 1 for the rest.
    const float step = static_cast<float>(elapsedMilliseconds) * 0.0013333333f;
    for (std::size_t i = 0; i < opacities_.size(); ++i) {
        if (i < fading_.size() && fading_[i])
            opacities_[i] = std::max(opacities_[i] - step, minimum);
        else
            opacities_[i] = std::min(opacities_[i] + step, 1.0f);
    }
    // The marks last one update, so SetTransparency has to mark again before every call for a
    // section to keep fading.
    std::fill(fading_.begin(), fading_.end(), false);
}

void GraphicsMeshInstance::SetSectionOpacity(float opacity, unsigned int section)
{
    if (section < opacities_.size())
        opacities_[section] = opacity;
}

float GraphicsMeshInstance::GetSectionOpacity(unsigned int section) const
{
    // Sections past the list, including all of them before SetTransparency first runs, count as
    // opaque.
    return section < opacities_.size() ? opacities_[section] : 1.0f;
}

void GraphicsMeshInstance::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    // Infinity means no hit, both for a zero surface and for a mesh still loading.
    hit.distance = Infinity;
    if (surface == 0 || !IsMeshLoaded())
        return;
    float distance = Infinity;
    if (mesh_->GetNumHitBoxes() > 0) {
        for (unsigned int i = 0; i < mesh_->GetNumHitBoxes(); ++i) {
            const GraphicsMesh::HitBox box = mesh_->GetHitBox(i, pose_);
            Coords coords = box.coords;
            // Hit box origins are scaled with the instance; their axes stay unit length and the
            // extents are scaled on the next line.
            coords.origin = coords.origin * scale_;
            distance = std::min(distance, OBBox(box.extents * scale_, coords).GetIntersection(ray));
        }
    } else {
        // Meshes without hit boxes fall back to the mesh's own bounding box.
        distance = mesh_->GetBoundingBox().GetIntersection(ray);
    }
    if (distance < Infinity) {
        hit.distance = distance;
        hit.point = ray.GetPoint(distance);
    }
}

void GraphicsMeshInstance::RenderBoundingBox(const Vec3& offset) const
{
    const ABBox box(objectBox_.center + offset, objectBox_.extents);
    DebugRenderManager::Get()->RenderBox(nullptr, box, Color(1.0f, 1.0f, 1.0f, 1.0f));
}

void GraphicsMeshInstance::RenderHitBoxes(Region* region, const Vec3& offset) const
{
    if (!IsMeshLoaded())
        return;
    for (unsigned int i = 0; i < mesh_->GetNumHitBoxes(); ++i) {
        const GraphicsMesh::HitBox box = mesh_->GetHitBox(i, pose_);
        Coords coords = box.coords;
        coords.origin = coords.origin * scale_ + offset;
        DebugRenderManager::Get()->RenderBox(region, OBBox(box.extents * scale_, coords), Color(1.0f, 1.0f, 0.0f, 1.0f));
    }
}

int GraphicsMeshInstance::GetNumRenderPasses(const Name& style, RenderGenerationId generation)
{
    // A mesh still loading draws nothing rather than stall the frame for it.
    return IsMeshLoaded() ? static_cast<int>(mesh_->GetNumFaceSets()) : 0;
}

ABBox GraphicsMeshInstance::GetRenderPassBoundingBox()
{
    // The region box turned into the axis-aligned box that holds it, via the same extent sum as
    // above.
    return ABBox(regionBox_.coords.origin, AxisAlignedExtents(regionBox_.coords, regionBox_.extents));
}

GraphicsShader2* GraphicsMeshInstance::GetShader2(int pass, const Name& style)
{
    // An override, such as a dissolve shader, replaces the material's shader on every pass.
    if (overrideShader_ != nullptr)
        return overrideShader_;
    if (!IsMeshLoaded() || pass < 0 || static_cast<unsigned int>(pass) >= mesh_->GetNumFaceSets())
        return nullptr;
    const GraphicsMesh::FaceSet& faceSet = mesh_->GetFaceSet(static_cast<unsigned int>(pass));
    if (faceSet.material >= mesh_->GetNumMaterials())
        return nullptr;
    const GraphicsMesh::Material& material = mesh_->GetMaterial(faceSet.material);
    // A section partly faded uses the material's "T" variant when it has one.
    if (GetSectionOpacity(faceSet.section) < 1.0f && material.variant != nullptr)
        return material.variant;
    return material.shader;
}

int GraphicsMeshInstance::GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation)
{
    GraphicsShader2* shader = GetShader2(pass, style);
    if (shader == nullptr)
        return 0;
    const unsigned int index = shader->FindStyleByName(style);
    // Passes with no shader or no such style sort at 0.
    return index == GraphicsShader2::kNoStyle ? 0 : shader->GetSortOrder(index);
}

const Name& GraphicsMeshInstance::GetShaderStyle(int pass, const Name& style, RenderGenerationId generation)
{
    return style;
}

const GraphicsTexture* GraphicsMeshInstance::GetTexture(int pass, const Name& style)
{
    // An instance base texture replaces every material's.
    if (baseTexture_ != nullptr)
        return baseTexture_;
    if (!IsMeshLoaded() || pass < 0 || static_cast<unsigned int>(pass) >= mesh_->GetNumFaceSets())
        return nullptr;
    const unsigned int material = mesh_->GetFaceSet(static_cast<unsigned int>(pass)).material;
    if (material >= mesh_->GetNumMaterials())
        return nullptr;
    static const Name baseTexture = Name::Create("baseTexture");
    for (const GraphicsMesh::Parameter& parameter : mesh_->GetMaterial(material).parameters) {
        // Type 7 is the texture kind of material parameter.
        if (parameter.name == baseTexture && parameter.type == 7)
            return parameter.texture;
    }
    return nullptr;
}

float GraphicsMeshInstance::GetOpacity(int pass, const Name& style)
{
    if (!IsMeshLoaded() || pass < 0 || static_cast<unsigned int>(pass) >= mesh_->GetNumFaceSets())
        return 1.0f;
    return GetSectionOpacity(mesh_->GetFaceSet(static_cast<unsigned int>(pass)).section);
}

void GraphicsMeshInstance::SetShaderParameters(GraphicsShader2& shader, int pass) const
{
    if (mesh_ == nullptr || pass < 0 || static_cast<unsigned int>(pass) >= mesh_->GetNumFaceSets())
        return;
    const InstanceParameters& names = Parameters();
    const GraphicsMesh::FaceSet& faceSet = mesh_->GetFaceSet(static_cast<unsigned int>(pass));
    // The material's values go first, so the instance values set after them win for shared names.
    mesh_->SetShaderParameters(&shader, static_cast<int>(faceSet.material));
    // Diffuse is sent halved, with the highlight in the fourth component.
    shader.SetFloat4(names.diffuseColor, 0, 0.5f * diffuse_.r, 0.5f * diffuse_.g, 0.5f * diffuse_.b, highlight_);
    shader.SetFloat(names.shadowBias, 0, shadowBias_);
    if (dissolveTexture_ != nullptr) {
        shader.SetFloat3(names.dissolveColor, 0, dissolveColour_);
        shader.SetFloat(names.dissolveValue, 0, dissolveProgress_);
        shader.SetTexture(names.dissolveTexture, 0, dissolveTexture_->GetTexture(0));
    }
    // p is 1/255 at half opacity and 1 at full opacity.
    const float o = GetSectionOpacity(faceSet.section);
    // Example: opacity 0.75 gives p of about 0.1, and opacity 0 gives 0.
    const float p = std::pow(o, std::log(1.0f / 255.0f) / std::log(0.5f));
    shader.SetFloat4(names.transparencyValue, 0, p, p, o, p);
    if (baseTexture_ != nullptr)
        shader.SetTexture(names.baseTexture, 0, baseTexture_->GetTexture(0));
    if (bumpTexture_ != nullptr)
        shader.SetTexture(names.bumpTexture, 0, bumpTexture_->GetTexture(0));
    // Static meshes, and skinned ones before their first UpdatePose, send no bone matrices.
    if (mesh_->GetNumBones() == 0 || skinning_.empty())
        return;
    // The mesh's load checks every palette entry against its bones.
    for (std::size_t k = 0; k < faceSet.palette.size(); ++k) {
        // The palette maps each shader slot k to a mesh bone; folded palettes keep each draw
        // within the device's matrix count.
        const std::uint32_t bone = faceSet.palette[k];
        assert(bone < skinning_.size());
        if (bone < skinning_.size())
            shader.SetFloat4x3(names.boneMatrix, static_cast<unsigned int>(k), skinning_[bone]);
    }
}

void GraphicsMeshInstance::RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                                      const GraphicsSceneRenderer& renderer)
{
    if (!IsMeshLoaded() || pass.shader == nullptr || pass.pass < 0 ||
        static_cast<unsigned int>(pass.pass) >= mesh_->GetNumFaceSets())
        return;
    const GraphicsMesh::FaceSet& faceSet = mesh_->GetFaceSet(static_cast<unsigned int>(pass.pass));
    // A section faded fully to zero is skipped entirely; a mesh without a vertex declaration has
    // nothing to draw with.
    if ((faceSet.section < opacities_.size() && opacities_[faceSet.section] == 0.0f) ||
        mesh_->GetVertexDeclaration() == nullptr)
        return;
    RenderDevice* device = canvas.GetRenderDevice();
    if (device == nullptr)
        return;

    // Scale goes into the axes only, so the matrix scales the object about its own origin.
    Coords scaled = objectToRegion_;
    scaled.xAxis *= scale_;
    scaled.yAxis *= scale_;
    scaled.zAxis *= scale_;
    const Mat4 objectToWorld = Mat4::FromCoords(pass.regionToScene * scaled);

    GraphicsShader2& shader = *pass.shader;
    // Matrices and parameters are set between Begin and Render, and the buffers are bound after
    // Render, before the draw.
    shader.Begin();
    shader.SetFloat4x4(Parameters().objectToWorld, 0, objectToWorld);
    // Screen matrix times world matrix carries object space straight to the screen.
    shader.SetFloat4x4(Parameters().objectToScreen, 0, renderer.GetWorldToScreenMatrix() * objectToWorld);
    SetShaderParameters(shader, pass.pass);
    shader.Render(mesh_->GetFileName().c_str());
    device->SetIndexBuffer(mesh_->GetIndexBuffer());
    device->SetVertexBuffer(0, mesh_->GetVertexBuffer(), 0, mesh_->GetStride());
    device->SetVertexDeclaration(mesh_->GetVertexDeclaration());
    MeshRenderInfo info;
    mesh_->GetMeshRenderInfo(info);
    int firstIndex = 0;
    int faceCount = 0;
    GetPassFaces(pass.pass, firstIndex, faceCount, info);
    if (faceCount > 0)
        device->DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, static_cast<unsigned int>(firstIndex),
                                     mesh_->GetNumVertices(), static_cast<unsigned int>(faceCount), 0);
    shader.End();
}

void GraphicsMeshInstance::GetPassFaces(int pass, int& firstIndex, int& faceCount, const MeshRenderInfo& info) const
{
    firstIndex = 0;
    faceCount = 0;
    if (info.faceSets == nullptr || pass < 0 || static_cast<std::size_t>(pass) >= info.faceSets->size())
        return;
    const MeshFile::FaceSet& faceSet = (*info.faceSets)[static_cast<std::size_t>(pass)];
    // Three indices per triangle: a face set starting at face 10 starts at index 30.
    firstIndex = static_cast<int>(faceSet.firstFace * 3);
    faceCount = static_cast<int>(faceSet.faceCount);
}

void GraphicsMeshInstance::LogInfo()
{
    LogMessage(LOG_INFO, "GraphicsMeshInstance:");
    if (mesh_ == nullptr)
        LogMessage(LOG_INFO, "   mesh: NULL");
    else
        mesh_->LogInfo();
    // Prints a title, then the box's origin and extents on indented lines.
    const auto logBox = [](const char* title, const Vec3& origin, const Vec3& extents) {
        LogMessage(LOG_INFO, "%s", title);
        LogMessage(LOG_INFO, "       origin: (%f, %f, %f)", origin.x, origin.y, origin.z);
        LogMessage(LOG_INFO, "       extents: (%f, %f, %f)", extents.x, extents.y, extents.z);
    };
    logBox("   object space bounding box:", objectBox_.center, objectBox_.extents);
    logBox("   region space bounding box:", regionBox_.coords.origin, regionBox_.extents);
}

} // namespace GAME
