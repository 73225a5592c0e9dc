/*
 * Writes test mesh files byte by byte through ByteString. The unnamed helpers encode each part of
 * a mesh. The builder's Add and Use methods gather vertex bytes and indices. Build joins
 * everything either into one legacy block (versions 8 and 9) or into type-and-length chunks
 * (versions above 9). The vertex methods never check the current layout, so a caller must pick the
 * layout with UseSkinnedLayout or UseSkinnedColourLayout before adding vertices in it.
 * MakeSquareMesh and MakeChainMesh return ready-filled builders.
 */
#include "support/MeshFiles.h"

#include "support/ByteString.h"

#include <cstring>

namespace GAME::TestSupport {

namespace {

void PutVec3(ByteString& bytes, const Vec3& v)
{
    bytes.F32(v.x).F32(v.y).F32(v.z);
}

// A frame is its three axes and then its origin: four vectors, 48 bytes.
void PutFrame(ByteString& bytes, const Coords& c)
{
    PutVec3(bytes, c.xAxis);
    PutVec3(bytes, c.yAxis);
    PutVec3(bytes, c.zAxis);
    PutVec3(bytes, c.origin);
}

// Names take exactly 32 bytes: longer ones are cut, and shorter ones are padded with zeros, so
// "Bone0" becomes 5 characters and 27 zero bytes. A name of 32 or more characters keeps no
// terminating zero.
std::string Name32(const std::string& name)
{
    std::string bytes = name.substr(0, 32);
    bytes.resize(32, '\0');
    return bytes;
}

// Each face set is written as material, first face and face count. Only when withBoxes is set do
// the section and the box centre and extents follow. Then come the palette length and its bone
// numbers. Only version 11 passes withBoxes as true.
std::string FaceSets(const std::vector<MeshFileBuilder::FaceSet>& faceSets, bool withBoxes)
{
    ByteString bytes;
    for (const auto& faceSet : faceSets) {
        bytes.U32(faceSet.material).U32(faceSet.firstFace).U32(faceSet.faceCount);
        if (withBoxes) {
            bytes.U32(faceSet.section);
            PutVec3(bytes, faceSet.box.center);
            PutVec3(bytes, faceSet.box.extents);
        }
        bytes.U32(static_cast<std::uint32_t>(faceSet.palette.size()));
        for (const std::uint32_t bone : faceSet.palette)
            bytes.U32(bone);
    }
    return bytes.str();
}

std::string Bones(const std::vector<MeshFileBuilder::Bone>& bones)
{
    ByteString bytes;
    for (const auto& bone : bones) {
        // Each bone takes 88 bytes: a 32-byte name, first child, child count and the 48-byte
        // relative frame.
        bytes.Raw(Name32(bone.name)).U32(bone.firstChild).U32(bone.childCount);
        PutFrame(bytes, bone.relative);
    }
    return bytes.str();
}

std::string HitBoxes(const std::vector<MeshFileBuilder::HitBox>& boxes)
{
    ByteString bytes;
    for (const auto& box : boxes) {
        bytes.Raw(Name32(box.name));
        PutVec3(bytes, box.extents);
        PutFrame(bytes, box.coords);
        // The signed bone is written as a U32, so the default of -1 becomes 0xFFFFFFFF.
        bytes.U32(static_cast<std::uint32_t>(box.bone));
    }
    return bytes.str();
}

std::string Materials(const std::vector<MeshFileBuilder::Material>& materials)
{
    ByteString bytes;
    for (const auto& material : materials) {
        bytes.Str(material.shader).U32(static_cast<std::uint32_t>(material.parameters.size()));
        for (const auto& parameter : material.parameters)
            bytes.Str(parameter.name).U32(parameter.type).Raw(parameter.value);
    }
    return bytes.str();
}

std::string Indices(const std::vector<std::uint16_t>& indices)
{
    ByteString bytes;
    for (const std::uint16_t index : indices)
        bytes.U16(index);
    return bytes.str();
}

} // namespace

// The default layout takes 24 bytes per vertex, matching the default stride: 12 of position, 8 of
// texture coordinates and 4 of colour.
void MeshFileBuilder::AddVertex(const Vec3& position, const Vec2& uv, Pixel colour)
{
    ByteString bytes;
    PutVec3(bytes, position);
    bytes.F32(uv.x).F32(uv.y).U32(colour);
    vertexData += bytes.str();
    ++vertexCount;
}

void MeshFileBuilder::UseSkinnedLayout()
{
    elementKinds = {0, 5, 6};
    // The stride of 32 is 12 bytes of position, 16 of four float weights and 4 of bone index
    // bytes.
    stride = 32;
}

void MeshFileBuilder::AddSkinnedVertex(const Vec3& position, std::uint8_t bone)
{
    ByteString bytes;
    PutVec3(bytes, position);
    // Weights of 1, 0, 0, 0 put the whole vertex on its one bone. That bone's byte is then
    // followed by three zero bytes.
    bytes.F32(1).F32(0).F32(0).F32(0);
    bytes.Raw(std::string{static_cast<char>(bone), 0, 0, 0});
    vertexData += bytes.str();
    ++vertexCount;
}

void MeshFileBuilder::UseSkinnedColourLayout()
{
    elementKinds = {0, 5, 6, 14};
    // The stride of 36 is the skinned stride of 32 plus a 4-byte colour.
    stride = 36;
}

void MeshFileBuilder::AddSkinnedVertex(const Vec3& position, const std::array<float, 4>& weights,
                                       const std::array<std::uint8_t, 4>& bones, Pixel colour)
{
    ByteString bytes;
    PutVec3(bytes, position);
    for (const float weight : weights)
        bytes.F32(weight);
    for (const std::uint8_t bone : bones)
        bytes.Raw(std::string(1, static_cast<char>(bone)));
    bytes.U32(colour);
    vertexData += bytes.str();
    ++vertexCount;
}

void MeshFileBuilder::AddSkinnedBox(const Vec3& low, const Vec3& high, std::uint8_t bone, Pixel colour)
{
    // The box's first index is taken before its corners are added, so every index is offset from
    // it: a second box on a fresh builder starts at 8. The 16-bit cast means the box only works
    // while the vertex count stays below 65536.
    const auto first = static_cast<std::uint16_t>(vertexCount);
    // Corners by bit: x from bit 0, y from bit 1, z from bit 2.
    for (int corner = 0; corner < 8; ++corner) {
        // For example, corner 5 (binary 101) is (high.x, low.y, high.z).
        const Vec3 at(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z);
        AddSkinnedVertex(at, {1.0f, 0.0f, 0.0f, 0.0f}, {bone, 0, 0, 0}, colour);
    }
    // Each row lists one face's four corners in order round that face.
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}};
    for (const auto& face : faces) {
        // This pattern gives triangles (0,1,2) and (0,2,3) in one winding, then (0,2,1) and
        // (0,3,2) in the other. That is 12 indices per face and 72 per box.
        for (const int i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
            indices.push_back(static_cast<std::uint16_t>(first + face[i]));
    }
}

