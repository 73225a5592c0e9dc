#pragma once

#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "graphics/device/RenderTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME::TestSupport {

// Mesh files written from their layout, so tests can also break them. Fill the parts wanted and
// Build: version 10 and 11 write a chunk for each part present (in the order of the chunk types),
// version 8 and 9 a legacy block and a text tail.
struct MeshFileBuilder {
    struct FaceSet {
        std::uint32_t material = 0;
        std::uint32_t firstFace = 0;
        std::uint32_t faceCount = 0;
        std::uint32_t section = 0;
        ABBox box;
        std::vector<std::uint32_t> palette;
    };
    struct Bone {
        std::string name;
        std::uint32_t firstChild = 0;
        std::uint32_t childCount = 0;
        Coords relative;
    };
    struct Parameter {
        std::string name;
        std::uint32_t type = 0;
        std::string value; // the value's bytes as the file holds them
    };
    struct Material {
        std::string shader;
        std::vector<Parameter> parameters;
    };
    struct HitBox {
        std::string name;
        Vec3 extents;
        Coords coords;
        std::int32_t bone = -1;
    };

    int version = 11;
    // The default layout: position, texture coordinates, colour (24 bytes).
    std::vector<std::uint32_t> elementKinds = {0, 4, 14};
    std::uint32_t stride = 24;
    std::string vertexData;
    std::uint32_t vertexCount = 0;
    std::vector<std::uint16_t> indices;
    std::vector<FaceSet> faceSets;
    bool writeBones = false;
    std::vector<Bone> bones;
    std::vector<Material> materials;
    std::vector<HitBox> hitBoxes;
    std::optional<std::pair<Vec3, Vec3>> bounds; // min, max
    std::vector<std::uint16_t> blendedIndices;
    bool writeSections = false;
    std::vector<std::string> sections;
    std::string text;
    std::optional<std::string> textValue;
    std::optional<std::string> physics;
    std::vector<std::vector<std::pair<Vec3, Vec3>>> contours; // position, direction
    std::vector<std::vector<Vec3>> portals;                    // three corners a triangle

    // A vertex in the default layout.
    void AddVertex(const Vec3& position, const Vec2& uv = {}, Pixel colour = 0xFFFFFFFFu);
    // A vertex of position, bone weights and bone indices (stride 32: kinds 0, 5, 6).
    void UseSkinnedLayout();
    void AddSkinnedVertex(const Vec3& position, std::uint8_t bone);
    // A vertex of position, bone weights, bone indices and colour (stride 36: kinds 0, 5, 6, 14).
    void UseSkinnedColourLayout();
    void AddSkinnedVertex(const Vec3& position, const std::array<float, 4>& weights,
                          const std::array<std::uint8_t, 4>& bones, Pixel colour);
    // A box from `low` to `high` in that layout, all of it on one bone (a palette position), its
    // faces in both windings so that it shows whatever the culling.
    void AddSkinnedBox(const Vec3& low, const Vec3& high, std::uint8_t bone, Pixel colour);
    // One material with a shader and no parameters.
    void AddPlainMaterial(const std::string& shader = "Shaders/Basic.ssh");

    std::string Build() const;

    // Pieces for hand-made files.
    static std::string Chunk(std::uint32_t type, const std::string& payload);
    static std::string Parameter4(const std::string& name, std::uint32_t type, const std::vector<float>& values);
};

// A textured, coloured square of two triangles on the z = 0 plane from (-1, -1) to (1, 1), one
// face set and one material, version 11.
MeshFileBuilder MakeSquareMesh(const std::string& shader = "Shaders/Basic.ssh");

// A chain of `count` bones, each one unit along x from its parent, with a vertex at each bone
// bound to it (skinned layout), a face set over them and one material.
MeshFileBuilder MakeChainMesh(int count);

} // namespace GAME::TestSupport
