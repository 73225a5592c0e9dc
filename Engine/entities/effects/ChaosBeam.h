#pragma once

#include "entities/effects/LineEffect.h"

#include <vector>

namespace GAME {

class EffectEntity;

// A writhing beam of three intertwined lines between two world points, rebuilt every frame: the
// lines swing about a common wave that pinches to both ends, each with a period of its own
// (500 to 1,500 ms, drawn at construction). One point every 0.2 units, at most 500 a line; ends
// closer than that build nothing.
//
// It may feed its line pieces to an effect entity each frame (SetDynamicLines): the segments
// between neighbouring points, relative to the start point, each flagged when it begins a line.
// That entity is held by object id, so one that is gone is simply not fed; when the beam goes it
// tells the entity to stop emitting and remove itself.
//
// Record class "ChaosBeam", keys "TextureStretch", "Texture" and "Shader". Main thread.
class GAME_API ChaosBeam : public LineEffect {
    GAME_DECLARE_CLASS(ChaosBeam)

public:
    static constexpr int kLineCount = 3;
    static constexpr int kMaxPoints = 500;

    ChaosBeam();
    ~ChaosBeam() override;

    void Load(const LoadTable& table) override;
    // Sets both ends and a box of 20 units around the entity.
    void SetEndPoints(const WorldVec3& start, const WorldVec3& end);
    // Takes the beam out of the world (when it is in it) and has the object manager destroy it.
    void Liberate();
    bool IsLiberated() const { return liberated_; }
    // The effect entity to feed; null feeds none.
    void SetEffectEntity(EffectEntity* entity);
    // Null when none is set or it is gone.
    EffectEntity* GetEffectEntity() const;
    int GetPeriod(int line) const { return periods_[static_cast<std::size_t>(line)]; }
    int GetBeamTime() const { return beamTime_; }

protected:
    void UpdateSelf(int elapsedMilliseconds) override;

private:
    // The polylines of one frame; the spare one stays empty.
    void BuildLines(const Vec3& start, const Vec3& end, float seconds);
    void Feed() const;

    int periods_[kLineCount] = {};
    int beamTime_ = 0;
    bool liberated_ = false;
    unsigned int effectEntityId_ = 0; // 0 for none
    std::vector<Vec3> offsets_;       // scratch of BuildLines
};

} // namespace GAME
