/*
 * Places a mesh into the terrain as an object of its tree. It keeps the tile's box derived from
 * the current coords and mesh, answers rays against the mesh's physics faces, and exports the
 * mesh's ground outlines as plan polygons. It also draws the mesh in the terrain's layer passes.
 * The constructor, SetCoords and SetMesh each rebuild the box, and UpdateLayers reads the layers
 * under whatever box was last built.
 */
#include "terrain/TerrainTile.h"

#include "core/Engine.h"
#include "core/math/Geometry.h"
#include "core/system/Log.h"
#include "data/resources/ResourceLoader.h"
#include "graphics/RenderDevice.h"
#include "graphics/SimplePolygon.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "terrain/TerrainBase.h"

#include <cmath>
#include <cstring>

namespace GAME {

// Registers the class for run-time type queries as derived from TerrainObject.
RTTI_ClassInfo TerrainTile::classInfo("TerrainTile", &TerrainObject::classInfo, nullptr);

TerrainTile::TerrainTile(TerrainBase* terrain, const Coords& coords, const GraphicsMesh* mesh)
    : terrain_(terrain), coords_(coords), mesh_(mesh)
{
    // The box is built at once, so GetBoundingBox is meaningful straight after construction.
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
    // The mesh's local box is carried by the coords into an oriented box and wrapped in an
    // axis-aligned one. Without a mesh, the box is a zero-size point at the coords' origin.
    ABBox box = mesh_ != nullptr ? ABBox::FromOBBox(TransformABBox(coords_, mesh_->GetBoundingBox()))
                                 : ABBox(coords_.origin, Vec3());
    // A frame that is not finite places the tile nowhere: a box that is not a number would
    // spoil the boxes of the tree it is filed in, and with them every query of the terrain.
    const auto finite = [](const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    if (!finite(box.center) || !finite(box.extents))
        box = ABBox();
    SetBoundingBox(box);
}

void TerrainTile::UpdateLayers()
{
    // The list is cleared first, so a tile without a terrain ends with no layers rather than stale
    // ones.
    layers_.clear();
    if (terrain_ != nullptr)
        terrain_->GetLayersInBox(layers_, GetBoundingBox());
}

void TerrainTile::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const
{
    // The distance starts at Infinity, so any face hit replaces it; with no shape the caller sees
    // no hit.
    hit.distance = Infinity;
    const PhysicsMesh* shape = mesh_ != nullptr ? mesh_->GetPhysicsMesh() : nullptr;
    if (shape == nullptr)
        return;
    // The faces are in the mesh's own space: take the ray there.
    const Coords toLocal = coords_.Inverse();
    const Vec3 origin = toLocal.TransformPoint(ray.origin);
    const Vec3 direction = toLocal.TransformVector(ray.direction);
    // Every face is tested, and only a closer t replaces the hit, so on equal distances the
    // earlier face's surface stays.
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
    // hit.point is set only when some face was met; otherwise it is left as the caller passed it.
    if (hit.distance < Infinity)
        hit.point = ray.GetPoint(hit.distance);
}

unsigned int TerrainTile::GetNumContours() const
{
    return mesh_ != nullptr ? mesh_->GetNumContours() : 0;
}

void TerrainTile::GetContour(SimplePolygon& out, unsigned int index) const
{
    out.Clear();
    if (index >= GetNumContours())
        return;
    // The float's bits are copied into a 32-bit word with memcpy, so each data slot carries the
    // exact float without conversion.
    const auto bits = [](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof(u));
        return u;
    };
    for (const MeshFile::ContourPoint& entry : mesh_->GetContour(index)) {
        const Vec3 p = coords_.TransformPoint(entry.position);
        const Vec3 d = coords_.TransformVector(entry.direction);
        SimplePolygon::Point point;
        point.x = p.x;
        // The point is placed in plan: world x becomes polygon x and world z becomes polygon y.
        // For example, a placed point (3, 7, 2) becomes (3, 2), with the bits of 7 in data[0].
        point.y = p.z;
        point.data[0] = bits(p.y);
        point.data[1] = bits(d.x);
        point.data[2] = bits(d.y);
        point.data[3] = bits(d.z);
        out.AddPoint(point);
    }
}

void TerrainTile::AddToScene(GraphicsSceneRenderer& scene, TerrainBase* terrain)
{
    // Without a terrain there is no region to file the renderable under, so the tile is not added.
    if (terrain != nullptr)
        scene.AddRenderable(this, terrain->GetRegion());
}

void TerrainTile::PreLoad(bool mainFrustum)
{
    TerrainObject::PreLoad(mainFrustum);
    // The loader is reached through the global engine, which may be absent. In that case, or
    // without a mesh, only the base preload runs.
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    if (loader != nullptr && mesh_ != nullptr)
        loader->EnqueueResource(mesh_, RESOURCE_PRIORITY_HIGH, mainFrustum);
}

void TerrainTile::DrawLayerGeometry(RenderDevice& device, GraphicsShader2& shader)
{
    // A missing buffer or declaration, or a mesh with no faces, skips the draw, so a mesh that is
    // not yet loaded draws nothing.
    if (mesh_ == nullptr || mesh_->GetVertexBuffer() == nullptr || mesh_->GetIndexBuffer() == nullptr ||
        mesh_->GetVertexDeclaration() == nullptr || mesh_->GetNumFaces() == 0)
        return;
    // The order is: shader, then index buffer, vertex buffer on stream 0 at offset 0 with the
    // mesh's stride, then declaration. All of these must be set before the indexed triangle-list
    // draw of GetNumFaces triangles.
    shader.Render("TerrainTile");
    device.SetIndexBuffer(mesh_->GetIndexBuffer());
    device.SetVertexBuffer(0, mesh_->GetVertexBuffer(), 0, mesh_->GetStride());
    device.SetVertexDeclaration(mesh_->GetVertexDeclaration());
    device.DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, mesh_->GetNumVertices(), mesh_->GetNumFaces(), 0);
}

void TerrainTile::LogInfo()
{
    // Writes one info line per field, and the mesh logs its own lines when present.
    const ABBox& box = GetBoundingBox();
    LogMessage(LOG_INFO, "TerrainTile:");
    if (mesh_ != nullptr)
        mesh_->LogInfo();
    else
        LogMessage(LOG_INFO, "   mesh: NULL");
    LogMessage(LOG_INFO, "   attached: %u", attached_ ? 1u : 0u);
    LogMessage(LOG_INFO, "   maxDistance: %f", double(maxDistance_));
    LogMessage(LOG_INFO, "   coords origin: (%f, %f, %f)", double(coords_.origin.x), double(coords_.origin.y),
               double(coords_.origin.z));
    LogMessage(LOG_INFO, "   numLayers: %u", unsigned(layers_.size()));
    LogMessage(LOG_INFO, "   bounds origin: (%f, %f, %f)", double(box.center.x), double(box.center.y),
               double(box.center.z));
    LogMessage(LOG_INFO, "   bounds extents: (%f, %f, %f)", double(box.extents.x), double(box.extents.y),
               double(box.extents.z));
    LogMessage(LOG_INFO, "   lastFrameUsed: %u", GetLastFrameUsed());
    LogMessage(LOG_INFO, "   preLoaded: %u", unsigned(GetPreLoadState()));
}

} // namespace GAME
