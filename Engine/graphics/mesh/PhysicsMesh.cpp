/*
 * Loads a triangle collision mesh with an optional box tree and runs ray and box queries over it.
 * Initialize reads the header, faces and vertices, then either the stored nodes, checked by
 * ReadNodes and IsTree, or a single leaf covering every face; any failure clears the mesh.
 * ForEachFace is the one traversal behind every query. It walks the tree depth-first on a
 * NodeStack, enters only the nodes the query's box test accepts, and hands each leaf face that
 * Hides does not exclude to a visitor, which may stop the walk.
 */
#include "graphics/mesh/PhysicsMesh.h"

#include "core/collision/ClipTriangleToOBBox.h"
#include "core/math/Color.h"
#include "core/math/Geometry.h"
#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"
#include "graphics/drawing/DebugRenderManager.h"

namespace GAME {
namespace {

// These match the reads below: four u32 per face (three vertex indices and a surface) and one
// ReadVec3 per vertex.
constexpr std::size_t kStoredFaceSize = 16;
constexpr std::size_t kStoredVertexSize = 12;
constexpr Color kDebugColour(1.0f, 0.0f, 0.0f, 1.0f);

// The nodes still to visit: on the stack of the query while the tree is shallow, so that a
// query allocates nothing.
class NodeStack {
public:
    // Seeded with the root, where every traversal starts.
    explicit NodeStack(std::uint32_t root) { Push(root); }
    bool Empty() const { return size_ == 0; }
    void Push(std::uint32_t node)
    {
        // The first 64 entries live in the fixed array and later ones in the vector; Pop mirrors
        // this by size_, so entries come back in strict last-in order across both.
        if (size_ < kLocal)
            local_[size_] = node;
        else
            more_.push_back(node);
        ++size_;
    }
    std::uint32_t Pop()
    {
        --size_;
        if (size_ < kLocal)
            return local_[size_];
        const std::uint32_t node = more_.back();
        more_.pop_back();
        return node;
    }

private:
    static constexpr std::size_t kLocal = 64;
    std::uint32_t local_[kLocal];
    std::vector<std::uint32_t> more_;
    std::size_t size_ = 0;
};

} // namespace

void PhysicsMesh::Clear()
{
    faces_.clear();
    vertices_.clear();
    nodes_.clear();
    bounds_ = ABBox();
}

bool PhysicsMesh::Initialize(const void* data, int size)
{
    Clear();
    // size is an int, so zero or negative sizes fail before the reader is made.
    if (data == nullptr || size <= 0)
        return false;
    BinaryReader reader(data, static_cast<std::size_t>(size));
    const std::uint32_t version = reader.ReadUInt32();
    const std::uint32_t faceCount = reader.ReadUInt32();
    const std::uint32_t vertexCount = reader.ReadUInt32();
    // Only version 2 stores a node count; version 1 always gets the single-leaf tree.
    const std::uint32_t nodeCount = version == 2 ? reader.ReadUInt32() : 0;
    // The sizes are summed in 64 bits so counts near 2^32 cannot wrap below the bytes left; e.g.
    // 1000 faces and 500 vertices need 16000 + 6000 = 22000 bytes after the header.
    if (reader.HasFailed() || (version != 1 && version != 2) ||
        std::uint64_t(kStoredFaceSize) * faceCount + std::uint64_t(kStoredVertexSize) * vertexCount >
            reader.GetRemaining()) {
        LogMessage(LOG_WARNING, "Physics mesh data is not valid (version %u, %u faces, %u vertices).", version,
                   faceCount, vertexCount);
        return false;
    }

    faces_.resize(faceCount);
    for (Face& face : faces_) {
        for (std::uint32_t& vertex : face.vertices) {
            vertex = reader.ReadUInt32();
            // Indices are checked as they are read, so the queries index vertices_ without
            // checking again.
            if (vertex >= vertexCount) {
                LogMessage(LOG_WARNING, "Physics mesh face names vertex %u of %u.", vertex, vertexCount);
                Clear();
                return false;
            }
        }
        face.surface = reader.ReadUInt32();
    }
    vertices_.resize(vertexCount);
    Vec3 low, high;
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        vertices_[i] = reader.ReadVec3();
        // The first vertex seeds both the running minimum and the running maximum.
        low = i == 0 ? vertices_[i] : Min(low, vertices_[i]);
        high = i == 0 ? vertices_[i] : Max(high, vertices_[i]);
    }
    // Stored as a center and half extents; e.g. low (0,0,0) and high (4,2,2) give center (2,1,1)
    // and extents (2,1,1).
    bounds_ = ABBox((low + high) * 0.5f, (high - low) * 0.5f);

    // A node count whose nodes do not fit in the remaining bytes falls back to the single leaf
    // instead of failing.
    if (nodeCount > 0 && std::uint64_t(kStoredNodeSize) * nodeCount <= reader.GetRemaining()) {
        if (!ReadNodes(reader, nodeCount)) {
            Clear();
            return false;
        }
    } else {
        // No tree stored, or too little of one: a single leaf holds everything.
        Node root;
        root.box = bounds_;
        root.faceCount = faceCount;
        nodes_.push_back(root);
    }
    // A short read anywhere above shows up only here, through the reader's failed state.
    if (reader.HasFailed()) {
        Clear();
        return false;
    }
    return true;
}

