#pragma once

#include "core/EngineApi.h"
#include "core/math/Rect.h"
#include "data/resources/Resource.h"

#include <string>
#include <vector>

namespace GAME {

class GraphicsEngine;
class RenderTexture;

// The texture resource. Its file is one texture image ("DDS ..."), given whole to the render
// device, or a texture file of several images shown one after another:
//
//     "TEX", a version byte, the frame rate (int32, frames per second), then to the end of the
//     file each frame as a u32 length n and n bytes of a texture image.
//
// Every length is checked against the bytes present. A texture that fails to load shows the
// engine's default texture (or its empty texture when video memory ran out); one whose device
// was lost is empty until the loader tries again.
//
// Threads: Initialize and Destroy run with the resource locked, on the loader's thread or the
// one that needs the data; the getters wait for a load in progress.
class GAME_API GraphicsTexture : public Resource {
public:
    GraphicsTexture(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsTexture() override;

    unsigned int GetDataLength(File* file) override;
    InitResult Initialize(const void* data, int size) override;
    void InitializeDefault() override;
    void Destroy() override;
    std::string GetDebugInfo() const override;
    unsigned int GetVideoMemoryUsage() const;

    // Loaded, and then marked used this frame.
    bool GetIsReadyToUse() const;
    float GetFrameRate() const;
    int GetNumFrames() const;
    // The frame to show at the current game time; null without frames.
    const RenderTexture* GetTexture() const;
    // That frame, null when out of range.
    const RenderTexture* GetTexture(int frame) const;
    // Of the current frame; 0 without one.
    int GetWidth() const;
    int GetHeight() const;
    Rect GetRect() const;

    // The frame shown at a game time (milliseconds) for a frame count and rate: time times rate,
    // in whole frames, modulo the count. A rate that is not positive shows frame 0.
    static int FrameAt(int gameTimeMs, float frameRate, int frameCount);

private:
    // A frame is a texture of its own, or one of the engine's fallback textures, looked up when
    // shown: the engine makes those again after a device reset.
    struct Frame {
        enum Fallback { OWN, DEFAULT_TEXTURE, EMPTY_TEXTURE };
        RenderTexture* texture = nullptr; // owned
        Fallback fallback = OWN;
    };

    InitResult InitializeTextureFile(const unsigned char* bytes, int size);
    void AddFrame(RenderTexture* texture);
    const RenderTexture* Resolve(const Frame& frame) const;

    GraphicsEngine* const engine_;
    int reduction_ = 0;
    float frameRate_ = 15.0f;
    std::vector<Frame> frames_;
    unsigned int reportedMemory_ = 0;    // told to the manager
};

} // namespace GAME
