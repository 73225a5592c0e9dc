/*
 * Reads and writes a mesh record and checks its face materials. Read first takes the six counts
 * and rejects them if even the smallest data they imply exceeds what is left. It then reads every
 * array into locals through ReadArray, which checks each count against the remaining bytes before
 * reserving. Only when all arrays have been read does it move them into the node, so a failed read
 * leaves the mesh unchanged. Write emits the counts from the current sizes, then the arrays in the
 * order Read expects.
 */
#include "graphics/scene/SceneMeshNode.h"

#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"

#include <utility>

namespace GAME {

namespace {

// Seventeen 32-bit words per face: 68 bytes.
constexpr std::uint64_t kFaceBytes = 17 * 4;
constexpr std::uint64_t kVec3Bytes = 12;
constexpr std::uint64_t kVec2Bytes = 8;
constexpr std::uint64_t kColorBytes = 16;
// An influence is an index word and a weight float.
constexpr std::uint64_t kInfluenceBytes = 8;
// An influence list is at least its count word.
constexpr std::uint64_t kMinInfluenceListBytes = 4;

// The file keeps a corner's last two words in the other order.
constexpr std::array<int, 5> kFileWordOrder = {0, 1, 2, 4, 3};

// Each file word goes to the corner slot named by kFileWordOrder, so the fourth file word lands in
// slot 4 and the fifth in slot 3; WriteFace uses the same table, so reading then writing gives
// back the same bytes.
SceneMeshNode::Face ReadFace(BinaryReader& reader)
{
    SceneMeshNode::Face face;
    for (auto& corner : face.corners)
        for (const int word : kFileWordOrder)
            corner[word] = reader.ReadUInt32();
    face.material = reader.ReadUInt32();
    face.extra = reader.ReadUInt32();
    return face;
}

void WriteFace(BinaryWriter& writer, const SceneMeshNode::Face& face)
{
    for (const auto& corner : face.corners)
        for (const int word : kFileWordOrder)
            writer.WriteUInt32(corner[word]);
    writer.WriteUInt32(face.material);
    writer.WriteUInt32(face.extra);
}

// x is read into a local first so that the file order x, then y, is kept.
Vec2 ReadVec2(BinaryReader& reader)
{
    const float x = reader.ReadFloat();
    return {x, reader.ReadFloat()};
}

Color ReadColor(BinaryReader& reader)
{
    Color colour;
    colour.r = reader.ReadFloat();
    colour.g = reader.ReadFloat();
    colour.b = reader.ReadFloat();
    colour.a = reader.ReadFloat();
    return colour;
}

// Checking the count before reserve keeps a large count from a short file from allocating; the
// final check also reports a failure from any earlier read.
template <class T, class ReadOne>
bool ReadArray(BinaryReader& reader, std::uint32_t count, std::uint64_t recordSize, std::vector<T>& out, ReadOne readOne)
{
    if (!SceneModelNode::Fits(reader, count, recordSize))
        return false;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        out.push_back(readOne(reader));
    return !reader.HasFailed();
}

} // namespace

bool SceneMeshNode::Read(BinaryReader& reader)
{
    BaseRecord base = ReadBase(reader);
    std::uint32_t counts[6];
    for (std::uint32_t& count : counts)
        count = reader.ReadUInt32();
    if (reader.HasFailed())
        return false;
    const auto [faceCount, vertexCount, normalCount, coordCount, influenceCount, colourCount] = counts;
    // Casting before the addition keeps vertexCount plus normalCount from wrapping in 32 bits; the
    // other products are 64-bit already. For example, 2 faces and 3 vertices need at least 2*68 +
    // 3*12 = 172 bytes.
    const std::uint64_t leastBytes = faceCount * kFaceBytes + (std::uint64_t(vertexCount) + normalCount) * kVec3Bytes +
                                     coordCount * kVec2Bytes + influenceCount * kMinInfluenceListBytes +
                                     colourCount * kColorBytes;
    if (leastBytes > reader.GetRemaining())
        return false;

    std::vector<Face> faces;
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<Vec2> coords;
    std::vector<InfluenceList> influences;
    std::vector<Color> colours;
    const auto readVec3 = [](BinaryReader& r) { return r.ReadVec3(); };
    if (!ReadArray(reader, faceCount, kFaceBytes, faces, ReadFace) ||
        !ReadArray(reader, vertexCount, kVec3Bytes, vertices, readVec3) ||
        !ReadArray(reader, normalCount, kVec3Bytes, normals, readVec3) ||
        !ReadArray(reader, coordCount, kVec2Bytes, coords, ReadVec2))
        return false;
    // Each list is at least its count word; the entries of each list are checked as that list is
    // read.
    if (!Fits(reader, influenceCount, kMinInfluenceListBytes))
        return false;
    influences.reserve(influenceCount);
    for (std::uint32_t i = 0; i < influenceCount; ++i) {
        const std::uint32_t count = reader.ReadUInt32();
        InfluenceList list;
        if (!ReadArray(reader, count, kInfluenceBytes, list, [](BinaryReader& r) {
                Influence influence;
                influence.index = r.ReadUInt32();
                influence.weight = r.ReadFloat();
                return influence;
            }))
            return false;
        influences.push_back(std::move(list));
    }
    if (!ReadArray(reader, colourCount, kColorBytes, colours, ReadColor))
        return false;

    CommitBase(std::move(base));
    faces_ = std::move(faces);
    vertices_ = std::move(vertices);
    normals_ = std::move(normals);
    textureCoords_ = std::move(coords);
    influences_ = std::move(influences);
    colors_ = std::move(colours);
    return true;
}

void SceneMeshNode::Write(BinaryWriter& writer) const
{
    WriteBase(writer);
    writer.WriteUInt32(GetNumFaces());
    writer.WriteUInt32(GetNumVertices());
    writer.WriteUInt32(GetNumNormals());
    writer.WriteUInt32(GetNumTextureCoords());
    writer.WriteUInt32(GetNumInfluences());
    writer.WriteUInt32(GetNumColors());
    for (const Face& face : faces_)
        WriteFace(writer, face);
    for (const Vec3& vertex : vertices_)
        writer.WriteVec3(vertex);
    for (const Vec3& normal : normals_)
        writer.WriteVec3(normal);
    for (const Vec2& coord : textureCoords_) {
        writer.WriteFloat(coord.x);
        writer.WriteFloat(coord.y);
    }
    for (const InfluenceList& list : influences_) {
        // The list's own size goes before its entries, matching the count word Read takes for each
        // list.
        writer.WriteUInt32(static_cast<std::uint32_t>(list.size()));
        for (const Influence& influence : list) {
            writer.WriteUInt32(influence.index);
            writer.WriteFloat(influence.weight);
        }
    }
    for (const Color& colour : colors_) {
        writer.WriteFloat(colour.r);
        writer.WriteFloat(colour.g);
        writer.WriteFloat(colour.b);
        writer.WriteFloat(colour.a);
    }
}

// Only face materials are checked: with materialCount 3, material 2 or kNoMaterial passes and
// material 3 makes it false.
bool SceneMeshNode::CheckConsistency(unsigned int materialCount) const
{
    for (const Face& face : faces_)
        if (face.material != kNoMaterial && face.material >= materialCount)
            return false;
    return true;
}

} // namespace GAME
