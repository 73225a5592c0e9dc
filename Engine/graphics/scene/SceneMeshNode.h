#pragma once

#include "core/math/Color.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "graphics/scene/SceneModelNode.h"

#include <array>
#include <cstdint>
#include <vector>

namespace GAME {

// A renderable mesh of a model: faces, and the vertex, normal, texture-coordinate, influence and
// colour arrays they index. Record: the base strings, six counts (faces, vertices, normals,
// texture coordinates, influence lists, colours), then the arrays in that order.
class GAME_API SceneMeshNode : public SceneModelNode {
public:
    static constexpr std::uint32_t kNoMaterial = 0xFFFFFFFF;

    // Seventeen words: three corners of five words, the material index, one more word. The
    // exchange file stores each corner's words in the order 0, 1, 2, 4, 3; in memory they keep
    // their own order. The tools give the corner words their meaning.
    struct Face {
        std::array<std::array<std::uint32_t, 5>, 3> corners{};
        std::uint32_t material = 0; // kNoMaterial for none
        std::uint32_t extra = 0;

        bool operator==(const Face&) const = default;
    };

    // One bone's weight on a vertex.
    struct Influence {
        std::uint32_t index = 0;
        float weight = 0.0f;

        bool operator==(const Influence&) const = default;
    };
    using InfluenceList = std::vector<Influence>;

    Type GetType() const override { return Type::Mesh; }
    bool Read(BinaryReader& reader) override;
    void Write(BinaryWriter& writer) const override;

    // Resizing keeps what fits; new elements are zero.
    void SetNumFaces(unsigned int count) { faces_.resize(count); }
    void SetNumVertices(unsigned int count) { vertices_.resize(count); }
    void SetNumNormals(unsigned int count) { normals_.resize(count); }
    void SetNumTextureCoords(unsigned int count) { textureCoords_.resize(count); }
    void SetNumColors(unsigned int count) { colors_.resize(count); }
    void SetNumInfluences(unsigned int count) { influences_.resize(count); }
    unsigned int GetNumFaces() const { return static_cast<unsigned int>(faces_.size()); }
    unsigned int GetNumVertices() const { return static_cast<unsigned int>(vertices_.size()); }
    unsigned int GetNumNormals() const { return static_cast<unsigned int>(normals_.size()); }
    unsigned int GetNumTextureCoords() const { return static_cast<unsigned int>(textureCoords_.size()); }
    unsigned int GetNumColors() const { return static_cast<unsigned int>(colors_.size()); }
    unsigned int GetNumInfluences() const { return static_cast<unsigned int>(influences_.size()); }

    // Indices must be below the counts.
    void SetFace(unsigned int index, const Face& face) { faces_[index] = face; }
    const Face& GetFace(unsigned int index) const { return faces_[index]; }
    void AppendFace(const Face& face) { faces_.push_back(face); }
    void SetVertex(unsigned int index, const Vec3& vertex) { vertices_[index] = vertex; }
    const Vec3& GetVertex(unsigned int index) const { return vertices_[index]; }
    void SetNormal(unsigned int index, const Vec3& normal) { normals_[index] = normal; }
    const Vec3& GetNormal(unsigned int index) const { return normals_[index]; }
    void SetTextureCoord(unsigned int index, const Vec2& coord) { textureCoords_[index] = coord; }
    const Vec2& GetTextureCoord(unsigned int index) const { return textureCoords_[index]; }
    void SetColor(unsigned int index, const Color& colour) { colors_[index] = colour; }
    const Color& GetColor(unsigned int index) const { return colors_[index]; }
    void SetInfluences(unsigned int index, const InfluenceList& list) { influences_[index] = list; }
    const InfluenceList& GetInfluences(unsigned int index) const { return influences_[index]; }

    // False when some face names a material that is neither kNoMaterial nor below the count.
    bool CheckConsistency(unsigned int materialCount) const;

private:
    std::vector<Face> faces_;
    std::vector<Vec3> vertices_;
    std::vector<Vec3> normals_;
    std::vector<Vec2> textureCoords_;
    std::vector<InfluenceList> influences_;
    std::vector<Color> colors_;
};

} // namespace GAME
