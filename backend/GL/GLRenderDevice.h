#pragma once

#include "GLContext.h"
#include "GLDepthBiasScale.h"
#include "GLFrameFences.h"
#include "GLSharedStorage.h"
#include "GLStateCache.h"
#include "GLStreamRing.h"

#include "Common/PixelState.h"
#include "Common/ResourceTable.h"
#include "graphics/RenderDevice.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace GAME {

class GLFaceTurnRing;
class GLIndexBuffer;
class GLPixelShader;
class GLProgram;
class GLSurface;
class GLTexture;
class GLVertexBuffer;
class GLVertexDeclaration;
class GLVertexShader;
class WindowPresenter;

// The render device on the graphics card: every call of the interface drawn through OpenGL 3.3
// core, with the meaning the software back end gives it (SoftRenderDevice is the reference for
// every state, program form and pixel rule). Initialize makes a headless EGL context (Mesa's
// surfaceless platform) and fails with a log line where no OpenGL 3.3 core context can be made,
// so that the host can take the software back end by name instead. The primary surface is a
// framebuffer object of the settings' size; given a window, presenting it reads it back and shows
// it there through the window layer.
//
// Render state is kept as the interface sets it and sent to OpenGL on a draw only where it
// changed (GLStateCache); the constant registers live in one uniform buffer whose changed range
// is sent before a draw. Static buffers are written through a copy in memory and sent on Unlock
// (GLSharedStorage says where to); dynamic buffers and the screen-pixel operations go through one
// stream ring (GLStreamRing) orphaned at each frame's start.
//
// Threads: as the interface says. Textures, buffers, programs and fonts may be made and
// destroyed on any thread: each thread but the one that called Initialize gets an OpenGL context
// of its own that shares these objects with the drawing context (GLContext), and what it sends
// is finished before the call returns, so the drawing thread sees it whole. The table of live
// resources has a lock of its own. Vertex arrays and framebuffers belong to the drawing thread, so
// surfaces are made there (as the interface already says).
class GLRenderDevice final : public RenderDevice {
public:
    static constexpr unsigned int kDefaultVideoMemory = 256u << 20;
    static constexpr int kMaxSurfaceSize = 16384;
    static constexpr int kStages = 16;
    static constexpr int kClipPlanes = 6;
    static constexpr unsigned int kShaderRegisters = 256;

    GLRenderDevice();
    ~GLRenderDevice() override;

