/*
 * Draws 2D overlays through a RenderDevice and keeps the surfaces and buffers that drawing needs.
 * Most device calls pass straight through. The 2D draws add origin_ to positions, round them and
 * restore blend factors through a scoped guard, while text is laid out by measured font width or
 * by a StyleManager style. Temporary texture surfaces sit in a pool that BeginFrame marks free
 * each frame, and the dynamic buffers are made lazily. BlurFrameBuffer copies the render target
 * into a pooled surface and blurs it with the filter shader loaded at construction.
 */
#include "graphics/GraphicsCanvas.h"

#include "core/Engine.h"
#include "core/objects/Name.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/StyleManager.h"
#include "graphics/fonts/GraphicsFont.h"
#include "graphics/shaders/GraphicsShader2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace GAME {

namespace {

// SetDefaultState unbinds this many texture stages and resets the address modes of kSamplers
// samplers.
constexpr int kTextureStages = 8;
constexpr int kSamplers = 16;
// Default text colour when none is given, and the tint of every blur pass.
const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);

GraphicsEngine* EngineGraphics()
{
    // Null without a global engine. The canvas then loads no filter shader, and BlurFrameBuffer
    // returns an unblurred copy.
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

float Round(float value)
{
    // Rounds halves upward: 2.5 gives 3 and -2.5 gives -2.
    return std::floor(value + 0.5f);
}

// Keeps the device's blend factors and gives them back when it goes.
class BlendFactorsKept {
public:
    // Reads both factors at construction. The destructor writes them back on every exit from the
    // drawing scope, whatever was set in between.
    explicit BlendFactorsKept(RenderDevice& device)
        : device_(device), source_(device.GetSourceBlendFactor()), destination_(device.GetDestinationBlendFactor())
    {
    }
    ~BlendFactorsKept()
    {
        device_.SetSourceBlendFactor(source_);
        device_.SetDestinationBlendFactor(destination_);
    }
    // A copy would restore the same factors twice.
    BlendFactorsKept(const BlendFactorsKept&) = delete;
    BlendFactorsKept& operator=(const BlendFactorsKept&) = delete;

private:
    RenderDevice& device_;
    const RenderBlendFactor source_;
    const RenderBlendFactor destination_;
};

} // namespace

GraphicsCanvas::GraphicsCanvas(RenderDevice* device, RenderSurface* primarySurface)
    : device_(device), graphics_(EngineGraphics()), primarySurface_(primarySurface), renderTarget_(primarySurface)
{
    // width_ and height_ hold the device size until SetResolution. device_ must be non-null, as it
    // is read here.
    width_ = static_cast<float>(device_->GetWidth());
    height_ = static_cast<float>(device_->GetHeight());
    if (graphics_ != nullptr)
        filterShader_ = graphics_->LoadShader2("Shaders/Filter.ssh");
    // If the device is lost now, the buffers stay null and the getters try again.
    CreateDynamicBuffers();
}

GraphicsCanvas::~GraphicsCanvas()
{
    // Both calls go through device_, so the device must outlive the canvas.
    DestroyPool();
    DestroyDynamicBuffers();
    // The engine's pointer to its graphics engine is already gone while the graphics engine is
    // being destroyed: the shader goes back to the one it came from.
    if (graphics_ != nullptr && filterShader_ != nullptr)
        graphics_->UnloadShader2(filterShader_);
}

// --- The frame and the device ---

bool GraphicsCanvas::BeginFrame()
{
    const bool began = device_->BeginFrame();
    // Every pooled surface is free again whatever the device returns. A surface from
    // CreateTemporaryTextureSurface or BlurFrameBuffer therefore keeps its contents only until a
    // later frame reuses it.
    for (PoolEntry& entry : pool_)
        entry.inUse = false;
    return began;
}

void GraphicsCanvas::EndFrame()
{
    device_->EndFrame();
}

void GraphicsCanvas::PresentSurface(RenderSurface* surface)
{
    device_->PresentSurface(surface);
}

void GraphicsCanvas::SetViewport(const Viewport& viewport)
{
    device_->SetViewport(viewport);
}

const Viewport& GraphicsCanvas::GetViewport() const
{
    return device_->GetViewport();
}

