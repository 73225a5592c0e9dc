#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Mat4.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/objects/Name.h"
#include "graphics/Viewport.h"
#include "graphics/device/RenderTypes.h"
#include "graphics/scene/Camera.h"

#include <array>
#include <cstdint>

namespace GAME {

class GraphicsCanvas;
class GraphicsShader2;
class Region;
class RenderDevice;
class RenderTexture;

// Immediate-mode drawing of lines and triangles: code gives vertices between Begin and End, and
// the drawer packs them into one batch in the canvas's dynamic buffers, drawn with one draw call
// when something that changes how the batch is drawn (primitive type, shader or style, a
// texture, the camera or the matrix) changes, on Flush, and at destruction.
//
// A batch holds up to kMaxVertices vertices and as many indices; one Begin/End holds up to
// kMaxVertices vertices, later ones are dropped. Without a shader a batch cannot be drawn: it is
// kept until a shader comes, and vertices that do not fit beside it, or that are of another
// primitive type, are dropped. Colour, normal, texture coordinate and region are baked into the
// vertices and flush nothing.
//
// Made for one stretch of drawing, on the stack or as a member. Main thread.
class GAME_API GraphicsPrimitiveDrawer {
public:
    enum PrimitiveType : int {
        TRIANGLES = 0, // every three vertices one triangle
        LINES = 1,     // every two vertices one segment
    };

    // The vertex as the device reads it (the graphics engine's basic declaration).
    struct Vertex {
        float position[3];
        float normal[3];
        float uv[2];
        std::uint8_t colour[4]; // blue, green, red, alpha
    };
    static_assert(sizeof(Vertex) == 36);

    static constexpr unsigned int kMaxVertices = 1000;
    static constexpr unsigned int kMaxIndices = 1000;

    // Holds the graphics engine's basic shader with no style (the zero name, which no shader
    // has: nothing is drawn until SetShader names one), and a camera of the defaults over the
    // whole canvas.
    explicit GraphicsPrimitiveDrawer(GraphicsCanvas& canvas);
    // Flushes what is pending.
    virtual ~GraphicsPrimitiveDrawer();
    GraphicsPrimitiveDrawer(const GraphicsPrimitiveDrawer&) = delete;
    GraphicsPrimitiveDrawer& operator=(const GraphicsPrimitiveDrawer&) = delete;

    // Starts a run of primitives; another primitive type than the pending batch's flushes it.
    void Begin(PrimitiveType type);
    // Adds a vertex at the point moved by the region offset, with the current normal, texture
    // coordinate and colour.
    void SetVertex(const Vec3& position);
    // A point of the 2D plane: (x, 0, y).
    void SetVertex(const Vec2& position);
    // Channels are clamped to 0..1 and rounded to the nearest byte (halves to even).
    void SetColor(const Color& colour);
    void SetNormal(const Vec3& normal) { normal_ = normal; }
    void SetTexCoord(const Vec2& uv) { uv_ = uv; }
    // Moves the run into the pending batch, flushing the batch first when the run does not fit.
    void End();
    // Draws the pending batch and empties it; without a shader the batch stays.
    void Flush();

    void SetShader(GraphicsShader2* shader, const Name& style);
    // The style "normal".
    void SetShader(GraphicsShader2* shader);
    void SetTexture0(const RenderTexture* texture);
    void SetTexture1(const RenderTexture* texture);
    void SetWorldToScreenMatrix(const Mat4& matrix);
    // Draws for the camera, its region and viewport: the matrix becomes the camera's projection
    // times the inverse of its frame.
    void SetCamera(const Region* region, const Camera& camera, const Viewport& viewport);
    // Later vertices are given relative to the region: they are moved by its offset from the
    // camera's region. Null means no offset; a region before any camera region keeps the offset.
    void SetRegion(const Region* region);
    // Pixel drawing over the viewport: a 2D point (x, y) lands on pixel (x, y). There is no way
    // back.
    void Enable2DMode(const Viewport& viewport);

    bool Is2DMode() const { return is2DMode_; }
    GraphicsCanvas& GetCanvas() const { return canvas_; }
    const Camera& GetCamera() const { return camera_; }
    const Region* GetCameraRegion() const { return cameraRegion_; }
    const Viewport& GetViewport() const { return viewport_; }
    const Vec3& GetRegionOffset() const { return regionOffset_; }
    const Mat4& GetObjectToScreenMatrix() const { return objectToScreen_; }
    unsigned int GetNumPendingVertices() const { return pendingVertices_; }

    // A colour as the vertex stores it.
    static std::array<std::uint8_t, 4> EncodeColor(const Color& colour);

private:
    static RenderPrimitiveType DeviceType(PrimitiveType type);
    // Locks the canvas's dynamic buffers for a batch; false when they are missing or refuse.
    bool LockBuffers();
    void Release();

    bool is2DMode_ = false;
    GraphicsCanvas& canvas_;
    RenderDevice* const device_;
    RenderPrimitiveType batchType_ = RENDER_PRIMITIVE_TRIANGLE_LIST;
    const RenderTexture* texture0_ = nullptr;
    const RenderTexture* texture1_ = nullptr;
    GraphicsShader2* shader_ = nullptr; // counted with the graphics engine by its owner
    Name style_;
    // The pending batch, inside the locked buffers (null while nothing is locked).
    Vertex* lockedVertices_ = nullptr;
    std::uint32_t* lockedIndices_ = nullptr;
    unsigned int pendingVertices_ = 0;
    unsigned int pendingIndices_ = 0;
    std::array<std::uint8_t, 4> colour_{255, 255, 255, 255};
    Vec3 normal_{0.0f, 1.0f, 0.0f};
    Vec2 uv_;
    Camera camera_;
    const Region* cameraRegion_ = nullptr;
    Viewport viewport_;
    Vec3 regionOffset_;
    PrimitiveType kind_ = TRIANGLES;
    std::array<Vertex, kMaxVertices> vertices_;
    unsigned int vertexCount_ = 0;
    Mat4 objectToScreen_;
};

} // namespace GAME
