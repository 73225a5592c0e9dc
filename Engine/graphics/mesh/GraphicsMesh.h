#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/OBBox.h"
#include "core/objects/Name.h"
#include "data/resources/Resource.h"
#include "graphics/mesh/AttachPoint.h"
#include "graphics/mesh/MeshFile.h"
#include "graphics/mesh/MeshRenderInfo.h"
#include "graphics/mesh/MeshSkeleton.h"
#include "graphics/mesh/MeshTextData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class GraphicsEngine;
class GraphicsShader2;
class GraphicsTexture;
class PhysicsMesh;
class RenderDevice;
class SkeletalPose;

// The mesh resource: a mesh file (MeshFile.h) in device buffers (vertices, faces, blended faces)
// with its skeleton, hit boxes, materials (a shader, its "T" variant and parameter values),
// physics mesh, contours, portals, sections and text data. Bone palettes longer than the device
// draws at once are folded at load. Answers where bones, attach points and hit boxes are under a
// pose, applies a material to a shader and draws the blended faces.
//
// Threads: Initialize, Destroy and PreLoadDependentResources run on the loader's thread (or the
// one that needs the data) with the resource locked. Everything else is the main thread's, on a
// loaded mesh: each query makes the mesh available first, except the creation data and skeleton
// emitter bones, which read the text data as it stands. Indexed getters do not check the index.
class GAME_API GraphicsMesh : public Resource {
public:
    using FaceSet = MeshFile::FaceSet;
    using Bone = MeshSkeleton::Bone;
    using HitBox = MeshFile::HitBox;
    using Contour = MeshFile::Contour;
    using Portal = MeshFile::Portal;
    using MIFData = MeshTextData;

    // A material value as kept: types 0 (word), 1 (word, 1 or 0), 3 and 4 (12 and 16 floats),
    // 7 (a texture), 8 to 11 (two, three, one and four floats).
    struct Parameter {
        Name name;
        std::uint32_t type = 0;
        std::uint32_t word = 0;
        float value[16] = {};
        const GraphicsTexture* texture = nullptr; // counted with the graphics engine
    };

    struct Material {
        GraphicsShader2* shader = nullptr;  // counted with the graphics engine
        GraphicsShader2* variant = nullptr; // the shader for partly faded sections; counted
        std::vector<Parameter> parameters;
    };

