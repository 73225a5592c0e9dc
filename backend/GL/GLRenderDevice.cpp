/*
 * Runs the game's render interface on a headless OpenGL context. Every created texture, surface,
 * buffer, declaration, program and font is registered in a resource table under its own address:
 * callers hold that raw address as a handle, and the device looks up a shared owner each time it
 * uses one. Setters only record state in members. Each draw then applies that state in a fixed
 * order: ApplyTarget, ApplyPixelStates, ApplyProgram, then vertex streams and indices. An indexed
 * draw reads its index buffer directly when no index can reach past the vertices; otherwise
 * DrawChecked writes only the in-range primitives into the stream ring as 32-bit indices.
 * Screen-pixel rectangles, fans and glyphs go through DrawScreen with the screen program, and
 * BeginFrame must precede the draws of a frame.
 */
#include "GLRenderDevice.h"

#include "GLDynamicBuffers.h"
#include "GLFaceTurnRing.h"
#include "GLFaceTurns.h"
#include "GLFont.h"
#include "GLProgram.h"
#include "GLSurface.h"
#include "GLTexture.h"
#include "GLVertexBuffer.h"
#include "GLVertexDeclaration.h"

#include "SoftRender/DdsImage.h"
#include "SoftRender/SoftGlyphs.h"
#include "core/system/Log.h"
#include "platform/window/WindowPresenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

// The draw-state block of the programs (GLProgramSource), std140.
struct DrawStateBlock {
    // Each row is one user clip plane as normal x, y, z and d; rows of planes not set stay zero.
    float clipPlanes[6][4];
    // [0] is 1 when stage 0 holds a colour texture; [1] is the alpha test function; [2] is 1 when
    // the form's shadow stage holds a depth texture; [3] is 1 when the form fogs and fog is on.
    std::int32_t modes[4];
    // [0] describes the opacity stage: 0 when it is empty, 1 when it holds a texture of format
    // NONE, 2 otherwise. [1] is wireframe outside screen draws, [2] marks a line draw, and [3]
    // stays zero.
    std::int32_t modes2[4];
    // Only [0] is written, with the alpha reference; the rest pads the row to 16 bytes.
    float alphaReference[4];
    // [0] and [1] hold 2/width and 2/height of the target, which turn pixel coordinates into clip
    // units; a target 800 wide gives 0.0025.
    float screen[4];
    // The colour the screen program draws with; indexed draws pass white.
    float screenColour[4];
};
// 96 bytes of planes plus five 16-byte rows make 176, the layout the GLSL block must match under
// std140 packing.
static_assert(sizeof(DrawStateBlock) == 176);

// Attribute locations of the programs.
constexpr GLuint kPosition = 0;
constexpr GLuint kUv = 1;
constexpr GLuint kColour = 2;
// Displacement is read from stream 1 (SecondStream); every other attribute comes from stream 0.
constexpr GLuint kDisplacement = 3;
constexpr GLuint kParticleAxis = 4;
constexpr GLuint kParticleTransform = 5;
// Weights are four floats and indices four bytes read as integers; ApplyVertexStreams enables both
// or neither.
constexpr GLuint kBoneWeights = 6;
constexpr GLuint kBoneIndices = 7;
// The bone indices of vertices without bones: past any byte, which the skinned programs
// (GLProgramSource) take for a vertex to draw as it is.
constexpr GLuint kNoBones = 0xFFFFFFFFu;

// Maps a blend factor to OpenGL; a value outside the enumeration falls back to GL_ONE.
GLenum BlendFactor(RenderBlendFactor factor)
{
    switch (factor) {
    case RENDER_BLEND_ONE: return GL_ONE;
    case RENDER_BLEND_ZERO: return GL_ZERO;
    case RENDER_BLEND_SOURCE_COLOR: return GL_SRC_COLOR;
    case RENDER_BLEND_INVERSE_SOURCE_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case RENDER_BLEND_DESTINATION_ALPHA: return GL_DST_ALPHA;
    case RENDER_BLEND_INVERSE_DESTINATION_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case RENDER_BLEND_SOURCE_ALPHA: return GL_SRC_ALPHA;
    case RENDER_BLEND_DESTINATION_COLOR: return GL_DST_COLOR;
    case RENDER_BLEND_INVERSE_SOURCE_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case RENDER_BLEND_INVERSE_DESTINATION_COLOR: return GL_ONE_MINUS_DST_COLOR;
    }
    return GL_ONE;
}

// Maps a comparison to OpenGL; a value outside the enumeration falls back to GL_LEQUAL.
GLenum TestFunction(RenderTestFunction function)
{
    switch (function) {
    case RENDER_TEST_NEVER: return GL_NEVER;
    case RENDER_TEST_LESS: return GL_LESS;
    case RENDER_TEST_EQUAL: return GL_EQUAL;
    case RENDER_TEST_LESS_EQUAL: return GL_LEQUAL;
    case RENDER_TEST_GREATER: return GL_GREATER;
    case RENDER_TEST_NOT_EQUAL: return GL_NOTEQUAL;
    case RENDER_TEST_GREATER_EQUAL: return GL_GEQUAL;
    case RENDER_TEST_ALWAYS: return GL_ALWAYS;
    }
    return GL_LEQUAL;
}

// The indices of one primitive's corners in a list or strip; false past the draw's end.
unsigned int CornersPerPrimitive(RenderPrimitiveType type)
{
    // A line takes two indices; a triangle of a list or a strip takes three.
    return type == RENDER_PRIMITIVE_LINE_LIST ? 2u : 3u;
}

// The indices a draw of this many primitives reads. A strip shares corners, so 10 triangles need
// 12 indices, while a list needs 30 and 5 lines need 10. Zero primitives need none, which keeps a
// strip from answering 2.
unsigned int IndexCount(RenderPrimitiveType type, unsigned int primitives)
{
    if (primitives == 0)
        return 0;
    if (type == RENDER_PRIMITIVE_TRIANGLE_STRIP)
        return primitives + 2;
    return primitives * CornersPerPrimitive(type);
}

// Anything other than a strip or a line list draws as separate triangles.
GLenum PrimitiveMode(RenderPrimitiveType type)
{
    switch (type) {
    case RENDER_PRIMITIVE_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
    case RENDER_PRIMITIVE_LINE_LIST: return GL_LINES;
    default: return GL_TRIANGLES;
    }
}

} // namespace

GLRenderDevice::GLRenderDevice() = default;

// Without a context there is nothing to release. Otherwise the context is made current first, so
// that each holder dropped below can delete its OpenGL names.
GLRenderDevice::~GLRenderDevice()
{
    if (context_ == nullptr)
        return;
    context_->MakeCurrent();
    // Everything that holds objects of the context goes before the context.
    presenter_.reset();
    // The units' memory of bound textures holds shared owners too, so it is cleared with the
    // stages.
    for (auto& unit : bound_)
        unit.reset();
    target_.reset();
    depthTarget_.reset();
    primary_.reset();
    for (auto& stage : stages_)
        stage.reset();
    vertexShader_.reset();
    pixelShader_.reset();
    indexBuffer_.reset();
    vertexBuffer_.reset();
    secondVertexBuffer_.reset();
    declaration_.reset();
    boundStreams_.reset();
    // The table holds the owners of everything callers created; clearing it releases those that
    // nothing else still holds.
    resources_.Clear();
    screenProgram_.reset();
    defaultProgram_.reset();
    checkedTurns_.reset();
    ring_.reset();
    fences_.reset();
    // The device's own names from Initialize are deleted last, after every object that might use
    // them.
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteBuffers(1, &constantBuffer_);
    glDeleteBuffers(1, &drawStateBuffer_);
    glDeleteSamplers(kStages, samplers_.data());
    // Waits for the driver to finish all queued work before the context itself is released.
    glFinish();
    context_.reset();
}

// --- Resource table ---

bool GLRenderDevice::Current()
{
    // True only when there is a context and it could be made current on the calling thread.
    return context_ != nullptr && context_->MakeCurrent();
}

// Every Create method passes through here. It refuses while the device is lost or has no current
// context, and it clears the out-of-memory flag under the resource lock.
bool GLRenderDevice::CanCreate()
{
    if (lost_.load() || !Current())
        return false;
    std::lock_guard lock(resourceLock_);
    outOfVideoMemory_ = false;
    return true;
}

// Hands the shared owner to the resource table together with the memory it counts. The returned
// raw pointer is the handle callers hold and later give to Find and Unregister.
template <class T>
T* GLRenderDevice::Register(Kind kind, std::shared_ptr<T> object, unsigned int memory)
{
    return resources_.Add(kind, std::move(object), memory);
}

// Takes the owner out of the table, and is false for an address not registered under this kind.
// The taken owner lives in doomed until return, so its release follows the MakeCurrent below.
// Other holders, such as a stage binding, keep the object alive after that.
bool GLRenderDevice::Unregister(Kind kind, const void* object)
{
    std::shared_ptr<void> doomed = resources_.Take(kind, object);
    if (doomed == nullptr)
        return false;
    // Its OpenGL objects go with the caller's context current.
    if (context_ != nullptr)
        context_->MakeCurrent();
    return true;
}

template <class T>
std::shared_ptr<T> GLRenderDevice::Find(Kind kind, const void* object) const
{
    // Returns a shared owner of the object registered under this kind, or null. A draw that holds
    // it keeps the object alive even if its handle is unregistered meanwhile.
    return resources_.Find<T>(kind, object);
}

bool GLRenderDevice::IsSurfaceSize(int width, int height)
{
    // Both sides must run from 1 to kMaxSurfaceSize inclusive; zero or negative sizes fail.
    return width > 0 && height > 0 && width <= kMaxSurfaceSize && height <= kMaxSurfaceSize;
}

// --- The device and its surfaces ---

