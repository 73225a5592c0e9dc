/*
 * Builds collision meshes for tests: random separate triangles or a height grid. BuildTree sorts
 * the faces into a bounding-box tree and reorders them so that each leaf's faces are contiguous.
 * Serialize writes the mesh in little-endian order: the version, the counts, the faces and the
 * vertices, followed for version 2 by a node count and the nodes. Serialize can also take
 * overridden counts so tests can produce inconsistent files.
 */
#include "support/CollisionMeshData.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

namespace GAME::TestSupport {
namespace {

void Append(std::string& out, std::uint32_t value)
{
    // Writes the value little-endian whatever the host's byte order.
    char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    out.append(bytes, 4);
}

void Append(std::string& out, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    Append(out, bits);
}

void Append(std::string& out, const Vec3& v)
{
    Append(out, v.x);
    Append(out, v.y);
    Append(out, v.z);
}

} // namespace

CollisionMeshData CollisionMeshData::RandomTriangles(int count, unsigned seed, float half, float triangleSize)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> place(-half, half);
    std::uniform_real_distribution<float> spread(-triangleSize, triangleSize);
    CollisionMeshData mesh;
    for (int i = 0; i < count; ++i) {
        const Vec3 centre(place(random), place(random), place(random));
        PhysicsMesh::Face face;
        for (std::uint32_t& index : face.vertices) {
            // Each face gets three vertices of its own, none shared, so the mesh has 3 * count
            // vertices.
            index = static_cast<std::uint32_t>(mesh.vertices.size());
            mesh.vertices.push_back(centre + Vec3(spread(random), spread(random), spread(random)));
        }
        // Surface numbers cycle through 0 to 7.
        face.surface = static_cast<std::uint32_t>(i % 8);
        mesh.faces.push_back(face);
    }
    return mesh;
}

CollisionMeshData CollisionMeshData::HeightGrid(int cells, float cellSize, const Vec3& corner,
                                                const std::function<float(float x, float z)>& height)
{
    CollisionMeshData mesh;
    // There are (cells + 1)^2 vertices in rows of cells + 1. For example, with cells 2, vertex (1,
    // 1) has index 4.
    const auto index = [cells](int x, int z) { return static_cast<std::uint32_t>(z * (cells + 1) + x); };
    for (int z = 0; z <= cells; ++z) {
        for (int x = 0; x <= cells; ++x) {
            const float px = corner.x + cellSize * float(x);
            const float pz = corner.z + cellSize * float(z);
            mesh.vertices.emplace_back(px, corner.y + height(px, pz), pz);
        }
    }
    // Wound so that each face's normal, (v1 - v0) x (v2 - v0), points up.
    for (int z = 0; z < cells; ++z) {
        for (int x = 0; x < cells; ++x) {
            PhysicsMesh::Face first;
            first.vertices[0] = index(x, z);
            first.vertices[1] = index(x, z + 1);
            first.vertices[2] = index(x + 1, z);
            PhysicsMesh::Face second;
            second.vertices[0] = index(x + 1, z);
            second.vertices[1] = index(x, z + 1);
            second.vertices[2] = index(x + 1, z + 1);
            mesh.faces.push_back(first);
            mesh.faces.push_back(second);
        }
    }
    return mesh;
}

