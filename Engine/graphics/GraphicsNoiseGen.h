#pragma once

#include "core/EngineApi.h"
#include "core/objects/Name.h"
#include "core/objects/Singleton.h"
#include "core/threads/CriticalSection.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

class GraphicsCanvas;
class GraphicsEngine;
class GraphicsShader2;
class NoiseTexture;
class RenderDevice;
class RenderIndexBuffer;
class RenderTexture;
class RenderVertexBuffer;
class RenderVertexDeclaration;

// Draws the animated noise textures. It owns 256 small random textures, a quad over the whole
// target and the shader "Shaders/NoiseTextureGen.ssh"; it shares each noise texture among its
// users with a reference count, and once a frame redraws the ones marked as needing it.
//
// Threads: water types acquire and release noise textures on level-loading threads while the
// main thread draws them, so acquiring, releasing and the frame's walk hold one lock. The device
// reset calls run on the main thread.
class GAME_API GraphicsNoiseGen : public Singleton<GraphicsNoiseGen> {
public:
    static constexpr unsigned int kNumRandomTextures = 256;
    static constexpr int kRandomTextureSize = 32;
    static constexpr const char* kShaderName = "Shaders/NoiseTextureGen.ssh";

    // The noise texture of the record, shared: a name already held (compared ignoring case) gets
    // one more reference. Null when the record makes no noise texture.
    NoiseTexture* AcquireNoiseTexture(const std::string& recordName);
    // Drops one reference; the last one destroys the texture. Nothing for null.
    void ReleaseNoiseTexture(const NoiseTexture* texture);
    // Redraws every held noise texture that needs it into its surface, then clears its flag.
    void UpdateNoiseTextures(GraphicsCanvas& canvas);

    void PreDeviceReset();
    // Makes the device objects and every held texture's surface again, and marks the textures
    // to be redrawn (their pictures were lost).
    void PostDeviceReset();

    // How many references the texture has here (0 when it is not held).
    int GetReferenceCount(const NoiseTexture* texture) const;
    const RenderTexture* GetRandomTexture(unsigned int index) const { return randomTextures_[index]; }
    // The texels of random texture `index`, rows from the top. They depend only on the index.
    static std::array<std::uint8_t, kRandomTextureSize * kRandomTextureSize> MakeRandomTexels(unsigned int index);

private:
    friend class Singleton<GraphicsNoiseGen>;
    GraphicsNoiseGen();
    ~GraphicsNoiseGen();

    struct Entry {
        NoiseTexture* texture = nullptr; // owned by the object manager; null for a free entry
        int count = 0;
    };

    void CreateDeviceObjects();
    void CreateDeclaration();
    void CreateRandomTextures();
    void DestroyRandomTextures();
    void DestroyBuffers();
    void Render(GraphicsCanvas& canvas, NoiseTexture& texture);

    mutable CriticalSection lock_;
    std::vector<Entry> entries_;
    RenderVertexDeclaration* declaration_ = nullptr;
    RenderVertexBuffer* vertexBuffer_ = nullptr;
    RenderIndexBuffer* indexBuffer_ = nullptr;
    GraphicsShader2* shader_ = nullptr; // counted with the graphics engine
    const Name baseStyle_;
    const Name addStyle_;
    const Name convertStyle_;
    std::array<RenderTexture*, kNumRandomTextures> randomTextures_{};
    GraphicsEngine* graphics_ = nullptr;
    RenderDevice* device_ = nullptr;
};

} // namespace GAME
