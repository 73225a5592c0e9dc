#pragma once

#include "core/EngineApi.h"
#include "core/math/Color.h"
#include "core/math/Rect.h"
#include "core/math/Vec2.h"
#include "graphics/Viewport.h"
#include "graphics/device/RenderTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

class GraphicsEngine;
class GraphicsFont;
class GraphicsShader2;
class GraphicsTexture;
class RenderDevice;
class RenderDynamicIndexBuffer;
class RenderDynamicVertexBuffer;
class RenderSurface;
class RenderTexture;
struct FontStyle;
struct Plane;

// The engine's 2D drawing surface over the render device: it keeps the primary, target and
// render-target surfaces, an origin and size for 2D work, the depth of 2D quads, the shared dynamic
// buffers, a pool of render-texture surfaces that live for one frame, and the filter shader that
// blurs the frame. It draws rectangles (in whole pixels, with the blend factors it was given and
// then the earlier ones again), textured rectangles, triangle fans and text, and passes frame and
// state calls on to the device.
//
// Positions are in pixels of the target, moved by the 2D origin. Text is drawn and measured by
// fonts (GraphicsFont), with their colour and style codes.
//
// Threads: main thread, between BeginFrame and EndFrame for drawing.
class GAME_API GraphicsCanvas {
public:
    enum XAlignment : int { X_LEFT = 0, X_RIGHT = 1, X_CENTER = 2 };
    enum YAlignment : int { Y_TOP = 0, Y_BOTTOM = 1, Y_CENTER = 2 };

    static constexpr unsigned int kDynamicBufferBytes = 0x400000;

    // Loads the filter shader ("Shaders/Filter.ssh") through the engine's graphics engine when
    // there is one, and makes the dynamic buffers unless the device is lost.
    GraphicsCanvas(RenderDevice* device, RenderSurface* primarySurface);
    // Gives back the pool's surfaces, the dynamic buffers and the filter shader.
    virtual ~GraphicsCanvas();
    GraphicsCanvas(const GraphicsCanvas&) = delete;
    GraphicsCanvas& operator=(const GraphicsCanvas&) = delete;

    // --- The frame and the device ---
    // The device's BeginFrame: false means nothing may be drawn this frame. Every temporary
    // surface becomes free either way.
    bool BeginFrame();
    void EndFrame();
    void PresentSurface(RenderSurface* surface);
    void SetViewport(const Viewport& viewport);
    const Viewport& GetViewport() const;
    void EnableWireframe(bool enabled);
    void SetClearColor(const Color& colour);
    void Clear(unsigned int flags);
    int GetWidth() const;
    int GetHeight() const;
    void SetDepthTarget(RenderSurface* surface);
    void SetColorWriteMode(RenderWriteMode mode);
    void SetAlphaWriteMode(RenderWriteMode mode);
    void SetDepthWriteMode(RenderWriteMode mode);
    void SetAlphaTestFunction(RenderTestFunction function);
    void SetDepthTestFunction(RenderTestFunction function);
    RenderSurface* CreateTextureSurface(int width, int height, RenderTextureFormat colourFormat,
                                        RenderTextureFormat depthFormat);
    RenderSurface* CreateTextureSurface(int width, int height, const RenderTexture* texture,
                                        RenderTextureFormat depthFormat);
    void DestroySurface(RenderSurface*& surface);
    void SetClippingPlane(int index, const Plane& plane);
    void ClearClippingPlane(int index);
    bool SupportsDepthRenderTargets() const;
    bool Supports16bitColorWithDepth() const;
    RenderDevice* GetRenderDevice() const { return device_; }

