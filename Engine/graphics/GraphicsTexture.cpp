/*
 * Turns texture file data into one or more device textures: a DDS image becomes one frame, and a
 * "TEX" file holds a frame rate followed by length-prefixed frames. Each created frame's video
 * memory is added to the resource manager's total and taken back in Destroy. When loading fails,
 * InitializeDefault may add one frame that borrows the engine's default or empty texture.
 * GetTexture chooses the current frame from game time and the frame rate.
 */
#include "graphics/GraphicsTexture.h"

#include "core/Engine.h"
#include "core/system/Log.h"
#include "core/system/TimeSystem.h"
#include "data/files/File.h"
#include "data/resources/BaseResourceManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

constexpr unsigned int kHeaderBytes = 256;   // read to find out how much a reduced texture needs
constexpr unsigned int kFrameStart = 12;     // "TEX", version, rate, first frame's length
constexpr unsigned int kDeviceHeaderBytes = kHeaderBytes - kFrameStart;

// Assembles the bytes little-endian whatever the host's order: 10 00 00 00 reads as 16.
std::uint32_t Read32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

GraphicsEngine* EngineGraphics()
{
    return gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
}

} // namespace

GraphicsTexture::GraphicsTexture(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName), engine_(EngineGraphics())
{
}

GraphicsTexture::~GraphicsTexture()
{
    Destroy();
}

unsigned int GraphicsTexture::GetDataLength(File* file)
{
    // reduction_ is set only here and Initialize passes it to the device, so a reduction applies
    // only when this call comes first.
    reduction_ = engine_ != nullptr ? engine_->GetTextureReduction(GetFileName()) : 0;
    if (file == nullptr)
        return 0;
    const unsigned int length = file->GetLength();
    RenderDevice* device = engine_ != nullptr ? engine_->GetRenderDevice() : nullptr;
    if (reduction_ < 1 || length <= kHeaderBytes || device == nullptr)
        return length;

    // Only a texture file of one frame can be read in part: the device says how much of its
    // image the reduction needs.
    const auto* header = static_cast<const unsigned char*>(file->Lock(0, kHeaderBytes));
    if (header == nullptr)
        return length;
    unsigned int needed = length;
    // Only a TEX file whose first frame reaches the end counts as one frame. For a 10,000-byte
    // file whose header says 9,988, 10,000 <= 9,988 + 12 holds. The 64-bit sum cannot wrap for a
    // length near 2^32.
    if (std::memcmp(header, "TEX", 3) == 0 && std::uint64_t(length) <= std::uint64_t(Read32(header + 8)) + kFrameStart) {
        const unsigned int answer = device->GetTextureDataLength(header + kFrameStart, kDeviceHeaderBytes, reduction_);
        if (answer != 0)
            needed = static_cast<unsigned int>(std::min<std::uint64_t>(std::uint64_t(answer) + kFrameStart, length));
    }
    file->Unlock();
    return needed;
}

Resource::InitResult GraphicsTexture::Initialize(const void* data, int size)
{
    // Each call starts from the default rate and an empty frame list. A DDS keeps 15, and with one
    // frame FrameAt always gives 0.
    frameRate_ = 15.0f;
    frames_.clear();
    RenderDevice* device = engine_ != nullptr ? engine_->GetRenderDevice() : nullptr;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (device == nullptr || bytes == nullptr || size <= 0)
        return INIT_INVALID_DATA;

    if (size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0) {
        if (device->DeviceLost())
            return INIT_DEVICE_LOST;
        RenderTexture* texture = device->CreateTexture(data, static_cast<unsigned int>(size), reduction_);
        if (texture == nullptr)
            return device->IsOutOfVideoMemory() ? INIT_OUT_OF_MEMORY : INIT_INVALID_DATA;
        AddFrame(texture);
        return INIT_SUCCESS;
    }
    return InitializeTextureFile(bytes, size);
}

Resource::InitResult GraphicsTexture::InitializeTextureFile(const unsigned char* bytes, int size)
{
    if (size < 8 || std::memcmp(bytes, "TEX", 3) != 0) {
        LogCategoryMessage(LOG_ERROR, gLogGraphics, "Texture '%s' is neither a texture file nor a texture image",
                           GetFileName().c_str());
        return INIT_INVALID_DATA;
    }
    RenderDevice* device = engine_->GetRenderDevice();
    if (device->DeviceLost())
        return INIT_DEVICE_LOST;

    // The rate is read as a signed 32-bit value. A zero or negative rate leaves the animation on
    // frame 0.
    frameRate_ = static_cast<float>(static_cast<std::int32_t>(Read32(bytes + 4)));
    const std::uint64_t end = static_cast<std::uint64_t>(size);
    // The 64-bit offsets keep start + length from wrapping. With size 30 and a first frame of
    // length 10, the next length is read at offset 22. A loop ending exactly at size stops
    // cleanly.
    for (std::uint64_t offset = 8; offset < end;) {
        if (end - offset < 4) {
            LogCategoryMessage(LOG_ERROR, gLogGraphics, "Texture '%s' ends inside a frame length",
                               GetFileName().c_str());
            return INIT_INVALID_DATA;
        }
        const std::uint64_t length = Read32(bytes + offset);
        const std::uint64_t start = offset + 4;
        // A frame that claims more than is left gets what is left, and its image fails to read.
        const auto present = static_cast<unsigned int>(std::min(length, end - start));
        RenderTexture* texture = device->CreateTexture(bytes + start, present, reduction_);
        if (texture == nullptr)
            return device->IsOutOfVideoMemory() ? INIT_OUT_OF_MEMORY : INIT_INVALID_DATA;
        AddFrame(texture);
        offset = start + length;
    }
    return INIT_SUCCESS;
}

