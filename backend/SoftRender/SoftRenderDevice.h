#pragma once

#include "CallRecorder.h"
#include "SoftIndexedDraw.h"
#include "SoftRasterizer.h"
#include "SoftRenderControl.h"
#include "SoftSampler.h"
#include "SoftShader.h"
#include "SoftSurface.h"
#include "SoftTexture.h"

#include "Common/ResourceTable.h"
#include "graphics/RenderDevice.h"
#include "platform/window/WindowPresenter.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace GAME {

class SoftIndexBuffer;
struct SoftTriangleState;
class SoftVertexBuffer;
class SoftVertexDeclaration;

// The project's render device: every resource lives in memory, every call is recorded, and the
// screen-pixel drawing operations draw real pixels into 32-bit surfaces, so that screenshots show
// the frame. The primary surface takes its size from the settings; given a window, presenting
// it shows it there too (through the window layer's presenter), and without one it runs headless.
// Indexed triangle lists and strips, of the static buffers and of the dynamic ones, and indexed
// line lists of the dynamic ones are drawn with a depth test through the vertex program's matrix
// (SoftVertexProgram), cut by the user clip planes that are set (clip-space planes: what lies on
// their negative side writes neither colour nor depth).
//
// The numbered states it draws with: the depth bias adds that many steps of 1 / 65536 (a step of
// a 16-bit depth buffer) to the depth of every pixel of an indexed triangle, the slope-scale
// depth bias that many times the triangle's greatest depth change from one pixel to the next;
// any fog mode but 0 turns on the fog of the fog program form; wireframe traces indexed triangles
// as their edges; stage 0's filters and mip filter (SoftSampler) choose how its texture is sampled
// by triangles and textured rectangles.
//
// Threads: resource creation and destruction, the video-memory queries and the control members
// take any thread (one lock guards the table of live resources); drawing and state belong to the
// main thread.
class SoftRenderDevice final : public RenderDevice, public SoftRenderControl {
public:
    static constexpr unsigned int kDefaultVideoMemory = 256u << 20;
    static constexpr int kMaxSurfaceSize = 16384;
    static constexpr int kStages = 16;
    static constexpr int kClipPlanes = 6;
    static constexpr unsigned int kShaderRegisters = 256;
    static constexpr float kDepthBiasUnit = 1.0f / 65536.0f;

    SoftRenderDevice();
    ~SoftRenderDevice() override;

