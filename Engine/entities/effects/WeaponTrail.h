#pragma once

#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/math/Vec3.h"
#include "entities/Entity.h"
#include "entities/effects/EffectDrawResources.h"
#include "graphics/scene/GraphicsRenderable.h"

#include <cstddef>
#include <vector>

namespace GAME {

class GraphicsShader2;
class GraphicsTexture;
class RenderVertexDeclaration;

// A fading ribbon behind a moving blade. Attached to its parent (normally an actor), it samples
// two anchor points of the parent every frame; each sample becomes a segment, segments shrink
// towards their middle and fade, and the renderer draws a smooth strip through them (a spline
// through the segments, newest first).
//
// Record keys: "TextureDistance", "Red256", "Green256", "Blue256", "Alpha256", "FadeAlpha",
// "TrailShrinkSpeed", "MSFadeTime", "Shader", "Texture", "TextureRepeat", "DragUVs".
//
// Main thread.
class GAME_API WeaponTrail : public Entity, public GraphicsRenderable {
    GAME_DECLARE_CLASS(WeaponTrail)

public:
    struct Segment {
        Vec3 upper;
        Vec3 lower;
        float u = 0.0f;
        float red = 0.0f;
        float green = 0.0f;
        float blue = 0.0f;
        float alpha = 0.0f;
    };

    // The vertex the trail writes: position, colour (bytes blue, green, red, alpha), then the
    // texture coordinate; v is 0 on the upper edge and 1 on the lower.
    struct Vertex {
        Vec3 position;
        Pixel colour = 0;
        float u = 0.0f;
        float v = 0.0f;
    };

    static constexpr std::size_t kMaxSegments = 16;
    static constexpr std::size_t kMaxDrawnPoints = 500;
    // A frame longer than this breaks the trail.
    static constexpr int kMaxFrameMilliseconds = 250;

    WeaponTrail();
    ~WeaponTrail() override;

    void Load(const LoadTable& table) override;
    void PreLoad(bool inView) override;
    // Only this trail, when its texture and shader are ready; attached entities are not passed on.
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum) override;
    void UpdateBoundingBox() override;
    void InitialUpdate() override;
    void LogInfo() const override;

    // Segments sampled from now on are visible.
    void Start();
    // Segments sampled from now on are transparent, so the ribbon fades out behind the blade.
    void Stop();
    bool IsActive() const { return active_; }
    // 0 samples "Anchor1" and "Anchor2", anything else "Anchor3" and "Anchor4".
    void SetPointSetIndex(int index) { pointSetIndex_ = index; }
    void SetBBox(const ABBox& box) { SetRegionBoundingBox(box); }

    const std::vector<Segment>& GetSegments() const { return segments_; }
    const std::vector<Segment>& GetRenderPoints() const { return renderPoints_; }
    float GetTextureDistance() const { return textureDistance_; }
    bool GetTextureRepeat() const { return textureRepeat_; }
    bool GetDragUVs() const { return dragUVs_; }

    // GraphicsRenderable.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) override { return 1; }
    ABBox GetRenderPassBoundingBox() override { return GetRegionBoundingBox(); }
    int GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation) override { return 1050; }
    GraphicsShader2* GetShader2(int pass, const Name& style) override { return draw_.GetShader(); }
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation) override { return style; }
    const GraphicsTexture* GetTexture(int pass, const Name& style) override;
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override;
    void LogInfo() override { static_cast<const WeaponTrail*>(this)->LogInfo(); }

protected:
    void UpdateSelf(int elapsedMilliseconds) override;

private:
    void GetAnchorPoints();
    void InternalUpdate(int elapsedMilliseconds, const Coords& coords);
    void ScaleSegments(int elapsedMilliseconds);
    void DecrementAlpha(int elapsedMilliseconds);
    void CleanSegmentList();
    void FillPoints();

    int pointSetIndex_ = 0;
    float textureDistance_ = 1.0f;
    bool active_ = false;
    float red_ = 0.0f;
    float green_ = 0.0f;
    float blue_ = 0.0f;
    float alpha_ = 0.0f;
    Coords previousCoords_;
    bool initialized_ = false;
    bool fadeAlpha_ = true;
    float shrinkSpeed_ = 7.0f;
    int fadeTime_ = 500;
    EffectDrawResources draw_;
    std::vector<Segment> segments_;            // oldest first
    std::vector<Segment> renderPoints_;        // oldest first
    Vec3 upperAnchor_{0.0f, 0.0f, 0.0f};
    Vec3 lowerAnchor_{0.0f, 0.0f, -1.0f};
    bool textureRepeat_ = true;
    bool dragUVs_ = true;
};

static_assert(sizeof(WeaponTrail::Vertex) == 24);

} // namespace GAME