void GraphicsTexture::AddFrame(RenderTexture* texture)
{
    // The frame's memory is recorded in reportedMemory_, so Destroy subtracts exactly what was
    // added here.
    frames_.push_back({texture, Frame::OWN});
    const unsigned int memory = texture->GetVideoMemoryUsage();
    reportedMemory_ += memory;
    if (GetResourceManager() != nullptr)
        GetResourceManager()->IncrementMemoryUsage(memory);
}

// Fallback frames hold no texture and return the engine's shared textures. Destroy only destroys a
// non-null frame.texture, so it never destroys these.
const RenderTexture* GraphicsTexture::Resolve(const Frame& frame) const
{
    switch (frame.fallback) {
    case Frame::DEFAULT_TEXTURE:
        return engine_ != nullptr ? engine_->GetDefaultTexture() : nullptr;
    case Frame::EMPTY_TEXTURE:
        return engine_ != nullptr ? engine_->GetEmptyTexture() : nullptr;
    default:
        return frame.texture;
    }
}

void GraphicsTexture::InitializeDefault()
{
    if (engine_ == nullptr)
        return;
    // A lost device adds no frame, so GetTexture returns null. Running out of memory shows the
    // empty texture, and any other failure shows the default one.
    switch (GetInitResult()) {
    case INIT_DEVICE_LOST:
        break;
    case INIT_OUT_OF_MEMORY:
        frames_.push_back({nullptr, Frame::EMPTY_TEXTURE});
        break;
    default:
        frames_.push_back({nullptr, Frame::DEFAULT_TEXTURE});
        break;
    }
}

void GraphicsTexture::Destroy()
{
    RenderDevice* device = engine_ != nullptr ? engine_->GetRenderDevice() : nullptr;
    for (Frame& frame : frames_) {
        if (device != nullptr && frame.texture != nullptr)
            device->DestroyTexture(frame.texture);
    }
    frames_.clear();
    if (reportedMemory_ != 0 && GetResourceManager() != nullptr)
        GetResourceManager()->DecrementMemoryUsage(reportedMemory_);
    reportedMemory_ = 0;
}

std::string GraphicsTexture::GetDebugInfo() const
{
    // Rounds to the nearest kilobyte: 1,535 bytes gives 1 kb and 1,536 gives 2 kb.
    return std::to_string((GetVideoMemoryUsage() + 512) / 1024) + " kb";
}

unsigned int GraphicsTexture::GetVideoMemoryUsage() const
{
    Lock();
    unsigned int total = 0;
    // Fallback frames count here through Resolve, so this total can differ from reportedMemory_.
    for (const Frame& frame : frames_) {
        if (const RenderTexture* texture = Resolve(frame))
            total += texture->GetVideoMemoryUsage();
    }
    Unlock();
    return total;
}

bool GraphicsTexture::GetIsReadyToUse() const
{
    if (GetLoadedState() != LOADED)
        return false;
    MarkAsUsed();
    return true;
}

float GraphicsTexture::GetFrameRate() const
{
    // The result of GetIsLoaded is not used; the stored rate is returned either way.
    GetIsLoaded();
    return frameRate_;
}

int GraphicsTexture::GetNumFrames() const
{
    GetIsLoaded();
    return static_cast<int>(frames_.size());
}

int GraphicsTexture::FrameAt(int gameTimeMs, float frameRate, int frameCount)
{
    if (frameCount <= 1 || !(frameRate > 0.0f))
        return 0;
    // For 2,500 ms at 15 frames a second over 4 frames, floor(37.5) = 37 and 37 mod 4 = 1. For
    // -100 ms, floor(-1.5) = -2, and fmod gives -2, which is shifted to 2. A NaN rate fails the
    // check above and gives 0.
    const double frames = std::floor(static_cast<double>(gameTimeMs) * frameRate * 0.001);
    const double index = std::fmod(frames, static_cast<double>(frameCount));
    return static_cast<int>(index < 0.0 ? index + frameCount : index);
}

const RenderTexture* GraphicsTexture::GetTexture() const
{
    if (!GetIsLoaded() || frames_.empty())
        return nullptr;
    return Resolve(frames_[FrameAt(GetGameTime(), frameRate_, static_cast<int>(frames_.size()))]);
}

const RenderTexture* GraphicsTexture::GetTexture(int frame) const
{
    GetIsLoaded();
    // An index outside 0..frame count - 1 gives null rather than a clamped frame.
    return frame >= 0 && frame < static_cast<int>(frames_.size()) ? Resolve(frames_[frame]) : nullptr;
}

int GraphicsTexture::GetWidth() const
{
    // The size is that of the current animation frame, and 0 when there is no texture.
    const RenderTexture* texture = GetTexture();
    return texture != nullptr ? texture->GetWidth() : 0;
}

int GraphicsTexture::GetHeight() const
{
    const RenderTexture* texture = GetTexture();
    return texture != nullptr ? texture->GetHeight() : 0;
}

Rect GraphicsTexture::GetRect() const
{
    return {0.0f, 0.0f, static_cast<float>(GetWidth()), static_cast<float>(GetHeight())};
}

} // namespace GAME
