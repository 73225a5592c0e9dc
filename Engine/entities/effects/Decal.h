#pragma once

#include "entities/Entity.h"
#include "entities/effects/EffectDrawResources.h"
#include "entities/effects/TexturedVertex.h"
#include "graphics/scene/GraphicsRenderable.h"
#include "world/coords/WorldCoords.h"

#include <string>
#include <vector>

namespace GAME {

class GraphicsShader2;
class GraphicsTexture;
class RenderVertexDeclaration;

// A texture laid on the ground around the entity's position: the square of its size along the
// entity's x and z axes (flat ground). It fades in over 100 ms, holds, fades out between its
// begin- and end-fade times and then removes and destroys itself; with both fade times 0 it
// stays. Drawn in one colour whose alpha carries the opacity.
//
// Record keys: "texture", "size", "beginFadeSeconds", "endFadeSeconds", "opacity", "shader".
//
// Main thread.
class GAME_API Decal : public Entity, public GraphicsRenderable {
    GAME_DECLARE_CLASS(Decal)

public:
    struct DecalFace {
        TexturedVertex vertices[3];
    };

    static constexpr int kFadeInMilliseconds = 100;

    Decal();
    ~Decal() override;

    void Load(const LoadTable& table) override;
    // Only the decal, while the renderer draws decals.
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum) override;
    void UpdateBoundingBox() override;
    // The ray against the decal's square.
    void GetIntersection(const Ray& ray, Intersection& hit, PhysicsSurface surface) const override;
    void LogInfo() const override;

    // The renderer's per-pass opacity stays reachable beside the decal's own.
    using GraphicsRenderable::GetOpacity;
    float GetOpacity() const;
    float GetSize() const { return size_; }
    float GetBeginFadeSeconds() const { return beginFade_; }
    float GetEndFadeSeconds() const { return endFade_; }
    int GetAge() const { return age_; }
    bool IsTimed() const { return timed_; }
    const std::string& GetTextureFileName() const { return textureFileName_; }
    const std::vector<DecalFace>& GetFaces() const { return faces_; }

    // GraphicsRenderable.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) override { return 1; }
    ABBox GetRenderPassBoundingBox() override { return GetRegionBoundingBox(); }
    int GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation) override { return 2000; }
    GraphicsShader2* GetShader2(int pass, const Name& style) override { return draw_.GetShader(); }
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation) override { return style; }
    const GraphicsTexture* GetTexture(int pass, const Name& style) override;
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override;
    void LogInfo() override { static_cast<const Decal*>(this)->LogInfo(); }

protected:
    void UpdateSelf(int elapsedMilliseconds) override;

private:
    // Fade times of 0 and 0: the decal never fades or goes.
    bool Lasts() const { return beginFade_ == 0.0f && endFade_ == 0.0f; }
    void CreateGeometry();
    void MapFace(DecalFace& face) const;

    bool rebuild_ = true;
    bool timed_ = true;
    bool built_ = false;
    WorldCoords coords_;
    float size_ = 1.0f;
    float opacity_ = 1.0f;
    float beginFade_ = 55.0f;
    float endFade_ = 60.0f;
    int age_ = 0;
    std::string textureFileName_;
    EffectDrawResources draw_;
    std::vector<DecalFace> faces_;
};

static_assert(sizeof(Decal::DecalFace) == 72);

} // namespace GAME
