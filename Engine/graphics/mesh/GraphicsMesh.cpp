/*
 * Loads a mesh resource from file data into device buffers, along with its skeleton, hit boxes,
 * materials and other tables, and answers queries about them. Initialize parses the data and
 * creates the vertex, declaration and index buffers. It then shortens bone palettes that exceed
 * the engine's limit, moves the parsed tables in, and loads each material's shaders and textures.
 * Destroy releases all of it through the engine and the device and returns the members to an empty
 * state. Accessors call EnsureAvailable before reading, and drawing code uses SetShaderParameters
 * together with the buffers or RenderBlendedFaces.
 */
#include "graphics/mesh/GraphicsMesh.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "data/files/FileSystem.h"
#include "data/resources/ResourceLoader.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/anim/SkeletalPose.h"
#include "graphics/mesh/BonePaletteReducer.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "graphics/shaders/GraphicsShader2.h"

#include <cstring>

namespace GAME {

namespace {

// Parameter type code for a texture parameter: LoadMaterials loads its texture and
// SetShaderParameters binds it.
constexpr std::uint32_t kTextureParameter = 7;

// Null when no engine exists. In that case the mesh loads with no shaders, textures or palette
// reduction, and with no device it also gets no buffers.
GraphicsEngine* EngineGraphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// Holds a device buffer locked for the scope.
template <class Buffer>
class BufferLock {
public:
    // memory is whatever Lock returned; a lock that returned null is never unlocked.
    BufferLock(Buffer* buffer, void* memory) : buffer_(buffer), memory_(memory) {}
    ~BufferLock()
    {
        if (memory_ != nullptr)
            buffer_->Unlock();
    }
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;
    void* Get() const { return memory_; }

private:
    Buffer* buffer_;
    void* memory_;
};

// Locks the whole buffer from offset 0. The braced return builds the lock in place, which it must
// do because its copy constructor is deleted.
BufferLock<RenderVertexBuffer> LockVertices(RenderVertexBuffer* buffer)
{
    return {buffer, buffer->Lock(0, buffer->GetSize(), 0)};
}

BufferLock<RenderIndexBuffer> LockIndices(RenderIndexBuffer* buffer)
{
    return {buffer, buffer->Lock()};
}

// A device index buffer holding a copy of the file's 16-bit indices; null when it cannot be made.
RenderIndexBuffer* CreateIndexBuffer(RenderDevice& device, std::span<const std::uint8_t> indices, unsigned int count)
{
    // Makes room for count 16-bit indices. If the buffer cannot be locked or holds fewer indices
    // than asked, it is destroyed and null is returned, which the caller reports as out of memory.
    // indices must hold at least count * 2 bytes.
    RenderIndexBuffer* buffer = device.CreateIndexBuffer(count, 2);
    if (buffer == nullptr)
        return nullptr;
    const BufferLock<RenderIndexBuffer> lock = LockIndices(buffer);
    if (lock.Get() == nullptr || buffer->GetCount() < count) {
        device.DestroyIndexBuffer(buffer);
        return nullptr;
    }
    std::memcpy(lock.Get(), indices.data(), std::size_t(count) * 2);
    return buffer;
}

} // namespace

GraphicsMesh::GraphicsMesh(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName), engine_(EngineGraphics())
{
    // Starts with one empty section, the same state Destroy restores.
    sections_.emplace_back();
}

GraphicsMesh::~GraphicsMesh()
{
    Destroy();
}

// --- Loading ---

Resource::InitResult GraphicsMesh::Initialize(const void* data, int size)
{
    // A lost device stops the load before anything is released, so the current contents are kept.
    RenderDevice* device = engine_ != nullptr ? engine_->GetRenderDevice() : nullptr;
    if (device != nullptr && device->DeviceLost())
        return INIT_DEVICE_LOST;
    // Releases what an earlier load made before the new data replaces it.
    Destroy();

    MeshFile file;
    // Logs the reader's error text when it gives one; otherwise the data is reported as empty.
    if (data == nullptr || size <= 0 || !file.Read(data, static_cast<std::size_t>(size), GetFileName())) {
        LogCategoryMessage(LOG_ERROR, gLogGraphics, "Mesh '%s' cannot be loaded: %s", GetFileName().c_str(),
                           file.GetError().empty() ? "it is empty" : file.GetError().c_str());
        Destroy();
        return INIT_INVALID_DATA;
    }

    // Set before any buffer is made, so that Destroy can free partly made buffers through it when
    // CreateBuffers fails part way.
    device_ = device;
    const InitResult buffers = CreateBuffers(file);
    if (buffers != INIT_SUCCESS) {
        Destroy();
        return buffers;
    }

    // faceSets_ must be moved in before ReduceBonePalettes, which rewrites these palettes. The
    // skeleton is moved only afterwards, because the reduction reads it from file.
    faceSets_ = std::move(file.faceSets);
    ReduceBonePalettes(file);
    skeleton_ = std::move(file.skeleton);
    rootMotionBone_ = skeleton_.GetRootBone();
    hitBoxes_ = std::move(file.hitBoxes);
    bounds_ = file.bounds;
    physicsMesh_ = std::move(file.physicsMesh);
    contours_ = std::move(file.contours);
    portals_ = std::move(file.portals);
    sections_ = std::move(file.sections);
    text_ = std::move(file.text);
    LoadMaterials(file.materials);
    return INIT_SUCCESS;
}

Resource::InitResult GraphicsMesh::CreateBuffers(const MeshFile& file)
{
    // The counts are recorded even without a device, so such a mesh still reports its sizes but
    // has no buffers.
    vertexCount_ = file.vertexCount;
    stride_ = file.stride;
    faceCount_ = file.faceCount;
    blendedFaceCount_ = file.blendedFaceCount;
    if (device_ == nullptr)
        return INIT_SUCCESS;

    if (file.hasVertices && !file.vertexData.empty()) {
        const auto bytes = static_cast<unsigned int>(file.vertexData.size());
        vertexBuffer_ = device_->CreateVertexBuffer(RENDER_USAGE_STATIC, bytes);
        if (vertexBuffer_ == nullptr)
            return INIT_OUT_OF_MEMORY;
        {
            // The lock ends at the closing brace, so the buffer is unlocked before the declaration
            // is made. If the lock fails, the buffer stays in vertexBuffer_ for the caller's
            // Destroy to free.
            const BufferLock<RenderVertexBuffer> lock = LockVertices(vertexBuffer_);
            if (lock.Get() == nullptr || vertexBuffer_->GetSize() < bytes)
                return INIT_OUT_OF_MEMORY;
            std::memcpy(lock.Get(), file.vertexData.data(), bytes);
        }
        declaration_ = device_->CreateVertexDeclaration(file.elements.data(), static_cast<int>(file.elements.size()));
        if (declaration_ == nullptr)
            return INIT_OUT_OF_MEMORY;
    }
    if (file.hasFaces && faceCount_ > 0) {
        // Three indices per face, copied from the file's 16-bit index data.
        indexBuffer_ = CreateIndexBuffer(*device_, file.indexData, faceCount_ * 3);
        if (indexBuffer_ == nullptr)
            return INIT_OUT_OF_MEMORY;
    }
    // Blended faces get their own index buffer into the same vertices, and it is made whether or
    // not the main faces exist.
    if (blendedFaceCount_ > 0) {
        blendedIndexBuffer_ = CreateIndexBuffer(*device_, file.blendedIndexData, blendedFaceCount_ * 3);
        if (blendedIndexBuffer_ == nullptr)
            return INIT_OUT_OF_MEMORY;
    }
    return INIT_SUCCESS;
}

void GraphicsMesh::ReduceBonePalettes(const MeshFile& file)
{
    // The reduction needs the vertex and index buffers and a vertex format that has both bone
    // indices and weights within the stride. Reduce itself also checks that all four index bytes
    // fit. If anything is missing, the palettes stay as the file gave them.
    if (engine_ == nullptr || vertexBuffer_ == nullptr || indexBuffer_ == nullptr || !file.boneIndexOffset ||
        !file.boneWeightOffset || *file.boneIndexOffset >= stride_ || *file.boneWeightOffset >= stride_)
        return;
    const auto limit = static_cast<std::size_t>(engine_->GetMaxNumBones());
    std::vector<BonePaletteReducer::FaceSet> longPalettes;
    // Only face sets over the limit are passed, each by a pointer into faceSets_, so their
    // palettes change in place.
    for (FaceSet& faceSet : faceSets_) {
        if (faceSet.palette.size() > limit)
            longPalettes.push_back({&faceSet.palette, faceSet.firstFace, faceSet.faceCount});
    }
    if (longPalettes.empty())
        return;

    // Both buffers stay locked for the whole rewrite. On any return the locks release in reverse
    // order, the index buffer first, and an early return after the vertex lock still unlocks it.
    const BufferLock<RenderVertexBuffer> vertices = LockVertices(vertexBuffer_);
    if (vertices.Get() == nullptr)
        return;
    const BufferLock<RenderIndexBuffer> indices = LockIndices(indexBuffer_);
    if (indices.Get() == nullptr)
        return;
    // The vertex span is sized in bytes and the index span in indices, as Reduce expects.
    BonePaletteReducer::Reduce(longPalettes, file.skeleton,
                               {static_cast<std::uint8_t*>(vertices.Get()), vertexBuffer_->GetSize()}, stride_,
                               *file.boneIndexOffset,
                               {static_cast<const std::uint16_t*>(indices.Get()), indexBuffer_->GetCount()}, limit);
}

std::string GraphicsMesh::VariantName(const std::string& shader)
{
    // Inserts "T" before the last dot, so "skin.fx" gives "skinT.fx". A name with no dot has no
    // variant and yields an empty string.
    const std::size_t dot = shader.rfind('.');
    if (dot == std::string::npos)
        return {};
    return shader.substr(0, dot) + "T" + shader.substr(dot);
}

void GraphicsMesh::LoadMaterials(const std::vector<MeshFile::Material>& materials)
{
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    materials_.reserve(materials.size());
    for (const MeshFile::Material& from : materials) {
        // A material entry is added for every file material, even with no engine or shader, so
        // material indices match the file's.
        Material& material = materials_.emplace_back();
        if (engine_ != nullptr && !from.shader.empty()) {
            // Each material holds two shader references: the variant file when it exists,
            // otherwise a second load of the same shader. Destroy unloads each non-null one,
            // matching the two loads.
            material.shader = engine_->LoadShader2(from.shader);
            const std::string variant = VariantName(from.shader);
            const bool hasVariant = !variant.empty() && files != nullptr && files->DoesFileExist(variant);
            material.variant = engine_->LoadShader2(hasVariant ? variant : from.shader);
        }
        // A texture is worth loading only when one of the two shaders takes it.
        const auto declared = [&](const Name& name) {
            for (GraphicsShader2* shader : {material.shader, material.variant}) {
                if (shader == nullptr)
                    continue;
                // Called before HasParameter so that the shader's parameters can be queried.
                shader->EnsureAvailable();
                if (shader->HasParameter(name))
                    return true;
            }
            return false;
        };
        // Parameters are copied field by field. Non-texture parameters are always kept; a texture
        // parameter is kept only when one of the shaders takes it and its texture loads.
        for (const MeshFile::Parameter& parameter : from.parameters) {
            Parameter kept;
            kept.name = parameter.name;
            kept.type = parameter.type;
            kept.word = parameter.word;
            std::memcpy(kept.value, parameter.value, sizeof(kept.value));
            if (parameter.type == kTextureParameter) {
                if (engine_ == nullptr || !declared(parameter.name))
                    continue;
                kept.texture = engine_->LoadTexture(parameter.texture);
                if (kept.texture == nullptr)
                    continue;
                // textures_ gets one entry per loaded texture parameter, for Destroy, preloading
                // and readiness checks.
                textures_.push_back(kept.texture);
            }
            material.parameters.push_back(kept);
        }
    }
}

void GraphicsMesh::InitializeDefault()
{
    // Falls back to the empty mesh that Destroy leaves.
    Destroy();
}

void GraphicsMesh::Destroy()
{
    // Shaders and textures go back to the engine, which is the only place LoadMaterials loads them
    // from; without an engine none were loaded.
    if (engine_ != nullptr) {
        for (const GraphicsTexture* texture : textures_)
            engine_->UnloadTexture(texture);
        for (const Material& material : materials_) {
            if (material.shader != nullptr)
                engine_->UnloadShader2(material.shader);
            if (material.variant != nullptr)
                engine_->UnloadShader2(material.variant);
        }
    }
    textures_.clear();
    materials_.clear();
    // Buffers are freed through the device Initialize stored. The pointers are nulled afterwards,
    // so calling Destroy again releases nothing more.
    if (device_ != nullptr) {
        if (vertexBuffer_ != nullptr)
            device_->DestroyVertexBuffer(vertexBuffer_);
        if (declaration_ != nullptr)
            device_->DestroyVertexDeclaration(declaration_);
        if (indexBuffer_ != nullptr)
            device_->DestroyIndexBuffer(indexBuffer_);
        if (blendedIndexBuffer_ != nullptr)
            device_->DestroyIndexBuffer(blendedIndexBuffer_);
    }
    vertexBuffer_ = nullptr;
    declaration_ = nullptr;
    indexBuffer_ = nullptr;
    blendedIndexBuffer_ = nullptr;
    device_ = nullptr;
    vertexCount_ = faceCount_ = blendedFaceCount_ = stride_ = 0;
    physicsMesh_.reset();
    faceSets_.clear();
    skeleton_.Clear();
    rootMotionBone_ = Name();
    hitBoxes_.clear();
    contours_.clear();
    portals_.clear();
    // Back to one empty section, as the constructor sets up, and a fixed default box.
    sections_.assign(1, std::string());
    bounds_ = ABBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f));
    text_.Clear();
}