bool GLRenderDevice::Initialize()
{
    // A second call with a context in place returns true without building anything again.
    if (context_ != nullptr)
        return true;
    std::string error;
    // The context has no window of its own; PresentSurface copies finished pixels out to one.
    context_ = GLContext::CreateHeadless(error);
    if (context_ == nullptr) {
        LogMessage(LOG_ERROR, "OpenGL render device unavailable: %s", error.c_str());
        return false;
    }
    description_ = context_->GetDescription();
    fences_ = std::make_unique<GLFrameFences>();
    cache_ = std::make_unique<GLStateCache>();
    ring_ = std::make_unique<GLStreamRing>();
    // GL_MAX_TEXTURE_BUFFER_SIZE counts texels, and each texel carries the turn bits of 32
    // triangles. So 65536 texels allow 2,097,152 triangles per direct draw, and a query answering
    // 0 is taken as 1.
    GLint texels = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &texels);
    maxTurnedTriangles_ = std::size_t(std::max(texels, 1)) * 32;
    // The ring that carries DrawChecked's turn bits is sized to the same texel limit.
    checkedTurns_ = std::make_unique<GLFaceTurnRing>(std::size_t(std::max(texels, 1)));
    // One vertex array serves every draw; ApplyVertexStreams and DrawScreen repoint its
    // attributes.
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    glGenBuffers(1, &constantBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, constantBuffer_);
    // Binding point 0 holds the vertex constants, kShaderRegisters registers of 16 bytes (four
    // floats) each. ApplyProgram uploads them in changed ranges.
    glBufferData(GL_UNIFORM_BUFFER, kShaderRegisters * 16, nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, constantBuffer_);
    glGenBuffers(1, &drawStateBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, drawStateBuffer_);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(DrawStateBlock), nullptr, GL_DYNAMIC_DRAW);
    // Binding point 1 holds the draw-state block, which ApplyProgram rewrites only when it
    // changes.
    glBindBufferBase(GL_UNIFORM_BUFFER, 1, drawStateBuffer_);
    glGenSamplers(kStages, samplers_.data());
    // Each stage gets its own sampler object, and every one of its states is set to 0 through
    // SetSamplerState. That value means nearest filtering and no mips.
    for (int stage = 0; stage < kStages; ++stage) {
        glBindSampler(static_cast<GLuint>(stage), samplers_[stage]);
        for (int state = 0; state < RENDER_SAMPLER_STATE_COUNT; ++state)
            SetSamplerState(stage, static_cast<RenderSamplerState>(state), 0);
    }
    // Before the state cache sends anything: measuring leaves states it has not seen.
    depthBiasScale_ = GLDepthBiasScale::Measure();
    // Front faces are counter-clockwise; ApplyPixelStates picks which face to cull on that basis.
    glFrontFace(GL_CCW);
    // Rows read back are packed to 4 bytes, which RGBA rows fill exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    // The program used when no vertex program is set is translated from empty bytes. Its Translate
    // result is not checked here, but a failed build is caught below.
    const std::vector<std::uint8_t> none;
    GLProgramSource source;
    GLProgramSource::Translate(none, source, error);
    defaultProgram_ = GLProgram::Create(*context_, source, error);
    // The screen program is built only when the default one was. Failure of either leaves the
    // device unavailable, with the error logged.
    if (defaultProgram_ != nullptr)
        screenProgram_ = GLProgram::Create(*context_, GLProgramSource::Screen(), error);
    if (screenProgram_ == nullptr) {
        LogMessage(LOG_ERROR, "OpenGL render device unavailable: its programs do not build: %s", error.c_str());
        return false;
    }
    return true;
}

// Four fixed sizes at 60 Hz are appended to whatever the vector already holds.
void GLRenderDevice::GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes)
{
    for (const auto& size : {std::pair{800, 600}, std::pair{1024, 768}, std::pair{1280, 1024}, std::pair{1920, 1080}})
        modes.push_back({size.first, size.second, 60});
}

// Builds a surface over a colour texture. A depth texture of the same size is added when
// depthFormat is a depth format; otherwise the surface has no depth of its own.
RenderSurface* GLRenderDevice::AddSurface(std::shared_ptr<GLTexture> colour, RenderTextureFormat depthFormat,
                                          bool ownsColour)
{
    std::shared_ptr<GLTexture> depth;
    if (IsDepthFormat(depthFormat))
        depth = std::make_shared<GLTexture>(*context_, colour->GetWidth(), colour->GetHeight(), 1, depthFormat,
                                            RENDER_USAGE_STATIC);
    auto surface = std::make_shared<GLSurface>(colour, depth, false);
    // Making the surface can change the framebuffer binding behind the state cache, and the cache
    // must not skip the next bind.
    cache_->ForgetFramebuffer();
    if (!surface->IsComplete()) {
        LogMessage(LOG_ERROR, "OpenGL render target of %dx%d is not complete", colour->GetWidth(), colour->GetHeight());
        return nullptr;
    }
    // The surface's own texture and its depth texture are live textures, so that they can be
    // bound; they go with the surface, and their memory is counted with it.
    std::vector<const void*> owned;
    // A colour texture passed in by the caller keeps its own handle. Only one made here is
    // registered as owned by the surface. Owned textures count 0 memory because the surface counts
    // it.
    if (ownsColour)
        owned.push_back(Register(Kind::Texture, colour, 0));
    if (depth != nullptr)
        owned.push_back(Register(Kind::Texture, depth, 0));
    RenderSurface* result = Register(Kind::Surface, surface, surface->GetVideoMemoryUsage());
    std::lock_guard lock(resourceLock_);
    // DestroySurface reads this list to unregister the owned textures along with the surface.
    surfaceTextures_[result] = std::move(owned);
    return result;
}

// Makes the window-sized surface: RGBA colour and D24 depth. It becomes target and depth target,
// and is the fallback of SetTargetSurface and SetRenderTarget. With a null window nothing presents
// it.
RenderSurface* GLRenderDevice::CreatePrimarySurface(void* window, const RenderDeviceSettings& settings)
{
    if (!IsSurfaceSize(settings.width, settings.height) || !CanCreate())
        return nullptr;
    auto colour = std::make_shared<GLTexture>(*context_, settings.width, settings.height, 1, RENDER_TEXTURE_FORMAT_RGBA,
                                              RENDER_USAGE_STATIC);
    auto depth = std::make_shared<GLTexture>(*context_, settings.width, settings.height, 1, RENDER_TEXTURE_FORMAT_D24,
                                             RENDER_USAGE_STATIC);
    auto surface = std::make_shared<GLSurface>(std::move(colour), std::move(depth), true);
    cache_->ForgetFramebuffer();
    if (!surface->IsComplete())
        return nullptr;
    settings_ = settings;
    primary_ = surface;
    presenter_ = window != nullptr ? std::make_unique<WindowPresenter>(window) : nullptr;
    target_ = surface;
    depthTarget_ = surface;
    viewport_ = Viewport(0, 0, settings.width, settings.height);
    // A new primary starts with no clipping rectangle, so only the viewport limits the scissor.
    hasClippingRect_ = false;
    // The primary surface starts black, as the software back end's does.
    cache_->BindFramebuffer(surface->GetFramebuffer());
    // Scissor off and both masks open, set through the cache so that the clear reaches every pixel
    // and the cache stays in step with OpenGL.
    cache_->Enable(GL_SCISSOR_TEST, false);
    cache_->ColorMask(true, true);
    cache_->DepthMask(true);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The returned handle is the address PresentSurface compares with primary_.
    return Register(Kind::Surface, surface, surface->GetVideoMemoryUsage());
}

RenderSurface* GLRenderDevice::CreateTextureSurface(int width, int height, const RenderTexture* texture,
                                                    RenderTextureFormat depthFormat)
{
    // The texture must be registered, not a depth texture, and exactly the size asked for.
    auto colour = Find<GLTexture>(Kind::Texture, texture);
    if (colour == nullptr || colour->IsDepth() || colour->GetWidth() != width || colour->GetHeight() != height ||
        !CanCreate())
        return nullptr;
    // The colour texture keeps its own handle and is not unregistered with the surface.
    return AddSurface(std::move(colour), depthFormat, false);
}

RenderSurface* GLRenderDevice::CreateTextureSurface(int width, int height, RenderTextureFormat colourFormat,
                                                    RenderTextureFormat depthFormat)
{
    if (!IsSurfaceSize(width, height) || !CanCreate())
        return nullptr;
    // A depth-only target gets colour memory too; nobody samples it.
    const RenderTextureFormat format =
        colourFormat == RENDER_TEXTURE_FORMAT_NONE || IsDepthFormat(colourFormat) ? RENDER_TEXTURE_FORMAT_RGBA
                                                                                 : colourFormat;
    auto colour = std::make_shared<GLTexture>(*context_, width, height, 1, format, RENDER_USAGE_STATIC);
    return AddSurface(std::move(colour), depthFormat, true);
}

std::shared_ptr<GLSurface> GLRenderDevice::FindSurface(const RenderSurface* surface) const
{
    return Find<GLSurface>(Kind::Surface, surface);
}

// An unknown or null handle only clears the caller's pointer.
void GLRenderDevice::DestroySurface(RenderSurface*& surface)
{
    const auto found = FindSurface(surface);
    if (found == nullptr) {
        surface = nullptr;
        return;
    }
    // Makes the context current before the surface's OpenGL objects are released.
    Current();
    Unregister(Kind::Surface, surface);
    // The owned list is moved out under the lock, and those textures are unregistered after the
    // lock is released.
    std::vector<const void*> owned;
    {
        std::lock_guard lock(resourceLock_);
        const auto entry = surfaceTextures_.find(surface);
        if (entry != surfaceTextures_.end()) {
            owned = std::move(entry->second);
            surfaceTextures_.erase(entry);
        }
    }
    for (const void* texture : owned)
        Unregister(Kind::Texture, texture);
    // Destroying the primary also drops the presenter. Targets that pointed at the destroyed
    // surface fall back to the primary, or to null once the primary itself is gone.
    if (found == primary_) {
        primary_.reset();
        presenter_.reset();
    }
    if (target_ == found)
        target_ = primary_;
    if (depthTarget_ == found)
        depthTarget_ = primary_;
    cache_->ForgetFramebuffer();
    surface = nullptr;
}

// Sets the colour and depth targets together and resets the viewport to the whole surface; an
// unknown handle selects the primary.
void GLRenderDevice::SetTargetSurface(int index, RenderSurface* surface)
{
    auto found = FindSurface(surface);
    if (found == nullptr)
        found = primary_;
    target_ = found;
    depthTarget_ = found;
    if (found != nullptr)
        viewport_ = Viewport(0, 0, found->GetWidth(), found->GetHeight());
}

// Only index 0 changes anything, and the depth target and viewport stay as they were.
void GLRenderDevice::SetRenderTarget(int index, RenderSurface* surface)
{
    if (index != 0)
        return;
    auto found = FindSurface(surface);
    target_ = found != nullptr ? found : primary_;
}

