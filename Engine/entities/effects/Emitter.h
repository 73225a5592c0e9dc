#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "core/system/RandomGenerator.h"
#include "core/threads/Timer.h"
#include "entities/effects/EffectDrawResources.h"
#include "entities/effects/EmitterBone.h"
#include "entities/effects/Particle.h"
#include "graphics/scene/GraphicsRenderable.h"
#include "world/coords/WorldCoords.h"
#include "world/coords/WorldVec3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class EffectEntity;
class EmitterData;
class EmitterLight;
struct Frustum;
class GraphicsSceneRenderer;
class GraphicsShader2;
class GraphicsTexture;
class Region;
class RenderVertexDeclaration;

// The run-time instance of one emitter record: emits particles, moves, ages and kills them as
// the record's curves say, keeps their bounds, carries an optional light, and draws them as
// camera-facing quads (four 68-byte vertices each, expanded by the particle shader).
//
// The record is not owned: every call that needs it is given it, so emitters can share the
// records of a loaded effect. The simulation runs only in frames after the emitter was drawn;
// time spent out of view reaches the particles in one step, while emission takes at most 0.1 s.
// Its texture and shader come from the resource loader's thread: the emitter reads the texture's
// frames and draws only once both say they are loaded, and is not drawn before.
//
// Main thread.
class GAME_API Emitter : public GraphicsRenderable {
public:
    static constexpr unsigned int kMaxParticles = 10000;
    static constexpr unsigned int kVertexSize = 68;

    explicit Emitter(const EmitterData* data);
    virtual ~Emitter();
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // Restarts the cycle and the rotation frame.
    void Reset(const EmitterData* data);
    // One frame; writes the emitter's bounds (relative to its position) into box.
    void Update(const WorldCoords& coords, ABBox& box, const EmitterData* data, const std::vector<EmitterBone>* bones);

    void StartEmitting();
    void StopEmitting() { stopped_ = true; }
    void SetPause(bool paused) { paused_ = paused; }
    // Anchored particles are emitted between the two anchors and do not follow the emitter.
    void SetAnchored(bool anchored);
    void SetAnchor1(const WorldVec3& position) { PushAnchor(anchors_[0], position); }
    void SetAnchor2(const WorldVec3& position) { PushAnchor(anchors_[1], position); }
    void SetLightMultiplier(float multiplier) { lightMultiplier_ = multiplier; }
    void SetParentEntity(EffectEntity* parent) { parent_ = parent; }
    void SetEditorRegion(Region* region) { editorRegion_ = region; }
    void SetBoundingBox(const ABBox& box) { box_ = box; }
    EmitterLight* GetLight() const { return light_.get(); }
    // Queues the texture and the shader with the loader when now is set.
    void PreLoad(bool now);

    bool HasActiveParticles() const { return numActive_ > 0; }
    bool HasEmittedParticles() const { return emittedCount_ > 0; }
    // Emissions so far, those the array had no room for included.
    std::uint64_t GetNumEmitted() const { return emittedCount_; }
    unsigned int GetNumParticles() const { return numActive_; }
    unsigned int GetCapacity() const { return capacity_; }
    const Particle& GetParticle(unsigned int i) const { return particles_[i]; }
    // No particle alive, and the cycle complete or emission stopped.
    bool IsComplete() const;
    // 0 for a looping record, else the cycle time over the rate curve's domain.
    float GetProgress(const EmitterData* data) const;
    float GetFrameScore();
    float GetCycleTime() const { return cycleTime_; }
    bool IsDrawn() const { return drawn_; }
    // As drawing does: the next update simulates. For hosts that draw particles themselves.
    void MarkDrawn() { drawn_ = true; }
    bool IsVisible() const { return visible_; }

