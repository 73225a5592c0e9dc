#pragma once

#include "core/ABBox.h"
#include "core/CollisionContact.h"
#include "core/OBBox.h"
#include "core/PhysicsSurface.h"
#include "core/EngineApi.h"
#include "core/Vec3.h"

#include <cstdint>
#include <vector>

namespace GAME {

// The triangle collision shape a mesh file may carry (its chunk 2), in its stored form:
//
//     u32 version (1 or 2), u32 face count F, u32 vertex count V, version 2: u32 node count,
//     F faces of three u32 vertex indices and a u32 surface kind, V vertices of three floats,
//     version 2: the nodes of a box tree.
//
// Until rigid-body physics comes this stand-in reads and checks the faces and vertices (every
// face naming a vertex that exists) and keeps them; it finds no contacts yet, and the box tree
// is not read. The loader's thread builds it; afterwards the main thread reads it.
class GAME_API PhysicsMesh {
public:
    struct Face {
        std::uint32_t vertices[3] = {0, 0, 0};
        std::uint32_t surface = 0;
    };

    PhysicsMesh() = default;
    virtual ~PhysicsMesh() = default;
    PhysicsMesh(const PhysicsMesh&) = default;
    PhysicsMesh& operator=(const PhysicsMesh&) = default;

    // False on bad data: an unknown version, counts the bytes do not hold, or a face naming a
    // vertex past the last.
    bool Initialize(const void* data, int size);

    int GetNumFaces() const { return static_cast<int>(faces_.size()); }
    int GetNumVertices() const { return static_cast<int>(vertices_.size()); }
    const Face& GetFace(int index) const { return faces_[index]; }
    const Vec3& GetVertex(int index) const { return vertices_[index]; }
    // The box around every vertex; a zero box without vertices.
    const ABBox& GetBoundingBox() const { return bounds_; }

    // Writes at most max contacts of a box in the mesh's own space with the faces whose surface
    // is not `ignore`; returns how many.
    virtual int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface ignore) const
    {
        return 0;
    }

private:
    std::vector<Face> faces_;
    std::vector<Vec3> vertices_;
    ABBox bounds_;
};

} // namespace GAME