    // --- RenderDevice ---
    bool Initialize() override;
    void GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes) override;
    RenderSurface* CreatePrimarySurface(void* window, const RenderDeviceSettings& settings) override;
    RenderSurface* CreateTextureSurface(int width, int height, const RenderTexture* texture,
                                        RenderTextureFormat depthFormat) override;
    RenderSurface* CreateTextureSurface(int width, int height, RenderTextureFormat colourFormat,
                                        RenderTextureFormat depthFormat) override;
    void DestroySurface(RenderSurface*& surface) override;
    bool SupportsDepthRenderTargets() override;
    bool Supports16bitColorWithDepth() override;
    void SetTargetSurface(int index, RenderSurface* surface) override;
    void SetRenderTarget(int index, RenderSurface* surface) override;
    void SetDepthTarget(RenderSurface* surface) override;
    const char* GetDescription() override;
    int GetWidth() override;
    int GetHeight() override;

    bool BeginFrame() override;
    void EndFrame() override;
    void PresentSurface(RenderSurface* surface) override;
    void SetViewport(const Viewport& viewport) override;
    const Viewport& GetViewport() override;
    void SetClippingRect(const Rect& rect) override;
    void SetClearColor(const Color& colour) override;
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

    void EnableVerticalSync(bool enabled) override;
    void EnableWireframe(bool enabled) override;
    void SetDepthTestFunction(RenderTestFunction function) override;
    void SetAlphaTestFunction(RenderTestFunction function) override;
    void SetAlphaReference(float reference) override;
    void SetCullMode(unsigned int mode) override;
    void SetColorWriteMode(RenderWriteMode mode) override;
    void SetAlphaWriteMode(RenderWriteMode mode) override;
    void SetDepthWriteMode(RenderWriteMode mode) override;
    void SetDepthBias(unsigned int bias) override;
    void SetSlopeScaleDepthBias(unsigned int bias) override;
    void SetSourceBlendFactor(RenderBlendFactor factor) override;
    RenderBlendFactor GetSourceBlendFactor() override;
    void SetDestinationBlendFactor(RenderBlendFactor factor) override;
    RenderBlendFactor GetDestinationBlendFactor() override;
    void SetConstantColor(const Color& colour) override;
    void SetFogMode(unsigned int mode) override;
    void SetSamplerState(int sampler, RenderSamplerState state, unsigned int value) override;

    int GetNumFacesRendered() override;
    int GetNumDrawCalls() override;
    void SetDrawCallLimit(int count) override;
    void SetDebugSwitch(int index, bool enabled) override;
    unsigned int GetFreeVideoMemory() override;
    unsigned int GetTotalVideoMemory() override;
    RenderGenerationId GetGenerationId() override;

    bool DeviceLost() override;
    void SetFullScreen(bool fullScreen) override;
    bool ResetDevice(const RenderDeviceSettings& settings) override;
    void SetResolution(int width, int height) override;
    bool ReadFrameBuffer(Pixel* pixels, int width, int height) override;

    // --- SoftRenderControl ---
    void SetRecording(bool enabled) override { recorder_.SetEnabled(enabled); }
    std::vector<SoftRenderCall> GetCalls() const override { return recorder_.GetCalls(); }
    std::vector<SoftRenderCall> GetCalls(std::string_view operation) const override
    {
        return recorder_.GetCalls(operation);
    }
    std::size_t CountCalls(std::string_view operation) const override { return recorder_.Count(operation); }
    void ClearCalls() override { recorder_.Clear(); }
    void SetDeviceLost(bool lost) override;
    void FailNextCreate(SoftResourceKind kind, bool outOfVideoMemory) override;
    void SetInitializeResult(bool result) override { initializeResult_.store(result); }
    void SetGenerationId(RenderGenerationId id) override { generation_.store(id); }
    void SetTotalVideoMemory(unsigned int bytes) override { totalVideoMemory_.store(bytes); }
    void SetFreeVideoMemory(std::optional<unsigned int> bytes) override;
    void SetTextureDataLengthAnswer(std::optional<unsigned int> bytes) override;
    int GetLiveResourceCount(SoftResourceKind kind) const override;
    int GetFramesPresented() const override { return framesPresented_.load(); }
    bool ReadTexture(const RenderTexture* texture, int level, std::vector<Pixel>& pixels, int& width,
                     int& height) const override;
    int GetTextureLevelCount(const RenderTexture* texture) const override;
    bool ReadDepthTexture(const RenderTexture* texture, std::vector<float>& depth, int& width,
                          int& height) const override;

    // For the dynamic buffers and fonts, which draw through the device.
    void BindDynamicVertexBuffer(const void* buffer, int stream, unsigned int stride);
    void BindDynamicIndexBuffer(const void* buffer);
    void DrawDynamic(const void* buffer, RenderPrimitiveType type, unsigned int vertexCount, unsigned int primitiveCount);
    // A run of text in the back end's glyphs: one draw call of two faces a character.
    void DrawGlyphs(std::span<const char32_t> text, const Vec2& position, float size, unsigned int style,
                    std::uint32_t colour);
    CallRecorder& GetRecorder() { return recorder_; }

