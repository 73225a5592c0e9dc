/*
 * Holds a build's box, faces and obstacles, and draws them. Face edges are drawn as lines, blue
 * where linked to a neighbour and white otherwise; obstacles are drawn as translucent yellow boxes
 * with outlines.
 */
#include "world/regions/LevelPathMeshParts.h"

#include "core/math/Color.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/drawing/PrimitiveShapes.h"

#include <cstdint>

namespace GAME {

void LevelPathMeshParts::Clear()
{
    // Build calls this before refilling, so no faces from a former build remain.
    box = IntABBox();
    faces.clear();
    obstacles.clear();
}

void LevelPathMeshParts::Render(GraphicsPrimitiveDrawer& drawer, const Coords& coords, const IntVec3& regionOffset) const
{
    // Box coordinates into the region's: box minimum minus the region's offset, in 64 bits so
    // that far regions do not wrap.
    const auto axis = [](std::int32_t centre, std::int32_t extent, std::int32_t offset) {
        // Example: centre 1000, extent 10 and offset 900 shift by 90.
        return static_cast<float>(std::int64_t{centre} - extent - offset);
    };
    const Vec3 shift(axis(box.center.x, box.extents.x, regionOffset.x), axis(box.center.y, box.extents.y, regionOffset.y),
                     axis(box.center.z, box.extents.z, regionOffset.z));
    const Coords toDrawing = coords * Coords::Translation(shift);

    const Color linked(0.0f, 0.0f, 1.0f, 1.0f);
    const Color border(1.0f, 1.0f, 1.0f, 1.0f);
    if (!faces.empty()) {
        drawer.Begin(GraphicsPrimitiveDrawer::LINES);
        unsigned int pending = 0;
        for (const PathFace& face : faces) {
            for (int k = 0; k < 3; ++k) {
                // A non-negative neighour index marks a linked edge.
                drawer.SetColor(face.neighbours[k] >= 0 ? linked : border);
                drawer.SetVertex(toDrawing.TransformPoint(face.corners[k]));
                drawer.SetVertex(toDrawing.TransformPoint(face.corners[(k + 1) % 3]));
            }
            // Each face adds six vertices; past kMaxPendingVertices the batch is ended, flushed
            // and begun anew.
            pending += 6;
            if (pending > kMaxPendingVertices) {
                drawer.End();
                drawer.Flush();
                drawer.Begin(GraphicsPrimitiveDrawer::LINES);
                pending = 0;
            }
        }
        drawer.End();
    }

    for (const OBBox& obstacle : obstacles) {
        // Obstacles are kept in box coordinates, so each is moved into drawing coordinates first.
        const OBBox placed = TransformOBBox(toDrawing, obstacle);
        drawer.SetColor(Color(1.0f, 1.0f, 0.0f, 0.2f));
        DrawSolidBox(drawer, placed);
        drawer.SetColor(Color(1.0f, 1.0f, 0.0f, 1.0f));
        DrawWireframeBox(drawer, placed);
    }
}

} // namespace GAME