// An unknown handle leaves no depth target, so ApplyTarget attaches no depth buffer.
void GLRenderDevice::SetDepthTarget(RenderSurface* surface)
{
    depthTarget_ = FindSurface(surface);
}

const char* GLRenderDevice::GetDescription()
{
    return description_.c_str();
}

// The primary's size, or the size in the settings before a primary exists.
int GLRenderDevice::GetWidth()
{
    return primary_ != nullptr ? primary_->GetWidth() : settings_.width;
}

int GLRenderDevice::GetHeight()
{
    return primary_ != nullptr ? primary_->GetHeight() : settings_.height;
}

// --- The frame ---

bool GLRenderDevice::BeginFrame()
{
    // Once a frame the context is checked with EGL itself; draws trust what the thread remembers.
    if (lost_.load() || context_ == nullptr || !context_->MakeCurrent(true))
        return false;
    // These are the per-frame counters CountDrawCall adds to; the stream ring is told a new frame
    // begins.
    facesRendered_.store(0);
    drawCalls_.store(0);
    ring_->NewFrame();
    return true;
}

void GLRenderDevice::EndFrame()
{
    if (!Current())
        return;
    // The fences mark the end of the frame's work; glFlush then sends queued commands without
    // waiting for them.
    fences_->EndFrame();
    glFlush();
}

// Only the primary surface presents, and only when there is a window. Its pixels are read back as
// RGBA into memory and handed to the presenter with a row stride of width times sizeof(Pixel).
void GLRenderDevice::PresentSurface(RenderSurface* surface)
{
    if (lost_.load() || surface == nullptr || primary_ == nullptr || !Current())
        return;
    if (presenter_ == nullptr || surface != primary_.get())
        return;
    std::vector<Pixel> pixels(std::size_t(primary_->GetWidth()) * std::size_t(primary_->GetHeight()));
    primary_->ReadPixels(pixels.data(), primary_->GetWidth(), primary_->GetHeight(), RENDER_TEXTURE_FORMAT_RGBA);
    presenter_->Present(pixels.data(), primary_->GetWidth(), primary_->GetHeight(),
                        primary_->GetWidth() * static_cast<int>(sizeof(Pixel)));
}

// The rectangle is in target pixels. ApplyTarget intersects it with the viewport for draws, while
// Clear ignores it.
void GLRenderDevice::SetClippingRect(const Rect& rect)
{
    clippingRect_ = rect;
    hasClippingRect_ = true;
}

// Binds the target's framebuffer with the depth buffer chosen below, picks the depth-bias scale
// for that depth format, and sets viewport and scissor. target_ must be non-null, which callers
// check before calling.
void GLRenderDevice::ApplyTarget(bool screen)
{
    GLSurface& target = *target_;
    cache_->BindFramebuffer(target.GetFramebuffer());
    // A depth buffer of another surface is used where its size matches, as on the software back
    // end; the target's own comes back when the depth target is the target again.
    const GLSurface* depthSource = depthTarget_ != nullptr && depthTarget_->GetWidth() == target.GetWidth() &&
                                           depthTarget_->GetHeight() == target.GetHeight()
                                       ? depthTarget_.get()
                                       : nullptr;
    target.AttachDepth(depthSource != nullptr ? depthSource->GetDepth() : nullptr);
    const GLTexture* depth = depthSource != nullptr ? depthSource->GetDepth().get() : nullptr;
    // The size of a bias step depends on the depth format; with no depth attached, D24 is assumed.
    biasUnitsPerStep_ = depthBiasScale_.UnitsPerStep(depth != nullptr ? depth->GetFormat() : RENDER_TEXTURE_FORMAT_D24);
    const int width = target.GetWidth();
    const int height = target.GetHeight();
    // Screen draws take the whole target as viewport, so their pixel coordinates map through
    // screen[] unchanged. The scissor below still limits them to the viewport and the clipping
    // rectangle.
    if (screen)
        cache_->Viewport(0, 0, width, height);
    else
        cache_->Viewport(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
    // The scissor is viewport, target and clipping rectangle intersected, rounded to whole pixels.
    // Viewport 0,0,800,600 with a rectangle at x 10.4 and width 100 gives x0 10 and x1
    // lround(110.4), which is 110.
    int x0 = std::max(viewport_.x, 0);
    int y0 = std::max(viewport_.y, 0);
    int x1 = std::min(viewport_.x + viewport_.width, width);
    int y1 = std::min(viewport_.y + viewport_.height, height);
    if (hasClippingRect_) {
        x0 = std::max(x0, static_cast<int>(std::lround(clippingRect_.x)));
        y0 = std::max(y0, static_cast<int>(std::lround(clippingRect_.y)));
        x1 = std::min(x1, static_cast<int>(std::lround(clippingRect_.Right())));
        y1 = std::min(y1, static_cast<int>(std::lround(clippingRect_.Bottom())));
    }
    cache_->Enable(GL_SCISSOR_TEST, true);
    // Empty intersections clamp to a zero-sized scissor, which lets nothing through.
    cache_->Scissor(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
}

// Sends depth, mask, blend, cull, bias, fill and clip-plane state through the cache. indexed is
// false for screen-pixel draws.
void GLRenderDevice::ApplyPixelStates(bool indexed, bool cullsByTurns)
{
    const PixelState& state = pixelState_;
    cache_->Enable(GL_DEPTH_TEST, true);
    cache_->DepthFunc(TestFunction(state.depthTest));
    cache_->DepthMask(state.depthWrite);
    cache_->ColorMask(state.colourWrite, state.alphaWrite);
    // ONE with ZERO simply replaces the colour, so blending is switched off; any other pair
    // blends.
    const bool blend = !(state.source == RENDER_BLEND_ONE && state.destination == RENDER_BLEND_ZERO);
    cache_->Enable(GL_BLEND, blend);
    if (blend)
        cache_->BlendFunc(BlendFactor(state.source), BlendFactor(state.destination));
    // The software back end's screen-pixel operations cull nothing, clip by no user plane and
    // take no depth bias.
    const bool cull = indexed && Culls() && !cullsByTurns;
    cache_->Enable(GL_CULL_FACE, cull);
    // Rows are stored from the top, so a triangle clockwise on the screen is counter-clockwise
    // to OpenGL.
    if (cull)
        cache_->CullFace(cullMode_ == 2 ? GL_FRONT : GL_BACK);
    // depthBias_ counts depth steps and is scaled by biasUnitsPerStep_ from ApplyTarget; the slope
    // scale passes unchanged as the factor.
    const bool bias = indexed && (depthBias_ != 0 || slopeScaleDepthBias_ != 0);
    cache_->Enable(GL_POLYGON_OFFSET_FILL, bias);
    if (bias)
        cache_->PolygonOffset(static_cast<float>(slopeScaleDepthBias_),
                              static_cast<float>(depthBias_) * biasUnitsPerStep_);
    // Wireframe applies only to indexed draws.
    cache_->PolygonMode(indexed && wireframe_ ? GL_LINE : GL_FILL);
    // Clip distance n is enabled only when plane n is set and the draw is indexed.
    for (int plane = 0; plane < kClipPlanes; ++plane)
        cache_->Enable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(plane), indexed && clipPlanes_[plane].has_value());
}

// Selects the program's form, uploads changed vertex constants and a changed draw-state block, and
// binds the stage textures. It is false when the program draws nothing, or when culling by turns
// is asked and the program has no culling form.
bool GLRenderDevice::ApplyProgram(const GLProgram& program, bool screen, const Color& screenColour, bool lines,
                                  bool cullsByTurns)
{
    const GLProgramSource& source = program.GetSource();
    if (!source.drawable)
        return false;
    if (!cullsByTurns) {
        // The form is chosen by whether an alpha test is on, meaning any test other than ALWAYS.
        cache_->UseProgram(program.GetName(pixelState_.alphaTest != RENDER_TEST_ALWAYS));
    } else {
        const GLProgram::CullingForm* culling = program.GetCullingForm();
        if (culling == nullptr)
            return false;
        cache_->UseProgram(culling->name);
    }
    // Only registers changed since the last upload are sent. [dirtyFirst_, dirtyEnd_) is a
    // half-open range, reset to empty with its start past its end. Setting registers 4 to 7 and
    // then register 10 uploads registers 4 to 10: seven registers, or 112 bytes.
    if (dirtyFirst_ < dirtyEnd_) {
        glBindBuffer(GL_UNIFORM_BUFFER, constantBuffer_);
        glBufferSubData(GL_UNIFORM_BUFFER, dirtyFirst_ * 16, (dirtyEnd_ - dirtyFirst_) * 16,
                        vertexConstants_.data() + dirtyFirst_ * 4);
        dirtyFirst_ = kShaderRegisters;
        dirtyEnd_ = 0;
    }

    // The block is zero-initialised, so unset planes, unused modes and padding compare equal from
    // draw to draw.
    DrawStateBlock block{};
    for (int plane = 0; plane < kClipPlanes; ++plane) {
        if (clipPlanes_[plane].has_value()) {
            const Plane& p = *clipPlanes_[plane];
            const float values[4] = {p.normal.x, p.normal.y, p.normal.z, p.d};
            std::copy_n(values, 4, block.clipPlanes[plane]);
        }
    }
    const GLTexture* stage0 = stages_[0].get();
    block.modes[0] = stage0 != nullptr && !stage0->IsDepth() ? 1 : 0;
    block.modes[1] = pixelState_.alphaTest;
    if (source.shadowStage) {
        const GLTexture* map = stages_[*source.shadowStage].get();
        block.modes[2] = map != nullptr && map->IsDepth() ? 1 : 0;
    }
    block.modes[3] = source.fog && fogMode_ != 0 ? 1 : 0;
    if (source.opacityStage) {
        const GLTexture* map = stages_[*source.opacityStage].get();
        // For example, an opacity stage holding a texture of format NONE gives 1, an RGBA one
        // gives 2, and an empty one gives 0.
        block.modes2[0] = map == nullptr ? 0 : map->GetFormat() == RENDER_TEXTURE_FORMAT_NONE ? 1 : 2;
    }
    block.modes2[1] = !screen && wireframe_ ? 1 : 0;
    block.modes2[2] = lines ? 1 : 0;
    block.alphaReference[0] = pixelState_.alphaReference;
    // The target's full size is used, not the viewport's, to match the full-target viewport of
    // screen draws.
    const int width = target_->GetWidth();
    const int height = target_->GetHeight();
    block.screen[0] = 2.0f / static_cast<float>(width);
    block.screen[1] = 2.0f / static_cast<float>(height);
    const float colour[4] = {screenColour.r, screenColour.g, screenColour.b, screenColour.a};
    std::copy_n(colour, 4, block.screenColour);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
    // The block is uploaded only when its bytes differ from the last upload kept in
    // lastDrawState_. That copy starts empty, so the first draw always sends it.
    if (lastDrawState_.size() != sizeof(block) || std::memcmp(lastDrawState_.data(), bytes, sizeof(block)) != 0) {
        lastDrawState_.assign(bytes, bytes + sizeof(block));
        glBindBuffer(GL_UNIFORM_BUFFER, drawStateBuffer_);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(block), &block);
    }

    // A stage is rebound only when it differs from what its unit last received; while boundKnown_
    // is false, every stage is bound once.
    for (int stage = 0; stage < kStages; ++stage) {
        if (boundKnown_ && bound_[stage] == stages_[stage])
            continue;
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        glBindTexture(GL_TEXTURE_2D, stages_[stage] != nullptr ? stages_[stage]->GetName() : 0);
        // bound_ holds shared owners, so a texture stays alive while a unit still names it.
        bound_[stage] = stages_[stage];
    }
    boundKnown_ = true;
    return true;
}

