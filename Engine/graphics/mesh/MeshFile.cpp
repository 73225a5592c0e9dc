/*
 * Parses a mesh file held in memory into the MeshFile's fields: vertex and index data, face sets,
 * skeleton, hit boxes, materials, contours, portals, sections, bounds, text data and physics mesh.
 * Read checks the "MSH" tag and a version byte from 8 to 11. Version 8 is a legacy block then
 * text, version 9 is chunks of the first three types then text, and versions 10 and 11 are chunks
 * to the end. Each chunk goes through ReadChunk to a reader that uses the shared Cursor; some
 * readers fail the whole read through Fail, which keeps the reason in error_, while others keep
 * what fits. Once all chunks are read, Read builds the skeleton, fills in face-set boxes and a
 * default section, and Validate checks every cross-reference.
 */
#include "graphics/mesh/MeshFile.h"

#include "core/Engine.h"
#include "core/system/Log.h"

#include <cmath>
#include <cstring>

namespace GAME {

namespace {

// The type word at the start of each chunk header; ReadChunk skips any type it does not list.
enum ChunkType : std::uint32_t {
    CHUNK_TEXT_VALUE = 0,
    CHUNK_LEGACY = 1,
    CHUNK_PHYSICS = 2,
    CHUNK_TEXT = 3,
    CHUNK_VERTICES = 4,
    CHUNK_FACES = 5,
    CHUNK_BONES = 6,
    CHUNK_MATERIALS = 7,
    CHUNK_HIT_BOXES = 8,
    CHUNK_CONTOURS = 9,
    CHUNK_BOUNDS = 10,
    CHUNK_BLENDED_FACES = 11,
    CHUNK_PORTALS = 12,
    CHUNK_SECTIONS = 13,
};

// A chunk header is a type word and a size word.
constexpr std::uint32_t kChunkHeaderBytes = 8;
constexpr std::uint32_t kName32Bytes = 32;
// A 32-byte name, the first-child and child-count words, then a frame of four Vec3 (48 bytes): 116
// bytes a bone.
constexpr std::uint32_t kBoneBytes = kName32Bytes + 4 + 4 + 48;
// Name, extents (12), frame (48) and bone word (4): 96 bytes a hit box.
constexpr std::uint32_t kHitBoxBytes = kName32Bytes + 12 + 48 + 4;
// Three Vec3 a point: position, direction and a third that ReadContours reads and drops.
constexpr std::uint32_t kContourPointBytes = 36;
// Three corners of 12 bytes each.
constexpr std::uint32_t kPortalTriangleBytes = 36;

// Limits of the legacy block's header.
constexpr std::uint32_t kLegacyMaxVertices = 65536;
constexpr std::uint32_t kLegacyMaxFaces = 65536;
constexpr std::uint32_t kLegacyMaxFaceSets = 1000;
constexpr std::uint32_t kLegacyMaxUnused = 196608;
constexpr std::uint32_t kLegacyMaxBones = 256;
constexpr std::uint32_t kLegacyMaxHitBoxes = 256;
constexpr std::uint32_t kLegacyMaxMaterials = 1000;
constexpr std::uint32_t kLegacyMaxElements = 30;

// Declaration data type and bytes of a vertex element kind; kinds past 14 have neither.
void ElementOfKind(std::uint32_t kind, std::uint32_t& dataType, std::uint32_t& bytes)
{
    // ReadElementKinds adds these byte counts up into offsets, so a kind past 14 adds nothing to
    // the offsets of the kinds after it.
    if (kind <= 3) {
        dataType = 2;
        bytes = 12;
    } else if (kind == 4 || (kind >= 7 && kind <= 13)) {
        dataType = 1;
        bytes = 8;
    } else if (kind == 5) {
        dataType = 3;
        bytes = 16;
    } else if (kind == 6 || kind == 14) {
        dataType = 4;
        bytes = 4;
    } else {
        dataType = 0;
        bytes = 0;
    }
}

// The unit vector, or the zero vector for the zero vector (no division by zero).
Vec3 UnitOrZero(const Vec3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : Vec3();
}

// ReadHitBoxes drops a box whose frame fails this.
bool IsFinite(const Coords& c)
{
    return c.xAxis.IsFinite() && c.yAxis.IsFinite() && c.zAxis.IsFinite() && c.origin.IsFinite();
}

} // namespace

// Reads the file's little-endian fields. A read past the end gives zeros and marks the cursor
// overrun; the readers of chunks that do not fail check the room before each record instead.
class MeshFile::Cursor {
public:
    // The spans that Bytes returns point into data, so the buffer must outlive them.
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Tell() const { return position_; }
    std::size_t Remaining() const { return size_ - position_; }
    // Counts are passed as 64-bit values, so a count times a record size, such as 0xFFFFFFFF * 4,
    // cannot wrap to a small number before the comparison.
    bool Has(std::uint64_t bytes) const { return bytes <= Remaining(); }
    bool Overrun() const { return overrun_; }
    void ClearOverrun() { overrun_ = false; }
    // Clamped to the end; a skip never sets the overrun flag.
    void Skip(std::size_t bytes) { position_ += std::min(bytes, Remaining()); }

