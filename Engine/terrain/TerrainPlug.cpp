/*
 * A plug stores a triangle list and reads and writes it together with its layer indices. It checks
 * a read record for defects and derives its bounding box and outline from the triangles. It
 * answers ray and box queries triangle by triangle. Each corner is its own vertex, so SetTriangles
 * keeps numVertices_ at three per triangle, and CreateBuffers fills a static vertex buffer plus a
 * sequential 16-bit index buffer that DrawLayerGeometry draws as one list. Device resets call
 * DestroyBuffers and then CreateBuffers.
 */
#include "terrain/TerrainPlug.h"

#include "core/Engine.h"
#include "core/collision/ClipTriangleToOBBox.h"
#include "core/math/Geometry.h"
#include "core/math/MathUtil.h"
#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderIndexBuffer.h"
#include "graphics/device/RenderVertexBuffer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/TerrainBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace GAME {

// Its parent is TerrainObject's class info, so IsA with TerrainObject holds for plugs.
RTTI_ClassInfo TerrainPlug::classInfo("TerrainPlug", &TerrainObject::classInfo, nullptr);

namespace {

// Contacts one triangle may give a collision box.
constexpr int kScratchContacts = 8;
// The buffer stride: six floats of four bytes each per vertex.
constexpr unsigned int kVertexBytes = 24;

RenderDevice* Device()
{
    // Null when there is no engine or no graphics engine, and every device step then does nothing.
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

// Reads in file order; WriteVertex writes the same order, so a written record reads back
// unchanged.
void ReadVertex(BinaryReader& reader, TerrainPlug::Vertex& v)
{
    v.x = reader.ReadFloat();
    v.z = reader.ReadFloat();
    v.height = reader.ReadFloat();
    v.nx = reader.ReadFloat();
    v.ny = reader.ReadFloat();
    v.nz = reader.ReadFloat();
}

void WriteVertex(BinaryWriter& writer, const TerrainPlug::Vertex& v)
{
    writer.WriteFloat(v.x);
    writer.WriteFloat(v.z);
    writer.WriteFloat(v.height);
    writer.WriteFloat(v.nx);
    writer.WriteFloat(v.ny);
    writer.WriteFloat(v.nz);
}

bool IsFinite(const TerrainPlug::Vertex& v)
{
    return std::isfinite(v.x) && std::isfinite(v.z) && std::isfinite(v.height) && std::isfinite(v.nx) &&
           std::isfinite(v.ny) && std::isfinite(v.nz);
}

// Vertices compare by their bits, as the file has them.
auto Key(const TerrainPlug::Vertex& v)
{
    // Uses bit patterns, so 0.0 and -0.0 count as different and a NaN still orders; the tuple
    // gives sort and binary_search a total order.
    const auto bits = [](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof(u));
        return u;
    };
    return std::make_tuple(bits(v.x), bits(v.z), bits(v.height), bits(v.nx), bits(v.ny), bits(v.nz));
}

} // namespace

TerrainPlug::~TerrainPlug()
{
    DestroyBuffers();
}

bool TerrainPlug::Read(BinaryReader& reader)
{
    const std::uint32_t numTriangles = reader.ReadUInt32();
    // The 4 counts the layer count that follows the triangles. Ten triangles need 724 bytes left.
    // The product is taken in 64 bits, so a huge count cannot wrap to a small one.
    if (reader.HasFailed() || std::uint64_t(numTriangles) * kTriangleBytes + 4 > reader.GetRemaining())
        return false;
    std::vector<Triangle> triangles(numTriangles);
    for (Triangle& triangle : triangles) {
        for (Vertex& corner : triangle.corners)
            ReadVertex(reader, corner);
    }
    const std::uint32_t numLayers = reader.ReadUInt32();
    // Four bytes per layer index, checked before the vector is sized.
    if (reader.HasFailed() || std::uint64_t(numLayers) * 4 > reader.GetRemaining())
        return false;
    std::vector<unsigned int> layers(numLayers);
    for (unsigned int& layer : layers)
        layer = reader.ReadUInt32();
    if (reader.HasFailed())
        return false;
    // Members change only here, after every read succeeded, so a failed read leaves the plug as it
    // was.
    SetTriangles(std::move(triangles));
    layers_ = std::move(layers);
    return true;
}

void TerrainPlug::Write(BinaryWriter& writer) const
{
    writer.WriteUInt32(std::uint32_t(triangles_.size()));
    for (const Triangle& triangle : triangles_) {
        for (const Vertex& corner : triangle.corners)
            WriteVertex(writer, corner);
    }
    writer.WriteUInt32(std::uint32_t(layers_.size()));
    for (unsigned int layer : layers_)
        writer.WriteUInt32(layer);
}