// Points the culling form at a buffer texture of turn bits on the unit TurnsUnit gives. It then
// sets the parameters uniform to the cull mode and the index of the draw's first triangle within
// that buffer.
void GLRenderDevice::BindTurns(const GLProgram& program, GLuint texture, std::uint32_t serial, unsigned int first)
{
    const std::uint32_t unit = program.GetSource().TurnsUnit();
    glActiveTexture(GL_TEXTURE0 + unit);
    // Binding the texture that is bound already changes nothing for the driver, which would go on
    // reading the storage it last saw.
    GLStorageRef& bound = boundTurns_[unit];
    // The serial tells storage generations apart: the same name with a new serial is unbound to 0
    // first, so that the rebind reaches the driver.
    if (bound.name == texture && bound.serial != serial)
        glBindTexture(GL_TEXTURE_BUFFER, 0);
    bound = {texture, serial};
    glBindTexture(GL_TEXTURE_BUFFER, texture);
    // The uniform goes to the program in use, which ApplyProgram has set to this program's culling
    // form.
    glUniform2i(program.GetCullingForm()->parameters, static_cast<GLint>(cullMode_), static_cast<GLint>(first));
}

// Binds an element buffer into the current vertex array and remembers it with its serial.
void GLRenderDevice::BindIndices(GLStorageRef indices)
{
    // As for the bits: the same buffer bound again is no change.
    if (boundIndices_.name == indices.name && boundIndices_.serial != indices.serial)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    boundIndices_ = indices;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.name);
}

// Clears within the viewport of the current target, with the depth buffer ApplyTarget attached.
// Colour is clamped to 0..1 and depth clears to 1.
void GLRenderDevice::Clear(unsigned int flags)
{
    if (lost_.load() || target_ == nullptr || !Current())
        return;
    ApplyTarget(false);
    // Clearing ignores the clipping rectangle: only the viewport limits it.
    const int x0 = std::clamp(viewport_.x, 0, target_->GetWidth());
    const int y0 = std::clamp(viewport_.y, 0, target_->GetHeight());
    const int x1 = std::clamp(viewport_.x + viewport_.width, x0, target_->GetWidth());
    const int y1 = std::clamp(viewport_.y + viewport_.height, y0, target_->GetHeight());
    cache_->Scissor(x0, y0, x1 - x0, y1 - y0);
    GLbitfield mask = 0;
    if ((flags & RENDER_CLEAR_COLOR) != 0) {
        // The masks are opened through the cache so the clear reaches every channel. They are not
        // restored here, and the next draw's ApplyPixelStates sets them again.
        cache_->ColorMask(true, true);
        glClearColor(std::clamp(clearColour_.r, 0.0f, 1.0f), std::clamp(clearColour_.g, 0.0f, 1.0f),
                     std::clamp(clearColour_.b, 0.0f, 1.0f), std::clamp(clearColour_.a, 0.0f, 1.0f));
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & RENDER_CLEAR_DEPTH) != 0) {
        cache_->DepthMask(true);
        glClearDepth(1.0);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (mask != 0)
        glClear(mask);
}

// --- Buffers, declarations and programs ---

RenderVertexBuffer* GLRenderDevice::CreateVertexBuffer(RenderUsage usage, unsigned int bytes)
{
    // Zero bytes fail; the table counts the byte size as the buffer's memory.
    if (bytes == 0 || !CanCreate())
        return nullptr;
    return Register(Kind::VertexBuffer, std::make_shared<GLVertexBuffer>(*context_, *fences_, bytes), bytes);
}

void GLRenderDevice::DestroyVertexBuffer(RenderVertexBuffer*& buffer)
{
    // The binding is dropped only on the drawing thread. Called from another thread, vertexBuffer_
    // keeps holding the buffer after its handle is gone, until a rebinding.
    if (vertexBuffer_.get() == buffer && buffer != nullptr && context_ != nullptr && context_->OnDrawingThread())
        vertexBuffer_.reset();
    if (secondVertexBuffer_.get() == buffer && buffer != nullptr && context_ != nullptr && context_->OnDrawingThread())
        secondVertexBuffer_.reset();
    Unregister(Kind::VertexBuffer, buffer);
    buffer = nullptr;
}

RenderDynamicVertexBuffer* GLRenderDevice::CreateDynamicVertexBuffer(unsigned int bytes)
{
    if (bytes == 0 || !CanCreate())
        return nullptr;
    // The dynamic buffer keeps a reference to this device.
    return Register(Kind::DynamicVertexBuffer, std::make_shared<GLDynamicVertexBuffer>(*this, bytes), bytes);
}

void GLRenderDevice::DestroyDynamicVertexBuffer(RenderDynamicVertexBuffer*& buffer)
{
    // dynamicVertexBuffer_ is a raw handle rather than an owner, so it is cleared when its buffer
    // goes.
    if (dynamicVertexBuffer_ == buffer)
        dynamicVertexBuffer_ = nullptr;
    Unregister(Kind::DynamicVertexBuffer, buffer);
    buffer = nullptr;
}

RenderDynamicIndexBuffer* GLRenderDevice::CreateDynamicIndexBuffer(unsigned int bytes)
{
    // Dynamic indices are 32-bit. Fewer than 4 bytes give no index and fail, and the count rounds
    // down: 10 bytes hold 2 indices, counted as 8 bytes.
    const unsigned int count = bytes / sizeof(std::uint32_t);
    if (count == 0 || !CanCreate())
        return nullptr;
    return Register(Kind::DynamicIndexBuffer, std::make_shared<GLDynamicIndexBuffer>(*this, count),
                    count * static_cast<unsigned int>(sizeof(std::uint32_t)));
}

void GLRenderDevice::DestroyDynamicIndexBuffer(RenderDynamicIndexBuffer*& buffer)
{
    if (dynamicIndexBuffer_ == buffer)
        dynamicIndexBuffer_ = nullptr;
    Unregister(Kind::DynamicIndexBuffer, buffer);
    buffer = nullptr;
}

RenderVertexDeclaration* GLRenderDevice::CreateVertexDeclaration(const VertexElement* elements, int count)
{
    if (count <= 0 || elements == nullptr || !CanCreate())
        return nullptr;
    // The elements are copied, so the caller's array need not outlive the call.
    auto declaration = std::make_shared<GLVertexDeclaration>(std::vector<VertexElement>(elements, elements + count));
    return Register(Kind::Declaration, std::move(declaration), 0);
}

void GLRenderDevice::DestroyVertexDeclaration(RenderVertexDeclaration*& declaration)
{
    if (declaration_.get() == declaration && declaration != nullptr)
        declaration_.reset();
    Unregister(Kind::Declaration, declaration);
    declaration = nullptr;
}

// Drops the current declaration if it is this one, without touching the table.
void GLRenderDevice::UnregisterVertexDeclaration(RenderVertexDeclaration* declaration)
{
    if (declaration_.get() == declaration)
        declaration_.reset();
}

RenderIndexBuffer* GLRenderDevice::CreateIndexBuffer(unsigned int count, unsigned int indexSize)
{
    // Only 16-bit indices are accepted.
    if (count == 0 || indexSize != sizeof(std::uint16_t) || !CanCreate())
        return nullptr;
    // The indices twice, as given and with each triangle's corners in ascending order, and a bit
    // per triangle.
    const auto turnBytes = static_cast<unsigned int>(GLFaceTurns::Words(count / 3) * sizeof(std::uint32_t));
    return Register(Kind::IndexBuffer, std::make_shared<GLIndexBuffer>(*context_, *fences_, count),
                    2 * count * static_cast<unsigned int>(sizeof(std::uint16_t)) + turnBytes);
}

void GLRenderDevice::DestroyIndexBuffer(RenderIndexBuffer*& buffer)
{
    if (indexBuffer_.get() == buffer && buffer != nullptr && context_ != nullptr && context_->OnDrawingThread())
        indexBuffer_.reset();
    Unregister(Kind::IndexBuffer, buffer);
    buffer = nullptr;
}

RenderVertexShader* GLRenderDevice::CreateVertexShader(const void* code, unsigned int length)
{
    // A null code with length 0 is accepted and translates from empty bytes, as the default
    // program does.
    if ((code == nullptr && length != 0) || !CanCreate())
        return nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(code);
    const std::vector<std::uint8_t> program(bytes, bytes + (code != nullptr ? length : 0));
    GLProgramSource source;
    std::string error;
    // A translation or linking failure is logged and gives null, with nothing registered.
    if (!GLProgramSource::Translate(program, source, error)) {
        LogMessage(LOG_ERROR, "OpenGL render device cannot use a vertex program: %s", error.c_str());
        return nullptr;
    }
    auto linked = GLProgram::Create(*context_, source, error);
    if (linked == nullptr) {
        LogMessage(LOG_ERROR, "OpenGL render device cannot use a vertex program: %s", error.c_str());
        return nullptr;
    }
    // The table counts the program's byte length as its memory.
    return Register(Kind::VertexShader, std::make_shared<GLVertexShader>(std::move(linked)), length);
}

void GLRenderDevice::DestroyVertexShader(RenderVertexShader*& shader)
{
    if (vertexShader_.get() == shader && shader != nullptr)
        vertexShader_.reset();
    Unregister(Kind::VertexShader, shader);
    shader = nullptr;
}