bool PhysicsMesh::ReadNodes(BinaryReader& reader, std::uint32_t count)
{
    nodes_.resize(count);
    for (Node& node : nodes_) {
        const Vec3 center = reader.ReadVec3();
        const Vec3 extents = reader.ReadVec3();
        node.box = ABBox(center, extents);
        node.firstFace = reader.ReadUInt32();
        node.faceCount = reader.ReadUInt32();
        node.firstChild = reader.ReadUInt32();
        node.secondChild = reader.ReadUInt32();
        // firstFace + faceCount is summed in 64 bits so the range check cannot wrap; kNoChild
        // marks an absent child and is exempt from the index check.
        if (std::uint64_t(node.firstFace) + node.faceCount > faces_.size() ||
            (node.firstChild != kNoChild && node.firstChild >= count) ||
            (node.secondChild != kNoChild && node.secondChild >= count)) {
            LogMessage(LOG_WARNING, "Physics mesh node names faces or nodes it does not have.");
            return false;
        }
    }
    // Indices in range can still form loops or shared subtrees, which would make ForEachFace loop
    // forever or visit faces twice.
    if (!IsTree()) {
        LogMessage(LOG_WARNING, "Physics mesh nodes do not form a tree.");
        return false;
    }
    return true;
}

bool PhysicsMesh::IsTree() const
{
    // Every node below the root reached once at most: no cycle, no shared subtree.
    std::vector<bool> reached(nodes_.size(), false);
    // ReadNodes runs only with a count above zero, so node 0 exists.
    std::vector<std::uint32_t> stack{0};
    reached[0] = true;
    while (!stack.empty()) {
        const Node& node = nodes_[stack.back()];
        stack.pop_back();
        // A node with faces is a leaf, and its child fields are not followed, as in ForEachFace.
        if (node.faceCount > 0)
            continue;
        for (const std::uint32_t child : {node.firstChild, node.secondChild}) {
            if (child == kNoChild)
                continue;
            // A second arrival means two parents or a loop back; nodes never reached are allowed.
            if (reached[child])
                return false;
            reached[child] = true;
            stack.push_back(child);
        }
    }
    return true;
}

template <typename Enters, typename Visit>
void PhysicsMesh::ForEachFace(const Enters& enters, PhysicsSurface ignore, const Visit& visit) const
{
    if (nodes_.empty())
        return;
    NodeStack stack(0);
    while (!stack.Empty()) {
        const Node& node = nodes_[stack.Pop()];
        if (!enters(node.box))
            continue;
        if (node.faceCount == 0) {
            // The first child is searched first.
            if (node.secondChild != kNoChild)
                stack.Push(node.secondChild);
            if (node.firstChild != kNoChild)
                stack.Push(node.firstChild);
            continue;
        }
        // ReadNodes checked each leaf's face range against faces_.
        for (std::uint32_t i = node.firstFace; i < node.firstFace + node.faceCount; ++i) {
            const Face& face = faces_[i];
            // A visitor returning false ends the whole traversal, not just this leaf.
            if (!Hides(face, ignore) && !visit(face))
                return;
        }
    }
}

void PhysicsMesh::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface ignore) const
{
    // Infinity with PHYSICS_SURFACE_OTHER is the result when nothing is hit.
    hit.distance = Infinity;
    hit.surface = PHYSICS_SURFACE_OTHER;
    // A node is entered only while it may hold something nearer than the nearest hit so far.
    const auto nearer = [&](const ABBox& box) { return box.GetIntersection(ray) < hit.distance; };
    ForEachFace(nearer, ignore, [&](const Face& face) {
        Vec3 point;
        const float distance = IntersectRayTriangle(ray.origin, ray.direction, vertices_[face.vertices[0]],
                                                    vertices_[face.vertices[1]], vertices_[face.vertices[2]], point);
        // Only a nearer hit is kept, and as hit.distance shrinks the nearer test prunes more
        // boxes.
        if (distance < hit.distance) {
            hit.distance = distance;
            hit.point = point;
            hit.surface = static_cast<PhysicsSurface>(face.surface);
        }
        return true;
    });
}

void PhysicsMesh::GetFacesOnRay(const Ray& ray, PhysicsSurface ignore, std::vector<RayHit>& hits) const
{
    hits.clear();
    // Every box the ray meets is entered, so all crossed faces are collected, in traversal order
    // rather than by distance.
    const auto met = [&](const ABBox& box) { return box.GetIntersection(ray) < Infinity; };
    ForEachFace(met, ignore, [&](const Face& face) {
        Vec3 point;
        const float distance = IntersectRayTriangle(ray.origin, ray.direction, vertices_[face.vertices[0]],
                                                    vertices_[face.vertices[1]], vertices_[face.vertices[2]], point);
        if (distance < Infinity)
            hits.push_back({int(&face - faces_.data()), distance});
        return true;
    });
}

int PhysicsMesh::FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface ignore) const
{
    if (contacts == nullptr || max <= 0)
        return 0;
    int count = 0;
    const auto overlaps = [&](const ABBox& node) { return node.IntersectsOBBox(box); };
    ForEachFace(overlaps, ignore, [&](const Face& face) {
        // New contacts are written after those already found, with room for only max - count more.
        const int added = ClipTriangleToOBBox(vertices_[face.vertices[0]], vertices_[face.vertices[1]],
                                              vertices_[face.vertices[2]], box, contacts + count, max - count);
        for (int k = count; k < count + added; ++k) {
            // Surface and entity are set on the contacts this face added, not on earlier ones.
            contacts[k].surface = PHYSICS_SURFACE_OTHER;
            contacts[k].entity = nullptr;
        }
        count += added;
        // Returning false once the array is full stops the traversal.
        return count < max;
    });
    return count;
}

void PhysicsMesh::DebugRender(Region* region, const Coords& coords) const
{
    if (region == nullptr || !DebugRenderManager::HasInstantiated())
        return;
    DebugRenderManager* debug = DebugRenderManager::Get();
    // Every node's box is drawn, inner nodes included, placed by coords.
    for (const Node& node : nodes_)
        debug->RenderBox(region, TransformOBBox(coords, OBBox::FromABBox(node.box)), kDebugColour);
}

} // namespace GAME