    std::span<const std::uint8_t> Bytes(std::uint64_t count)
    {
        // Jumping to the end makes every later read come back empty or zero as well.
        if (!Has(count)) {
            overrun_ = true;
            position_ = size_;
            return {};
        }
        const std::span<const std::uint8_t> bytes(data_ + position_, static_cast<std::size_t>(count));
        position_ += static_cast<std::size_t>(count);
        return bytes;
    }
    // Little-endian: the bytes 01 02 03 04 give 0x04030201.
    std::uint32_t U32()
    {
        const std::span<const std::uint8_t> b = Bytes(4);
        return b.empty() ? 0 : std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                   std::uint32_t(b[3]) << 24;
    }
    // Reads without moving, so the version 9 loop can look at a chunk's type before deciding to
    // read it as a chunk.
    std::uint32_t Peek32() const
    {
        if (!Has(4))
            return 0;
        const std::uint8_t* b = data_ + position_;
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    }
    float F32()
    {
        const std::uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    Vec3 V3()
    {
        const float x = F32();
        const float y = F32();
        return {x, y, F32()};
    }
    // The x axis, y axis, z axis, then the origin.
    Coords Frame()
    {
        Coords c;
        c.xAxis = V3();
        c.yAxis = V3();
        c.zAxis = V3();
        c.origin = V3();
        return c;
    }
    // A length word and the bytes; a length past the limit or the data gives the empty string
    // with the cursor after the length word.
    std::string String()
    {
        const std::uint32_t length = U32();
        if (length > kMaxStringLength || !Has(length))
            return {};
        const std::span<const std::uint8_t> bytes = Bytes(length);
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
    // 32 bytes, the text ending at the first zero.
    std::string Name32()
    {
        // strnlen caps the length at 32, so a name with no zero byte keeps all 32 bytes.
        const std::span<const std::uint8_t> bytes = Bytes(kName32Bytes);
        const char* text = reinterpret_cast<const char*>(bytes.data());
        return bytes.empty() ? std::string() : std::string(text, strnlen(text, kName32Bytes));
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool overrun_ = false;
};

// Returns false so that a caller can end with return Fail(...).
bool MeshFile::Fail(const std::string& reason)
{
    error_ = reason;
    return false;
}

bool MeshFile::Read(const void* data, std::size_t size, const std::string& fileName)
{
    fileName_ = fileName;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The three tag bytes and the version byte must all be there.
    if (bytes == nullptr || size < 4 || std::memcmp(bytes, "MSH", 3) != 0)
        return Fail("not a mesh file");
    version = bytes[3];
    if (version < 8 || version > 11)
        return Fail("unknown version " + std::to_string(version));

    // The cursor starts after the tag and version byte.
    Cursor cursor(bytes + 4, size - 4);
    if (version == 8) {
        if (!ReadLegacyBlock(cursor))
            return false;
        if (!ReadText(cursor.Bytes(cursor.Remaining())))
            return false;
    } else if (version == 9) {
        // Chunks of the first three types, then text to the end.
        while (cursor.Has(kChunkHeaderBytes) && cursor.Peek32() <= CHUNK_PHYSICS) {
            const std::uint32_t type = cursor.U32();
            const std::uint32_t chunkSize = cursor.U32();
            // A chunk that claims more bytes than remain fails the whole read.
            if (!cursor.Has(chunkSize))
                return Fail("a chunk runs past the end of the file");
            if (!ReadChunk(cursor, type, chunkSize))
                return false;
        }
        if (!ReadText(cursor.Bytes(cursor.Remaining())))
            return false;
    } else {
        // Here every byte belongs to a chunk, so a trailing fragment shorter than a header is a
        // failure.
        while (cursor.Remaining() > 0) {
            if (!cursor.Has(kChunkHeaderBytes))
                return Fail("the file ends inside a chunk header");
            const std::uint32_t type = cursor.U32();
            const std::uint32_t chunkSize = cursor.U32();
            if (!cursor.Has(chunkSize))
                return Fail("a chunk runs past the end of the file");
            if (!ReadChunk(cursor, type, chunkSize))
                return false;
        }
    }

    // The bone records are kept only until the skeleton is built from them.
    if (bonesRead_ && !skeleton.Build(boneRecords_))
        return Fail("its bones do not form a tree");
    boneRecords_.clear();
    // Done after all chunks, since a bounds chunk may come after the faces chunk; before version
    // 11 a face set has no box of its own and takes the mesh bounds.
    if (version < 11) {
        for (FaceSet& faceSet : faceSets)
            faceSet.box = bounds;
    }
    // A file without sections, or with a sections count of 0, still gets one default-constructed
    // section.
    if (sections.empty())
        sections.emplace_back();
    return Validate();
}

// The cursor stands after the chunk header. Only the skipping cases and the physics and text
// chunks use size; the other readers take their counts from the chunk's own words.
bool MeshFile::ReadChunk(Cursor& cursor, std::uint32_t type, std::uint32_t size)
{
    bool complete = true;
    switch (type) {
    case CHUNK_TEXT_VALUE:
        text.SetTextValue(cursor.String());
        break;
    case CHUNK_LEGACY:
        // A legacy chunk is read only in version 9; later versions skip its bytes, and a size of 0
        // reads nothing.
        if (version != 9) {
            cursor.Skip(size);
            break;
        }
        if (size != 0 && !ReadLegacyBlock(cursor))
            return false;
        break;
    case CHUNK_PHYSICS:
        // The physics and text chunks return at once; Read's room check means Bytes gets all their
        // bytes.
        return ReadPhysics(cursor.Bytes(size));
    case CHUNK_TEXT:
        return ReadText(cursor.Bytes(size));
    case CHUNK_VERTICES: {
        const std::uint32_t elementCount = cursor.U32();
        const std::uint32_t vertexStride = cursor.U32();
        const std::uint32_t count = cursor.U32();
        // The three header words are followed by the element kinds, then the vertex data.
        if (cursor.Overrun() || !ReadElementKinds(cursor, elementCount) || !ReadVertexData(cursor, vertexStride, count))
            return Fail("its vertices are cut short");
        break;
    }
    case CHUNK_FACES: {
        const std::uint32_t faces = cursor.U32();
        const std::uint32_t faceSetCount = cursor.U32();
        // Only version 11 face-set records carry a section word and a box.
        if (cursor.Overrun() || !ReadFaces(cursor, faces, faceSetCount, version == 11))
            return Fail("its faces are cut short");
        break;
    }
    case CHUNK_BONES:
        // bonesRead_ is set even when fewer bones fit than the count announced.
        ReadBones(cursor, cursor.U32(), boneRecords_);
        bonesRead_ = true;
        break;
    case CHUNK_MATERIALS:
        ReadMaterials(cursor, cursor.U32(), complete);
        break;
    case CHUNK_HIT_BOXES:
        ReadHitBoxes(cursor, cursor.U32(), complete);
        break;
    case CHUNK_CONTOURS:
        ReadContours(cursor);
        break;
    case CHUNK_BOUNDS: {
        // A bounds chunk too short for two Vec3 leaves the bounds as they were.
        if (!cursor.Has(24))
            break;
        const Vec3 low = cursor.V3();
        const Vec3 high = cursor.V3();
        // The low and high corners become a centre and half extents: low (0,0,0) and high (2,4,6)
        // give centre (1,2,3) and extents (1,2,3).
        bounds = ABBox((low + high) * 0.5f, (high - low) * 0.5f);
        break;
    }
    case CHUNK_BLENDED_FACES: {
        blendedFaceCount = cursor.U32();
        // Three 16-bit indices a face, 6 bytes; the product is taken in 64 bits.
        blendedIndexData = cursor.Bytes(std::uint64_t(blendedFaceCount) * 6);
        if (cursor.Overrun())
            return Fail("its blended faces are cut short");
        break;
    }
    case CHUNK_PORTALS:
        ReadPortals(cursor);
        break;
    case CHUNK_SECTIONS: {
        // Clears the default section; a count of 0 leaves the list empty, and Read adds one back.
        sections.clear();
        const std::uint32_t count = cursor.U32();
        // Stops once not even a length word remains.
        for (std::uint32_t i = 0; i < count && cursor.Has(4); ++i)
            sections.push_back(cursor.String());
        break;
    }
    default:
        cursor.Skip(size);
        break;
    }
    // The readers that do not fail stop at the end of the file.
    cursor.ClearOverrun();
    return true;
}

// Offsets are running sums of the element sizes. Kinds 0, 5, 6 sit at 0, 12 and 28, so the weights
// are at 12 and the indices at 28. A repeated weight or index kind keeps the last offset.
bool MeshFile::ReadElementKinds(Cursor& cursor, std::uint32_t count)
{
    // All kind words are checked at once, so the loop cannot overrun.
    if (!cursor.Has(std::uint64_t(count) * 4))
        return false;
    elements.clear();
    // Reset so a second vertices chunk does not keep the offsets of the first.
    boneIndexOffset.reset();
    boneWeightOffset.reset();
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t kind = cursor.U32();
        std::uint32_t dataType, bytes;
        ElementOfKind(kind, dataType, bytes);
        elements.push_back({0, kind, dataType});
        if (kind == 5)
            boneWeightOffset = offset;
        else if (kind == 6)
            boneIndexOffset = offset;
        offset += bytes;
    }
    return true;
}

bool MeshFile::ReadVertexData(Cursor& cursor, std::uint32_t vertexStride, std::uint32_t count)
{
    // The buffer's size must fit the device's 32-bit sizes.
    const std::uint64_t bytes = std::uint64_t(count) * vertexStride;
    // 65536 vertices with a stride of 65537 make 4295032832 bytes, which is above the limit and
    // rejected.
    if (bytes > 0xFFFFFFFFu || !cursor.Has(bytes))
        return false;
    vertexData = cursor.Bytes(bytes);
    stride = vertexStride;
    vertexCount = count;
    hasVertices = true;
    return true;
}

bool MeshFile::ReadFaces(Cursor& cursor, std::uint32_t faces, std::uint32_t faceSetCount, bool withBoxes)
{
    // Six bytes a face, as for blended faces.
    const std::uint64_t indexBytes = std::uint64_t(faces) * 6;
    if (indexBytes > 0xFFFFFFFFu || !cursor.Has(indexBytes))
        return false;
    indexData = cursor.Bytes(indexBytes);
    faceCount = faces;
    hasFaces = true;
    faceSets.clear();
    // Every record takes at least 16 bytes: no more can be announced than the bytes hold.
    if (!cursor.Has(std::uint64_t(faceSetCount) * 16))
        return false;
    // The room check above bounds this reservation.
    faceSets.reserve(faceSetCount);
    for (std::uint32_t i = 0; i < faceSetCount; ++i) {
        FaceSet faceSet;
        faceSet.material = cursor.U32();
        faceSet.firstFace = cursor.U32();
        faceSet.faceCount = cursor.U32();
        // Takes the bounds read so far; Read replaces this before version 11.
        faceSet.box = bounds;
        // The section word, then a centre and extents.
        if (withBoxes) {
            faceSet.section = cursor.U32();
            const Vec3 centre = cursor.V3();
            faceSet.box = ABBox(centre, cursor.V3());
        }
        const std::uint32_t paletteSize = cursor.U32();
        // A record cut short, or a palette larger than the remaining bytes, fails the faces.
        if (cursor.Overrun() || !cursor.Has(std::uint64_t(paletteSize) * 4))
            return false;
        faceSet.palette.resize(paletteSize);
        for (std::uint32_t& bone : faceSet.palette)
            bone = cursor.U32();
        faceSets.push_back(std::move(faceSet));
    }
    // True only if every face-set record was read whole.
    return !cursor.Overrun();
}

// Stops quietly when a whole record no longer fits, so Read's skeleton gets only the bones that
// were there.
void MeshFile::ReadBones(Cursor& cursor, std::uint64_t count, std::vector<MeshSkeleton::BoneRecord>& bones)
{
    bones.clear();
    for (std::uint64_t i = 0; i < count && cursor.Has(kBoneBytes); ++i) {
        MeshSkeleton::BoneRecord bone;
        bone.name = cursor.Name32();
        bone.firstChild = cursor.U32();
        bone.childCount = cursor.U32();
        bone.relative = cursor.Frame();
        bones.push_back(std::move(bone));
    }
}

// Dropped boxes still count as read, so only running out of bytes makes the list incomplete; one
// warning covers any number of dropped boxes.
void MeshFile::ReadHitBoxes(Cursor& cursor, std::uint64_t count, bool& complete)
{
    hitBoxes.clear();
    std::uint64_t read = 0;
    int dropped = 0;
    for (; read < count && cursor.Has(kHitBoxBytes); ++read) {
        HitBox box;
        box.name = Name::Create(cursor.Name32().c_str());
        box.extents = cursor.V3();
        box.coords = cursor.Frame();
        box.coords.xAxis = box.coords.xAxis.Unit();
        box.coords.yAxis = box.coords.yAxis.Unit();
        box.coords.zAxis = box.coords.zAxis.Unit();
        // Read as signed; Validate checks only a bone that is not negative.
        box.bone = static_cast<std::int32_t>(cursor.U32());
        // A box that is not finite (an axis of no length included) could never be hit.
        if (!box.extents.IsFinite() || !IsFinite(box.coords)) {
            ++dropped;
            continue;
        }
        hitBoxes.push_back(box);
    }
    complete = read == count;
    if (dropped > 0)
        LogCategoryMessage(LOG_WARNING, gLogGraphics, "Mesh '%s' has a bad hit box", fileName_.c_str());
}

// complete stays false unless every announced material was read. A material cut short is kept with
// the parameters it has. A material needs at least 8 bytes (shader length word and parameter
// count), and so does a parameter.
void MeshFile::ReadMaterials(Cursor& cursor, std::uint64_t count, bool& complete)
{
    materials.clear();
    complete = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!cursor.Has(8))
            return;
        Material material;
        material.shader = cursor.String();
        const std::uint32_t parameterCount = cursor.U32();
        for (std::uint32_t p = 0; p < parameterCount; ++p) {
            if (!cursor.Has(8)) {
                materials.push_back(std::move(material));
                return;
            }
            Parameter parameter;
            parameter.nameText = cursor.String();
            parameter.name = Name::Create(parameter.nameText.c_str());
            parameter.type = cursor.U32();
            int floats = 0;
            bool kept = true;
            switch (parameter.type) {
            case 0:
            case 1: {
                const std::uint32_t word = cursor.U32();
                // A type 1 word becomes 0 or 1: a stored 5 gives 1.
                parameter.word = parameter.type == 0 ? word : (word != 0 ? 1 : 0);
                break;
            }
            case 2:
                // The string is read to move past it, and the parameter is dropped.
                cursor.String();
                kept = false;
                break;
            // These types read that many floats into value.
            case 3: floats = 12; break;
            case 4: floats = 16; break;
            case 7: parameter.texture = cursor.String(); break;
            case 8: floats = 2; break;
            case 9: floats = 3; break;
            case 10: floats = 1; break;
            case 11: floats = 4; break;
            // An unknown type is dropped and nothing past its type word is read, so the next
            // parameter starts right after it.
            default: kept = false; break;
            }
            for (int k = 0; k < floats; ++k)
                parameter.value[k] = cursor.F32();
            // Any field read past the end keeps the partial material and ends the list.
            if (cursor.Overrun()) {
                materials.push_back(std::move(material));
                return;
            }
            if (kept)
                material.parameters.push_back(std::move(parameter));
        }
        materials.push_back(std::move(material));
    }
    complete = true;
}

// Each normal is recomputed as the unit of the cross product of the contour's direction at the
// point (from the previous point to the next, wrapping round) and the point's own direction. With
// points p0, p1, p2, point 0 uses p1 - p2. A single point gives a zero along vector and a zero
// normal.
void MeshFile::ReadContours(Cursor& cursor)
{
    contours.clear();
    const std::uint32_t count = cursor.U32();
    // Stops when not even a point count remains; a point that does not fit whole ends that
    // contour.
    for (std::uint32_t c = 0; c < count && cursor.Has(4); ++c) {
        const std::uint32_t points = cursor.U32();
        Contour contour;
        for (std::uint32_t i = 0; i < points && cursor.Has(kContourPointBytes); ++i) {
            ContourPoint point;
            point.position = cursor.V3();
            point.direction = cursor.V3();
            cursor.V3(); // recomputed below
            contour.push_back(point);
        }
        const std::size_t n = contour.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3 along = UnitOrZero(contour[(i + 1) % n].position - contour[(i + n - 1) % n].position);
            contour[i].normal = UnitOrZero(Cross(along, contour[i].direction));
        }
        contours.push_back(std::move(contour));
    }
}