RenderPixelShader* GLRenderDevice::CreatePixelShader(const void* code, unsigned int length)
{
    if ((code == nullptr && length != 0) || !CanCreate())
        return nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(code);
    // Only bytes that read as a noise program get a linked program. For other bytes GetLinked
    // stays null, and indexed draws use the vertex program.
    SoftNoiseProgram noise = SoftNoiseProgram::FromCode(std::vector<std::uint8_t>(bytes, bytes + (code != nullptr ? length : 0)));
    std::unique_ptr<GLProgram> linked;
    if (noise.kind != SoftNoiseProgram::Kind::None) {
        std::string error;
        linked = GLProgram::Create(*context_, GLProgramSource::Noise(noise), error);
        if (linked == nullptr) {
            LogMessage(LOG_ERROR, "OpenGL render device cannot use a noise program: %s", error.c_str());
            return nullptr;
        }
    }
    return Register(Kind::PixelShader, std::make_shared<GLPixelShader>(code, length, std::move(noise), std::move(linked)),
                    length);
}

void GLRenderDevice::DestroyPixelShader(RenderPixelShader*& shader)
{
    if (pixelShader_.get() == shader && shader != nullptr)
        pixelShader_.reset();
    Unregister(Kind::PixelShader, shader);
    shader = nullptr;
}

// --- Textures and fonts ---

unsigned int GLRenderDevice::GetTextureDataLength(const void* data, unsigned int atHand, int reduction)
{
    // The largest level comes first, so a reduction saves no reading: the answer is the file.
    return BackEnd::ClampTo32Bits(DdsImage::GetFileLength(data, atHand));
}

// The texture is registered with its own video-memory count.
RenderTexture* GLRenderDevice::AddTexture(std::shared_ptr<GLTexture> texture)
{
    // A texture sent on another thread must be complete before the drawing thread samples it.
    if (!context_->OnDrawingThread())
        glFinish();
    const unsigned int memory = texture->GetVideoMemoryUsage();
    return Register(Kind::Texture, std::move(texture), memory);
}

RenderTexture* GLRenderDevice::CreateTexture(const void* data, unsigned int length, int reduction)
{
    if (!CanCreate())
        return nullptr;
    DdsImage image;
    if (!image.Read(data, length, reduction)) {
        LogMessage(LOG_WARNING, "OpenGL render device cannot read a texture: %s", image.GetError().c_str());
        return nullptr;
    }
    // Every level is uploaded as RGBA from the first, which is the largest. The loop also stops at
    // the level count the texture was made with, should that be fewer than the image's.
    const auto& levels = image.GetLevels();
    auto texture = std::make_shared<GLTexture>(*context_, levels.front().width, levels.front().height,
                                               static_cast<unsigned int>(levels.size()), RENDER_TEXTURE_FORMAT_RGBA,
                                               RENDER_USAGE_STATIC);
    for (std::size_t level = 0; level < levels.size() && static_cast<int>(level) < texture->GetLevelCount(); ++level)
        texture->Upload(static_cast<int>(level), levels[level].pixels.data());
    return AddTexture(std::move(texture));
}

// format and usage pass through unchanged; nothing is uploaded.
RenderTexture* GLRenderDevice::CreateTexture(int width, int height, RenderTextureFormat format, unsigned int levels,
                                             RenderUsage usage)
{
    if (!IsSurfaceSize(width, height) || !CanCreate())
        return nullptr;
    return AddTexture(std::make_shared<GLTexture>(*context_, width, height, levels, format, usage));
}

RenderTexture* GLRenderDevice::CreateTexture(int width, int height, const Pixel* pixels, unsigned int levels,
                                             RenderUsage usage)
{
    if (!IsSurfaceSize(width, height) || pixels == nullptr || !CanCreate())
        return nullptr;
    auto texture = std::make_shared<GLTexture>(*context_, width, height, levels, RENDER_TEXTURE_FORMAT_RGBA, usage);
    texture->UploadWithChain(pixels);
    return AddTexture(std::move(texture));
}

// One level of format NONE: the kind ApplyProgram reports for the opacity stage as 1.
RenderTexture* GLRenderDevice::CreateTexture(int width, int height, const std::uint8_t* texels)
{
    if (!IsSurfaceSize(width, height) || texels == nullptr || !CanCreate())
        return nullptr;
    auto texture = std::make_shared<GLTexture>(*context_, width, height, 1, RENDER_TEXTURE_FORMAT_NONE,
                                               RENDER_USAGE_STATIC);
    texture->Upload(0, texels);
    return AddTexture(std::move(texture));
}

RenderTexture* GLRenderDevice::CreateTexture(int width, int height, unsigned int levels, RenderUsage usage)
{
    if (!IsSurfaceSize(width, height) || !CanCreate())
        return nullptr;
    auto texture = std::make_shared<GLTexture>(*context_, width, height, levels, RENDER_TEXTURE_FORMAT_RGBA, usage);
    // Opaque black until written, as on the software back end.
    const std::vector<Pixel> black(std::size_t(width) * std::size_t(height), 0xFF000000u);
    texture->UploadWithChain(black.data());
    return AddTexture(std::move(texture));
}

void GLRenderDevice::DestroyTexture(RenderTexture*& texture)
{
    // Stage bindings are dropped only on the drawing thread. bound_ still holds the texture until
    // ApplyProgram next rebinds that unit.
    if (texture != nullptr && context_ != nullptr && context_->OnDrawingThread()) {
        for (auto& stage : stages_) {
            if (stage.get() == texture)
                stage.reset();
        }
    }
    Unregister(Kind::Texture, texture);
    texture = nullptr;
}

bool GLRenderDevice::IsOutOfVideoMemory()
{
    std::lock_guard lock(resourceLock_);
    return outOfVideoMemory_;
}

RenderFont* GLRenderDevice::CreateFont(const char* name, const void* data, unsigned int length)
{
    if (name == nullptr || (data == nullptr && length != 0) || !CanCreate())
        return nullptr;
    // The font's data bytes do not reach GLFont, only its name; length counts as its memory.
    return Register(Kind::Font, std::make_shared<GLFont>(*this, name), length);
}

void GLRenderDevice::DestroyFont(RenderFont*& font)
{
    Unregister(Kind::Font, font);
    font = nullptr;
}

// --- Programmable state ---

void GLRenderDevice::SetVertexShader(RenderVertexShader* shader)
{
    // An unknown handle clears the vertex program, so draws fall back to the default program.
    vertexShader_ = Find<GLVertexShader>(Kind::VertexShader, shader);
}

// Registers past the end are cut off. With 256 registers, first 254 and count 4 writes only
// registers 254 and 255.
void GLRenderDevice::SetVertexShaderConstants(unsigned int first, const float* registers, unsigned int count)
{
    if (registers == nullptr || first >= kShaderRegisters)
        return;
    count = std::min(count, kShaderRegisters - first);
    // Unchanged values leave the dirty range alone, so setting them again costs no upload.
    if (std::equal(registers, registers + count * 4, vertexConstants_.begin() + first * 4))
        return;
    std::copy_n(registers, count * 4, vertexConstants_.begin() + first * 4);
    dirtyFirst_ = std::min(dirtyFirst_, first);
    dirtyEnd_ = std::max(dirtyEnd_, first + count);
}

void GLRenderDevice::SetPixelShader(RenderPixelShader* shader)
{
    pixelShader_ = Find<GLPixelShader>(Kind::PixelShader, shader);
}

void GLRenderDevice::SetPixelShaderConstants(unsigned int first, const float* registers, unsigned int count)
{
    // Pixel constants stay in memory for ApplyNoise and ThroughPixelProgram to read at draw time;
    // nothing marks them dirty.
    if (registers == nullptr || first >= kShaderRegisters)
        return;
    count = std::min(count, kShaderRegisters - first);
    std::copy_n(registers, count * 4, pixelConstants_.begin() + first * 4);
}

void GLRenderDevice::SetTexture(int stage, const RenderTexture* texture)
{
    if (stage < 0 || stage >= kStages)
        return;
    // A binding keeps the texture alive even when another thread destroys it.
    stages_[stage] = Find<GLTexture>(Kind::Texture, texture);
}

void GLRenderDevice::SetClippingPlane(int index, const Plane& plane)
{
    if (index >= 0 && index < kClipPlanes)
        clipPlanes_[index] = plane;
}

void GLRenderDevice::ClearClippingPlane(int index)
{
    if (index >= 0 && index < kClipPlanes)
        clipPlanes_[index].reset();
}

// The value is stored even without a current context. The sampler object is written only with one,
// and all four parameters are recomputed from the stored states.
void GLRenderDevice::SetSamplerState(int sampler, RenderSamplerState state, unsigned int value)
{
    if (sampler < 0 || sampler >= kStages || state < 0 || state >= RENDER_SAMPLER_STATE_COUNT)
        return;
    auto& states = samplerStates_[sampler];
    states[state] = value;
    if (!Current())
        return;
    const GLuint name = samplers_[sampler];
    // Only the clamp mode maps to clamp-to-edge; every other mode repeats.
    const auto address = [](unsigned int mode) {
        return static_cast<GLint>(mode == RENDER_ADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    };
    // Filters: 2 bilinear, anything else the nearest texel; mips: 0 none, 1 the nearest level,
    // 2 a blend of the two nearest (SoftSampler).
    const bool magLinear = states[RENDER_SAMPLER_MAG_FILTER] == 2;
    const bool minLinear = states[RENDER_SAMPLER_MIN_FILTER] == 2;
    const unsigned int mip = states[RENDER_SAMPLER_MIP_FILTER];
    // Minification 2 with mips 2 gives GL_LINEAR_MIPMAP_LINEAR; minification 1 with mips 0 gives
    // GL_NEAREST.
    GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mip == 1)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mip == 2)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, address(states[RENDER_SAMPLER_ADDRESS_U]));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, address(states[RENDER_SAMPLER_ADDRESS_V]));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, minFilter);
}

// --- Indexed drawing ---

void GLRenderDevice::SetIndexBuffer(RenderIndexBuffer* buffer)
{
    // Binding a static index buffer drops any dynamic one.
    indexBuffer_ = Find<GLIndexBuffer>(Kind::IndexBuffer, buffer);
    dynamicIndexBuffer_ = nullptr;
}

