/*
 * Implements a render device entirely in memory: surfaces and textures are SoftTexture pixel
 * arrays, and drawing hands them to the software rasterizer and the indexed, noise and glyph
 * drawers. Each created resource passes BeginCreate, which can be made to fail, and is registered
 * in resources_ under its kind and address. That address is the handle callers get, and each later
 * use looks it up again with Find, so bindings hold shared pointers and keep objects alive after
 * they leave the table. Most calls first record themselves on recorder_. Draws pass CountDrawCall,
 * then MakeDrawState, MakeTarget and MakePixelState turn bound state into rasterizer input.
 */
#include "SoftRenderDevice.h"

#include "DdsImage.h"
#include "SoftDynamicIndexBuffer.h"
#include "SoftDynamicVertexBuffer.h"
#include "SoftFont.h"
#include "SoftGlyphs.h"
#include "SoftIndexBuffer.h"
#include "SoftIndexedDraw.h"
#include "SoftNoiseDraw.h"
#include "SoftShader.h"
#include "SoftVertexBuffer.h"
#include "SoftVertexDeclaration.h"
#include "SoftVertexProgram.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// Turns a kind into the index of pendingFailures_ and pendingOutOfMemory_; FailNextCreate turns
// away SoftResourceKind::Count, so the counters it raises stay within those arrays.
int KindIndex(SoftResourceKind kind)
{
    return static_cast<int>(kind);
}

// A constant upload is recorded with its first register, its count and every float sent.
void RecordConstants(CallRecorder& recorder, const char* operation, unsigned int first, const float* registers,
                     unsigned int count)
{
    // With recording off nothing is built, so a large upload costs no argument vector.
    if (!recorder.IsEnabled())
        return;
    SoftRenderCall call;
    call.operation = operation;
    call.arguments.push_back(static_cast<std::int64_t>(first));
    call.arguments.push_back(static_cast<std::int64_t>(count));
    // Each register is four floats, so first 3 and count 2 record [3, 2, f0 … f7]; a null array
    // still records first and count.
    if (registers != nullptr) {
        for (unsigned int i = 0; i < count * 4; ++i)
            call.arguments.push_back(static_cast<double>(registers[i]));
    }
    recorder.Append(std::move(call));
}

} // namespace

SoftRenderDevice::SoftRenderDevice() = default;

SoftRenderDevice::~SoftRenderDevice() = default;

// --- Resource table ---

bool SoftRenderDevice::ShouldFailLocked(SoftResourceKind kind)
{
    // Must be called with resourceLock_ held. A lost device fails every creation without using up
    // any pending failure and without touching the out-of-memory flag.
    if (lost_.load())
        return true;
    // One forced failure of this kind is used up per call, until FailNextCreate's count reaches
    // zero.
    int& failures = pendingFailures_[KindIndex(kind)];
    if (failures == 0)
        return false;
    --failures;
    // Out-of-memory marks are used up before plain failures, whatever order they were asked in:
    // two failures with one marked give true on the first and false on the second.
    int& outOfMemory = pendingOutOfMemory_[KindIndex(kind)];
    outOfVideoMemory_ = outOfMemory > 0;
    if (outOfMemory > 0)
        --outOfMemory;
    return true;
}

bool SoftRenderDevice::BeginCreate(SoftResourceKind kind)
{
    // The lock covers the failure counters and the flag that IsOutOfVideoMemory reads.
    std::lock_guard lock(resourceLock_);
    if (ShouldFailLocked(kind))
        return false;
    // A creation that gets through clears the flag, so an earlier out-of-memory failure is
    // reported only until the next such creation.
    outOfVideoMemory_ = false;
    return true;
}

// The table takes shared ownership and charges `memory` bytes, which GetFreeVideoMemory later
// subtracts from the total; the returned raw pointer is the handle later calls hand back.
template <class T>
T* SoftRenderDevice::Register(SoftResourceKind kind, std::shared_ptr<T> object, unsigned int memory)
{
    return resources_.Add(kind, std::move(object), memory);
}

// True only when the table held the object under this kind; bindings elsewhere may still keep it
// alive.
bool SoftRenderDevice::Unregister(SoftResourceKind kind, const void* object)
{
    return resources_.Take(kind, object) != nullptr;
}

// Looks the handle up by kind and address; callers treat a null result as an unknown or wrong-kind
// handle.
template <class T>
std::shared_ptr<T> SoftRenderDevice::Find(SoftResourceKind kind, const void* object) const
{
    return resources_.Find<T>(kind, object);
}

// Both sides must lie in 1..kMaxSurfaceSize; a 0×600 or negative size is refused before any forced
// failure is used up.
bool SoftRenderDevice::IsSurfaceSize(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxSurfaceSize && height <= kMaxSurfaceSize;
}

// --- The device and its surfaces ---

bool SoftRenderDevice::Initialize()
{
    // The answer is whatever initializeResult_ holds; no setup is done here.
    recorder_.Record("Initialize");
    return initializeResult_.load();
}

void SoftRenderDevice::GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes)
{
    recorder_.Record("GetSupportedDisplayModes");
    // Four fixed sizes, each at 60, are appended to the caller's list without clearing it.
    for (const auto& size : {std::pair{800, 600}, std::pair{1024, 768}, std::pair{1280, 1024}, std::pair{1920, 1080}})
        modes.push_back({size.first, size.second, 60});
}

RenderSurface* SoftRenderDevice::CreatePrimarySurface(void* window, const RenderDeviceSettings& settings)
{
    recorder_.Record("CreatePrimarySurface", window, settings.width, settings.height, settings.flags,
                     settings.antiAliasing);
    // Size is checked before BeginCreate, so a bad size leaves pending failures untouched.
    if (!IsSurfaceSize(settings.width, settings.height) || !BeginCreate(SoftResourceKind::PrimarySurface))
        return nullptr;
    // The colour starts filled with 0xFF000000 and depth is D24.
    auto colour = std::make_shared<SoftTexture>(SoftTexture::MakeChain(settings.width, settings.height, 1, 0xFF000000u),
                                                RENDER_TEXTURE_FORMAT_RGBA, RENDER_USAGE_STATIC);
    auto surface = std::make_shared<SoftSurface>(std::move(colour), false, RENDER_TEXTURE_FORMAT_D24);
    // The new primary becomes both colour and depth target, the viewport covers it whole and any
    // clipping rectangle is dropped.
    settings_ = settings;
    primary_ = surface;
    // Without a window nothing is presented; frames are only counted.
    presenter_ = window != nullptr ? std::make_unique<WindowPresenter>(window) : nullptr;
    target_ = surface;
    depthTarget_ = surface;
    viewport_ = Viewport(0, 0, settings.width, settings.height);
    hasClippingRect_ = false;
    return Register(SoftResourceKind::PrimarySurface, surface, surface->GetVideoMemoryUsage());
}

RenderSurface* SoftRenderDevice::AddTextureSurface(std::shared_ptr<SoftTexture> colour, RenderTextureFormat depthFormat)
{
    // The colour texture is shared with the surface, so drawing into the surface changes what the
    // texture shows.
    auto surface = std::make_shared<SoftSurface>(std::move(colour), true, depthFormat);
    // The depth buffer is a live texture too, so that programs can sample it; its memory is
    // counted with the surface.
    const std::shared_ptr<SoftTexture>& depth = surface->GetDepthBuffer();
    // When the surface has no depth buffer nothing extra is registered or remembered.
    if (depth != nullptr)
        Register(SoftResourceKind::Texture, depth, 0);
    RenderSurface* result = Register(SoftResourceKind::TextureSurface, surface, surface->GetVideoMemoryUsage());
    if (depth != nullptr) {
        std::lock_guard lock(resourceLock_);
        // DestroySurface uses this map to take the depth texture out of the table with its
        // surface.
        surfaceDepthTextures_[result] = depth.get();
    }
    return result;
}

