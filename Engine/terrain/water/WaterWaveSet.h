#pragma once

#include "core/EngineApi.h"
#include "core/math/Ray.h"
#include "core/system/RandomGenerator.h"
#include "terrain/water/WaterCurve.h"
#include "terrain/water/WaterWaveSegment.h"
#include "terrain/water/WaveParams.h"

#include <memory>
#include <vector>

namespace GAME {

// Waves rolling in along a shoreline: a water curve at one height whose segments animate crests
// and moving wave bands. Wave sets have no water type, no reflection and are never hit by rays.
// Their random numbers come from the water's generator.
//
// Threads: made and loaded on the level-loading thread; everything else on the main thread after
// the level's post-load.
class GAME_API WaterWaveSet : public WaterCurve {
public:
    WaterWaveSet(unsigned int index, Space<WaterElement>& space, RenderDevice& device, Water* water);
    // Takes every segment out of the quad tree.
    ~WaterWaveSet() override;

    // A wave set of one point at that height.
    void Initialize(float height, const ControlPoint& first);

    void AddControlPoint(const ControlPoint& point) override;
    void RemoveEndControlPoint() override;
    void UpdateSegment(unsigned int segment) override;
    // Rebuilds every segment when the height changes.
    void UpdateHeight(float height) override;
    // Rebuilds every segment; their random state stays.
    void Update() override;

    // Animates every segment by the frame time.
    void UpdateWaves(int milliseconds);

    // The wave set record of the water data; the spacing read is held to 1..10.
    bool Load(BinaryReader& reader, unsigned int version) override;
    void Save(BinaryWriter& writer) const override;

    // Device reset: every segment's vertex buffer goes, and comes back.
    void ConstructSegmentGeometry();
    void DestroySegmentGeometry();

    // Waves are never hit.
    float RayIntersection(const Ray& ray, float maxDistance, unsigned int& segment, float& t) const;

    // Segments read the parameters when they are built and drawn.
    WaveParams& GetWaveParams() { return params_; }
    const WaveParams& GetWaveParams() const { return params_; }
    unsigned int GetNumSegments() const { return static_cast<unsigned int>(segments_.size()); }
    // Null when there is no such segment.
    WaterWaveSegment* GetSegment(unsigned int i) const { return i < segments_.size() ? segments_[i].get() : nullptr; }

private:
    void BuildSegment(unsigned int i);
    void DestroySegments();
    RandomGenerator& Random();

    WaveParams params_;
    std::vector<std::unique_ptr<WaterWaveSegment>> segments_; // segment i joins points i and i + 1
    RandomGenerator ownRandom_; // only for a wave set without a water
};

} // namespace GAME