void GraphicsCanvas::EnableWireframe(bool enabled)
{
    device_->EnableWireframe(enabled);
}

void GraphicsCanvas::SetClearColor(const Color& colour)
{
    device_->SetClearColor(colour);
}

void GraphicsCanvas::Clear(unsigned int flags)
{
    device_->Clear(flags);
}

int GraphicsCanvas::GetWidth() const
{
    // Returns the device size, not width_ from SetResolution.
    return device_->GetWidth();
}

int GraphicsCanvas::GetHeight() const
{
    return device_->GetHeight();
}

void GraphicsCanvas::SetDepthTarget(RenderSurface* surface)
{
    device_->SetDepthTarget(surface);
}

void GraphicsCanvas::SetColorWriteMode(RenderWriteMode mode)
{
    device_->SetColorWriteMode(mode);
}

void GraphicsCanvas::SetAlphaWriteMode(RenderWriteMode mode)
{
    device_->SetAlphaWriteMode(mode);
}

void GraphicsCanvas::SetDepthWriteMode(RenderWriteMode mode)
{
    device_->SetDepthWriteMode(mode);
}

void GraphicsCanvas::SetAlphaTestFunction(RenderTestFunction function)
{
    device_->SetAlphaTestFunction(function);
}

void GraphicsCanvas::SetDepthTestFunction(RenderTestFunction function)
{
    device_->SetDepthTestFunction(function);
}

RenderSurface* GraphicsCanvas::CreateTextureSurface(int width, int height, RenderTextureFormat colourFormat,
                                                    RenderTextureFormat depthFormat)
{
    return device_->CreateTextureSurface(width, height, colourFormat, depthFormat);
}

RenderSurface* GraphicsCanvas::CreateTextureSurface(int width, int height, const RenderTexture* texture,
                                                    RenderTextureFormat depthFormat)
{
    return device_->CreateTextureSurface(width, height, texture, depthFormat);
}

void GraphicsCanvas::DestroySurface(RenderSurface*& surface)
{
    device_->DestroySurface(surface);
}

void GraphicsCanvas::SetClippingPlane(int index, const Plane& plane)
{
    device_->SetClippingPlane(index, plane);
}

void GraphicsCanvas::ClearClippingPlane(int index)
{
    device_->ClearClippingPlane(index);
}

bool GraphicsCanvas::SupportsDepthRenderTargets() const
{
    return device_->SupportsDepthRenderTargets();
}

bool GraphicsCanvas::Supports16bitColorWithDepth() const
{
    return device_->Supports16bitColorWithDepth();
}

// --- Surfaces ---

void GraphicsCanvas::SetPrimarySurface(RenderSurface* surface)
{
    // The surface becomes the render target only when none is set, as after PreDeviceReset.
    primarySurface_ = surface;
    if (renderTarget_ == nullptr)
        renderTarget_ = surface;
}

void GraphicsCanvas::SetTargetSurface(RenderSurface* surface)
{
    // Null means the primary surface. The target and the tracked render target both follow, bound
    // at slot 0.
    if (surface == nullptr)
        surface = primarySurface_;
    targetSurface_ = surface;
    renderTarget_ = surface;
    device_->SetTargetSurface(0, surface);
}

void GraphicsCanvas::SetRenderTarget(int index, RenderSurface* surface)
{
    // renderTarget_ follows the last surface set at any index; BlurFrameBuffer copies from it.
    renderTarget_ = surface;
    device_->SetRenderTarget(index, surface);
}

void GraphicsCanvas::ClearRenderSurface(RenderSurface* surface, const Color& colour, unsigned int flags)
{
    // Leaves the surface bound and the device's clear colour changed.
    SetTargetSurface(surface);
    device_->SetClearColor(colour);
    device_->Clear(flags);
}

RenderSurface* GraphicsCanvas::CreateTemporaryTextureSurface(int width, int height, RenderTextureFormat colourFormat,
                                                             RenderTextureFormat depthFormat)
{
    // Reuses the first free entry of exactly this size and these formats. Entries are never
    // dropped before DestroyPool, so the pool grows to the most surfaces of one kind used in a
    // single frame.
    for (PoolEntry& entry : pool_) {
        if (!entry.inUse && entry.width == width && entry.height == height && entry.colourFormat == colourFormat &&
            entry.depthFormat == depthFormat) {
            entry.inUse = true;
            return entry.surface;
        }
    }
    RenderSurface* surface = device_->CreateTextureSurface(width, height, colourFormat, depthFormat);
    // A failed creation adds no entry.
    if (surface == nullptr)
        return nullptr;
    pool_.push_back({true, width, height, colourFormat, depthFormat, surface});
    return surface;
}

