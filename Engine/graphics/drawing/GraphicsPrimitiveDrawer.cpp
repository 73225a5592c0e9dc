/*
 * Batches simple primitives into the canvas's dynamic vertex and index buffers and draws each
 * batch in one call. Begin picks lines or triangles, SetColor, SetVertex and friends fill a local
 * array, and End appends that run to the locked buffers. Flush unlocks them and draws with the
 * current shader, style, textures and object-to-screen matrix. Changing any of that state flushes
 * first, so a batch is drawn with the state it was built under. Vertices are shifted by the offset
 * from SetRegion into the camera region's frame.
 */
#include "graphics/drawing/GraphicsPrimitiveDrawer.h"

#include "core/Engine.h"
#include "core/system/TimeSystem.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/shaders/GraphicsShader2.h"
#include "world/regions/Region.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

// Null when there is no engine or it has no graphics engine.
GraphicsEngine* Graphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

// The parameter names a batch sets, made once.
struct DrawerParameters {
    Name cameraOrigin = Name::Create("cameraOrigin");
    Name objectToWorld = Name::Create("objectToWorldMatrix");
    Name objectToScreen = Name::Create("objectToScreenMatrix");
    Name color = Name::Create("color");
    Name time = Name::Create("time");
    Name baseTexture = Name::Create("baseTexture");
    Name baseTexture2 = Name::Create("baseTexture2");
};

const DrawerParameters& Parameters()
{
    static const DrawerParameters parameters;
    return parameters;
}

} // namespace

// The viewport covers the whole canvas until SetCamera. Without a graphics engine the shader stays
// null, and Flush draws nothing until one is set.
GraphicsPrimitiveDrawer::GraphicsPrimitiveDrawer(GraphicsCanvas& canvas)
    : canvas_(canvas), device_(canvas.GetRenderDevice()),
      viewport_(0, 0, canvas.GetWidth(), canvas.GetHeight())
{
    if (GraphicsEngine* graphics = Graphics())
        shader_ = graphics->GetBasicShader();
}

GraphicsPrimitiveDrawer::~GraphicsPrimitiveDrawer()
{
    // Draws whatever is pending, provided a shader is set.
    Flush();
    // A batch that could not be drawn still holds the buffers: give them back.
    Release();
}

// Bytes come out in blue, green, red, alpha order. For example, Color(1, 0.5, 0, 1) gives {0, 128,
// 255, 255}, since 127.5 rounds to even under the default rounding.
std::array<std::uint8_t, 4> GraphicsPrimitiveDrawer::EncodeColor(const Color& colour)
{
    const auto byte = [](float channel) {
        // Clamped first, so that 1.5 stays full rather than wrapping; NaN counts as 0.
        const float clamped = channel > 0.0f ? std::min(channel, 1.0f) : 0.0f;
        return static_cast<std::uint8_t>(std::nearbyint(clamped * 255.0f));
    };
    return {byte(colour.b), byte(colour.g), byte(colour.r), byte(colour.a)};
}

// Every kind other than LINES maps to a triangle list.
RenderPrimitiveType GraphicsPrimitiveDrawer::DeviceType(PrimitiveType type)
{
    return type == LINES ? RENDER_PRIMITIVE_LINE_LIST : RENDER_PRIMITIVE_TRIANGLE_LIST;
}

void GraphicsPrimitiveDrawer::Begin(PrimitiveType type)
{
    const RenderPrimitiveType deviceType = DeviceType(type);
    // One draw call has one primitive type, so a type change must close the current batch.
    if (deviceType != batchType_) {
        Flush();
        // A batch kept for want of a shader keeps its type; End drops runs of another one.
        if (pendingVertices_ == 0)
            batchType_ = deviceType;
    }
    kind_ = type;
    // Each Begin starts a fresh run in the local array.
    vertexCount_ = 0;
}

void GraphicsPrimitiveDrawer::SetVertex(const Vec3& position)
{
    // Vertices past kMaxVertices in one Begin/End run are dropped.
    if (vertexCount_ >= kMaxVertices)
        return;
    Vertex& vertex = vertices_[vertexCount_++];
    // The region offset moves the position into the camera region's frame.
    const Vec3 moved = position + regionOffset_;
    vertex.position[0] = moved.x;
    vertex.position[1] = moved.y;
    vertex.position[2] = moved.z;
    vertex.normal[0] = normal_.x;
    vertex.normal[1] = normal_.y;
    vertex.normal[2] = normal_.z;
    vertex.uv[0] = uv_.x;
    vertex.uv[1] = uv_.y;
    std::memcpy(vertex.colour, colour_.data(), 4);
}

void GraphicsPrimitiveDrawer::SetVertex(const Vec2& position)
{
    // 2D x stays x and 2D y becomes z at height 0, the plane that Enable2DMode's camera looks down
    // on.
    SetVertex(Vec3(position.x, 0.0f, position.y));
}