void GraphicsMesh::PreLoadDependentResources()
{
    // Queues every texture and every shader the materials hold, variants included, at high
    // priority. Does nothing without a resource loader.
    ResourceLoader* loader = GetResourceLoader();
    if (loader == nullptr)
        return;
    for (const GraphicsTexture* texture : textures_)
        loader->EnqueueResource(texture, RESOURCE_PRIORITY_HIGH, true);
    for (const Material& material : materials_) {
        if (material.shader != nullptr)
            loader->EnqueueResource(material.shader, RESOURCE_PRIORITY_HIGH, true);
        if (material.variant != nullptr)
            loader->EnqueueResource(material.variant, RESOURCE_PRIORITY_HIGH, true);
    }
}

bool GraphicsMesh::GetIsReadyToUse() const
{
    // A mesh that is not loaded yet is not marked as used.
    if (GetLoadedState() != LOADED)
        return false;
    MarkAsUsed();
    // Reports ready only once every shader, variant and texture the materials bind is ready as
    // well.
    for (const Material& material : materials_) {
        if ((material.shader != nullptr && !material.shader->GetIsReadyToUse()) ||
            (material.variant != nullptr && !material.variant->GetIsReadyToUse()))
            return false;
    }
    for (const GraphicsTexture* texture : textures_) {
        if (!texture->GetIsReadyToUse())
            return false;
    }
    return true;
}