void GraphicsCanvas::DestroyPool()
{
    // Destroys every pooled surface, including those handed out this frame.
    for (PoolEntry& entry : pool_)
        device_->DestroySurface(entry.surface);
    pool_.clear();
}

// --- 2D state ---

void GraphicsCanvas::SetClippingRect(const Rect& rect)
{
    // Offset by origin_. The far edges are clipped to width_ and height_, the near ones are not,
    // and nothing is rounded.
    const float x = rect.x + origin_.x;
    const float y = rect.y + origin_.y;
    const float right = std::min(x + rect.width, width_);
    const float bottom = std::min(y + rect.height, height_);
    device_->SetClippingRect(Rect(x, y, right - x, bottom - y));
}

void GraphicsCanvas::ClearClippingRect()
{
    // Covers the device size, not width_ and height_.
    device_->SetClippingRect(
        Rect(0.0f, 0.0f, static_cast<float>(device_->GetWidth()), static_cast<float>(device_->GetHeight())));
}

void GraphicsCanvas::SetResolution(int width, int height)
{
    // Also moves the origin back to 0, 0.
    origin_ = Vec2(0.0f, 0.0f);
    width_ = static_cast<float>(width);
    height_ = static_cast<float>(height);
}

void GraphicsCanvas::SetDefaultState()
{
    // Resets shaders, write masks, tests, depth bias and samplers. Blending becomes ONE, ZERO, so
    // draws overwrite until it changes.
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->SetColorWriteMode(RENDER_WRITE_ENABLED);
    device_->SetAlphaWriteMode(RENDER_WRITE_ENABLED);
    device_->SetDepthWriteMode(RENDER_WRITE_ENABLED);
    device_->SetDepthTestFunction(RENDER_TEST_LESS_EQUAL);
    device_->SetAlphaTestFunction(RENDER_TEST_ALWAYS);
    device_->SetAlphaReference(0.0f);
    device_->SetSourceBlendFactor(RENDER_BLEND_ONE);
    device_->SetDestinationBlendFactor(RENDER_BLEND_ZERO);
    device_->SetDepthBias(0);
    device_->SetSlopeScaleDepthBias(0);
    for (int stage = 0; stage < kTextureStages; ++stage)
        device_->SetTexture(stage, nullptr);
    for (int sampler = 0; sampler < kSamplers; ++sampler) {
        device_->SetSamplerState(sampler, RENDER_SAMPLER_ADDRESS_U, 0);
        device_->SetSamplerState(sampler, RENDER_SAMPLER_ADDRESS_V, 0);
    }
    device_->SetCullMode(0);
}

// --- Dynamic buffers ---

bool GraphicsCanvas::CreateDynamicBuffers()
{
    // While the device is lost, nothing is made. Otherwise only the missing buffers are made, and
    // the result is true only when both exist.
    if (device_->DeviceLost())
        return false;
    if (vertexBuffer_ == nullptr)
        vertexBuffer_ = device_->CreateDynamicVertexBuffer(kDynamicBufferBytes);
    if (indexBuffer_ == nullptr)
        indexBuffer_ = device_->CreateDynamicIndexBuffer(kDynamicBufferBytes);
    return vertexBuffer_ != nullptr && indexBuffer_ != nullptr;
}

void GraphicsCanvas::DestroyDynamicBuffers()
{
    if (vertexBuffer_ != nullptr)
        device_->DestroyDynamicVertexBuffer(vertexBuffer_);
    if (indexBuffer_ != nullptr)
        device_->DestroyDynamicIndexBuffer(indexBuffer_);
}

RenderDynamicVertexBuffer* GraphicsCanvas::GetDynamicVertexBuffer()
{
    // May still return null while the device is lost.
    if (vertexBuffer_ == nullptr)
        CreateDynamicBuffers();
    return vertexBuffer_;
}

