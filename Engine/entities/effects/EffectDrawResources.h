#pragma once

#include "core/EngineApi.h"
#include "graphics/device/RenderTypes.h"

#include <string>

namespace GAME {

class GraphicsCanvas;
class GraphicsShader2;
class GraphicsTexture;
class RenderTexture;
class RenderVertexDeclaration;
struct Mat4;

// The texture and shader an effect draws with, counted with the graphics engine, and its vertex
// declaration, made on the device: each is given back when replaced or when this goes. Without
// a graphics engine everything stays empty. Main thread.
class GAME_API EffectDrawResources {
public:
    EffectDrawResources() = default;
    ~EffectDrawResources();
    EffectDrawResources(const EffectDrawResources&) = delete;
    EffectDrawResources& operator=(const EffectDrawResources&) = delete;

    // Each gives back the old resource and takes the named one (none for an empty name).
    void SetTexture(const std::string& name);
    void SetShader(const std::string& name);
    // Gives back the texture and the shader.
    void Release();
    // Makes the declaration once; a later call keeps the first one.
    void MakeDeclaration(const VertexElement* elements, int count);
    // Queues the texture and the shader with the background loader, unless loaded or queued.
    void RequestLoad() const;
    // Asks the texture's and the shader's managers to preload them.
    void PreLoad() const;

    // Draws the triangles the caller has just written to the canvas's dynamic vertex and index
    // buffers (vertices of the given size) with the declaration and the shader, the texture bound
    // as its base texture, under the label. Does nothing without a loaded shader or a device.
    void DrawTriangles(GraphicsCanvas& canvas, unsigned int vertexSize, const Mat4& objectToScreen,
                       const RenderTexture* texture, const char* label, unsigned int vertexCount,
                       unsigned int triangleCount) const;

    const GraphicsTexture* GetTexture() const { return texture_; }
    GraphicsShader2* GetShader() const { return shader_; }
    // The texture and the shader once they say they are loaded, else null: until then the
    // loader's thread may still be filling in their frames and styles, so nothing on this
    // thread may read or use them.
    const GraphicsTexture* GetLoadedTexture() const;
    GraphicsShader2* GetLoadedShader() const;
    RenderVertexDeclaration* GetDeclaration() const { return declaration_; }

private:
    const GraphicsTexture* texture_ = nullptr;
    GraphicsShader2* shader_ = nullptr;
    RenderVertexDeclaration* declaration_ = nullptr;
};

} // namespace GAME