    // --- Surfaces ---
    // After a device reset the new primary surface is also the render target again.
    void SetPrimarySurface(RenderSurface* surface);
    RenderSurface* GetPrimarySurface() const { return primarySurface_; }
    RenderSurface* GetTargetSurface() const { return targetSurface_; }
    RenderSurface* GetRenderTarget() const { return renderTarget_; }
    // Null means the primary surface. The surface becomes the target and the render target.
    void SetTargetSurface(RenderSurface* surface);
    void SetRenderTarget(int index, RenderSurface* surface);
    // Makes the surface the target and clears it.
    void ClearRenderSurface(RenderSurface* surface, const Color& colour, unsigned int flags);
    // A render-texture surface for this frame: a free one of the same size and formats from the
    // pool, or a new one; null when the device makes none. BeginFrame frees them all.
    RenderSurface* CreateTemporaryTextureSurface(int width, int height, RenderTextureFormat colourFormat,
                                                 RenderTextureFormat depthFormat);
    int GetNumTemporarySurfaces() const { return static_cast<int>(pool_.size()); }

    // --- 2D state ---
    // Moved by the origin; the right and bottom edges end at the canvas's size.
    void SetClippingRect(const Rect& rect);
    void ClearClippingRect();
    void SetDepth(float depth) { depth_ = depth; }
    float GetDepth() const { return depth_; }
    // Origin 0, 0 and that size.
    void SetResolution(int width, int height);
    Vec2 GetOrigin() const { return origin_; }
    // The device's states as 2D drawing and the frame start expect them.
    void SetDefaultState();

    // --- Dynamic buffers (made on first use after a device reset) ---
    // False while the device is lost; true when both buffers exist.
    bool CreateDynamicBuffers();
    void DestroyDynamicBuffers();
    RenderDynamicVertexBuffer* GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* GetDynamicIndexBuffer();

    // --- Drawing ---
    void RenderRect(const Rect& rect, const Color& colour);
    void RenderRect(const Rect& rect, RenderBlendFactor source, RenderBlendFactor destination, const Color& colour);
    // `source` is in the texture's pixels; without a texture the texture rectangle is all zeros.
    // The alpha test, when asked for, passes alpha above 0.05.
    void RenderRect(const Rect& screen, const Rect& source, const RenderTexture* texture, RenderBlendFactor sourceFactor,
                    RenderBlendFactor destinationFactor, const Color& colour, bool alphaTest);
    // The texture resource's current frame, blended by its alpha.
    void RenderRect(const Rect& screen, const Rect& source, const GraphicsTexture* texture, const Color& colour);
    // Blended by the colour's alpha; texture stage 0 unbound.
    void RenderTriFan(const std::vector<Vec2>& points, const Color& colour);
    // Draws nothing.
    void RenderLine(const Vec2& from, const Vec2& to, const Color& colour);

    // Text with its top-left at (x, y), or placed in a rectangle by the alignments; the width
    // drawn is returned (0 without a font).
    float RenderText(float x, float y, std::u16string_view text, const GraphicsFont* font, float size,
                     const Color& colour, RenderFontStyle style = RENDER_FONT_STANDARD, bool dropShadow = false,
                     int shadowDistance = 1, bool colourCodes = true);
    float RenderText(float x, float y, std::string_view text, const GraphicsFont* font, float size,
                     const Color& colour, RenderFontStyle style = RENDER_FONT_STANDARD, bool dropShadow = false,
                     int shadowDistance = 1, bool colourCodes = true);
    float RenderText(const Rect& rect, XAlignment xAlignment, YAlignment yAlignment, std::u16string_view text,
                     const GraphicsFont* font, float size, const Color& colour,
                     RenderFontStyle style = RENDER_FONT_STANDARD, bool dropShadow = false, int shadowDistance = 1,
                     bool colourCodes = true);
    float RenderText(const Rect& rect, XAlignment xAlignment, YAlignment yAlignment, std::string_view text,
                     const GraphicsFont* font, float size, const Color& colour,
                     RenderFontStyle style = RENDER_FONT_STANDARD, bool dropShadow = false, int shadowDistance = 1,
                     bool colourCodes = true);
    // In a font style's font, size, attributes and shadow, in the colour given.
    float RenderText(float x, float y, std::u16string_view text, const FontStyle& style, const Color& colour);
    float RenderText(float x, float y, std::string_view text, const FontStyle& style, const Color& colour);