RenderDynamicIndexBuffer* GraphicsCanvas::GetDynamicIndexBuffer()
{
    if (indexBuffer_ == nullptr)
        CreateDynamicBuffers();
    return indexBuffer_;
}

// --- Rectangles and fans ---

Rect GraphicsCanvas::ToScreen(const Rect& rect) const
{
    // Adds the origin, then rounds all four values. Origin (10, 0) and rect (2.4, 5, 3.5, 1) give
    // (12, 5, 4, 1).
    return Rect(Round(rect.x + origin_.x), Round(rect.y + origin_.y), Round(rect.width), Round(rect.height));
}

void GraphicsCanvas::RenderRect(const Rect& rect, const Color& colour)
{
    RenderRect(rect, RENDER_BLEND_SOURCE_ALPHA, RENDER_BLEND_INVERSE_SOURCE_ALPHA, colour);
}

void GraphicsCanvas::RenderRect(const Rect& rect, RenderBlendFactor source, RenderBlendFactor destination,
                                const Color& colour)
{
    // Only the blend factors are restored; the texture and shaders stay unbound after the draw.
    const BlendFactorsKept kept(*device_);
    device_->SetSourceBlendFactor(source);
    device_->SetDestinationBlendFactor(destination);
    device_->SetTexture(0, nullptr);
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->RenderRect(ToScreen(rect), colour, depth_);
}

void GraphicsCanvas::RenderRect(const Rect& screen, const Rect& source, const RenderTexture* texture,
                                RenderBlendFactor sourceFactor, RenderBlendFactor destinationFactor,
                                const Color& colour, bool alphaTest)
{
    Rect textureRect;
    // Turns the source rect from texels into texture coordinates; x 64 and width 32 on a 256-wide
    // texture give 0.25 and 0.125. With no texture or a zero size, textureRect stays
    // default-built.
    if (texture != nullptr && texture->GetWidth() > 0 && texture->GetHeight() > 0) {
        const auto width = static_cast<float>(texture->GetWidth());
        const auto height = static_cast<float>(texture->GetHeight());
        textureRect = Rect(source.x / width, source.y / height, source.width / width, source.height / height);
    }
    const BlendFactorsKept kept(*device_);
    device_->SetTexture(0, texture);
    device_->SetSourceBlendFactor(sourceFactor);
    device_->SetDestinationBlendFactor(destinationFactor);
    // Passes only pixels with alpha above 0.05. The alpha test setting stays on the device after
    // the draw.
    if (alphaTest) {
        device_->SetAlphaTestFunction(RENDER_TEST_GREATER);
        device_->SetAlphaReference(0.05f);
    } else {
        device_->SetAlphaTestFunction(RENDER_TEST_ALWAYS);
    }
    device_->RenderTexturedRect(textureRect, ToScreen(screen), colour, depth_);
}

void GraphicsCanvas::RenderRect(const Rect& screen, const Rect& source, const GraphicsTexture* texture,
                                const Color& colour)
{
    // Standard alpha blending with no alpha test. A null GraphicsTexture passes a null texture.
    RenderRect(screen, source, texture != nullptr ? texture->GetTexture() : nullptr, RENDER_BLEND_SOURCE_ALPHA,
               RENDER_BLEND_INVERSE_SOURCE_ALPHA, colour, false);
}

void GraphicsCanvas::RenderTriFan(const std::vector<Vec2>& points, const Color& colour)
{
    // Points reach the device as given, with no origin offset or rounding, unlike RenderRect.
    const BlendFactorsKept kept(*device_);
    device_->SetSourceBlendFactor(RENDER_BLEND_SOURCE_ALPHA);
    device_->SetDestinationBlendFactor(RENDER_BLEND_INVERSE_SOURCE_ALPHA);
    device_->SetTexture(0, nullptr);
    device_->RenderTriFan(points, colour);
}

void GraphicsCanvas::RenderLine(const Vec2&, const Vec2&, const Color&) {}

// --- Text ---

