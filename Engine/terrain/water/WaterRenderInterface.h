#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Frustum.h"
#include "core/math/IntVec3.h"
#include "graphics/scene/GraphicsRenderable.h"
#include "terrain/water/WaterElement.h"

#include <vector>

namespace GAME {

class GraphicsShader2;
class RenderDevice;
class RenderVertexDeclaration;
class Water;

// What draws a level's water: each frame it gathers the water elements the view sees, sorted by
// water type, and offers five passes at sort order 1001: layer blocks, river segments, and the
// shore waves in their three passes (wake, bump, shore wave), which the fog pass leaves out.
// Shader parameters and the reflection texture change only where the type or the reflection
// changes along the sorted list, and vertex buffers are bound only when they change.
//
// Threads: main thread only (scene adding and scene rendering). Embedded in its water.
class GAME_API WaterRenderInterface : public GraphicsRenderable {
public:
    enum Pass : int {
        PASS_LAYER_BLOCKS = 0,
        PASS_PATH_SEGMENTS = 1,
        PASS_WAVES_WAKE = 2,
        PASS_WAVES_BUMP = 3,
        PASS_WAVES_SHORE = 4,
        NUM_PASSES = 5,
    };
    static constexpr int kSortOrder = 1001;

    explicit WaterRenderInterface(Water& water);
    ~WaterRenderInterface();
    WaterRenderInterface(const WaterRenderInterface&) = delete;
    WaterRenderInterface& operator=(const WaterRenderInterface&) = delete;

    // Keeps the device and makes the water vertex declaration.
    void Initialize(RenderDevice* device);
    // Releases the declaration.
    void Destroy();
    // The frame's visible elements in the frustum (the water's space), sorted by water type, and
    // their bounds; false when none is visible.
    bool Update(const IntVec3& regionOffset, const Frustum& frustum);
    const std::vector<WaterElement*>& GetVisibleElements() const { return visible_; }
    RenderVertexDeclaration* GetVertexDeclaration() const { return declaration_; }

    // The declaration of the water vertex: position, texture coordinates, texture direction and
    // the packed colour word.
    static RenderVertexDeclaration* CreateVertexDeclaration(RenderDevice& device);
    // "objectToWorldMatrix" and "objectToScreenMatrix" for geometry in the pass's region.
    static void SetTransforms(GraphicsShader2& shader, const RenderablePass& pass, const GraphicsSceneRenderer& renderer);

    // GraphicsRenderable.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) override;
    ABBox GetRenderPassBoundingBox() override { return bounds_; }
    int GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation) override { return kSortOrder; }
    GraphicsShader2* GetShader2(int pass, const Name& style) override;
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation) override;
    const GraphicsTexture* GetTexture(int pass, const Name& style) override { return nullptr; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override;
    void LogInfo() override;

private:
    void RenderVisibleElements(const RenderablePass& pass, const Name& style, const GraphicsSceneRenderer& renderer);
    void RenderElements(GraphicsShader2& shader, WaterElement::ElementType type, bool reflections);
    void RenderWaveElements(unsigned int wavePass);
    // Stable insertion sort by water type (by address): runs of one type keep their order.
    void StortElementList();

    Water& water_;
    IntVec3 regionOffset_;
    std::vector<WaterElement*> visible_;
    ABBox bounds_;
    RenderDevice* device_ = nullptr;                 // the engine's
    RenderVertexDeclaration* declaration_ = nullptr; // owned, released through the device
};

} // namespace GAME
