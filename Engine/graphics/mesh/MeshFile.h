#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"
#include "core/objects/Name.h"
#include "graphics/device/RenderTypes.h"
#include "graphics/mesh/MeshSkeleton.h"
#include "graphics/mesh/MeshTextData.h"
#include "graphics/mesh/PhysicsMesh.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace GAME {

// Reads a mesh file into plain data: the vertex and index bytes stay where they are in the file
// (for copying into device buffers), everything else is read out and checked. Every count, size
// and index is checked against the bytes present and against what it refers to: indices against
// the vertices, face ranges against the faces, palettes and hit boxes against the bones, face
// sets against the materials, and the bones against cycles.
//
// The file, little-endian: "MSH", a version byte 8 to 11, then by version
// - 8: a legacy block (a header of nine counts, then vertices, faces, face sets, bones, hit boxes
//   and materials in fixed order), and text data in whatever bytes remain;
// - 9: a run of chunks {u32 type, u32 size, data} of types 0 (a text value), 1 (a legacy block)
//   and 2 (a physics mesh), ended by the first chunk of another type, and then text data;
// - 10 and 11: chunks to the end of the file: 0 text value, 2 physics mesh, 3 text data,
//   4 vertices, 5 faces and face sets, 6 bones, 7 materials, 8 hit boxes, 9 contours,
//   10 bounding box, 11 blended faces, 12 portals, 13 section names; other types are skipped.
// After a known chunk, reading continues where that chunk's reader stopped; an unknown chunk is
// skipped by its size, which must fit in what remains.
//
// One thread at a time; the data read refers into the file's bytes, which must outlive it.
class GAME_API MeshFile {
public:
    struct FaceSet {
        std::uint32_t material = 0;
        std::uint32_t firstFace = 0;
        std::uint32_t faceCount = 0;
        std::vector<std::uint32_t> palette; // bone indices; a vertex names positions in it
        ABBox box;
        std::uint32_t section = 0;
    };

    struct HitBox {
        Vec3 extents;  // half extents
        Coords coords; // unit axes
        Name name;
        std::int32_t bone = -1; // negative: not on a bone
    };

    // A point of a contour: its position, the direction the file gives, and the direction
    // derived from its neighbours (the unit cross product of the way along the contour and the
    // file's direction).
    struct ContourPoint {
        Vec3 position;
        Vec3 direction;
        Vec3 normal;
    };
    using Contour = std::vector<ContourPoint>;

    struct PortalTriangle {
        Vec3 corners[3];
    };
    using Portal = std::vector<PortalTriangle>;

    // A material parameter. Value types: 0 u32, 1 bool, 3 twelve floats, 4 sixteen floats,
    // 7 a texture file name, 8 to 11 two, three, one and four floats. Types 2, 5, 6 and those
    // above 11 are read over and not kept.
    struct Parameter {
        Name name;
        std::string nameText;
        std::uint32_t type = 0;
        std::uint32_t word = 0; // types 0 and 1 (1 or 0)
        float value[16] = {};
        std::string texture;
    };

    struct Material {
        std::string shader;
        std::vector<Parameter> parameters;
    };

    static constexpr std::uint32_t kMaxStringLength = 0x100000;

    // False on bad data, with the reason in GetError(). The file name goes into warnings.
    bool Read(const void* data, std::size_t size, const std::string& fileName);
    const std::string& GetError() const { return error_; }

    int version = 0;

    // The vertices: the declaration made from the file's element kinds, the bytes of a vertex,
    // and where the bone indices (kind 6) and weights (kind 5) sit in it.
    bool hasVertices = false;
    std::vector<VertexElement> elements;
    std::uint32_t stride = 0;
    std::uint32_t vertexCount = 0;
    std::span<const std::uint8_t> vertexData;
    std::optional<std::uint32_t> boneIndexOffset;
    std::optional<std::uint32_t> boneWeightOffset;

    // The faces: three 16-bit indices each.
    bool hasFaces = false;
    std::uint32_t faceCount = 0;
    std::span<const std::uint8_t> indexData;
    std::vector<FaceSet> faceSets;

    std::uint32_t blendedFaceCount = 0;
    std::span<const std::uint8_t> blendedIndexData;

    MeshSkeleton skeleton;
    std::vector<HitBox> hitBoxes;
    std::vector<Material> materials;
    std::vector<Contour> contours;
    std::vector<Portal> portals;
    std::vector<std::string> sections; // at least one, "", after reading
    ABBox bounds{Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f)};
    MeshTextData text;
    std::unique_ptr<PhysicsMesh> physicsMesh;

    // The 16-bit index at a position of index data.
    static std::uint16_t IndexAt(std::span<const std::uint8_t> data, std::size_t index)
    {
        return static_cast<std::uint16_t>(data[2 * index] | data[2 * index + 1] << 8);
    }

private:
    class Cursor;

    bool ReadChunk(Cursor& cursor, std::uint32_t type, std::uint32_t size);
    bool ReadLegacyBlock(Cursor& cursor);
    bool ReadElementKinds(Cursor& cursor, std::uint32_t count);
    bool ReadVertexData(Cursor& cursor, std::uint32_t vertexStride, std::uint32_t count);
    // `withBoxes`: the layout of version 11, with section and box.
    bool ReadFaces(Cursor& cursor, std::uint32_t faces, std::uint32_t faceSetCount, bool withBoxes);
    void ReadBones(Cursor& cursor, std::uint64_t count, std::vector<MeshSkeleton::BoneRecord>& bones);
    void ReadHitBoxes(Cursor& cursor, std::uint64_t count, bool& complete);
    void ReadMaterials(Cursor& cursor, std::uint64_t count, bool& complete);
    void ReadContours(Cursor& cursor);
    void ReadPortals(Cursor& cursor);
    bool ReadText(std::span<const std::uint8_t> bytes);
    bool ReadPhysics(std::span<const std::uint8_t> bytes);
    bool Validate();
    bool Fail(const std::string& reason);

    std::string fileName_;
    std::string error_;
    std::vector<MeshSkeleton::BoneRecord> boneRecords_;
    bool bonesRead_ = false;
};

} // namespace GAME