template <class Char>
float GraphicsCanvas::DrawText(const Rect& rect, XAlignment xAlignment, YAlignment yAlignment,
                               std::basic_string_view<Char> text, const GraphicsFont* font, float size,
                               const Color& colour, RenderFontStyle style, bool dropShadow, int shadowDistance,
                               bool colourCodes)
{
    // With no font, nothing is drawn and 0 is returned.
    if (font == nullptr)
        return 0.0f;
    // Measured with the same size, style and colourCodes that the draw uses.
    const float width = font->MeasureText(text, size, style, colourCodes);
    float x = rect.x;
    float y = rect.y;
    switch (xAlignment) {
    case X_RIGHT:
        x = rect.x + rect.width - width;
        break;
    case X_CENTER:
        // Half the width is cut to a whole number. Rect x 100, width 50 and text width 21 give 100
        // + 25 - 10 = 115.
        x = rect.x + rect.width / 2.0f - static_cast<float>(static_cast<int>(width) / 2);
        break;
    default:
        break;
    }
    switch (yAlignment) {
    case Y_BOTTOM:
        // Bottom alignment takes the size as the text height.
        y = rect.y + rect.height - size;
        break;
    case Y_CENTER:
        y = rect.y + rect.height / 2.0f - static_cast<float>(static_cast<int>(size) / 2);
        break;
    default:
        break;
    }
    // Truncated toward zero, then ToScreen adds the origin and rounds.
    const Rect at = ToScreen(Rect(std::trunc(x), std::trunc(y), 0.0f, 0.0f));
    return font->DrawText(text, Vec2(at.x, at.y), size, style, colour, dropShadow, shadowDistance, colourCodes);
}

float GraphicsCanvas::RenderText(float x, float y, std::u16string_view text, const GraphicsFont* font, float size,
                                 const Color& colour, RenderFontStyle style, bool dropShadow, int shadowDistance,
                                 bool colourCodes)
{
    // A point is a zero-size rect, aligned left and top.
    return DrawText(Rect(x, y, 0.0f, 0.0f), X_LEFT, Y_TOP, text, font, size, colour, style, dropShadow,
                    shadowDistance, colourCodes);
}

float GraphicsCanvas::RenderText(float x, float y, std::string_view text, const GraphicsFont* font, float size,
                                 const Color& colour, RenderFontStyle style, bool dropShadow, int shadowDistance,
                                 bool colourCodes)
{
    return DrawText(Rect(x, y, 0.0f, 0.0f), X_LEFT, Y_TOP, text, font, size, colour, style, dropShadow,
                    shadowDistance, colourCodes);
}

float GraphicsCanvas::RenderText(const Rect& rect, XAlignment xAlignment, YAlignment yAlignment,
                                 std::u16string_view text, const GraphicsFont* font, float size, const Color& colour,
                                 RenderFontStyle style, bool dropShadow, int shadowDistance, bool colourCodes)
{
    return DrawText(rect, xAlignment, yAlignment, text, font, size, colour, style, dropShadow, shadowDistance,
                    colourCodes);
}

float GraphicsCanvas::RenderText(const Rect& rect, XAlignment xAlignment, YAlignment yAlignment,
                                 std::string_view text, const GraphicsFont* font, float size, const Color& colour,
                                 RenderFontStyle style, bool dropShadow, int shadowDistance, bool colourCodes)
{
    return DrawText(rect, xAlignment, yAlignment, text, font, size, colour, style, dropShadow, shadowDistance,
                    colourCodes);
}

float GraphicsCanvas::RenderText(float x, float y, std::u16string_view text, const FontStyle& style,
                                 const Color& colour)
{
    // The style overloads always read colour codes, and the colour argument replaces the style's
    // own colour.
    return DrawText(Rect(x, y, 0.0f, 0.0f), X_LEFT, Y_TOP, text, style.font, static_cast<float>(style.size), colour,
                    style.attributes, style.dropShadow, style.shadowDistance, true);
}

float GraphicsCanvas::RenderText(float x, float y, std::string_view text, const FontStyle& style, const Color& colour)
{
    return DrawText(Rect(x, y, 0.0f, 0.0f), X_LEFT, Y_TOP, text, style.font, static_cast<float>(style.size), colour,
                    style.attributes, style.dropShadow, style.shadowDistance, true);
}