const char* TerrainPlug::GetDefect(unsigned int numLayers) const
{
    // 21845 triangles give 65535 vertices and pass; 21846 give 65538 and are refused, since
    // sequential indices would pass 65535.
    if (3 * std::uint64_t(triangles_.size()) > kMaxVertices)
        return "it has more vertices than 16-bit indices reach";
    if (std::any_of(layers_.begin(), layers_.end(), [numLayers](unsigned int layer) { return layer >= numLayers; }))
        return "it names a layer the terrain does not have";
    for (const Triangle& triangle : triangles_) {
        for (const Vertex& corner : triangle.corners) {
            if (!IsFinite(corner))
                return "it has a value that is not finite";
        }
    }
    return nullptr;
}

void TerrainPlug::SetTriangles(std::vector<Triangle> triangles)
{
    triangles_ = std::move(triangles);
    numTriangles_ = unsigned(triangles_.size());
    // Corners are not shared between triangles, which is why the index buffer can simply count up.
    numVertices_ = 3 * numTriangles_;
}

void TerrainPlug::UpdateBoundingBox()
{
    if (triangles_.empty()) {
        SetBoundingBox(ABBox());
        return;
    }
    Vec3 low(Infinity, Infinity, Infinity);
    Vec3 high(-Infinity, -Infinity, -Infinity);
    for (const Triangle& triangle : triangles_) {
        for (const Vertex& corner : triangle.corners) {
            const Vec3 p = corner.GetPosition();
            low = Vec3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = Vec3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
    }
    // ABBox takes a centre and half-extents: x from 2 to 6 gives centre 4, extent 2.
    SetBoundingBox(ABBox((low + high) * 0.5f, (high - low) * 0.5f));
}

void TerrainPlug::CreateBuffers()
{
    RenderDevice* device = Device();
    // Already having a vertex buffer makes this a no-op, so a second call keeps the existing
    // buffers.
    if (device == nullptr || vertexBuffer_ != nullptr || triangles_.empty() || numVertices_ > kMaxVertices)
        return;
    const VertexElement elements[2] = {{0, 0, 2}, {0, 1, 2}};
    vertexDeclaration_ = device->CreateVertexDeclaration(elements, 2);
    vertexBuffer_ = device->CreateVertexBuffer(RENDER_USAGE_STATIC, numVertices_ * kVertexBytes);
    indexBuffer_ = device->CreateIndexBuffer(numVertices_, 2);
    if (vertexBuffer_ == nullptr || indexBuffer_ == nullptr) {
        LogMessage(LOG_ERROR, "Couldn't create terrain plug buffers");
        // Releases whichever of the declaration and buffers was made, so a later call can try
        // again.
        DestroyBuffers();
        return;
    }
    if (auto* out = static_cast<float*>(vertexBuffer_->Lock(0, numVertices_ * kVertexBytes, RENDER_LOCK_NONE))) {
        for (const Triangle& triangle : triangles_) {
            for (const Vertex& v : triangle.corners) {
                // Written as x, height, z, so the position lands in Vec3 order rather than the
                // file's x, z, height.
                const float values[6] = {v.x, v.height, v.z, v.nx, v.ny, v.nz};
                std::memcpy(out, values, sizeof(values));
                out += 6;
            }
        }
        vertexBuffer_->Unlock();
    }
    if (std::uint16_t* indices = indexBuffer_->Lock()) {
        for (unsigned int i = 0; i < numVertices_; ++i)
            indices[i] = std::uint16_t(i);
        indexBuffer_->Unlock();
    }
}

void TerrainPlug::DestroyBuffers()
{
    RenderDevice* device = Device();
    if (device != nullptr) {
        if (vertexBuffer_ != nullptr)
            device->DestroyVertexBuffer(vertexBuffer_);
        if (indexBuffer_ != nullptr)
            device->DestroyIndexBuffer(indexBuffer_);
        if (vertexDeclaration_ != nullptr)
            device->DestroyVertexDeclaration(vertexDeclaration_);
    }
    // Pointers are cleared even without a device, so CreateBuffers will build anew afterwards.
    vertexBuffer_ = nullptr;
    indexBuffer_ = nullptr;
    vertexDeclaration_ = nullptr;
}

void TerrainPlug::BuildOutline()
{
    outline_.clear();
    // Every directed edge, sorted, so that each edge's reverse is found by a binary search.
    using EdgeKey = std::pair<decltype(Key(Vertex())), decltype(Key(Vertex()))>;
    std::vector<EdgeKey> edges;
    edges.reserve(triangles_.size() * 3);
    for (const Triangle& triangle : triangles_) {
        for (int k = 0; k < 3; ++k)
            edges.emplace_back(Key(triangle.corners[k]), Key(triangle.corners[(k + 1) % 3]));
    }
    std::sort(edges.begin(), edges.end());
    for (const Triangle& triangle : triangles_) {
        for (int k = 0; k < 3; ++k) {
            const Vertex& a = triangle.corners[k];
            const Vertex& b = triangle.corners[(k + 1) % 3];
            // An edge is interior when some triangle holds its reverse. For triangles (A,B,C) and
            // (C,B,D), B→C and C→B cancel and the other four edges form the outline. Matching is
            // by all six values, normals included.
            if (!std::binary_search(edges.begin(), edges.end(), EdgeKey(Key(b), Key(a))))
                outline_.push_back({a, b});
        }
    }
}

void TerrainPlug::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    hit.distance = Infinity;
    for (const Triangle& triangle : triangles_) {
        Vec3 point;
        const float distance =
            IntersectRayTriangle(ray.origin, ray.direction, triangle.corners[2].GetPosition(),
                                 triangle.corners[1].GetPosition(), triangle.corners[0].GetPosition(), point);
        // The nearest hit over all triangles wins; the point is filled only when some distance is
        // finite.
        if (distance < hit.distance)
            hit.distance = distance;
    }
    if (hit.distance < Infinity)
        hit.point = ray.GetPoint(hit.distance);
}

