#pragma once

#include "core/EngineApi.h"
#include "core/math/ABBox.h"
#include "core/math/Coords.h"
#include "entities/effects/EmitterBone.h"
#include "world/coords/WorldVec3.h"

#include <memory>
#include <vector>

namespace GAME {

class EffectData;
class EffectEntity;
class Emitter;
class EmitterData;
class EmitterLight;
struct Frustum;
class GraphicsSceneRenderer;
class Region;
class WorldCoords;

// One playing instance of an effect: an emitter per record of the effect's data, index i made
// from record i. The data is handed in at every use and may have fewer records than the effect
// has emitters (a resource whose data was dropped and read again): emitters without a record
// are left as they are.
//
// Main thread.
class GAME_API Effect {
public:
    // One emitter per record; none for a null or empty effect.
    explicit Effect(const EffectData* data);
    virtual ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    void AddEmitter(const EmitterData* data);
    void RemoveEmitter(int i);

    // Updates every emitter with its record; box becomes the union of their boxes.
    void Update(const WorldCoords& coords, const EffectData* data, ABBox& box);
    void Reset(const EffectData* data);

    void StartEmitting();
    void StopEmitting();
    void SetPause(bool paused);
    void SetAnchored(bool anchored);
    void SetEditorRegion(Region* region);
    void SetParentEntity(EffectEntity* parent);
    void SetLightMultiplier(float multiplier);
    void SetBoundingBox(const ABBox& box);
    void SetAnchor1(const WorldVec3& position);
    void SetAnchor2(const WorldVec3& position);
    void PreLoad(bool now);
    void AddToScene(GraphicsSceneRenderer& renderer, const Frustum* frustum);
    void SetBoneList(const std::vector<EmitterBone>& bones) { bones_ = bones; }

    // Every emitter complete (also when there are none).
    bool IsComplete() const;
    bool HasActiveParticles() const;
    unsigned int GetNumParticles() const;
    int GetNumEmitters() const { return static_cast<int>(emitters_.size()); }
    Emitter* GetEmitter(int i) const { return emitters_[static_cast<std::size_t>(i)].get(); }
    EmitterLight* GetLight(int i) const;
    float GetFrameScore();
    // The least progress of the emitters; 1 without emitters.
    float GetProgress(const EffectData* data) const;

private:
    bool paused_ = false;
    bool anchored_ = false;
    std::vector<EmitterBone> bones_;
    Coords regionCoords_;
    EffectEntity* parent_ = nullptr;
    std::vector<std::unique_ptr<Emitter>> emitters_;
    ABBox box_{Vec3(), Vec3(1.0f, 1.0f, 1.0f)};
    WorldVec3 anchor1_;
    WorldVec3 anchor2_;
    float lightMultiplier_ = 1.0f;
};

} // namespace GAME