RenderSurface* SoftRenderDevice::CreateTextureSurface(int width, int height, const RenderTexture* texture,
                                                      RenderTextureFormat depthFormat)
{
    recorder_.Record("CreateTextureSurface", width, height, texture, depthFormat);
    // The colour must be a registered texture of exactly this size: a 256×256 texture asked for as
    // 512×512 gives null. Checks run before BeginCreate, so a refusal uses up no forced failure.
    auto colour = Find<SoftTexture>(SoftResourceKind::Texture, texture);
    if (colour == nullptr || colour->GetWidth() != width || colour->GetHeight() != height ||
        !BeginCreate(SoftResourceKind::TextureSurface))
        return nullptr;
    return AddTextureSurface(std::move(colour), depthFormat);
}

RenderSurface* SoftRenderDevice::CreateTextureSurface(int width, int height, RenderTextureFormat colourFormat,
                                                      RenderTextureFormat depthFormat)
{
    recorder_.Record("CreateTextureSurface", width, height, colourFormat, depthFormat);
    if (!IsSurfaceSize(width, height) || !BeginCreate(SoftResourceKind::TextureSurface))
        return nullptr;
    // The surface's own texture is a live texture like any other, so that it can be bound; it
    // goes with the surface. A depth-only target gets colour memory too; nobody samples it.
    auto colour = std::make_shared<SoftTexture>(SoftTexture::MakeChain(width, height, 1, 0),
                                                colourFormat, RENDER_USAGE_STATIC);
    // Charged its own memory, unlike the depth texture.
    Register(SoftResourceKind::Texture, colour, colour->GetVideoMemoryUsage());
    RenderSurface* surface = AddTextureSurface(colour, depthFormat);
    std::lock_guard lock(resourceLock_);
    // Only this overload records an owned texture; a caller's texture given to the other overload
    // outlives the surface.
    ownedSurfaceTextures_[surface] = colour.get();
    return surface;
}

void SoftRenderDevice::DestroySurface(RenderSurface*& surface)
{
    recorder_.Record("DestroySurface", surface);
    if (surface == nullptr)
        return;
    // The primary is dropped from the table and from primary_; its colour and depth textures are
    // not in the maps.
    if (surface == primary_.get()) {
        Unregister(SoftResourceKind::PrimarySurface, surface);
        primary_.reset();
    } else if (Unregister(SoftResourceKind::TextureSurface, surface)) {
        const void* texture = nullptr;
        {
            // The map entry is taken under resourceLock_, and the texture is unregistered only
            // after the lock is released.
            std::lock_guard lock(resourceLock_);
            const auto owned = ownedSurfaceTextures_.find(surface);
            if (owned != ownedSurfaceTextures_.end()) {
                texture = owned->second;
                ownedSurfaceTextures_.erase(owned);
            }
        }
        if (texture != nullptr)
            Unregister(SoftResourceKind::Texture, texture);
        const void* depth = nullptr;
        {
            std::lock_guard lock(resourceLock_);
            const auto found = surfaceDepthTextures_.find(surface);
            if (found != surfaceDepthTextures_.end()) {
                depth = found->second;
                surfaceDepthTextures_.erase(found);
            }
        }
        if (depth != nullptr)
            Unregister(SoftResourceKind::Texture, depth);
    }
    // Bindings on the destroyed surface fall back to the primary, which is null if the primary
    // itself was just destroyed.
    if (target_.get() == surface)
        target_ = primary_;
    if (depthTarget_.get() == surface)
        depthTarget_ = primary_;
    // The caller's handle is nulled so it cannot be used again.
    surface = nullptr;
}

bool SoftRenderDevice::SupportsDepthRenderTargets()
{
    // Depth can always be a render target here, since depth is kept as floats beside the colour.
    return true;
}

bool SoftRenderDevice::Supports16bitColorWithDepth()
{
    return true;
}

void SoftRenderDevice::SetTargetSurface(int index, RenderSurface* surface)
{
    // The index is only recorded. Both targets switch and the viewport resets to the whole
    // surface.
    recorder_.Record("SetTargetSurface", index, surface);
    auto found = Find<SoftSurface>(surface == primary_.get() ? SoftResourceKind::PrimarySurface
                                                             : SoftResourceKind::TextureSurface,
                                   surface);
    // A null or unknown surface means the primary.
    if (found == nullptr)
        found = primary_;
    target_ = found;
    depthTarget_ = found;
    if (found != nullptr)
        viewport_ = Viewport(0, 0, found->GetWidth(), found->GetHeight());
}

void SoftRenderDevice::SetRenderTarget(int index, RenderSurface* surface)
{
    recorder_.Record("SetRenderTarget", index, surface);
    // Only slot 0 exists; other slots are recorded and ignored. Unlike SetTargetSurface, depth
    // target and viewport stay as they were.
    if (index != 0)
        return;
    auto found = Find<SoftSurface>(surface == primary_.get() ? SoftResourceKind::PrimarySurface
                                                             : SoftResourceKind::TextureSurface,
                                   surface);
    target_ = found != nullptr ? found : primary_;
}

void SoftRenderDevice::SetDepthTarget(RenderSurface* surface)
{
    recorder_.Record("SetDepthTarget", surface);
    // A null or unknown surface leaves no depth target, not the primary, so MakeTarget gives the
    // rasterizer no depth buffer.
    depthTarget_ = Find<SoftSurface>(surface == primary_.get() ? SoftResourceKind::PrimarySurface
                                                               : SoftResourceKind::TextureSurface,
                                     surface);
}

const char* SoftRenderDevice::GetDescription()
{
    return "Software renderer (32-bit, in memory)";
}

int SoftRenderDevice::GetWidth()
{
    // Before a primary exists, the size comes from the last settings.
    return primary_ != nullptr ? primary_->GetWidth() : settings_.width;
}

int SoftRenderDevice::GetHeight()
{
    return primary_ != nullptr ? primary_->GetHeight() : settings_.height;
}

// --- The frame ---

bool SoftRenderDevice::BeginFrame()
{
    recorder_.Record("BeginFrame");
    // A lost device refuses the frame, and the counters then keep their old values.
    if (lost_.load())
        return false;
    inFrame_ = true;
    // Counters restart only here, so the statistics cover the frame so far.
    facesRendered_.store(0);
    drawCalls_.store(0);
    return true;
}

void SoftRenderDevice::EndFrame()
{
    recorder_.Record("EndFrame");
    inFrame_ = false;
}

void SoftRenderDevice::PresentSurface(RenderSurface* surface)
{
    recorder_.Record("PresentSurface", surface);
    if (lost_.load() || surface == nullptr)
        return;
    // Any non-null surface counts as presented, even one that is not the primary.
    framesPresented_.fetch_add(1);
    // The pitch is in bytes: 800 pixels of a 4-byte Pixel give 3200.
    if (presenter_ != nullptr && surface == primary_.get())
        presenter_->Present(primary_->GetColour(), primary_->GetWidth(), primary_->GetHeight(),
                            primary_->GetWidth() * static_cast<int>(sizeof(Pixel)));
}

void SoftRenderDevice::SetViewport(const Viewport& viewport)
{
    recorder_.Record("SetViewport", viewport.x, viewport.y, viewport.width, viewport.height);
    // Stored as given; MakeTarget and Clear clamp it to the surface.
    viewport_ = viewport;
}

const Viewport& SoftRenderDevice::GetViewport()
{
    return viewport_;
}

void SoftRenderDevice::SetClippingRect(const Rect& rect)
{
    recorder_.Record("SetClippingRect", rect.x, rect.y, rect.width, rect.height);
    clippingRect_ = rect;
    // Among these methods only CreatePrimarySurface clears hasClippingRect_ again.
    hasClippingRect_ = true;
}

void SoftRenderDevice::SetClearColor(const Color& colour)
{
    recorder_.Record("SetClearColor", colour.r, colour.g, colour.b, colour.a);
    clearColour_ = colour;
}

