/*
 * Reads and writes a collision mesh record and builds a box tree over its faces. The tree stores
 * face ranges and boxes computed from vertices, so Read and every setter clear it, and BuildTree
 * must run again after any change. BuildTree checks vertex indices, then splits nodes from an
 * explicit stack. Split reorders faces_ inside a node's range so that each child owns a contiguous
 * range, which means face indices differ after a build.
 */
#include "graphics/scene/ScenePhysicsNode.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace GAME {

namespace {

// Three vertex index words and one extra word.
constexpr std::uint64_t kFaceBytes = 16;
constexpr std::uint64_t kVertexBytes = 12;

float Axis(const Vec3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The longest axis; x wins ties with y or z, y wins ties with z.
int LongestAxis(const Vec3& halfExtents)
{
    if (halfExtents.x >= halfExtents.y && halfExtents.x >= halfExtents.z)
        return 0;
    return halfExtents.y >= halfExtents.z ? 1 : 2;
}

} // namespace

bool ScenePhysicsNode::Read(BinaryReader& reader)
{
    BaseRecord base = ReadBase(reader);
    const std::uint32_t faceCount = reader.ReadUInt32();
    const std::uint32_t vertexCount = reader.ReadUInt32();
    // Both products are 64-bit, so the sum cannot wrap; nothing is allocated for counts the
    // remaining bytes cannot hold.
    if (reader.HasFailed() || faceCount * kFaceBytes + vertexCount * kVertexBytes > reader.GetRemaining())
        return false;

    std::vector<Face> faces(faceCount);
    for (Face& face : faces) {
        for (std::uint32_t& index : face.vertices)
            index = reader.ReadUInt32();
        face.extra = reader.ReadUInt32();
    }
    std::vector<Vec3> vertices(vertexCount);
    for (Vec3& vertex : vertices)
        vertex = reader.ReadVec3();
    if (reader.HasFailed())
        return false;

    CommitBase(std::move(base));
    faces_ = std::move(faces);
    vertices_ = std::move(vertices);
    tree_.clear();
    return true;
}

void ScenePhysicsNode::Write(BinaryWriter& writer) const
{
    WriteBase(writer);
    writer.WriteUInt32(GetNumFaces());
    writer.WriteUInt32(GetNumVertices());
    for (const Face& face : faces_) {
        for (const std::uint32_t index : face.vertices)
            writer.WriteUInt32(index);
        writer.WriteUInt32(face.extra);
    }
    for (const Vec3& vertex : vertices_)
        writer.WriteVec3(vertex);
}

void ScenePhysicsNode::SetNumFaces(unsigned int count)
{
    faces_.resize(count);
    tree_.clear();
}

void ScenePhysicsNode::SetNumVertices(unsigned int count)
{
    vertices_.resize(count);
    tree_.clear();
}

void ScenePhysicsNode::SetFace(unsigned int index, const Face& face)
{
    faces_[index] = face;
    tree_.clear();
}

void ScenePhysicsNode::SetVertex(unsigned int index, const Vec3& vertex)
{
    vertices_[index] = vertex;
    tree_.clear();
}

bool ScenePhysicsNode::BuildTree()
{
    // On a bad index the tree is left empty and false is returned.
    tree_.clear();
    const std::size_t vertexCount = vertices_.size();
    for (const Face& face : faces_)
        for (const std::uint32_t index : face.vertices)
            if (index >= vertexCount)
                return false;

    TreeNode root;
    root.faceCount = GetNumFaces();
    FitBox(root);
    tree_.push_back(root);

    // A split can follow a split for every face, so the tree is built from a stack of its own
    // rather than by recursion.
    std::vector<int> pending{0};
    while (!pending.empty()) {
        const int index = pending.back();
        pending.pop_back();
        if (tree_[index].faceCount < kMinFacesToSplit || !Split(index))
            continue;
        // Right is pushed before left so the left child is split first.
        pending.push_back(tree_[index].right);
        pending.push_back(tree_[index].left);
    }
    return true;
}

// A box spanning x from -1 to 3 gets centre x 1 and half extent 2.
void ScenePhysicsNode::FitBox(TreeNode& node) const
{
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    Vec3 low{kInfinity, kInfinity, kInfinity};
    Vec3 high{-kInfinity, -kInfinity, -kInfinity};
    for (unsigned int f = node.firstFace; f < node.firstFace + node.faceCount; ++f)
        for (const std::uint32_t index : faces_[f].vertices) {
            const Vec3& v = vertices_[index];
            low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
        }
    node.centre = (high + low) * 0.5f;
    node.halfExtents = (high - low) * 0.5f;
}

bool ScenePhysicsNode::Split(int nodeIndex)
{
    // This is a copy, because the push_backs below may reallocate tree_; the parent reference is
    // taken only after them.
    const TreeNode node = tree_[nodeIndex];
    const unsigned int first = node.firstFace;
    const unsigned int count = node.faceCount;
    const int longest = LongestAxis(node.halfExtents);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Axes are tried from the longest onwards: a longest y gives y, z, then x.
        const int axis = (longest + attempt) % 3;
        float sum = 0.0f;
        for (unsigned int f = first; f < first + count; ++f)
            for (const std::uint32_t index : faces_[f].vertices)
                sum += Axis(vertices_[index], axis);
        // The mean of every corner coordinate on the axis; each face's centroid is compared with
        // it.
        const float mean = sum / static_cast<float>(count * 3);

        unsigned int moved = 0;
        for (unsigned int f = first; f < first + count; ++f) {
            float centroid = 0.0f;
            for (const std::uint32_t index : faces_[f].vertices)
                centroid += Axis(vertices_[index], axis);
            // Faces above the mean are swapped to the front of the range. With centroids 0, 0 and
            // 6 the mean is 2, one face moves, and left gets it while right keeps the other two.
            if (centroid * 0.33333334f > mean) {
                std::swap(faces_[first + moved], faces_[f]);
                ++moved;
            }
        }
        // All faces on one side gives no split, so the next axis is tried; after three tries the
        // node stays a leaf. Such attempts never reorder faces, since each swap then exchanges a
        // face with itself.
        if (moved == 0 || moved == count)
            continue;

        TreeNode left;
        left.firstFace = first;
        left.faceCount = moved;
        FitBox(left);
        TreeNode right;
        right.firstFace = first + moved;
        right.faceCount = count - moved;
        FitBox(right);
        tree_.push_back(left);
        tree_.push_back(right);
        TreeNode& parent = tree_[nodeIndex];
        parent.left = static_cast<int>(tree_.size()) - 2;
        parent.right = static_cast<int>(tree_.size()) - 1;
        // A face count of 0 marks the node as split; its face range is now held by the two
        // children.
        parent.faceCount = 0;
        return true;
    }
    return false;
}

} // namespace GAME
