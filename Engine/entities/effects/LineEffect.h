#pragma once

#include "entities/Entity.h"
#include "entities/effects/EffectDrawResources.h"
#include "graphics/scene/GraphicsRenderable.h"
#include "world/coords/WorldVec3.h"

#include <string>
#include <vector>

namespace GAME {

class GraphicsShader2;
class GraphicsTexture;
class RenderVertexDeclaration;

// An entity that draws polylines as textured ribbons: lightning, beams and bolts. Its kinds fill
// the polylines (points relative to the start point) and the bounds every frame; the line effect
// keeps time, colour, texture and shader, and draws the part of each polyline between the bottom
// and top percentages, its brightness and width tapering towards both ends of that part.
//
// Ribbons face the camera: each point's side runs across its segment as seen along the viewing
// axis. With camera facing off, one side serves the whole polyline. A point whose side cannot be
// found (its segment runs along the viewing axis, or has no length) takes its neighbour's; a
// polyline without any is not drawn.
//
// Record class "LineEffect". Main thread.
class GAME_API LineEffect : public Entity, public GraphicsRenderable {
    GAME_DECLARE_CLASS(LineEffect)

public:
    // At most this many points of one polyline are drawn: the vertex lock holds two a point.
    static constexpr int kMaxDrawnPoints = 501;
    static constexpr unsigned int kMaxVertices = 2 * kMaxDrawnPoints;

    LineEffect();
    ~LineEffect() override;

    // Centred on the entity (on the start point when the entity is in no region), as large as the
    // bounds; empty bounds give an empty box.
    void UpdateBoundingBox() override;
    bool CanCollide(const Entity* other) const override { return false; }
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum) override;
    void LogInfo() const override;
    // What polyline `line`'s colour is scaled by.
    virtual float GetFadeMultiplier(int line) const { return fadeMultiplier_; }

    // A paused effect's time stands still.
    void SetPause(bool paused) { paused_ = paused; }
    // Pauses once the top percentage has passed 0.9999, and stays paused.
    void DoSetPauseAtTarget() { pauseAtTargetRequested_ = true; }
    // The drawn part of every polyline, as fractions of its points.
    void SetTopBottomPercent(float top, float bottom);
    // Each releases the old resource and loads the named one (none for an empty name).
    void SetTexture(const char* name);
    void SetShader(const char* name);

    int GetTime() const { return time_; }
    bool IsPaused() const { return paused_; }
    bool IsPausedAtTarget() const { return pausedAtTarget_; }
    int GetNumLines() const { return static_cast<int>(lines_.size()); }
    // Points relative to the start point.
    const std::vector<Vec3>& GetLine(int line) const { return lines_[static_cast<std::size_t>(line)]; }
    const WorldVec3& GetStartPoint() const { return startPoint_; }
    const WorldVec3& GetEndPoint() const { return endPoint_; }
    const Vec3& GetBoundsMin() const { return boundsMin_; }
    const Vec3& GetBoundsMax() const { return boundsMax_; }
    float GetWidth() const { return width_; }
    float GetTextureStretch() const { return textureStretch_; }
    int GetTaperCount() const { return taperCount_; }
    bool IsCameraFacing() const { return !cameraFacingOff_; }
    const std::string& GetTextureName() const { return textureName_; }
    const std::string& GetShaderName() const { return shaderName_; }

    // GraphicsRenderable.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) override { return 1; }
    ABBox GetRenderPassBoundingBox() override { return GetRegionBoundingBox(); }
    int GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation) override { return 1000; }
    GraphicsShader2* GetShader2(int pass, const Name& style) override { return draw_.GetShader(); }
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation) override { return style; }
    const GraphicsTexture* GetTexture(int pass, const Name& style) override { return draw_.GetTexture(); }
    // One ribbon per drawn polyline, in the frame of the pass's region.
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override;
    void LogInfo() override { static_cast<const LineEffect*>(this)->LogInfo(); }

protected:
    // Advances the time unless paused.
    void UpdateSelf(int elapsedMilliseconds) override;

    // For the kinds, which rebuild these every frame.
    std::vector<std::vector<Vec3>>& Lines() { return lines_; }
    void SetBounds(const Vec3& min, const Vec3& max)
    {
        boundsMin_ = min;
        boundsMax_ = max;
    }
    void SetStartPoint(const WorldVec3& point) { startPoint_ = point; }
    void SetEndPoint(const WorldVec3& point) { endPoint_ = point; }
    void SetCameraFacingOff(bool off) { cameraFacingOff_ = off; }
    void SetWidth(float width) { width_ = width; }
    void SetColour(float red, float green, float blue, float alpha);
    // A stretch of 0 or below keeps the current one: texture coordinates stay finite.
    void SetTextureStretch(float stretch);
    // At least 1.
    void SetTaperCount(int count);

private:
    // Writes the vertices of points [bottom, top) of the polyline and its triangles, and draws
    // them; nothing when no side can be found.
    void DrawLine(int line, int bottom, int top, const Vec3& origin, const Vec3& viewAxis,
                  const RenderablePass& pass, GraphicsCanvas& canvas, const GraphicsSceneRenderer& renderer);
    // The unit side of each point of [bottom, top), or false when the polyline has none.
    bool FindSides(const std::vector<Vec3>& points, int bottom, int top, const Vec3& viewAxis,
                   std::vector<Vec3>& sides) const;
    float Brightness(int i, int bottom, int top) const;

    std::vector<std::vector<Vec3>> lines_;
    Vec3 boundsMin_;
    Vec3 boundsMax_;
    WorldVec3 startPoint_;
    WorldVec3 endPoint_;
    bool cameraFacingOff_ = false;
    bool paused_ = false;
    bool pausedAtTarget_ = false;
    bool pauseAtTargetRequested_ = false;
    float width_ = 1.0f;
    float red_ = 1.0f;
    float green_ = 1.0f;
    float blue_ = 1.0f;
    float alpha_ = 1.0f;
    int time_ = 0;
    float textureStretch_ = 5.0f;
    float fadeMultiplier_ = 1.0f;
    float topPercent_ = 0.0f;
    float bottomPercent_ = 0.0f;
    int taperCount_ = 1;
    std::string textureName_;
    std::string shaderName_;
    EffectDrawResources draw_;
    std::vector<Vec3> sides_;                        // scratch of RenderPass
};

} // namespace GAME