// Built like contours: a triangle count, then whole triangles while they fit.
void MeshFile::ReadPortals(Cursor& cursor)
{
    portals.clear();
    const std::uint32_t count = cursor.U32();
    for (std::uint32_t p = 0; p < count && cursor.Has(4); ++p) {
        const std::uint32_t triangles = cursor.U32();
        Portal portal;
        for (std::uint32_t i = 0; i < triangles && cursor.Has(kPortalTriangleBytes); ++i) {
            PortalTriangle triangle;
            for (Vec3& corner : triangle.corners)
                corner = cursor.V3();
            portal.push_back(triangle);
        }
        portals.push_back(std::move(portal));
    }
}

// The header has nine words: vertices, faces, face sets, an unused count that is only
// range-checked, bones, hit boxes, materials, element kinds and vertex stride. The parts that
// follow are kinds, bounds, vertex data, faces without boxes, bones, hit boxes and materials.
// Unlike the chunk readers, any short part fails the block.
bool MeshFile::ReadLegacyBlock(Cursor& cursor)
{
    std::uint32_t header[9];
    for (std::uint32_t& field : header)
        field = cursor.U32();
    const auto [vertices, faces, faceSetCount, unused, boneCount, hitBoxCount, materialCount, elementCount,
                vertexStride] = header;
    // At this point only the header words can have run short.
    if (cursor.Overrun())
        return Fail("its legacy block is cut short");
    if (vertices < 1 || vertices > kLegacyMaxVertices || faces < 1 || faces > kLegacyMaxFaces ||
        faceSetCount > kLegacyMaxFaceSets || unused > kLegacyMaxUnused || boneCount > kLegacyMaxBones ||
        hitBoxCount > kLegacyMaxHitBoxes || materialCount > kLegacyMaxMaterials || elementCount < 1 ||
        elementCount > kLegacyMaxElements || vertexStride == 0)
        return Fail("a count of its legacy block is out of range");

    // The element kinds come before the bounding box, the vertex data after it.
    if (!cursor.Has(std::uint64_t(elementCount) * 4 + 24))
        return Fail("its legacy block is cut short");
    ReadElementKinds(cursor, elementCount);
    const Vec3 low = cursor.V3();
    const Vec3 high = cursor.V3();
    bounds = ABBox((low + high) * 0.5f, (high - low) * 0.5f);

    // The faces are read after the bounds, so each face set takes the block's box.
    if (!ReadVertexData(cursor, vertexStride, vertices) || !ReadFaces(cursor, faces, faceSetCount, false))
        return Fail("its legacy block is cut short");
    // Checked whole so that ReadBones reads every bone that was announced.
    if (!cursor.Has(std::uint64_t(boneCount) * kBoneBytes))
        return Fail("its legacy block is cut short");
    ReadBones(cursor, boneCount, boneRecords_);
    bonesRead_ = true;
    bool complete = true;
    ReadHitBoxes(cursor, hitBoxCount, complete);
    if (!complete)
        return Fail("its legacy block is cut short");
    ReadMaterials(cursor, materialCount, complete);
    if (!complete || cursor.Overrun())
        return Fail("its legacy block is cut short");
    // Attach points come from the text that follows the block.
    text.ClearAttachPoints();
    return true;
}

