#pragma once

#include "core/math/Vec3.h"
#include "graphics/scene/SceneModelNode.h"

#include <array>
#include <cstdint>
#include <vector>

namespace GAME {

// A collision mesh of a model: triangles over a vertex array, and on request a bounding-volume
// tree over the triangles. Record: the base strings, the face and vertex counts, the faces (four
// words: three vertex indices and one more word), then the vertices. The tree is not stored.
class GAME_API ScenePhysicsNode : public SceneModelNode {
public:
    struct Face {
        std::array<std::uint32_t, 3> vertices{};
        std::uint32_t extra = 0;

        bool operator==(const Face&) const = default;
    };

    // A box of the tree. Inner nodes have two children and no faces of their own; a leaf covers
    // faceCount faces from firstFace on (in the node's face order after BuildTree).
    struct TreeNode {
        static constexpr int kNone = -1;

        Vec3 centre;
        Vec3 halfExtents;
        int left = kNone; // index into the tree
        int right = kNone;
        unsigned int firstFace = 0;
        unsigned int faceCount = 0;
    };

    // Nodes of fewer faces are not split.
    static constexpr unsigned int kMinFacesToSplit = 10;

    Type GetType() const override { return Type::Physics; }
    // Reading drops the tree.
    bool Read(BinaryReader& reader) override;
    void Write(BinaryWriter& writer) const override;

    void SetNumFaces(unsigned int count);
    void SetNumVertices(unsigned int count);
    unsigned int GetNumFaces() const { return static_cast<unsigned int>(faces_.size()); }
    unsigned int GetNumVertices() const { return static_cast<unsigned int>(vertices_.size()); }
    // Indices must be below the counts. Changing the mesh drops the tree.
    void SetFace(unsigned int index, const Face& face);
    const Face& GetFace(unsigned int index) const { return faces_[index]; }
    void SetVertex(unsigned int index, const Vec3& vertex);
    const Vec3& GetVertex(unsigned int index) const { return vertices_[index]; }

    // Builds the tree over every face, reordering the faces so that each leaf's are contiguous.
    // False, and no tree, when a face names a vertex that does not exist.
    bool BuildTree();
    // Null until the tree is built.
    const TreeNode* GetRootNode() const { return tree_.empty() ? nullptr : &tree_.front(); }
    // A node of the tree by the index a parent holds.
    const TreeNode& GetTreeNode(int index) const { return tree_[static_cast<std::size_t>(index)]; }
    unsigned int GetNumTreeNodes() const { return static_cast<unsigned int>(tree_.size()); }

private:
    // Sets a node's box to the bounds of its faces' vertices.
    void FitBox(TreeNode& node) const;
    // Tries the three axes from the longest on; true when the node was split.
    bool Split(int nodeIndex);

    std::vector<Face> faces_;
    std::vector<Vec3> vertices_;
    // Node 0 is the root; children are indices, so the tree copies with the node and is freed
    // without recursion however deep it grows.
    std::vector<TreeNode> tree_;
};

} // namespace GAME
