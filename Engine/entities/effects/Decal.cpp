/*
 * Builds, ages, hit-tests and draws ground decals. Load reads the record and resets the state.
 * Each UpdateSelf compares the entity's coordinates with the last ones it saw, rebuilds the
 * two-triangle square when they move or nothing has been built yet, then advances the age and,
 * once the end-fade time passes, detaches and destroys the decal. Geometry exists only after the
 * first update, so until then nothing draws and no ray hits. RenderPass copies the faces into the
 * canvas's dynamic buffers with an alpha equal to GetOpacity.
 */
#include "entities/effects/Decal.h"

#include "core/Engine.h"
#include "core/math/Mat4.h"
#include "core/math/Ray.h"
#include "core/objects/Name.h"
#include "core/objects/ObjectManager.h"
#include "core/system/Log.h"
#include "data/database/LoadTable.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/World.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace GAME {

GAME_DEFINE_CLASS(Decal, Entity)

namespace {

// A squared distance, so a move counts from 0.01 units in the origin or in any axis.
constexpr float kMovedSquared = 0.0001f;
constexpr const char* kDefaultTexture = "Sandbox/Varnoth/ParticleTest.tex";
constexpr const char* kDefaultShader = "Shaders/Effects/DecalCombine.ssh";

bool Differs(const Vec3& a, const Vec3& b)
{
    return (a - b).LengthSquared() >= kMovedSquared;
}

// A frame axis of unit length; a degenerate axis falls back to the region's.
Vec3 UnitAxis(const Vec3& axis, const Vec3& fallback)
{
    const float length = axis.Length();
    // A zero, infinite or NaN length takes the fallback instead of dividing by it.
    return length > 0.0f && std::isfinite(length) ? axis * (1.0f / length) : fallback;
}

} // namespace

Decal::Decal()
{
    // The declaration follows the TexturedVertex layout that RenderPass writes into the vertex
    // buffer.
    draw_.MakeDeclaration(TexturedVertex::kElements.data(), static_cast<int>(TexturedVertex::kElements.size()));
}

Decal::~Decal() = default;

void Decal::Load(const LoadTable& table)
{
    Entity::Load(table);
    textureFileName_ = table.GetValue("texture", kDefaultTexture);
    size_ = table.GetFloat("size", 1.0f);
    beginFade_ = table.GetFloat("beginFadeSeconds", 30.0f);
    endFade_ = table.GetFloat("endFadeSeconds", 45.0f);
    opacity_ = table.GetFloat("opacity", 1.0f);
    draw_.SetTexture(textureFileName_);
    draw_.SetShader(table.GetValue("shader", kDefaultShader));
    // Whether the decal ages is fixed at load. Clearing built_ makes the next update rebuild the
    // geometry with the new size.
    timed_ = !Lasts();
    built_ = false;
}

float Decal::GetOpacity() const
{
    const float seconds = static_cast<float>(age_) * 0.001f;
    if (Lasts() || seconds < beginFade_) {
        // The 0.01 factor matches the 100 ms fade-in: at age 50 ms the result is half the opacity.
        if (age_ < kFadeInMilliseconds)
            return static_cast<float>(age_) * 0.01f * opacity_;
        return opacity_;
    }
    // The fade-out has started; if it has no length, the decal is invisible rather than dividing
    // by zero or a negative span.
    if (endFade_ <= beginFade_)
        return 0.0f;
    // With a begin fade of 30 s and an end fade of 45 s, at 37.5 s the result is 1 - 7.5 / 15 =
    // 0.5 of the opacity. Past the end it clamps at 0.
    return std::max(0.0f, (1.0f - (seconds - beginFade_) / (endFade_ - beginFade_)) * opacity_);
}