void GraphicsMesh::LogInfo() const
{
    // What is there now: listing the resources must not load them.
    Resource::LogInfo();
    LogMessage(LOG_INFO, "   numVerts: %u", vertexCount_);
    LogMessage(LOG_INFO, "   numFaces: %u", faceCount_);
    LogMessage(LOG_INFO, "   numFaceSets: %u", static_cast<unsigned int>(faceSets_.size()));
    LogMessage(LOG_INFO, "   numBlendedFaces: %u", blendedFaceCount_);
    LogMessage(LOG_INFO, "   bounds origin: (%f, %f, %f)", bounds_.center.x, bounds_.center.y, bounds_.center.z);
    LogMessage(LOG_INFO, "   bounds extents: (%f, %f, %f)", bounds_.extents.x, bounds_.extents.y, bounds_.extents.z);
    LogMessage(LOG_INFO, "   vertexBuffer: %p", static_cast<const void*>(vertexBuffer_));
    LogMessage(LOG_INFO, "   indexBuffer: %p", static_cast<const void*>(indexBuffer_));
    LogMessage(LOG_INFO, "   physicsMesh: %p", static_cast<const void*>(physicsMesh_.get()));
}

OBBox GraphicsMesh::GetOBBox() const
{
    EnsureAvailable();
    // A box with the bounds' extents in an identity frame.
    return {bounds_.extents, Coords()};
}

