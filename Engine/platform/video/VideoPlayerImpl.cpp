/*
 * Plays a video into a dynamic texture for the engine to draw. Open makes the decoder, registers
 * for device resets, makes the texture and starts the sound and the clock. Update advances the
 * decoder to the clock and copies the newest frame in; Render draws it letterboxed. Update itself
 * calls Close on a skip, a decode failure or the end. Device resets remake the texture while the
 * decoder keeps its place.
 */
#include "platform/video/VideoPlayerImpl.h"

#include "core/Engine.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "platform/video/AnyInputPressed.h"
#include "platform/video/Decoder.h"
#include "platform/video/Letterbox.h"

namespace GAME {

VideoPlayerImpl::VideoPlayerImpl() = default;

VideoPlayerImpl::~VideoPlayerImpl()
{
    Close();
}

RenderDevice* VideoPlayerImpl::GetDevice()
{
    if (gEngine == nullptr || gEngine->GetGraphicsEngine() == nullptr)
        return nullptr;
    return gEngine->GetGraphicsEngine()->GetRenderDevice();
}

bool VideoPlayerImpl::Open(const char* fileName, bool skippable, bool sound)
{
    Close();
    decoder_ = video::Decoder::OpenFile(fileName != nullptr ? fileName : "", sound);
    if (decoder_ == nullptr)
        return false;
    skippable_ = skippable;
    if (gEngine != nullptr) {
        // Registered before the texture is made, so the Close on failure below unregisters it
        // again.
        gEngine->RegisterResetObject(this);
        registered_ = true;
    }
    if (!MakeTexture()) {
        LogMessage(LOG_ERROR, "No texture for video '%s'", fileName);
        Close();
        return false;
    }
    if (sound)
        sound_.Start(*decoder_);
    // The clock starts last, so the time spent making the texture is not counted as playback.
    clock_.Start();
    return true;
}

void VideoPlayerImpl::Close()
{
    sound_.Stop();
    decoder_.reset();
    DestroyTexture();
    // Close also runs with nothing open, from Open and the destructor; each step then has nothing
    // to do.
    if (registered_ && gEngine != nullptr)
        gEngine->UnregisterResetObject(this);
    registered_ = false;
}

bool VideoPlayerImpl::MakeTexture()
{
    RenderDevice* device = GetDevice();
    if (device == nullptr || decoder_ == nullptr)
        return false;
    texture_ = device->CreateTexture(decoder_->GetWidth(), decoder_->GetHeight(), 1, RENDER_USAGE_DYNAMIC);
    return texture_ != nullptr;
}

void VideoPlayerImpl::DestroyTexture()
{
    RenderDevice* device = GetDevice();
    if (texture_ != nullptr && device != nullptr)
        device->DestroyTexture(texture_);
    texture_ = nullptr;
}

void VideoPlayerImpl::Update()
{
    // A skip closes first, so the null check below ends the update.
    if (decoder_ != nullptr && skippable_ && AnyInputPressed(gEngine != nullptr ? gEngine->GetInputDevice() : nullptr))
        Close();
    if (decoder_ == nullptr)
        return;
    const int now = clock_.GetElapsedMs();
    // A late update skips the frames whose time has passed: only the newest one due is copied.
    bool advanced = false;
    for (std::optional<int> next = decoder_->GetNextFrameMs(); next && *next <= now; next = decoder_->GetNextFrameMs())
        advanced = decoder_->Advance();
    if (decoder_->HasFailed()) {
        Close();
        return;
    }
    if (advanced)
        CopyFrame();
    sound_.Pump(*decoder_);
    // Closes once no frame is left and the shown frame's time has passed.
    if (!decoder_->GetNextFrameMs() && now >= decoder_->GetShownEndMs())
        Close();
}

void VideoPlayerImpl::CopyFrame()
{
    if (texture_ == nullptr)
        return;
    int pitch = 0;
    // Lock fills in pitch, the texture's row stride, and the copy follows it. The texture's height
    // bounds the rows written.
    void* bits = texture_->Lock(pitch);
    if (bits == nullptr)
        return;
    decoder_->CopyShownFrame(bits, pitch, texture_->GetHeight());
    texture_->Unlock();
}

void VideoPlayerImpl::Render() const
{
    RenderDevice* device = GetDevice();
    if (device == nullptr || !device->BeginFrame())
        return;
    // GetDevice returned a device, so gEngine and its graphics engine exist here.
    if (RenderSurface* primary = gEngine->GetGraphicsEngine()->GetPrimarySurface())
        device->SetTargetSurface(0, primary);
    const int width = device->GetWidth();
    const int height = device->GetHeight();
    device->SetViewport(Viewport(0, 0, width, height));
    device->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    device->Clear(RENDER_CLEAR_COLOR);
    const Rect place =
        decoder_ != nullptr ? video::FitToScreen(decoder_->GetWidth(), decoder_->GetHeight(), width, height) : Rect();
    if (texture_ != nullptr && place.width > 0.0f && place.height > 0.0f) {
        // An untransformed quad that replaces what is below it.
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetDepthTestFunction(RENDER_TEST_ALWAYS);
        device->SetDepthWriteMode(RENDER_WRITE_DISABLED);
        device->SetAlphaTestFunction(RENDER_TEST_ALWAYS);
        device->SetColorWriteMode(RENDER_WRITE_ENABLED);
        device->SetSourceBlendFactor(RENDER_BLEND_ONE);
        device->SetDestinationBlendFactor(RENDER_BLEND_ZERO);
        device->SetCullMode(0);
        device->SetTexture(0, texture_);
        device->SetSamplerState(0, RENDER_SAMPLER_ADDRESS_U, RENDER_ADDRESS_CLAMP);
        device->SetSamplerState(0, RENDER_SAMPLER_ADDRESS_V, RENDER_ADDRESS_CLAMP);
        device->RenderTexturedRect(Rect(0.0f, 0.0f, 1.0f, 1.0f), place, Color(1.0f, 1.0f, 1.0f, 1.0f), 0.0f);
        // Only the texture and depth state are put back; shaders, blending, alpha test and cull
        // stay as set above.
        device->SetTexture(0, nullptr);
        device->SetDepthWriteMode(RENDER_WRITE_ENABLED);
        device->SetDepthTestFunction(RENDER_TEST_LESS_EQUAL);
    }
    device->EndFrame();
}

void VideoPlayerImpl::Pause(bool pause)
{
    if (decoder_ == nullptr)
        return;
    // Clock and sound pause together so picture and sound stay in step.
    clock_.Pause(pause);
    sound_.Pause(pause);
}

void VideoPlayerImpl::PreDeviceReset()
{
    // Leaves texture_ null, which PostDeviceReset takes as the sign to make the texture again.
    DestroyTexture();
}

void VideoPlayerImpl::PostDeviceReset()
{
    if (decoder_ == nullptr || texture_ != nullptr)
        return;
    if (!MakeTexture()) {
        LogMessage(LOG_ERROR, "No texture for the video after the device reset");
        return;
    }
    // The frame shown comes back with the texture, rather than a blank one until the next frame.
    if (decoder_->GetCurrentFrame() > 0)
        CopyFrame();
}

} // namespace GAME