// Stream 1 feeds only the displacement attribute; streams other than 0 and 1 are ignored.
void GLRenderDevice::SetVertexBuffer(int stream, RenderVertexBuffer* buffer, unsigned int offset, unsigned int stride)
{
    if (stream == 1) {
        secondVertexBuffer_ = Find<GLVertexBuffer>(Kind::VertexBuffer, buffer);
        secondVertexOffset_ = offset;
        secondVertexStride_ = stride;
        return;
    }
    if (stream != 0)
        return;
    vertexBuffer_ = Find<GLVertexBuffer>(Kind::VertexBuffer, buffer);
    vertexOffset_ = offset;
    vertexStride_ = stride;
    // A static buffer on stream 0 replaces any dynamic vertex handle.
    dynamicVertexBuffer_ = nullptr;
}

void GLRenderDevice::SetVertexDeclaration(RenderVertexDeclaration* declaration)
{
    declaration_ = Find<GLVertexDeclaration>(Kind::Declaration, declaration);
}

// Every call is counted, even one that then draws nothing. The result is false when the device is
// lost, has no target or no current context, or is past drawCallLimit_, where a negative limit
// means none. With a limit of 3, calls 0, 1 and 2 draw and the fourth does not.
bool GLRenderDevice::CountDrawCall(int faces)
{
    const int call = drawCalls_.fetch_add(1);
    facesRendered_.fetch_add(std::max(faces, 0));
    if (lost_.load() || target_ == nullptr || !Current())
        return false;
    return drawCallLimit_ < 0 || call < drawCallLimit_;
}

// Points the vertex array's attributes at the streams for this declaration, skipping the work when
// nothing changed since the last call.
void GLRenderDevice::ApplyVertexStreams(const std::shared_ptr<GLVertexDeclaration>& declaration, const Stream& first,
                                        const Stream& second)
{
    glBindVertexArray(vertexArray_);
    // A new pointer makes the driver check the whole layout again: send only a changed one.
    if (boundStreams_.has_value() && boundStreams_->declaration == declaration &&
        boundStreams_->first.SameBinding(first) && boundStreams_->second.SameBinding(second))
        return;
    // Pointing an attribute at the buffer it already reads is no change to the driver, which goes
    // on reading the storage it saw last; it looks at every buffer's storage again when the
    // vertex array is bound anew. So where another thread gave a buffer new storage, or what the
    // attributes point at is not known.
    if (!boundStreams_.has_value() || boundStreams_->first.NewStorage(first) ||
        boundStreams_->second.NewStorage(second)) {
        glBindVertexArray(0);
        glBindVertexArray(vertexArray_);
    }
    boundStreams_ = BoundStreams{declaration, first, second};
    // An attribute absent from the declaration, or a stream with no buffer or no stride, disables
    // the array and reads the constant none instead.
    const auto attribute = [&](GLuint location, const std::optional<unsigned int>& offset, const Stream& stream,
                               GLint size, GLenum type, bool normalised, const float (&none)[4]) {
        if (!offset.has_value() || stream.buffer == 0 || stream.stride == 0) {
            glDisableVertexAttribArray(location);
            glVertexAttrib4fv(location, none);
            return;
        }
        glBindBuffer(GL_ARRAY_BUFFER, stream.buffer);
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, size, type, normalised ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(stream.stride),
                              reinterpret_cast<const void*>(stream.offset + *offset));
    };
    // Missing positions and coordinates read (0,0,0,1); a missing colour reads opaque white.
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    attribute(kPosition, declaration->position, first, 3, GL_FLOAT, false, kZero);
    attribute(kUv, declaration->uv, first, 2, GL_FLOAT, false, kZero);
    // Four bytes 0xAARRGGBB (blue, green, red, alpha in memory) or four floats.
    if (declaration->floatColour)
        attribute(kColour, declaration->colour, first, 4, GL_FLOAT, false, kWhite);
    else
        attribute(kColour, declaration->colour, first, GL_BGRA, GL_UNSIGNED_BYTE, true, kWhite);
    attribute(kDisplacement, declaration->displacement, second, 2, GL_FLOAT, false, kZero);
    attribute(kParticleAxis, declaration->particleAxis, first, 4, GL_FLOAT, false, kZero);
    attribute(kParticleTransform, declaration->particleTransform, first, 4, GL_FLOAT, false, kZero);
    // A vertex's bones come with both its weights and its indices, or not at all.
    if (!declaration->skin.has_value() || first.buffer == 0 || first.stride == 0) {
        glDisableVertexAttribArray(kBoneWeights);
        glVertexAttrib4fv(kBoneWeights, kZero);
        glDisableVertexAttribArray(kBoneIndices);
        // kNoBones in all four slots marks the vertex as unskinned.
        glVertexAttribI4ui(kBoneIndices, kNoBones, kNoBones, kNoBones, kNoBones);
        return;
    }
    attribute(kBoneWeights, declaration->skin->weights, first, 4, GL_FLOAT, false, kZero);
    glEnableVertexAttribArray(kBoneIndices);
    // An integer pointer delivers the bone indices as whole numbers rather than floats.
    glVertexAttribIPointer(kBoneIndices, 4, GL_UNSIGNED_BYTE, static_cast<GLsizei>(first.stride),
                           reinterpret_cast<const void*>(first.offset + declaration->skin->indices));
}

// With no buffer on stream 1 the stream is empty, and displacement reads its constant.
GLRenderDevice::Stream GLRenderDevice::SecondStream() const
{
    if (secondVertexBuffer_ == nullptr)
        return {};
    return {secondVertexBuffer_->GetName(), secondVertexOffset_, secondVertexStride_, secondVertexBuffer_->GetSize(),
            secondVertexBuffer_, secondVertexBuffer_->ReadByDraw().serial};
}

// Rebuilds the draw as 32-bit indices in the ring. It leaves out any primitive with a corner
// outside 0..vertexLimit-1 after baseVertex is added, and strips become lists. With culling it
// draws triangles in parts and binds their turn bits.
void GLRenderDevice::DrawChecked(RenderPrimitiveType type, const void* indices, bool wide,
                                 unsigned int primitiveCount, long long baseVertex, long long vertexLimit,
                                 const GLProgram* culling)
{
    const auto at = [&](unsigned int i) -> long long {
        return wide ? static_cast<const std::uint32_t*>(indices)[i] : static_cast<const std::uint16_t*>(indices)[i];
    };
    // Every primitive as a list of its corners, the ones that name a vertex outside the buffer
    // left out.
    std::vector<std::uint32_t>& kept = checkedIndices_;
    kept.clear();
    const unsigned int corners = CornersPerPrimitive(type);
    // When corner order is free, GLFaceTurns::Order sorts each triangle's corners and reports
    // whether that turned it round. The bits record this so that the culling form can still tell
    // the winding.
    const bool ascending = CornerOrderIsFree(type);
    kept.reserve(std::size_t(primitiveCount) * corners);
    std::vector<std::uint32_t>& turned = checkedTurnWords_;
    if (culling != nullptr)
        turned.assign(GLFaceTurns::Words(primitiveCount), 0u);
    for (unsigned int primitive = 0; primitive < primitiveCount; ++primitive) {
        std::uint32_t corner[3] = {0, 0, 0};
        bool inside = true;
        for (unsigned int k = 0; k < corners; ++k) {
            // Primitive 3 of a strip reads indices 4, 3 and 5 rather than 3, 4 and 5.
            unsigned int index = type == RENDER_PRIMITIVE_TRIANGLE_STRIP ? primitive + k : primitive * corners + k;
            // Odd triangles of a strip turn the other way: swap two corners to keep the winding.
            if (type == RENDER_PRIMITIVE_TRIANGLE_STRIP && (primitive & 1) != 0 && k < 2)
                index = primitive + (1 - k);
            const long long vertex = at(index) + baseVertex;
            inside = inside && vertex >= 0 && vertex < vertexLimit;
            // Negative vertices are clamped only to keep the cast defined; their primitives are
            // dropped below anyway.
            corner[k] = static_cast<std::uint32_t>(std::max(vertex, 0LL));
        }
        const bool turns = ascending && GLFaceTurns::Order(corner);
        if (!inside)
            continue;
        // Each bit is marked at the triangle's position among the kept ones, so bits stay aligned
        // with the rewritten list.
        if (turns && culling != nullptr)
            GLFaceTurns::Mark(turned, kept.size() / 3);
        kept.insert(kept.end(), corner, corner + corners);
    }
    if (kept.empty())
        return;
    // All kept indices go into the ring once; the parts below draw from byte offsets within it.
    const std::size_t offset = ring_->Write(kept.data(), kept.size() * sizeof(std::uint32_t));
    BindIndices({ring_->GetName(), 0});
    if (culling != nullptr) {
        // The bits go with the draw, in parts no larger than the ring holds.
        const std::size_t triangles = kept.size() / 3;
        // A draw longer than the ring's capacity goes in parts: 2.5 times the capacity draws as
        // parts of one, one and one half, each with its bits written and bound at the first index
        // Write returns.
        const std::size_t part = checkedTurns_->GetCapacity();
        for (std::size_t from = 0; from < triangles; from += part) {
            const std::size_t count = std::min(part, triangles - from);
            const unsigned int first =
                checkedTurns_->Write(std::span(turned).subspan(from / 32, GLFaceTurns::Words(count)));
            BindTurns(*culling, checkedTurns_->GetTexture(), 0, first);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count * 3), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(offset + from * 3 * sizeof(std::uint32_t)));
        }
        return;
    }
    // Lists draw as triangles, even those that came from a strip.
    glDrawElements(type == RENDER_PRIMITIVE_LINE_LIST ? GL_LINES : GL_TRIANGLES, static_cast<GLsizei>(kept.size()),
                   GL_UNSIGNED_INT, reinterpret_cast<const void*>(offset));
    if (type != RENDER_PRIMITIVE_LINE_LIST)
        return;
    // OpenGL leaves out a line's last pixel, the software back end lights both ends: each line's
    // end as a point of its own.
    std::vector<std::uint32_t> ends;
    ends.reserve(kept.size() / 2);
    for (std::size_t i = 1; i < kept.size(); i += 2)
        ends.push_back(kept[i]);
    const std::size_t endsOffset = ring_->Write(ends.data(), ends.size() * sizeof(std::uint32_t));
    BindIndices({ring_->GetName(), 0});
    glDrawElements(GL_POINTS, static_cast<GLsizei>(ends.size()), GL_UNSIGNED_INT, reinterpret_cast<const void*>(endsOffset));
}