// --- Plain accessors ---

unsigned int GraphicsMesh::GetNumVertices() const
{
    EnsureAvailable();
    return vertexCount_;
}

unsigned int GraphicsMesh::GetNumFaces() const
{
    EnsureAvailable();
    return faceCount_;
}

unsigned int GraphicsMesh::GetNumFaceSets() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(faceSets_.size());
}

unsigned int GraphicsMesh::GetNumBones() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(skeleton_.GetNumBones());
}

unsigned int GraphicsMesh::GetNumHitBoxes() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(hitBoxes_.size());
}

unsigned int GraphicsMesh::GetNumMaterials() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(materials_.size());
}

unsigned int GraphicsMesh::GetNumContours() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(contours_.size());
}

unsigned int GraphicsMesh::GetNumPortals() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(portals_.size());
}

unsigned int GraphicsMesh::GetNumSections() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(sections_.size());
}

unsigned int GraphicsMesh::GetNumBlendedFaces() const
{
    EnsureAvailable();
    return blendedFaceCount_;
}


unsigned int GraphicsMesh::GetNumRigidBodyDescriptions() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(text_.GetRigidBodyDescriptions().size());
}

unsigned int GraphicsMesh::GetNumJointDescriptions() const
{
    EnsureAvailable();
    return static_cast<unsigned int>(text_.GetJointDescriptions().size());
}