    // Adds the light and, when visible, the emitter to the scene (effects on).
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum);

    // Clocks and random numbers of the host's or test's choosing. Time the emitter has gathered
    // on its old clock and not yet spent is dropped: it runs on the new clock alone.
    void SetTimer(std::unique_ptr<Timer> timer);
    void SeedRandom(std::uint32_t seed) { random_.Seed(seed); }

    // GraphicsRenderable.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) override;
    ABBox GetRenderPassBoundingBox() override { return box_; }
    int GetRenderPassSortOrder(int pass, const Name& style, RenderGenerationId generation) override;
    GraphicsShader2* GetShader2(int pass, const Name& style) override { return draw_.GetShader(); }
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId generation) override { return style; }
    const GraphicsTexture* GetTexture(int pass, const Name& style) override { return draw_.GetTexture(); }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsSceneRenderer& renderer) override;
    void LogInfo() override;

private:
    // Up to four recent positions of one anchor and the control points of the spline through
    // them, relative to the anchor region.
    struct AnchorHistory {
        std::vector<WorldVec3> entries;
        Vec3 control[4];
    };

    void PushAnchor(AnchorHistory& history, const WorldVec3& position);
    WorldVec3 PickAnchor(const AnchorHistory& history, float f) const;
    void AllocateParticles(const EmitterData& data);
    void LoadResources(const EmitterData& data);
    void ReleaseResources();
    void UpdateLight(const EmitterData& data);
    // The effect editor's lines: the offset curves' path over the radius curve's domain, a cross
    // at each point and the radius from it.
    void DrawDebugLines(const EmitterData& data) const;
    void UpdateBones(const std::vector<EmitterBone>& bones);
    void Emit(const EmitterData& data);
    void EmitAlongBones(const EmitterData& data, unsigned int count);
    void EmitStandard(const EmitterData& data, const Coords& frame);
    void EmitAnchored(const EmitterData& data, WorldVec3 a, WorldVec3 b);
    void InitializeParticle(const EmitterData& data, Particle& particle, const Vec3& position, const Vec3& velocity,
                            const Vec3& centre, float lifetime);
    Vec3 RandomDirection(float speed);
    // A distance in [0, length) in whole millimetres; 0 under a millimetre.
    float RandomAlong(float length);
    void UpdateParticles(const EmitterData& data);
    int FrameCount() const;
    Region* GetRegion() const { return coords_.GetRegion(); }
    bool ParticlesFollowEmitter() const { return !compensationOff_; }

    float lightMultiplier_ = 1.0f;
    EffectEntity* parent_ = nullptr;
    Region* editorRegion_ = nullptr;

    unsigned int capacity_ = 0;
    unsigned int numActive_ = 0;
    std::vector<Particle> particles_; // capacity_ entries, the first numActive_ alive

    std::int64_t lastUpdateNanoseconds_ = 0;
    float frameScore_ = 0.0f;

    bool firstPosition_ = true;
    bool paused_ = false;
    bool visible_ = true;
    bool complete_ = false;
    bool stopped_ = false;
    bool drawn_ = true;
    bool nightScaledLight_ = false;
    bool velocityAligned_ = false;

    float timeStep_ = 0.0f;
    float accumulatedTime_ = 0.0f;
    float cycleTime_ = 0.0f;
    float emissionAccumulator_ = 0.0f; // the fraction of a particle not emitted yet
    std::uint64_t emittedCount_ = 0;

    Vec3 offset_;
    Coords rotation_;
    WorldCoords coords_;
    WorldVec3 position_;
    WorldVec3 previousPosition_;
    Vec3 displacement_;

    bool anchored_ = false;
    bool compensationOff_ = false;
    AnchorHistory anchors_[2];
    Region* anchorRegion_ = nullptr;

    std::vector<EmitterBone> bones_;
    ABBox box_{Vec3(), Vec3(1.0f, 1.0f, 1.0f)};

    std::unique_ptr<EmitterLight> light_;
    float lightFade_ = 0.0f;

    EffectDrawResources draw_; // texture, shader and vertex declaration
    std::string textureName_;
    std::string shaderName_;
    std::vector<std::vector<std::uint32_t>> faceGroup_; // particle indices per texture frame

    std::unique_ptr<Timer> timer_;
    RandomGenerator random_;
};

} // namespace GAME
