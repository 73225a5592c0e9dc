#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Vec3.h"
#include "graphics/scene/GraphicsRenderable.h"

#include <array>

namespace GAME {

class GraphicsShader2;
class RandomGenerator;
class RenderDevice;
class RenderIndexBuffer;
class RenderVertexBuffer;
class RenderVertexDeclaration;

// The short-lived rings that disturbances leave on a level's water: up to 128 of them grow from
// their start radius to their end radius and fade as they grow. All of them share one dynamic
// vertex buffer, rewritten by every update, and are drawn with one call.
//
// Threads: made with its water (on the level-loading thread); everything else on the main thread.
class GAME_API WaterRippleSet : public GraphicsRenderable {
public:
    static constexpr unsigned int kMaxRipples = 128;
    static constexpr unsigned int kVerticesPerRipple = 4;
    static constexpr unsigned int kIndexCount = kMaxRipples * 6;
    static constexpr float kGrowthRate = 1.0f; // units per second
    static constexpr const char* kShaderFile = "Shaders/Water/WaterRipple.ssh";

    // The jitter of new ripples comes from the generator, which outlives the set. Loads the ripple
    // shader when there is a graphics engine.
    explicit WaterRippleSet(RandomGenerator& random);
    ~WaterRippleSet();
    WaterRippleSet(const WaterRippleSet&) = delete;
    WaterRippleSet& operator=(const WaterRippleSet&) = delete;

    // Keeps the device and makes the water vertex declaration.
    void Initialize(RenderDevice* device);
    // The vertex and index buffers (at initialisation and after a device reset); a buffer the
    // device refuses is logged and left null, and nothing is drawn.
    void CreateBuffers();
    void ReleaseBuffers();

    // A ripple at the point growing from about r0 to about r1 (each jittered by up to 0.2, as is
    // the position in X and Z); false, and nothing added, when all 128 are active.
    bool AddRipple(const Vec3& position, float r0, float r1);
    // Grows the active ripples and writes them into the vertex buffer; a ripple that has reached
    // its end radius ends instead. Nothing without the vertex buffer.
    void Update(int milliseconds);

    unsigned int GetNumVisible() const { return numVisible_; }
    unsigned int GetNumActive() const;

    // GraphicsRenderable.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) override { return 1; }
    ABBox GetRenderPassBoundingBox() override { return ABBox(); }
    int GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation) override;
    GraphicsShader2* GetShader2(int pass, const Name& style) override { return shader_; }
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation) override { return style; }
    const GraphicsTexture* GetTexture(int pass, const Name& style) override { return nullptr; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override;
    void LogInfo() override {}

private:
    struct Ripple {
        Vec3 position;
        float radius = 0.0f;
        float endRadius = 0.0f;
        bool active = false;
    };

    // Uniform in [centre - 0.2, centre + 0.2].
    float Jitter(float centre);

    RandomGenerator& random_;
    unsigned int numVisible_ = 0;
    RenderVertexBuffer* vertexBuffer_ = nullptr; // owned, released through the device
    RenderIndexBuffer* indexBuffer_ = nullptr;   // owned, released through the device
    GraphicsShader2* shader_ = nullptr;          // counted with the graphics engine
    std::array<Ripple, kMaxRipples> ripples_{};
    RenderDevice* device_ = nullptr;             // the engine's
    RenderVertexDeclaration* declaration_ = nullptr; // owned, released through the device
};

} // namespace GAME