bool MeshFile::ReadText(std::span<const std::uint8_t> bytes)
{
    if (!text.Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        return Fail("its text data does not parse");
    return true;
}

// A second physics chunk replaces the first. On failure physicsMesh is left empty, and the size is
// capped to fit the int that Initialize takes.
bool MeshFile::ReadPhysics(std::span<const std::uint8_t> bytes)
{
    physicsMesh = std::make_unique<PhysicsMesh>();
    if (bytes.size() > 0x7FFFFFFFu ||
        !physicsMesh->Initialize(bytes.data(), static_cast<int>(bytes.size()))) {
        physicsMesh.reset();
        return Fail("its physics mesh does not read");
    }
    return true;
}

// Every face index must be below vertexCount. A face set's range must fit: firstFace 10 with 5
// faces fails when there are 14 faces, since 15 > 14. Its material must exist, so face sets
// without any materials fail. Palette bones and non-negative hit-box bones must be below the
// skeleton's bone count.
bool MeshFile::Validate()
{
    const auto indicesValid = [&](std::span<const std::uint8_t> data, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            if (IndexAt(data, static_cast<std::size_t>(i)) >= vertexCount)
                return false;
        }
        return true;
    };
    if (!indicesValid(indexData, std::uint64_t(faceCount) * 3))
        return Fail("a face names a vertex it does not have");
    if (!indicesValid(blendedIndexData, std::uint64_t(blendedFaceCount) * 3))
        return Fail("a blended face names a vertex it does not have");
    for (const FaceSet& faceSet : faceSets) {
        if (std::uint64_t(faceSet.firstFace) + faceSet.faceCount > faceCount)
            return Fail("a face set names faces it does not have");
        if (faceSet.material >= materials.size())
            return Fail("a face set names a material it does not have");
        for (const std::uint32_t bone : faceSet.palette) {
            if (bone >= skeleton.GetNumBones())
                return Fail("a bone palette names a bone it does not have");
        }
    }
    for (const HitBox& box : hitBoxes) {
        if (box.bone >= 0 && static_cast<std::size_t>(box.bone) >= skeleton.GetNumBones())
            return Fail("a hit box names a bone it does not have");
    }
    return true;
}

} // namespace GAME
