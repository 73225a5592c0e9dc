/*
 * Builds each box once, in its constructor: 8 corner vertices go into a static vertex buffer and
 * the kept faces' triangles go into an index buffer. RenderPass notes the style, then sets the
 * pass shader's matrices and draws those triangles. RenderableEntity is registered with the object
 * manager and added to a region at identity coords, and on each AddToScene it hands all its
 * renderables to the scene renderer.
 */
#include "support/LitScene.h"

#include "core/math/Mat4.h"
#include "core/objects/ObjectManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/coords/WorldCoords.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace GAME::TestSupport {

namespace {

using Vertex = GraphicsPrimitiveDrawer::Vertex;

// Each face's corners by bit (x from bit 0, y from bit 1, z from bit 2), two faces an axis:
// -x, +x, -y, +y, -z, +z.
constexpr int kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};

} // namespace

BoxRenderable::BoxRenderable(GraphicsEngine& graphics, GraphicsShader2* shader, const ABBox& box, const Color& colour,
                             float opacity, int sortOrder, Faces faces)
    : graphics_(graphics), shader_(shader), box_(box), opacity_(opacity), sortOrder_(sortOrder)
{
    RenderDevice* device = graphics.GetRenderDevice();
    vertices_ = device->CreateVertexBuffer(RENDER_USAGE_STATIC, 8 * sizeof(Vertex));
    // Each face once (the shaders cull nothing), and a flat box only once across: faces of no
    // area and the second of two faces that coincide are left out, so that nothing is drawn
    // twice over itself (which adding passes would show), unless both ways are asked for.
    std::vector<std::uint16_t> corners;
    for (int face = 0; face < 6; ++face) {
        // Faces come in -/+ pairs per axis, in kFaces order, and `across` holds the other two
        // extents. For example, for the y faces (axis 1) it holds z and x.
        const int axis = face / 2;
        const float across[2] = {box.extents[(axis + 1) % 3], box.extents[(axis + 2) % 3]};
        // Example, extents (2, 0, 3): the x faces have across (0, 3) and the z faces have (2, 0),
        // so both pairs are skipped. The -y face is kept, and +y is dropped since extents.y is 0
        // and it is the second face. That gives 2 triangles, or 4 with BothWays.
        if (across[0] == 0.0f || across[1] == 0.0f || (box.extents[axis] == 0.0f && face % 2 == 1))
            continue;
        // The quad is split into triangles 0-1-2 and 0-2-3 of the face's corners.
        for (const int i : {0, 1, 2, 0, 2, 3})
            corners.push_back(static_cast<std::uint16_t>(kFaces[face][i]));
        if (faces == Faces::BothWays) {
            // The same triangles are repeated with their winding reversed, so the face also turns
            // the other way.
            for (const int i : {0, 2, 1, 0, 3, 2})
                corners.push_back(static_cast<std::uint16_t>(kFaces[face][i]));
        }
    }
    // This is a count of triangles, which is what DrawIndexedPrimitive is given.
    faces_ = static_cast<unsigned int>(corners.size() / 3);
    // A box with no face to draw gets no index buffer, so the constructor returns here and
    // RenderPass draws nothing.
    indices_ = faces_ > 0 ? device->CreateIndexBuffer(static_cast<unsigned int>(corners.size()), 2) : nullptr;
    if (vertices_ == nullptr || indices_ == nullptr)
        return;
    // The opacity replaces the colour's alpha in every vertex.
    const auto encoded = GraphicsPrimitiveDrawer::EncodeColor(Color(colour.r, colour.g, colour.b, opacity));
    std::array<Vertex, 8> points{};
    for (int corner = 0; corner < 8; ++corner) {
        Vertex& v = points[corner];
        // Each corner's bits pick the sign per axis. For example, corner 5 (bits 0 and 2) is
        // center + (+x, -y, +z).
        const Vec3 p = box.center + Vec3(corner & 1 ? box.extents.x : -box.extents.x,
                                         corner & 2 ? box.extents.y : -box.extents.y,
                                         corner & 4 ? box.extents.z : -box.extents.z);
        v.position[0] = p.x;
        v.position[1] = p.y;
        v.position[2] = p.z;
        // `points{}` zeroed the vertex, so every normal is (0, 1, 0).
        v.normal[1] = 1.0f;
        std::memcpy(v.colour, encoded.data(), 4);
    }
    if (void* bytes = vertices_->Lock(0, sizeof(points), RENDER_LOCK_NONE)) {
        std::memcpy(bytes, points.data(), sizeof(points));
        vertices_->Unlock();
    }
    if (std::uint16_t* out = indices_->Lock()) {
        std::copy(corners.begin(), corners.end(), out);
        indices_->Unlock();
    }
}

BoxRenderable::~BoxRenderable()
{
    // Without a render device the buffers are not handed back.
    RenderDevice* device = graphics_.GetRenderDevice();
    if (device == nullptr)
        return;
    if (vertices_ != nullptr)
        device->DestroyVertexBuffer(vertices_);
    if (indices_ != nullptr)
        device->DestroyIndexBuffer(indices_);
}

void BoxRenderable::RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                               const GraphicsSceneRenderer& renderer)
{
    static const Name objectToWorld = Name::Create("objectToWorldMatrix");
    static const Name objectToScreen = Name::Create("objectToScreenMatrix");
    // The style is recorded before the checks below, so passes that draw nothing are still
    // counted.
    drawnStyles.push_back(style);
    if (journal != nullptr)
        journal->push_back({this, style});
    if (vertices_ == nullptr || indices_ == nullptr || pass.shader == nullptr)
        return;
    RenderDevice* device = canvas.GetRenderDevice();
    // The vertices hold the box's coordinates as given, so object to world is the pass's
    // region-to-scene transform, and world to screen is applied after it.
    const Mat4 toWorld = Mat4::FromCoords(pass.regionToScene);
    GraphicsShader2& shader = *pass.shader;
    shader.Begin();
    shader.SetFloat4x4(objectToWorld, 0, toWorld);
    shader.SetFloat4x4(objectToScreen, 0, renderer.GetWorldToScreenMatrix() * toWorld);
    shader.Render("box");
    device->SetIndexBuffer(indices_);
    device->SetVertexBuffer(0, vertices_, 0, sizeof(Vertex));
    device->SetVertexDeclaration(graphics_.GetBasicVertexDeclaration());
    // The triangles index the 8 corners starting from vertex 0.
    device->DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, 8, faces_, 0);
    shader.End();
}

RenderableEntity* RenderableEntity::Place(Region& region, const ABBox& box, std::vector<GraphicsRenderable*> renderables)
{
    // The object id is made and registered before the entity joins the region, and its bounding
    // box is set before AddEntity.
    auto* entity = new RenderableEntity;
    entity->box_ = box;
    entity->renderables_ = std::move(renderables);
    entity->SetObjectName("renderable entity");
    entity->SetObjectId(ObjectManager::Get()->CreateObjectID());
    ObjectManager::Get()->RegisterObject(entity);
    entity->SetRegionBoundingBox(box);
    region.AddEntity(entity, WorldCoords(&region, Coords()), true);
    return entity;
}

void RenderableEntity::Remove()
{
    // The entity leaves the region before the object manager destroys it, and the pointer is
    // invalid after this call.
    if (Region* region = GetRegion())
        region->RemoveEntity(this);
    ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
}

void RenderableEntity::AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum)
{
    // The frustum is not consulted: every renderable is added on every call.
    ++addedToScene;
    for (GraphicsRenderable* renderable : renderables_)
        renderer.AddRenderable(renderable, GetRegion());
}

} // namespace GAME::TestSupport
