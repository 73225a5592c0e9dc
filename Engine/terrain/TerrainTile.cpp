#include "terrain/TerrainTile.h"

#include "core/math/Geometry.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "terrain/TerrainBase.h"

namespace GAME {

RTTI_ClassInfo TerrainTile::classInfo("TerrainTile", &TerrainObject::classInfo, nullptr);

TerrainTile::TerrainTile(TerrainBase* terrain, const Coords& coords, const GraphicsMesh* mesh)
    : terrain_(terrain), coords_(coords), mesh_(mesh)
{
    UpdateBox();
}

void TerrainTile::SetCoords(const Coords& coords)
{
    coords_ = coords;
    UpdateBox();
}

void TerrainTile::SetMesh(const GraphicsMesh* mesh)
{
    mesh_ = mesh;
    UpdateBox();
}

void TerrainTile::UpdateBox()
{
    if (mesh_ == nullptr) {
        SetBoundingBox(ABBox(coords_.origin, Vec3()));
        return;
    }
    SetBoundingBox(ABBox::FromOBBox(TransformABBox(coords_, mesh_->GetBoundingBox())));
}

void TerrainTile::UpdateLayers()
{
    layers_.clear();
    if (terrain_ != nullptr)
        terrain_->GetLayersInBox(layers_, GetBoundingBox());
}

void TerrainTile::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    hit.distance = Infinity;
    const PhysicsMesh* shape = mesh_ != nullptr ? mesh_->GetPhysicsMesh() : nullptr;
    if (shape == nullptr)
        return;
    // The faces are in the mesh's own space: take the ray there.
    const Coords toLocal = coords_.Inverse();
    const Vec3 origin = toLocal.TransformPoint(ray.origin);
    const Vec3 direction = toLocal.TransformVector(ray.direction);
    for (int i = 0; i < shape->GetNumFaces(); ++i) {
        const PhysicsMesh::Face& face = shape->GetFace(i);
        Vec3 point;
        const float t = IntersectRayTriangle(origin, direction, shape->GetVertex(int(face.vertices[0])),
                                             shape->GetVertex(int(face.vertices[1])),
                                             shape->GetVertex(int(face.vertices[2])), point);
        if (t < hit.distance) {
            hit.distance = t;
            hit.surface = PhysicsSurface(face.surface);
        }
    }
    if (hit.distance < Infinity)
        hit.point = ray.GetPoint(hit.distance);
}

} // namespace GAME