void MeshFileBuilder::AddPlainMaterial(const std::string& shader)
{
    materials.push_back({shader, {}});
}

std::string MeshFileBuilder::Chunk(std::uint32_t type, const std::string& payload)
{
    // A chunk is an 8-byte header of type and payload length, followed by the payload.
    return ByteString().U32(type).U32(static_cast<std::uint32_t>(payload.size())).Raw(payload).str();
}

// The float count is not written, so a reader must know from the type how many values follow.
std::string MeshFileBuilder::Parameter4(const std::string& name, std::uint32_t type, const std::vector<float>& values)
{
    ByteString bytes;
    bytes.Str(name).U32(type);
    for (const float value : values)
        bytes.F32(value);
    return bytes.str();
}

std::string MeshFileBuilder::Build() const
{
    ByteString file;
    // The file opens with "MSH" and then a single byte holding the version.
    file.Raw("MSH").Raw(std::string(1, static_cast<char>(version)));
    // Any indices left over after whole triangles are still written, but they are not counted as a
    // face.
    const std::uint32_t faceCount = static_cast<std::uint32_t>(indices.size() / 3);
    // Without bounds, the legacy header uses the box from -1 to 1. Versions above 9 write the
    // bounds chunk only when bounds are set.
    const std::pair<Vec3, Vec3> box = bounds.value_or(std::pair{Vec3(-1, -1, -1), Vec3(1, 1, 1)});

    if (version <= 9) {
        ByteString block;
        // The legacy header holds the vertex, face and face-set counts and a zero, then the bone,
        // hit-box, material and element-kind counts, then the stride, the kinds and the bounds.
        // The body data follows in that same order.
        block.U32(vertexCount).U32(faceCount).U32(static_cast<std::uint32_t>(faceSets.size())).U32(0);
        block.U32(static_cast<std::uint32_t>(bones.size())).U32(static_cast<std::uint32_t>(hitBoxes.size()));
        block.U32(static_cast<std::uint32_t>(materials.size())).U32(static_cast<std::uint32_t>(elementKinds.size()));
        block.U32(stride);
        for (const std::uint32_t kind : elementKinds)
            block.U32(kind);
        PutVec3(block, box.first);
        PutVec3(block, box.second);
        block.Raw(vertexData).Raw(Indices(indices)).Raw(FaceSets(faceSets, false)).Raw(Bones(bones));
        block.Raw(HitBoxes(hitBoxes)).Raw(Materials(materials));
        // Version 8 puts the block straight after the magic, with no chunk header, and then the
        // text tail. textValue and physics are not written at all here.
        if (version == 8)
            return file.Raw(block.str()).Raw(text).str();
        // Version 9 writes an optional text-value chunk 0, the block as chunk 1 and an optional
        // physics chunk 2. The text tail then follows with no chunk header.
        if (textValue)
            file.Raw(Chunk(0, ByteString().Str(*textValue).str()));
        file.Raw(Chunk(1, block.str()));
        if (physics)
            file.Raw(Chunk(2, *physics));
        return file.Raw(text).str();
    }

    // Every version above 9 takes this path. Each part present becomes one chunk, written in
    // rising type order.
    if (textValue)
        file.Raw(Chunk(0, ByteString().Str(*textValue).str()));
    if (physics)
        file.Raw(Chunk(2, *physics));
    if (!text.empty())
        file.Raw(Chunk(3, text));
    // The vertex chunk is written if there are either bytes or a nonzero count. Either one alone
    // produces a chunk whose count and data disagree.
    if (!vertexData.empty() || vertexCount > 0) {
        ByteString chunk;
        // The vertex chunk header holds the kind count, the stride and the vertex count. The kinds
        // and then the raw vertex bytes follow.
        chunk.U32(static_cast<std::uint32_t>(elementKinds.size())).U32(stride).U32(vertexCount);
        for (const std::uint32_t kind : elementKinds)
            chunk.U32(kind);
        file.Raw(Chunk(4, chunk.Raw(vertexData).str()));
    }
    if (!indices.empty() || !faceSets.empty()) {
        ByteString chunk;
        chunk.U32(faceCount).U32(static_cast<std::uint32_t>(faceSets.size())).Raw(Indices(indices));
        file.Raw(Chunk(5, chunk.Raw(FaceSets(faceSets, version == 11)).str()));
    }
    // Setting writeBones forces a bone chunk with a count of 0 even when there are no bones.
    if (writeBones || !bones.empty())
        file.Raw(Chunk(6, ByteString().U32(static_cast<std::uint32_t>(bones.size())).Raw(Bones(bones)).str()));
    if (!materials.empty())
        file.Raw(Chunk(7, ByteString().U32(static_cast<std::uint32_t>(materials.size())).Raw(Materials(materials)).str()));
    if (!hitBoxes.empty())
        file.Raw(Chunk(8, ByteString().U32(static_cast<std::uint32_t>(hitBoxes.size())).Raw(HitBoxes(hitBoxes)).str()));
    if (!contours.empty()) {
        ByteString chunk;
        chunk.U32(static_cast<std::uint32_t>(contours.size()));
        for (const auto& contour : contours) {
            chunk.U32(static_cast<std::uint32_t>(contour.size()));
            for (const auto& [position, direction] : contour) {
                PutVec3(chunk, position);
                PutVec3(chunk, direction);
                // Each contour point takes 36 bytes: its position, its direction and a zero
                // vector.
                PutVec3(chunk, {});
            }
        }
        file.Raw(Chunk(9, chunk.str()));
    }
    if (bounds) {
        ByteString chunk;
        PutVec3(chunk, bounds->first);
        PutVec3(chunk, bounds->second);
        file.Raw(Chunk(10, chunk.str()));
    }
    if (!blendedIndices.empty())
        file.Raw(Chunk(11, ByteString().U32(static_cast<std::uint32_t>(blendedIndices.size() / 3)).Raw(Indices(blendedIndices)).str()));
    if (!portals.empty()) {
        ByteString chunk;
        chunk.U32(static_cast<std::uint32_t>(portals.size()));
        for (const auto& portal : portals) {
            // Each portal counts its corners divided by 3 as triangles. Every corner is still
            // written, including any past a multiple of 3.
            chunk.U32(static_cast<std::uint32_t>(portal.size() / 3));
            for (const Vec3& corner : portal)
                PutVec3(chunk, corner);
        }
        file.Raw(Chunk(12, chunk.str()));
    }
    // Setting writeSections forces a section chunk with a count of 0 even when there are no
    // sections.
    if (writeSections || !sections.empty()) {
        ByteString chunk;
        chunk.U32(static_cast<std::uint32_t>(sections.size()));
        for (const std::string& section : sections)
            chunk.Str(section);
        file.Raw(Chunk(13, chunk.str()));
    }
    return file.str();
}