private:
    // Under the resource lock: whether a creation of that kind must fail now (lost device or an
    // injected fault); records why.
    bool ShouldFailLocked(SoftResourceKind kind);
    // Adds a made resource to the table; answers its pointer.
    template <class T>
    T* Register(SoftResourceKind kind, std::shared_ptr<T> object, unsigned int memory);
    // Removes a resource from the table; false when it was not alive (or of another kind).
    bool Unregister(SoftResourceKind kind, const void* object);
    template <class T>
    std::shared_ptr<T> Find(SoftResourceKind kind, const void* object) const;
    // Records the creation and fails it when it must; false means return null.
    bool BeginCreate(SoftResourceKind kind);
    RenderTexture* AddTexture(std::vector<SoftTexture::Level> levels, RenderTextureFormat format, RenderUsage usage);
    RenderSurface* AddTextureSurface(std::shared_ptr<SoftTexture> colour, RenderTextureFormat depthFormat);
    static bool IsSurfaceSize(int width, int height);

    // Drawing helpers (main thread).
    SoftTarget MakeTarget();
    // The matrix, colour, culling, viewport and stage 0 of an indexed draw; false when the
    // program names registers past the last.
    // The bound vertex buffers (stream 0 and 1) and declaration, as the draws read them.
    SoftVertexStream BoundVertexStream() const;
    bool MakeDrawState(SoftTriangleState& state, SoftSampler& sampler) const;
    SoftPixelState MakePixelState() const;
    // The colour of a screen-pixel draw through the pixel program that is set.
    Color ThroughPixelProgram(const Color& colour) const;
    // Counts a draw call of `faces` faces; false when the draw-call limit or a lost device says
    // nothing is drawn.
    bool CountDrawCall(int faces);

    CallRecorder recorder_{kRecordCapacity};

    BackEnd::ResourceTable<SoftResourceKind> resources_;
    // Guarded by resourceLock_.
    mutable std::mutex resourceLock_;
    // Surfaces made with a texture of their own, and that texture.
    std::unordered_map<const void*, const void*> ownedSurfaceTextures_;
    // Surfaces with a depth buffer, and its texture.
    std::unordered_map<const void*, const void*> surfaceDepthTextures_;
    std::array<int, static_cast<int>(SoftResourceKind::Count)> pendingFailures_{};
    std::array<int, static_cast<int>(SoftResourceKind::Count)> pendingOutOfMemory_{};
    bool outOfVideoMemory_ = false;
    std::optional<unsigned int> freeVideoMemory_;
    std::optional<unsigned int> textureDataLengthAnswer_;

    std::atomic<bool> lost_{false};
    std::atomic<bool> initializeResult_{true};
    std::atomic<RenderGenerationId> generation_{RENDER_GENERATION_GEFORCE6};
    std::atomic<unsigned int> totalVideoMemory_{kDefaultVideoMemory};
    std::atomic<int> framesPresented_{0};

    // Main-thread state.
    RenderDeviceSettings settings_;
    std::shared_ptr<SoftSurface> primary_;
    std::unique_ptr<WindowPresenter> presenter_; // null without a window
    std::shared_ptr<SoftSurface> target_;
    std::shared_ptr<SoftSurface> depthTarget_;
    Viewport viewport_;
    Rect clippingRect_;
    bool hasClippingRect_ = false;
    Color clearColour_{0.0f, 0.0f, 0.0f, 1.0f};
    SoftPixelState pixelState_;
    std::array<std::shared_ptr<SoftTexture>, kStages> stages_;
    std::array<std::array<unsigned int, RENDER_SAMPLER_STATE_COUNT>, kStages> samplerStates_{};
    std::vector<float> vertexConstants_ = std::vector<float>(kShaderRegisters * 4, 0.0f);
    std::vector<float> pixelConstants_ = std::vector<float>(kShaderRegisters * 4, 0.0f);
    std::shared_ptr<SoftVertexShader> vertexShader_;
    std::shared_ptr<SoftPixelShader> pixelShader_;
    std::array<std::optional<Plane>, kClipPlanes> clipPlanes_;
    std::shared_ptr<SoftIndexBuffer> indexBuffer_;
    std::shared_ptr<SoftVertexBuffer> vertexBuffer_;
    unsigned int vertexOffset_ = 0;
    unsigned int vertexStride_ = 0;
    // Stream 1: per-vertex data beside stream 0 (grass displacements).
    std::shared_ptr<SoftVertexBuffer> secondVertexBuffer_;
    unsigned int secondVertexOffset_ = 0;
    unsigned int secondVertexStride_ = 0;
    std::shared_ptr<SoftVertexDeclaration> declaration_;
    const void* dynamicVertexBuffer_ = nullptr;
    const void* dynamicIndexBuffer_ = nullptr;
    unsigned int dynamicVertexStride_ = 0;
    unsigned int cullMode_ = 0;
    unsigned int depthBias_ = 0;
    unsigned int slopeScaleDepthBias_ = 0;
    unsigned int fogMode_ = 0;
    Color constantColour_{1.0f, 1.0f, 1.0f, 1.0f};
    bool verticalSync_ = false;
    bool wireframe_ = false;
    bool fullScreen_ = false;
    std::array<bool, 2> debugSwitches_{true, false};
    bool inFrame_ = false;
    std::atomic<int> facesRendered_{0};
    std::atomic<int> drawCalls_{0};
    int drawCallLimit_ = -1;
};

} // namespace GAME