void SoftRenderDevice::Clear(unsigned int flags)
{
    recorder_.Record("Clear", flags);
    // Nothing happens while lost or with no colour target.
    if (lost_.load() || target_ == nullptr)
        return;
    SoftTarget target = MakeTarget();
    // Clearing ignores the clipping rectangle: only the viewport limits it.
    target.clipX0 = std::clamp(viewport_.x, 0, target.width);
    target.clipY0 = std::clamp(viewport_.y, 0, target.height);
    target.clipX1 = std::clamp(viewport_.x + viewport_.width, target.clipX0, target.width);
    target.clipY1 = std::clamp(viewport_.y + viewport_.height, target.clipY0, target.height);
    // Depth is cleared to 1.0, the far end.
    SoftRasterizer::Clear(target, (flags & RENDER_CLEAR_COLOR) != 0, SoftRasterizer::ToPixel(clearColour_),
                          (flags & RENDER_CLEAR_DEPTH) != 0, 1.0f);
}

// --- Buffers, declarations and programs ---

RenderVertexBuffer* SoftRenderDevice::CreateVertexBuffer(RenderUsage usage, unsigned int bytes)
{
    recorder_.Record("CreateVertexBuffer", usage, bytes);
    // A zero size is refused before any forced failure is used up; the buffer is charged its byte
    // size.
    if (bytes == 0 || !BeginCreate(SoftResourceKind::VertexBuffer))
        return nullptr;
    return Register(SoftResourceKind::VertexBuffer, std::make_shared<SoftVertexBuffer>(usage, bytes), bytes);
}

void SoftRenderDevice::DestroyVertexBuffer(RenderVertexBuffer*& buffer)
{
    recorder_.Record("DestroyVertexBuffer", buffer);
    // Bindings hold shared pointers, so they are dropped here; otherwise the buffer would live on
    // through them after leaving the table.
    if (vertexBuffer_.get() == buffer)
        vertexBuffer_.reset();
    if (secondVertexBuffer_.get() == buffer)
        secondVertexBuffer_.reset();
    Unregister(SoftResourceKind::VertexBuffer, buffer);
    buffer = nullptr;
}

RenderDynamicVertexBuffer* SoftRenderDevice::CreateDynamicVertexBuffer(unsigned int bytes)
{
    recorder_.Record("CreateDynamicVertexBuffer", bytes);
    if (bytes == 0 || !BeginCreate(SoftResourceKind::DynamicVertexBuffer))
        return nullptr;
    // The dynamic buffer is given this device.
    return Register(SoftResourceKind::DynamicVertexBuffer, std::make_shared<SoftDynamicVertexBuffer>(*this, bytes),
                    bytes);
}

void SoftRenderDevice::DestroyDynamicVertexBuffer(RenderDynamicVertexBuffer*& buffer)
{
    recorder_.Record("DestroyDynamicVertexBuffer", buffer);
    // This binding is a bare address with no ownership, compared and cleared by value.
    if (dynamicVertexBuffer_ == buffer)
        dynamicVertexBuffer_ = nullptr;
    Unregister(SoftResourceKind::DynamicVertexBuffer, buffer);
    buffer = nullptr;
}

RenderDynamicIndexBuffer* SoftRenderDevice::CreateDynamicIndexBuffer(unsigned int bytes)
{
    recorder_.Record("CreateDynamicIndexBuffer", bytes);
    // Bytes are rounded down to whole 32-bit indices: 10 bytes make 2 indices charged 8 bytes, and
    // 3 bytes make none, which is refused.
    const unsigned int count = bytes / sizeof(std::uint32_t);
    if (count == 0 || !BeginCreate(SoftResourceKind::DynamicIndexBuffer))
        return nullptr;
    return Register(SoftResourceKind::DynamicIndexBuffer, std::make_shared<SoftDynamicIndexBuffer>(*this, count),
                    count * static_cast<unsigned int>(sizeof(std::uint32_t)));
}

void SoftRenderDevice::DestroyDynamicIndexBuffer(RenderDynamicIndexBuffer*& buffer)
{
    recorder_.Record("DestroyDynamicIndexBuffer", buffer);
    if (dynamicIndexBuffer_ == buffer)
        dynamicIndexBuffer_ = nullptr;
    Unregister(SoftResourceKind::DynamicIndexBuffer, buffer);
    buffer = nullptr;
}

RenderVertexDeclaration* SoftRenderDevice::CreateVertexDeclaration(const VertexElement* elements, int count)
{
    recorder_.Record("CreateVertexDeclaration", count);
    // The elements are copied, so the caller's array need not outlive the call.
    if (count <= 0 || elements == nullptr || !BeginCreate(SoftResourceKind::VertexDeclaration))
        return nullptr;
    auto declaration = std::make_shared<SoftVertexDeclaration>(std::vector<VertexElement>(elements, elements + count));
    return Register(SoftResourceKind::VertexDeclaration, std::move(declaration), 0);
}

void SoftRenderDevice::DestroyVertexDeclaration(RenderVertexDeclaration*& declaration)
{
    recorder_.Record("DestroyVertexDeclaration", declaration);
    if (declaration_.get() == declaration)
        declaration_.reset();
    Unregister(SoftResourceKind::VertexDeclaration, declaration);
    declaration = nullptr;
}

// Only drops the binding; the declaration stays in the table until DestroyVertexDeclaration.
void SoftRenderDevice::UnregisterVertexDeclaration(RenderVertexDeclaration* declaration)
{
    recorder_.Record("UnregisterVertexDeclaration", declaration);
    if (declaration_.get() == declaration)
        declaration_.reset();
}

RenderIndexBuffer* SoftRenderDevice::CreateIndexBuffer(unsigned int count, unsigned int indexSize)
{
    recorder_.Record("CreateIndexBuffer", count, indexSize);
    // Only 16-bit indices are taken; an index size of 4 gives null. Memory charged is two bytes
    // per index.
    if (count == 0 || indexSize != sizeof(std::uint16_t) || !BeginCreate(SoftResourceKind::IndexBuffer))
        return nullptr;
    return Register(SoftResourceKind::IndexBuffer, std::make_shared<SoftIndexBuffer>(count),
                    count * static_cast<unsigned int>(sizeof(std::uint16_t)));
}

void SoftRenderDevice::DestroyIndexBuffer(RenderIndexBuffer*& buffer)
{
    recorder_.Record("DestroyIndexBuffer", buffer);
    if (indexBuffer_.get() == buffer)
        indexBuffer_.reset();
    Unregister(SoftResourceKind::IndexBuffer, buffer);
    buffer = nullptr;
}

RenderVertexShader* SoftRenderDevice::CreateVertexShader(const void* code, unsigned int length)
{
    recorder_.Record("CreateVertexShader", length);
    // Null code with length 0 passes and makes an empty program.
    if ((code == nullptr && length != 0) || !BeginCreate(SoftResourceKind::VertexShader))
        return nullptr;
    return Register(SoftResourceKind::VertexShader, std::make_shared<SoftVertexShader>(code, length), length);
}

void SoftRenderDevice::DestroyVertexShader(RenderVertexShader*& shader)
{
    recorder_.Record("DestroyVertexShader", shader);
    if (vertexShader_.get() == shader)
        vertexShader_.reset();
    Unregister(SoftResourceKind::VertexShader, shader);
    shader = nullptr;
}

RenderPixelShader* SoftRenderDevice::CreatePixelShader(const void* code, unsigned int length)
{
    recorder_.Record("CreatePixelShader", length);
    if ((code == nullptr && length != 0) || !BeginCreate(SoftResourceKind::PixelShader))
        return nullptr;
    return Register(SoftResourceKind::PixelShader, std::make_shared<SoftPixelShader>(code, length), length);
}

void SoftRenderDevice::DestroyPixelShader(RenderPixelShader*& shader)
{
    recorder_.Record("DestroyPixelShader", shader);
    if (pixelShader_.get() == shader)
        pixelShader_.reset();
    Unregister(SoftResourceKind::PixelShader, shader);
    shader = nullptr;
}

