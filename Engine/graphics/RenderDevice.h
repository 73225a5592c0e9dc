#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Plane.h"
#include "core/math/Rect.h"
#include "core/math/Vec2.h"
#include "graphics/Viewport.h"
#include "graphics/device/RenderDynamicIndexBuffer.h"
#include "graphics/device/RenderDynamicVertexBuffer.h"
#include "graphics/device/RenderFont.h"
#include "graphics/device/RenderIndexBuffer.h"
#include "graphics/device/RenderPixelShader.h"
#include "graphics/device/RenderSurface.h"
#include "graphics/device/RenderTexture.h"
#include "graphics/device/RenderTypes.h"
#include "graphics/device/RenderVertexBuffer.h"
#include "graphics/device/RenderVertexDeclaration.h"
#include "graphics/device/RenderVertexShader.h"

#include <cstdint>
#include <span>
#include <vector>

namespace GAME {

// The abstract render device through which every draw, state change and video-memory resource
// passes. Its implementation is a back-end library loaded by name (Create); the engine holds only
// this interface.
//
// Threads: the Create..., Destroy..., GetTextureDataLength, IsOutOfVideoMemory, DeviceLost and
// the video-memory queries may be called from any thread at once (the resource loader's, the
// level-loading threads and the main thread); everything else belongs to the main thread. The static library table belongs to the
// main thread.
//
// Drawing operations in screen pixels (RenderRect, RenderTexturedRect, RenderTriFan) go to the
// current target, clipped to the viewport and the clipping rectangle, through the current blend,
// alpha-test, depth and write-mask states.
class GAME_API RenderDevice {
public:
    virtual ~RenderDevice() {}

    // --- The device and its surfaces ---
    // False makes device creation fail. Called again after a failed primary-surface attempt.
    virtual bool Initialize() = 0;
    virtual void GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes) = 0;
    // The back buffer for the host's window (null in a headless run); null on failure.
    virtual RenderSurface* CreatePrimarySurface(void* window, const RenderDeviceSettings& settings) = 0;
    // A render target whose colour goes into `texture`, with a depth buffer of `depthFormat`
    // (RENDER_TEXTURE_FORMAT_NONE for none).
    virtual RenderSurface* CreateTextureSurface(int width, int height, const RenderTexture* texture,
                                                RenderTextureFormat depthFormat) = 0;
    // A render target with a texture of its own (GetTexture) and a depth buffer; either format
    // may be RENDER_TEXTURE_FORMAT_NONE.
    virtual RenderSurface* CreateTextureSurface(int width, int height, RenderTextureFormat colourFormat,
                                                RenderTextureFormat depthFormat) = 0;
    // Releases the surface and clears the pointer.
    virtual void DestroySurface(RenderSurface*& surface) = 0;
    virtual bool SupportsDepthRenderTargets() = 0;
    virtual bool Supports16bitColorWithDepth() = 0;
    // The surface becomes the colour and depth target (index is always 0).
    virtual void SetTargetSurface(int index, RenderSurface* surface) = 0;
    virtual void SetRenderTarget(int index, RenderSurface* surface) = 0;
    virtual void SetDepthTarget(RenderSurface* surface) = 0;
    virtual const char* GetDescription() = 0;
    // The primary surface's size in pixels.
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;

    // --- The frame ---
    // False makes the engine skip the frame.
    virtual bool BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void PresentSurface(RenderSurface* surface) = 0;
    virtual void SetViewport(const Viewport& viewport) = 0;
    virtual const Viewport& GetViewport() = 0;
    // The scissor rectangle, in pixels of the target.
    virtual void SetClippingRect(const Rect& rect) = 0;
    virtual void SetClearColor(const Color& colour) = 0;
    // RenderClearFlags: colour, depth or both, over the viewport of the current target.
    virtual void Clear(unsigned int flags) = 0;