MeshFileBuilder MakeSquareMesh(const std::string& shader)
{
    MeshFileBuilder mesh;
    // The four corners run counterclockwise seen from +z, starting at (-1, -1). v is 1 along the
    // bottom edge and 0 along the top.
    mesh.AddVertex({-1, -1, 0}, {0, 1}, 0xFFFF0000u);
    mesh.AddVertex({1, -1, 0}, {1, 1}, 0xFFFF0000u);
    mesh.AddVertex({1, 1, 0}, {1, 0}, 0xFFFF0000u);
    mesh.AddVertex({-1, 1, 0}, {0, 0}, 0xFFFF0000u);
    mesh.indices = {0, 1, 2, 0, 2, 3};
    // This face set has material 0, first face 0, two faces and section 0. Its box is written only
    // by version 11.
    mesh.faceSets.push_back({0, 0, 2, 0, ABBox({0, 0, 0}, {1, 1, 0}), {}});
    mesh.AddPlainMaterial(shader);
    mesh.bounds = std::pair{Vec3(-1, -1, 0), Vec3(1, 1, 0)};
    return mesh;
}

MeshFileBuilder MakeChainMesh(int count)
{
    MeshFileBuilder mesh;
    mesh.UseSkinnedLayout();
    MeshFileBuilder::FaceSet faceSet;
    for (int i = 0; i < count; ++i) {
        MeshFileBuilder::Bone bone;
        bone.name = "Bone" + std::to_string(i);
        // Bone i's one child is bone i + 1. The last bone has a child count of 0, with its first
        // child left at 0.
        bone.firstChild = i + 1 < count ? static_cast<std::uint32_t>(i + 1) : 0;
        bone.childCount = i + 1 < count ? 1 : 0;
        // The root sits at its parent's origin, and each later bone sits one unit along x from its
        // parent.
        bone.relative = Coords::Translation({i == 0 ? 0.0f : 1.0f, 0, 0});
        mesh.bones.push_back(bone);
        mesh.AddSkinnedVertex({static_cast<float>(i), 0, 0}, static_cast<std::uint8_t>(i));
        faceSet.palette.push_back(static_cast<std::uint32_t>(i));
    }
    // Each triangle joins three consecutive vertices, so 4 bones give 2 triangles. Fewer than 3
    // bones give no indices and a face count of 0.
    for (int i = 0; i + 2 < count; ++i) {
        mesh.indices.push_back(static_cast<std::uint16_t>(i));
        mesh.indices.push_back(static_cast<std::uint16_t>(i + 1));
        mesh.indices.push_back(static_cast<std::uint16_t>(i + 2));
    }
    faceSet.faceCount = static_cast<std::uint32_t>(mesh.indices.size() / 3);
    mesh.faceSets.push_back(faceSet);
    mesh.AddPlainMaterial();
    return mesh;
}

} // namespace GAME::TestSupport