// --- Textures and fonts ---

unsigned int SoftRenderDevice::GetTextureDataLength(const void* data, unsigned int atHand, int reduction)
{
    recorder_.Record("GetTextureDataLength", atHand, reduction);
    {
        std::lock_guard lock(resourceLock_);
        // A value set through SetTextureDataLengthAnswer overrides the file's own length.
        if (textureDataLengthAnswer_.has_value())
            return *textureDataLengthAnswer_;
    }
    // The largest level comes first, so a reduction saves no reading: the answer is the file.
    return BackEnd::ClampTo32Bits(DdsImage::GetFileLength(data, atHand));
}

// The memory figure is taken before the texture is moved into the table.
RenderTexture* SoftRenderDevice::AddTexture(std::vector<SoftTexture::Level> levels, RenderTextureFormat format,
                                            RenderUsage usage)
{
    auto texture = std::make_shared<SoftTexture>(std::move(levels), format, usage);
    const unsigned int memory = texture->GetVideoMemoryUsage();
    return Register(SoftResourceKind::Texture, std::move(texture), memory);
}

RenderTexture* SoftRenderDevice::CreateTexture(const void* data, unsigned int length, int reduction)
{
    recorder_.Record("CreateTexture", "file", length, reduction);
    // Here BeginCreate runs before the data is read, so a forced failure applies even to an
    // unreadable file.
    if (!BeginCreate(SoftResourceKind::Texture))
        return nullptr;
    DdsImage image;
    if (!image.Read(data, length, reduction)) {
        // The reader's error goes to the recorder; nothing is registered.
        recorder_.Record("CreateTextureFailed", image.GetError());
        return nullptr;
    }
    std::vector<SoftTexture::Level> levels;
    for (const DdsImage::Level& level : image.GetLevels())
        levels.push_back({level.width, level.height, level.pixels});
    // Whatever the file held, the texture is stored as RGBA and static.
    return AddTexture(std::move(levels), RENDER_TEXTURE_FORMAT_RGBA, RENDER_USAGE_STATIC);
}

RenderTexture* SoftRenderDevice::CreateTexture(int width, int height, RenderTextureFormat format, unsigned int levels,
                                               RenderUsage usage)
{
    recorder_.Record("CreateTexture", "blank", width, height, format, levels, usage);
    if (!IsSurfaceSize(width, height) || !BeginCreate(SoftResourceKind::Texture))
        return nullptr;
    // A blank texture's levels start filled with 0.
    return AddTexture(SoftTexture::MakeChain(width, height, levels, 0), format, usage);
}

RenderTexture* SoftRenderDevice::CreateTexture(int width, int height, const Pixel* pixels, unsigned int levels,
                                               RenderUsage usage)
{
    recorder_.Record("CreateTexture", "pixels", width, height, levels, usage);
    if (!IsSurfaceSize(width, height) || pixels == nullptr || !BeginCreate(SoftResourceKind::Texture))
        return nullptr;
    auto chain = SoftTexture::MakeChain(width, height, levels, 0);
    // Only the first level comes from the caller, who must supply as many pixels as that level
    // holds; BuildSmallerLevels then fills the smaller levels from it.
    std::copy_n(pixels, chain.front().pixels.size(), chain.front().pixels.begin());
    auto texture = std::make_shared<SoftTexture>(std::move(chain), RENDER_TEXTURE_FORMAT_RGBA, usage);
    texture->BuildSmallerLevels();
    const unsigned int memory = texture->GetVideoMemoryUsage();
    return Register(SoftResourceKind::Texture, std::move(texture), memory);
}

RenderTexture* SoftRenderDevice::CreateTexture(int width, int height, const std::uint8_t* texels)
{
    recorder_.Record("CreateTexture", "texels", width, height);
    if (!IsSurfaceSize(width, height) || texels == nullptr || !BeginCreate(SoftResourceKind::Texture))
        return nullptr;
    auto chain = SoftTexture::MakeChain(width, height, 1, 0);
    // Each byte becomes a grey with the top byte set: 0x80 times 0x010101 is 0x808080, giving
    // 0xFF808080.
    for (std::size_t i = 0; i < chain.front().pixels.size(); ++i)
        chain.front().pixels[i] = 0xFF000000u | Pixel(texels[i]) * 0x010101u;
    // Format NONE marks a one-channel texture; MakeDrawState then reads terrain opacity from its
    // colour, not alpha.
    return AddTexture(std::move(chain), RENDER_TEXTURE_FORMAT_NONE, RENDER_USAGE_STATIC);
}

RenderTexture* SoftRenderDevice::CreateTexture(int width, int height, unsigned int levels, RenderUsage usage)
{
    recorder_.Record("CreateTexture", "writable", width, height, levels, usage);
    if (!IsSurfaceSize(width, height) || !BeginCreate(SoftResourceKind::Texture))
        return nullptr;
    // Writable textures start at 0xFF000000, while blank ones start at 0.
    return AddTexture(SoftTexture::MakeChain(width, height, levels, 0xFF000000u), RENDER_TEXTURE_FORMAT_RGBA, usage);
}

void SoftRenderDevice::DestroyTexture(RenderTexture*& texture)
{
    recorder_.Record("DestroyTexture", texture);
    // A null handle is only recorded; an unknown one is also recorded as DestroyTextureUnknown.
    // Either way the caller's handle is nulled.
    if (texture != nullptr && !Unregister(SoftResourceKind::Texture, texture))
        recorder_.Record("DestroyTextureUnknown", texture);
    texture = nullptr;
}

bool SoftRenderDevice::IsOutOfVideoMemory()
{
    // The flag is written under this lock by BeginCreate and ShouldFailLocked.
    std::lock_guard lock(resourceLock_);
    return outOfVideoMemory_;
}

RenderFont* SoftRenderDevice::CreateFont(const char* name, const void* data, unsigned int length)
{
    recorder_.Record("CreateFont", name, length);
    // A name is required, data may be null only with length 0, and the font is charged its data
    // length.
    if (name == nullptr || (data == nullptr && length != 0) || !BeginCreate(SoftResourceKind::Font))
        return nullptr;
    return Register(SoftResourceKind::Font, std::make_shared<SoftFont>(*this, name, data, length), length);
}

void SoftRenderDevice::DestroyFont(RenderFont*& font)
{
    recorder_.Record("DestroyFont", font);
    Unregister(SoftResourceKind::Font, font);
    font = nullptr;
}

// --- Programmable state ---

void SoftRenderDevice::SetVertexShader(RenderVertexShader* shader)
{
    recorder_.Record("SetVertexShader", shader);
    // An unknown handle clears the binding, and MakeDrawState then parses an empty program.
    vertexShader_ = Find<SoftVertexShader>(SoftResourceKind::VertexShader, shader);
}

void SoftRenderDevice::SetVertexShaderConstants(unsigned int first, const float* registers, unsigned int count)
{
    // The upload is recorded in full before it is checked.
    RecordConstants(recorder_, "SetVertexShaderConstants", first, registers, count);
    if (registers == nullptr || first >= kShaderRegisters)
        return;
    // Registers past the end are dropped: with first at kShaderRegisters − 2 and count 5, only 2
    // registers (8 floats) are stored.
    count = std::min(count, kShaderRegisters - first);
    std::copy_n(registers, count * 4, vertexConstants_.begin() + first * 4);
}

void SoftRenderDevice::SetPixelShader(RenderPixelShader* shader)
{
    recorder_.Record("SetPixelShader", shader);
    pixelShader_ = Find<SoftPixelShader>(SoftResourceKind::PixelShader, shader);
}

void SoftRenderDevice::SetPixelShaderConstants(unsigned int first, const float* registers, unsigned int count)
{
    RecordConstants(recorder_, "SetPixelShaderConstants", first, registers, count);
    if (registers == nullptr || first >= kShaderRegisters)
        return;
    count = std::min(count, kShaderRegisters - first);
    std::copy_n(registers, count * 4, pixelConstants_.begin() + first * 4);
}