void Decal::UpdateSelf(int elapsedMilliseconds)
{
    Entity::UpdateSelf(elapsedMilliseconds);

    const WorldCoords coords = GetCoords();
    // Moving to another region, shifting the origin or turning any axis counts as a move.
    const bool moved = coords.GetRegion() != coords_.GetRegion() ||
                       Differs(coords.GetOrigin().GetRegionPosition(), coords_.GetOrigin().GetRegionPosition()) ||
                       Differs(coords.GetXAxis(), coords_.GetXAxis()) || Differs(coords.GetYAxis(), coords_.GetYAxis()) ||
                       Differs(coords.GetZAxis(), coords_.GetZAxis());
    if (moved) {
        coords_ = coords;
        rebuild_ = true;
    }
    if (rebuild_ || !built_)
        CreateGeometry();

    // A lasting decal counts its age only through its fade-in.
    if (!timed_) {
        // This branch also takes a timed decal that has already expired. The Lasts check keeps
        // that decal from counting further. A lasting decal's age is clamped at 100.
        if (Lasts() && age_ < kFadeInMilliseconds)
            age_ = std::min(kFadeInMilliseconds, age_ + std::max(0, elapsedMilliseconds));
        return;
    }
    // A negative frame time does not make the decal younger.
    age_ += std::max(0, elapsedMilliseconds);
    if (static_cast<float>(age_) * 0.001f < endFade_)
        return;
    // Cleared first, so a later update takes the branch above and the removal runs only once.
    timed_ = false;
    // The decal leaves its parent if it has one, else the world, else its region, and then goes to
    // the object manager for destruction.
    if (Entity* parent = GetParent())
        parent->Detach(this);
    else if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
        world->RemoveEntity(this);
    else if (Region* region = GetRegion())
        region->RemoveEntity(this);
    ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
}

void Decal::CreateGeometry()
{
    // Both flags are cleared before the early return, so a decal with no region or a size that is
    // not positive does not retry every frame; a later move still triggers a rebuild. Its face
    // list stays empty, so it neither draws nor takes hits.
    rebuild_ = false;
    built_ = true;
    faces_.clear();
    if (coords_.GetRegion() == nullptr || !(size_ > 0.0f))
        return;
    // The square of the size on the decal's ground plane: right on flat ground.
    const Vec3 centre = coords_.GetOrigin().GetRegionPosition();
    // The axes are scaled by the size, so each side of the square spans twice the size. At size 1,
    // the corners sit at ±1 along x and z.
    const Vec3 x = UnitAxis(coords_.GetXAxis(), Vec3(1.0f, 0.0f, 0.0f)) * size_;
    const Vec3 z = UnitAxis(coords_.GetZAxis(), Vec3(0.0f, 0.0f, 1.0f)) * size_;
    const Vec3 corners[4] = {centre - x - z, centre + x - z, centre + x + z, centre - x + z};
    // The two triangles share the diagonal from corner 0 to corner 2.
    const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& triangle : triangles) {
        DecalFace face;
        for (int i = 0; i < 3; ++i)
            face.vertices[i].position = corners[triangle[i]];
        MapFace(face);
        faces_.push_back(face);
    }
}

void Decal::MapFace(DecalFace& face) const
{
    // u runs along the decal's x axis and v along its z axis, 0 to 1 across the square.
    const Vec3 centre = coords_.GetOrigin().GetRegionPosition();
    const Vec3 x = UnitAxis(coords_.GetXAxis(), Vec3(1.0f, 0.0f, 0.0f));
    const Vec3 z = UnitAxis(coords_.GetZAxis(), Vec3(0.0f, 0.0f, 1.0f));
    for (TexturedVertex& vertex : face.vertices) {
        const Vec3 offset = vertex.position - centre;
        // An offset of -size maps to 0 and +size maps to 1. The corner centre - x - z gets (0, 0),
        // and the corner centre + x + z gets (1, 1).
        vertex.u = 0.5f + Dot(offset, x) / (2.0f * size_);
        vertex.v = 0.5f + Dot(offset, z) / (2.0f * size_);
    }
}

void Decal::UpdateBoundingBox()
{
    // Uses the entity's current coordinates, not the copy from the last update.
    const Vec3 centre = GetCoords().GetRegionCoords().origin;
    SetRegionBoundingBox(ABBox(centre, Vec3(size_, size_, size_)));
}

