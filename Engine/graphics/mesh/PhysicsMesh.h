#pragma once

#include "core/EngineApi.h"
#include "core/collision/CollisionContact.h"
#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/OBBox.h"
#include "core/math/Ray.h"
#include "core/math/Vec3.h"

#include <cstdint>
#include <vector>

namespace GAME {

class Region;

// The triangle collision shape of a mesh, from the collision chunk of its file. Its faces are
// grouped under a tree of axis-aligned boxes, so that ray and box queries descend only into the
// boxes they touch. Each face carries a surface kind; each query names one kind to ignore, and
// PHYSICS_SURFACE_OTHER ignores none. Stored form (little endian):
//
//     u32 version (1 or 2), u32 face count F, u32 vertex count V, version 2: u32 node count N;
//     F faces: u32 vertex index 0, 1, 2, u32 surface kind; V vertices: f32 x, y, z;
//     version 2, when 40 N bytes remain: N nodes: f32 centre x, y, z, f32 half extents x, y, z,
//     u32 first face, u32 face count, u32 first child, u32 second child (0xFFFFFFFF: none).
//
// Node 0 is the root; a node with faces is a leaf. Without stored nodes (version 1, or too few
// bytes for them) one leaf with the mesh's box holds every face.
//
// The loader's thread builds it; afterwards any number of threads may query it.
class GAME_API PhysicsMesh {
public:
    struct Face {
        std::uint32_t vertices[3] = {0, 0, 0};
        std::uint32_t surface = 0;
    };

    struct Node {
        ABBox box;
        std::uint32_t firstChild = kNoChild;
        std::uint32_t secondChild = kNoChild;
        std::uint32_t firstFace = 0;
        std::uint32_t faceCount = 0;
    };

    static constexpr std::uint32_t kNoChild = 0xFFFFFFFFu;
    static constexpr std::size_t kStoredNodeSize = 40;

    PhysicsMesh() = default;
    virtual ~PhysicsMesh() = default;
    PhysicsMesh(const PhysicsMesh&) = default;
    PhysicsMesh& operator=(const PhysicsMesh&) = default;

    // False on bad data, which leaves the mesh empty: an unknown version, counts the bytes do not
    // hold, a face naming a vertex past the last, or stored nodes that are no tree over the faces
    // (a face range past the last face, a child past the last node, a node reached twice).
    bool Initialize(const void* data, int size);

    int GetNumFaces() const { return static_cast<int>(faces_.size()); }
    int GetNumVertices() const { return static_cast<int>(vertices_.size()); }
    int GetNumNodes() const { return static_cast<int>(nodes_.size()); }
    const Face& GetFace(int index) const { return faces_[index]; }
    const Vec3& GetVertex(int index) const { return vertices_[index]; }
    const Node& GetNode(int index) const { return nodes_[index]; }
    // The box around every vertex; a zero box without vertices.
    const ABBox& GetBoundingBox() const { return bounds_; }

    // The nearest face the ray meets, in the mesh's own space: distance (in lengths of the ray's
    // direction), point and surface kind. A miss leaves distance Infinity and the surface
    // PHYSICS_SURFACE_OTHER.
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface ignore) const;
    // Every face the ray meets from either side, in the mesh's own space (as GetIntersection
    // finds the nearest): its index and distance, in no particular order.
    struct RayHit {
        int face = 0;
        float distance = 0.0f;
    };
    void GetFacesOnRay(const Ray& ray, PhysicsSurface ignore, std::vector<RayHit>& hits) const;
    // Writes at most max contacts of a box in the mesh's own space with the faces; each contact
    // carries PHYSICS_SURFACE_OTHER and no entity. Returns how many.
    virtual int FindCollisions(const OBBox& box, CollisionContact* contacts, int max, PhysicsSurface ignore) const;
    // Each node's box, through the frame, into the region's debug drawing.
    void DebugRender(Region* region, const Coords& coords) const;

private:
    bool ReadNodes(class BinaryReader& reader, std::uint32_t count);
    bool IsTree() const;
    bool Hides(const Face& face, PhysicsSurface ignore) const
    {
        return ignore != PHYSICS_SURFACE_OTHER && face.surface == static_cast<std::uint32_t>(ignore);
    }
    void Clear();
    // Walks the tree from the root, first child first, into every node whose box `enters`
    // accepts, and hands each face of the leaves reached that `ignore` does not hide to `visit`,
    // until `visit` returns false.
    template <typename Enters, typename Visit>
    void ForEachFace(const Enters& enters, PhysicsSurface ignore, const Visit& visit) const;

    std::vector<Face> faces_;
    std::vector<Vec3> vertices_;
    std::vector<Node> nodes_;
    ABBox bounds_;
};

} // namespace GAME