    GraphicsMesh(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsMesh() override;

    // Results: INIT_SUCCESS; INIT_OUT_OF_MEMORY when a device buffer cannot be made;
    // INIT_DEVICE_LOST, touching nothing; INIT_INVALID_DATA for a file that does not read.
    InitResult Initialize(const void* data, int size) override;
    // No vertices, faces or face sets; the unit box about the origin.
    void InitializeDefault() override;
    void Destroy() override;
    // Queues every material's shaders and textures, dependents included.
    void PreLoadDependentResources() override;
    void LogInfo() const override;
    // The bounding box's half extents about the object's origin.
    virtual OBBox GetOBBox() const;

    // Loaded, and then marked used with every shader and texture it needs ready.
    bool GetIsReadyToUse() const;

    unsigned int GetNumVertices() const;
    unsigned int GetNumFaces() const;
    unsigned int GetNumFaceSets() const;
    unsigned int GetNumBones() const;
    unsigned int GetNumHitBoxes() const;
    unsigned int GetNumMaterials() const;
    unsigned int GetNumContours() const;
    unsigned int GetNumPortals() const;
    unsigned int GetNumSections() const;
    unsigned int GetNumBlendedFaces() const;
    unsigned int GetNumRigidBodyDescriptions() const;
    unsigned int GetNumJointDescriptions() const;
    const FaceSet& GetFaceSet(unsigned int i) const;
    const Bone& GetBone(unsigned int i) const;
    const HitBox& GetHitBox(unsigned int i) const;
    const Material& GetMaterial(unsigned int i) const;
    const Contour& GetContour(unsigned int i) const;
    const Portal& GetPortal(unsigned int i) const;
    const std::string& GetSection(unsigned int i) const;
    const RigidBodyDescription& GetRigidBodyDescription(unsigned int i) const;
    const JointDescription& GetJointDescription(unsigned int i) const;
    const ABBox& GetBoundingBox() const;
    RenderVertexBuffer* GetVertexBuffer() const;
    RenderVertexDeclaration* GetVertexDeclaration() const;
    RenderIndexBuffer* GetIndexBuffer() const;
    // Bytes from one vertex to the next.
    unsigned int GetStride() const;
    const PhysicsMesh* GetPhysicsMesh() const;
    const MIFData* GetMIFData() const;
    Name GetRootMotionBone() const;
    bool HasRigidBodyData() const;
    void GetMeshRenderInfo(MeshRenderInfo& info) const;

    // The text data as it stands, without loading.
    unsigned int GetNumCreationData() const;
    // False when the index is past either list.
    bool GetCreationData(unsigned int i, std::string& entity, std::string& attach) const;
    unsigned int GetNumSkeletonEmitterBones() const;
    std::string GetSkeletonEmitterBone(unsigned int i) const;

    // The skeleton under a pose.
    int GetBoneIndex(const Name& name) const;
    // The bone's frame in object space; identity for a negative index or an unknown name.
    Coords GetAbsCoords(const SkeletalPose& pose, int bone) const;
    Coords GetAbsCoords(const SkeletalPose& pose, const Name& bone) const;
    // The skinning matrix of every bone into out (one per bone); nothing without bones.
    void GetAbsCoords(const SkeletalPose& pose, Coords* out) const;
    // The same, each root bone with a namesake in the other mesh following that bone under the
    // other pose.
    void GetAbsCoords(const SkeletalPose& pose, Coords* out, const GraphicsMesh* other,
                      const SkeletalPose& otherPose) const;
    // Null for a name that is no attach point.
    const AttachPoint* GetAttachPoint(const Name& name) const;
    // The attach point's frame in object space under the pose; identity for an unknown name.
    void GetAttachedCoords(const SkeletalPose& pose, const Name& name, Coords& out) const;
    // Appends every attach point's name in table order.
    void GetAllAttachedPoints(std::vector<Name>& names) const;
    // The hit box carried by its bone under the pose: unit axes, half extents scaled by how
    // much the pose stretches each axis.
    HitBox GetHitBox(unsigned int i, const SkeletalPose& pose) const;

    // Drawing.
    // Applies the material's textures and float values to the shader by name.
    void SetShaderParameters(GraphicsShader2* shader, int material) const;
    // Draws the blended faces with the shader; nothing without them.
    void RenderBlendedFaces(RenderDevice* device, GraphicsShader2* shader) const;

    static const char* GetDefaultName() { return "?DefaultMesh"; }

private:
    InitResult CreateBuffers(const MeshFile& file);
    void LoadMaterials(const std::vector<MeshFile::Material>& materials);
    void ReduceBonePalettes(const MeshFile& file);
    // The "T" variant's file name: a capital T before the last "."; empty without a ".".
    static std::string VariantName(const std::string& shader);

    GraphicsEngine* const engine_;
    RenderDevice* device_ = nullptr; // the device the buffers were made on

    unsigned int vertexCount_ = 0;
    unsigned int stride_ = 0;
    RenderVertexBuffer* vertexBuffer_ = nullptr;
    RenderVertexDeclaration* declaration_ = nullptr;
    unsigned int faceCount_ = 0;
    RenderIndexBuffer* indexBuffer_ = nullptr;
    unsigned int blendedFaceCount_ = 0;
    RenderIndexBuffer* blendedIndexBuffer_ = nullptr;

    std::vector<FaceSet> faceSets_;
    MeshSkeleton skeleton_;
    Name rootMotionBone_;
    std::vector<HitBox> hitBoxes_;
    ABBox bounds_{Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f)};
    std::vector<Material> materials_;
    std::vector<const GraphicsTexture*> textures_; // every texture the materials took
    std::unique_ptr<PhysicsMesh> physicsMesh_;
    std::vector<Contour> contours_;
    std::vector<Portal> portals_;
    std::vector<std::string> sections_;
    MeshTextData text_;
};

} // namespace GAME