    // Text on a filled box 6 pixels wider and higher than the text; centred on (x, y) or with
    // both at (x, y). Without a text colour the text is white.
    void RenderTextBox(int x, int y, const Color& boxColour, std::u16string_view text, const GraphicsFont* font,
                       int size, bool centred, const std::optional<Color>& textColour, bool dropShadow,
                       int shadowDistance, RenderFontStyle style);
    void RenderTextBox(int x, int y, const Color& boxColour, std::string_view text, const GraphicsFont* font, int size,
                       bool centred, const std::optional<Color>& textColour, bool dropShadow, int shadowDistance,
                       RenderFontStyle style);
    // The text in the named font style (StyleManager), on no box; nothing without the style.
    void RenderColoredText(int x, int y, std::u16string_view text, const std::string& styleName, const Color& colour);
    void RenderColoredText(int x, int y, std::string_view text, const std::string& styleName, const Color& colour);
    // Lines on one box, size + 2 pixels apart, in the named font style; nothing without it.
    void RenderTextParagraph(int x, int y, const Color& textColour, const Color& boxColour,
                             const std::vector<std::u16string>& lines, const std::string& styleName, bool centred);

    // The part of the rectangle not yet swept by a hand turning clockwise from straight up,
    // `fraction` of a turn.
    void RenderSquareRadialWipeEffect(const Rect& rect, const Vec2& offset, const Color& colour, float fraction);
    // The fan of that effect: the centre, then points on the rectangle's edge.
    static std::vector<Vec2> GetRadialWipePoints(const Rect& rect, const Vec2& offset, float fraction);

    // Copies the source rectangle of the render target into a temporary surface of w by h and
    // blurs it with the filter shader; that surface, or null when none could be had.
    RenderSurface* BlurFrameBuffer(unsigned int width, unsigned int height, const Rect& source);

    // Before a device reset: forgets the surfaces and gives back the pool and the dynamic buffers.
    bool PreDeviceReset();

private:
    struct PoolEntry {
        bool inUse = false;
        int width = 0;
        int height = 0;
        RenderTextureFormat colourFormat = RENDER_TEXTURE_FORMAT_NONE;
        RenderTextureFormat depthFormat = RENDER_TEXTURE_FORMAT_NONE;
        RenderSurface* surface = nullptr; // owned through the device
    };

    // The rectangle moved by the origin, each number rounded to the nearest whole one.
    Rect ToScreen(const Rect& rect) const;
    template <class Char>
    float DrawText(const Rect& rect, XAlignment xAlignment, YAlignment yAlignment, std::basic_string_view<Char> text,
                   const GraphicsFont* font, float size, const Color& colour, RenderFontStyle style, bool dropShadow,
                   int shadowDistance, bool colourCodes);
    template <class Char>
    void DrawTextBox(int x, int y, const Color& boxColour, std::basic_string_view<Char> text, const GraphicsFont* font,
                     int size, bool centred, const std::optional<Color>& textColour, bool dropShadow,
                     int shadowDistance, RenderFontStyle style);
    template <class Char>
    void DrawColoredText(int x, int y, std::basic_string_view<Char> text, const std::string& styleName,
                         const Color& colour);
    void DrawBox(const Rect& rect, const Color& colour);
    void BlurPass(RenderSurface* from, const Vec2& step, int destinationFactor, unsigned int width,
                  unsigned int height);
    void DestroyPool();

    RenderDevice* const device_;
    GraphicsEngine* const graphics_; // the engine's graphics engine when the canvas was made, or null
    GraphicsShader2* filterShader_ = nullptr; // counted with graphics_
    float depth_ = 0.0f;
    RenderSurface* primarySurface_ = nullptr;
    RenderSurface* targetSurface_ = nullptr;
    RenderSurface* renderTarget_ = nullptr;
    Vec2 origin_;
    float width_ = 0.0f;
    float height_ = 0.0f;
    RenderDynamicVertexBuffer* vertexBuffer_ = nullptr; // owned through the device
    RenderDynamicIndexBuffer* indexBuffer_ = nullptr;   // owned through the device
    std::vector<PoolEntry> pool_;
};

} // namespace GAME