void GraphicsPrimitiveDrawer::SetColor(const Color& colour)
{
    colour_ = EncodeColor(colour);
}

void GraphicsPrimitiveDrawer::End()
{
    const unsigned int count = vertexCount_;
    const unsigned int indices = (kind_ == TRIANGLES || kind_ == LINES) ? count : 0;
    if (count == 0)
        return;
    // A run that would overflow the batch sends the batch off first, then starts a new one.
    if (pendingVertices_ + count > kMaxVertices || pendingIndices_ + indices > kMaxIndices)
        Flush();
    // An empty batch takes this run's type.
    if (pendingVertices_ == 0) {
        batchType_ = DeviceType(kind_);
    } else if (batchType_ != DeviceType(kind_)) {
        return; // a kept batch of the other type: these cannot join it
    }
    // Still full: the batch could not be drawn, and nothing may be written past its end.
    if (pendingVertices_ + count > kMaxVertices || pendingIndices_ + indices > kMaxIndices)
        return;
    // The buffers are locked on the first run of a batch. If locking fails, this run is lost.
    if (lockedVertices_ == nullptr && !LockBuffers())
        return;
    std::copy_n(vertices_.begin(), count, lockedVertices_ + pendingVertices_);
    // Indices are sequential, so index n names vertex n of the batch and the draw keeps submission
    // order.
    for (unsigned int j = 0; j < indices; ++j)
        lockedIndices_[pendingIndices_ + j] = pendingVertices_ + j;
    pendingVertices_ += count;
    pendingIndices_ += indices;
}

// Both buffers are locked at full capacity. If the index lock fails, the vertex buffer is unlocked
// so neither is left locked on its own.
bool GraphicsPrimitiveDrawer::LockBuffers()
{
    RenderDynamicVertexBuffer* vertexBuffer = canvas_.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indexBuffer = canvas_.GetDynamicIndexBuffer();
    if (vertexBuffer == nullptr || indexBuffer == nullptr)
        return false;
    void* vertices = vertexBuffer->Lock(kMaxVertices * sizeof(Vertex));
    if (vertices == nullptr)
        return false;
    std::uint32_t* indices = indexBuffer->Lock(kMaxIndices);
    if (indices == nullptr) {
        vertexBuffer->Unlock();
        return false;
    }
    lockedVertices_ = static_cast<Vertex*>(vertices);
    lockedIndices_ = indices;
    return true;
}

// Unlocks and forgets the batch without drawing it.
void GraphicsPrimitiveDrawer::Release()
{
    if (lockedVertices_ != nullptr) {
        if (RenderDynamicVertexBuffer* vertexBuffer = canvas_.GetDynamicVertexBuffer())
            vertexBuffer->Unlock();
        if (RenderDynamicIndexBuffer* indexBuffer = canvas_.GetDynamicIndexBuffer())
            indexBuffer->Unlock();
    }
    lockedVertices_ = nullptr;
    lockedIndices_ = nullptr;
    pendingVertices_ = 0;
    pendingIndices_ = 0;
}

void GraphicsPrimitiveDrawer::Flush()
{
    // With no shader the batch stays locked and pending. Later runs of its type keep joining it,
    // and SetShader flushes before switching, so the next Flush draws it with the new shader.
    if (shader_ == nullptr || lockedVertices_ == nullptr)
        return;
    unsigned int primitives = 0;
    // Leftover vertices do not form a primitive: 7 line vertices draw 3 lines.
    if (batchType_ == RENDER_PRIMITIVE_TRIANGLE_LIST)
        primitives = pendingVertices_ / 3;
    else if (batchType_ == RENDER_PRIMITIVE_LINE_LIST)
        primitives = pendingVertices_ / 2;
    RenderDynamicVertexBuffer* vertexBuffer = canvas_.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indexBuffer = canvas_.GetDynamicIndexBuffer();
    // Unlocked before any draw. This happens even when the draw below is skipped.
    if (vertexBuffer != nullptr)
        vertexBuffer->Unlock();
    if (indexBuffer != nullptr)
        indexBuffer->Unlock();

    const unsigned int style = shader_->FindStyleByName(style_);
    GraphicsEngine* graphics = Graphics();
    // If the style is missing from the shader, or the buffers or device are absent, the batch is
    // discarded, not kept.
    if (primitives > 0 && style != GraphicsShader2::kNoStyle && vertexBuffer != nullptr && indexBuffer != nullptr &&
        device_ != nullptr) {
        const DrawerParameters& names = Parameters();
        canvas_.SetDefaultState();
        // The two Begin calls here are matched by the two End calls after the draw.
        shader_->Begin(style);
        shader_->Begin();
        shader_->SetFloat3(names.cameraOrigin, 0, camera_.GetCoords().origin);
        shader_->SetFloat4x4(names.objectToWorld, 0, Mat4());
        shader_->SetFloat4x4(names.objectToScreen, 0, objectToScreen_);
        shader_->SetFloat3(names.color, 0, Color(1.0f, 1.0f, 1.0f, 1.0f));
        shader_->SetFloat(names.time, 0, static_cast<float>(GetGameTime()) * 0.001f);
        if (texture0_ != nullptr)
            shader_->SetTexture(names.baseTexture, 0, texture0_);
        if (texture1_ != nullptr)
            shader_->SetTexture(names.baseTexture2, 0, texture1_);
        // Stage 0 is cleared on the device. Textures reach the shader only through its parameters
        // above.
        device_->SetTexture(0, nullptr);
        device_->SetVertexDeclaration(graphics != nullptr ? graphics->GetBasicVertexDeclaration() : nullptr);
        vertexBuffer->Bind(0, sizeof(Vertex));
        indexBuffer->Bind();
        shader_->Render("GraphicsPrimitiveDrawer");
        indexBuffer->Draw(batchType_, pendingVertices_, primitives);
        shader_->End();
        shader_->End();
    }
    // The batch is reset whether or not it was drawn.
    lockedVertices_ = nullptr;
    lockedIndices_ = nullptr;
    pendingVertices_ = 0;
    pendingIndices_ = 0;
}