void GraphicsCanvas::DrawBox(const Rect& rect, const Color& colour)
{
    // The alpha test stays at ALWAYS after the box is drawn.
    device_->SetAlphaTestFunction(RENDER_TEST_ALWAYS);
    RenderRect(rect, RENDER_BLEND_SOURCE_ALPHA, RENDER_BLEND_INVERSE_SOURCE_ALPHA, colour);
}

template <class Char>
void GraphicsCanvas::DrawTextBox(int x, int y, const Color& boxColour, std::basic_string_view<Char> text,
                                 const GraphicsFont* font, int size, bool centred,
                                 const std::optional<Color>& textColour, bool dropShadow, int shadowDistance,
                                 RenderFontStyle style)
{
    const float height = static_cast<float>(size);
    // A null font gives width 0. The box is still drawn, 6 wide, and the text is not.
    const float width = font != nullptr ? font->MeasureText(text, height, style) : 0.0f;
    float textX = static_cast<float>(x);
    float textY = static_cast<float>(y);
    float boxX = textX;
    float boxY = textY;
    // When centred, the text's centre sits at x, y with a 3-unit margin around it. Width 40 and
    // size 12 at (100, 50) put the text at (80, 44) and the box at (77, 41), 46 by 18. When not
    // centred, box and text share the top-left corner, and the extra 6 falls to the right and
    // below.
    if (centred) {
        textX -= width / 2.0f;
        textY -= height / 2.0f;
        boxX -= (width + 6.0f) / 2.0f;
        boxY -= (height + 6.0f) / 2.0f;
    }
    DrawBox(Rect(boxX, boxY, width + 6.0f, height + 6.0f), boxColour);
    // Colour codes are always read; with no text colour given, the text is white.
    DrawText(Rect(textX, textY, width, height), X_LEFT, Y_TOP, text, font, height, textColour.value_or(kWhite), style,
             dropShadow, shadowDistance, true);
}

void GraphicsCanvas::RenderTextBox(int x, int y, const Color& boxColour, std::u16string_view text,
                                   const GraphicsFont* font, int size, bool centred,
                                   const std::optional<Color>& textColour, bool dropShadow, int shadowDistance,
                                   RenderFontStyle style)
{
    DrawTextBox(x, y, boxColour, text, font, size, centred, textColour, dropShadow, shadowDistance, style);
}

void GraphicsCanvas::RenderTextBox(int x, int y, const Color& boxColour, std::string_view text,
                                   const GraphicsFont* font, int size, bool centred,
                                   const std::optional<Color>& textColour, bool dropShadow, int shadowDistance,
                                   RenderFontStyle style)
{
    DrawTextBox(x, y, boxColour, text, font, size, centred, textColour, dropShadow, shadowDistance, style);
}

template <class Char>
void GraphicsCanvas::DrawColoredText(int x, int y, std::basic_string_view<Char> text, const std::string& styleName,
                                     const Color& colour)
{
    // An unknown style name draws nothing.
    const FontStyle* style = StyleManager::Get()->GetStyle(styleName);
    if (style == nullptr)
        return;
    // The box colour is fully transparent, so only the text shows, with its top-left at x, y.
    DrawTextBox(x, y, Color(0.0f, 0.0f, 0.0f, 0.0f), text, style->font, style->size, false, colour, style->dropShadow,
                style->shadowDistance, style->attributes);
}

void GraphicsCanvas::RenderColoredText(int x, int y, std::u16string_view text, const std::string& styleName,
                                       const Color& colour)
{
    DrawColoredText(x, y, text, styleName, colour);
}

void GraphicsCanvas::RenderColoredText(int x, int y, std::string_view text, const std::string& styleName,
                                       const Color& colour)
{
    DrawColoredText(x, y, text, styleName, colour);
}