void SoftRenderDevice::SetTexture(int stage, const RenderTexture* texture)
{
    recorder_.Record("SetTexture", stage, texture);
    // Stages outside 0..kStages − 1 are ignored.
    if (stage < 0 || stage >= kStages)
        return;
    // A binding keeps the texture's memory alive even when another thread destroys it.
    stages_[stage] = texture != nullptr ? Find<SoftTexture>(SoftResourceKind::Texture, texture) : nullptr;
    // An unknown texture leaves the stage empty and is recorded as SetTextureUnknown.
    if (texture != nullptr && stages_[stage] == nullptr)
        recorder_.Record("SetTextureUnknown", stage, texture);
}

void SoftRenderDevice::SetClippingPlane(int index, const Plane& plane)
{
    recorder_.Record("SetClippingPlane", index, plane.normal.x, plane.normal.y, plane.normal.z, plane.d);
    // Out-of-range indices are ignored; a cleared plane is skipped when MakeDrawState packs the
    // planes.
    if (index >= 0 && index < kClipPlanes)
        clipPlanes_[index] = plane;
}

void SoftRenderDevice::ClearClippingPlane(int index)
{
    recorder_.Record("ClearClippingPlane", index);
    if (index >= 0 && index < kClipPlanes)
        clipPlanes_[index].reset();
}

// --- Indexed drawing ---

void SoftRenderDevice::SetIndexBuffer(RenderIndexBuffer* buffer)
{
    recorder_.Record("SetIndexBuffer", buffer);
    indexBuffer_ = Find<SoftIndexBuffer>(SoftResourceKind::IndexBuffer, buffer);
    // A static index buffer and a dynamic one are never bound together.
    dynamicIndexBuffer_ = nullptr;
}

void SoftRenderDevice::SetVertexBuffer(int stream, RenderVertexBuffer* buffer, unsigned int offset,
                                       unsigned int stride)
{
    recorder_.Record("SetVertexBuffer", stream, buffer, offset, stride);
    // Stream 1 is a second static stream and leaves the dynamic binding alone.
    if (stream == 1) {
        secondVertexBuffer_ = Find<SoftVertexBuffer>(SoftResourceKind::VertexBuffer, buffer);
        secondVertexOffset_ = offset;
        secondVertexStride_ = stride;
        return;
    }
    // Streams other than 0 and 1 are ignored.
    if (stream != 0)
        return;
    vertexBuffer_ = Find<SoftVertexBuffer>(SoftResourceKind::VertexBuffer, buffer);
    vertexOffset_ = offset;
    vertexStride_ = stride;
    // Binding a static stream 0 forgets the dynamic vertex buffer.
    dynamicVertexBuffer_ = nullptr;
}

void SoftRenderDevice::SetVertexDeclaration(RenderVertexDeclaration* declaration)
{
    recorder_.Record("SetVertexDeclaration", declaration);
    declaration_ = Find<SoftVertexDeclaration>(SoftResourceKind::VertexDeclaration, declaration);
}

void SoftRenderDevice::DrawIndexedPrimitive(RenderPrimitiveType type, unsigned int startIndex, unsigned int vertexCount,
                                            unsigned int primitiveCount, int baseVertex)
{
    recorder_.Record("DrawIndexedPrimitive", type, startIndex, vertexCount, primitiveCount, baseVertex);
    // The call and its faces are counted even when missing bindings then stop the draw.
    if (!CountDrawCall(static_cast<int>(primitiveCount)))
        return;
    if (indexBuffer_ == nullptr || vertexBuffer_ == nullptr || declaration_ == nullptr)
        return;
    const std::vector<std::uint16_t>& indices = indexBuffer_->GetIndices();
    // A start equal to the index count gives an empty span; a start beyond it would be outside the
    // span, so the draw is dropped.
    if (startIndex > indices.size())
        return;

    if (pixelShader_ != nullptr) {
        // Noise programs compute their pixels from the stages' textures themselves.
        const SoftNoiseProgram noise = SoftNoiseProgram::FromCode(pixelShader_->GetCode());
        // A pixel program that parses to no noise kind takes the ordinary path below.
        if (noise.kind != SoftNoiseProgram::Kind::None) {
            std::array<SoftSampler, kStages> samplers;
            for (int stage = 0; stage < kStages; ++stage)
                samplers[stage] = SoftSampler(stages_[stage].get(), samplerStates_[stage]);
            // The noise drawer reads the pixel constants and a sampler for every stage.
            const SoftNoiseInputs inputs{&noise, pixelConstants_, samplers};
            // This path skips MakeDrawState, so the vertex program, cull mode and clip planes are
            // not passed to it.
            SoftNoiseDraw::Draw(MakeTarget(), MakePixelState(), viewport_, inputs, BoundVertexStream(),
                                std::span(indices).subspan(startIndex), type, primitiveCount, baseVertex);
            return;
        }
    }

    SoftTriangleState state;
    SoftSampler sampler;
    if (!MakeDrawState(state, sampler))
        return;
    SoftVertexStream stream = BoundVertexStream();
    SoftIndexedDraw::DrawTriangles(MakeTarget(), MakePixelState(), sampler, state, stream,
                                   std::span(indices).subspan(startIndex), type, primitiveCount, baseVertex);
}

// Every device clip plane fits in the triangle state, so the packing loop in MakeDrawState never
// drops one for lack of room.
static_assert(SoftRenderDevice::kClipPlanes <= SoftTriangleState::kMaxClipPlanes);

SoftVertexStream SoftRenderDevice::BoundVertexStream() const
{
    SoftVertexStream stream;
    // A stream with no buffer bound keeps its default, empty fields.
    if (vertexBuffer_ != nullptr) {
        stream.bytes = vertexBuffer_->GetBytes();
        stream.offset = vertexOffset_;
        stream.stride = vertexStride_;
    }
    if (secondVertexBuffer_ != nullptr) {
        stream.second.bytes = secondVertexBuffer_->GetBytes();
        stream.second.offset = secondVertexOffset_;
        stream.second.stride = secondVertexStride_;
    }
    if (declaration_ != nullptr)
        stream.elements = declaration_->GetElements();
    return stream;
}

