/*
 * Parses a mesh file's collision chunk into faces and vertices: a three- or four-word header, then
 * a size check, then faces whose vertex indices are each checked against the vertex count, then
 * vertices, whose running minimum and maximum give the bounding box.
 */
#include "entities/PhysicsMesh.h"

#include "data/BinaryReader.h"

namespace GAME {

bool PhysicsMesh::Initialize(const void* data, int size)
{
    faces_.clear();
    vertices_.clear();
    bounds_ = ABBox();
    if (data == nullptr || size <= 0)
        return false;
    BinaryReader reader(data, static_cast<std::size_t>(size));
    const std::uint32_t version = reader.ReadUInt32();
    const std::uint32_t faceCount = reader.ReadUInt32();
    const std::uint32_t vertexCount = reader.ReadUInt32();
    if (version == 2)
        reader.ReadUInt32(); // nodes, not read yet
    // Each face takes 16 bytes and each vertex 12, so F = 2 and V = 3 need 68 bytes after the
    // header.
    if (reader.HasFailed() || (version != 1 && version != 2) ||
        16ull * faceCount + 12ull * vertexCount > reader.GetRemaining())
        return false;

    faces_.resize(faceCount);
    for (Face& face : faces_) {
        for (std::uint32_t& vertex : face.vertices) {
            vertex = reader.ReadUInt32();
            if (vertex >= vertexCount)
                return false;
        }
        face.surface = reader.ReadUInt32();
    }
    vertices_.resize(vertexCount);
    Vec3 low, high;
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        vertices_[i] = reader.ReadVec3();
        low = i == 0 ? vertices_[i] : Min(low, vertices_[i]);
        high = i == 0 ? vertices_[i] : Max(high, vertices_[i]);
    }
    bounds_ = ABBox((low + high) * 0.5f, (high - low) * 0.5f);
    return !reader.HasFailed();
}

} // namespace GAME