void Decal::GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface) const
{
    // An infinite distance signals a miss to the caller.
    hit.distance = Infinity;
    if (faces_.empty())
        return;
    const Vec3 centre = coords_.GetOrigin().GetRegionPosition();
    const Vec3 x = UnitAxis(coords_.GetXAxis(), Vec3(1.0f, 0.0f, 0.0f));
    const Vec3 z = UnitAxis(coords_.GetZAxis(), Vec3(0.0f, 0.0f, 1.0f));
    // For the fallback axes x (1,0,0) and z (0,0,1), the normal is (0,1,0).
    const Vec3 normal = Cross(z, x);
    const float along = Dot(ray.direction, normal);
    // A ray parallel to the plane never meets it.
    if (std::fabs(along) < 1e-12f)
        return;
    const float distance = Dot(centre - ray.origin, normal) / along;
    // The negated comparison also rejects a NaN distance. Hits behind the ray's origin are
    // refused.
    if (!(distance >= 0.0f) || !std::isfinite(distance))
        return;
    const Vec3 point = ray.GetPoint(distance);
    const Vec3 offset = point - centre;
    // The same half-width as in CreateGeometry, so the test matches the drawn square.
    if (std::fabs(Dot(offset, x)) > size_ || std::fabs(Dot(offset, z)) > size_)
        return;
    hit.distance = distance;
    hit.point = point;
}

void Decal::AddToScene(GraphicsSceneRenderer& renderer, const Frustum*)
{
    // Decals are queued only while the renderer's decal flag is set.
    if (!renderer.IsRenderFlagSet(GraphicsSceneRenderer::RENDER_DECALS))
        return;
    if (Region* region = GetRegion())
        renderer.AddRenderable(this, region);
}

const GraphicsTexture* Decal::GetTexture(int, const Name&)
{
    return draw_.GetTexture();
}

void Decal::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas,
                       const GraphicsSceneRenderer& renderer)
{
    GraphicsShader2* shader = draw_.GetLoadedShader();
    const GraphicsTexture* texture = draw_.GetLoadedTexture();
    // Nothing is drawn until the shader and texture have loaded and the geometry has been built.
    if (faces_.empty() || shader == nullptr || texture == nullptr)
        return;
    RenderDynamicVertexBuffer* vertexBuffer = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indexBuffer = canvas.GetDynamicIndexBuffer();
    RenderDevice* device = canvas.GetRenderDevice();
    if (vertexBuffer == nullptr || indexBuffer == nullptr || device == nullptr)
        return;

    // Three vertices per face. The index buffer simply counts from 0, so each face draws as its
    // own triangle.
    const unsigned int vertexCount = static_cast<unsigned int>(3 * faces_.size());
    auto* vertices = static_cast<TexturedVertex*>(vertexBuffer->Lock(vertexCount * sizeof(TexturedVertex)));
    if (vertices == nullptr)
        return;
    // Every vertex is white. The opacity, computed anew for each draw, goes into alpha.
    const Pixel colour = MakePixel(1.0f, 1.0f, 1.0f, GetOpacity());
    for (const DecalFace& face : faces_) {
        for (const TexturedVertex& vertex : face.vertices) {
            *vertices = vertex;
            vertices->colour = colour;
            ++vertices;
        }
    }
    vertexBuffer->Unlock();
    // If the index lock fails, the vertices written above are left unused and nothing is drawn.
    std::uint32_t* indices = indexBuffer->Lock(vertexCount);
    if (indices == nullptr)
        return;
    for (std::uint32_t i = 0; i < vertexCount; ++i)
        indices[i] = i;
    indexBuffer->Unlock();

    // Region coordinates go to the scene and then to the screen. The last argument is the triangle
    // count.
    draw_.DrawTriangles(canvas, sizeof(TexturedVertex), renderer.GetWorldToScreenMatrix() * Mat4::FromCoords(pass.regionToScene),
                        texture->GetTexture(0), "Decal", vertexCount, static_cast<unsigned int>(faces_.size()));
}

void Decal::LogInfo() const
{
    // A header first, then the entity's own information, then the decal's size and texture.
    LogMessage(LOG_INFO, "Decal:");
    Entity::LogInfo();
    LogMessage(LOG_INFO, "   Size: %f", size_);
    LogMessage(LOG_INFO, "   TextureFile: %s", textureFileName_.c_str());
}

} // namespace GAME