bool SoftRenderDevice::MakeDrawState(SoftTriangleState& state, SoftSampler& sampler) const
{
    // The vertex program is parsed from its code on every draw; with none bound an empty code is
    // parsed.
    const SoftVertexProgram program = SoftVertexProgram::FromCode(
        vertexShader_ != nullptr ? static_cast<const SoftVertexShader*>(vertexShader_.get())->GetCode()
                                 : std::vector<std::uint8_t>());
    // The object-to-clip matrix fills four registers from this one, 0 by default, and a register
    // too near the end to hold all four drops the whole draw.
    const std::uint32_t matrixRegister = program.objectToScreenRegister.value_or(0);
    if (matrixRegister > kShaderRegisters - 4)
        return false;
    std::copy_n(vertexConstants_.begin() + matrixRegister * 4, 16, state.objectToClip);
    // A register of the constants, or null when it is none or past the last (`count` registers
    // from it).
    const auto registerAt = [&](const std::optional<std::uint32_t>& reg, std::uint32_t count = 1) -> const float* {
        // `count` is 1 for vectors and 4 for matrices, so a matrix must fit wholly before the end.
        if (!reg.has_value() || *reg > kShaderRegisters - count)
            return nullptr;
        return vertexConstants_.data() + std::size_t(*reg) * 4;
    };
    const auto colourAt = [&](const std::optional<std::uint32_t>& reg, const Color& none) {
        const float* colour = registerAt(reg);
        // Only red, green and blue come from the register; alpha is forced to 1.
        return colour != nullptr ? Color(colour[0], colour[1], colour[2], 1.0f) : none;
    };
    const float* objectToWorld = registerAt(program.objectToWorldRegister, 4);
    if (objectToWorld != nullptr)
        std::copy_n(objectToWorld, 16, state.objectToWorld);

    SoftShading& shading = state.shading;
    if (program.lit) {
        SoftLighting& lighting = shading.lighting;
        lighting.enabled = true;
        // Missing registers give white light and black ambient.
        lighting.light = colourAt(program.colourRegister, Color(1.0f, 1.0f, 1.0f, 1.0f));
        lighting.ambient = colourAt(program.ambientRegister, Color(0.0f, 0.0f, 0.0f, 0.0f));
        const float* worldToShadow = registerAt(program.worldToShadowRegister, 4);
        // Shadows need the stage in range, a bound texture with depth texels, and both matrices.
        const bool stage = program.shadowStage.has_value() && *program.shadowStage < kStages;
        if (objectToWorld != nullptr && worldToShadow != nullptr && stage && stages_[*program.shadowStage] != nullptr &&
            !stages_[*program.shadowStage]->GetDepthTexels().empty()) {
            lighting.shadowMap = stages_[*program.shadowStage].get();
            // objectToShadow is worldToShadow times objectToWorld, row by row: entry (r, c) sums
            // worldToShadow[r][k] · objectToWorld[k][c].
            for (int row = 0; row < 4; ++row) {
                for (int column = 0; column < 4; ++column) {
                    float sum = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        sum += worldToShadow[row * 4 + k] * objectToWorld[k * 4 + column];
                    state.objectToShadow[row * 4 + column] = sum;
                }
            }
        }
        lighting.point = program.pointLight;
        const float* position = registerAt(program.lightPositionRegister);
        const float* radius = registerAt(program.lightRadiusRegister);
        // Without all of its registers the light reaches nothing.
        if (program.pointLight && objectToWorld != nullptr && position != nullptr && radius != nullptr) {
            // The position is three floats; the radius is the register's first float.
            std::copy_n(position, 3, lighting.position);
            lighting.radius = radius[0];
        }
    } else {
        // Unlit programs draw flat, in the register colour or else the state's own default colour.
        state.colour = colourAt(program.colourRegister, state.colour);
    }
    if (program.terrainLayer) {
        state.terrainLayer = true;
        // Without the offset register, textureOffset keeps its default and is still used below.
        const float* offset = registerAt(program.textureOffsetRegister);
        const float* scale = registerAt(program.textureScaleRegister);
        if (offset != nullptr)
            std::copy_n(offset, 2, state.textureOffset);
        const bool stage = program.opacityStage.has_value() && *program.opacityStage < kStages;
        if (scale != nullptr && stage && stages_[*program.opacityStage] != nullptr) {
            // The ground's coordinates are (x, z) / 10 + offset; the opacity's (x, z) x scale.
            const SoftTexture* map = stages_[*program.opacityStage].get();
            shading.opacity = SoftSampler(map, samplerStates_[*program.opacityStage]);
            shading.opacityInAlpha = map->GetFormat() != RENDER_TEXTURE_FORMAT_NONE;
            // With scale 0.5 and offset 0.2 the opacity coordinate is 5 · ground − 1, which is
            // ground written back in (x, z) and multiplied by scale.
            for (int k = 0; k < 2; ++k) {
                shading.opacityScale[k] = 10.0f * scale[k];
                shading.opacityOffset[k] = -state.textureOffset[k] * 10.0f * scale[k];
            }
        }
    }
    if (program.skinned) {
        const std::span<const float> constants(vertexConstants_);
        // The start is clamped to the end of the constants, so a palette register too far out
        // gives an empty palette instead of an out-of-range span.
        const std::size_t first = std::min<std::size_t>(std::size_t(program.paletteRegister) * 4, constants.size());
        state.skin = SoftSkinPalette(constants.subspan(first), program.paletteBones);
    }
    state.displaced = program.displaced;
    state.particle = program.particle;
    // Fog needs the program's fog, a nonzero fog mode and the world matrix; camera, depth and
    // height values keep their defaults when their register is out of range.
    if (program.fog && fogMode_ != 0 && objectToWorld != nullptr) {
        SoftFog& fog = shading.fog;
        fog.enabled = true;
        fog.colour = colourAt(program.fogColourRegister, fog.colour);
        for (const auto& [reg, out] : {std::pair{&program.cameraRegister, fog.camera},
                                       std::pair{&program.depthFogRegister, fog.depth},
                                       std::pair{&program.heightFogRegister, fog.height}}) {
            if (const float* values = registerAt(*reg))
                std::copy_n(values, 3, out);
        }
    }
    // The integer bias counts steps of kDepthBiasUnit; the slope scale is passed as its plain
    // integer value.
    shading.depthBias = static_cast<float>(depthBias_) * kDepthBiasUnit;
    shading.slopeScaleDepthBias = static_cast<float>(slopeScaleDepthBias_);
    state.wireframe = wireframe_;
    state.cullMode = cullMode_;
    state.viewport = viewport_;
    // Set planes are packed in order past any cleared ones: planes 0 and 2 become entries 0 and 1,
    // with a count of 2.
    for (const std::optional<Plane>& plane : clipPlanes_) {
        if (plane.has_value() && state.clipPlaneCount < SoftTriangleState::kMaxClipPlanes)
            state.clipPlanes[state.clipPlaneCount++] = {plane->normal.x, plane->normal.y, plane->normal.z, plane->d};
    }
    // Stage 0 is the ordinary texture; shadow and opacity maps use their own stages.
    sampler = SoftSampler(stages_[0].get(), samplerStates_[0]);
    return true;
}

void SoftRenderDevice::BindDynamicVertexBuffer(const void* buffer, int stream, unsigned int stride)
{
    recorder_.Record("BindDynamicVertexBuffer", buffer, stream, stride);
    // Only stream 0 takes a dynamic buffer.
    if (stream != 0)
        return;
    dynamicVertexBuffer_ = buffer;
    dynamicVertexStride_ = stride;
    // The dynamic stream replaces the static one.
    vertexBuffer_.reset();
}

void SoftRenderDevice::BindDynamicIndexBuffer(const void* buffer)
{
    recorder_.Record("BindDynamicIndexBuffer", buffer);
    dynamicIndexBuffer_ = buffer;
    // The dynamic index buffer replaces the static one.
    indexBuffer_.reset();
}

void SoftRenderDevice::DrawDynamic(const void* buffer, RenderPrimitiveType type, unsigned int vertexCount,
                                   unsigned int primitiveCount)
{
    recorder_.Record("DrawDynamic", buffer, type, vertexCount, primitiveCount);
    if (!CountDrawCall(static_cast<int>(primitiveCount)))
        return;
    // `buffer` names the dynamic index buffer, and the vertices come from the address last given
    // to BindDynamicVertexBuffer.
    const auto indices = Find<SoftDynamicIndexBuffer>(SoftResourceKind::DynamicIndexBuffer, buffer);
    const auto vertices = Find<SoftDynamicVertexBuffer>(SoftResourceKind::DynamicVertexBuffer, dynamicVertexBuffer_);
    // The dynamic indices run over the dynamic vertices, or over a vertex buffer bound after them
    // (the terrain's ground).
    if (indices == nullptr || (vertices == nullptr && vertexBuffer_ == nullptr) || declaration_ == nullptr)
        return;
    SoftTriangleState state;
    SoftSampler sampler;
    if (!MakeDrawState(state, sampler))
        return;
    SoftVertexStream stream = BoundVertexStream();
    // Dynamic vertices start at offset 0 with their own stride; the second stream and the elements
    // stay as bound.
    if (vertices != nullptr) {
        stream.bytes = vertices->GetBytes();
        stream.offset = 0;
        stream.stride = dynamicVertexStride_;
    }
    const std::span<const std::uint32_t> list(indices->GetIndices());
    // Line lists take no texture sampler; every other primitive type is drawn as triangles with
    // base vertex 0.
    if (type == RENDER_PRIMITIVE_LINE_LIST)
        SoftIndexedDraw::DrawLines(MakeTarget(), MakePixelState(), state, stream, list, primitiveCount, 0);
    else
        SoftIndexedDraw::DrawTriangles(MakeTarget(), MakePixelState(), sampler, state, stream, list, type,
                                       primitiveCount, 0);
}