// Draws from the bound index and vertex buffers, directly or through DrawChecked, after applying
// target, pixel state and program.
void GLRenderDevice::DrawIndexedPrimitive(RenderPrimitiveType type, unsigned int startIndex, unsigned int vertexCount,
                                          unsigned int primitiveCount, int baseVertex)
{
    if (!CountDrawCall(static_cast<int>(primitiveCount)))
        return;
    // startIndex may equal the count, which leaves no indices and turns into no draw below.
    if (indexBuffer_ == nullptr || vertexBuffer_ == nullptr || declaration_ == nullptr || vertexStride_ == 0 ||
        !declaration_->position.has_value() || startIndex > indexBuffer_->GetCount())
        return;
    // A noise program draws in place of the vertex program (triangle lists only, as in software).
    const GLProgram* noise = pixelShader_ != nullptr ? pixelShader_->GetLinked() : nullptr;
    if (noise != nullptr && type != RENDER_PRIMITIVE_TRIANGLE_LIST)
        return;
    const GLProgram& program =
        noise != nullptr ? *noise : vertexShader_ != nullptr ? vertexShader_->GetProgram() : *defaultProgram_;
    // The draw reads as many indices as the buffer has from its first.
    const unsigned int available = indexBuffer_->GetCount() - startIndex;
    // A strip of 10 triangles from index 90 of a 100-index buffer has 10 indices but needs 12, so
    // it shrinks to 8 triangles.
    while (primitiveCount > 0 && IndexCount(type, primitiveCount) > available)
        --primitiveCount;
    if (primitiveCount == 0)
        return;
    const long long size = vertexBuffer_->GetSize();
    // This counts the vertices that fit after the offset, where the last one need only hold the
    // declaration's stride. With 1000 bytes, offset 40, declaration stride 32 and stream stride
    // 32: (1000 - 40 - 32 + 32) / 32 = 30.
    const long long vertexLimit =
        size > vertexOffset_ ? (size - vertexOffset_ - declaration_->GetStride() + vertexStride_) / vertexStride_ : 0;
    // GetLargestIndex covers the whole buffer rather than this draw's range, so it bounds any
    // index the draw can read.
    const long long largest = static_cast<long long>(indexBuffer_->GetLargestIndex()) + baseVertex;
    // The buffer's copy in corner order holds whole triangles of a list from its first index on,
    // with the bits of the triangles it turned; a strip, or a list from within a triangle, goes
    // the checked way, which orders the corners. The noise program culls nothing.
    const bool ascending = CornerOrderIsFree(type);
    const bool listed = type == RENDER_PRIMITIVE_TRIANGLE_LIST && startIndex % 3 == 0;
    const bool byTurns = noise == nullptr && CullsByTurns(type);
    const unsigned int firstTriangle = startIndex / 3;
    // The draw is direct when no index can reach outside the vertices, when the corner-ordered
    // copy (if used) lines up with whole triangles, and when the range's turn bits fit one buffer
    // texture. A list from index 6 gives firstTriangle 2.
    const bool direct = baseVertex >= 0 && largest < vertexLimit && (!ascending || listed) &&
                        (!byTurns || firstTriangle + std::size_t(primitiveCount) <= maxTurnedTriangles_);
    ApplyTarget(false);
    ApplyPixelStates(true, byTurns);
    // Indexed draws take white as the screen colour.
    if (!ApplyProgram(program, false, Color(1.0f, 1.0f, 1.0f, 1.0f), type == RENDER_PRIMITIVE_LINE_LIST, byTurns))
        return;
    if (noise != nullptr)
        ApplyNoise(*noise);
    const Stream first{vertexBuffer_->GetName(), vertexOffset_, vertexStride_, std::size_t(size), vertexBuffer_,
                       vertexBuffer_->ReadByDraw().serial};
    ApplyVertexStreams(declaration_, first, SecondStream());

    if (direct) {
        if (byTurns) {
            GLFaceTurns& turns = indexBuffer_->GetTurns();
            // The program reads the bits of the draw's triangles from firstTriangle on.
            BindTurns(program, turns.GetTexture(), turns.ReadByDraw().serial, firstTriangle);
        }
        // The buffer's corner-ordered copy is bound when order is free, the copy as given
        // otherwise.
        BindIndices(indexBuffer_->ReadByDraw(ascending));
        // The byte offset of the first index is two bytes per index: startIndex 30 starts at byte
        // 60.
        glDrawElementsBaseVertex(PrimitiveMode(type), static_cast<GLsizei>(IndexCount(type, primitiveCount)),
                                 GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(std::size_t(startIndex) * sizeof(std::uint16_t)),
                                 baseVertex);
        return;
    }
    // The checked way reads the buffer's indices kept in memory.
    DrawChecked(type, indexBuffer_->GetIndices() + startIndex, false, primitiveCount, baseVertex, vertexLimit,
                byTurns ? &program : nullptr);
}

// Records only the handle and stride of stream 0, and drops the static vertex buffer; DrawDynamic
// copies the bytes into the ring.
void GLRenderDevice::BindDynamicVertexBuffer(const void* buffer, int stream, unsigned int stride)
{
    if (stream != 0)
        return;
    dynamicVertexBuffer_ = buffer;
    dynamicVertexStride_ = stride;
    vertexBuffer_.reset();
}

// Drops the static index buffer. DrawDynamic takes its index buffer from its own argument.
void GLRenderDevice::BindDynamicIndexBuffer(const void* buffer)
{
    dynamicIndexBuffer_ = buffer;
    indexBuffer_.reset();
}

// Draws dynamic indices over dynamic or static vertices, always the checked way with 32-bit
// indices and a base vertex of 0.
void GLRenderDevice::DrawDynamic(const void* buffer, RenderPrimitiveType type, unsigned int vertexCount,
                                 unsigned int primitiveCount)
{
    if (!CountDrawCall(static_cast<int>(primitiveCount)))
        return;
    const auto indices = Find<GLDynamicIndexBuffer>(Kind::DynamicIndexBuffer, buffer);
    const auto vertices = Find<GLDynamicVertexBuffer>(Kind::DynamicVertexBuffer, dynamicVertexBuffer_);
    // The dynamic indices run over the dynamic vertices, or over a vertex buffer bound after them
    // (the terrain's ground).
    if (indices == nullptr || (vertices == nullptr && vertexBuffer_ == nullptr) || declaration_ == nullptr ||
        !declaration_->position.has_value())
        return;
    const GLProgram& program = vertexShader_ != nullptr ? vertexShader_->GetProgram() : *defaultProgram_;
    // The draw is capped by the indices written: a list of 20 triangles with 45 indices written
    // shrinks to 15.
    const unsigned int count = std::min(IndexCount(type, primitiveCount), indices->GetWritten());
    while (primitiveCount > 0 && IndexCount(type, primitiveCount) > count)
        --primitiveCount;
    if (primitiveCount == 0)
        return;
    const bool byTurns = CullsByTurns(type);
    ApplyTarget(false);
    ApplyPixelStates(true, byTurns);
    if (!ApplyProgram(program, false, Color(1.0f, 1.0f, 1.0f, 1.0f), type == RENDER_PRIMITIVE_LINE_LIST, byTurns))
        return;
    Stream first;
    if (vertices != nullptr) {
        const unsigned int stride = dynamicVertexStride_;
        if (stride == 0)
            return;
        // Only the written bytes are copied; the copy's place in the ring becomes the stream's
        // start.
        const std::size_t offset = ring_->Write(vertices->GetBytes(), vertices->GetWritten());
        first = {ring_->GetName(), offset, stride, vertices->GetWritten(), nullptr};
    } else {
        if (vertexStride_ == 0)
            return;
        first = {vertexBuffer_->GetName(), vertexOffset_, vertexStride_, vertexBuffer_->GetSize(), vertexBuffer_,
                 vertexBuffer_->ReadByDraw().serial};
        // Only the bytes after the offset count toward the vertices.
        first.bytes = first.bytes > vertexOffset_ ? first.bytes - vertexOffset_ : 0;
    }
    ApplyVertexStreams(declaration_, first, SecondStream());
    // With 960 bytes and both strides 32: (960 - 32) / 32 + 1 = 30 vertices; fewer bytes than one
    // vertex gives 0.
    const long long vertexLimit =
        first.bytes >= declaration_->GetStride()
            ? static_cast<long long>((first.bytes - declaration_->GetStride()) / first.stride + 1)
            : 0;
    DrawChecked(type, indices->GetIndices(), true, primitiveCount, 0, vertexLimit, byTurns ? &program : nullptr);
}

// Turns off the fixed state the noise draw does without, then fills u_noise from the pixel
// constants of the bound noise program.
void GLRenderDevice::ApplyNoise(const GLProgram& program)
{
    // The software back end's noise draw takes neither depth test nor depth write, culls nothing
    // and is clipped by no plane.
    cache_->Enable(GL_DEPTH_TEST, false);
    cache_->DepthMask(false);
    cache_->Enable(GL_CULL_FACE, false);
    cache_->Enable(GL_POLYGON_OFFSET_FILL, false);
    cache_->PolygonMode(GL_FILL);
    for (int plane = 0; plane < kClipPlanes; ++plane)
        cache_->Enable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(plane), false);
    const SoftNoiseProgram& noise = pixelShader_->GetNoise();
    // A register past the end reads as the missing value in all four slots.
    const auto registerAt = [&](std::uint32_t reg, float missing) {
        std::array<float, 4> value{missing, missing, missing, missing};
        if (reg < kShaderRegisters)
            std::copy_n(&pixelConstants_[std::size_t(reg) * 4], 4, value.begin());
        return value;
    };
    std::array<std::array<float, 4>, 3> values{};
    if (noise.kind == SoftNoiseProgram::Kind::Normal) {
        values[0] = registerAt(noise.stepRegister, 0.0f);
        // With no strength register, strength is 1 in all four slots.
        values[1] = noise.strengthRegister ? registerAt(*noise.strengthRegister, 0.0f) : std::array<float, 4>{1, 1, 1, 1};
    } else {
        values[0] = registerAt(noise.blendRegister, 0.0f);
        values[1] = registerAt(noise.levelRegister, 0.0f);
        values[2] = registerAt(noise.scaleRegister, 0.0f);
    }
    // The location is looked up on the form ApplyProgram chose by the same alpha-test rule, which
    // is the program in use.
    glUniform4fv(glGetUniformLocation(program.GetName(pixelState_.alphaTest != RENDER_TEST_ALWAYS), "u_noise"), 3, values[0].data());
}