    // --- Buffers, declarations and programs ---
    virtual RenderVertexBuffer* CreateVertexBuffer(RenderUsage usage, unsigned int bytes) = 0;
    virtual void DestroyVertexBuffer(RenderVertexBuffer*& buffer) = 0;
    virtual RenderDynamicVertexBuffer* CreateDynamicVertexBuffer(unsigned int bytes) = 0;
    virtual void DestroyDynamicVertexBuffer(RenderDynamicVertexBuffer*& buffer) = 0;
    virtual RenderDynamicIndexBuffer* CreateDynamicIndexBuffer(unsigned int bytes) = 0;
    virtual void DestroyDynamicIndexBuffer(RenderDynamicIndexBuffer*& buffer) = 0;
    virtual RenderVertexDeclaration* CreateVertexDeclaration(const VertexElement* elements, int count) = 0;
    virtual void DestroyVertexDeclaration(RenderVertexDeclaration*& declaration) = 0;
    // Forgets a declaration that is current, without destroying it.
    virtual void UnregisterVertexDeclaration(RenderVertexDeclaration* declaration) = 0;
    // `count` indices of `indexSize` bytes (2).
    virtual RenderIndexBuffer* CreateIndexBuffer(unsigned int count, unsigned int indexSize) = 0;
    virtual void DestroyIndexBuffer(RenderIndexBuffer*& buffer) = 0;
    // Compiled programs are opaque bytes to the engine.
    virtual RenderVertexShader* CreateVertexShader(const void* code, unsigned int length) = 0;
    virtual void DestroyVertexShader(RenderVertexShader*& shader) = 0;
    virtual RenderPixelShader* CreatePixelShader(const void* code, unsigned int length) = 0;
    virtual void DestroyPixelShader(RenderPixelShader*& shader) = 0;

    // --- Textures and fonts ---
    // How many bytes of texture data, starting at `data` with `atHand` bytes of it given, a
    // texture made with `reduction` needs; 0 when it cannot tell.
    virtual unsigned int GetTextureDataLength(const void* data, unsigned int atHand, int reduction) = 0;
    // A texture from a texture image file's bytes, `reduction` halvings smaller; null when the
    // data is bad or memory runs out.
    virtual RenderTexture* CreateTexture(const void* data, unsigned int length, int reduction) = 0;
    // A blank texture (contents undefined; render targets and generated textures). `levels` 0
    // makes the whole chain of smaller levels.
    virtual RenderTexture* CreateTexture(int width, int height, RenderTextureFormat format, unsigned int levels,
                                         RenderUsage usage) = 0;
    // A texture from 32-bit pixels, rows from the top; `levels` 1 makes no smaller levels.
    virtual RenderTexture* CreateTexture(int width, int height, const Pixel* pixels, unsigned int levels,
                                         RenderUsage usage) = 0;
    // A texture of one byte per texel (noise, fog of war, terrain layers).
    virtual RenderTexture* CreateTexture(int width, int height, const std::uint8_t* texels) = 0;
    // A 32-bit texture that the CPU rewrites (video frames): RENDER_USAGE_DYNAMIC, lockable.
    virtual RenderTexture* CreateTexture(int width, int height, unsigned int levels, RenderUsage usage) = 0;
    virtual void DestroyTexture(RenderTexture*& texture) = 0;
    // Asked after a texture creation failed: true when it failed for want of video memory.
    virtual bool IsOutOfVideoMemory() = 0;
    // A font from a font file's bytes; data null makes the back end's font of that name.
    virtual RenderFont* CreateFont(const char* name, const void* data, unsigned int length) = 0;
    virtual void DestroyFont(RenderFont*& font) = 0;

    // --- Programmable state ---
    virtual void SetVertexShader(RenderVertexShader* shader) = 0;
    // `count` registers of four floats each, from register `first`.
    virtual void SetVertexShaderConstants(unsigned int first, const float* registers, unsigned int count) = 0;
    virtual void SetPixelShader(RenderPixelShader* shader) = 0;
    virtual void SetPixelShaderConstants(unsigned int first, const float* registers, unsigned int count) = 0;
    // Null unbinds the stage.
    virtual void SetTexture(int stage, const RenderTexture* texture) = 0;
    // User clip planes, in the space the vertex program outputs.
    virtual void SetClippingPlane(int index, const Plane& plane) = 0;
    virtual void ClearClippingPlane(int index) = 0;

    // --- Indexed drawing ---
    virtual void SetIndexBuffer(RenderIndexBuffer* buffer) = 0;
    virtual void SetVertexBuffer(int stream, RenderVertexBuffer* buffer, unsigned int offset, unsigned int stride) = 0;
    virtual void SetVertexDeclaration(RenderVertexDeclaration* declaration) = 0;
    // Primitives of the bound index and vertex buffers: `vertexCount` vertices from `baseVertex`
    // are used, indices are read from `startIndex`.
    virtual void DrawIndexedPrimitive(RenderPrimitiveType type, unsigned int startIndex, unsigned int vertexCount,
                                      unsigned int primitiveCount, int baseVertex) = 0;