// --- Drawing in screen pixels ---

void SoftRenderDevice::DrawGlyphs(std::span<const char32_t> text, const Vec2& position, float size,
                                  unsigned int style, std::uint32_t colour)
{
    // Each glyph counts as two faces, so 5 characters add 10. Glyph drawing is not recorded.
    if (!CountDrawCall(static_cast<int>(text.size()) * 2))
        return;
    SoftGlyphs::Draw(MakeTarget(), MakePixelState(), text, position.x, position.y, size,
                     (style & RENDER_FONT_BOLD) != 0, (style & RENDER_FONT_ITALIC) != 0, colour);
}

SoftTarget SoftRenderDevice::MakeTarget()
{
    SoftTarget target;
    // With no colour target the empty default target is returned.
    if (target_ == nullptr)
        return target;
    target.colour = target_->GetColour();
    target.width = target_->GetWidth();
    target.height = target_->GetHeight();
    // A depth buffer of another size than the colour cannot be used with it.
    if (depthTarget_ != nullptr && depthTarget_->GetWidth() == target.width && depthTarget_->GetHeight() == target.height)
        target.depth = depthTarget_->GetDepth();
    // The area is the viewport inside the surface, narrowed by the clipping rectangle rounded to
    // whole pixels: viewport 0..800 with a rectangle from 100.4 to Right() 150.4 gives 100..150.
    int x0 = std::max(viewport_.x, 0);
    int y0 = std::max(viewport_.y, 0);
    int x1 = std::min(viewport_.x + viewport_.width, target.width);
    int y1 = std::min(viewport_.y + viewport_.height, target.height);
    if (hasClippingRect_) {
        x0 = std::max(x0, static_cast<int>(std::lround(clippingRect_.x)));
        y0 = std::max(y0, static_cast<int>(std::lround(clippingRect_.y)));
        x1 = std::min(x1, static_cast<int>(std::lround(clippingRect_.Right())));
        y1 = std::min(y1, static_cast<int>(std::lround(clippingRect_.Bottom())));
    }
    target.clipX0 = x0;
    target.clipY0 = y0;
    // A far side below the near one becomes an empty area, never a negative one.
    target.clipX1 = std::max(x0, x1);
    target.clipY1 = std::max(y0, y1);
    return target;
}

SoftPixelState SoftRenderDevice::MakePixelState() const
{
    // Draws get a copy of the fixed pixel state as it is at the call.
    return pixelState_;
}

Color SoftRenderDevice::ThroughPixelProgram(const Color& colour) const
{
    if (pixelShader_ == nullptr)
        return colour;
    // Without a colour register the colour passes unchanged.
    const std::optional<std::uint32_t> reg = pixelShader_->GetProgram().colourRegister;
    if (!reg.has_value() || *reg >= kShaderRegisters)
        return colour;
    const float* c = &pixelConstants_[std::size_t(*reg) * 4];
    // The register scales red, green and blue and leaves alpha: (1, 0.5, 0.5) with (0.5, 1, 1)
    // gives (0.5, 0.5, 0.5).
    return Color(colour.r * c[0], colour.g * c[1], colour.b * c[2], colour.a);
}

bool SoftRenderDevice::CountDrawCall(int faces)
{
    // Counting comes before the checks, so draws dropped for loss or the limit still show in the
    // statistics; negative face counts add nothing.
    const int call = drawCalls_.fetch_add(1);
    facesRendered_.fetch_add(std::max(faces, 0));
    if (lost_.load() || target_ == nullptr)
        return false;
    // `call` is zero-based: a limit of 3 lets calls 0..2 through and drops the fourth; a negative
    // limit lets all through.
    return drawCallLimit_ < 0 || call < drawCallLimit_;
}

void SoftRenderDevice::RenderRect(const Rect& rect, const Color& colour, float depth)
{
    recorder_.Record("RenderRect", rect.x, rect.y, rect.width, rect.height, colour.r, colour.g, colour.b, colour.a,
                     depth);
    if (!CountDrawCall(2))
        return;
    SoftRasterizer::FillRect(MakeTarget(), MakePixelState(), rect, SoftRasterizer::ToPixel(ThroughPixelProgram(colour)),
                             depth);
}

void SoftRenderDevice::RenderTexturedRect(const Rect& textureRect, const Rect& screenRect, const Color& colour,
                                          float depth)
{
    recorder_.Record("RenderTexturedRect", textureRect.x, textureRect.y, textureRect.width, textureRect.height,
                     screenRect.x, screenRect.y, screenRect.width, screenRect.height, colour.r, colour.g, colour.b,
                     colour.a, depth);
    if (!CountDrawCall(2))
        return;
    // Rectangles always sample stage 0 with its sampler states.
    const SoftSampler sampler(stages_[0].get(), samplerStates_[0]);
    SoftRasterizer::FillTexturedRect(MakeTarget(), MakePixelState(), screenRect, textureRect, sampler,
                                     SoftRasterizer::ToPixel(ThroughPixelProgram(colour)), depth);
}

void SoftRenderDevice::RenderTriFan(std::span<const Vec2> points, const Color& colour)
{
    recorder_.Record("RenderTriFan", static_cast<int>(points.size()), colour.r, colour.g, colour.b, colour.a);
    // Fewer than three points are not counted at all; n points make n − 2 triangles.
    if (points.size() < 3 || !CountDrawCall(static_cast<int>(points.size()) - 2))
        return;
    SoftRasterizer::FillTriangleFan(MakeTarget(), MakePixelState(), points,
                                    SoftRasterizer::ToPixel(ThroughPixelProgram(colour)));
}

// --- Fixed state ---

void SoftRenderDevice::EnableVerticalSync(bool enabled)
{
    recorder_.Record("EnableVerticalSync", enabled);
    verticalSync_ = enabled;
}

void SoftRenderDevice::EnableWireframe(bool enabled)
{
    recorder_.Record("EnableWireframe", enabled);
    wireframe_ = enabled;
}

void SoftRenderDevice::SetDepthTestFunction(RenderTestFunction function)
{
    recorder_.Record("SetDepthTestFunction", function);
    // The test runs in the rasterizer through MakePixelState.
    pixelState_.depthTest = function;
}

void SoftRenderDevice::SetAlphaTestFunction(RenderTestFunction function)
{
    recorder_.Record("SetAlphaTestFunction", function);
    pixelState_.alphaTest = function;
}

void SoftRenderDevice::SetAlphaReference(float reference)
{
    recorder_.Record("SetAlphaReference", reference);
    pixelState_.alphaReference = reference;
}

void SoftRenderDevice::SetCullMode(unsigned int mode)
{
    recorder_.Record("SetCullMode", mode);
    // Passed to triangles through MakeDrawState.
    cullMode_ = mode;
}

void SoftRenderDevice::SetColorWriteMode(RenderWriteMode mode)
{
    recorder_.Record("SetColorWriteMode", mode);
    // Every mode other than RENDER_WRITE_DISABLED turns writing on.
    pixelState_.colourWrite = mode != RENDER_WRITE_DISABLED;
}

void SoftRenderDevice::SetAlphaWriteMode(RenderWriteMode mode)
{
    recorder_.Record("SetAlphaWriteMode", mode);
    pixelState_.alphaWrite = mode != RENDER_WRITE_DISABLED;
}

void SoftRenderDevice::SetDepthWriteMode(RenderWriteMode mode)
{
    recorder_.Record("SetDepthWriteMode", mode);
    pixelState_.depthWrite = mode != RENDER_WRITE_DISABLED;
}

