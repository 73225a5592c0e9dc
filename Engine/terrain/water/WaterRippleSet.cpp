/*
 * Keeps up to kMaxRipples ripples in a fixed array of slots and turns them into one batch of
 * quads. AddRipple claims a free slot. Update grows each active ripple, retires the finished ones,
 * and rewrites the whole dynamic vertex buffer with one quad per remaining ripple, counting them
 * in numVisible_. The index buffer is filled once, in CreateBuffers, because the quad layout never
 * changes. RenderPass draws the first numVisible_ quads. Initialize must come before
 * CreateBuffers, since the buffers are made through the kept device.
 */
#include "terrain/water/WaterRippleSet.h"

#include "core/Engine.h"
#include "core/math/Mat4.h"
#include "core/system/Log.h"
#include "core/system/RandomGenerator.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/device/RenderIndexBuffer.h"
#include "graphics/device/RenderVertexBuffer.h"
#include "graphics/scene/GraphicsSceneRenderer.h"
#include "graphics/scene/RenderablePass.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "terrain/water/WaterRenderInterface.h"
#include "terrain/water/WaterVertex.h"
#include "terrain/water/WaterVertexLock.h"

#include <algorithm>
#include <cstdint>

namespace GAME {

namespace {

// 128 ripples of 4 vertices is 512 vertices. The assert of 16384 bytes therefore holds only while
// WaterVertex stays 32 bytes.
constexpr unsigned int kVertexCount = WaterRippleSet::kMaxRipples * WaterRippleSet::kVerticesPerRipple;
constexpr unsigned int kVertexBytes = kVertexCount * unsigned(sizeof(WaterVertex));
static_assert(kVertexBytes == 16384);

// Null when there is no engine. Callers then skip loading or unloading the shader.
GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

} // namespace

// Without a graphics engine shader_ stays null, so RenderPass draws nothing and the sort order is
// 0.
WaterRippleSet::WaterRippleSet(RandomGenerator& random) : random_(random)
{
    if (GraphicsEngine* graphics = Graphics())
        shader_ = graphics->LoadShader2(kShaderFile);
}

WaterRippleSet::~WaterRippleSet()
{
    // ReleaseBuffers destroys only through device_, so it runs while the device pointer is still
    // set.
    ReleaseBuffers();
    if (device_ != nullptr && declaration_ != nullptr)
        device_->DestroyVertexDeclaration(declaration_);
    if (shader_ != nullptr) {
        if (GraphicsEngine* graphics = Graphics())
            graphics->UnloadShader2(shader_);
    }
}

void WaterRippleSet::Initialize(RenderDevice* device)
{
    // A second call destroys the old declaration through the old device before the new device
    // replaces it. A null device leaves no declaration.
    if (device_ != nullptr && declaration_ != nullptr)
        device_->DestroyVertexDeclaration(declaration_);
    device_ = device;
    declaration_ = device_ != nullptr ? WaterRenderInterface::CreateVertexDeclaration(*device_) : nullptr;
}

void WaterRippleSet::CreateBuffers()
{
    if (device_ == nullptr)
        return;
    // Destroys any earlier buffers so that a repeated call, for example after a device reset,
    // replaces them rather than leaving them alive.
    ReleaseBuffers();
    vertexBuffer_ = device_->CreateVertexBuffer(RENDER_USAGE_DYNAMIC, kVertexBytes);
    if (vertexBuffer_ == nullptr)
        LogMessage(LOG_ERROR, "Failed to create vertex buffer of %u vertices for a ripple set.", kVertexCount);
    // 768 16-bit indices, six per ripple slot.
    indexBuffer_ = device_->CreateIndexBuffer(kIndexCount, 2);
    std::uint16_t* indices = indexBuffer_ != nullptr ? indexBuffer_->Lock() : nullptr;
    if (indices == nullptr) {
        LogMessage(LOG_ERROR, "Failed to create index buffer for a ripple set.");
        if (indexBuffer_ != nullptr)
            device_->DestroyIndexBuffer(indexBuffer_);
        indexBuffer_ = nullptr;
    } else {
        // Each slot gets two triangles sharing the diagonal b to b+2. For slot 3, b is 12 and
        // indices 18 to 23 hold 12, 13, 14, 12, 14, 15. The largest vertex index, 511, fits in 16
        // bits.
        for (unsigned int quad = 0; quad < kMaxRipples; ++quad) {
            const auto b = static_cast<std::uint16_t>(quad * kVerticesPerRipple);
            const std::uint16_t six[6] = {b, std::uint16_t(b + 1), std::uint16_t(b + 2),
                                          b, std::uint16_t(b + 2), std::uint16_t(b + 3)};
            std::copy(six, six + 6, indices + quad * 6);
        }
        indexBuffer_->Unlock();
    }
    // Fills the new vertex buffer from the current ripples without growing them, so they show at
    // once after a device reset.
    Update(0);
}

void WaterRippleSet::ReleaseBuffers()
{
    if (device_ != nullptr) {
        if (vertexBuffer_ != nullptr)
            device_->DestroyVertexBuffer(vertexBuffer_);
        if (indexBuffer_ != nullptr)
            device_->DestroyIndexBuffer(indexBuffer_);
    }
    vertexBuffer_ = nullptr;
    indexBuffer_ = nullptr;
    // With the count at zero, RenderPass draws nothing until the next Update.
    numVisible_ = 0;
}

float WaterRippleSet::Jitter(float centre)
{
    // Scales Next() by MAX_VALUE into a unit value, so the result spans 0.4 around the centre. A
    // unit value of 0.5 with centre 2 gives 1.8 + 0.2 = 2.0.
    const float unit = float(random_.Next()) * (1.0f / float(RandomGenerator::MAX_VALUE));
    return centre - 0.2f + unit * 0.4f;
}

bool WaterRippleSet::AddRipple(const Vec3& position, float r0, float r1)
{
    // Takes the first inactive slot in array order. If the jittered start radius is not below the
    // jittered end radius, the next Update retires the ripple without drawing it.
    const auto free = std::find_if(ripples_.begin(), ripples_.end(), [](const Ripple& r) { return !r.active; });
    if (free == ripples_.end())
        return false;
    free->active = true;
    free->radius = Jitter(r0);
    free->endRadius = Jitter(r1);
    free->position.x = Jitter(position.x);
    // Height is raised by 0.01 and not jittered.
    free->position.y = position.y + 0.01f;
    free->position.z = Jitter(position.z);
    return true;
}

unsigned int WaterRippleSet::GetNumActive() const
{
    // This can exceed GetNumVisible. Ripples added since the last Update are not yet written, and
    // finished ones count until an Update retires them.
    return static_cast<unsigned int>(
        std::count_if(ripples_.begin(), ripples_.end(), [](const Ripple& r) { return r.active; }));
}

void WaterRippleSet::Update(int milliseconds)
{
    // Without a vertex buffer, ripples neither grow nor retire.
    if (vertexBuffer_ == nullptr)
        return;
    numVisible_ = 0;
    // The discard lock rewrites the whole buffer, so numVisible_ starts again from zero.
    WaterVertexLock vertices(vertexBuffer_, kVertexCount, RENDER_LOCK_DISCARD);
    for (Ripple& ripple : ripples_) {
        if (!ripple.active)
            continue;
        // The negated comparison also retires a ripple whose radii are not numbers. A ripple that
        // reached its end radius in the previous update was drawn once at alpha 0 and ends here.
        if (!(ripple.radius < ripple.endRadius)) {
            ripple.active = false;
            continue;
        }
        // At 1 unit per second, 500 ms adds 0.5, capped at the end radius.
        ripple.radius = std::min(ripple.radius + float(milliseconds) * kGrowthRate * 0.001f, ripple.endRadius);
        // If the lock failed, ripples still grow and retire, but none are written and numVisible_
        // stays 0.
        if (!vertices)
            continue;
        // With radius 1 and end radius 2, grown is 0.525 and alpha is 121. The 1.05 factor makes
        // alpha reach 0 slightly before the end radius, at about 95% of it.
        const float grown = std::clamp(ripple.radius / ripple.endRadius * 1.05f, 0.0f, 1.0f);
        const std::uint32_t alpha = static_cast<std::uint32_t>((1.0f - grown) * 255.0f);
        const Vec3& p = ripple.position;
        const float r = ripple.radius;
        const struct {
            float dx, dz, u, v;
        } corners[kVerticesPerRipple] = {{r, r, 1, 1}, {-r, r, 0, 1}, {-r, -r, 0, 0}, {r, -r, 1, 0}};
        for (unsigned int c = 0; c < kVerticesPerRipple; ++c) {
            // Quads are packed by visible count, not by slot, so the first numVisible_ quads in
            // the buffer are exactly the drawn ones.
            WaterVertex& vertex = vertices[numVisible_ * kVerticesPerRipple + c];
            vertex.position = Vec3(p.x + corners[c].dx, p.y, p.z + corners[c].dz);
            vertex.texCoord = Vec2(corners[c].u, corners[c].v);
            vertex.textureDirection = Vec2(1.0f, 0.0f);
            // Only the top byte, alpha, is set; the other 24 bits are zero.
            vertex.packed = alpha << 24;
        }
        ++numVisible_;
    }
}

int WaterRippleSet::GetRenderPassSortOrder(int, const Name& style, RenderGenerationId)
{
    if (shader_ == nullptr)
        return 0;
    // The sort order comes from the shader's style. It is 0 when the style is unknown.
    const unsigned int index = shader_->FindStyleByName(style);
    return index == GraphicsShader2::kNoStyle ? 0 : shader_->GetSortOrder(index);
}

void WaterRippleSet::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas&,
                                const GraphicsSceneRenderer& renderer)
{
    // Draws nothing unless every resource exists and at least one quad was written.
    if (numVisible_ == 0 || shader_ == nullptr || vertexBuffer_ == nullptr || indexBuffer_ == nullptr ||
        device_ == nullptr)
        return;
    device_->SetIndexBuffer(indexBuffer_);
    device_->SetVertexBuffer(0, vertexBuffer_, 0, sizeof(WaterVertex));
    device_->SetVertexDeclaration(declaration_);
    shader_->Begin();
    WaterRenderInterface::SetTransforms(*shader_, pass, renderer);
    shader_->Render("WaterRippleSet");
    // For 3 visible ripples this draws 12 vertices as 6 triangles, using the first 18 indices.
    device_->DrawIndexedPrimitive(RENDER_PRIMITIVE_TRIANGLE_LIST, 0, numVisible_ * kVerticesPerRipple, numVisible_ * 2,
                                  0);
    shader_->End();
}

} // namespace GAME