void GraphicsCanvas::RenderTextParagraph(int x, int y, const Color& textColour, const Color& boxColour,
                                         const std::vector<std::u16string>& lines, const std::string& styleName,
                                         bool centred)
{
    const FontStyle* style = StyleManager::Get()->GetStyle(styleName);
    if (style == nullptr)
        return;
    const float size = static_cast<float>(style->size);
    // The longest line by characters, the first of equally long ones.
    const std::u16string* longest = nullptr;
    for (const std::u16string& line : lines) {
        if (longest == nullptr || line.size() > longest->size())
            longest = &line;
    }
    const float longestWidth =
        longest != nullptr && style->font != nullptr ? style->font->MeasureText(*longest, size, style->attributes) : 0.0f;
    const float boxWidth = longestWidth + 6.0f;
    // Each line takes size + 2: three lines at size 12 give 3 * 14 + 6 = 48.
    const float boxHeight = static_cast<float>(lines.size()) * (size + 2.0f) + 6.0f;
    float left = static_cast<float>(x);
    float top = static_cast<float>(y);
    if (centred) {
        left -= boxWidth / 2.0f;
        top -= boxHeight / 2.0f;
    }
    // The box starts 3 up and 3 left of the first line.
    DrawBox(Rect(left - 3.0f, top - 3.0f, boxWidth, boxHeight), boxColour);
    float lineTop = top;
    for (const std::u16string& line : lines) {
        // Centred lines are centred within boxWidth measured from left. No line gets a drop
        // shadow.
        DrawText(Rect(left, lineTop, boxWidth, size), centred ? X_CENTER : X_LEFT, Y_TOP, std::u16string_view(line),
                 style->font, size, textColour, style->attributes, false, 0, true);
        lineTop += size + 2.0f;
    }
}

// --- Effects ---

std::vector<Vec2> GraphicsCanvas::GetRadialWipePoints(const Rect& rect, const Vec2& offset, float fraction)
{
    const float halfWidth = rect.width / 2.0f;
    const float halfHeight = rect.height / 2.0f;
    const Vec2 centre(rect.x + offset.x + halfWidth, rect.y + offset.y + halfHeight);
    // A direction measured clockwise from straight up (y grows downwards), out to the edge.
    const auto edgePoint = [&](float angle) {
        const float dx = std::cos(angle - std::numbers::pi_v<float> / 2.0f);
        const float dy = std::sin(angle - std::numbers::pi_v<float> / 2.0f);
        // Distance to the nearer edge along the direction. The near-zero tests skip an axis the
        // ray runs parallel to, and the clamp keeps rounding errors inside the rect.
        float reach = INFINITY;
        if (std::fabs(dx) > 1e-6f)
            reach = std::min(reach, halfWidth / std::fabs(dx));
        if (std::fabs(dy) > 1e-6f)
            reach = std::min(reach, halfHeight / std::fabs(dy));
        return Vec2(std::clamp(centre.x + dx * reach, centre.x - halfWidth, centre.x + halfWidth),
                    std::clamp(centre.y + dy * reach, centre.y - halfHeight, centre.y + halfHeight));
    };
    // The fan covers the part not yet swept: the edge point at the swept angle, then each eighth
    // of a turn past it, round to straight up. Fraction 0.25 starts at the middle of the right
    // edge and adds six directions, 3 pi / 4 to 2 pi. Fraction 0 adds all eight after the top.
    // Fraction 1 adds none.
    const float swept = fraction * 2.0f * std::numbers::pi_v<float>;
    std::vector<Vec2> points = {centre, edgePoint(swept)};
    for (int k = 0; k <= 8; ++k) {
        const float angle = static_cast<float>(k) * std::numbers::pi_v<float> / 4.0f;
        if (angle > swept)
            points.push_back(edgePoint(angle));
    }
    return points;
}

void GraphicsCanvas::RenderSquareRadialWipeEffect(const Rect& rect, const Vec2& offset, const Color& colour,
                                                  float fraction)
{
    // The whole device state is reset and not restored afterwards; depth testing then passes every
    // pixel.
    SetDefaultState();
    device_->SetDepthTestFunction(RENDER_TEST_ALWAYS);
    device_->SetSourceBlendFactor(RENDER_BLEND_SOURCE_ALPHA);
    device_->SetDestinationBlendFactor(RENDER_BLEND_INVERSE_SOURCE_ALPHA);
    device_->SetTexture(0, nullptr);
    const std::vector<Vec2> points = GetRadialWipePoints(rect, offset, fraction);
    device_->RenderTriFan(points, colour);
}

