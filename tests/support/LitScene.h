#pragma once

#include "core/math/ABBox.h"
#include "core/math/Color.h"
#include "entities/Entity.h"
#include "graphics/scene/GraphicsRenderable.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {
class GraphicsEngine;
class GraphicsShader2;
class Region;
class RenderIndexBuffer;
class RenderVertexBuffer;
} // namespace GAME

namespace GAME::TestSupport {

// A box of one colour drawn by a shader through the graphics engine's basic vertex declaration:
// one pass per style, of the sort order given, with the box's opacity in its vertices' alpha.
// A flat box (a zero extent) is a quad. Counts the passes drawn per style.
class BoxRenderable final : public GraphicsRenderable {
public:
    // Each face once, turned outwards, or also once the other way round, as a mesh meant to be
    // seen from both sides has it (the shaders cull nothing, so passes that add light add it
    // twice there).
    enum class Faces { Outward, BothWays };

    BoxRenderable(GraphicsEngine& graphics, GraphicsShader2* shader, const ABBox& box, const Color& colour,
                  float opacity = 1.0f, int sortOrder = 0, Faces faces = Faces::Outward);
    ~BoxRenderable();
    BoxRenderable(const BoxRenderable&) = delete;
    BoxRenderable& operator=(const BoxRenderable&) = delete;

    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) override { return 1; }
    ABBox GetRenderPassBoundingBox() override { return box_; }
    int GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation) override
    {
        return sortOrder_;
    }
    GraphicsShader2* GetShader2(int pass, const Name& style) override { return shader_; }
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation) override { return style; }
    const GraphicsTexture* GetTexture(int pass, const Name& style) override { return nullptr; }
    float GetOpacity(int pass, const Name& style) override { return opacity_; }
    bool GetCastsShadows() override { return castsShadows; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override;
    void LogInfo() override {}

    // One line of a drawing journal: who drew in which style.
    struct Drawn {
        const BoxRenderable* who;
        Name style;
    };

    bool castsShadows = true;
    std::vector<Name> drawnStyles;
    // When set, every pass drawn is noted here too, in order.
    std::vector<Drawn>* journal = nullptr;

private:
    GraphicsEngine& graphics_;
    GraphicsShader2* shader_;
    ABBox box_;
    float opacity_;
    int sortOrder_;
    RenderVertexBuffer* vertices_ = nullptr;
    RenderIndexBuffer* indices_ = nullptr;
    unsigned int faces_ = 0;
};

// An entity that adds its renderables to the scene, placed in a region with the box given (in
// region space). Made registered with the object manager; Remove takes it out of the region and
// destroys it.
class RenderableEntity : public Entity {
public:
    static RenderableEntity* Place(Region& region, const ABBox& box, std::vector<GraphicsRenderable*> renderables);
    void Remove();

    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum) override;
    void UpdateBoundingBox() override { SetRegionBoundingBox(box_); }
    bool DeleteOnEnteringUnloadedLevel() const override { return false; }
    bool IncludeInMinimap() const override { return onMap; }

    int addedToScene = 0;
    // Whether the entity belongs on map images.
    bool onMap = false;

private:
    ABBox box_;
    std::vector<GraphicsRenderable*> renderables_;
};

} // namespace GAME::TestSupport