    bool Initialize() override;
    void GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes) override;
    RenderSurface* CreatePrimarySurface(void* window, const RenderDeviceSettings& settings) override;
    RenderSurface* CreateTextureSurface(int width, int height, const RenderTexture* texture,
                                        RenderTextureFormat depthFormat) override;
    RenderSurface* CreateTextureSurface(int width, int height, RenderTextureFormat colourFormat,
                                        RenderTextureFormat depthFormat) override;
    void DestroySurface(RenderSurface*& surface) override;
    bool SupportsDepthRenderTargets() override { return true; }
    bool Supports16bitColorWithDepth() override { return true; }
    void SetTargetSurface(int index, RenderSurface* surface) override;
    void SetRenderTarget(int index, RenderSurface* surface) override;
    void SetDepthTarget(RenderSurface* surface) override;
    const char* GetDescription() override;
    int GetWidth() override;
    int GetHeight() override;

    bool BeginFrame() override;
    void EndFrame() override;
    void PresentSurface(RenderSurface* surface) override;
    void SetViewport(const Viewport& viewport) override { viewport_ = viewport; }
    const Viewport& GetViewport() override { return viewport_; }
    void SetClippingRect(const Rect& rect) override;
    void SetClearColor(const Color& colour) override { clearColour_ = colour; }
    void Clear(unsigned int flags) override;

    RenderVertexBuffer* CreateVertexBuffer(RenderUsage usage, unsigned int bytes) override;
    void DestroyVertexBuffer(RenderVertexBuffer*& buffer) override;
    RenderDynamicVertexBuffer* CreateDynamicVertexBuffer(unsigned int bytes) override;
    void DestroyDynamicVertexBuffer(RenderDynamicVertexBuffer*& buffer) override;
    RenderDynamicIndexBuffer* CreateDynamicIndexBuffer(unsigned int bytes) override;
    void DestroyDynamicIndexBuffer(RenderDynamicIndexBuffer*& buffer) override;
    RenderVertexDeclaration* CreateVertexDeclaration(const VertexElement* elements, int count) override;
    void DestroyVertexDeclaration(RenderVertexDeclaration*& declaration) override;
    void UnregisterVertexDeclaration(RenderVertexDeclaration* declaration) override;
    RenderIndexBuffer* CreateIndexBuffer(unsigned int count, unsigned int indexSize) override;
    void DestroyIndexBuffer(RenderIndexBuffer*& buffer) override;
    RenderVertexShader* CreateVertexShader(const void* code, unsigned int length) override;
    void DestroyVertexShader(RenderVertexShader*& shader) override;
    RenderPixelShader* CreatePixelShader(const void* code, unsigned int length) override;
    void DestroyPixelShader(RenderPixelShader*& shader) override;

    unsigned int GetTextureDataLength(const void* data, unsigned int atHand, int reduction) override;
    RenderTexture* CreateTexture(const void* data, unsigned int length, int reduction) override;
    RenderTexture* CreateTexture(int width, int height, RenderTextureFormat format, unsigned int levels,
                                 RenderUsage usage) override;
    RenderTexture* CreateTexture(int width, int height, const Pixel* pixels, unsigned int levels,
                                 RenderUsage usage) override;
    RenderTexture* CreateTexture(int width, int height, const std::uint8_t* texels) override;
    RenderTexture* CreateTexture(int width, int height, unsigned int levels, RenderUsage usage) override;
    void DestroyTexture(RenderTexture*& texture) override;
    bool IsOutOfVideoMemory() override;
    RenderFont* CreateFont(const char* name, const void* data, unsigned int length) override;
    void DestroyFont(RenderFont*& font) override;

    void SetVertexShader(RenderVertexShader* shader) override;
    void SetVertexShaderConstants(unsigned int first, const float* registers, unsigned int count) override;
    void SetPixelShader(RenderPixelShader* shader) override;
    void SetPixelShaderConstants(unsigned int first, const float* registers, unsigned int count) override;
    void SetTexture(int stage, const RenderTexture* texture) override;
    void SetClippingPlane(int index, const Plane& plane) override;
    void ClearClippingPlane(int index) override;

    void SetIndexBuffer(RenderIndexBuffer* buffer) override;
    void SetVertexBuffer(int stream, RenderVertexBuffer* buffer, unsigned int offset, unsigned int stride) override;
    void SetVertexDeclaration(RenderVertexDeclaration* declaration) override;
    void DrawIndexedPrimitive(RenderPrimitiveType type, unsigned int startIndex, unsigned int vertexCount,
                              unsigned int primitiveCount, int baseVertex) override;

    void RenderRect(const Rect& rect, const Color& colour, float depth) override;
    void RenderTexturedRect(const Rect& textureRect, const Rect& screenRect, const Color& colour, float depth) override;
    void RenderTriFan(std::span<const Vec2> points, const Color& colour) override;

    void EnableVerticalSync(bool enabled) override { verticalSync_ = enabled; }
    void EnableWireframe(bool enabled) override { wireframe_ = enabled; }
    void SetDepthTestFunction(RenderTestFunction function) override { pixelState_.depthTest = function; }
    void SetAlphaTestFunction(RenderTestFunction function) override { pixelState_.alphaTest = function; }
    void SetAlphaReference(float reference) override { pixelState_.alphaReference = reference; }
    void SetCullMode(unsigned int mode) override { cullMode_ = mode; }
    void SetColorWriteMode(RenderWriteMode mode) override { pixelState_.colourWrite = mode != RENDER_WRITE_DISABLED; }
    void SetAlphaWriteMode(RenderWriteMode mode) override { pixelState_.alphaWrite = mode != RENDER_WRITE_DISABLED; }
    void SetDepthWriteMode(RenderWriteMode mode) override { pixelState_.depthWrite = mode != RENDER_WRITE_DISABLED; }
    void SetDepthBias(unsigned int bias) override { depthBias_ = bias; }
    void SetSlopeScaleDepthBias(unsigned int bias) override { slopeScaleDepthBias_ = bias; }
    void SetSourceBlendFactor(RenderBlendFactor factor) override { pixelState_.source = factor; }
    RenderBlendFactor GetSourceBlendFactor() override { return pixelState_.source; }
    void SetDestinationBlendFactor(RenderBlendFactor factor) override { pixelState_.destination = factor; }
    RenderBlendFactor GetDestinationBlendFactor() override { return pixelState_.destination; }
    void SetConstantColor(const Color& colour) override { constantColour_ = colour; }
    void SetFogMode(unsigned int mode) override { fogMode_ = mode; }
    void SetSamplerState(int sampler, RenderSamplerState state, unsigned int value) override;

    int GetNumFacesRendered() override { return facesRendered_.load(); }
    int GetNumDrawCalls() override { return drawCalls_.load(); }
    void SetDrawCallLimit(int count) override { drawCallLimit_ = count; }
    void SetDebugSwitch(int index, bool enabled) override {}
    unsigned int GetFreeVideoMemory() override;
    unsigned int GetTotalVideoMemory() override { return kDefaultVideoMemory; }
    RenderGenerationId GetGenerationId() override { return RENDER_GENERATION_GEFORCE6; }

    bool DeviceLost() override { return lost_.load(); }
    void SetFullScreen(bool fullScreen) override { fullScreen_ = fullScreen; }
    bool ResetDevice(const RenderDeviceSettings& settings) override;
    void SetResolution(int width, int height) override;
    bool ReadFrameBuffer(Pixel* pixels, int width, int height) override;

    // For tests and tools: a lost device draws nothing, begins no frame and makes no resources
    // until ResetDevice.
    void SetDeviceLost(bool lost) { lost_.store(lost); }

    // For the dynamic buffers and fonts, which draw through the device (main thread).
    void BindDynamicVertexBuffer(const void* buffer, int stream, unsigned int stride);
    void BindDynamicIndexBuffer(const void* buffer);
    void DrawDynamic(const void* buffer, RenderPrimitiveType type, unsigned int vertexCount, unsigned int primitiveCount);
    // A run of text in the software back end's glyphs, drawn as one textured rectangle.
    void DrawGlyphs(std::span<const char32_t> text, const Vec2& position, float size, unsigned int style,
                    std::uint32_t colour);