    // --- Drawing in screen pixels ---
    virtual void RenderRect(const Rect& rect, const Color& colour, float depth) = 0;
    // The texture of stage 0 over the screen rectangle; the texture rectangle is in 0..1 units.
    virtual void RenderTexturedRect(const Rect& textureRect, const Rect& screenRect, const Color& colour,
                                    float depth) = 0;
    // A triangle fan: the first point is shared by every triangle.
    virtual void RenderTriFan(std::span<const Vec2> points, const Color& colour) = 0;

    // --- Fixed state ---
    virtual void EnableVerticalSync(bool enabled) = 0;
    virtual void EnableWireframe(bool enabled) = 0;
    virtual void SetDepthTestFunction(RenderTestFunction function) = 0;
    virtual void SetAlphaTestFunction(RenderTestFunction function) = 0;
    // Alpha is compared in 0..1 units.
    virtual void SetAlphaReference(float reference) = 0;
    // The states below take numbers that shader files pass through; 0 is their default.
    virtual void SetCullMode(unsigned int mode) = 0;
    virtual void SetColorWriteMode(RenderWriteMode mode) = 0;
    virtual void SetAlphaWriteMode(RenderWriteMode mode) = 0;
    virtual void SetDepthWriteMode(RenderWriteMode mode) = 0;
    virtual void SetDepthBias(unsigned int bias) = 0;
    virtual void SetSlopeScaleDepthBias(unsigned int bias) = 0;
    virtual void SetSourceBlendFactor(RenderBlendFactor factor) = 0;
    virtual RenderBlendFactor GetSourceBlendFactor() = 0;
    virtual void SetDestinationBlendFactor(RenderBlendFactor factor) = 0;
    virtual RenderBlendFactor GetDestinationBlendFactor() = 0;
    // A colour that programs may read; white by default.
    virtual void SetConstantColor(const Color& colour) = 0;
    virtual void SetFogMode(unsigned int mode) = 0;
    // `sampler` 0 to 15.
    virtual void SetSamplerState(int sampler, RenderSamplerState state, unsigned int value) = 0;

    // --- Statistics and limits ---
    virtual int GetNumFacesRendered() = 0;
    virtual int GetNumDrawCalls() = 0;
    // Draws only the first `count` draw calls of a frame; -1 draws all.
    virtual void SetDrawCallLimit(int count) = 0;
    // Two switches for debugging the back end (0 and 1); what they do is its business.
    virtual void SetDebugSwitch(int index, bool enabled) = 0;
    virtual unsigned int GetFreeVideoMemory() = 0;
    virtual unsigned int GetTotalVideoMemory() = 0;
    virtual RenderGenerationId GetGenerationId() = 0;

    // The device is lost and can neither draw nor make resources now.
    virtual bool DeviceLost() { return false; }
    virtual void SetFullScreen(bool fullScreen) {}
    // The back end's own reset: new settings, and a lost device usable again.
    virtual bool ResetDevice(const RenderDeviceSettings& settings) { return false; }
    virtual void SetResolution(int width, int height) {}
    // Copies the primary surface into room for width times height pixels.
    virtual bool ReadFrameBuffer(Pixel* pixels, int width, int height) { return false; }

    // Loads the back-end library `name` (".so" is appended; it is looked up beside libEngine.so)
    // and asks it for a device. Null when the name is refused (empty, a path, "..", too long),
    // the library does not load, or the library table is full.
    static RenderDevice* Create(const char* name);
    // Gives the device back to its library; the pointer becomes null in every case.
    static void Destroy(RenderDevice*& device);
    // The index of the library table entry holding the device, -1 when none does.
    static int FindDeviceLibrary(const RenderDevice* device);
    // The number of library table entries in use.
    static int GetNumDeviceLibraries();
    // Unloads every back-end library (after every device was destroyed).
    static void UnloadLibraries();
    static const char* GetNameForGeneration(RenderGenerationId id);
    // The generation of an exact, case-sensitive name; Unknown when no name matches.
    static RenderGenerationId GetGenerationForName(const char* name);
};

} // namespace GAME

// The two functions a back-end library exports.
extern "C" {
using CreateRenderDeviceFunction = GAME::RenderDevice* (*)();
using DestroyRenderDeviceFunction = void (*)(GAME::RenderDevice*);
}