// --- Drawing in screen pixels ---

Color GLRenderDevice::ThroughPixelProgram(const Color& colour) const
{
    // Screen draws take only a colour register from a pixel program: rgb is multiplied by it and
    // alpha is kept. (1, 0.5, 1, 1) through (0.5, 1, 1, x) gives (0.5, 0.5, 1, 1).
    if (pixelShader_ == nullptr)
        return colour;
    const std::optional<std::uint32_t> reg = pixelShader_->GetProgram().colourRegister;
    if (!reg.has_value() || *reg >= kShaderRegisters)
        return colour;
    const float* c = &pixelConstants_[std::size_t(*reg) * 4];
    return Color(colour.r * c[0], colour.g * c[1], colour.b * c[2], colour.a);
}

// Draws interleaved x, y, z, u, v vertices in target pixels from the ring with the screen program.
// An untextured draw hides stage 0 during ApplyProgram only, so modes[0] is 0, and the stage is
// restored afterwards.
void GLRenderDevice::DrawScreen(GLenum mode, const float* vertices, int count, const Color& colour, bool textured)
{
    ApplyTarget(true);
    ApplyPixelStates(false);
    const std::shared_ptr<GLTexture> keep = stages_[0];
    if (!textured)
        stages_[0].reset();
    ApplyProgram(*screenProgram_, true, colour);
    stages_[0] = keep;
    const std::size_t offset = ring_->Write(vertices, std::size_t(count) * 5 * sizeof(float));
    glBindVertexArray(vertexArray_);
    // Its attributes are repointed here, so the next indexed draw must set its streams again.
    boundStreams_.reset();
    glEnableVertexAttribArray(kPosition);
    glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<const void*>(offset));
    glEnableVertexAttribArray(kUv);
    glVertexAttribPointer(kUv, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<const void*>(offset + 3 * sizeof(float)));
    // Colour and displacement are disabled, so they read their constant values.
    glDisableVertexAttribArray(kColour);
    glDisableVertexAttribArray(kDisplacement);
    glDrawArrays(mode, 0, count);
}

void GLRenderDevice::RenderRect(const Rect& rect, const Color& colour, float depth)
{
    if (!CountDrawCall(2))
        return;
    const float x0 = rect.x, y0 = rect.y, x1 = rect.Right(), y1 = rect.Bottom();
    // The strip order top-left, top-right, bottom-left, bottom-right makes two triangles covering
    // the rectangle.
    const float vertices[] = {x0, y0, depth, 0, 0, x1, y0, depth, 0, 0, x0, y1, depth, 0, 0, x1, y1, depth, 0, 0};
    DrawScreen(GL_TRIANGLE_STRIP, vertices, 4, ThroughPixelProgram(colour), false);
}

void GLRenderDevice::RenderTexturedRect(const Rect& textureRect, const Rect& screenRect, const Color& colour,
                                        float depth)
{
    if (!CountDrawCall(2))
        return;
    const float x0 = screenRect.x, y0 = screenRect.y, x1 = screenRect.Right(), y1 = screenRect.Bottom();
    const float u0 = textureRect.x, v0 = textureRect.y, u1 = textureRect.Right(), v1 = textureRect.Bottom();
    // The texture rectangle's corners pair with the screen corners in the same order.
    const float vertices[] = {x0, y0, depth, u0, v0, x1, y0, depth, u1, v0,
                              x0, y1, depth, u0, v1, x1, y1, depth, u1, v1};
    DrawScreen(GL_TRIANGLE_STRIP, vertices, 4, ThroughPixelProgram(colour), true);
}

void GLRenderDevice::RenderTriFan(std::span<const Vec2> points, const Color& colour)
{
    // Fewer than three points draw nothing and count no draw call; n points make n - 2 triangles
    // around the first.
    if (points.size() < 3 || !CountDrawCall(static_cast<int>(points.size()) - 2))
        return;
    std::vector<float> vertices;
    vertices.reserve(points.size() * 5);
    for (const Vec2& point : points)
        vertices.insert(vertices.end(), {point.x, point.y, 0.0f, 0.0f, 0.0f});
    DrawScreen(GL_TRIANGLE_FAN, vertices.data(), static_cast<int>(points.size()), ThroughPixelProgram(colour), false);
}

void GLRenderDevice::DrawGlyphs(std::span<const char32_t> text, const Vec2& position, float size, unsigned int style,
                                std::uint32_t colour)
{
    if (!CountDrawCall(static_cast<int>(text.size()) * 2) || size <= 0.0f || !std::isfinite(size))
        return;
    // The glyphs are drawn in memory into a box around the run, then laid over the target as one
    // textured rectangle whose empty texels are dropped by the alpha test.
    const int x0 = static_cast<int>(std::floor(position.x)) - 1;
    const int y0 = static_cast<int>(std::floor(position.y)) - 1;
    // If the advance were 8 for size 16, ten characters would give ceil(80 + 8) + 3 = 91 pixels
    // wide and ceil(16) + 3 = 19 high.
    const int width = static_cast<int>(std::ceil(static_cast<float>(text.size()) * SoftGlyphs::GetAdvance(size) +
                                                 size * 0.5f)) + 3;
    const int height = static_cast<int>(std::ceil(size)) + 3;
    // A box wider or taller than a surface may be draws nothing, though the call was counted.
    if (!IsSurfaceSize(width, height))
        return;
    std::vector<Pixel> pixels(std::size_t(width) * std::size_t(height), 0);
    SoftTarget box;
    box.colour = pixels.data();
    box.width = width;
    box.height = height;
    box.clipX1 = width;
    box.clipY1 = height;
    SoftGlyphs::Draw(box, SoftPixelState(), text, position.x - static_cast<float>(x0),
                     position.y - static_cast<float>(y0), size, (style & RENDER_FONT_BOLD) != 0,
                     (style & RENDER_FONT_ITALIC) != 0, colour | 0x01000000u);
    // A new texture is made for each call and released when texture goes out of scope; bound_
    // holds it until unit 0 is rebound.
    auto texture = std::make_shared<GLTexture>(*context_, width, height, 1, RENDER_TEXTURE_FORMAT_RGBA,
                                               RENDER_USAGE_STATIC);
    texture->Upload(0, pixels.data());
    const float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
    const float fx1 = fx0 + static_cast<float>(width), fy1 = fy0 + static_cast<float>(height);
    const float vertices[] = {fx0, fy0, 0, 0, 0, fx1, fy0, 0, 1, 0, fx0, fy1, 0, 0, 1, fx1, fy1, 0, 1, 1};
    const PixelState keepState = pixelState_;
    // With no alpha test, a test passing alpha above 0 is set for this draw, so empty texels leave
    // the target untouched; a caller's own test is kept.
    if (pixelState_.alphaTest == RENDER_TEST_ALWAYS) {
        pixelState_.alphaTest = RENDER_TEST_GREATER;
        pixelState_.alphaReference = 0.0f;
    }
    const std::shared_ptr<GLTexture> keepStage = stages_[0];
    const auto states = samplerStates_[0];
    stages_[0] = texture;
    // Filtering is forced to nearest without mips, so box texels are not blended with their empty
    // neighbours.
    if (states[RENDER_SAMPLER_MAG_FILTER] == 2 || states[RENDER_SAMPLER_MIN_FILTER] == 2 || states[RENDER_SAMPLER_MIP_FILTER] != 0) {
        SetSamplerState(0, RENDER_SAMPLER_MAG_FILTER, 0);
        SetSamplerState(0, RENDER_SAMPLER_MIN_FILTER, 0);
        SetSamplerState(0, RENDER_SAMPLER_MIP_FILTER, 0);
    }
    DrawScreen(GL_TRIANGLE_STRIP, vertices, 4, Color(1.0f, 1.0f, 1.0f, 1.0f), true);
    stages_[0] = keepStage;
    // Only states that differ are restored, each through SetSamplerState so the sampler object is
    // rewritten as well.
    for (int state = 0; state < RENDER_SAMPLER_STATE_COUNT; ++state) {
        if (samplerStates_[0][state] != states[state])
            SetSamplerState(0, static_cast<RenderSamplerState>(state), states[state]);
    }
    pixelState_ = keepState;
}

// --- Statistics, reset and read-back ---

unsigned int GLRenderDevice::GetFreeVideoMemory()
{
    // The free memory is what the table's counted usage leaves of kDefaultVideoMemory.
    return resources_.FreeMemory(kDefaultVideoMemory);
}

// Resizes the primary in place when its size changed, updates its counted memory, resets the
// viewport while drawing to it, and clears the lost flag.
bool GLRenderDevice::ResetDevice(const RenderDeviceSettings& settings)
{
    // Needs a valid size and a current context; failing either leaves the settings unchanged.
    if (!IsSurfaceSize(settings.width, settings.height) || !Current())
        return false;
    settings_ = settings;
    if (primary_ != nullptr && (primary_->GetWidth() != settings.width || primary_->GetHeight() != settings.height)) {
        auto colour = std::make_shared<GLTexture>(*context_, settings.width, settings.height, 1,
                                                  RENDER_TEXTURE_FORMAT_RGBA, RENDER_USAGE_STATIC);
        auto depth = std::make_shared<GLTexture>(*context_, settings.width, settings.height, 1,
                                                 RENDER_TEXTURE_FORMAT_D24, RENDER_USAGE_STATIC);
        // The surface keeps its address: callers hold it as the primary surface.
        if (!primary_->Replace(std::move(colour), std::move(depth)))
            return false;
        // The replaced textures leave the cache's record of the bound framebuffer out of date.
        cache_->ForgetFramebuffer();
        resources_.SetMemory(primary_.get(), primary_->GetVideoMemoryUsage());
    }
    if (target_ == primary_ && primary_ != nullptr)
        viewport_ = Viewport(0, 0, settings.width, settings.height);
    lost_.store(false);
    return true;
}

void GLRenderDevice::SetResolution(int width, int height)
{
    RenderDeviceSettings settings = settings_;
    settings.width = width;
    settings.height = height;
    ResetDevice(settings);
}

// Reads the primary surface, whatever the current target is.
bool GLRenderDevice::ReadFrameBuffer(Pixel* pixels, int width, int height)
{
    if (primary_ == nullptr || !Current())
        return false;
    return primary_->ReadPixels(pixels, width, height, RENDER_TEXTURE_FORMAT_RGBA);
}

} // namespace GAME