void SoftRenderDevice::SetDepthBias(unsigned int bias)
{
    recorder_.Record("SetDepthBias", bias);
    // Read at each draw and scaled by kDepthBiasUnit in MakeDrawState.
    depthBias_ = bias;
}

void SoftRenderDevice::SetSlopeScaleDepthBias(unsigned int bias)
{
    recorder_.Record("SetSlopeScaleDepthBias", bias);
    slopeScaleDepthBias_ = bias;
}

void SoftRenderDevice::SetSourceBlendFactor(RenderBlendFactor factor)
{
    recorder_.Record("SetSourceBlendFactor", factor);
    pixelState_.source = factor;
}

RenderBlendFactor SoftRenderDevice::GetSourceBlendFactor()
{
    return pixelState_.source;
}

void SoftRenderDevice::SetDestinationBlendFactor(RenderBlendFactor factor)
{
    recorder_.Record("SetDestinationBlendFactor", factor);
    pixelState_.destination = factor;
}

RenderBlendFactor SoftRenderDevice::GetDestinationBlendFactor()
{
    return pixelState_.destination;
}

void SoftRenderDevice::SetConstantColor(const Color& colour)
{
    recorder_.Record("SetConstantColor", colour.r, colour.g, colour.b, colour.a);
    constantColour_ = colour;
}

void SoftRenderDevice::SetFogMode(unsigned int mode)
{
    recorder_.Record("SetFogMode", mode);
    // Zero turns fog off in MakeDrawState whatever the program asks.
    fogMode_ = mode;
}

void SoftRenderDevice::SetSamplerState(int sampler, RenderSamplerState state, unsigned int value)
{
    recorder_.Record("SetSamplerState", sampler, state, value);
    // Samplers or states out of range are ignored.
    if (sampler >= 0 && sampler < kStages && state >= 0 && state < RENDER_SAMPLER_STATE_COUNT)
        samplerStates_[sampler][state] = value;
}

// --- Statistics and limits ---

int SoftRenderDevice::GetNumFacesRendered()
{
    return facesRendered_.load();
}

int SoftRenderDevice::GetNumDrawCalls()
{
    return drawCalls_.load();
}

void SoftRenderDevice::SetDrawCallLimit(int count)
{
    recorder_.Record("SetDrawCallLimit", count);
    // Checked in CountDrawCall against the count since the last BeginFrame, so the limit is per
    // frame.
    drawCallLimit_ = count;
}

void SoftRenderDevice::SetDebugSwitch(int index, bool enabled)
{
    recorder_.Record("SetDebugSwitch", index, enabled);
    if (index >= 0 && index < static_cast<int>(debugSwitches_.size()))
        debugSwitches_[index] = enabled;
}

unsigned int SoftRenderDevice::GetFreeVideoMemory()
{
    {
        std::lock_guard lock(resourceLock_);
        // A value from SetFreeVideoMemory overrides the table's own count.
        if (freeVideoMemory_.has_value())
            return *freeVideoMemory_;
    }
    // Otherwise the table derives the free amount from the total.
    return resources_.FreeMemory(totalVideoMemory_.load());
}

unsigned int SoftRenderDevice::GetTotalVideoMemory()
{
    return totalVideoMemory_.load();
}

RenderGenerationId SoftRenderDevice::GetGenerationId()
{
    return generation_.load();
}

bool SoftRenderDevice::DeviceLost()
{
    return lost_.load();
}

void SoftRenderDevice::SetFullScreen(bool fullScreen)
{
    recorder_.Record("SetFullScreen", fullScreen);
    fullScreen_ = fullScreen;
}

bool SoftRenderDevice::ResetDevice(const RenderDeviceSettings& settings)
{
    recorder_.Record("ResetDevice", settings.width, settings.height, settings.flags, settings.antiAliasing);
    // A bad size returns false and leaves settings, surfaces and the lost state unchanged.
    if (!IsSurfaceSize(settings.width, settings.height))
        return false;
    settings_ = settings;
    if (primary_ != nullptr) {
        // Only the primary is resized, and its charged memory is updated to match; texture
        // surfaces keep their sizes.
        primary_->Resize(settings.width, settings.height);
        resources_.SetMemory(primary_.get(), primary_->GetVideoMemoryUsage());
    }
    // The viewport resets only when the primary is the colour target.
    if (target_ == primary_ && primary_ != nullptr)
        viewport_ = Viewport(0, 0, settings.width, settings.height);
    // A successful reset is what ends a lost state.
    lost_.store(false);
    return true;
}

void SoftRenderDevice::SetResolution(int width, int height)
{
    recorder_.Record("SetResolution", width, height);
    // Other settings are kept; ResetDevice's result is dropped, so a bad size changes nothing.
    RenderDeviceSettings settings = settings_;
    settings.width = width;
    settings.height = height;
    ResetDevice(settings);
}

bool SoftRenderDevice::ReadFrameBuffer(Pixel* pixels, int width, int height)
{
    recorder_.Record("ReadFrameBuffer", width, height);
    // Reads the primary surface only, whatever target is bound.
    return primary_ != nullptr && primary_->ReadPixels(pixels, width, height, RENDER_TEXTURE_FORMAT_RGBA);
}

// --- SoftRenderControl ---

void SoftRenderDevice::SetDeviceLost(bool lost)
{
    recorder_.Record("SetDeviceLost", lost);
    // While lost, frames, creation, clears, draws and presents fail until ResetDevice or
    // SetDeviceLost(false).
    lost_.store(lost);
}

void SoftRenderDevice::FailNextCreate(SoftResourceKind kind, bool outOfVideoMemory)
{
    // Count is not a real kind and has no slot in the counters.
    if (kind == SoftResourceKind::Count)
        return;
    std::lock_guard lock(resourceLock_);
    // Requests add up: two calls make the next two creations of this kind fail.
    ++pendingFailures_[KindIndex(kind)];
    if (outOfVideoMemory)
        ++pendingOutOfMemory_[KindIndex(kind)];
}

void SoftRenderDevice::SetFreeVideoMemory(std::optional<unsigned int> bytes)
{
    std::lock_guard lock(resourceLock_);
    // nullopt brings back the table's own answer.
    freeVideoMemory_ = bytes;
}

void SoftRenderDevice::SetTextureDataLengthAnswer(std::optional<unsigned int> bytes)
{
    std::lock_guard lock(resourceLock_);
    // nullopt brings back the file's own length.
    textureDataLengthAnswer_ = bytes;
}

int SoftRenderDevice::GetLiveResourceCount(SoftResourceKind kind) const
{
    // Counts only what is in the table; objects kept alive by bindings alone are not counted.
    return resources_.Count(kind);
}

bool SoftRenderDevice::ReadTexture(const RenderTexture* texture, int level, std::vector<Pixel>& pixels, int& width,
                                   int& height) const
{
    const auto found = Find<SoftTexture>(SoftResourceKind::Texture, texture);
    // Fails on an unknown texture or a level outside 0..level count − 1.
    if (found == nullptr || level < 0 || level >= found->GetLevelCount())
        return false;
    const SoftTexture::Level& data = found->GetLevel(level);
    // The caller gets a copy of the level's pixels.
    pixels = data.pixels;
    width = data.width;
    height = data.height;
    return true;
}

int SoftRenderDevice::GetTextureLevelCount(const RenderTexture* texture) const
{
    const auto found = Find<SoftTexture>(SoftResourceKind::Texture, texture);
    return found != nullptr ? found->GetLevelCount() : 0;
}

bool SoftRenderDevice::ReadDepthTexture(const RenderTexture* texture, std::vector<float>& depth, int& width,
                                        int& height) const
{
    const auto found = Find<SoftTexture>(SoftResourceKind::Texture, texture);
    // Only textures with depth texels, such as a texture surface's depth buffer, can be read this
    // way.
    if (found == nullptr || found->GetDepthTexels().empty())
        return false;
    depth = found->GetDepthTexels();
    width = found->GetWidth();
    height = found->GetHeight();
    return true;
}

} // namespace GAME