const GraphicsMesh::FaceSet& GraphicsMesh::GetFaceSet(unsigned int i) const
{
    EnsureAvailable();
    // The index getters do not check i; callers must keep it below the matching GetNum count.
    return faceSets_[i];
}

const GraphicsMesh::Bone& GraphicsMesh::GetBone(unsigned int i) const
{
    EnsureAvailable();
    return skeleton_.GetBone(i);
}

const GraphicsMesh::HitBox& GraphicsMesh::GetHitBox(unsigned int i) const
{
    EnsureAvailable();
    return hitBoxes_[i];
}

const GraphicsMesh::Material& GraphicsMesh::GetMaterial(unsigned int i) const
{
    EnsureAvailable();
    return materials_[i];
}

const GraphicsMesh::Contour& GraphicsMesh::GetContour(unsigned int i) const
{
    EnsureAvailable();
    return contours_[i];
}

const GraphicsMesh::Portal& GraphicsMesh::GetPortal(unsigned int i) const
{
    EnsureAvailable();
    return portals_[i];
}

const std::string& GraphicsMesh::GetSection(unsigned int i) const
{
    EnsureAvailable();
    return sections_[i];
}


const RigidBodyDescription& GraphicsMesh::GetRigidBodyDescription(unsigned int i) const
{
    EnsureAvailable();
    return text_.GetRigidBodyDescriptions()[i];
}

const JointDescription& GraphicsMesh::GetJointDescription(unsigned int i) const
{
    EnsureAvailable();
    return text_.GetJointDescriptions()[i];
}

const ABBox& GraphicsMesh::GetBoundingBox() const
{
    EnsureAvailable();
    return bounds_;
}

RenderVertexBuffer* GraphicsMesh::GetVertexBuffer() const
{
    EnsureAvailable();
    return vertexBuffer_;
}