void GraphicsPrimitiveDrawer::SetShader(GraphicsShader2* shader, const Name& style)
{
    // Same shader and style: the batch carries on without a flush.
    if (shader == shader_ && style == style_)
        return;
    Flush();
    shader_ = shader;
    style_ = style;
}

void GraphicsPrimitiveDrawer::SetShader(GraphicsShader2* shader)
{
    static const Name normal = Name::Create("normal");
    SetShader(shader, normal);
}

void GraphicsPrimitiveDrawer::SetTexture0(const RenderTexture* texture)
{
    if (texture == texture0_)
        return;
    Flush();
    texture0_ = texture;
}

void GraphicsPrimitiveDrawer::SetTexture1(const RenderTexture* texture)
{
    if (texture == texture1_)
        return;
    Flush();
    texture1_ = texture;
}

// The matrix is applied at draw time, so earlier vertices must be drawn with the old one.
void GraphicsPrimitiveDrawer::SetWorldToScreenMatrix(const Mat4& matrix)
{
    Flush();
    objectToScreen_ = matrix;
}

void GraphicsPrimitiveDrawer::SetCamera(const Region* region, const Camera& camera, const Viewport& viewport)
{
    Flush();
    cameraRegion_ = region;
    camera_ = camera;
    viewport_ = viewport;
    Mat4 cameraToScreen;
    camera_.GetCameraToScreenMatrix(cameraToScreen, viewport_);
    // Camera-to-screen times world-to-camera, the inverse of the camera's coordinates.
    objectToScreen_ = cameraToScreen * Mat4::FromCoords(camera_.GetCoords().Inverse());
}

void GraphicsPrimitiveDrawer::SetRegion(const Region* region)
{
    // A null region means positions are already in the camera's region. With no camera region, the
    // previous offset is kept.
    if (region == nullptr) {
        regionOffset_ = Vec3();
        return;
    }
    if (cameraRegion_ == nullptr)
        return;
    // For example, a region at (100, 0, 0) seen from a camera region at (40, 0, 0) gives an offset
    // of (60, 0, 0) on every vertex.
    const IntVec3 offset = region->GetOffsetFromWorld() - cameraRegion_->GetOffsetFromWorld();
    regionOffset_ = Vec3(static_cast<float>(offset.x), static_cast<float>(offset.y), static_cast<float>(offset.z));
}

void GraphicsPrimitiveDrawer::Enable2DMode(const Viewport& viewport)
{
    // Integer halving happens before conversion, so a width of 801 centres at 400.
    const float halfWidth = static_cast<float>(viewport.width / 2);
    const float halfHeight = static_cast<float>(viewport.height / 2);
    Camera camera;
    camera.SetType(CAMERA_ORTHOGRAPHIC);
    camera.SetWidth(static_cast<float>(viewport.width));
    camera.SetHeight(static_cast<float>(viewport.height));
    // An orthographic camera sits 25 above the viewport's centre and looks down −y with −z as up.
    // Larger 2D y (mapped to z) therefore goes down the screen, and the null camera region leaves
    // region offsets unchanged.
    camera.SetCoords(Coords::LookAt(Vec3(halfWidth, 25.0f, halfHeight), Vec3(halfWidth, 0.0f, halfHeight),
                                    Vec3(0.0f, 0.0f, -1.0f)));
    SetCamera(nullptr, camera, viewport);
    is2DMode_ = true;
}

} // namespace GAME
