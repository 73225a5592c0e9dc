#pragma once

#include "core/EngineApi.h"
#include "graphics/ResetObject.h"
#include "platform/video/PlaybackClock.h"
#include "platform/video/SoundFeed.h"

#include <memory>

namespace GAME {

class RenderDevice;
class RenderTexture;

namespace video {
class Decoder;
}

// Plays a video into a texture of its size through FFmpeg: a frame is copied in when the
// engine's machine time since the start reaches its time, the texture is drawn letterboxed to the
// whole screen, the sound plays through the sound output, and a skippable video closes on a key
// or button press. It closes itself, freeing its texture, once the last frame's time is over or
// decoding fails. While open it is registered with the engine for device resets, across which
// the texture is made again with the frame shown.
//
// Threads: main thread only. Needs gEngine's render device for its texture.
class GAME_API VideoPlayerImpl : public ResetObject {
public:
    VideoPlayerImpl();
    ~VideoPlayerImpl() override;
    VideoPlayerImpl(const VideoPlayerImpl&) = delete;
    VideoPlayerImpl& operator=(const VideoPlayerImpl&) = delete;

    // Closes what was open; false (logged) when the file cannot be decoded or no texture can be
    // made for it.
    bool Open(const char* fileName, bool skippable, bool sound);
    void Close();
    // Once a frame, after the engine's update (whose input it reads).
    void Update();
    // Draws a frame of its own: the screen cleared black, the video fitted over it.
    void Render() const;
    bool GetIsPlaying() const { return decoder_ != nullptr; }
    // Null when nothing is open.
    RenderTexture* GetTexture() const { return texture_; }
    void Pause(bool pause);

    void PreDeviceReset() override;
    void PostDeviceReset() override;

private:
    static RenderDevice* GetDevice();
    bool MakeTexture();
    void DestroyTexture();
    // Puts the frame shown into the texture; skipped when it cannot be locked or its rows are too
    // short.
    void CopyFrame();

    std::unique_ptr<video::Decoder> decoder_; // null when closed
    RenderTexture* texture_ = nullptr;        // owned, made and destroyed through the device
    video::PlaybackClock clock_;
    video::SoundFeed sound_;
    bool skippable_ = false;
    bool registered_ = false;
};

} // namespace GAME
