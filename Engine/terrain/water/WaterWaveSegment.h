#pragma once

#include "core/EngineApi.h"
#include "terrain/water/ControlPoint.h"
#include "terrain/water/WaterBezier.h"
#include "terrain/water/WaterElement.h"
#include "terrain/water/WaveParams.h"

#include <array>
#include <cstdint>

namespace GAME {

class RandomGenerator;
class WaterVertexLock;

// One segment of a shore wave set, between two consecutive control points: a row of crest quads
// that rise, stretch toward the shore and fade over a cycle of about 6 seconds, and, where the
// shore band is wider than one unit at both ends, two waves that roll in half a cycle apart, each
// a band of four columns and a strip of two. Its vertices are rewritten every frame; it has no
// water type and no reflection.
//
// Threads: its wave set's.
class GAME_API WaterWaveSegment : public WaterElement {
public:
    static constexpr unsigned int kMaxCrests = 100;
    static constexpr unsigned int kMinBandSteps = 8;
    static constexpr unsigned int kMaxBandSteps = 50;
    static constexpr unsigned int kNumWaves = 2;
    // The water's waves index buffer: the crest quads as a triangle list, the three strips of a
    // band (one per pair of neighbouring columns) and the strip of a wave's two columns.
    static constexpr unsigned int kIndexCount = 1008;
    static constexpr unsigned int kBandStripStart[3] = {600, 702, 804};
    static constexpr unsigned int kEdgeStripStart = 906;

    static void FillIndices(std::uint16_t* indices);

    // The parameters are the wave set's and outlive the segment.
    WaterWaveSegment(RenderDevice& device, const WaveParams& params);

    // Lays the segment out between the two points, drawing its random state from the generator
    // the first time only. A vertex buffer that cannot be made is logged; the segment is then
    // neither animated nor drawn.
    void BuildGeometry(const ControlPoint& a, const ControlPoint& b, float height, RandomGenerator& random);
    void DestroyGeometry() { ReleaseVertexBuffer(); }
    // Moves the crests and waves by the time and rewrites every vertex; nothing for a time of 0
    // or less, or without a vertex buffer. A wave that has rolled in starts again with a new
    // length and start drawn from the generator.
    void UpdateWaves(int milliseconds, RandomGenerator& random);

    // Nothing depends on the ground: true while it has geometry.
    bool UpdateGeometry(const WaterGround& ground) override;
    // Wave pass 0: the bands; 1: the waves' strips; 2: the crests; each as the flags allow.
    void Render(RenderDevice& device, unsigned int pass) const override;
    const Name& GetShaderStyle() const override;
    const Name& GetReflectShaderStyle() const override;

    float GetLength() const { return length_; }
    unsigned int GetNumCrests() const { return crests_; }
    unsigned int GetNumBandSteps() const { return bandSteps_; }
    bool HasBands() const { return bands_; }
    unsigned int GetNumVertices() const;
    // 0..2, cycling.
    float GetCrestPhase(unsigned int crest) const { return crestPhases_[crest]; }
    // -1 up to 1, falling.
    float GetWavePhase(unsigned int wave) const { return waves_[wave].phase; }

private:
    struct MovingWave {
        float startOffset = 0.0f;    // curve parameter where the band starts
        float lengthFraction = 0.0f; // of the curve the band covers
        float phase = 0.0f;
    };

    void DrawWaveShape(MovingWave& wave, RandomGenerator& random) const;
    void WriteCrests(const WaterVertexLock& vertices, float seconds);
    void WriteWave(const WaterVertexLock& vertices, unsigned int index) const;
    unsigned int BandOffset(unsigned int wave) const;
    unsigned int StripOffset(unsigned int wave) const;

    const WaveParams& params_;
    WaterBezier curve_{};
    float length_ = 0.0f;
    float surfaceHeight_ = 0.0f;
    float widthA_ = 0.0f;
    float widthB_ = 0.0f;
    unsigned int crests_ = 0;
    unsigned int bandSteps_ = 0;
    bool bands_ = false;
    bool stateMade_ = false;
    std::array<MovingWave, kNumWaves> waves_{};
    std::array<float, kMaxCrests> crestPhases_{};
};

} // namespace GAME