void GraphicsCanvas::BlurPass(RenderSurface* from, const Vec2& step, int destinationFactor, unsigned int width,
                              unsigned int height)
{
    // The names are made once, on the first pass.
    static const Name texture = Name::Create("texture");
    static const Name sampleOffset = Name::Create("sampleOffset");
    static const Name blendDstFactor = Name::Create("blendDstFactor");
    filterShader_->Begin();
    // Samples the source surface offset by step, which BlurFrameBuffer sets to one texel along one
    // axis. The blend destination factor goes to the shader as an int.
    filterShader_->SetTexture(texture, 0, from->GetTexture());
    filterShader_->SetFloat2(sampleOffset, 0, step);
    filterShader_->SetInt(blendDstFactor, 0, destinationFactor);
    filterShader_->Render("BlurFrameBuffer");
    // Covers the target from 0, 0 to width, height with the whole source texture, at depth_.
    device_->RenderTexturedRect(Rect(0.0f, 0.0f, 1.0f, 1.0f),
                                Rect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)), kWhite, depth_);
    filterShader_->End();
}

RenderSurface* GraphicsCanvas::BlurFrameBuffer(unsigned int width, unsigned int height, const Rect& source)
{
    static const Name normal = Name::Create("normal");
    static const Name sampleWeight = Name::Create("sampleWeight");
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    // Both surfaces come from the pool, so they are held until the next BeginFrame, and the caller
    // must not destroy the result. If either fails, the other stays taken for this frame.
    RenderSurface* a = CreateTemporaryTextureSurface(w, h, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_NONE);
    RenderSurface* b = CreateTemporaryTextureSurface(w, h, RENDER_TEXTURE_FORMAT_RGBA, RENDER_TEXTURE_FORMAT_NONE);
    if (a == nullptr || b == nullptr)
        return nullptr;
    // The source area of the current render target is copied into a. Without a shader pass, this
    // copy is what is returned.
    if (renderTarget_ != nullptr)
        renderTarget_->CopyToTexture(a->GetTexture(), source);

    unsigned int style = GraphicsShader2::kNoStyle;
    if (filterShader_ != nullptr) {
        filterShader_->EnsureAvailable();
        style = filterShader_->FindStyleByName(normal);
    }
    // A missing shader, a missing style or a failed Begin skips the blur entirely.
    if (style != GraphicsShader2::kNoStyle && filterShader_->Begin(style)) {
        for (unsigned int i = 0; i < 4; ++i)
            filterShader_->SetFloat(sampleWeight, i, 0.125f);
        // The viewport and render target are saved so the passes can draw w by h into the pooled
        // surfaces.
        const Viewport kept = device_->GetViewport();
        RenderSurface* const keptTarget = renderTarget_;
        device_->SetViewport(Viewport(0, 0, w, h));
        // One texel in texture coordinates; a width of 256 gives a step of 1/256.
        const float stepX = 1.0f / static_cast<float>(width);
        const float stepY = 1.0f / static_cast<float>(height);
        // Each round draws a into b with a vertical pair of passes, one texel down and one up,
        // then b back into a with a horizontal pair. Two rounds therefore leave the result in a.
        for (int round = 0; round < 2; ++round) {
            SetTargetSurface(b);
            BlurPass(a, Vec2(0.0f, stepY), RENDER_BLEND_ZERO, width, height);
            BlurPass(a, Vec2(0.0f, -stepY), RENDER_BLEND_ONE, width, height);
            SetTargetSurface(a);
            BlurPass(b, Vec2(stepX, 0.0f), RENDER_BLEND_ZERO, width, height);
            BlurPass(b, Vec2(-stepX, 0.0f), RENDER_BLEND_ONE, width, height);
        }
        filterShader_->End();
        device_->SetViewport(kept);
        // SetTargetSurface binds the saved target at slot 0; a null saved target means the primary
        // surface.
        SetTargetSurface(keptTarget);
    }
    // Shaders are unbound whether or not the blur ran.
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    return a;
}

// --- Device reset ---

bool GraphicsCanvas::PreDeviceReset()
{
    // The surface pointers are cleared, so a SetPrimarySurface after the reset makes its surface
    // the render target again. Always returns true.
    primarySurface_ = nullptr;
    targetSurface_ = nullptr;
    renderTarget_ = nullptr;
    DestroyPool();
    DestroyDynamicBuffers();
    return true;
}

} // namespace GAME
