#pragma once

#include "core/EngineApi.h"

#include <memory>

namespace GAME {

class RenderTexture;
class VideoPlayerImpl;

// Plays a video frame by frame into a texture that the engine draws (Render) or a host draws
// itself (GetTexture), with its sound, optionally skipped by a key or button press. See
// VideoPlayerImpl, to which every call goes.
//
// Threads: main thread only.
class GAME_API VideoPlayer {
public:
    VideoPlayer();
    virtual ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    bool Open(const char* fileName, bool skippable, bool sound);
    void Close();
    void Update();
    void Render() const;
    bool GetIsPlaying() const;
    RenderTexture* GetTexture() const;
    void Pause(bool pause);

private:
    std::unique_ptr<VideoPlayerImpl> impl_;
};

} // namespace GAME