void TerrainPlug::AddToScene(GraphicsSceneRenderer& scene, TerrainBase* terrain)
{
    if (terrain != nullptr)
        scene.AddRenderable(this, terrain->GetRegion());
}

void TerrainPlug::FindCollisions(const TerrainBase* terrain, std::vector<CollisionBox>& boxes,
                                 PhysicsSurface surface) const
{
    for (CollisionBox& box : boxes) {
        // The box's axis-aligned bounds are tested against the plug's box first, so boxes nowhere
        // near skip the per-triangle clipping.
        if (!ABBox::FromOBBox(box.box).Intersects(GetBoundingBox()))
            continue;
        for (const Triangle& triangle : triangles_) {
            CollisionContact found[kScratchContacts];
            const int added = ClipTriangleToOBBox(triangle.corners[0].GetPosition(), triangle.corners[1].GetPosition(),
                                                  triangle.corners[2].GetPosition(), box.box, found, kScratchContacts);
            for (int i = 0; i < added; ++i) {
                // Contacts with the plug name no entity.
                found[i].entity = nullptr;
                box.AddContact(found[i]);
            }
        }
    }
}

int TerrainPlug::FindCollisions(const TerrainBase* terrain, const OBBox& box, CollisionContact* contacts, int max,
                                PhysicsSurface surface) const
{
    if (contacts == nullptr || max <= 0)
        return 0;
    int count = 0;
    for (const Triangle& triangle : triangles_) {
        const int added = ClipTriangleToOBBox(triangle.corners[0].GetPosition(), triangle.corners[1].GetPosition(),
                                              triangle.corners[2].GetPosition(), box, contacts + count, max - count);
        for (int i = count; i < count + added; ++i)
            contacts[i].entity = nullptr;
        count += added;
        if (count >= max)
            break;
    }
    return count;
}

void TerrainPlug::UpdateLayers()
{
    layers_.clear();
    // Without a terrain the plug keeps no layers, so it gets only its solid pass.
    if (terrain_ != nullptr)
        terrain_->GetLayersInBox(layers_, GetBoundingBox());
}

void TerrainPlug::DrawLayerGeometry(RenderDevice& device, GraphicsShader2& shader)
{
    // Covers a plug whose buffers were never made or were released for a device reset.
    if (vertexBuffer_ == nullptr || indexBuffer_ == nullptr || vertexDeclaration_ == nullptr)
        return;
    shader.Render("TerrainPlug");
    device.SetVertexBuffer(0, vertexBuffer_, 0, kVertexBytes);
    device.SetVertexDeclaration(vertexDeclaration_);
    device.SetIndexBuffer(indexBuffer_);
    // Draws the numVertices_ sequential indices from index 0 as numTriangles_ triangles.
    device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, numVertices_, numTriangles_, 0);
}

void TerrainPlug::LogInfo()
{
    const ABBox& box = GetBoundingBox();
    LogMessage(LOG_INFO, "TerrainPlug:");
    LogMessage(LOG_INFO, "   terrain: %p", static_cast<const void*>(terrain_));
    LogMessage(LOG_INFO, "   node: %p", static_cast<const void*>(GetSpaceNode()));
    LogMessage(LOG_INFO, "   numVertices: %u", numVertices_);
    LogMessage(LOG_INFO, "   numFaces: %u", numTriangles_);
    LogMessage(LOG_INFO, "   numTriangles: %u", numTriangles_);
    LogMessage(LOG_INFO, "   numLayers: %u", unsigned(layers_.size()));
    LogMessage(LOG_INFO, "   vertexBuffer: %p", static_cast<const void*>(vertexBuffer_));
    LogMessage(LOG_INFO, "   indexBuffer: %p", static_cast<const void*>(indexBuffer_));
    LogMessage(LOG_INFO, "   bounds origin: (%f, %f, %f)", double(box.center.x), double(box.center.y),
               double(box.center.z));
    LogMessage(LOG_INFO, "   bounds extents: (%f, %f, %f)", double(box.extents.x), double(box.extents.y),
               double(box.extents.z));
    LogMessage(LOG_INFO, "   lastFrameUsed: %u", GetLastFrameUsed());
    LogMessage(LOG_INFO, "   preLoaded: %u", unsigned(GetPreLoadState()));
}

} // namespace GAME
