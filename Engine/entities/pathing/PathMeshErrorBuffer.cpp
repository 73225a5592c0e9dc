/*
 * Holds the edge and face faults of a path mesh's faces and reports each one by a single index,
 * with edges first and faces after them. The adding methods keep nothing, so in this code only
 * Clear changes the lists. SetRegion sets the region used for the reported locations and for the
 * camera when Display draws every fault as red lines.
 */
#include "entities/pathing/PathMeshErrorBuffer.h"

#include "core/Engine.h"
#include "core/math/Color.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "world/regions/Region.h"

namespace GAME {

void PathMeshErrorBuffer::Clear()
{
    edges_.clear();
    faces_.clear();
}

void PathMeshErrorBuffer::SetRegion(Region* region)
{
    region_ = region;
    // A null region leaves the previous offset in place.
    if (region != nullptr)
        regionOffset_ = ToVec3(region->GetOffsetFromWorld());
}

void PathMeshErrorBuffer::AddEdgeError(EdgeErrorType, const Vec3&, const Vec3&) {}

void PathMeshErrorBuffer::AddFaceError(FaceErrorType, const Vec3&, const Vec3&, const Vec3&) {}

WorldVec3 PathMeshErrorBuffer::GetErrorLocation(int index) const
{
    if (index < 0 || index >= GetNumErrors())
        return {};
    if (static_cast<std::size_t>(index) < edges_.size()) {
        const EdgeError& edge = edges_[index];
        // The edge's midpoint: for example, (0,0,0) and (2,4,0) give (1,2,0).
        return WorldVec3(region_, (edge.points[0] + edge.points[1]) * 0.5f);
    }
    // Face indices follow the edges: with 3 edges, index 4 reads faces_[1].
    const FaceError& face = faces_[index - edges_.size()];
    return WorldVec3(region_, (face.points[0] + face.points[1] + face.points[2]) * 0.33333334f);
}

std::string PathMeshErrorBuffer::GetErrorDescription(int index) const
{
    if (index < 0 || index >= GetNumErrors())
        return {};
    // An edge type other than the one named gives an empty description, and so does an unnamed
    // face type.
    if (static_cast<std::size_t>(index) < edges_.size())
        return edges_[index].type == EDGE_ERROR_MULTIPLE_EDGE ? "Multiple edge" : "";
    return faces_[index - edges_.size()].type == FACE_ERROR_ZERO_AREA
               ? "Zero area (or counter-clockwise) face when viewed from above"
               : "";
}

void PathMeshErrorBuffer::Display(GraphicsCanvas& canvas, const Camera& camera, const Viewport& viewport) const
{
    if (GetNumErrors() == 0)
        return;
    GraphicsPrimitiveDrawer drawer(canvas);
    drawer.SetCamera(region_, camera, viewport);
    // With no engine or no graphics engine, the drawer gets a null shader.
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    drawer.SetShader(graphics != nullptr ? graphics->GetBasicShader() : nullptr);
    drawer.Begin(GraphicsPrimitiveDrawer::LINES);
    drawer.SetColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    for (const EdgeError& edge : edges_) {
        drawer.SetVertex(edge.points[0]);
        drawer.SetVertex(edge.points[1]);
    }
    for (const FaceError& face : faces_) {
        for (int k = 0; k < 3; ++k) {
            drawer.SetVertex(face.points[k]);
            // There are three segments per face, and the last wraps from corner 2 back to corner
            // 0.
            drawer.SetVertex(face.points[(k + 1) % 3]);
        }
    }
    drawer.End();
}

} // namespace GAME