void CollisionMeshData::BuildTree(int leafFaces, float pad)
{
    nodes.clear();
    // Only this permutation is rearranged while building; faces is replaced by the sorted order at
    // the end.
    std::vector<std::uint32_t> order(faces.size());
    std::iota(order.begin(), order.end(), 0u);
    const auto centre = [this](std::uint32_t f) {
        const PhysicsMesh::Face& face = faces[f];
        return (vertices[face.vertices[0]] + vertices[face.vertices[1]] + vertices[face.vertices[2]]) * (1.0f / 3.0f);
    };
    const auto boxOf = [&](std::uint32_t first, std::uint32_t count) {
        Vec3 low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
        for (std::uint32_t i = first; i < first + count; ++i) {
            for (const std::uint32_t v : faces[order[i]].vertices) {
                low = Min(low, vertices[v]);
                high = Max(high, vertices[v]);
            }
        }
        // Every half extent is grown by `pad`.
        return ABBox((low + high) * 0.5f, (high - low) * 0.5f + Vec3(pad, pad, pad));
    };
    // Builds the node for order[first, first + count) at index `at`.
    const auto build = [&](auto&& self, std::uint32_t at, std::uint32_t first, std::uint32_t count) -> void {
        PhysicsMesh::Node node;
        node.box = boxOf(first, count);
        // A range of at most leafFaces faces becomes a leaf. Its firstFace indexes the reordered
        // faces.
        if (count <= static_cast<std::uint32_t>(leafFaces)) {
            node.firstFace = first;
            node.faceCount = count;
            nodes[at] = node;
            return;
        }
        const Vec3& e = node.box.extents;
        // Splits along the box's longest axis, preferring x and then y on ties.
        const int axis = e.x >= e.y && e.x >= e.z ? 0 : (e.y >= e.z ? 1 : 2);
        const std::uint32_t half = count / 2;
        // Partitions the range so the half with the lower face centres comes first. For example,
        // count 5 gives half 2, so the children hold 2 and 3 faces.
        std::nth_element(order.begin() + first, order.begin() + first + half, order.begin() + first + count,
                         [&](std::uint32_t a, std::uint32_t b) { return centre(a)[axis] < centre(b)[axis]; });
        // The two children are appended as an adjacent pair, so every child index is greater than
        // its parent's. The root is node 0.
        node.firstChild = static_cast<std::uint32_t>(nodes.size());
        node.secondChild = node.firstChild + 1;
        nodes.resize(nodes.size() + 2);
        nodes[at] = node;
        self(self, node.firstChild, first, half);
        self(self, node.secondChild, first + half, count - half);
    };
    nodes.resize(1);
    build(build, 0, 0, static_cast<std::uint32_t>(faces.size()));
    std::vector<PhysicsMesh::Face> sorted;
    for (const std::uint32_t f : order)
        sorted.push_back(faces[f]);
    // Reorders the faces so that each leaf's [firstFace, firstFace + faceCount) range refers to
    // the sorted array.
    faces = sorted;
}

std::string CollisionMeshData::Serialize(int version, int nodeCount, int storedNodes) const
{
    std::string out;
    Append(out, static_cast<std::uint32_t>(version));
    Append(out, static_cast<std::uint32_t>(faces.size()));
    Append(out, static_cast<std::uint32_t>(vertices.size()));
    // Only version 2 has a node count. A negative nodeCount writes the real count; any other value
    // is written as given.
    if (version == 2)
        Append(out, static_cast<std::uint32_t>(nodeCount < 0 ? static_cast<int>(nodes.size()) : nodeCount));
    for (const PhysicsMesh::Face& face : faces) {
        for (const std::uint32_t index : face.vertices)
            Append(out, index);
        Append(out, face.surface);
    }
    for (const Vec3& v : vertices)
        Append(out, v);
    if (version != 2)
        return out;
    // storedNodes limits how many nodes are written and is capped at the real count. A negative
    // value writes them all.
    const std::size_t written = storedNodes < 0 ? nodes.size() : static_cast<std::size_t>(storedNodes);
    for (std::size_t i = 0; i < written && i < nodes.size(); ++i) {
        const PhysicsMesh::Node& node = nodes[i];
        // Each node takes 10 words (40 bytes): centre, extents, firstFace, faceCount, firstChild
        // and secondChild.
        Append(out, node.box.center);
        Append(out, node.box.extents);
        Append(out, node.firstFace);
        Append(out, node.faceCount);
        Append(out, node.firstChild);
        Append(out, node.secondChild);
    }
    return out;
}

} // namespace GAME::TestSupport