RenderVertexDeclaration* GraphicsMesh::GetVertexDeclaration() const
{
    EnsureAvailable();
    return declaration_;
}

RenderIndexBuffer* GraphicsMesh::GetIndexBuffer() const
{
    EnsureAvailable();
    return indexBuffer_;
}

unsigned int GraphicsMesh::GetStride() const
{
    EnsureAvailable();
    return stride_;
}

const PhysicsMesh* GraphicsMesh::GetPhysicsMesh() const
{
    EnsureAvailable();
    return physicsMesh_.get();
}

const GraphicsMesh::MIFData* GraphicsMesh::GetMIFData() const
{
    EnsureAvailable();
    return &text_;
}

Name GraphicsMesh::GetRootMotionBone() const
{
    EnsureAvailable();
    return rootMotionBone_;
}

bool GraphicsMesh::HasRigidBodyData() const
{
    EnsureAvailable();
    return !text_.GetRigidBodyDescriptions().empty();
}


void GraphicsMesh::GetMeshRenderInfo(MeshRenderInfo& info) const
{
    EnsureAvailable();
    info.numFaces = faceCount_;
    info.numVertices = vertexCount_;
    info.numBones = static_cast<unsigned int>(skeleton_.GetNumBones());
    info.vertexBuffer = vertexBuffer_;
    info.vertexDeclaration = declaration_;
    info.indexBuffer = indexBuffer_;
    info.faceSets = &faceSets_;
    info.vertexStride = stride_;
}

unsigned int GraphicsMesh::GetNumCreationData() const
{
    // This getter and the next three read text_ as it stands, without calling EnsureAvailable.
    return static_cast<unsigned int>(text_.GetNumCreationData());
}

bool GraphicsMesh::GetCreationData(unsigned int i, std::string& entity, std::string& attach) const
{
    return text_.GetCreationData(i, entity, attach);
}

unsigned int GraphicsMesh::GetNumSkeletonEmitterBones() const
{
    return static_cast<unsigned int>(text_.GetSkeletonEmitterBones().size());
}

std::string GraphicsMesh::GetSkeletonEmitterBone(unsigned int i) const
{
    return text_.GetSkeletonEmitterBones()[i];
}

// --- The skeleton under a pose ---

int GraphicsMesh::GetBoneIndex(const Name& name) const
{
    EnsureAvailable();
    return skeleton_.GetBoneIndex(name);
}

Coords GraphicsMesh::GetAbsCoords(const SkeletalPose& pose, int bone) const
{
    EnsureAvailable();
    return skeleton_.GetAbsCoords(pose, bone);
}

Coords GraphicsMesh::GetAbsCoords(const SkeletalPose& pose, const Name& bone) const
{
    EnsureAvailable();
    // Finds the bone by name, then gives its absolute coords under pose.
    return skeleton_.GetAbsCoords(pose, skeleton_.GetBoneIndex(bone));
}

void GraphicsMesh::GetAbsCoords(const SkeletalPose& pose, Coords* out) const
{
    EnsureAvailable();
    // Fills out with the skinning matrices for pose.
    skeleton_.GetSkinningMatrices(pose, out);
}

void GraphicsMesh::GetAbsCoords(const SkeletalPose& pose, Coords* out, const GraphicsMesh* other,
                                const SkeletalPose& otherPose) const
{
    EnsureAvailable();
    if (other == nullptr) {
        skeleton_.GetSkinningMatrices(pose, out);
        return;
    }
    // When another mesh is given, its data is made available too, and its skeleton and pose are
    // passed along when the matrices are made.
    other->EnsureAvailable();
    skeleton_.GetSkinningMatrices(pose, out, &other->skeleton_, &otherPose);
}

const AttachPoint* GraphicsMesh::GetAttachPoint(const Name& name) const
{
    EnsureAvailable();
    return text_.FindAttachPoint(name);
}