private:
    enum class Kind : int { Surface, Texture, VertexBuffer, IndexBuffer, DynamicVertexBuffer, DynamicIndexBuffer,
                            Declaration, VertexShader, PixelShader, Font };
    using PixelState = BackEnd::PixelState;
    // The vertices an indexed draw reads from stream 0 and 1.
    struct Stream {
        GLuint buffer = 0;
        std::size_t offset = 0;
        unsigned int stride = 0;
        std::size_t bytes = 0; // the buffer's size from its first vertex
        // The static buffer it reads, kept alive while the vertex array points at it (none for
        // the stream ring, which lives as long as the device).
        std::shared_ptr<GLVertexBuffer> owner;
        // The serial of the buffer's storage (GLSharedStorage).
        std::uint32_t serial = 0;

        bool SameBinding(const Stream& other) const
        {
            return buffer == other.buffer && offset == other.offset && stride == other.stride &&
                   owner == other.owner && serial == other.serial;
        }
        // Whether `other` reads the same buffer in storage another thread has given it since.
        bool NewStorage(const Stream& other) const
        {
            return buffer == other.buffer && owner == other.owner && serial != other.serial;
        }
    };
    // What the vertex array was last pointed at, so that an unchanged layout is not sent again.
    struct BoundStreams {
        std::shared_ptr<GLVertexDeclaration> declaration;
        Stream first;
        Stream second;
    };

    // Makes the calling thread's context current; false before Initialize or when it cannot.
    bool Current();
    // Whether a resource may be made now (a context and a device that is not lost).
    bool CanCreate();
    template <class T>
    T* Register(Kind kind, std::shared_ptr<T> object, unsigned int memory);
    bool Unregister(Kind kind, const void* object);
    template <class T>
    std::shared_ptr<T> Find(Kind kind, const void* object) const;
    RenderTexture* AddTexture(std::shared_ptr<GLTexture> texture);
    RenderSurface* AddSurface(std::shared_ptr<GLTexture> colour, RenderTextureFormat depthFormat, bool ownsColour);
    std::shared_ptr<GLSurface> FindSurface(const RenderSurface* surface) const;
    static bool IsSurfaceSize(int width, int height);

    // Counts a draw call of `faces` faces; false when nothing is to be drawn.
    bool CountDrawCall(int faces);
    // Sends the target, viewport, scissor and pixel states for an indexed draw or a screen-pixel
    // one.
    void ApplyTarget(bool screen);
    // `cullsByTurns`: the program culls (CullsByTurns), OpenGL does not.
    void ApplyPixelStates(bool indexed, bool cullsByTurns = false);
    // Whether an indexed draw culls the faces turned one way (cull modes 2 and 3).
    bool Culls() const { return cullMode_ == 2 || cullMode_ == 3; }
    // Whether the draw hands OpenGL each triangle with its corners in ascending order: filled
    // triangles, where the order means nothing to the picture but does to the driver's depths,
    // which it may round differently for another order of the same corners (llvmpipe does, by a
    // step here and there). A surface drawn in passes must reach the driver in one order in each
    // of them, whether a pass culls or not, or a later pass that adds its light where the depth
    // test (less or equal) meets the first pass's depth misses pixels; and a face drawn twice,
    // once each way round, as meshes seen from both sides are made, must reach it as one and the
    // same triangle, or it gets two depths and a later pass lights it once where the software
    // back end lights it twice, in dotted seams. Wireframe keeps the order, which its lines
    // follow.
    bool CornerOrderIsFree(RenderPrimitiveType type) const
    {
        return type != RENDER_PRIMITIVE_LINE_LIST && !wireframe_;
    }
    // Whether the draw culls in the pixel stage, by the way round each triangle was given: the
    // order it hands OpenGL turned some of them round (GLFaceTurns).
    bool CullsByTurns(RenderPrimitiveType type) const { return CornerOrderIsFree(type) && Culls(); }
    // Sends the draw-state block and the changed constants, binds the program and the textures
    // it samples; false when the program draws nothing. With `cullsByTurns` it binds the form that
    // culls by the given winding (BindTurns then gives it its bits).
    bool ApplyProgram(const GLProgram& program, bool screen, const Color& screenColour, bool lines = false,
                      bool cullsByTurns = false);
    // Gives the bound form that culls by the given winding the buffer texture of its bits (a
    // GLFaceTurns' or the ring's, whose storage has `serial`), the cull mode and the number in
    // it of the draw's first triangle.
    void BindTurns(const GLProgram& program, GLuint texture, std::uint32_t serial, unsigned int first);
    // Binds an index buffer's storage for a direct draw.
    void BindIndices(GLStorageRef indices);
    // The states and pixel constants of a draw through the set noise program (already in use).
    void ApplyNoise(const GLProgram& program);
    // Stream 1 as set, or none.
    Stream SecondStream() const;
    void ApplyVertexStreams(const std::shared_ptr<GLVertexDeclaration>& declaration, const Stream& first,
                            const Stream& second);
    // Draws `indices` (of 2 or 4 bytes each) after dropping the primitives that name a vertex
    // outside `vertexLimit`, each triangle's corners in ascending order where that is free; with
    // `culling`, the program bound to cull by the given winding, the bits it reads beside them.
    void DrawChecked(RenderPrimitiveType type, const void* indices, bool wide, unsigned int primitiveCount,
                     long long baseVertex, long long vertexLimit, const GLProgram* culling);
    void DrawScreen(GLenum mode, const float* vertices, int count, const Color& colour, bool textured);
    Color ThroughPixelProgram(const Color& colour) const;

    std::unique_ptr<GLContext> context_;
    std::string description_ = "OpenGL 3.3 core (no context)";
    // Which frames have been drawn, for the buffers that other threads fill.
    std::unique_ptr<GLFrameFences> fences_;

    BackEnd::ResourceTable<Kind> resources_;
    mutable std::mutex resourceLock_;
    // The textures a surface made for itself, which go with it; guarded by resourceLock_.
    std::unordered_map<const void*, std::vector<const void*>> surfaceTextures_;
    bool outOfVideoMemory_ = false; // guarded by resourceLock_
    std::atomic<bool> lost_{false};

    // Main-thread state.
    std::unique_ptr<GLStateCache> cache_;
    std::unique_ptr<GLStreamRing> ring_;
    std::unique_ptr<GLProgram> screenProgram_;
    std::unique_ptr<GLProgram> defaultProgram_;
    GLuint vertexArray_ = 0;
    GLuint constantBuffer_ = 0;
    GLuint drawStateBuffer_ = 0;
    std::array<GLuint, kStages> samplers_{};
    RenderDeviceSettings settings_;
    std::shared_ptr<GLSurface> primary_;
    std::unique_ptr<WindowPresenter> presenter_;
    std::shared_ptr<GLSurface> target_;
    std::shared_ptr<GLSurface> depthTarget_;
    Viewport viewport_;
    Rect clippingRect_;
    bool hasClippingRect_ = false;
    Color clearColour_{0.0f, 0.0f, 0.0f, 1.0f};
    PixelState pixelState_;
    std::array<std::shared_ptr<GLTexture>, kStages> stages_;
    // What each texture unit has bound: kept alive, so that its name is not reused meanwhile.
    std::array<std::shared_ptr<GLTexture>, kStages> bound_;
    bool boundKnown_ = false;
    std::array<std::array<unsigned int, RENDER_SAMPLER_STATE_COUNT>, kStages> samplerStates_{};
    std::vector<float> vertexConstants_ = std::vector<float>(kShaderRegisters * 4, 0.0f);
    std::vector<float> pixelConstants_ = std::vector<float>(kShaderRegisters * 4, 0.0f);
    unsigned int dirtyFirst_ = 0;
    unsigned int dirtyEnd_ = kShaderRegisters;
    std::vector<std::uint8_t> lastDrawState_;
    std::shared_ptr<GLVertexShader> vertexShader_;
    std::shared_ptr<GLPixelShader> pixelShader_;
    std::array<std::optional<Plane>, kClipPlanes> clipPlanes_;
    std::shared_ptr<GLIndexBuffer> indexBuffer_;
    std::shared_ptr<GLVertexBuffer> vertexBuffer_;
    unsigned int vertexOffset_ = 0;
    unsigned int vertexStride_ = 0;
    std::shared_ptr<GLVertexBuffer> secondVertexBuffer_;
    unsigned int secondVertexOffset_ = 0;
    unsigned int secondVertexStride_ = 0;
    std::shared_ptr<GLVertexDeclaration> declaration_;
    std::optional<BoundStreams> boundStreams_;
    // The index storage bound last, and the texture of bits bound on each unit with the serial of
    // its buffer's storage, so that what another thread gave new storage is bound again
    // (GLSharedStorage).
    GLStorageRef boundIndices_;
    std::array<GLStorageRef, kStages> boundTurns_{};
    // Indices of a checked draw, and which of its triangles their order turned round; kept so
    // that such draws allocate nothing once warmed up. The bits go to the program through the
    // ring.
    std::vector<std::uint32_t> checkedIndices_;
    std::vector<std::uint32_t> checkedTurnWords_;
    std::unique_ptr<GLFaceTurnRing> checkedTurns_;
    // How many triangles' bits one buffer texture holds (an index buffer's GLFaceTurns).
    std::size_t maxTurnedTriangles_ = 0;
    const void* dynamicVertexBuffer_ = nullptr;
    const void* dynamicIndexBuffer_ = nullptr;
    unsigned int dynamicVertexStride_ = 0;
    unsigned int cullMode_ = 0;
    unsigned int depthBias_ = 0;
    unsigned int slopeScaleDepthBias_ = 0;
    // Polygon offset units per step of depth bias, for each depth format and for the depth
    // buffer the target draws into now.
    GLDepthBiasScale depthBiasScale_;
    float biasUnitsPerStep_ = 256.0f;
    unsigned int fogMode_ = 0;
    Color constantColour_{1.0f, 1.0f, 1.0f, 1.0f};
    bool verticalSync_ = false;
    bool wireframe_ = false;
    bool fullScreen_ = false;
    std::atomic<int> facesRendered_{0};
    std::atomic<int> drawCalls_{0};
    int drawCallLimit_ = -1;
};

} // namespace GAME