void GraphicsMesh::GetAttachedCoords(const SkeletalPose& pose, const Name& name, Coords& out) const
{
    EnsureAvailable();
    const AttachPoint* point = text_.FindAttachPoint(name);
    // An unknown attach point yields the identity frame.
    if (point == nullptr) {
        out = Coords();
        return;
    }
    // The point's frame is relative to its parent bone, so it is carried through that bone's
    // absolute coords under pose.
    out = skeleton_.GetAbsCoords(pose, skeleton_.GetBoneIndex(point->parent)) * point->coords;
}

void GraphicsMesh::GetAllAttachedPoints(std::vector<Name>& names) const
{
    EnsureAvailable();
    const NameHashTable<AttachPoint>& points = text_.GetAttachPoints();
    // Appends to names without clearing it, giving the key of every attach point in the table's
    // slot order.
    for (int slot = points.Begin(); slot != NameHashTable<AttachPoint>::kEnd; slot = points.Next(slot))
        names.push_back(points.GetSlot(slot).key);
}

GraphicsMesh::HitBox GraphicsMesh::GetHitBox(unsigned int i, const SkeletalPose& pose) const
{
    EnsureAvailable();
    HitBox box = hitBoxes_[i];
    // A box with no bone is returned as stored.
    if (box.bone < 0)
        return box;
    box.coords = skeleton_.GetAbsCoords(pose, box.bone) * box.coords;
    Vec3* axes[3] = {&box.coords.xAxis, &box.coords.yAxis, &box.coords.zAxis};
    // The bone's coords may scale the box's axes, so each axis is made unit length and its extent
    // absorbs the scale. Example: an axis of length 2 with extent 0.5 becomes a unit axis with
    // extent 1. A zero-length axis stays zero, and its extent becomes 0.
    for (int axis = 0; axis < 3; ++axis) {
        const float length = axes[axis]->Length();
        if (length > 0.0f)
            *axes[axis] = *axes[axis] * (1.0f / length);
        box.extents[axis] *= length;
    }
    return box;
}

// --- Drawing ---

void GraphicsMesh::SetShaderParameters(GraphicsShader2* shader, int material) const
{
    EnsureAvailable();
    // A null shader, or a material index outside materials_, sets nothing.
    if (shader == nullptr || material < 0 || static_cast<std::size_t>(material) >= materials_.size())
        return;
    for (const Parameter& parameter : materials_[material].parameters) {
        const float* v = parameter.value;
        switch (parameter.type) {
        case kTextureParameter:
            // Binds the device texture behind the loaded texture, or null when the parameter has
            // none.
            shader->SetTexture(parameter.name, 0,
                               parameter.texture != nullptr ? parameter.texture->GetTexture() : nullptr);
            break;
        // Types 8, 9, 10 and 11 set two, three, one and four floats from value; any other type is
        // ignored.
        case 8:
            shader->SetFloat2(parameter.name, 0, v[0], v[1]);
            break;
        case 9:
            shader->SetFloat3(parameter.name, 0, v[0], v[1], v[2]);
            break;
        case 10:
            shader->SetFloat(parameter.name, 0, v[0]);
            break;
        case 11:
            shader->SetFloat4(parameter.name, 0, v[0], v[1], v[2], v[3]);
            break;
        default:
            break;
        }
    }
}

void GraphicsMesh::RenderBlendedFaces(RenderDevice* device, GraphicsShader2* shader) const
{
    EnsureAvailable();
    // Draws nothing unless the vertex buffer, declaration and blended index buffer all exist and
    // there is at least one blended face.
    if (device == nullptr || vertexBuffer_ == nullptr || declaration_ == nullptr || blendedIndexBuffer_ == nullptr ||
        blendedFaceCount_ == 0)
        return;
    device->SetIndexBuffer(blendedIndexBuffer_);
    device->SetVertexBuffer(0, vertexBuffer_, 0, stride_);
    device->SetVertexDeclaration(declaration_);
    // With no shader given, the draw below still happens with the state already set.
    if (shader != nullptr)
        shader->Render(GetFileName().c_str());
    // One triangle list over all the vertices: blendedFaceCount_ triangles starting at index 0.
    device->DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, vertexCount_, blendedFaceCount_, 0);
}

} // namespace GAME
